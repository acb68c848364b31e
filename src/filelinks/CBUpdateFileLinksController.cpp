// The relinking window and the missing-file scan behind it. Every long piece of work runs one
// object, one walked entry or one written link per turn of the event loop, so the progress sheet
// stays live and its Cancel works.

#include "filelinks/CBUpdateFileLinksController.h"

#include "filelinks/CBFileLink.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

// Finds stored file paths whose file is gone, lists them, lets the user give them new folders by
// hand or from a folder walk, and writes the changes back. The scan makes three passes (records,
// pick lists, other items), each a loop of two steps: one fetches or examines, the other decides
// what follows. schedule() links the steps and runGuardedStep() catches what they throw. Missing
// paths become links owned by m_invalidFileLinks; m_filteredFileLinks borrows those the type
// filter lets through, and the table, the relinking and the update work on that list. A finished
// update starts the scan again.
CB_REGISTER_CLASS(CBUpdateFileLinksController, CBWindowController)
{
    using T = CBUpdateFileLinksController;
    // The stored closure copies the member pointer, because it is called long after this block and
    // its locals are gone. The static_cast relies on the operation being invoked on an object of
    // this class.
    auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("cancelButtonClicked:", &T::cancelButtonClicked);
    action("updateClicked:", &T::updateClicked);
    action("updateAllClicked:", &T::updateAllClicked);
    action("manualButtonClicked:", &T::manualButtonClicked);
    action("browseButtonClicked:", &T::browseButtonClicked);
    action("manualOKClicked:", &T::manualOKClicked);
    action("manualCancelClicked:", &T::manualCancelClicked);
    action("automaticClicked:", &T::automaticClicked);
    action("progressCancelButtonClicked:", &T::progressCancelButtonClicked);
    action("filterOnType:", &T::filterOnType);
    action("findMissingFileLinks", &T::findMissingFileLinks);
    cls.addKey(QStringLiteral("manualCurrentBaseFolder"), &T::manualCurrentBaseFolder, &T::setManualCurrentBaseFolder);
    cls.addKey(QStringLiteral("manualNewBaseFolder"), &T::manualNewBaseFolder, &T::setManualNewBaseFolder);
    cls.addKey(QStringLiteral("automaticFolder"), &T::automaticFolder, &T::setAutomaticFolder);
    // The progress values and the selection flag are registered with a getter only, so they can be
    // read by key but not set; the folder keys above take both directions.
    cls.addKey(QStringLiteral("oneItemProgress"), &T::oneItemProgress);
    cls.addKey(QStringLiteral("allItemsProgress"), &T::allItemsProgress);
    cls.addKey(QStringLiteral("selectedOnly"), &T::selectedOnly);
}

// The list's rows: one link each, one column per column record, read by the record's key.
class CBFileLinksTableModel : public QAbstractTableModel
{
public:
    struct Column
    {
        QString key;
        QString header;
        int width = 0;
    };

    // The model borrows the controller's list and keeps no copy of it. The list must outlive the
    // model, and every change to the list has to be followed by reload(), or the view goes on with
    // an outdated row count.
    explicit CBFileLinksTableModel(const QList<CBFileLink*>* links, QObject* parent)
        : QAbstractTableModel(parent), m_links(links)
    {
    }

    void setColumns(QList<Column> columns)
    {
        beginResetModel();
        m_columns = std::move(columns);
        endResetModel();
    }
    const QList<Column>& columns() const { return m_columns; }
    // An empty reset is enough, since the rows are read straight from the borrowed list. A reset
    // also drops the view's selection without a selectionChanged signal, which is why reloadList()
    // sets the Update button itself.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    // Zero rows and columns under a valid parent keep the table flat, as Qt expects from a model
    // without a tree.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_links->size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_columns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The tooltip gives the same text as the cell, so a path that is cut short in its column
        // can still be read whole. A column without a key stays blank.
        if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || index.row() < 0 || index.row() >= m_links->size()
            || index.column() < 0 || index.column() >= m_columns.size() || m_columns[index.column()].key.isEmpty())
            return {};
        return m_links->at(index.row())->valueForKey(m_columns[index.column()].key).toString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
            return m_columns[section].header;
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    const QList<CBFileLink*>* m_links;
    QList<Column> m_columns;
};

namespace {

// Gives null when there is no application object or it has no delegate; the callers test for it
// and then treat the registry as empty.
const CBApplicationDelegate* updateFileLinksRegistry()
{
    CBApplication* app = CBApplication::sharedApplication();
    return app ? app->delegate() : nullptr;
}

// The rows of the other-items pass: registry rows of an entity other than the records'.
bool updateFileLinksIsOtherRow(const _CBUpdateFilesMetadata& record)
{
    return !CBUpdateFilesMetadataIsNull(record) && !record.entityName.isEmpty()
           && record.entityName != QLatin1String("Collectible");
}

// "/a/b" gives "/a" and "/a" gives "/". Without a slash, left(-1) returns the whole string
// unchanged, so a caller that climbs in a loop must check for a slash first, as commonBaseFolder()
// does.
QString updateFileLinksParentFolder(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash == 0 ? QStringLiteral("/") : folder.left(slash);
}

} // namespace

// The step context is an object of its own that the delayed steps are tied to, so the destructor
// can drop them before any other member goes.
CBUpdateFileLinksController::CBUpdateFileLinksController() : m_stepContext(std::make_unique<QObject>())
{
}

CBUpdateFileLinksController::~CBUpdateFileLinksController()
{
    // Pending steps go first, so none runs on a half-destroyed controller.
    m_stepContext.reset();
    m_filteredFileLinks.clear();
    // Only m_invalidFileLinks owns the links. The filtered list holds the same pointers and is
    // merely cleared, because deleting through both would free each shown link twice.
    qDeleteAll(m_invalidFileLinks);
    m_invalidFileLinks.clear();
}

// A turn of the scan examines objects for up to this long before the event loop runs again. A
// turn per object cost many times the object itself (a timer each, the sheet's texts laid out
// again), while a turn of a few milliseconds keeps the sheet and its Cancel just as live.
constexpr qint64 kScanTurnNanoseconds = 8 * 1000 * 1000;
// Objects read by one fetch of the scan: a page of a pick list or an other-items row. The page
// starts after the last object read, through the key, so the last page costs what the first does.
constexpr int kScanPageObjects = 1000;

// Inside a scan turn that has used less than its 8 ms, the step is only noted in m_nextStep and
// runTurn() goes on with it at once. In other cases it is posted with zero delay and the event
// loop runs in between. There is a single slot for the next step, so a step must schedule at most
// one follow-up; a second would replace the first.
void CBUpdateFileLinksController::schedule(void (CBUpdateFileLinksController::*step)())
{
    // The walk and the update keep one entry per turn.
    if (m_turn.isValid() && m_scanning && !m_walking && !m_updating && m_turn.nsecsElapsed() < kScanTurnNanoseconds) {
        m_nextStep = step;
        return;
    }
    CBPerformAfterDelay([this, step] { runTurn(step); }, 0, m_stepContext.get());
}

