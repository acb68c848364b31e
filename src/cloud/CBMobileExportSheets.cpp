// The phone export window's two sheets: the change list with its group boxes, and the progress
// of the export with the alerts that end it.

#include "cloud/CBMobileExportChangesModel.h"
#include "cloud/CBMobileExportWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The progress sheet's scale: tenths of a percent, so that 0.1 is a value of its own.
constexpr int kPhoneProgressSteps = 1000;

// A sheet whose Escape and close box are its Cancel (the progress and the change sheets).
class CBMobileExportSheet : public QDialog
{
public:
    CBMobileExportSheet(QWidget* parent, std::function<void()> cancel)
        : QDialog(parent)
        , m_cancel(std::move(cancel))
    {
    }

protected:
    // Leaves out QDialog::reject on purpose of the sheet's contract: Escape and the close box only
    // run the cancel action, and the sheet stays up until that action ends or hides it.
    void reject() override
    {
        if (m_cancel)
            m_cancel();
    }

private:
    std::function<void()> m_cancel;
};

// Turns two counts into a box state: 0 of 5 is off, 3 of 5 is mixed, 5 of 5 is on. An empty group,
// 0 of 0, must be caught first, or the equality test would show it as on.
Qt::CheckState phoneGroupState(int ticked, int all)
{
    if (ticked == 0 || all == 0)
        return Qt::Unchecked;
    return ticked == all ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace

// ---- The change sheet ----

void CBMobileExportWindowController::buildChangesPanel()
{
    // The panel is a child of the window and its callbacks capture this controller, so the
    // controller has to outlive the clicks it receives. The panel is built hidden and shown later
    // by showChangesSheet.
    auto* panel = new CBMobileExportSheet(window(), [this] { changesCancelButtonClicked(); });
    m_changesPanel = panel;
    panel->setObjectName(QStringLiteral("changesPanel"));
    panel->setWindowTitle(QStringLiteral("Changes to export"));
    panel->resize(640, 420);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("Choose the changes to send to the device:"), panel));

    auto* groups = new QGridLayout;
    // Wires one group. The setter comes in as a member pointer so that the same code serves
    // additions, updates and removals. The box and count are kept in QPointers, which turn null
    // when the panel's widgets are destroyed.
    const auto addGroup = [&](int row, const QString& title, const QString& name, QPointer<QCheckBox>& box,
                              QPointer<QLabel>& count, void (CBMobileExportWindowController::*setter)(bool)) {
        auto* check = new CBMobileExportGroupCheckBox(title, panel);
        check->setObjectName(name + QStringLiteral("CheckboxButton"));
        box = check;
        count = new QLabel(panel);
        count->setObjectName(name + QStringLiteral("TextField"));
        groups->addWidget(check, row, 0);
        groups->addWidget(count, row, 1);
        // Listens to clicked, which Qt emits for a user's click but not for setCheckState. This
        // lets updateGroupCheckbox set the box from the rows without coming back into the setter.
        // When the signal arrives, nextCheckState has already chosen on or off, so the comparison
        // never sees the mixed state.
        QObject::connect(check, &QCheckBox::clicked, panel,
                         [this, check, setter] { (this->*setter)(check->checkState() == Qt::Checked); });
    };
    addGroup(0, QStringLiteral("Additions"), QStringLiteral("additions"), m_additionsCheckboxButton, m_additionsTextField,
             &CBMobileExportWindowController::setAdditionsCheckbox);
    addGroup(1, QStringLiteral("Updates"), QStringLiteral("updates"), m_updatesCheckboxButton, m_updatesTextField,
             &CBMobileExportWindowController::setUpdatesCheckbox);
    addGroup(2, QStringLiteral("Removals"), QStringLiteral("removals"), m_removalsCheckboxButton, m_removalsTextField,
             &CBMobileExportWindowController::setRemovalsCheckbox);
    groups->setColumnStretch(2, 1);
    layout->addLayout(groups);

    auto* table = new CBMobileExportChangesTable(panel);
    m_changesTableView = table;
    table->setObjectName(QStringLiteral("changesTableView"));
    table->setSpaceBarAction([this] { spaceBarPressed(); });
    m_changesModel = new CBMobileExportChangesModel(table);
    // One column per display title of the product, showing the row key of its sync-item record.
    QStringList titles, keys;
    // Without a delegate both lists stay empty and the table has just its tick column. Titles and
    // keys are appended in pairs because the model finds both by the same position.
    if (const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate()) {
        for (const QString& title : delegate->syncItemDisplayColumnTitles()) {
            titles.append(title);
            keys.append(delegate->syncItemMetadataForKey(title).xmlTag);
        }
        // The list font of the application, as the main list shows albums.
        const QFont font = CBApplication::sharedApplication()->defaultFont();
        table->setFont(font);
        table->horizontalHeader()->setFont(font);
    }
    m_changesModel->setColumns(titles, keys);
    table->setModel(m_changesModel);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Stops cell editors from opening. The tick boxes still work, since the item delegate handles
    // their clicks before the edit triggers are looked at.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    // Has to follow setModel: until then the header has no section 0 to size.
    table->setColumnWidth(0, 28);
    layout->addWidget(table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    cancel->setObjectName(QStringLiteral("changesCancelButton"));
    // An auto-default button becomes the default while it has the focus. Turning that off keeps
    // Return on Export.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, panel, [this] { changesCancelButtonClicked(); });
    buttons->addWidget(cancel);
    m_changesExportButton = new QPushButton(QStringLiteral("Export"), panel);
    m_changesExportButton->setObjectName(QStringLiteral("changesExportButton"));
    m_changesExportButton->setDefault(true);
    QObject::connect(m_changesExportButton, &QPushButton::clicked, panel, [this] { changesExportButtonClicked(); });
    buttons->addWidget(m_changesExportButton);
    layout->addLayout(buttons);
    panel->hide();
}

