/*
 * Lends and takes back collection items by barcode and lists the loans in two tables, one for
 * those still out and one for those returned. A code from the field or from a list goes through
 * processBarcode, which branches on the mode to lend or giveBack and then fetches the tables anew.
 * The table models hold the addresses of the two loan lists kept here, so a list is replaced
 * through its setter, which also makes the model reload. Editing, removing, dropping and the
 * delayed quick search end in the same reloadTables. The barcode, the chosen loaner and the due
 * date are working values that the next loan takes, and the button states are derived from the
 * first two. The document has to be set before scans and fetches have an effect.
 */
#include "settings/CBLoanManagerController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "lookup/CBScannerStatus.h"
#include "mainwindow/CBDatePopupButton.h"
#include "mainwindow/CBPopupWindows.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUndoManager.h"
#include "settings/CBLoanHistoryModel.h"
#include "settings/CBOutstandingLoansModel.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBOneShotTimer.h"
#include "shell/CBScannerServices.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBSortDescriptor.h"

#include <algorithm>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kLoanWindowClass = QStringLiteral("CBLoanItemController");
const QString kPelloControllerClass = QStringLiteral("CBPelloWindowController");
constexpr double kQuickSearchDelay = 0.4;
constexpr qint64 kSecondsPerDay = 86400;
constexpr int kMaximumLoanDays = 3650;

// The clock is one function shared by every controller. It sits in a function static, so it exists
// from the first call on, and an empty function stands for the real time.
std::function<QDateTime()>& managerClock()
{
    static std::function<QDateTime()> now;
    return now;
}

// The result can be null; the callers in this file test for that and fall back to album wording, a
// default or doing nothing.
CBApplicationDelegate* appDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

QString collectibleName()
{
    const CBApplicationDelegate* delegate = appDelegate();
    return delegate ? delegate->collectibleName() : QStringLiteral("Album");
}

// The name goes into predicates as a key path through %K, so it must be the attribute's stored
// name and not the title shown to the user.
QString barcodeAttribute()
{
    const CBApplicationDelegate* delegate = appDelegate();
    return delegate ? delegate->dbBarcodeField() : QStringLiteral("UPC");
}

// Copies the chosen loans out of the list, so a caller may delete them or reload the table
// afterwards. Rows beyond the end of the list are skipped, and a table without a selection model
// gives an empty result.
QList<CBLoan*> selectedLoans(QTableView* table, const QList<CBLoan*>& loans)
{
    QList<CBLoan*> selected;
    if (!table || !table->selectionModel())
        return selected;
    QModelIndexList rows = table->selectionModel()->selectedRows();
    // Qt does not promise an order for selectedRows, so the rows are sorted to handle the loans
    // from top to bottom.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows)
        if (index.row() >= 0 && index.row() < loans.size())
            selected.append(loans[index.row()]);
    return selected;
}

int selectedRowCount(QTableView* table)
{
    return table && table->selectionModel() ? int(table->selectionModel()->selectedRows().size()) : 0;
}

} // namespace

// Makes the methods callable by selector and the values readable by key. The strings are the
// contract with callers, so renaming a method here does not require changing them, while changing
// a string breaks whoever sends it. A missing argument arrives through value(0) as an invalid
// variant, which reads as 0, an empty string or an empty list.
CB_REGISTER_CLASS(CBLoanManagerController, CBWindowController)
{
    using T = CBLoanManagerController;
    // Wraps a member function without parameters as an operation; arguments sent along with the
    // selector are dropped and the answer is an invalid variant.
    const auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    cls.addOperation(QStringLiteral("processBarcodeList:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->processBarcodeList(a.value(0).toStringList());
        return QVariant();
    });
    // The second argument is not read. Passing nullptr means the loans made or returned are not
    // collected for the sender.
    cls.addOperation(QStringLiteral("processBarcode:selectionList:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->processBarcode(a.value(0).toString(), nullptr);
        return QVariant();
    });
    action("processItem:", &T::processItem);
    action("screenModeChanged:", &T::screenModeChanged);
    action("runDatePanel:", &T::runDatePanel);
    action("comboBoxWillDismiss:", &T::comboBoxWillDismiss);
    action("controlTextDidChange:", &T::controlTextDidChange);
    action("editSelectedOutstandingLoan:", &T::editSelectedOutstandingLoan);
    action("editSelectedHistoryLoan:", &T::editSelectedHistoryLoan);
    action("removeSelectedOutstandingLoan:", &T::removeSelectedOutstandingLoan);
    action("removeSelectedHistoryLoan:", &T::removeSelectedHistoryLoan);
    action("returnSelectedOutstandingLoan:", &T::returnSelectedOutstandingLoan);
    action("selectAllOutstandingLoans:", &T::selectAllOutstandingLoans);
    action("selectAllHistoryLoans:", &T::selectAllHistoryLoans);
    action("findScanner:", &T::findScanner);
    action("visitWebsite:", &T::visitWebsite);
    action("openTAVPello:", &T::openTAVPello);
    action("refreshScannerStatus", &T::refreshScannerStatus);
    action("loadOutstandingLoanTable", &T::loadOutstandingLoanTable);
    action("loadLoanHistoryTable", &T::loadLoanHistoryTable);
    cls.addOperation(QStringLiteral("editLoan:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->editLoan(CBCast<CBLoan>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setNrDays:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setNrDays(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setCurrentSearchString:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setCurrentSearchString(a.value(0).toString());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updatePelloScannerIcons:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->updatePelloScannerIcons(a.value(0).toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("pelloScannerChangeStatus:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->pelloScannerChangeStatus(a.value(0));
        return QVariant();
    });
    // The barcode and the search text can be written by key; the keys after them have a getter
    // alone, and the number of days is changed through its operation "setNrDays:".
    cls.addKey(QStringLiteral("barcode"), &T::barcode, &T::setBarcode);
    cls.addKey(QStringLiteral("currentSearchString"), &T::currentSearchString, &T::setCurrentSearchString);
    cls.addKey(QStringLiteral("screenMode"), &T::screenMode);
    cls.addKey(QStringLiteral("inLoanMode"), &T::inLoanMode);
    cls.addKey(QStringLiteral("inReturnMode"), &T::inReturnMode);
    cls.addKey(QStringLiteral("nrDays"), &T::nrDays);
    cls.addKey(QStringLiteral("barcodeTextFieldTitle"), &T::barcodeTextFieldTitle);
    cls.addKey(QStringLiteral("barcodeColumnTitle"), &T::barcodeColumnTitle);
    cls.addKey(QStringLiteral("itemColumnTitle"), &T::itemColumnTitle);
    cls.addKey(QStringLiteral("loanItemTitle"), &T::loanItemTitle);
    cls.addKey(QStringLiteral("returnItemTitle"), &T::returnItemTitle);
    cls.addKey(QStringLiteral("getDueDateString"), &T::getDueDateString);
    cls.addKey(QStringLiteral("loanButtonEnabled"), &T::loanButtonEnabled);
    cls.addKey(QStringLiteral("returnButtonEnabled"), &T::returnButtonEnabled);
}

// ---- Clock ----

void CBLoanManagerController::setClockForTesting(std::function<QDateTime()> now)
{
    // An empty function brings the real clock back. The change reaches every loan manager, since
    // the clock is shared.
    managerClock() = std::move(now);
}

QDateTime CBLoanManagerController::now()
{
    return managerClock() ? managerClock()() : QDateTime::currentDateTime();
}

// ---- Opening and closing ----

CBLoanManagerController::CBLoanManagerController() = default;

// The phone link observer captures this object, so it has to be gone before the object is. A
// controller destroyed without windowWillClose having run still gets it removed here.
CBLoanManagerController::~CBLoanManagerController()
{
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
}

