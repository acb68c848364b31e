/*
 * Runs the window in which one loan is edited, from building its widgets to reporting a return
 * code. The loaner and the three dates are working copies, filled when a loan is set and written
 * back on OK. The loaner text and the note are bound to the loan and change it during typing. An
 * edit opened on the loan is remembered in a flag, so that each way of closing can end it without
 * ending it twice. OK and Cancel both set the return code first and then go through closeWindow,
 * which stops the modal run with that code.
 */
#include "settings/CBLoanItemController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBDatePopupButton.h"
#include "mainwindow/CBPopupWindows.h"
#include "platform/CBBinding.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBFieldNames.h"
#include "shell/CBWidgetBinding.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QCalendarWidget>
#include <QCollator>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

CB_REGISTER_CLASS(CBLoanItemController, CBWindowController)
{
    using T = CBLoanItemController;
    // Object-valued keys need lambdas: the getter wraps the pointer in a CBVariant and the setter
    // casts the variant back. The plain values below can name their member functions directly.
    cls.addKey(QStringLiteral("currentLoan"), [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->currentLoan()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setCurrentLoan(CBCast<CBLoan>(v)); });
    cls.addKey(QStringLiteral("currentLoaner"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->currentLoaner()); },
               [](CBObject* o, const QVariant& v) { static_cast<T*>(o)->setCurrentLoaner(CBCast<CBLoaner>(v)); });
    cls.addKey(QStringLiteral("returnCode"), &T::returnCode, &T::setReturnCode);
    cls.addKey(QStringLiteral("loanDate"), &T::loanDate, &T::setLoanDate);
    cls.addKey(QStringLiteral("dueDate"), &T::dueDate, &T::setDueDate);
    cls.addKey(QStringLiteral("returnDate"), &T::returnDate, &T::setReturnDate);
    // There is no setter, so this key can only be read.
    cls.addKey(QStringLiteral("windowNibName"), [](const CBObject*) { return QVariant(T::windowNibName()); });
    // The callers send these as selectors.
    cls.addOperation(QStringLiteral("setCurrentLoan:"), [](CBObject* o, const QVariantList& a) {
        // QList::value gives an invalid QVariant when the argument list is too short, where
        // indexing would fail.
        static_cast<T*>(o)->setCurrentLoan(CBCast<CBLoan>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setCurrentLoaner:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setCurrentLoaner(CBCast<CBLoaner>(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("returnCode"), [](CBObject* o, const QVariantList&) {
        return QVariant(static_cast<T*>(o)->returnCode());
    });
    // Wraps a method without arguments as an operation that ignores what it is sent and answers an
    // empty variant. The inner lambda holds the member pointer by value because it lives on in the
    // registry after this function has returned; cls is used only while registering.
    const auto action = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    action("commitWindow:", &T::commitWindow);
    action("cancelWindow:", &T::cancelWindow);
    action("comboBoxWillDismiss:", &T::comboBoxWillDismiss);
    action("openEditLoaner:", &T::openEditLoaner);
    action("clearReturnDate:", &T::clearReturnDate);
    action("windowWillClose:", &T::windowWillClose);
    cls.addOperation(QStringLiteral("prepareItemForBeginEdit"),
                     [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->prepareItemForBeginEdit()); });
    cls.addOperation(QStringLiteral("prepareItemForEndEdit"),
                     [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->prepareItemForEndEdit()); });
    cls.addOperation(QStringLiteral("commitEdits"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->commitEdits();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("cancelAndClose:returnCode:contextInfo:"), [](CBObject* o, const QVariantList& a) {
        // The answer is the second of the three arguments named in the selector; the first and
        // third are not used. A missing one reads as 0.
        static_cast<T*>(o)->cancelAndClose(a.value(1).toInt());
        return QVariant();
    });
}

namespace {

// Field tags of the labels (the registry's field names).
constexpr int kLoanedToTag = 301;
constexpr int kLoanDateTag = 302;
constexpr int kDueDateTag = 303;
constexpr int kReturnDateTag = 305;
constexpr int kLoanNotesTag = 306;
constexpr int kEmailTag = 307;

// Used for the window title and for the caption beside the loan's title. Without a delegate the
// word falls back to "Album", so the window can still be built; the shared application itself must
// exist.
QString loanItemCollectibleName()
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    return delegate ? delegate->collectibleName() : QStringLiteral("Album");
}

QLabel* fieldLabel(const QString& text, int tag, QWidget* parent)
{
    QLabel* label = CBFieldLabel(text, tag, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The long date of the user's locale without the weekday, as the loan lists show it.
QString longDate(const QDate& day)
{
    // Removes the weekday together with the punctuation and space that tie it to the rest, whether
    // it stands first or last. For example "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and "d
    // MMMM yyyy, dddd" becomes "d MMMM yyyy". A single "d" is the day of the month and does not
    // match, since four are required.
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    format.remove(weekday);
    return QLocale().toString(day, format.trimmed());
}

} // namespace

CBLoanItemController::CBLoanItemController() = default;

// After a normal close the flag is already false and the loan is not touched here. This covers a
// controller that goes away while its edit is still open.
CBLoanItemController::~CBLoanItemController()
{
    // The loan stops recording the loaner text it was being edited with.
    if (m_currentLoan && m_loanInEdit)
        m_currentLoan->prepareItemForEndEdit();
}

// ---- The loan and its working copies ----

void CBLoanItemController::setCurrentLoan(CBLoan* loan)
{
    // The outgoing loan must be released before the pointer is replaced, or nothing would end its
    // edit later. Setting the same loan again keeps its edit open.
    if (m_currentLoan && m_currentLoan != loan && m_loanInEdit) {
        m_currentLoan->prepareItemForEndEdit();
        m_loanInEdit = false;
    }
    // Observers are told once the pointer is in place but before the working copies below are
    // refreshed, so one that reads loanDate at that moment still gets the earlier value.
    willChangeValueForKey(QStringLiteral("currentLoan"));
    m_currentLoan = loan;
    didChangeValueForKey(QStringLiteral("currentLoan"));
    if (loan) {
        // The setters are used rather than the fields so that the e-mail and date buttons follow.
        // They also work before the window is loaded, when the display methods find no widgets and
        // do nothing.
        setCurrentLoaner(loan->Loaner());
        setLoanDate(loan->LoanDate());
        setDueDate(loan->DueDate());
        setReturnDate(loan->ReturnDate());
    }
    // The order matters. Rebuilding the list keeps the text the combo box shows, which may belong
    // to the previous loan; binding afterwards ties the field to the new one. The edit begins
    // last, on the loan just set.
    reloadLoanerList();
    bindLoan();
    prepareItemForBeginEdit();
}

void CBLoanItemController::setCurrentLoaner(CBLoaner* loaner)
{
    // Changes the working choice only; the loan receives it in commitWindow. Null means that no
    // loaner is chosen and empties the e-mail field.
    m_currentLoaner = loaner;
    showEmail();
}

void CBLoanItemController::setLoanDate(const QDateTime& date)
{
    // As with the other two dates, this is a working copy that reaches the loan only through
    // commitWindow. An invalid QDateTime stands for no date.
    m_loanDate = date;
    showDates();
}

void CBLoanItemController::setDueDate(const QDateTime& date)
{
    m_dueDate = date;
    showDates();
}

void CBLoanItemController::setReturnDate(const QDateTime& date)
{
    m_returnDate = date;
    showDates();
}

QString CBLoanItemController::dateButtonText(const QDateTime& date)
{
    // The conversion to local time comes before the date is taken, since the day can differ: 23:30
    // UTC on 3 May is shown as 4 May where the clock is two hours ahead.
    return date.isValid() ? longDate(date.toLocalTime().date()) : QStringLiteral("No date");
}

// ---- Editing ----

bool CBLoanItemController::prepareItemForBeginEdit()
{
    const bool prepared = CBWindowController::prepareItemForBeginEdit();
    // The loan is asked only if the base class agreed, and the flag is set only if the loan agreed
    // too. A loan that refuses does not change the result, which is the base class's alone.
    if (prepared && m_currentLoan && m_currentLoan->prepareItemForBeginEdit())
        m_loanInEdit = true;
    return prepared;
}

bool CBLoanItemController::prepareItemForEndEdit()
{
    const bool ended = CBWindowController::prepareItemForEndEdit();
    // If the base class refuses to end, the loan stays in edit and the flag stays set, so a later
    // call can try again. Once the flag is cleared, further calls leave the loan alone;
    // commitWindow relies on this, as closeWindow calls here a second time.
    if (ended && m_currentLoan && m_loanInEdit) {
        m_currentLoan->prepareItemForEndEdit();
        m_loanInEdit = false;
    }
    return ended;
}

void CBLoanItemController::commitEdits()
{
    CBWindowController::commitEdits();
    if (m_currentLoan)
        m_currentLoan->processTransientChanges();
}

// ---- Actions ----

void CBLoanItemController::commitWindow()
{
    // Set before anything else because closeWindow hands this value to the modal run. A caller
    // sees 1 for OK and 0 for Cancel.
    m_returnCode = 1;
    if (m_currentLoan) {
        // The working copies are written even when they have not changed, and an invalid date is
        // written as it is, which is how a cleared date reaches the loan.
        m_currentLoan->setLoaner(m_currentLoaner);
        m_currentLoan->setLoanDate(m_loanDate);
        m_currentLoan->setDueDate(m_dueDate);
        m_currentLoan->setReturnDate(m_returnDate);
    }
    // A typed loaner name wins over the loaner chosen in the list.
    commitEdits();
    // Ended before the undo group is closed, so that whatever ending the edit registers still
    // falls inside the group and is removed with it.
    prepareItemForEndEdit();
    // The caller's group ends here and nothing of it can be undone afterwards. Without a group
    // open there is nothing to end: ending one would unbalance the caller's own.
    CBUndoManager* undo = rootDocument() ? rootDocument()->undoManager() : windowWillReturnUndoManager();
    if (undo) {
        if (undo->groupingLevel() > 0)
            undo->endUndoGrouping();
        undo->removeAllActions();
    }
    closeWindow();
}

void CBLoanItemController::cancelWindow()
{
    // While the question is open, another Cancel is ignored; otherwise a second sheet would be
    // laid over the first.
    if (m_asking)
        return;
    // The edit ends before the loan is asked whether it changed. If the user then decides to stay,
    // cancelAndClose has to begin it again.
    prepareItemForEndEdit();
    // Only what reached the loan counts: the working dates and the chosen loaner do not.
    const bool changed = m_currentLoan && m_currentLoan->isUpdated();
    // A note typed into the window marks the loan as updated and leads to the question; a new due
    // date alone closes at once. With the preference at a value other than 1, the window closes
    // without asking in both cases.
    if (changed && CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesConfirmOnCancel) == 1) {
        CBAlert alert;
        alert.messageText = QStringLiteral("Cancel edit and discard your changes?");
        alert.informativeText = QStringLiteral("Are you sure you want to discard the changes you made?");
        alert.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
        m_asking = true;
        // The answer comes through a callback that may outlive this controller. The weak pointer
        // expires with m_alive, and the callback tests it before it touches this.
        const std::weak_ptr<bool> alive = m_alive;
        CBModalRunner::shared().beginAlertSheet(alert, window(), [this, alive](int code, bool) {
            if (!alive.expired())
                cancelAndClose(code);
        });
        return;
    }
    // Nothing in this method itself takes back text already written to the loan; it reports 0 and
    // closes.
    m_returnCode = 0;
    closeWindow();
}

void CBLoanItemController::cancelAndClose(int answer)
{
    // Cleared for either answer, so that a user who stays can press Cancel again and be asked
    // again.
    m_asking = false;
    // The first button is "No" because cancelWindow lists it first; changing the order there would
    // swap the meaning here. Any other answer closes the window.
    if (answer == CBAlertFirstButtonReturn) {
        // "No": the window stays and its loan is edited on.
        prepareItemForBeginEdit();
        return;
    }
    m_returnCode = 0;
    closeWindow();
}

void CBLoanItemController::comboBoxWillDismiss()
{
    // The choice is dropped first, so each early return below, and a lookup that yields no loaner,
    // leaves none chosen rather than the one from before.
    setCurrentLoaner(nullptr);
    const QString name = m_loanerComboBox ? m_loanerComboBox->currentText().trimmed() : QString();
    // The loan's own context comes first, so that the loaner is looked up where the loan lives.
    // The document's context serves when there is no loan or the loan has no context.
    CBManagedObjectContext* context = m_currentLoan ? m_currentLoan->managedObjectContext() : nullptr;
    if (!context && rootDocument())
        context = rootDocument()->managedObjectContext();
    // Nothing selected chooses no loaner; it never makes one without a name.
    if (name.isEmpty() || !context)
        return;
    auto* loaner = dynamic_cast<CBLoaner*>(
        CBItem::objectWithEntityName(QStringLiteral("Loaner"), QStringLiteral("DisplayName"), name, context));
    if (loaner)
        setCurrentLoaner(loaner);
}

void CBLoanItemController::openEditLoaner()
{
    CBDocument* document = rootDocument();
    // The lists are edited through the document, so without one there is nothing to open and the
    // window stays as it is.
    if (!document) {
        CBDebugLog(QStringLiteral("openEditLoaner: skipped: no collection"));
        return;
    }
    document->editLookupLists(QStringLiteral("Loaned To"));
    // The list may have changed in that call, so it is read again. Text already typed into the
    // combo box survives, because reloadLoanerList puts it back.
    reloadLoanerList();
    // The loaner may have been renamed or given an e-mail there.
    showEmail();
}

void CBLoanItemController::clearReturnDate()
{
    // Clearing leaves the working date invalid, so this day is what the calendar will show
    // selected when a return date is next chosen.
    m_returnPickerDay = QDate::currentDate();
    setReturnDate(QDateTime());
}

void CBLoanItemController::windowWillClose()
{
    // The close box: the loan's edit ends here, while the loan surely still exists.
    prepareItemForEndEdit();
    CBWindowController::windowWillClose();
}

// Lets the user pick a day in a modal calendar and stores it in the working date that belongs to
// the button. Leaving the calendar without accepting keeps the old date; accepting it without a
// day clears the date.
void CBLoanItemController::chooseDate(CBDatePopupButton* which)
{
    QDateTime* date = dateFor(which);
    if (!date)
        return;
    // The unique_ptr owns the calendar until this method returns, through the modal run and the
    // reading of its result. The pointer cast from it only borrows.
    std::unique_ptr<CBWindowController> made =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCalendarPopupController"));
    auto* calendar = dynamic_cast<CBCalendarPopupController*>(made.get());
    if (!calendar) {
        CBDebugLog(QStringLiteral("No calendar to choose a date with"));
        return;
    }
    calendar->setRootDocument(rootDocument());
    calendar->loadWindow();
    if (date->isValid())
        calendar->setDate(date->toLocalTime().date());
    else if (which == m_returnDatePicker && m_returnPickerDay.isValid())
        calendar->calendar()->setSelectedDate(m_returnPickerDay);
    // Every date of a loan may be empty.
    calendar->setClearHidden(false);
    calendar->placeNearMouse(which->mapToGlobal(which->rect().center()));
    calendar->showModal();
    // Tested before the date is read, since a dismissed calendar must not be taken for a cleared
    // one.
    if (calendar->returnCode() != 1)
        return;
    const QDate day = calendar->date();
    QDateTime chosen;
    if (day.isValid()) {
        // The time of day stays: a due date picked for today is not overdue at once.
        const QTime time = date->isValid() ? date->toLocalTime().time() : QTime::currentTime();
        // Picking 10 May for a date of 3 May 14:30 gives 10 May 14:30; a date that was empty takes
        // the current time of day. Day and time are both local, matching what the button shows.
        chosen = QDateTime(day, time);
    }
    // Goes through the setters rather than the pointer from dateFor, because they also renew the
    // button texts and the state of the Clear button.
    if (which == m_loanDatePicker)
        setLoanDate(chosen);
    else if (which == m_dueDatePicker)
        setDueDate(chosen);
    else
        setReturnDate(chosen);
}

// ---- Window ----

void CBLoanItemController::windowDidLoad()
{
    // Builds the widgets first and fills them afterwards, since the display and binding methods do
    // nothing while their widgets are missing. A loan set before the window was loaded is
    // therefore shown and bound at the end of this method.
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("loanWindow"));
    dialog->setWindowTitle(QStringLiteral("Loan %1").arg(loanItemCollectibleName()));

    auto* outer = new QVBoxLayout(dialog);
    m_contentView = new QWidget(dialog);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    auto* grid = new QGridLayout(m_contentView);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 260);

    // Label and field share a row: the counter advances only with the last widget placed in it.
    // The title takes row 0, the loaner 1, the e-mail 2, the three dates 3 to 5 and the notes 6. A
    // new row must keep this pattern or widgets will overlap.
    int row = 0;
    m_itemTitle = new QLineEdit(loanItemCollectibleName(), m_contentView);
    m_itemTitle->setObjectName(QStringLiteral("itemTitle"));
    m_itemTitle->setReadOnly(true);
    m_itemTitle->setFrame(false);
    // This read-only line edit serves as a caption, so it is kept out of the tab order.
    m_itemTitle->setFocusPolicy(Qt::NoFocus);
    m_itemTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_itemTitle->setStyleSheet(QStringLiteral("background: transparent;"));
    m_loanTitle = new QLabel(m_contentView);
    m_loanTitle->setObjectName(QStringLiteral("loanTitle"));
    m_loanTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_loanTitle->font();
    bold.setBold(true);
    m_loanTitle->setFont(bold);
    grid->addWidget(m_itemTitle, row, 0);
    grid->addWidget(m_loanTitle, row++, 1, 1, 2);

    m_loanerComboBox = new QComboBox(m_contentView);
    m_loanerComboBox->setObjectName(QStringLiteral("loanerComboBox"));
    m_loanerComboBox->setEditable(true);
    // Enter in the editable box would otherwise add the typed text to the list, which should hold
    // only the names fetched in reloadLoanerList.
    m_loanerComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_loanerComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_editLoanerButton = new QPushButton(QStringLiteral("Edit…"), m_contentView);
    m_editLoanerButton->setObjectName(QStringLiteral("editLoanerButton"));
    // Buttons in a QDialog are auto-default, so Enter would press this one while it has the focus.
    // Switching that off leaves Enter to OK.
    m_editLoanerButton->setAutoDefault(false);
    m_editLoanerButton->setToolTip(QStringLiteral("Edit the list of loaners"));
    grid->addWidget(fieldLabel(QStringLiteral("Loaned To"), kLoanedToTag, m_contentView), row, 0);
    grid->addWidget(m_loanerComboBox, row, 1);
    grid->addWidget(m_editLoanerButton, row++, 2);

    m_loanerEmail = new QLineEdit(m_contentView);
    m_loanerEmail->setObjectName(QStringLiteral("loanerEmail"));
    m_loanerEmail->setReadOnly(true);
    // A click can still select the address for copying, while Tab passes the field by.
    m_loanerEmail->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(fieldLabel(QStringLiteral("Loaned To Email"), kEmailTag, m_contentView), row, 0);
    grid->addWidget(m_loanerEmail, row++, 1);

    const auto datePicker = [this](const char* name) {
        auto* button = new CBDatePopupButton(m_contentView);
        button->setObjectName(QLatin1String(name));
        // The one item is the button's label. It must exist from the start, because showDates
        // replaces the text of item 0 and setItemText does nothing for an index that is not there.
        button->addItem(QString());
        button->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        button->setAction([this](CBDatePopupButton* sender) {
            CBRunGuarded("Choosing a date", [&] { chooseDate(sender); });
        });
        return button;
    };
    m_loanDatePicker = datePicker("loanDatePicker");
    m_dueDatePicker = datePicker("dueDatePicker");
    m_returnDatePicker = datePicker("returnDatePicker");
    m_clearReturnDateButton = new QPushButton(QStringLiteral("Clear"), m_contentView);
    m_clearReturnDateButton->setObjectName(QStringLiteral("clearReturnDateButton"));
    m_clearReturnDateButton->setAutoDefault(false);
    m_clearReturnDateButton->setToolTip(QStringLiteral("Not returned yet"));
    grid->addWidget(fieldLabel(QStringLiteral("Loan Date"), kLoanDateTag, m_contentView), row, 0);
    grid->addWidget(m_loanDatePicker, row++, 1, Qt::AlignLeft);
    grid->addWidget(fieldLabel(QStringLiteral("Due Date"), kDueDateTag, m_contentView), row, 0);
    grid->addWidget(m_dueDatePicker, row++, 1, Qt::AlignLeft);
    grid->addWidget(fieldLabel(QStringLiteral("Return Date"), kReturnDateTag, m_contentView), row, 0);
    auto* returnRow = new QHBoxLayout;
    returnRow->addWidget(m_returnDatePicker);
    returnRow->addWidget(m_clearReturnDateButton);
    returnRow->addStretch(1);
    grid->addLayout(returnRow, row++, 1);

    m_noteField = new QLineEdit(m_contentView);
    m_noteField->setObjectName(QStringLiteral("noteField"));
    grid->addWidget(fieldLabel(QStringLiteral("Loan Notes"), kLoanNotesTag, m_contentView), row, 0);
    grid->addWidget(m_noteField, row++, 1, 1, 2);
    outer->addWidget(m_contentView);
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_OKButton = new QPushButton(QStringLiteral("OK"), dialog);
    m_OKButton->setObjectName(QStringLiteral("OKButton"));
    m_OKButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    buttons->addWidget(m_OKButton);
    buttons->addWidget(m_cancelButton);
    outer->addLayout(buttons);

    // The dialog is the context object of these connections, so they end with it and the captured
    // this is not called through a dialog that is gone.
    QObject::connect(m_OKButton, &QPushButton::clicked, dialog, [this] { CBRunGuarded("OK", [this] { commitWindow(); }); });
    QObject::connect(m_cancelButton, &QPushButton::clicked, dialog,
                     [this] { CBRunGuarded("Cancel", [this] { cancelWindow(); }); });
    QObject::connect(m_editLoanerButton, &QPushButton::clicked, dialog,
                     [this] { CBRunGuarded("Edit loaners", [this] { openEditLoaner(); }); });
    QObject::connect(m_clearReturnDateButton, &QPushButton::clicked, dialog,
                     [this] { CBRunGuarded("Clear return date", [this] { clearReturnDate(); }); });
    // A pick from the list chooses that loaner; typing alone only changes the loan's text.
    QObject::connect(m_loanerComboBox, &QComboBox::activated, dialog,
                     [this] { CBRunGuarded("Loaner list", [this] { comboBoxWillDismiss(); }); });

    // Called after the labels have been added, so that the content view handed over holds all of
    // them. OK and Cancel belong to the dialog and lie outside that view.
    if (CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate())
        delegate->setFieldNames(m_contentView);
    reloadLoanerList();
    showEmail();
    if (!m_currentLoan || !m_currentLoan->ReturnDate().isValid())
        m_returnPickerDay = QDate::currentDate();
    // The loan's dates are read again here, so working dates set by hand before the window was
    // loaded are replaced by the loan's own.
    if (m_currentLoan) {
        m_loanDate = m_currentLoan->LoanDate();
        m_dueDate = m_currentLoan->DueDate();
        m_returnDate = m_currentLoan->ReturnDate();
    } else {
        m_loanDate = m_dueDate = m_returnDate = QDateTime();
    }
    showDates();
    bindLoan();
    // Comes last so that the size takes in the filled date buttons and the title.
    dialog->adjustSize();
}