void CBUpdateFileLinksController::runTurn(void (CBUpdateFileLinksController::*step)())
{
    m_turn.start();
    m_nextStep = step;
    // The slot is emptied before the step runs, so whatever the step schedules is seen on the next
    // round and a step that schedules nothing ends the loop. After a failure the noted step is
    // dropped, since the work it belonged to has been closed down.
    while (auto next = std::exchange(m_nextStep, nullptr)) {
        if (!runGuardedStep(next)) {
            m_nextStep = nullptr;
            break;
        }
    }
    // With the timer invalid, schedule() posts again and examineIndex() shows its text directly.
    // The remembered file existence lasts for one turn only, so a file that comes or goes during a
    // long scan is noticed from the next turn on.
    m_turn.invalidate();
    m_fileExistence.forget();
    showScanProgress();
}

void CBUpdateFileLinksController::showScanProgress()
{
    // A null text means that no object was examined since the last showing, or that stopScan()
    // withdrew it. The count is tested because it is the divisor: 250 of 1000 sets the bar to 25
    // and fills the message's %1 and %2 with 250 and 1000.
    if (m_shownLater.isNull() || m_progressCount <= 0)
        return;
    updateProgress(double(m_progressDone) / double(m_progressCount) * 100.0,
                   m_shownLater.arg(m_progressDone).arg(m_progressCount));
    m_shownLater = QString();
}

// ---- The window ----