// Takes the loan period from the document's preferences and counts the due date from now. Without
// a document the period is 0 days, which makes the due date the present moment.
void CBLoanManagerController::setRootDocument(CBDocument* document)
{
    CBWindowController::setRootDocument(document);
    m_nrDays = document ? document->preferenceForKey(kPreferencesLoansNrDays).toInt() : 0;
    // kSecondsPerDay is 64 bits wide, so the product is too: 14 days give 14 * 86400 = 1209600
    // seconds.
    setDueDate(now().addSecs(m_nrDays * kSecondsPerDay));
    if (m_nrDaysField) {
        // Unblocked, setValue would emit valueChanged and run setNrDays, which writes the value
        // just read back into the preferences.
        const QSignalBlocker quiet(m_nrDaysField);
        m_nrDaysField->setValue(m_nrDays);
    }
    // With the window not loaded yet there is nothing to fill; windowDidLoad does these two steps
    // itself later.
    if (isWindowLoaded()) {
        reloadLoanerList();
        reloadTables();
    }
}

// Builds the whole window in code. The widgets are children of the dialog and the connections use
// it as their context, so both end with it. Object names are set on the widgets that others look
// up. The order matters near the end, where column widths are measured on filled tables.
void CBLoanManagerController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("LoanManager"));
    dialog->setWindowTitle(QStringLiteral("Loan Manager"));
    auto* layout = new QVBoxLayout(dialog);

    // Mode and quick search.
    auto* top = new QHBoxLayout;
    m_objectController = new QButtonGroup(dialog);
    m_objectController->setObjectName(QStringLiteral("objectController"));
    m_loanModeButton = new QPushButton(QStringLiteral("Loan"), dialog);
    m_loanModeButton->setObjectName(QStringLiteral("loanModeButton"));
    m_returnModeButton = new QPushButton(QStringLiteral("Return"), dialog);
    m_returnModeButton->setObjectName(QStringLiteral("returnModeButton"));
    for (QPushButton* mode : {m_loanModeButton.data(), m_returnModeButton.data()}) {
        mode->setCheckable(true);
        // Push buttons in a dialog are auto-default, so Enter in the barcode field could press one
        // of them. Enter is handled by the field's own returnPressed instead, and the buttons in
        // this window are switched off in the same way.
        mode->setAutoDefault(false);
        top->addWidget(mode);
    }
    // The ids 0 for lending and 1 for returning are what screenModeChanged reads back from the
    // group, so the two places must agree.
    m_objectController->addButton(m_loanModeButton, 0);
    m_objectController->addButton(m_returnModeButton, 1);
    m_loanModeButton->setChecked(true);
    // idClicked comes from a click, not from setChecked. Code that checks a mode button itself has
    // to call screenModeChanged afterwards.
    QObject::connect(m_objectController, &QButtonGroup::idClicked, dialog, [this](int) { screenModeChanged(); });
    top->addStretch(1);
    m_searchField = new QLineEdit(dialog);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search loans"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumWidth(220);
    // textChanged also comes when the text is set by code; setCurrentSearchString returns at once
    // for text it already has, so the two do not call each other endlessly.
    QObject::connect(m_searchField, &QLineEdit::textChanged, dialog,
                     [this](const QString& text) { setCurrentSearchString(text); });
    top->addWidget(m_searchField);
    layout->addLayout(top);

    // The barcode, and in loan mode who borrows and until when.
    auto* entry = new QHBoxLayout;
    m_barcodeLabel = new QLabel(barcodeTextFieldTitle(), dialog);
    entry->addWidget(m_barcodeLabel);
    m_barcodeField = new QLineEdit(dialog);
    m_barcodeField->setObjectName(QStringLiteral("barcodeField"));
    m_barcodeField->setMinimumWidth(160);
    // textEdited comes from typing alone, so setBarcode can put text into the field without
    // running this handler.
    QObject::connect(m_barcodeField, &QLineEdit::textEdited, dialog, [this](const QString& text) {
        m_barcode = text;
        controlTextDidChange();
    });
    // Enter does what the visible button of the mode would do, and under the same condition: in
    // loan mode a code without a chosen loaner does nothing.
    QObject::connect(m_barcodeField, &QLineEdit::returnPressed, dialog, [this] {
        QPushButton* button = inLoanMode() ? m_loanButton.data() : m_returnButton.data();
        if (button && button->isEnabled())
            processItem();
    });
    entry->addWidget(m_barcodeField);
    auto* loanerLabel = new QLabel(QStringLiteral("Loaned to:"), dialog);
    entry->addWidget(loanerLabel);
    m_loanComboBox = new QComboBox(dialog);
    m_loanComboBox->setObjectName(QStringLiteral("loanComboBox"));
    m_loanComboBox->setEditable(true);
    // A typed name is not added to the list by the combo box; the list holds what reloadLoanerList
    // fetched.
    m_loanComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_loanComboBox->setMinimumWidth(180);
    // Picking from the list and leaving the text field both settle the loaner. One choice may run
    // the handler twice, which then resolves the same name again.
    QObject::connect(m_loanComboBox, &QComboBox::activated, dialog, [this](int) { comboBoxWillDismiss(); });
    QObject::connect(m_loanComboBox->lineEdit(), &QLineEdit::editingFinished, dialog, [this] { comboBoxWillDismiss(); });
    entry->addWidget(m_loanComboBox);
    auto* dueLabel = new QLabel(QStringLiteral("Due:"), dialog);
    entry->addWidget(dueLabel);
    m_dueDatePicker = new CBDatePopupButton(dialog);
    m_dueDatePicker->setObjectName(QStringLiteral("dueDatePicker"));
    m_dueDatePicker->setMinimumWidth(150);
    m_dueDatePicker->setAction([this](CBDatePopupButton*) { runDatePanel(); });
    entry->addWidget(m_dueDatePicker);
    m_nrDaysField = new QSpinBox(dialog);
    m_nrDaysField->setObjectName(QStringLiteral("nrDaysField"));
    m_nrDaysField->setRange(0, kMaximumLoanDays);
    m_nrDaysField->setSuffix(QStringLiteral(" days"));
    // The value is set before valueChanged is connected, so showing the stored period does not
    // write it to the preferences.
    m_nrDaysField->setValue(m_nrDays);
    QObject::connect(m_nrDaysField, &QSpinBox::valueChanged, dialog, [this](int days) { setNrDays(days); });
    entry->addWidget(m_nrDaysField);
    m_loanButton = new QPushButton(loanItemTitle(), dialog);
    m_loanButton->setObjectName(QStringLiteral("loanButton"));
    m_loanButton->setAutoDefault(false);
    QObject::connect(m_loanButton, &QPushButton::clicked, dialog, [this] { processItem(); });
    entry->addWidget(m_loanButton);
    m_returnButton = new QPushButton(returnItemTitle(), dialog);
    m_returnButton->setObjectName(QStringLiteral("returnButton"));
    m_returnButton->setAutoDefault(false);
    QObject::connect(m_returnButton, &QPushButton::clicked, dialog, [this] { processItem(); });
    entry->addWidget(m_returnButton);
    entry->addStretch(1);
    // The widgets showMode hides while returning. The barcode field is left out because both modes
    // need it, and the return button is handled there separately.
    m_loanModeOnly = {loanerLabel, m_loanComboBox, dueLabel, m_dueDatePicker, m_nrDaysField, m_loanButton};
    layout->addLayout(entry);

    // The two tables, columns named by identifiers.
    const QString item = itemColumnTitle();
    const QString code = barcodeColumnTitle();
    // The first string identifies the column and doubles as the key sortTable sorts the loans by,
    // so it must be a key a loan answers. The second is the header shown.
    const QList<CBLoanColumn> outstandingColumns = {
        {QStringLiteral("Title"), item},
        {QStringLiteral("collectibleBarcode"), code},
        {QStringLiteral("loanerString"), QStringLiteral("Loaned To")},
        {QStringLiteral("LoanDate"), QStringLiteral("Loan Date")},
        {QStringLiteral("DueDate"), QStringLiteral("Due Date")},
    };
    // The history repeats the five columns and adds the return date at index 5. Indexes 0 to 4
    // therefore mean the same in both tables, which the copying of widths and the date columns
    // below depend on.
    QList<CBLoanColumn> historyColumns = outstandingColumns;
    historyColumns.append({QStringLiteral("ReturnDate"), QStringLiteral("Return Date")});
    // The models are given the address of the member lists, not copies. The lists must outlive the
    // models, and a changed list shows correctly after the model has been told to reload.
    m_outstandingModel = new CBOutstandingLoansModel(&m_outstandingLoans, outstandingColumns, &CBLoanManagerController::now, dialog);
    // The callback works on unique IDs instead of rows or pointers and answers whether at least
    // one loan was returned.
    m_historyModel = new CBLoanHistoryModel(
        &m_loanHistory, historyColumns, [this](const QList<qint64>& ids) { return returnLoansWithUniqueIDs(ids); }, dialog);

    const auto makeTable = [&](const QString& name, QAbstractItemModel* model) {
        auto* table = new QTableView(dialog);
        table->setObjectName(name);
        table->setModel(model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Qt's own sorting stays off because the order lives in the loan lists; a header click
        // goes to sortTable, which reorders the list behind the model.
        table->setSortingEnabled(false);
        table->verticalHeader()->setVisible(false);
        table->horizontalHeader()->setSectionsClickable(true);
        table->horizontalHeader()->setSortIndicatorShown(true);
        // Section -1 shows no arrow until a header has been clicked.
        table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        table->setWordWrap(false);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
        table->setDefaultDropAction(Qt::MoveAction);
        table->setMinimumHeight(140);
        // The handlers get the table along with the column or row, since the same three
        // connections serve both tables.
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionClicked, dialog,
                         [this, table](int column) { sortTable(table, column); });
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, dialog,
                         [this, table](int column, int, int width) { columnResized(table, column, width); });
        QObject::connect(table, &QTableView::doubleClicked, dialog,
                         [this, table](const QModelIndex& index) { onTableViewDoubleClick(table, index.row()); });
        return table;
    };
    m_outstandingLoansTableView = makeTable(QStringLiteral("outstandingLoansTableView"), m_outstandingModel);
    m_outstandingLoansTableView->setDragEnabled(true);
    // This mode lets the view both start drags and take drops; whether a drop is accepted is then
    // up to the model.
    m_outstandingLoansTableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_loanHistoryTableView = makeTable(QStringLiteral("loanHistoryTableView"), m_historyModel);
    // The history's last column, the one the other table lacks, takes the room left.
    m_loanHistoryTableView->horizontalHeader()->setStretchLastSection(true);
    // These widths are set on one table only: its sectionResized handler copies them to the
    // history table. Both tables must therefore exist before the loop runs.
    const QList<int> widths = {270, 130, 150, 110, 110};
    for (int column = 0; column < widths.size(); ++column)
        m_outstandingLoansTableView->horizontalHeader()->resizeSection(column, widths[column]);
    m_loanHistoryTableView->setAcceptDrops(true);
    m_loanHistoryTableView->setDragDropMode(QAbstractItemView::DropOnly);
    m_loanHistoryTableView->setDropIndicatorShown(true);

    // The buttons start disabled, as nothing is selected in a new table; the handlers set up by
    // watchSelection enable them.
    const auto tableButton = [&](QHBoxLayout* row, const QString& name, const QString& title, void (CBLoanManagerController::*act)()) {
        auto* button = new QPushButton(title, dialog);
        button->setObjectName(name);
        button->setAutoDefault(false);
        button->setEnabled(false);
        QObject::connect(button, &QPushButton::clicked, dialog, [this, act] { (this->*act)(); });
        row->addWidget(button);
        return button;
    };

    auto* outstandingTitle = new QLabel(QStringLiteral("<b>Outstanding Loans</b>"), dialog);
    layout->addWidget(outstandingTitle);
    layout->addWidget(m_outstandingLoansTableView, 3);
    auto* outstandingButtons = new QHBoxLayout;
    QPushButton* editOutstanding = tableButton(outstandingButtons, QStringLiteral("editOutstandingLoanButton"),
                                               QStringLiteral("Edit…"), &CBLoanManagerController::editSelectedOutstandingLoan);
    QPushButton* returnOutstanding = tableButton(outstandingButtons, QStringLiteral("returnOutstandingLoanButton"),
                                                 QStringLiteral("Return"), &CBLoanManagerController::returnSelectedOutstandingLoan);
    QPushButton* removeOutstanding = tableButton(outstandingButtons, QStringLiteral("removeOutstandingLoanButton"),
                                                 QStringLiteral("Remove"), &CBLoanManagerController::removeSelectedOutstandingLoan);
    outstandingButtons->addStretch(1);
    layout->addLayout(outstandingButtons);

    auto* historyTitle = new QLabel(QStringLiteral("<b>Loan History</b>"), dialog);
    layout->addWidget(historyTitle);
    layout->addWidget(m_loanHistoryTableView, 2);
    auto* historyButtons = new QHBoxLayout;
    QPushButton* editHistory = tableButton(historyButtons, QStringLiteral("editLoanHistoryButton"), QStringLiteral("Edit…"),
                                           &CBLoanManagerController::editSelectedHistoryLoan);
    QPushButton* removeHistory = tableButton(historyButtons, QStringLiteral("removeLoanHistoryButton"),
                                             QStringLiteral("Remove"), &CBLoanManagerController::removeSelectedHistoryLoan);
    historyButtons->addStretch(1);
    layout->addLayout(historyButtons);

    // A selection change keeps the row's loan and sets the buttons of its table.
    const auto watchSelection = [&](QTableView* table, CBLoan** kept, const QList<CBLoan*>* loans, QPushButton* edit,
                                    QList<QPushButton*> others) {
        // The selection model is created by setModel, so the table needs its model before this.
        // Giving the table another model later would leave this connection on the old selection
        // model.
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                         [table, kept, loans, edit, others](const QItemSelection& selected, const QItemSelection&) {
                             // Holds what was added by this change, not the whole selection.
                             // Adding row 4 to a selected row 1 keeps the loan of row 4.
                             const QModelIndexList indexes = selected.indexes();
                             if (!indexes.isEmpty() && indexes.last().row() < loans->size())
                                 *kept = loans->at(indexes.last().row());
                             const int count = selectedRowCount(table);
                             // A selection narrowed to one row (shift- or ctrl-click) selects no new
                             // row: the row left is the one Edit opens.
                             if (count == 1) {
                                 const int row = table->selectionModel()->selectedRows().constFirst().row();
                                 if (row < loans->size())
                                     *kept = loans->at(row);
                             }
                             // Editing works on one loan, so it needs exactly one selected row,
                             // while the other buttons act on one or more.
                             edit->setEnabled(count == 1);
                             for (QPushButton* other : others)
                                 other->setEnabled(count > 0);
                         });
        // A reload empties the selection without telling selectionChanged.
        QObject::connect(table->model(), &QAbstractItemModel::modelReset, dialog, [edit, others] {
            edit->setEnabled(false);
            for (QPushButton* other : others)
                other->setEnabled(false);
        });
    };
    // The kept loan and its list are passed by address, so the handler reads the list as it is at
    // the time of the selection and not as it was when the window was built.
    watchSelection(m_outstandingLoansTableView, &m_outstandingSelectedLoan, &m_outstandingLoans, editOutstanding,
                   {returnOutstanding, removeOutstanding});
    watchSelection(m_loanHistoryTableView, &m_loanHistorySelectedLoan, &m_loanHistory, editHistory, {removeHistory});

    // Scanner status, phone link, closing.
    auto* bottom = new QHBoxLayout;
    m_pelloButton = new QPushButton(dialog);
    m_pelloButton->setObjectName(QStringLiteral("pelloButton"));
    m_pelloButton->setFlat(true);
    m_pelloButton->setAutoDefault(false);
    m_pelloButton->setToolTip(QStringLiteral("TAV Pello"));
    QObject::connect(m_pelloButton, &QPushButton::clicked, dialog, [this] { openTAVPello(); });
    bottom->addWidget(m_pelloButton);
    m_scannerStatus = new QPushButton(dialog);
    m_scannerStatus->setObjectName(QStringLiteral("scannerStatus"));
    m_scannerStatus->setFlat(true);
    m_scannerStatus->setAutoDefault(false);
    m_scannerStatus->setCursor(Qt::PointingHandCursor);
    m_scannerStatus->setToolTip(QStringLiteral("About barcode scanners"));
    QObject::connect(m_scannerStatus, &QPushButton::clicked, dialog, [this] { visitWebsite(); });
    bottom->addWidget(m_scannerStatus);
    m_findScannerButton = new QPushButton(QStringLiteral("Find Scanner"), dialog);
    m_findScannerButton->setObjectName(QStringLiteral("findScannerButton"));
    m_findScannerButton->setAutoDefault(false);
    QObject::connect(m_findScannerButton, &QPushButton::clicked, dialog, [this] { findScanner(); });
    bottom->addWidget(m_findScannerButton);
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, dialog, [this] { commitWindow(); });
    bottom->addWidget(close);
    layout->addLayout(bottom);

    dialog->resize(960, 640);

    refreshScannerStatus();
    reloadLoanerList();
    // The rows have to be in place before the date columns are measured below.
    reloadTables();
    // Dates show in the long form: their columns widen to the widest shown (the other table follows).
    for (int column : {3, 4}) {
        const auto hint = [column](QAbstractItemView* table) { return table->sizeHintForColumn(column); };
        // Both tables are asked for the width their cells need and the larger one wins. With needs
        // of 128 and 141 against the 110 set above, the column becomes 141; a need below the
        // present width changes nothing.
        const int wanted = std::max(hint(m_outstandingLoansTableView), hint(m_loanHistoryTableView));
        if (wanted > m_outstandingLoansTableView->horizontalHeader()->sectionSize(column))
            m_outstandingLoansTableView->horizontalHeader()->resizeSection(column, wanted);
    }
    // setRootDocument may have set the due date before the button existed. Setting it again writes
    // its text on the button and counts the period from the time the window loads.
    setDueDate(now().addSecs(m_nrDays * kSecondsPerDay));
    updatePelloScannerIcons(CBPhoneLinkStatus());
    // Hides the return button, since the window starts with the loan mode checked.
    showMode();
}