void CBLoanItemController::reloadLoanerList()
{
    if (!m_loanerComboBox)
        return;
    CBManagedObjectContext* context = m_currentLoan ? m_currentLoan->managedObjectContext() : nullptr;
    if (!context && rootDocument())
        context = rootDocument()->managedObjectContext();
    // Without a context the list simply ends up empty. Loaners without a display name are left
    // out, as their entry would be a blank line.
    QList<CBLoaner*> loaners;
    if (context)
        for (CBManagedObject* each : context->executeFetchRequest(CBFetchRequest(QStringLiteral("Loaner"))))
            if (auto* loaner = dynamic_cast<CBLoaner*>(each); loaner && !loaner->DisplayName().isEmpty())
                loaners.append(loaner);
    // Case is ignored and digits compare as numbers, so "Box 2" comes before "Box 10". Equal sort
    // names are ordered by display name.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(loaners.begin(), loaners.end(), [&collator](const CBLoaner* a, const CBLoaner* b) {
        const int order = collator.compare(a->theSortName(), b->theSortName());
        return order != 0 ? order < 0 : collator.compare(a->DisplayName(), b->DisplayName()) < 0;
    });
    const QString text = m_loanerComboBox->currentText();
    // Clearing and refilling changes the index and text of the box: the first item added to an
    // empty one becomes current. With its signals blocked, the box does not announce these steps
    // as edits.
    const QSignalBlocker quiet(m_loanerComboBox);
    m_loanerComboBox->clear();
    for (const CBLoaner* loaner : loaners)
        m_loanerComboBox->addItem(loaner->DisplayName());
    // Deselecting empties the edit field, so it has to come before the saved text is put back.
    m_loanerComboBox->setCurrentIndex(-1);
    m_loanerComboBox->setEditText(text);
}