int CBUpdateFileLinksController::listChrome()
{
    // This is the width the window needs besides the columns: layout margins, both sides of the
    // table's frame and a scroll bar, which is counted whether or not it is showing.
    const QMargins margins = window()->layout()->contentsMargins();
    return margins.left() + margins.right() + 2 * m_fileLinksTableView->frameWidth()
           + m_fileLinksTableView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void CBUpdateFileLinksController::sizeWindowToColumns()
{
    // As wide as the columns' widths ask, as far as the screen holds it.
    int wanted = listChrome();
    for (int width : std::as_const(m_askedWidths))
        wanted += std::max(width, 0);
    const QScreen* screen = window()->screen();
    // At most nine tenths of the usable screen width is taken. Columns and chrome asking for 1440
    // on a 1280 pixel wide screen get 1152, and fitColumns() then shrinks the columns to match.
    // The window is never made narrower than 600.
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : wanted;
    window()->resize(std::max(std::min(wanted, room), 600), 480);
    fitColumns();
}

void CBUpdateFileLinksController::fitColumns()
{
    // The asked widths are filled in after the model has its columns, so until both counts agree
    // there is nothing to fit. Each call starts from the asked widths and not from the current
    // ones, so repeated calls do not shrink the columns further and further.
    if (!m_tableModel || m_askedWidths.size() != m_tableModel->columns().size())
        return;
    // The kind column shows its few short texts whole; when the columns together are wider than
    // the list, the widest (the folders) give up the difference, down to a third of their width,
    // so that every column starts inside the window. The last column fills what is left.
    const QList<CBFileLinksTableModel::Column>& columns = m_tableModel->columns();
    QList<int> widths;
    QList<int> floors;
    for (int column = 0; column < columns.size(); ++column) {
        int width = std::max(m_askedWidths[column], 0);
        // An asked width of 300 may fall to 100, one of 90 only to 40. A column asked narrower
        // than 40 has a floor above its width and is therefore never picked for shrinking.
        int floor = std::max(width / 3, 40);
        if (columns[column].key == QLatin1String("typeString")) {
            m_fileLinksTableView->resizeColumnToContents(column);
            width = std::max(width, m_fileLinksTableView->columnWidth(column));
            // A floor equal to the width takes this column out of the shrinking below.
            floor = width;
        }
        widths.append(width);
        floors.append(floor);
    }
    // A table that is not visible yet may not have its final viewport size, so the room is worked
    // out from the window's width instead.
    const int viewport = m_fileLinksTableView->isVisible() ? m_fileLinksTableView->viewport()->width()
                                                           : window()->width() - listChrome();
    int excess = -viewport;
    for (int width : std::as_const(widths))
        excess += width;
    // Each round takes a quarter of the widest column's slack, so wide columns come down gradually
    // and nearly alike. Widths 300 and 100 in a viewport of 340 leave an excess of 60: the first
    // round takes (300-100)/4 = 50, the second the remaining 10, ending at 240 and 100. Taking at
    // least one pixel a round guarantees an end.
    while (excess > 0) {
        int widest = -1;
        for (int column = 0; column < widths.size(); ++column)
            if (widths[column] > floors[column] && (widest < 0 || widths[column] > widths[widest]))
                widest = column;
        // Every column is at its floor. The rest of the excess stays, and the columns together
        // remain wider than the list.
        if (widest < 0)
            break;
        const int taken = std::min(excess, std::max((widths[widest] - floors[widest]) / 4, 1));
        widths[widest] -= taken;
        excess -= taken;
    }
    // A column with no asked width is skipped and keeps the width the view gave it.
    for (int column = 0; column < widths.size(); ++column)
        if (widths[column] > 0)
            m_fileLinksTableView->setColumnWidth(column, widths[column]);
}

// Builds the window, the progress sheet and the manual panel, and starts the first scan as its
// last act, because the scan's steps use the sheet, the filter and the table made here.
void CBUpdateFileLinksController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setWindowTitle(QStringLiteral("Update File Links"));
    dialog->setObjectName(QStringLiteral("updateFileLinksWindow"));
    auto* layout = new QVBoxLayout(dialog);

    auto* topRow = new QHBoxLayout;
    m_typesFilter = new QComboBox(dialog);
    m_typesFilter->setObjectName(QStringLiteral("typesFilter"));
    m_typesFilter->setMinimumWidth(200);
    // activated is sent for a choice made by the user and not for setCurrentIndex(), so
    // fillTypeFilter() can rebuild the box without setting off the filter.
    QObject::connect(m_typesFilter, &QComboBox::activated, dialog, [this] { filterOnType(); });
    m_waitingSpinner = new QProgressBar(dialog);
    m_waitingSpinner->setObjectName(QStringLiteral("waitingSpinner"));
    // An empty range turns the bar into Qt's busy indicator, which has no percentage.
    m_waitingSpinner->setRange(0, 0);
    m_waitingSpinner->setMaximumWidth(120);
    m_waitingSpinner->setTextVisible(false);
    m_waitingSpinner->hide();
    topRow->addWidget(m_typesFilter);
    topRow->addStretch();
    topRow->addWidget(m_waitingSpinner);
    layout->addLayout(topRow);

    m_fileLinksTableView = new QTableView(dialog);
    m_fileLinksTableView->setObjectName(QStringLiteral("fileLinksTableView"));
    // The model gets the address of the filtered list, not its contents, so later changes to the
    // list need only a reload.
    m_tableModel = new CBFileLinksTableModel(&m_filteredFileLinks, m_fileLinksTableView);
    // Columns from the column records, in their order.
    QList<_CBUpdateFilesColumnMetadata> records;
    if (const CBApplicationDelegate* registry = updateFileLinksRegistry()) {
        for (const QString& key : registry->updateFilesColumnMetadata()) {
            const _CBUpdateFilesColumnMetadata record = registry->updateFilesColumnMetadataForKey(key);
            if (!CBUpdateFilesColumnMetadataIsNull(record))
                records.append(record);
        }
    }
    // The stable sort leaves records with the same order value in the sequence of the registry's
    // keys.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    QList<CBFileLinksTableModel::Column> columns;
    for (const _CBUpdateFilesColumnMetadata& record : records)
        columns.append({record.columnKey, record.header, record.width});
    m_tableModel->setColumns(columns);
    m_fileLinksTableView->setModel(m_tableModel);
    m_fileLinksTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileLinksTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileLinksTableView->setTextElideMode(Qt::ElideRight);
    m_fileLinksTableView->verticalHeader()->hide();
    m_fileLinksTableView->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    if (CBApplication* app = CBApplication::sharedApplication())
        m_fileLinksTableView->setFont(app->defaultFont());
    // The last column ends at the list's right edge, never beyond it.
    m_fileLinksTableView->horizontalHeader()->setStretchLastSection(true);
    // The selection model comes into being with setModel(), so this connection has to follow it.
    // The lambda uses an update button that is created further down, which works because it is
    // read only when a selection changes.
    QObject::connect(m_fileLinksTableView->selectionModel(), &QItemSelectionModel::selectionChanged, dialog, [this] {
        m_updateButton->setEnabled(m_fileLinksTableView->selectionModel()->hasSelection());
    });
    layout->addWidget(m_fileLinksTableView, 1);

    auto* buttons = new QHBoxLayout;
    // The inner lambda copies the member pointer, since the click comes after this helper is gone.
    // autoDefault is turned off so that Return in the dialog does not press one of these buttons
    // by accident.
    auto addButton = [&](const QString& text, const char* name, void (CBUpdateFileLinksController::*member)()) {
        auto* button = new QPushButton(text, dialog);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, dialog, [this, member] { (this->*member)(); });
        buttons->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("Manual…"), "manualButton", &CBUpdateFileLinksController::manualButtonClicked);
    addButton(QStringLiteral("Automatic…"), "automaticButton", &CBUpdateFileLinksController::automaticClicked);
    buttons->addStretch();
    addButton(QStringLiteral("Close"), "cancelButton", &CBUpdateFileLinksController::cancelButtonClicked);
    m_updateButton = addButton(QStringLiteral("Update"), "updateButton", &CBUpdateFileLinksController::updateClicked);
    m_updateAllButton = addButton(QStringLiteral("Update All"), "updateAllButton", &CBUpdateFileLinksController::updateAllClicked);
    m_updateButton->setEnabled(false);
    m_updateAllButton->setEnabled(false);
    layout->addLayout(buttons);
    // The widths are stored before sizing, because fitColumns() does nothing unless there is one
    // asked width for each column.
    m_askedWidths.clear();
    for (const CBFileLinksTableModel::Column& column : columns)
        m_askedWidths.append(column.width);
    sizeWindowToColumns();

    // The progress sheet.
    m_progressWindow = new QDialog(dialog);
    m_progressWindow->setObjectName(QStringLiteral("progressWindow"));
    auto* sheetLayout = new QVBoxLayout(m_progressWindow);
    m_progressMessage = new QLabel(m_progressWindow);
    m_progressMessage->setObjectName(QStringLiteral("progressMessage"));
    m_itemName = new QLabel(m_progressWindow);
    m_itemName->setObjectName(QStringLiteral("itemName"));
    m_itemName->setMinimumWidth(420);
    m_progressIndicator = new QProgressBar(m_progressWindow);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // The range matches the percentages that updateProgress() receives.
    m_progressIndicator->setRange(0, 100);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_progressWindow);
    cancel->setObjectName(QStringLiteral("progressCancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, m_progressWindow, [this] { progressCancelButtonClicked(); });
    sheetLayout->addWidget(m_progressMessage);
    sheetLayout->addWidget(m_itemName);
    sheetLayout->addWidget(m_progressIndicator);
    sheetLayout->addWidget(cancel, 0, Qt::AlignRight);

    // The manual panel.
    m_manualPanel = new QDialog(dialog);
    m_manualPanel->setObjectName(QStringLiteral("manualPanel"));
    m_manualPanel->setWindowTitle(QStringLiteral("Manual Update"));
    auto* panelLayout = new QVBoxLayout(m_manualPanel);
    panelLayout->addWidget(new QLabel(QStringLiteral("Replace:"), m_manualPanel));
    m_manualCurrentField = new QLineEdit(m_manualPanel);
    m_manualCurrentField->setObjectName(QStringLiteral("manualCurrentBaseFolder"));
    m_manualCurrentField->setMinimumWidth(480);
    panelLayout->addWidget(m_manualCurrentField);
    panelLayout->addWidget(new QLabel(QStringLiteral("With:"), m_manualPanel));
    auto* newRow = new QHBoxLayout;
    m_manualNewField = new QLineEdit(m_manualPanel);
    m_manualNewField->setObjectName(QStringLiteral("manualNewBaseFolder"));
    auto* browse = new QPushButton(QStringLiteral("Browse…"), m_manualPanel);
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setAutoDefault(false);
    QObject::connect(browse, &QPushButton::clicked, m_manualPanel, [this] { browseButtonClicked(); });
    newRow->addWidget(m_manualNewField, 1);
    newRow->addWidget(browse);
    panelLayout->addLayout(newRow);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addStretch();
    auto* panelCancel = new QPushButton(QStringLiteral("Cancel"), m_manualPanel);
    panelCancel->setObjectName(QStringLiteral("manualCancelButton"));
    auto* panelOK = new QPushButton(QStringLiteral("OK"), m_manualPanel);
    panelOK->setObjectName(QStringLiteral("manualOKButton"));
    panelOK->setDefault(true);
    QObject::connect(panelCancel, &QPushButton::clicked, m_manualPanel, [this] { manualCancelClicked(); });
    QObject::connect(panelOK, &QPushButton::clicked, m_manualPanel, [this] { manualOKClicked(); });
    // textEdited is sent for typing and not for setText(), so filling the fields from code does
    // not write back into the members.
    QObject::connect(m_manualCurrentField, &QLineEdit::textEdited, m_manualPanel,
                     [this](const QString& text) { m_manualCurrentBaseFolder = text; });
    QObject::connect(m_manualNewField, &QLineEdit::textEdited, m_manualPanel,
                     [this](const QString& text) { m_manualNewBaseFolder = text; });
    panelButtons->addWidget(panelCancel);
    panelButtons->addWidget(panelOK);
    panelLayout->addLayout(panelButtons);

    // The spinner count and the filter get their starting state first. findMissingFileLinks()
    // raises the count, and resetting it afterwards would lose that start.
    m_spinnerStarted = 0;
    fillTypeFilter();
    findMissingFileLinks();
}

// The flag makes work in progress stop at its next check; closing the window alone would not,
// because the steps depend on the controller and not on the window being visible.
void CBUpdateFileLinksController::cancelButtonClicked()
{
    m_shouldStop = true;
    if (window())
        window()->close();
}

// Starts are counted, so overlapping pieces of work can each start and stop the spinner and it
// stays until the last one is done. Each start needs a stop on every way out, including refusals
// and exceptions.
void CBUpdateFileLinksController::startWaitingSpinner()
{
    ++m_spinnerStarted;
    if (m_waitingSpinner)
        m_waitingSpinner->show();
}

void CBUpdateFileLinksController::stopWaitingSpinner()
{
    // The value before the decrement is compared: from 2 it drops to 1 and the spinner stays, from
    // 1 or less it is set to 0 and hidden. A surplus stop therefore cannot push the count below
    // zero and swallow the next start.
    if (m_spinnerStarted-- <= 1) {
        m_spinnerStarted = 0;
        if (m_waitingSpinner)
            m_waitingSpinner->hide();
    }
}

void CBUpdateFileLinksController::showProgressSheet(const QString& title, bool barVisible)
{
    if (!m_progressWindow)
        return;
    m_progressMessage->setText(title);
    m_itemName->clear();
    m_progressIndicator->setValue(0);
    m_progressIndicator->setVisible(barVisible);
    // A sheet that is already up only gets its new title, an empty item text and a bar at zero.
    // Beginning it a second time would hand the modal runner the same dialog twice.
    if (m_progressSheetUp)
        return;
    m_progressSheetUp = true;
    CBModalRunner::shared().beginSheet(m_progressWindow, window(), [this](int) {
        // Closed by the person rather than by us: that is a Cancel.
        if (m_progressSheetUp) {
            m_progressSheetUp = false;
            m_shouldStop = true;
        }
    });
}

void CBUpdateFileLinksController::endProgressSheet()
{
    if (!m_progressSheetUp)
        return;
    // The flag goes down before the sheet is ended, so the sheet's callback can tell this from a
    // closing by the user. In the other order a normal end would count as a Cancel.
    m_progressSheetUp = false;
    CBModalRunner::shared().endSheet(m_progressWindow, m_shouldStop ? CBModalResponseCancelled : CBModalResponseCommitted);
}

void CBUpdateFileLinksController::progressCancelButtonClicked()
{
    // The sheet goes away at once, while the work itself ends when its next step looks at the
    // flag. The flag is set first because endProgressSheet() picks its response from it.
    m_shouldStop = true;
    endProgressSheet();
}

void CBUpdateFileLinksController::updateProgress(double percentage, const QString& message)
{
    // A null message leaves the text as it is, and a percentage of 0 leaves the bar where it was.
    // Fractions are cut off, so 99.9 shows as 99.
    if (!message.isNull() && m_itemName)
        m_itemName->setText(message);
    if (percentage > 0 && m_progressIndicator)
        m_progressIndicator->setValue(int(percentage));
}

// ---- The scan ----

void CBUpdateFileLinksController::clearLinks()
{
    // The table is emptied and told so before the links are deleted. In the reverse order a
    // repaint could read rows that point to freed links.
    m_filteredFileLinks.clear();
    if (m_tableModel)
        m_tableModel->reload();
    qDeleteAll(m_invalidFileLinks);
    m_invalidFileLinks.clear();
}

// The list is emptied right away, while the scan follows as a step of its own. The spinner started
// here is stopped by stopScan(), which each ending of the scan goes through.
void CBUpdateFileLinksController::findMissingFileLinks()
{
    startWaitingSpinner();
    clearLinks();
    m_scanning = true;
    schedule(&CBUpdateFileLinksController::scanForMissingFiles);
}

void CBUpdateFileLinksController::scanForMissingFiles()
{
    m_scanning = true;
    showProgressSheet(QStringLiteral("Scanning..."), true);
    startPass(Pass::Records);
}

void CBUpdateFileLinksController::checkFilepathValid(CBItem* item, const QString& key, const QString& valueKey,
                                                     const QString& setSelector)
{
    if (!item)
        return;
    // A value that is not a string, such as an unset one, is read as empty. An empty path means
    // that no file was recorded, which is not the same as a missing file and gives no link.
    const QVariant value = item->valueForKeyPath(valueKey);
    const QString stored = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (stored.isEmpty())
        return;
    // A bare name lies in the collection's image folder.
    const QString path = CBImageStorage::processedPath(stored);
    const bool exists = !path.isEmpty() && m_fileExistence.exists(path);
    // Outside a turn no later forget() would come: the folder is not held.
    if (!m_turn.isValid())
        m_fileExistence.forget();
    // A stored name for which no path can be formed is passed over as well; only a full path that
    // is not found is reported.
    if (path.isEmpty() || exists)
        return;
    // "/Pics/a.jpg" is split into the name "a.jpg" and the folder "/Pics"; without a slash the
    // whole text is the name and the folder stays null. The item, key and setter name go along so
    // that the link knows which value it stands for. m_invalidFileLinks takes ownership.
    auto* link = new CBFileLink;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    link->setCurrentFileName(slash < 0 ? path : path.mid(slash + 1));
    link->setCurrentFolder(slash < 0 ? QString() : path.left(slash));
    link->setItem(item);
    link->setKeyPath(key);
    link->setSetSelector(setSelector);
    m_invalidFileLinks.append(link);
}

void CBUpdateFileLinksController::startPass(Pass pass)
{
    // The passes share these members, so everything is reset before the switch. m_pagesComplete
    // starts as true because no fetch is under way; the steps would otherwise ask for a page of an
    // entity that has not been chosen.
    m_pass = pass;
    m_oneItemProgress = 0;
    m_allItemsProgress = 0;
    m_shouldStop = false;
    m_passObjects.clear();
    m_passCount = 0;
    m_pagesComplete = true;
    switch (pass) {
    case Pass::Records:
        m_processCollectibleIdx = 0;
        if (rootDocument() && rootDocument()->allRootObjectsController()) {
            for (CBObject* object : rootDocument()->allRootObjectsController()->arrangedObjects()) {
                // Objects that are not managed objects are left out here, so the index and the
                // total cover only what the pass really visits.
                if (auto* managed = dynamic_cast<CBManagedObject*>(object))
                    m_passObjects.append(managed);
            }
        }
        // The first step runs directly but under its own guard. If it throws, the scan is already
        // closed down here and the calling step returns normally, with nothing scheduled after it.
        runGuardedStep(&CBUpdateFileLinksController::findNextCollectible);
        break;
    case Pass::PickLists:
        // The first index walks the objects of the current list; the second names the list to open
        // next.
        m_processLookupItemIdx = 0;
        m_currentLookupItemIdx = 0;
        runGuardedStep(&CBUpdateFileLinksController::findNextLookupItem);
        break;
    case Pass::OtherItems:
        m_processOtherItemIdx = 0;
        m_currentOtherItemIdx = 0;
        m_otherItemsKey.clear();
        // The row keys are copied once, so the whole pass walks one fixed sequence. They are
        // needed before the first step, which tells by their number whether any row is left.
        m_otherRowKeys = updateFileLinksRegistry() ? updateFileLinksRegistry()->updateFilesMetadataKeys() : QStringList();
        m_fetchedForOtherRows.clear();
        runGuardedStep(&CBUpdateFileLinksController::findNextOtherItem);
        break;
    }
}

// Every step runs here: an exception ends the work in progress with a message instead of leaving
// the sheet up with nothing scheduled.
bool CBUpdateFileLinksController::runGuardedStep(void (CBUpdateFileLinksController::*step)())
{
    QString text;
    try {
        (this->*step)();
        return true;
    } catch (const CBException& exception) {
        text = exception.name() + QStringLiteral(": ") + exception.reason();
    } catch (const std::exception& exception) {
        text = QString::fromUtf8(exception.what());
    } catch (...) {
        text = QStringLiteral("unknown exception");
    }
    CBSystemLog(QStringLiteral("Caught: %1\nTrace:\n%2").arg(text, QString()));
    CBSystemLog(QStringLiteral("Exception during collection import: %1").arg(text));
    // Set before the cleanup, so that endProgressSheet() reports a cancelled sheet.
    m_shouldStop = true;
    // The flags tell which work was running. Each branch takes down the sheet, stops the spinner
    // and clears its own flag, so that new work can start. A new kind of stepped work needs a
    // branch here, or it would be cleaned up as a scan.
    if (m_walking) {
        endAutomaticWalk();
    } else if (m_updating) {
        m_updating = false;
        endProgressSheet();
        stopWaitingSpinner();
    } else {
        stopScan();
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("The search for missing files stopped");
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("OK")};
    // The alert comes last, when the sheet is down and the lists are consistent, because the event
    // loop runs while it waits.
    CBModalRunner::shared().runAlert(alert, window());
    return false;
}

void CBUpdateFileLinksController::examineIndex(const QString& message, void (CBUpdateFileLinksController::*done)())
{
    // A reference picks the current pass's index, so one function can advance all three. It is
    // raised before the follow-up step runs, which therefore sees the index of the next object.
    qsizetype& index = m_pass == Pass::Records     ? m_processCollectibleIdx
                       : m_pass == Pass::PickLists ? m_processLookupItemIdx
                                                   : m_processOtherItemIdx;
    ++index;
    // The counted total is larger while pages are still to come: after the first 1000 of 2500
    // objects it shows 1000/2500. For records and for shared rows the counted total is 0 and the
    // list's size is used. The result is at least 1, since callers come here only with an object
    // at the index.
    const qsizetype count = std::max(m_passCount, m_passObjects.size());
    m_allItemsProgress = double(index) / double(count);
    // The sheet shows it when the turn ends.
    m_shownLater = message;
    m_progressDone = index;
    m_progressCount = count;
    // Without a running turn there is no turn end to show the text, so it is shown now.
    if (!m_turn.isValid())
        showScanProgress();
    schedule(done);
}

void CBUpdateFileLinksController::findNextCollectible()
{
    if (m_processCollectibleIdx >= 0 && m_processCollectibleIdx < m_passObjects.size()) {
        // An object that is not a CBItem gives null here, which checkFilepathValid() ignores; it
        // still counts as examined, so the index moves on.
        auto* item = dynamic_cast<CBItem*>(m_passObjects[m_processCollectibleIdx]);
        if (const CBApplicationDelegate* registry = updateFileLinksRegistry()) {
            for (const QString& key : registry->updateFilesMetadataKeys()) {
                const _CBUpdateFilesMetadata record = registry->updateFilesMetadataForKey(key);
                // Rows of other entities belong to the third pass.
                if (record.entityName == QLatin1String("Collectible"))
                    checkFilepathValid(item, record.key, record.fileKeyPath, record.setter);
            }
        }
        examineIndex(QStringLiteral("Scanning item files: %1/%2"), &CBUpdateFileLinksController::findCollectibleDone);
        return;
    }
    // Reached when there are no records: the done step then finds the index at the end and opens
    // the next pass.
    schedule(&CBUpdateFileLinksController::findCollectibleDone);
}

void CBUpdateFileLinksController::findCollectibleDone()
{
    if (m_processCollectibleIdx < 0)
        m_shouldStop = true;
    // Cancel is tested ahead of everything else, since startPass() clears the flag and a Cancel
    // given on the last record would be lost.
    if (m_shouldStop) {
        stopScan();
        return;
    }
    if (m_processCollectibleIdx >= m_passObjects.size()) {
        startPass(Pass::PickLists);
        return;
    }
    // This direct call does not nest deeper with each record, because findNextCollectible()
    // returns as soon as it has scheduled its follow-up.
    findNextCollectible();
}

// Each call does one of three things: fetch a page, open the next pick list, or examine one
// object. The page test comes before the list test, as opening a list discards the current one's
// remaining pages.
void CBUpdateFileLinksController::findNextLookupItem()
{
    const CBApplicationDelegate* registry = updateFileLinksRegistry();
    const QStringList lists = registry ? registry->editLookupItems() : QStringList();
    // When this pick list is used up: its next page, or the next pick list (one without a record
    // gives nothing). One fetch a step.
    if (m_processLookupItemIdx >= m_passObjects.size() && !m_pagesComplete) {
        fetchNextPage();
        schedule(&CBUpdateFileLinksController::findLookupItemDone);
        return;
    }
    if (m_processLookupItemIdx >= m_passObjects.size() && m_currentLookupItemIdx < lists.size()) {
        // The list index moves on before the record is looked at, so a null record is passed once
        // and not met again. It leads to an empty entity name, for which beginPages() leaves an
        // empty, finished list.
        const _CBEditLookupMetadata record = registry->editLookupItemMetadataForKey(lists[m_currentLookupItemIdx++]);
        m_processLookupItemIdx = 0;
        beginPages(CBEditLookupMetadataIsNull(record) ? QString() : record.entityName, {});
        schedule(&CBUpdateFileLinksController::findLookupItemDone);
        return;
    }
    if (m_processLookupItemIdx >= 0 && m_processLookupItemIdx < m_passObjects.size()) {
        if (auto* item = dynamic_cast<CBItem*>(m_passObjects[m_processLookupItemIdx])) {
            // The table refers to the link class's own key strings and is built on the first call.
            // Each setter is checked against the item first, because not every pick list item
            // takes all three images.
            static const struct
            {
                const QString& key;
                const char* valueKey;
                const char* setter;
            } kinds[] = {
                {CBFileLink::kLookupItemImageKey, "Image", "setImage:"},
                {CBFileLink::kLookupItemTemplateImageKey, "TemplateImage", "setTemplateImage:"},
                {CBFileLink::kLookupItemBackdropKey, "Backdrop", "setBackdrop:"},
            };
            for (const auto& kind : kinds) {
                if (CBFileLink::acceptsSetter(item, QLatin1String(kind.setter)))
                    checkFilepathValid(item, kind.key, QLatin1String(kind.valueKey), QLatin1String(kind.setter));
            }
        }
        examineIndex(QStringLiteral("Scanning pick list items: %1/%2"), &CBUpdateFileLinksController::findLookupItemDone);
        return;
    }
    schedule(&CBUpdateFileLinksController::findLookupItemDone);
}

void CBUpdateFileLinksController::findLookupItemDone()
{
    if (m_processLookupItemIdx < 0)
        m_shouldStop = true;
    if (m_shouldStop) {
        stopScan();
        return;
    }
    const CBApplicationDelegate* registry = updateFileLinksRegistry();
    const qsizetype lists = registry ? registry->editLookupItems().size() : 0;
    // All three conditions are needed: no object left, no page left and no list left. Right after
    // a list is opened there are no objects yet, and only the unfinished pages keep the pass from
    // ending there.
    if (m_processLookupItemIdx >= m_passObjects.size() && m_pagesComplete && m_currentLookupItemIdx >= lists) {
        startPass(Pass::OtherItems);
        return;
    }
    findNextLookupItem();
}

QStringList CBUpdateFileLinksController::otherRowProperties(const QString& entityName) const
{
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    const CBManagedObjectModel* model = context ? context->managedObjectModel() : nullptr;
    const CBEntityDescription* entity = model ? model->entityNamed(entityName) : nullptr;
    const CBApplicationDelegate* registry = updateFileLinksRegistry();
    QStringList paths;
    if (!entity || !registry)
        return paths;
    // The paths of all rows for this entity are gathered, not just those of the current row, since
    // the objects fetched for one row are reused for the others. Rows reading "Image" and
    // "Backdrop" of one entity give both paths; a path that is not an attribute of the entity is
    // left out.
    for (const QString& key : std::as_const(m_otherRowKeys)) {
        const _CBUpdateFilesMetadata record = registry->updateFilesMetadataForKey(key);
        if (record.entityName == entityName && entity->attributeNamed(record.fileKeyPath) && !paths.contains(record.fileKeyPath))
            paths.append(record.fileKeyPath);
    }
    return paths;
}

// Only prepares and counts; the objects arrive through fetchNextPage() in later steps. The state
// is set to empty and finished first, so each early return leaves a list that the steps simply
// move past.
void CBUpdateFileLinksController::beginPages(const QString& entityName, const QStringList& properties)
{
    m_passObjects.clear();
    m_passCount = 0;
    m_pageEntity = entityName;
    m_pageProperties = properties;
    m_pagesComplete = true;
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (entityName.isEmpty() || !context)
        return;
    // Counted for the progress sheet; from the kind index, as faults where unsaved changes of the
    // entity must be counted in memory, never whole rows.
    CBFetchRequest request(entityName);
    request.setReturnsObjectsAsFaults(true);
    QString error;
    const qint64 count = context->countForFetchRequest(request, &error);
    if (count < 0) {
        CBDebugLog(QStringLiteral("fetch of %1 failed: %2").arg(entityName, error));
        return;
    }
    m_passCount = count;
    // Set even for a count of 0. The one fetch that follows comes back empty and finishes the list
    // in the usual way.
    m_pagesComplete = false;
}

void CBUpdateFileLinksController::fetchNextPage()
{
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!context) {
        m_pagesComplete = true;
        return;
    }
    CBFetchRequest request(m_pageEntity);
    // Only the paths the rows read (objects not loaded yet come as faults that answer them): a
    // whole row of every album, disc and track was most of the scan.
    request.setPropertiesToFetch(m_pageProperties);
    request.setFetchLimit(kScanPageObjects);
    // 2500 objects come as pages of 1000, 1000 and 500, each starting after the last object held.
    // m_passObjects must keep the fetched order, because its last entry is where the next page
    // begins.
    if (!m_passObjects.isEmpty())
        request.setFetchAfterObjectID(m_passObjects.last()->objectID());
    QString error;
    const QList<CBManagedObject*> page = context->executeFetchRequest(request, &error);
    if (!error.isEmpty()) {
        // A failed fetch ends the row with what was read.
        CBDebugLog(QStringLiteral("fetch of %1 failed: %2").arg(m_pageEntity, error));
        m_pagesComplete = true;
        return;
    }
    m_passObjects += page;
    // A short page is the last one. With exactly 2000 objects the second page is still full, and a
    // third, empty one ends the list.
    if (page.size() < kScanPageObjects) {
        m_pagesComplete = true;
        // Only a completely read entity is kept for later rows. After a failed fetch nothing is
        // kept, so the next row of that entity reads it anew.
        if (m_pass == Pass::OtherItems)
            m_fetchedForOtherRows.insert(m_pageEntity, m_passObjects);
    }
}