// Starts listening for changes of the phone link once per opening. The flag prevents a second
// observer when an edit begins again, and windowWillClose resets it so that reopening registers
// anew.
bool CBLoanManagerController::prepareItemForBeginEdit()
{
    if (!m_observingPello) {
        m_observingPello = true;
        CBObservePhoneLinkStatus(this, [this](const QVariant& status) { pelloScannerChangeStatus(status); });
    }
    // A change from before the observer was registered is not reported to it, so the present
    // status is read directly.
    updatePelloScannerIcons(CBPhoneLinkStatus());
    return CBWindowController::prepareItemForBeginEdit();
}

// Ends what could still call into the controller after closing: the phone link observer and a
// search that is waiting for its delay. Both capture this object.
void CBLoanManagerController::windowWillClose()
{
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    m_observingPello = false;
    m_searchTimer.reset();
    CBWindowController::windowWillClose();
}

// ---- Barcodes ----

QList<CBLoan*> CBLoanManagerController::processBarcodeList(const QStringList& barcodes)
{
    // The codes are worked through one at a time, and each sees the effect of those before it.
    // With two copies of an album in the list, the same code twice in loan mode lends the first
    // copy and then the second.
    QList<CBLoan*> touched;
    for (const QString& code : barcodes)
        processBarcode(code, &touched);
    return touched;
}