void CBLoanItemController::showDates()
{
    const auto show = [](CBDatePopupButton* button, const QDateTime& date) {
        if (button)
            button->setItemText(0, dateButtonText(date));
    };
    show(m_loanDatePicker, m_loanDate);
    show(m_dueDatePicker, m_dueDate);
    show(m_returnDatePicker, m_returnDate);
    // There is nothing to clear while the loan counts as not returned.
    if (m_clearReturnDateButton)
        m_clearReturnDateButton->setEnabled(m_returnDate.isValid());
}

void CBLoanItemController::showEmail()
{
    if (!m_loanerEmail)
        return;
    // Emptied first, so a loaner without an address does not keep showing the previous one's.
    m_loanerEmail->clear();
    if (m_currentLoaner && !m_currentLoaner->Email().isEmpty())
        m_loanerEmail->setText(m_currentLoaner->Email());
}

void CBLoanItemController::bindLoan()
{
    // The combo box stands for the note field and the title too, since windowDidLoad creates them
    // together.
    if (!m_loanerComboBox)
        return;
    if (!m_currentLoan) {
        // The bindings go before the fields are emptied, so that the empty text is not passed on
        // to a loan as if it had been typed.
        CBWidgetBinding::unbind(m_loanerComboBox, QStringLiteral("value"));
        CBWidgetBinding::unbind(m_noteField, QStringLiteral("value"));
        m_loanerComboBox->setEditText(QString());
        m_noteField->clear();
        m_loanTitle->clear();
        return;
    }
    // Typing is a change of the loan at once, so Cancel knows to ask.
    CBBindingOptions options;
    options.continuouslyUpdatesValue = true;
    options.noSelectionPlaceholder.clear();
    CBWidgetBinding::bindValue(m_loanerComboBox,
                               std::make_unique<CBBinding>(m_currentLoan, QStringLiteral("loanerString"), options));
    CBWidgetBinding::bindValue(m_noteField, std::make_unique<CBBinding>(m_currentLoan, QStringLiteral("Note"), options));
    // The title is copied once and not bound; it is renewed when a loan is bound again.
    m_loanTitle->setText(m_currentLoan->Title());
}