void CBMobileExportWindowController::showChangesSheet()
{
    // A second call while the sheet is up must not begin it again. The flag is cleared either by
    // endChangesSheet or by the end handler below.
    if (m_changesSheetUp)
        return;
    m_changesSheetUp = true;
    // The end handler may run after the controller is gone, so it holds a weak pointer instead of
    // this. It checks both that the holder still exists and that the pointer inside it is still
    // set.
    std::weak_ptr<CBMobileExportWindowController*> guard = m_alive;
    CBModalRunner::shared().beginSheet(m_changesPanel, window(), [guard](int) {
        // Ended by its buttons, by Escape, or by a close: nothing goes without Export.
        if (const auto self = guard.lock(); self && *self)
            (*self)->m_changesSheetUp = false;
    });
}

void CBMobileExportWindowController::endChangesSheet()
{
    if (!m_changesSheetUp)
        return;
    // Cleared before the sheet is ended, so that a call arriving while it ends returns at the
    // guard above. The result code has no effect here, as the sheet's end handler ignores its
    // argument.
    m_changesSheetUp = false;
    CBModalRunner::shared().endSheet(m_changesPanel, CBModalResponseCancelled);
}

// ---- The group boxes and the counts ----

void CBMobileExportWindowController::chosenChangesChanged()
{
    // The notification can arrive before the change panel has been built or after its widgets are
    // gone. The additions label stands for all of them here.
    if (!isWindowLoaded() || !m_additionsTextField)
        return;
    m_removalsTextField->setText(removalsMessage());
    m_additionsTextField->setText(additionsMessage());
    m_updatesTextField->setText(updatesMessage());
    // Each group's state is worked out afresh from the rows, so the boxes follow ticks made in the
    // table, by the space bar or by another group box alike.
    updateGroupCheckbox(CBSyncCollectible::Removal);
    updateGroupCheckbox(CBSyncCollectible::Addition);
    updateGroupCheckbox(CBSyncCollectible::Update);
    m_changesExportButton->setEnabled(changesExportButtonEnabled());
    // The model does not notice ticks that were set on the rows themselves, so the tick column is
    // repainted here.
    m_changesModel->ticksChanged();
}

// Derives one group's box and bound value from its rows, comparing the ticked ones with all of
// them. A status other than Addition or Update falls through to the removals group in the three
// choices below, so pass only these three statuses.
void CBMobileExportWindowController::updateGroupCheckbox(quint32 status)
{
    const Qt::CheckState state = phoneGroupState(int(getAllChangeItemsWithStatus(int(status), true).size()),
                                            int(getAllChangeItemsWithStatus(int(status), false).size()));
    QCheckBox* box = status == CBSyncCollectible::Addition ? m_additionsCheckboxButton.data()
                     : status == CBSyncCollectible::Update ? m_updatesCheckboxButton.data()
                                                           : m_removalsCheckboxButton.data();
    const QString key = status == CBSyncCollectible::Addition ? QStringLiteral("additionsCheckbox")
                        : status == CBSyncCollectible::Update ? QStringLiteral("updatesCheckbox")
                                                              : QStringLiteral("removalsCheckbox");
    bool& value = status == CBSyncCollectible::Addition ? m_additionsCheckbox
                  : status == CBSyncCollectible::Update ? m_updatesCheckbox
                                                        : m_removalsCheckbox;
    box->setCheckState(state);
    // The will and did calls must enclose the write so that observers of the key see the change. A
    // mixed group counts as on: with 2 of 5 rows ticked the box is mixed and the value is true.
    willChangeValueForKey(key);
    value = state != Qt::Unchecked;
    didChangeValueForKey(key);
}