// Lends or takes back what carries the code, depending on the mode. An empty code or a missing
// document skips that part, but the tables are still reloaded and the field still emptied. Nothing
// is saved here; processItem does that after its call.
void CBLoanManagerController::processBarcode(const QString& barcode, QList<CBLoan*>* touched)
{
    if (!barcode.isEmpty() && rootDocument() && rootDocument()->managedObjectContext()) {
        if (inLoanMode())
            lend(barcode, touched);
        else
            giveBack(barcode, touched);
    }
    reloadTables();
    setBarcode(QString());
    // setBarcode does not touch the buttons, and setting the field's text by code does not emit
    // textEdited, so their state has to be derived again here.
    setButtonsEnabled();
}

// Finds the items with this code among those the document's list currently admits. False means
// there is no list to search; true with nothing found means the code is unknown there, and lend
// tells the user about it. The caller must have checked the document and its context, as
// processBarcode does.
bool CBLoanManagerController::collectiblesWithBarcode(const QString& barcode, QList<CBCollectible*>* found) const
{
    CBEntityArrayController* arranged = rootDocument()->allRootObjectsController();
    if (!arranged)
        return false;
    // The store answers which carry the code, in the list's order, so no other album is read.
    QList<CBPredicatePtr> parts = {CBPredicate::predicateWithFormat(QStringLiteral("%K == %@"), {barcodeAttribute(), barcode})};
    // The list's own conditions are joined with AND, so an item hidden by the present filter
    // cannot be lent by its code.
    if (CBPredicatePtr fetched = arranged->fetchPredicate())
        parts.append(fetched);
    if (CBPredicatePtr filter = arranged->filterPredicate())
        parts.append(filter);
    CBFetchRequest request(arranged->entityName());
    request.setPredicate(parts.size() == 1 ? parts.constFirst() : CBPredicate::andPredicate(parts));
    request.setSortDescriptors(arranged->sortDescriptors());
    QString error;
    const QList<CBManagedObject*> objects = rootDocument()->managedObjectContext()->executeFetchRequest(request, &error);
    // A fetch error goes to the debug log and the method carries on with whatever objects came
    // back.
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Barcode fetch failed: %1").arg(error));
    for (CBManagedObject* object : objects)
        if (auto* collectible = dynamic_cast<CBCollectible*>(object))
            found->append(collectible);
    return true;
}

// Lends one item per scan: the first match, in the list's order, that is not out already. The new
// loan takes the working due date and loaner as they stand.
void CBLoanManagerController::lend(const QString& barcode, QList<CBLoan*>* touched)
{
    QList<CBCollectible*> matches;
    if (!collectiblesWithBarcode(barcode, &matches))
        return;
    for (CBCollectible* album : std::as_const(matches)) {
        const CBLoan* current = album->LastLoan();
        // An item counts as out while its last loan exists and has no return. If the first of two
        // copies is out, the loop goes on and lends the second.
        if (current && !current->isReturned())
            continue;
        auto* loan = dynamic_cast<CBLoan*>(
            CBItem::newObjectWithEntityName(QStringLiteral("Loan"), rootDocument()->managedObjectContext()));
        // Without a loan object the scan ends with a log entry; the message that nothing was found
        // would be misleading here.
        if (!loan) {
            CBSystemLog(QStringLiteral("No loan could be made for \"%1\"").arg(CBString::withoutHangingDash(album->outlineTitle())));
            return;
        }
        loan->autoSetUniqueID();
        loan->setDueDate(m_dueDate);
        loan->setLoanDate(now());
        // The title is copied into the loan, where the Title column and the quick search read it.
        loan->setTitle(album->outlineTitle());
        loan->setLoaner(m_currentLoaner);
        // Comes after setLoaner because the loan's transient texts depend on its relations;
        // fetchLoans makes the same call for a loan that has a loaner but an empty loaner text.
        loan->loadTransients();
        // The last loan marks the album as out, and the history keeps the loan attached to it
        // after a return. editLoan relies on both links to find the album.
        album->setLastLoan(loan);
        album->addLoanHistoryObject(loan);
        if (touched)
            touched->append(loan);
        debugLoan(loan);
        return;
    }
    // Reached when no item carries the code and also when each one that does is already out.
    showMessage(QStringLiteral("Loan %1"), QStringLiteral("No %1 with barcode %2 to loan"), barcode);
}