void CBLoanItemController::closeWindow()
{
    prepareItemForEndEdit();
    // A controller whose window was never loaded has nothing to hide but still stops the modal run
    // below.
    if (QDialog* dialog = isWindowLoaded() ? window() : nullptr) {
        // The focused field must not hand over text as the window goes.
        if (QWidget* focus = dialog->focusWidget()) {
            // A line edit losing the focus emits editingFinished; blocking its signals keeps that
            // from reaching listeners.
            const QSignalBlocker quiet(focus);
            focus->clearFocus();
        }
        dialog->hide();
    }
    stopModalWithCode(m_returnCode);
}

QDateTime* CBLoanItemController::dateFor(const CBDatePopupButton* button)
{
    // Null is turned away first, because the pickers are null until the window is loaded and a
    // null button would then match the loan date.
    if (!button)
        return nullptr;
    if (button == m_loanDatePicker)
        return &m_loanDate;
    if (button == m_dueDatePicker)
        return &m_dueDate;
    if (button == m_returnDatePicker)
        return &m_returnDate;
    return nullptr;
}

// ---- Outlets ----

QComboBox* CBLoanItemController::loanerComboBox() const { return m_loanerComboBox; }
// Like the other outlets, null until windowDidLoad has run. The widget belongs to the dialog
// through its Qt parents, so a caller must not delete it.
QLineEdit* CBLoanItemController::loanerEmail() const { return m_loanerEmail; }
QLineEdit* CBLoanItemController::itemTitle() const { return m_itemTitle; }
CBDatePopupButton* CBLoanItemController::loanDatePicker() const { return m_loanDatePicker; }
CBDatePopupButton* CBLoanItemController::dueDatePicker() const { return m_dueDatePicker; }
CBDatePopupButton* CBLoanItemController::returnDatePicker() const { return m_returnDatePicker; }
QPushButton* CBLoanItemController::clearReturnDateButton() const { return m_clearReturnDateButton; }
QPushButton* CBLoanItemController::editLoanerButton() const { return m_editLoanerButton; }
QLineEdit* CBLoanItemController::noteField() const { return m_noteField; }
QWidget* CBLoanItemController::contentView() const { return m_contentView; }
QPushButton* CBLoanItemController::OKButton() const { return m_OKButton; }
QPushButton* CBLoanItemController::cancelButton() const { return m_cancelButton; }