bool CBUpdateFileLinksController::takesRowSetter(CBItem* item)
{
    // The answer is kept for each pair of class and entity, so the setter is looked up once per
    // kind of object and not once per object. It holds for the current row's setter only, which is
    // why opening a row clears the table.
    const std::pair<const CBClass*, const CBEntityDescription*> kind{item->objectClass(), item->entity()};
    if (const auto known = m_rowSetterTaken.constFind(kind); known != m_rowSetterTaken.cend())
        return *known;
    const bool taken = CBFileLink::acceptsSetter(item, m_otherItemsRecord.setter);
    m_rowSetterTaken.insert(kind, taken);
    return taken;
}

void CBUpdateFileLinksController::findNextOtherItem()
{
    const CBApplicationDelegate* registry = updateFileLinksRegistry();
    // When this row is used up: its next page, or the next row. One fetch a step; the rows of one
    // entity share its objects, read once a scan.
    if (registry && m_processOtherItemIdx >= m_passObjects.size() && !m_pagesComplete) {
        fetchNextPage();
        schedule(&CBUpdateFileLinksController::findOtherItemDone);
        return;
    }
    // The row index moves on here, so a skipped row is not met again. When a row is not for this
    // pass, the used-up objects stay as they are and the next step lands here again with the
    // following row.
    if (registry && m_processOtherItemIdx >= m_passObjects.size() && m_currentOtherItemIdx < m_otherRowKeys.size()) {
        const _CBUpdateFilesMetadata record = registry->updateFilesMetadataForKey(m_otherRowKeys[m_currentOtherItemIdx++]);
        if (updateFileLinksIsOtherRow(record)) {
            m_otherItemsKey = record.key;
            // A copy of the record is kept, since examining the row's objects is spread over many
            // steps and turns.
            m_otherItemsRecord = record;
            m_rowSetterTaken.clear();
            m_processOtherItemIdx = 0;
            if (const auto read = m_fetchedForOtherRows.constFind(record.entityName); read != m_fetchedForOtherRows.cend()) {
                // The entity was read in full for an earlier row. The count is set to 0 so that
                // the progress falls back on the list's size, and no page is asked for.
                m_passObjects = *read;
                m_passCount = 0;
                m_pagesComplete = true;
            } else {
                beginPages(record.entityName, otherRowProperties(record.entityName));
            }
        }
        schedule(&CBUpdateFileLinksController::findOtherItemDone);
        return;
    }
    if (m_processOtherItemIdx >= 0 && m_processOtherItemIdx < m_passObjects.size()) {
        const _CBUpdateFilesMetadata& record = m_otherItemsRecord;
        auto* item = dynamic_cast<CBItem*>(m_passObjects[m_processOtherItemIdx]);
        if (item && takesRowSetter(item))
            checkFilepathValid(item, record.key, record.fileKeyPath, record.setter);
        examineIndex(QStringLiteral("Scanning other items %1/%2"), &CBUpdateFileLinksController::findOtherItemDone);
        return;
    }
    schedule(&CBUpdateFileLinksController::findOtherItemDone);
}