// Ticks or unticks a whole group. The rows are set one by one, then a single notification covers
// them all, and the refresh it causes computes the box state again from the rows.
void CBMobileExportWindowController::setGroupCheckbox(quint32 status, bool on)
{
    const CBSyncRows rows = getAllChangeItemsWithStatus(int(status), false);
    bool& value = status == CBSyncCollectible::Addition ? m_additionsCheckbox
                  : status == CBSyncCollectible::Update ? m_updatesCheckbox
                                                        : m_removalsCheckbox;
    // A group without rows stays off, whatever was clicked.
    if (rows.isEmpty())
        on = false;
    for (const CBSyncRow& row : rows)
        row->silentlySetToProcess(on);
    value = on;
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("chosenChangesChanged"), this);
    // The click has already turned the box on by itself. With no rows behind it, this direct
    // refresh puts it back to off, since 0 of 0 gives unchecked.
    if (rows.isEmpty())
        chosenChangesChanged();
}

void CBMobileExportWindowController::setAdditionsCheckbox(bool on)
{
    setGroupCheckbox(CBSyncCollectible::Addition, on);
}

void CBMobileExportWindowController::setUpdatesCheckbox(bool on)
{
    setGroupCheckbox(CBSyncCollectible::Update, on);
}

void CBMobileExportWindowController::setRemovalsCheckbox(bool on)
{
    setGroupCheckbox(CBSyncCollectible::Removal, on);
}

void CBMobileExportWindowController::spaceBarPressed()
{
    CBDebugLog(QStringLiteral("Lekker spacen"));
    if (!m_changesTableView)
        return;
    CBSyncRows selected;
    // The view's row number is used directly as a position in m_changes, so the table must show
    // the rows in that same order. Putting a sorting or filtering proxy between them would tick
    // the wrong rows. The bounds test skips rows the list no longer has.
    for (const QModelIndex& index : m_changesTableView->selectionModel()->selectedRows())
        if (index.row() < m_changes.size())
            selected.append(m_changes.at(index.row()));
    // Decided once, before any row changes. With 2 of 3 selected rows ticked, the first press
    // ticks all 3 and the next unticks all 3. An empty selection counts as all ticked, but then
    // the loop has nothing to change.
    const bool allTicked = std::all_of(selected.cbegin(), selected.cend(), [](const CBSyncRow& row) { return row->toProcess(); });
    for (const CBSyncRow& row : selected)
        row->silentlySetToProcess(!allTicked);
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("chosenChangesChanged"), this);
}

// ---- The progress sheet ----