// Returns every listed loan with the code, unlike lend, which stops after one: if two copies with
// the same code are out, a single scan brings back both.
void CBLoanManagerController::giveBack(const QString& barcode, QList<CBLoan*>* touched)
{
    // Only the rows listed now: a quick search narrows what a scan can return.
    const QDateTime returned = now();
    bool any = false;
    // Walks a copy of the list, so the loop keeps its footing whatever happens to the member
    // meanwhile.
    for (CBLoan* loan : QList<CBLoan*>(m_outstandingLoans)) {
        if (loan->isReturned() || loan->collectibleBarcode() != barcode)
            continue;
        loan->returnLoan(returned);
        if (touched)
            touched->append(loan);
        debugLoan(loan);
        any = true;
    }
    if (!any)
        showMessage(QStringLiteral("Return %1"), QStringLiteral("No %1 with barcode %2 can be found"), barcode);
}

// Builds the alert from two patterns. The title takes the singular name in %1; the text takes the
// plural in lower case in %1 and the code in %2, as in "No albums with barcode 123 to loan".
void CBLoanManagerController::showMessage(const QString& titleForm, const QString& textForm, const QString& barcode)
{
    const CBApplicationDelegate* delegate = appDelegate();
    CBAlert alert;
    alert.messageText = titleForm.arg(collectibleName());
    // Both values go in with one arg call, so a "%1" or "%2" inside the scanned code is shown as
    // it is and not replaced in turn.
    alert.informativeText = textForm.arg(delegate ? delegate->collectiblesName().toLower() : QStringLiteral("albums"), barcode);
    alert.buttons = {QStringLiteral("OK")};
    // A sheet with nothing to do when it ends: the rest of the batch goes on at once.
    CBModalRunner::shared().beginAlertSheet(alert, window(), {});
}

// Handles the code in the field and then saves. This is the path of the buttons and of Enter; a
// list sent straight to processBarcodeList is not saved by this class.
void CBLoanManagerController::processItem()
{
    if (m_barcodeField)
        m_barcode = m_barcodeField->text();
    if (m_barcode.isEmpty())
        return;
    // The braces copy the code into a list. processBarcode empties m_barcode before it is done, so
    // the copy keeps the code intact for the whole call.
    processBarcodeList({m_barcode});
    if (CBDocument* document = rootDocument()) {
        QString error;
        // A failed save of the context is logged, and saveDocument runs regardless.
        if (!document->managedObjectContext()->save(&error))
            CBSystemLog(QStringLiteral("The loans could not be saved: %1").arg(error));
        document->saveDocument();
    }
}

// ---- Mode, loaner, due date ----

void CBLoanManagerController::screenModeChanged()
{
    if (!m_objectController)
        return;
    const int mode = m_objectController->checkedId();
    // checkedId is -1 when no button is checked; this and everything else other than 1 counts as
    // loan mode.
    m_screenMode = mode == 1 ? 1 : 0;
    showMode();
    setButtonsEnabled();
}

void CBLoanManagerController::showMode()
{
    for (QWidget* widget : std::as_const(m_loanModeOnly))
        widget->setVisible(inLoanMode());
    if (m_returnButton)
        m_returnButton->setVisible(inReturnMode());
}

// Lets the user pick the due date in a calendar run modally. It changes the date alone: the number
// of days in the field and in the preferences stays as it was.
void CBLoanManagerController::runDatePanel()
{
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCalendarPopupController"));
    auto* popup = dynamic_cast<CBCalendarPopupController*>(made.get());
    // Covers both cases at once: no window made, and a window of a different class.
    if (!popup) {
        CBDebugLog(QStringLiteral("runDatePanel: no calendar"));
        return;
    }
    popup->setRootDocument(rootDocument());
    // The calendar works with plain days, so the stored moment is converted to local time first;
    // near midnight another time zone could name the neighbouring day. Without a due date it opens
    // on today.
    popup->setDate(m_dueDate.isValid() ? m_dueDate.toLocalTime().date() : now().date());
    popup->placeNearMouse(QCursor::pos());
    popup->showModal();
    if (popup->returnCode() != 1)
        return;
    const QDate chosen = popup->date();
    // The chosen day keeps the time of day a loan is made at.
    setDueDate(chosen.isValid() ? QDateTime(chosen, now().time()) : QDateTime());
}

// Stores the period in the preferences and counts the due date anew from now, which replaces a
// date picked in the calendar.
void CBLoanManagerController::setNrDays(int days)
{
    m_nrDays = days;
    if (CBDocument* document = rootDocument())
        document->setPreference(days, kPreferencesLoansNrDays);
    setDueDate(now().addSecs(qint64(days) * kSecondsPerDay));
    // When the call comes from the field itself the values are equal and nothing is written. When
    // it comes from elsewhere, the blocker stops the field from calling back here.
    if (m_nrDaysField && m_nrDaysField->value() != days) {
        const QSignalBlocker quiet(m_nrDaysField);
        m_nrDaysField->setValue(days);
    }
}

// Changes the working date and, once the window exists, the button's text. The button holds a
// single item that stands for its label, so it is emptied first.
void CBLoanManagerController::setDueDate(const QDateTime& date)
{
    m_dueDate = date;
    if (m_dueDatePicker) {
        m_dueDatePicker->clear();
        m_dueDatePicker->addItem(getDueDateString());
    }
}

// Refills the list by sort name and keeps what the user has typed. The chosen loaner is not
// changed by this.
void CBLoanManagerController::reloadLoanerList()
{
    if (!m_loanComboBox || !rootDocument() || !rootDocument()->managedObjectContext())
        return;
    CBFetchRequest request(QStringLiteral("Loaner"));
    request.setSortDescriptors({CBSortDescriptor(QStringLiteral("SortName"), true)});
    // Read before clear(), which also empties the text field.
    const QString typed = m_loanComboBox->currentText();
    const QSignalBlocker quiet(m_loanComboBox);
    m_loanComboBox->clear();
    for (CBManagedObject* loaner : rootDocument()->managedObjectContext()->executeFetchRequest(request))
        if (auto* person = dynamic_cast<CBLoaner*>(loaner))
            m_loanComboBox->addItem(person->DisplayName());
    // Filling an empty combo box selects its first entry, which would look like a chosen loaner.
    // Dropping the selection also clears the text, so the typed text goes back in afterwards.
    m_loanComboBox->setCurrentIndex(-1);
    m_loanComboBox->setEditText(typed);
}

// Turns the text in the box into the working loaner by looking its display name up. Surrounding
// spaces are cut first, so a text of spaces counts as empty and leaves no loaner, which disables
// lending.
void CBLoanManagerController::comboBoxWillDismiss()
{
    if (!m_loanComboBox || !rootDocument())
        return;
    const QString name = m_loanComboBox->currentText().trimmed();
    m_currentLoaner = name.isEmpty()
                          ? nullptr
                          : dynamic_cast<CBLoaner*>(CBItem::objectWithEntityName(
                                QStringLiteral("Loaner"), QStringLiteral("DisplayName"), name, rootDocument()->managedObjectContext()));
    setButtonsEnabled();
}

void CBLoanManagerController::controlTextDidChange()
{
    setButtonsEnabled();
}

// Sets the code in the member and in the field. Equal text is not set again, because setText would
// move the cursor. The caller has to call setButtonsEnabled afterwards.
void CBLoanManagerController::setBarcode(const QString& barcode)
{
    m_barcode = barcode;
    if (m_barcodeField && m_barcodeField->text() != barcode)
        m_barcodeField->setText(barcode);
}