void CBUpdateFileLinksController::findOtherItemDone()
{
    if (m_processOtherItemIdx < 0)
        m_shouldStop = true;
    // Cancel and the natural end share one way out. The end needs the objects, the pages and the
    // row keys all used up.
    if (m_shouldStop
        || (m_processOtherItemIdx >= m_passObjects.size() && m_pagesComplete && m_currentOtherItemIdx >= m_otherRowKeys.size())) {
        stopScan();
        return;
    }
    findNextOtherItem();
}

void CBUpdateFileLinksController::stopScan()
{
    // Runs at the end of a scan, after a Cancel and after an exception; links found up to then
    // stay and are listed. The pending text is dropped because runTurn() shows progress once more
    // after the step returns.
    m_passObjects.clear();
    m_fetchedForOtherRows.clear();
    m_rowSetterTaken.clear();
    m_fileExistence.forget();
    m_shownLater = QString();
    endProgressSheet();
    // The filter box is rebuilt before the filter is applied, as filterOnType() reads its choice
    // from the box. The spinner stop answers the start in findMissingFileLinks().
    fillTypeFilter();
    filterOnType();
    stopWaitingSpinner();
    m_scanning = false;
}

// ---- The list and its filter ----

void CBUpdateFileLinksController::fillTypeFilter()
{
    if (!m_typesFilter)
        return;
    // The choice is remembered by its text, because its position can shift when the types change.
    // Index 0 is "All Types" and needs no remembering.
    QString remembered;
    if (m_typesFilter->count() > 0 && m_typesFilter->currentIndex() > 0)
        remembered = m_typesFilter->currentText();
    QStringList types;
    for (const CBFileLink* link : std::as_const(m_invalidFileLinks)) {
        const QString type = link->typeString();
        if (!type.isNull() && !types.contains(type))
            types.append(type);
    }
    std::sort(types.begin(), types.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    m_typesFilter->clear();
    m_typesFilter->addItem(QStringLiteral("All Types"));
    m_typesFilter->addItems(types);
    const int again = remembered.isEmpty() ? -1 : m_typesFilter->findText(remembered, Qt::MatchExactly);
    // A type that no longer occurs is not found (-1), and the box goes back to "All Types" at
    // index 0.
    m_typesFilter->setCurrentIndex(again > 0 ? again : 0);
}

void CBUpdateFileLinksController::filterOnType()
{
    const QString selected = m_typesFilter ? m_typesFilter->currentText() : QString();
    const bool all = !m_typesFilter || selected.isEmpty() || m_typesFilter->currentIndex() <= 0;
    // The list is refilled with pointers borrowed from m_invalidFileLinks and reloadList() follows
    // at once, because the model reads this very list.
    m_filteredFileLinks.clear();
    for (CBFileLink* link : std::as_const(m_invalidFileLinks)) {
        if (all || link->typeString().compare(selected, Qt::CaseInsensitive) == 0)
            m_filteredFileLinks.append(link);
    }
    reloadList();
}

void CBUpdateFileLinksController::reloadList()
{
    if (m_tableModel) {
        m_tableModel->reload();
        // The kinds listed now may be longer ("Lookup Item Template Image").
        fitColumns();
    }
    if (m_updateAllButton)
        m_updateAllButton->setEnabled(!m_filteredFileLinks.isEmpty());
    // The reload has just cleared the selection without a signal, so the button's state is worked
    // out here and not left to the selectionChanged handler.
    if (m_updateButton)
        m_updateButton->setEnabled(m_fileLinksTableView && m_fileLinksTableView->selectionModel()->hasSelection());
}

bool CBUpdateFileLinksController::rowIsSelected(qsizetype row) const
{
    // A table row equals an index into m_filteredFileLinks, as the model shows the list unsorted
    // and without a proxy. A sortable view would break this.
    return m_fileLinksTableView && m_fileLinksTableView->selectionModel()->isRowSelected(int(row), QModelIndex());
}

// ---- Manual relinking ----

QString CBUpdateFileLinksController::commonBaseFolder(const QList<CBFileLink*>& links)
{
    if (links.isEmpty())
        return QString(QLatin1String(""));
    // The first folder is shortened until the others begin with it. "/Volumes/Pics/Covers" against
    // "/Volumes/Pics/Back" climbs to "/Volumes/Pics", which fits. "/a/x" against "/b/y" climbs to
    // "/a" and then "/", where the search ends because nothing shorter is left.
    QString base = links.first()->currentFolder();
    for (qsizetype i = 1; i < links.size() && base.size() >= 2; ++i) {
        const QString folder = links[i]->currentFolder();
        while (base.contains(QLatin1Char('/')) && !folder.startsWith(base, Qt::CaseInsensitive)) {
            base = updateFileLinksParentFolder(base);
            if (base.size() <= 1)
                break;
        }
    }
    return base;
}

void CBUpdateFileLinksController::manualButtonClicked()
{
    m_manualCurrentBaseFolder = commonBaseFolder(m_filteredFileLinks);
    // The new folder is offered from the last one browsed to, then from the folder for saved
    // images, then from the desktop; the first that is not empty wins.
    const CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    m_manualNewBaseFolder = defaults.stringForKey(kPreferencesUpdateFileLinksReplacePath);
    if (m_manualNewBaseFolder.isEmpty())
        m_manualNewBaseFolder = defaults.stringForKey(kPreferencesSaveImageFolder);
    if (m_manualNewBaseFolder.isEmpty())
        m_manualNewBaseFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!m_manualPanel)
        return;
    m_manualCurrentField->setText(m_manualCurrentBaseFolder);
    m_manualNewField->setText(m_manualNewBaseFolder);
    m_manualCurrentField->setFocus();
    if (window()) {
        const QRect frame = window()->frameGeometry();
        // The panel's size is settled before the move, since its width sets the position: a window
        // centred at 800 puts a 520 wide panel at 540, level with the window's top.
        m_manualPanel->adjustSize();
        m_manualPanel->move(frame.center().x() - m_manualPanel->width() / 2, frame.top());
    }
    CBModalRunner::shared().runModal(m_manualPanel);
}