void CBMobileExportWindowController::buildProgressPanel()
{
    // Escape and the close box cancel the export, unlike the Close button below, which leaves it
    // running.
    auto* panel = new CBMobileExportSheet(window(), [this] { exportSheetCancelButtonClicked(); });
    m_progressPanel = panel;
    panel->setObjectName(QStringLiteral("progressPanel"));
    panel->setWindowTitle(QStringLiteral("Exporting"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(panel);
    m_progressTextField = new QLabel(panel);
    m_progressTextField->setObjectName(QStringLiteral("progressTextField"));
    layout->addWidget(m_progressTextField);
    m_progressIndicator = new QProgressBar(panel);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setRange(0, kPhoneProgressSteps);
    m_progressIndicator->setTextVisible(false);
    layout->addWidget(m_progressIndicator);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    cancel->setObjectName(QStringLiteral("exportSheetCancelButton"));
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, panel, [this] { exportSheetCancelButtonClicked(); });
    buttons->addWidget(cancel);
    // Hides the sheet; the export goes on and its end still reports.
    auto* close = new QPushButton(QStringLiteral("Close"), panel);
    close->setObjectName(QStringLiteral("exportSheetCloseButton"));
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, panel, [this] { exportSheetCloseButtonClicked(); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
    panel->hide();
}

// Takes the value in percent. It touches the widgets directly, so it must run on the main thread
// and after buildProgressPanel. When the sheet is already up, the call only refreshes the bar and
// the text.
void CBMobileExportWindowController::showProgressSheet(double value, const QString& text)
{
    m_progressIndicator->setRange(0, kPhoneProgressSteps);
    setProgress(value, text);
    if (m_progressSheetUp)
        return;
    m_progressSheetUp = true;
    // open() returns at once instead of running a loop of its own, so the caller carries on while
    // the sheet shows.
    m_progressPanel->open();
}

void CBMobileExportWindowController::endProgressSheet()
{
    // The flag is cleared even when there is no panel, so a later showProgressSheet can open one.
    // The panel is hidden rather than rejected, because this sheet's reject would run the cancel
    // action.
    m_progressSheetUp = false;
    if (m_progressPanel)
        m_progressPanel->hide();
}

void CBMobileExportWindowController::setProgress(double value, const std::optional<QString>& message)
{
    // Without a message the key is left out, and the label keeps its present text. The record
    // never names isIndeterminate, so a busy bar becomes a measured one again.
    QVariantMap progress{{QStringLiteral("progress"), value}};
    if (message)
        progress.insert(QStringLiteral("message"), *message);
    updateProgress(progress);
}

// All progress ends up here. Called from a worker, it posts a copy of the record to the main
// thread and returns, so the widgets are touched on the main thread alone. The posted call does
// nothing if the controller has gone by then.
void CBMobileExportWindowController::updateProgress(const QVariantMap& progress)
{
    if (!CBIsMainThread()) {
        // Not waiting: the main thread may itself be waiting for this thread to end.
        std::weak_ptr<CBMobileExportWindowController*> guard = m_alive;
        CBPerformOnMainThread([guard, progress] {
            if (const auto self = guard.lock(); self && *self)
                (*self)->updateProgress(progress);
        });
        return;
    }
    // Progress that arrives before the panel is built is dropped.
    if (!m_progressIndicator)
        return;
    const QString message = progress.value(QStringLiteral("message")).toString();
    // An empty or missing message leaves the old text standing, so this call cannot clear the
    // label.
    if (!message.isEmpty())
        m_progressTextField->setText(message);
    const bool indeterminate = progress.value(QStringLiteral("isIndeterminate")).toBool();
    // A range of 0 to 0 is how QProgressBar is told to show a busy bar. A record without
    // isIndeterminate reads as false and restores the measured range.
    m_progressIndicator->setRange(0, indeterminate ? 0 : kPhoneProgressSteps);
    // A record without progress counts as 0 and moves the bar back to the start; the overload
    // below fills in the current position for callers that leave it out. Values outside 0 to 100
    // are held at the nearer end.
    const double value = std::clamp(progress.value(QStringLiteral("progress"), 0.0).toDouble(), 0.0, 100.0);
    // Percent to steps: 45.5 becomes 45.5 * 1000 / 100 = 455.
    m_progressIndicator->setValue(int(value * kPhoneProgressSteps / 100.0));
}

void CBMobileExportWindowController::updateProgress(const std::optional<QString>& message,
                                                    std::optional<bool> isIndeterminate, std::optional<double> progress)
{
    // Only the values given become keys, so a missing message keeps the label, while a missing
    // isIndeterminate makes the bar a measured one.
    QVariantMap record;
    if (message)
        record.insert(QStringLiteral("message"), *message);
    if (isIndeterminate)
        record.insert(QStringLiteral("isIndeterminate"), *isIndeterminate);
    // A missing value keeps the bar where it is.
    const double shown = m_progressIndicator && m_progressIndicator->maximum() > 0
                             ? m_progressIndicator->value() * 100.0 / kPhoneProgressSteps
                             : 0.0;
    // The position read back is in percent, as the record expects: a bar at step 455 gives 45.5,
    // which the other overload turns into 455 again. A busy bar has a maximum of 0 and so no
    // position to keep; it counts as 0.
    record.insert(QStringLiteral("progress"), progress.value_or(shown));
    updateProgress(record);
}

void CBMobileExportWindowController::showError(const QString& text)
{
    showAlert(QString(), text, false);
}

void CBMobileExportWindowController::showDone(const QString& text)
{
    showAlert(QStringLiteral("Export finished"), text, true);
}

void CBMobileExportWindowController::showAlert(const QString& title, const QString& text, bool informational)
{
    // An export can end on a worker thread, so the alert is handed to the main thread with copies
    // of its texts. If the controller has gone by then, no alert appears.
    if (!CBIsMainThread()) {
        std::weak_ptr<CBMobileExportWindowController*> guard = m_alive;
        CBPerformOnMainThread([guard, title, text, informational] {
            if (const auto self = guard.lock(); self && *self)
                (*self)->showAlert(title, text, informational);
        });
        return;
    }
    CBAlert alert;
    alert.messageText = title;
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("OK")};
    // Otherwise the alert keeps the default style of CBAlert, which is what showError gets.
    if (informational)
        alert.style = CBAlertStyle::Informational;
    // Once the window is closed the export still reports, on the main window.
    QWidget* parent = isWindowLoaded() && window()->isVisible() ? static_cast<QWidget*>(window())
                                                                 : CBApplication::sharedApplication()->mainWindow();
    // The handler is empty because OK is the only button and nothing depends on the answer.
    CBModalRunner::shared().beginAlertSheet(alert, parent, {});
}