// Has to run after a change of the barcode or the loaner, as the buttons do not follow these
// values by themselves.
void CBLoanManagerController::setButtonsEnabled()
{
    if (m_loanButton)
        m_loanButton->setEnabled(loanButtonEnabled());
    if (m_returnButton)
        m_returnButton->setEnabled(returnButtonEnabled());
}

// ---- Tables ----

void CBLoanManagerController::setOutstandingLoans(const QList<CBLoan*>& loans)
{
    // The list is replaced first and the model told second, because the model reads the list
    // through its address when it reloads.
    m_outstandingLoans = loans;
    if (m_outstandingModel)
        m_outstandingModel->reload();
}

void CBLoanManagerController::setLoanHistory(const QList<CBLoan*>& loans)
{
    m_loanHistory = loans;
    if (m_historyModel)
        m_historyModel->reload();
}

// Gets the loans in one state that match the quick search. The store selects by return date; the
// search text is tested afterwards in memory. Without a document, or after a fetch error, the list
// is empty. No sort order is requested.
QList<CBLoan*> CBLoanManagerController::fetchLoans(LoanState state) const
{
    QList<CBLoan*> loans;
    CBDocument* document = rootDocument();
    if (!document || !document->managedObjectContext())
        return loans;
    CBFetchRequest request(QStringLiteral("Loan"));
    const QString outstanding = QStringLiteral("ReturnDate == nil");
    const QString returned = QStringLiteral("ReturnDate != nil");
    // The state Any leaves the condition empty, and the request then carries no predicate and
    // reads all loans.
    const QString condition = state == LoanState::Outstanding ? outstanding : state == LoanState::Returned ? returned : QString();
    if (!condition.isEmpty())
        request.setPredicate(CBPredicate::predicateWithFormat(condition));
    CBPredicatePtr textMatch;
    if (!m_currentSearchString.isEmpty()) {
        // The text is an argument of the predicate, never part of its format: quotes, "%" and
        // ")" are searched as typed. The barcode is matched as typed, case and accents counting:
        // the album's the loan is out with, and for a returned loan also the one it came back to.
        const QString& text = m_currentSearchString;
        QString format = QStringLiteral("Title CONTAINS[cd] %@ OR Note CONTAINS[cd] %@ OR Loaner.Email CONTAINS[cd] %@"
                                        " OR Loaner.Delegate.DisplayName CONTAINS[cd] %@ OR %K CONTAINS %@");
        // The arguments fill the placeholders strictly from left to right: four times the text,
        // then the key path for %K and its text. An added condition in the format needs its
        // argument at the same position here.
        QVariantList arguments = {text, text, text, text, QString(QStringLiteral("CollectibleLast.") + barcodeAttribute()), text};
        // A barcode reached through the history counts for returned loans alone. With the state
        // Any the extra AND checks this per loan, so reloadTables gets the same matches as two
        // separate fetches would.
        if (state == LoanState::Returned)
            format += QStringLiteral(" OR %K CONTAINS %@");
        else if (state == LoanState::Any)
            format += QStringLiteral(" OR (%K CONTAINS %@ AND ") + returned + QLatin1Char(')');
        // Both added conditions use one more key path and one more text, which makes eight
        // arguments instead of six.
        if (state != LoanState::Outstanding)
            arguments << QString(QStringLiteral("CollectibleHistory.") + barcodeAttribute()) << text;
        textMatch = CBPredicate::predicateWithFormat(format, arguments);
    }
    CBManagedObjectContext* context = document->managedObjectContext();
    QString error;
    QList<CBManagedObject*> found = context->executeFetchRequest(request, &error);
    if (!error.isEmpty()) {
        CBDebugLog(QStringLiteral("Loans could not be fetched: %1").arg(error));
        return loans;
    }
    if (textMatch) {
        // The store cannot match the album's barcode as the albums answer it (a track answers its
        // album's): the loans are matched here, their loaners and albums read first in a few
        // queries rather than one query per loan and key.
        context->prefetchRelationship(found, QStringLiteral("CollectibleLast"));
        context->prefetchRelationship(found, QStringLiteral("CollectibleHistory"));
        context->prefetchKeyPath(found, QStringLiteral("Loaner.Delegate"));
        found.removeIf([&](CBManagedObject* loan) { return !textMatch->evaluateWithObject(CBVariant(loan)); });
    }
    loans.reserve(found.size());
    for (CBManagedObject* object : found) {
        if (auto* loan = dynamic_cast<CBLoan*>(object)) {
            // Fills in the derived texts for a loan that has a loaner but no loaner text yet; the
            // table's "Loaned To" column is keyed on that text.
            if (loan->loanerString().isEmpty() && loan->Loaner())
                loan->loadTransients();
            debugLoan(loan);
            loans.append(loan);
        }
    }
    return loans;
}

// Refreshes this one table, with the store already leaving out the returned loans. reloadTables is
// the choice when both have to be right.
void CBLoanManagerController::loadOutstandingLoanTable()
{
    setOutstandingLoans(fetchLoans(LoanState::Outstanding));
}

void CBLoanManagerController::loadLoanHistoryTable()
{
    setLoanHistory(fetchLoans(LoanState::Returned));
}

void CBLoanManagerController::reloadTables()
{
    // One fetch for both tables, parted by the return date: a search reads each loan once.
    QList<CBLoan*> outstanding;
    QList<CBLoan*> returned;
    // A valid return date sends the loan to the history and an invalid one to the outstanding
    // list, so each loan lands in exactly one of them.
    for (CBLoan* loan : fetchLoans(LoanState::Any))
        (loan->ReturnDate().isValid() ? returned : outstanding).append(loan);
    setOutstandingLoans(outstanding);
    setLoanHistory(returned);
}

// Leaves at once unless debugging is active, so the loan's relations are not read just to be
// logged.
void CBLoanManagerController::debugLoan(const CBLoan* loan) const
{
    if (!CBDebugger::isActive())
        return;
    if (loan->LoanDate().isValid())
        CBDebugLog(QStringLiteral("loandate: %1").arg(loan->LoanDate().toString(Qt::ISODate)));
    if (loan->DueDate().isValid())
        CBDebugLog(QStringLiteral("duedate: %1").arg(loan->DueDate().toString(Qt::ISODate)));
    if (loan->ReturnDate().isValid())
        CBDebugLog(QStringLiteral("returdate: %1").arg(loan->ReturnDate().toString(Qt::ISODate)));
    if (const CBLoaner* loaner = loan->Loaner())
        CBDebugLog(QStringLiteral("loaner: %1").arg(loaner->DisplayName()));
    if (!loan->Note().isEmpty())
        CBDebugLog(QStringLiteral("notes: %1").arg(loan->Note()));
    if (const CBCollectible* last = loan->CollectibleLast())
        CBDebugLog(QStringLiteral("book last: %1").arg(last->outlineTitle()));
    if (const CBCollectible* history = loan->CollectibleHistory())
        CBDebugLog(QStringLiteral("book hist: %1").arg(history->outlineTitle()));
    CBDebugLog(QStringLiteral("LoanerStr: %1").arg(loan->loanerString()));
    CBDebugLog(QStringLiteral("ISBN: %1").arg(loan->collectibleBarcode()));
}