void CBUpdateFileLinksController::browseButtonClicked()
{
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    CBModalRunner::shared().beginOpenPanelSheet(options, m_manualPanel, [this](const QStringList& paths) {
        // An empty list means that no folder was picked, and the field and the preference keep
        // their values.
        if (paths.isEmpty())
            return;
        m_manualNewBaseFolder = paths.first();
        if (m_manualNewField)
            m_manualNewField->setText(m_manualNewBaseFolder);
        // Stored as soon as it is picked, so the folder is offered next time even if the panel is
        // then cancelled.
        CBUserDefaults::standardUserDefaults().setObject(m_manualNewBaseFolder, kPreferencesUpdateFileLinksReplacePath);
    });
}

void CBUpdateFileLinksController::manualOKClicked()
{
    if (m_manualCurrentField) {
        m_manualCurrentBaseFolder = m_manualCurrentField->text();
        m_manualNewBaseFolder = m_manualNewField->text();
    }
    // Replacing "/Old" with "/New" turns "/Old/Pics/A" into "/New/Pics/A". Only the links in the
    // filtered list are touched, and only their proposed folder; the items change when the update
    // runs.
    for (CBFileLink* link : std::as_const(m_filteredFileLinks)) {
        QString folder = link->currentFolder();
        // An empty search text is skipped, because QString::replace() would then insert the new
        // folder between all the characters.
        if (!m_manualCurrentBaseFolder.isEmpty())
            folder.replace(m_manualCurrentBaseFolder, m_manualNewBaseFolder);
        link->setTheNewFolder(folder);
    }
    reloadList();
    if (m_manualPanel)
        CBModalRunner::shared().stopModal(m_manualPanel, 1);
}

void CBUpdateFileLinksController::manualCancelClicked()
{
    // No link is changed on this way out, and text typed into the fields is replaced when the
    // panel is next opened.
    if (m_manualPanel)
        CBModalRunner::shared().stopModal(m_manualPanel, 0);
}

// ---- Automatic relinking ----

void CBUpdateFileLinksController::automaticClicked()
{
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [this](const QStringList& paths) {
        // value(0) gives an empty string for an empty list, so a cancelled panel clears the folder
        // and starts no walk.
        m_automaticFolder = paths.value(0);
        if (!paths.isEmpty())
            schedule(&CBUpdateFileLinksController::doAutomaticScan);
    });
}

void CBUpdateFileLinksController::doAutomaticScan()
{
    startWaitingSpinner();
    // The sheet goes without a bar, since the number of files in the tree is not known beforehand.
    showProgressSheet(QStringLiteral("Scanning..."), false);
    m_shouldStop = false;
    // Raised before the first step is scheduled: schedule() and the exception cleanup both go by
    // it.
    m_walking = true;
    m_walkEntries.clear();
    m_walkFolders.clear();
    m_walkedFolders.clear();
    const QString folder = QDir::cleanPath(CBImageStorage::expandTilde(m_automaticFolder));
    // If the choice is not a folder, the list stays empty and the first step ends the walk in the
    // normal way. The start folder's real path is noted too, so a link leading back to it is not
    // followed.
    if (!m_automaticFolder.isEmpty() && QFileInfo(folder).isDir()) {
        m_walkFolders.append(folder);
        m_walkedFolders.insert(QFileInfo(folder).canonicalFilePath());
    }
    schedule(&CBUpdateFileLinksController::automaticFindMatches);
}