// Runs the loan window on one loan inside an undo group and then either keeps the changes or takes
// them back. Null or a missing document does nothing. On OK the album's link to its last loan is
// brought into line with the return date.
void CBLoanManagerController::editLoan(CBLoan* loan)
{
    CBDocument* document = rootDocument();
    if (!loan || !document)
        return;
    CBUndoManager* undo = document->undoManager();
    // The level from before the group is opened tells the loop below how far to close, whether or
    // not the window has ended the group itself.
    const int level = undo->groupingLevel();
    // Changes must be recorded while the window is open, or there would be nothing to undo on
    // cancel. The matching disable comes after the undo work further down.
    undo->enableUndoRegistration();
    undo->beginUndoGrouping();
    int code = CBModalResponseCancelled;
    {
        // The inner braces destroy the window before the groups are closed and undone, so it no
        // longer holds the loan when its changes are rolled back.
        std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(kLoanWindowClass);
        window->setRootDocument(document);
        // The document has to be set before the loan, and both before showModal.
        window->performSelector(QStringLiteral("setCurrentLoan:"), {CBVariant(loan)});
        window->centerOnMainWindow();
        const int ran = window->showModal();
        // The window's own return code counts where it has one; the result of the modal run is the
        // substitute.
        code = window->respondsToSelector(QStringLiteral("returnCode")) ? window->performSelector(QStringLiteral("returnCode")).toInt()
                                                                         : ran;
    }
    const bool kept = code != CBModalResponseCancelled && code != CBModalResponseClosed;
    // The window ends its group on OK; one it left open would swallow every later group.
    while (undo->groupingLevel() > level)
        undo->endUndoGrouping();
    if (kept) {
        // A loan edited to be returned must not be the album's last loan any more, or lend could
        // not tell that the album is free by its missing link. The history link stays.
        if (loan->isReturned()) {
            if (CBCollectible* album = loan->CollectibleLast())
                album->setLastLoan(nullptr);
        } else if (CBCollectible* album = loan->CollectibleHistory()) {
            // A return date cleared: the loan is out again, so its album is lent, unless the
            // album has been lent again since.
            const CBLoan* current = album->LastLoan();
            if (!current || current->isReturned())
                album->setLastLoan(loan);
        }
        // Comes after the album links are set, so their recorded changes go too: a confirmed edit
        // cannot be undone later.
        undo->removeAllActions();
    } else {
        // The undo takes back the group with the window's changes and leaves it as a redo step.
        // That step is removed so that a cancelled edit cannot be brought back by Redo.
        undo->undo();
        undo->removeTopRedoGroup();
    }
    undo->disableUndoRegistration();
    document->managedObjectContext()->processPendingChanges();
    // Runs after cancel as well as after OK.
    document->saveDocument();
    reloadTables();
}

void CBLoanManagerController::editSelectedOutstandingLoan()
{
    // The loan kept by the last selection change, not the selected rows read anew. A null, as
    // after removeLoans, makes editLoan return.
    editLoan(m_outstandingSelectedLoan);
}

void CBLoanManagerController::editSelectedHistoryLoan()
{
    editLoan(m_loanHistorySelectedLoan);
}

void CBLoanManagerController::onTableViewDoubleClick(QTableView* table, int row)
{
    // A table other than the history is taken to be the outstanding one.
    const QList<CBLoan*>& loans = table == m_loanHistoryTableView ? m_loanHistory : m_outstandingLoans;
    if (row >= 0 && row < loans.size())
        editLoan(loans[row]);
}

void CBLoanManagerController::removeSelectedOutstandingLoan()
{
    removeLoans(m_outstandingLoansTableView, m_outstandingLoans);
}

void CBLoanManagerController::removeSelectedHistoryLoan()
{
    removeLoans(m_loanHistoryTableView, m_loanHistory);
}

// Deletes the selected loans of one table. The parameter refers to a member list that reloadTables
// replaces, so the selection is copied out first.
void CBLoanManagerController::removeLoans(QTableView* table, const QList<CBLoan*>& loans)
{
    if (!table || !rootDocument())
        return;
    const QList<CBLoan*> selected = selectedLoans(table, loans);
    if (selected.isEmpty())
        return;
    for (CBLoan* loan : selected) {
        // Both kept pointers are cleared before the delete, so that a later Edit does not open a
        // loan that is gone.
        if (loan == m_outstandingSelectedLoan)
            m_outstandingSelectedLoan = nullptr;
        if (loan == m_loanHistorySelectedLoan)
            m_loanHistorySelectedLoan = nullptr;
        rootDocument()->managedObjectContext()->deleteObject(loan);
    }
    reloadTables();
}

void CBLoanManagerController::returnSelectedOutstandingLoan()
{
    // Read once, so loans returned together carry the same moment.
    const QDateTime returned = now();
    for (CBLoan* loan : selectedLoans(m_outstandingLoansTableView, m_outstandingLoans))
        loan->returnLoan(returned);
    reloadTables();
}

void CBLoanManagerController::selectAllOutstandingLoans()
{
    if (m_outstandingLoansTableView)
        m_outstandingLoansTableView->selectAll();
}

void CBLoanManagerController::selectAllHistoryLoans()
{
    if (m_loanHistoryTableView)
        m_loanHistoryTableView->selectAll();
}

// Returns loans known by their unique IDs and answers whether there was one to return. An empty
// list or a missing document gives false without a reload.
bool CBLoanManagerController::returnLoansWithUniqueIDs(const QList<qint64>& uniqueIDs)
{
    CBDocument* document = rootDocument();
    if (uniqueIDs.isEmpty() || !document || !document->managedObjectContext())
        return false;
    QVariantList ids;
    for (qint64 id : uniqueIDs)
        ids.append(id);
    // The loans themselves, found again by number: the rows may show others by now.
    CBFetchRequest request(QStringLiteral("Loan"));
    // Loans already returned are left out, so returning one twice does not overwrite its first
    // return date.
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("UniqueID IN %@ AND ReturnDate == nil"), {QVariant(ids)}));
    const QDateTime returned = now();
    bool any = false;
    for (CBManagedObject* object : document->managedObjectContext()->executeFetchRequest(request)) {
        if (auto* loan = dynamic_cast<CBLoan*>(object)) {
            loan->returnLoan(returned);
            debugLoan(loan);
            any = true;
        }
    }
    reloadTables();
    return any;
}

// Sorts the list behind the table by the clicked column and puts it back through its setter, whose
// model reload also empties the selection.
void CBLoanManagerController::sortTable(QTableView* table, int column)
{
    const bool history = table == m_loanHistoryTableView;
    const CBLoanTableModel* model = history ? static_cast<CBLoanTableModel*>(m_historyModel) : m_outstandingModel;
    if (!table || !model)
        return;
    const QString identifier = model->columnIdentifier(column);
    if (identifier.isEmpty())
        return;
    QHash<QString, bool>& sorts = history ? m_lastLoanHistorySorts : m_lastOutstandingLoansSorts;
    // The direction is remembered per table and column. The first click on the due date sorts
    // ascending; after a click on the title, the next one on the due date sorts descending,
    // because its last direction was ascending.
    const bool ascending = sorts.contains(identifier) ? !sorts.value(identifier) : true;
    sorts.insert(identifier, ascending);
    QVariantList rows;
    for (CBLoan* loan : history ? m_loanHistory : m_outstandingLoans)
        rows.append(CBVariant(loan));
    CBSortDescriptor::sortList(rows, {CBSortDescriptor(identifier, ascending)});
    QList<CBLoan*> sorted;
    sorted.reserve(rows.size());
    for (const QVariant& row : std::as_const(rows))
        sorted.append(CBCast<CBLoan>(row));
    if (history)
        setLoanHistory(sorted);
    else
        setOutstandingLoans(sorted);
    table->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Answers null for a table that is neither of the two, which columnResized takes as nothing to
// copy.
QTableView* CBLoanManagerController::otherTable(const QTableView* table) const
{
    if (table == m_outstandingLoansTableView)
        return m_loanHistoryTableView;
    if (table == m_loanHistoryTableView)
        return m_outstandingLoansTableView;
    return nullptr;
}

// Keeps the shared columns equally wide in both tables by copying a new width to the other one.
void CBLoanManagerController::columnResized(QTableView* table, int column, int width)
{
    if (m_ignoreResize)
        return;
    QTableView* other = otherTable(table);
    // The history has six columns and the other table five, so a new width of the return date at
    // index 5 has no counterpart and is not copied.
    if (!other || column < 0 || column >= other->horizontalHeader()->count())
        return;
    // The copy resizes the other table, whose signal must not come back here.
    m_ignoreResize = true;
    other->horizontalHeader()->resizeSection(column, width);
    m_ignoreResize = false;
}

// ---- Quick search ----

void CBLoanManagerController::setCurrentSearchString(const QString& text)
{
    // Besides saving a needless fetch, this ends the round trip with the search field, which
    // reports its text back here.
    if (text == m_currentSearchString)
        return;
    m_currentSearchString = text;
    if (m_searchField && m_searchField->text() != text) {
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(text);
    }
    // Dropping the old timer restarts the delay. Typing "a" and then "b" within 0.4 seconds leads
    // to one fetch, for "ab".
    m_searchTimer.reset();
    m_searchTimer = CBOneShotTimer::make();
    // The pointer serves as an identity: performQuickSearch compares it with the timer in place
    // and does not use it otherwise.
    const CBOneShotTimer* timer = m_searchTimer.get();
    m_searchTimer->start(kQuickSearchDelay, [this, timer] { performQuickSearch(timer); });
}

void CBLoanManagerController::performQuickSearch(const CBOneShotTimer* timer)
{
    // Only the timer still waiting counts; one replaced meanwhile is not.
    if (!timer || timer != m_searchTimer.get())
        return;
    reloadTables();
    // This can destroy the callback that is still running, so nothing that uses its captures may
    // follow.
    m_searchTimer.reset();
}

// ---- Scanner and phone link ----

QString CBLoanManagerController::scannerStatusText(int linkStatus, int scannerType, const QString& scannerName)
{
    // The phone link goes before a scanner: status 1 gives its text even with a scanner connected.
    // With status 0 or 2 the scanner's name is shown, and with type 0 as well there is none to
    // report.
    if (linkStatus != 0 && linkStatus != 2)
        return QStringLiteral("TAV Pello active");
    if (scannerType != 0)
        return QStringLiteral("%1 active").arg(scannerName);
    return QStringLiteral("No scanner active");
}


void CBLoanManagerController::refreshScannerStatus()
{
    const CBScannerState scanner = CBCurrentScanner();
    if (!m_scannerStatus)
        return;
    m_scannerStatus->setText(scannerStatusText(CBPhoneLinkStatus(), scanner.type, scanner.name));
    m_scannerStatus->adjustSize();
    // Searching needs a scanner manager; without one the button stays disabled.
    if (m_findScannerButton)
        m_findScannerButton->setEnabled(scanner.manager != nullptr);
}

// An empty icon name leaves the present icon and its name in place. The status text is renewed
// either way, as it depends on the link too.
void CBLoanManagerController::updatePelloScannerIcons(int status)
{
    const QString name = CBPhoneLinkIconName(status);
    if (!name.isEmpty()) {
        m_pelloIconName = name;
        if (m_pelloButton)
            m_pelloButton->setIcon(CBPhoneLinkIcon(name));
    }
    refreshScannerStatus();
}

void CBLoanManagerController::pelloScannerChangeStatus(const QVariant& status)
{
    // A variant that holds no number reads as status 0.
    updatePelloScannerIcons(status.toInt());
}

void CBLoanManagerController::findScanner()
{
    if (CBApplicationDelegate* delegate = appDelegate())
        delegate->findScanner(this);
    // The search may have changed which scanner is present, so text and button are read anew, even
    // without a delegate.
    refreshScannerStatus();
}

void CBLoanManagerController::visitWebsite()
{
    const CBApplicationDelegate* delegate = appDelegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("No application delegate: no scanner page"));
        return;
    }
    // The application's name in lower case forms the folder, so a name of "Example" gives
    // "/example/barcode-scanner.php".
    const QString path = QStringLiteral("/%1/barcode-scanner.php").arg(delegate->applicationName().toLower());
    if (!delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, path))))
        CBSystemLog(QStringLiteral("The scanner page %1 could not be opened").arg(path));
}

void CBLoanManagerController::openTAVPello()
{
    std::unique_ptr<CBWindowController> pello = CBWindowController::modalWindowWithSubClass(kPelloControllerClass);
    if (!pello) {
        CBDebugLog(QStringLiteral("openTAVPello: skipped: no window class %1").arg(kPelloControllerClass));
        return;
    }
    pello->setRootDocument(rootDocument());
    pello->showModal();
    // The link may have changed while the modal window was open.
    updatePelloScannerIcons(CBPhoneLinkStatus());
}

// ---- Texts and states ----

QString CBLoanManagerController::barcodeTextFieldTitle() const
{
    return QStringLiteral("%1: ").arg(barcodeColumnTitle());
}

QString CBLoanManagerController::barcodeColumnTitle() const
{
    const CBApplicationDelegate* delegate = appDelegate();
    return delegate ? delegate->barcodeFieldName() : QStringLiteral("Barcode");
}

QString CBLoanManagerController::itemColumnTitle() const
{
    return collectibleName();
}

// Joins article and name, the name in lower case. Without a delegate the fallbacks "an" and
// "Album" give "Loan an album".
QString CBLoanManagerController::loanItemTitle() const
{
    const CBApplicationDelegate* delegate = appDelegate();
    return QStringLiteral("Loan %1 %2").arg(delegate ? delegate->collectibleArticle() : QStringLiteral("an"), collectibleName().toLower());
}

QString CBLoanManagerController::returnItemTitle() const
{
    const CBApplicationDelegate* delegate = appDelegate();
    return QStringLiteral("Return %1 %2").arg(delegate ? delegate->collectibleArticle() : QStringLiteral("an"), collectibleName().toLower());
}

// The C locale keeps the month in English whatever the system language is, so the fifth of March
// starts with "05-March-". No due date gives an empty text.
QString CBLoanManagerController::getDueDateString() const
{
    return m_dueDate.isValid() ? QLocale::c().toString(m_dueDate.toLocalTime(), QStringLiteral("dd-MMMM-yyyy")) : QString();
}

// Lending needs a code and a loaner; returning, below, needs the code alone, since the loan
// already knows who has the item.
bool CBLoanManagerController::loanButtonEnabled() const
{
    return !m_barcode.isEmpty() && m_currentLoaner != nullptr;
}

bool CBLoanManagerController::returnButtonEnabled() const
{
    return !m_barcode.isEmpty();
}

// ---- Outlets ----

QTableView* CBLoanManagerController::outstandingLoansTableView() const
{
    // This and the accessors after it answer null until windowDidLoad has built the widgets and
    // models, so callers have to load the window first.
    return m_outstandingLoansTableView;
}

QTableView* CBLoanManagerController::loanHistoryTableView() const
{
    return m_loanHistoryTableView;
}

QButtonGroup* CBLoanManagerController::objectController() const
{
    return m_objectController;
}

QPushButton* CBLoanManagerController::loanModeButton() const
{
    return m_loanModeButton;
}

QPushButton* CBLoanManagerController::returnModeButton() const
{
    return m_returnModeButton;
}

QPushButton* CBLoanManagerController::scannerStatus() const
{
    return m_scannerStatus;
}

QPushButton* CBLoanManagerController::loanButton() const
{
    return m_loanButton;
}

QPushButton* CBLoanManagerController::returnButton() const
{
    return m_returnButton;
}

CBDatePopupButton* CBLoanManagerController::dueDatePicker() const
{
    return m_dueDatePicker;
}

QPushButton* CBLoanManagerController::pelloButton() const
{
    return m_pelloButton;
}

QLineEdit* CBLoanManagerController::barcodeField() const
{
    return m_barcodeField;
}

QComboBox* CBLoanManagerController::loanComboBox() const
{
    return m_loanComboBox;
}

QSpinBox* CBLoanManagerController::nrDaysField() const
{
    return m_nrDaysField;
}

QLineEdit* CBLoanManagerController::searchField() const
{
    return m_searchField;
}

CBOutstandingLoansModel* CBLoanManagerController::outstandingModel() const
{
    return m_outstandingModel;
}

CBLoanHistoryModel* CBLoanManagerController::historyModel() const
{
    return m_historyModel;
}