void CBUpdateFileLinksController::automaticFindMatches()
{
    if (m_shouldStop || (m_walkEntries.isEmpty() && m_walkFolders.isEmpty())) {
        endAutomaticWalk();
        return;
    }
    // A folder is read only when the entries of the one before are used up, so the entry list
    // holds one folder at a time. Reading a folder takes a step of its own.
    if (m_walkEntries.isEmpty()) {
        // One walk, breadth first, with the folders still to read in a list: no nesting, no
        // recursion, so neither a deep tree nor a link loop can run away.
        const QString folder = m_walkFolders.takeFirst();
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& entry : entries)
            m_walkEntries.append(entry.filePath());
        schedule(&CBUpdateFileLinksController::automaticFindMatches);
        return;
    }
    const QString path = m_walkEntries.takeFirst();
    const QFileInfo info(path);
    if (info.isDir()) {
        // A folder reached again through a link is not read twice.
        const QString real = info.canonicalFilePath();
        if (!real.isEmpty() && !m_walkedFolders.contains(real)) {
            m_walkedFolders.insert(real);
            // The path is kept as it was reached, not in its resolved form, so a folder proposed
            // from it reads the way the user chose it.
            m_walkFolders.append(path);
        }
    } else if (info.isFile()) {
        if (m_itemName)
            m_itemName->setText(path);
        CBFileLink* best = nullptr;
        qint64 bestScore = 0;
        for (CBFileLink* link : std::as_const(m_filteredFileLinks)) {
            if (!link->hasUsableFileName())
                continue;
            const qint64 score = link->match(path);
            // The file goes to one link at most, and only if it beats both the best link so far
            // and what that link already has. With stored scores 4 and 0 and matches 4 and 3, the
            // first link is passed over (4 is not above 4) and the second takes the file with 3.
            // On equal scores the earlier link and the earlier file win.
            if (score > bestScore && score > link->matchScore()) {
                best = link;
                bestScore = score;
            }
        }
        if (best) {
            best->setTheNewFolder(info.absolutePath());
            // The score stays with the link, so a later file replaces this folder only with a
            // better match.
            best->setMatchScore(bestScore);
        }
    }
    schedule(&CBUpdateFileLinksController::automaticFindMatches);
}

void CBUpdateFileLinksController::endAutomaticWalk()
{
    m_walkEntries.clear();
    m_walkFolders.clear();
    m_walkedFolders.clear();
    // Reached at the end, after Cancel and after an exception. Folders matched up to then remain
    // proposed, and reloadList() brings them into view.
    m_walking = false;
    endProgressSheet();
    reloadList();
    stopWaitingSpinner();
}

// ---- Update ----

void CBUpdateFileLinksController::updateClicked()
{
    // The flag is stored and not passed on, because the update's later steps read it for each row.
    m_selectedOnly = true;
    updateFileLinks();
}

void CBUpdateFileLinksController::updateAllClicked()
{
    m_selectedOnly = false;
    updateFileLinks();
}

void CBUpdateFileLinksController::updateFileLinks()
{
    startWaitingSpinner();
    const qsizetype selected = m_fileLinksTableView ? m_fileLinksTableView->selectionModel()->selectedRows().size() : 0;
    // Update with 3 rows selected out of 40 announces 3; Update All announces 40 whatever is
    // selected.
    const qsizetype count = (selected > 0 && m_selectedOnly) ? selected : m_filteredFileLinks.size();
    CBAlert alert;
    alert.messageText = QStringLiteral("Confirm update");
    alert.informativeText = QStringLiteral("This will update %1 file paths. Are you sure?").arg(count);
    alert.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
    // Yes is the second button, so only it goes on. Any other answer has to stop the spinner
    // started above.
    if (CBModalRunner::shared().runAlert(alert) != CBAlertSecondButtonReturn) {
        stopWaitingSpinner();
        return;
    }
    m_processFileIdx = 0;
    m_nrUpdated = 0;
    m_shouldStop = false;
    m_updating = true;
    showProgressSheet(QStringLiteral("Updating..."), true);
    schedule(&CBUpdateFileLinksController::updateNext);
}

void CBUpdateFileLinksController::updateNext()
{
    if (m_processFileIdx >= 0 && m_processFileIdx < m_filteredFileLinks.size()) {
        CBFileLink* link = m_filteredFileLinks[m_processFileIdx];
        // Rows that are not selected are passed over but still count in the progress. The
        // selection is looked up again for each row, so the list must not be reloaded during an
        // update: that would clear it. Only links whose updatePath() succeeds are counted as
        // updated.
        if ((!m_selectedOnly || rowIsSelected(m_processFileIdx)) && link->updatePath())
            ++m_nrUpdated;
    }
    ++m_processFileIdx;
    const double count = double(m_filteredFileLinks.size());
    updateProgress(double(m_processFileIdx) / count * 100.0,
                   QStringLiteral("Updating files: %1/%2").arg(m_processFileIdx).arg(m_filteredFileLinks.size()));
    m_allItemsProgress = double(m_processFileIdx) / count;
    schedule(&CBUpdateFileLinksController::updateDone);
}

void CBUpdateFileLinksController::updateDone()
{
    // Cancel takes effect between two files. Paths written before it stay, and the report, the
    // save and the new scan below follow as after a full run.
    if (m_processFileIdx < m_filteredFileLinks.size() && !m_shouldStop) {
        updateNext();
        return;
    }
    endProgressSheet();
    CBAlert alert;
    alert.messageText = QStringLiteral("Files Updated");
    alert.informativeText = QStringLiteral("%1 files have been updated.").arg(m_nrUpdated);
    alert.buttons = {QStringLiteral("OK")};
    alert.style = CBAlertStyle::Informational;
    CBModalRunner::shared().runAlert(alert);
    stopWaitingSpinner();
    // Cleared before the new scan is scheduled; otherwise the scan would run a single step per
    // turn and a failure in it would be cleaned up as an update.
    m_updating = false;
    if (CBDocument* document = rootDocument()) {
        // The changes are saved before the main window is told to refresh.
        document->saveDocument();
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
        document->tellMainWindow(QStringLiteral("refreshDetailView"));
    }
    // This deletes all links, so it comes after their last use. Files that are now found drop out
    // of the list, and whatever is still missing shows up again.
    findMissingFileLinks();
}
