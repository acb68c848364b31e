/*
 * Runs one conversion of an old collection file as a chain of short steps on the event loop.
 * startImport settles the target and opens the file; importNext and importDone then alternate
 * through schedule until the albums run out or a stop is asked. saveAndClose, saveOnceShown and
 * saveAndReport follow under a second sheet, and endRun shows the closing alert whose end closes
 * the window. m_phase tells each step whether its turn still counts. The target is held weakly and
 * looked up again as the run goes on, and sheet, panel and timer callbacks reach the controller
 * through m_alive, so either may vanish meanwhile.
 */
#include "formatwindows/CBImportOldDbController.h"

#include "formatwindows/CBFormatWindowParts.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "olddb/CBOldDatabaseConversion.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBLinkLabel.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBManagedObjectContext.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

CB_REGISTER_CLASS(CBImportOldDbController, CBWindowController)
{
    using T = CBImportOldDbController;
    cls.addKey(QStringLiteral("windowNibName"), &T::windowNibName);
    cls.addKey(QStringLiteral("oldDbFilePath"), &T::oldDbFilePath, &T::setOldDbFilePath);
    cls.addKey(QStringLiteral("shouldStop"), &T::shouldStop, &T::setShouldStop);
    cls.addKey(QStringLiteral("databaseSelection"), &T::databaseSelection, &T::setDatabaseSelection);
    cls.addKey(QStringLiteral("oneItemProgress"), &T::oneItemProgress, &T::setOneItemProgress);
    cls.addKey(QStringLiteral("allItemsProgress"), &T::allItemsProgress, &T::setAllItemsProgress);
    cls.addKey(QStringLiteral("oneItemValue"), &T::oneItemValue, &T::setOneItemValue);
    cls.addKey(QStringLiteral("allItemsValue"), &T::allItemsValue, &T::setAllItemsValue);
    // Registered without a setter: the value is derived from the path, so it changes through
    // setOldDbFilePath.
    cls.addKey(QStringLiteral("enableImport"), &T::enableImport);
    // Wraps a method taking a sender as a named operation. value(0) yields an invalid variant for
    // an empty argument list instead of reading past its end, so a call without a sender still
    // gets through to the conversion.
    const auto action = [&cls](const char* selector, void (T::*method)(CBObject*)) {
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    action("browseForFile:", &T::browseForFile);
    action("startImport:", &T::startImport);
    action("closeButtonClicked:", &T::closeButtonClicked);
    action("progressCancelButtonClicked:", &T::progressCancelButtonClicked);
    action("openImportV3FAQLink:", &T::openImportV3FAQLink);
}

namespace {

// The file field's width: room for a usual path, and no wider than a window on a small screen.
constexpr int kPathFieldMinimumWidth = 340;
constexpr int kPathFieldMaximumWidth = 760;

// One hook shared by all controllers, built on first use. It starts out empty, and calling an
// empty std::function throws, so importDone tests it before the call.
std::function<bool()>& cbImportOldDbHold()
{
    static std::function<bool()> hold;
    return hold;
}

// "1 item" updated, "0 items", "3 items".
QString cbImportOldDbClosingText(int converted)
{
    return QStringLiteral("%1 item%2 updated successfully.").arg(converted).arg(converted == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// The shared cell holds this controller's address. Callbacks keep a weak pointer to the cell and
// look into it before they touch the controller.
CBImportOldDbController::CBImportOldDbController()
    : m_alive(std::make_shared<CBImportOldDbController*>(this))
{
}

// The cell is emptied first, so that a callback set off by the rest of the teardown finds null and
// returns.
CBImportOldDbController::~CBImportOldDbController()
{
    *m_alive = nullptr;
    // A controller destroyed in the middle of a run must not leave the collection's context
    // deferring its syncs. No window is left to tell a failure, so it goes to the log.
    QString error;
    if (!endDeferredSync(&error))
        CBSystemLog(error);
    // Both pointers are QPointers: if the dialog that owns the sheets went first they are null,
    // and deleting null does nothing.
    delete m_progressWindow.data();
    delete m_endingWindow.data();
}

void CBImportOldDbController::setHoldForTesting(std::function<bool()> hold)
{
    cbImportOldDbHold() = std::move(hold);
}

CBOldDatabase* CBImportOldDbController::oldDb() const
{
    // There is a reader from startImport until the closing alert ends, or until the file proves
    // unreadable; outside that span the answer is null.
    return m_conversion ? m_conversion->oldDb() : nullptr;
}

// ---- The window ----

void CBImportOldDbController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("ImportFromOldDb"));
    dialog->setWindowTitle(QStringLiteral("Import Collection of the Previous Version"));
    dialog->resize(620, 230);
    auto* layout = new QVBoxLayout(dialog);
    auto* explanation = new QLabel(
        QStringLiteral("Converts a collection file of the previous version (.qdb) album by album. The file itself "
                       "is only read."),
        dialog);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Old collection file:"), dialog));
    m_pathField = new QLineEdit(dialog);
    m_pathField->setObjectName(QStringLiteral("pathField"));
    // Read-only, so the path comes in through setOldDbFilePath alone and the field cannot differ
    // from m_oldDbFilePath.
    m_pathField->setReadOnly(true);
    m_pathField->setMinimumWidth(kPathFieldMinimumWidth);
    // A path set before the window was loaded found no field to go to, so it is shown here.
    m_pathField->setText(m_oldDbFilePath);
    fileRow->addWidget(m_pathField, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), dialog);
    browse->setObjectName(QStringLiteral("browseButton"));
    // Push buttons in a QDialog are auto-default; without this, Return could open the file panel
    // instead of starting the import.
    browse->setAutoDefault(false);
    QObject::connect(browse, &QPushButton::clicked, dialog, [this] { browseForFile(); });
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);

    layout->addWidget(new QLabel(QStringLiteral("Import into:"), dialog));
    // The button ids are the values of m_databaseSelection: 0 is the open collection, 1 a new one.
    // targetDocument relies on the same numbers.
    m_selection = new QButtonGroup(dialog);
    const QString targets[] = {QStringLiteral("The open collection"), QStringLiteral("A new collection")};
    for (int selection = 0; selection < 2; ++selection) {
        auto* radio = new QRadioButton(targets[selection], dialog);
        radio->setObjectName(QStringLiteral("databaseSelection%1").arg(selection));
        radio->setChecked(selection == m_databaseSelection);
        m_selection->addButton(radio, selection);
        layout->addWidget(radio);
    }
    // idClicked comes from clicks and not from setChecked, so setDatabaseSelection does not come
    // back through here.
    QObject::connect(m_selection, &QButtonGroup::idClicked, dialog, [this](int selection) { m_databaseSelection = selection; });
    // Reached from the question at launch, before any collection is open: only a new one can
    // take the albums.
    if (!rootDocument() && !CBApplication::sharedApplication()->mainWindowDocument()) {
        m_selection->button(0)->setEnabled(false);
        // This needs the radio buttons to exist already. Checking button 1 also clears button 0,
        // because the group is exclusive.
        setDatabaseSelection(1);
    }

    auto* help = new CBLinkLabel(QStringLiteral("How the conversion works"), dialog);
    help->setObjectName(QStringLiteral("helpLink"));
    QFont underlined = help->font();
    underlined.setUnderline(true);
    help->setFont(underlined);
    help->setAction([this](CBLinkLabel*) { openImportV3FAQLink(); });
    layout->addWidget(help, 0, Qt::AlignLeft);
    layout->addStretch(1);

    m_importButton = CBFormatWindowParts::addButtonAndDefaultButton(
        dialog, layout, QStringLiteral("Close"), QStringLiteral("closeButton"), [this] { closeButtonClicked(); },
        QStringLiteral("Import"), QStringLiteral("importButton"), [this] { startImport(); });
    // The same holds for the button as for the field: a path given before loading has not enabled
    // it yet.
    m_importButton->setEnabled(enableImport());

    // Both sheets are built with the window and shown later, by startImport and saveAndClose, so a
    // second run in the same window uses them again.
    m_progressWindow = new CBXMLImportProgressSheet(dialog);
    m_progressWindow->setObjectName(QStringLiteral("progressWindow"));
    m_progressWindow->setWindowTitle(QStringLiteral("Importing"));
    m_progressWindow->progressMessage()->setObjectName(QStringLiteral("progressMessage"));
    m_progressWindow->progressIndicator()->setObjectName(QStringLiteral("progressIndicator"));
    m_progressWindow->cancelButton()->setObjectName(QStringLiteral("progressCancelButton"));
    m_progressWindow->setCancelAction([this] { progressCancelButtonClicked(); });

    // This sheet has no cancel button: once the closing saves begin they run to their end.
    m_endingWindow = new QDialog(dialog, Qt::Sheet);
    m_endingWindow->setObjectName(QStringLiteral("endingWindow"));
    m_endingWindow->setWindowModality(Qt::WindowModal);
    auto* ending = new QVBoxLayout(m_endingWindow);
    ending->addWidget(new QLabel(QStringLiteral("Saving the converted albums…"), m_endingWindow));
    auto* busy = new QProgressBar(m_endingWindow);
    // An empty range makes Qt show a busy bar, since the saves report no progress.
    busy->setRange(0, 0);
    busy->setMinimumWidth(300);
    ending->addWidget(busy);
}

void CBImportOldDbController::windowWillClose()
{
    CBWindowController::windowWillClose();
    // A window closed without a run has no target; the main window's collection is reloaded in
    // that case.
    CBDocument* document = m_target.lock().get();
    if (!document)
        document = CBApplication::sharedApplication()->mainWindowDocument();
    if (document)
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
}

QDialog* CBImportOldDbController::progressWindow() const
{
    return m_progressWindow;
}

QLabel* CBImportOldDbController::progressMessage() const
{
    // Null until windowDidLoad has made the sheet, and again once the sheet is destroyed.
    return m_progressWindow ? m_progressWindow->progressMessage() : nullptr;
}

QProgressBar* CBImportOldDbController::progressIndicator() const
{
    return m_progressWindow ? m_progressWindow->progressIndicator() : nullptr;
}

void CBImportOldDbController::setProgress(double percent, const QString& message)
{
    if (!m_progressWindow)
        return;
    // A null message keeps the text already shown, while an empty but non-null one clears it.
    const QString shown = message.isNull() ? m_progressWindow->progressMessage()->text() : message;
    m_progressWindow->setProgress({{QStringLiteral("progress"), percent}, {QStringLiteral("message"), shown}});
}

void CBImportOldDbController::setOldDbFilePath(const QString& path)
{
    m_oldDbFilePath = path;
    if (m_pathField) {
        // The whole path is the file's name here (it may lie in a hidden folder): the field
        // widens to show it, within reason, and its tip holds it whole.
        m_pathField->setText(path);
        m_pathField->setToolTip(path);
        // The 16 pixels leave room around the text. A path 500 pixels wide asks for 516, one of
        // 100 is raised to 340, and one of 900 stops at 760.
        const int wanted = m_pathField->fontMetrics().horizontalAdvance(path) + 16;
        m_pathField->setMinimumWidth(std::clamp(wanted, kPathFieldMinimumWidth, kPathFieldMaximumWidth));
        // setText leaves the cursor at the end, which would scroll a long path to its tail; at 0
        // its beginning shows.
        m_pathField->setCursorPosition(0);
    }
    if (m_importButton)
        m_importButton->setEnabled(enableImport());
}

void CBImportOldDbController::setDatabaseSelection(int selection)
{
    // The value is kept even when no button has that id. targetDocument takes 1 as a new
    // collection and any other number as the open one.
    m_databaseSelection = selection;
    if (m_selection && m_selection->button(selection))
        m_selection->button(selection)->setChecked(true);
}

// ---- Actions ----

void CBImportOldDbController::browseForFile(CBObject*)
{
    CBPanelOptions options;
    options.allowedFileTypes = {QStringLiteral("qdb")};
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.canCreateDirectories = false;
    std::weak_ptr<CBImportOldDbController*> guard = m_alive;
    // The panel is a sheet and its answer may come after this method has returned, even after the
    // controller has gone; hence the guard instead of a captured this.
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [guard](const QStringList& paths) {
        const auto self = guard.lock();
        if (!self || !*self)
            return;
        CBDebugLog(QStringLiteral("openOldDb open panel: %1, %2, %3")
                       .arg(QStringLiteral("CBOpenPanel"))
                       .arg(paths.isEmpty() ? 0 : 1)
                       .arg(QString()));
        // An empty list means the panel was cancelled, and the path chosen earlier stays.
        if (!paths.isEmpty() && !paths.constFirst().isEmpty())
            (*self)->setOldDbFilePath(paths.constFirst());
    });
}

void CBImportOldDbController::closeButtonClicked(CBObject*)
{
    // Converting and Ending both refuse the close, because the run's sheets hang on this window
    // and its timers are tied to it.
    if (isImporting())
        return;
    window()->close();
}

void CBImportOldDbController::openImportV3FAQLink(CBObject*)
{
    CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    if (!delegate)
        return;
    delegate->openURL(QUrl(delegate->serviceURL(CBServiceHost::WebSite, QStringLiteral("/music/faq.php?qid=559#faq559"))));
}

void CBImportOldDbController::progressCancelButtonClicked(CBObject*)
{
    // This just raises the flag. The importDone already queued sees it, starts no further album
    // and goes on to save what was converted; its own endProgressSheet call then finds the sheet
    // down.
    m_shouldStop = true;
    endProgressSheet();
}

CBDocument* CBImportOldDbController::targetDocument(bool* closeWindow)
{
    *closeWindow = false;
    CBApplication* application = CBApplication::sharedApplication();
    if (m_databaseSelection == 1) {
        // Kept for comparison and not dereferenced, since making a new collection may close this
        // one.
        const CBDocument* before = application->mainWindowDocument();
        // Asks for the place, writes the empty collection (package and preferences) and opens it
        // in place of the open one; a write that failed has been told to the user.
        if (CBApplicationDelegate* delegate = application->delegate())
            delegate->newDocument(nullptr);
        // newDocument's outcome is read from the main window. If collection A was open and A is
        // still there, or nothing is, no new one was made and the caller is told to close the
        // window.
        CBDocument* made = application->mainWindowDocument();
        if (!made || made == before) {
            CBDebugLog(QStringLiteral("Old collection import: no new collection was made"));
            *closeWindow = true;
            return nullptr;
        }
        return made;
    }
    // The collection in the main window goes before the one this window was opened for.
    CBDocument* document = application->mainWindowDocument();
    if (!document)
        document = rootDocument();
    if (!document || !document->managedObjectContext()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("No collection is open");
        alert.informativeText = QStringLiteral("Open a collection first, or choose to import into a new collection.");
        alert.buttons = {QStringLiteral("OK")};
        // closeWindow stays false here, so the user can pick the other target in the same window
        // and start again.
        CBModalRunner::shared().runAlert(alert, window());
        return nullptr;
    }
    return document;
}

void CBImportOldDbController::startImport(CBObject*)
{
    // The second test keeps a repeated click from replacing the conversion under a run in
    // progress.
    if (m_oldDbFilePath.isEmpty() || isImporting())
        return;
    bool closeWindow = false;
    CBDocument* document = targetDocument(&closeWindow);
    if (!document) {
        if (closeWindow)
            window()->close();
        return;
    }
    m_target = document->weak_from_this();
    setRootDocument(document);

    m_conversion = std::make_unique<CBOldDatabaseConversion>(document->managedObjectContext());
    m_oneItemValue = m_allItemsValue = QStringLiteral("Importing");
    m_oneItemProgress = m_allItemsProgress = 0;
    // Everything left by an earlier attempt is reset, because the window stays open after an
    // unreadable file and may start another run.
    m_processAlbumIdx = 0;
    m_shouldStop = false;
    // Set before the file is read, so that closing and a second start are refused from here on.
    m_phase = Phase::Converting;

    setProgress(0, QStringLiteral("Importing"));
    if (m_progressWindow && !m_sheetUp) {
        m_sheetUp = true;
        std::weak_ptr<CBImportOldDbController*> guard = m_alive;
        // The flag is cleared when the sheet ends, whichever side ended it, so endProgressSheet
        // does not end it twice.
        CBModalRunner::shared().beginSheet(m_progressWindow, window(), [guard](int) {
            if (const auto self = guard.lock(); self && *self)
                (*self)->m_sheetUp = false;
        });
    }

    // guarded runs its step at once, before startImport returns, so the raw document pointer is
    // not kept past this call.
    guarded([this, document] {
        if (!m_conversion->readFilePath(m_oldDbFilePath)) {
            // The reader has told the user why; nothing was converted, so nothing is saved and
            // no success message follows.
            m_conversion.reset();
            endProgressSheet();
            // Back to Idle instead of Finished: the window stays open for another file.
            m_phase = Phase::Idle;
            return;
        }
        // The saves along the run need not each wait for the disk: the run's end syncs them
        // once, and a power cut meanwhile loses only albums the next run converts again.
        if (CBManagedObjectContext* context = document->managedObjectContext())
            m_defersSync = context->setDefersDiskSync(true);
        importNext();
    });
}

// ---- One album per turn ----

void CBImportOldDbController::schedule(std::function<void()> step, double delaySeconds)
{
    // The timer holds the weak cell and looks into it when it fires. Steps may therefore capture
    // this, because they run only after that look.
    std::weak_ptr<CBImportOldDbController*> guard = m_alive;
    CBPerformAfterDelay(
        [guard, step = std::move(step)] {
            // Running the step through guarded gives each later turn the same handling of
            // exceptions as the first.
            if (const auto self = guard.lock(); self && *self)
                (*self)->guarded(step);
        },
        delaySeconds, window());
}

void CBImportOldDbController::guarded(const std::function<void()>& step)
{
    // Takes in what derives from std::exception; anything else thrown passes through.
    try {
        step();
    } catch (const std::exception& exception) {
        const QString what = QString::fromUtf8(exception.what());
        CBSystemLog(QStringLiteral("Caught: %1\nTrace:\n%2").arg(what, QString()));
        CBSystemLog(QStringLiteral("Exception during collection import: %1").arg(what));
        // The sheet comes down and the user learns the run stopped; what was converted and not
        // yet saved stays unsaved in the collection, as after any other edit.
        QString syncError;
        if (!endDeferredSync(&syncError))
            CBSystemLog(syncError);
        endProgressSheet();
        if (m_endingWindow && m_endingUp) {
            // Cleared before endSheet, so that a call coming back in during the end finds the
            // sheet already down.
            m_endingUp = false;
            CBModalRunner::shared().endSheet(m_endingWindow, CBModalResponseCancelled);
        }
        // Ending keeps isImporting true until the alert is answered, and an importDone still
        // queued sees the phase and returns.
        m_phase = Phase::Ending;
        endRun(QStringLiteral("Import stopped"),
               QStringLiteral("The collection file could not be converted: %1").arg(what), true);
    }
}

void CBImportOldDbController::importNext()
{
    // Without a conversion the count is 0, so no album is tried and importDone ends the run.
    const int count = m_conversion ? m_conversion->count() : 0;
    if (m_processAlbumIdx >= 0 && m_processAlbumIdx < count) {
        CBDocument* document = m_target.lock().get();
        CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
        const QString entityName = delegate ? delegate->collectibleEntityName() : QStringLiteral("Album");
        if (CBAlbum* album = document ? m_conversion->importAlbumAt(m_processAlbumIdx, entityName) : nullptr) {
            // The next number given only grows: old albums numbered past it move it on.
            const int index = album->Index().value_or(0);
            // With a next number of 50, an old album 72 moves it to 73, while album 10 leaves it
            // alone. An album without a number counts as 0.
            if (index >= document->preferenceForKey(kPreferencesIndexNumber).toInt())
                document->setPreference(index + 1, kPreferencesIndexNumber);
        }
        // Moves on even when no album came of the record, so one that cannot be converted is not
        // tried for ever.
        ++m_processAlbumIdx;
        const QString line = QStringLiteral("Importing Albums: %1/%2").arg(m_processAlbumIdx).arg(count);
        // The bar takes percent, the stored value a fraction: album 3 of 12 gives 25 here and 0.25
        // below. The count cannot be 0 inside this branch.
        setProgress(double(m_processAlbumIdx) / double(count) * 100, line);
        m_allItemsValue = line;
        m_allItemsProgress = double(m_processAlbumIdx) / double(count);
    }
    schedule([this] { importDone(); });
}

void CBImportOldDbController::importDone()
{
    // A turn queued before the run left Converting, through an exception for instance, ends here.
    if (m_phase != Phase::Converting)
        return;
    // While the hook answers true this step queues itself again, so the loop stays live; a stop
    // request ends the wait.
    if (cbImportOldDbHold() && cbImportOldDbHold()() && !m_shouldStop) {
        schedule([this] { importDone(); });
        return;
    }
    const int count = m_conversion ? m_conversion->count() : 0;
    // Running out of albums raises the same flag as Cancel, so both leave by one way. With 5
    // albums the index is 5 after the last one, and the run stops.
    if (m_processAlbumIdx >= count || m_processAlbumIdx < 0)
        m_shouldStop = true;
    if (!m_shouldStop) {
        if (m_conversion && m_conversion->saveIsDue()) {
            // A turn of its own, so no turn holds both an album and a save.
            QString error;
            // A failed save here is logged and the run goes on; the closing saveAll tries again
            // and decides what the user is told.
            if (!m_conversion->saveConverted(&error))
                logSaveError(error);
            // The next turn asks saveIsDue again, so conversion resumes once it answers false.
            schedule([this] { importDone(); });
            return;
        }
        importNext();
        return;
    }
    endProgressSheet();
    saveAndClose();
}

void CBImportOldDbController::endProgressSheet()
{
    // The flag lets Cancel, the normal end and the exception path all call this: the first call
    // ends the sheet, the later ones do nothing.
    if (m_progressWindow && m_sheetUp) {
        m_sheetUp = false;
        CBModalRunner::shared().endSheet(m_progressWindow, CBModalResponseCancelled);
    }
}

// ---- Ending ----

bool CBImportOldDbController::saveAll(QString* error)
{
    // Saves the context first and the document after it, stopping at the first failure. It shows
    // no alert itself: the reason goes into error, which must not be null, and saveAndReport tells
    // the user.
    CBDocument* document = m_target.lock().get();
    CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (!context) {
        *error = QStringLiteral("The collection was closed during the import.");
        return false;
    }
    if (!context->save(error)) {
        logSaveError(*error);
        return false;
    }
    // The run tells the failure itself, in place of its success message.
    if (!document->trySave(error)) {
        CBDebugLog(QStringLiteral("Save error: %1").arg(*error));
        return false;
    }
    return true;
}

void CBImportOldDbController::logSaveError(const QString& error)
{
    CBDebugLog(QStringLiteral("Save error: %1").arg(error));
    CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(error, QString()));
}

bool CBImportOldDbController::endDeferredSync(QString* error)
{
    // True when nothing is deferred. The flag is cleared before the sync, so of the several
    // callers the first does the work and the others pass.
    if (!m_defersSync)
        return true;
    m_defersSync = false;
    CBDocument* document = m_target.lock().get();
    CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    // A collection closed meanwhile has nothing left to sync here and counts as success.
    return !context || context->setDefersDiskSync(false, error);
}

void CBImportOldDbController::saveAndClose()
{
    if (m_phase != Phase::Converting)
        return;
    m_phase = Phase::Ending;
    if (m_endingWindow && !m_endingUp) {
        m_endingUp = true;
        std::weak_ptr<CBImportOldDbController*> guard = m_alive;
        CBModalRunner::shared().beginSheet(m_endingWindow, window(), [guard](int) {
            if (const auto self = guard.lock(); self && *self)
                (*self)->m_endingUp = false;
        });
    }
    saveOnceShown(0);
}

void CBImportOldDbController::saveOnceShown(int waited)
{
    constexpr int kStepMs = 10;
    constexpr int kLongestWaitMs = 500;
    // Null when the sheet is down, hidden or has no native window yet; the saves then start
    // without a wait.
    QWindow* sheet = m_endingWindow && m_endingUp && m_endingWindow->isVisible() ? m_endingWindow->windowHandle() : nullptr;
    if (sheet && !sheet->isExposed() && waited < kLongestWaitMs) {
        // Waits in steps of 10 ms up to 500, so at most 50 turns. The divisor is a double because
        // 10 / 1000 in whole numbers would be 0.
        schedule([this, waited] { saveOnceShown(waited + kStepMs); }, kStepMs / 1000.0);
        return;
    }
    // Painted now: the loop does not turn again until the saves are done.
    if (sheet)
        m_endingWindow->repaint();
    saveAndReport();
}

void CBImportOldDbController::saveAndReport()
{
    if (m_phase != Phase::Ending)
        return;
    QString error;
    bool saved = saveAll(&error);
    if (saved && m_conversion) {
        CBDocument* document = m_target.lock().get();
        // The returned loans are added after the first save, so they need a second one, made only
        // when some were added. If the collection has closed, the list is empty.
        const int added = m_conversion->addReturnedLoans(document ? document->allRootObjects() : QList<CBCollectible*>());
        if (added > 0)
            saved = saveAll(&error);
    }
    // Only once the disk holds them are the albums reported saved.
    if (QString syncError; !endDeferredSync(&syncError) && saved) {
        saved = false;
        error = syncError;
    }
    // Refreshed after a failed save as well, since the converted albums are in the open collection
    // either way.
    if (CBDocument* document = m_target.lock().get()) {
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
        document->tellMainWindow(QStringLiteral("refreshDetailView"));
    }
    if (m_endingWindow && m_endingUp) {
        m_endingUp = false;
        CBModalRunner::shared().endSheet(m_endingWindow, CBModalResponseCommitted);
    }
    if (!saved) {
        // What was converted is still in the open collection, unsaved; it is not reported as
        // updated.
        endRun(QStringLiteral("Saving the imported albums failed"),
               QStringLiteral("The converted albums could not be saved: %1").arg(error), true);
        return;
    }
    // After a cancel the index stands at the albums gone through so far: stopped at 12 of 40, the
    // message says 12 items.
    endRun(QStringLiteral("Items Imported"), cbImportOldDbClosingText(m_processAlbumIdx), false);
}

void CBImportOldDbController::endRun(const QString& messageText, const QString& informativeText, bool critical)
{
    CBAlert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = critical ? CBAlertStyle::Critical : CBAlertStyle::Informational;
    // The alert hangs on the main window, and on this one when there is none.
    QWidget* over = CBApplication::sharedApplication()->mainWindow();
    std::weak_ptr<CBImportOldDbController*> guard = m_alive;
    CBModalRunner::shared().beginAlertSheet(alert, over ? over : window(), [guard](int, bool) {
        if (const auto self = guard.lock(); self && *self)
            (*self)->alertDidEnd();
    });
}

void CBImportOldDbController::alertDidEnd()
{
    // The phase makes a second call harmless, so the window is committed and closed once.
    if (m_phase == Phase::Finished)
        return;
    m_phase = Phase::Finished;
    m_conversion.reset();
    commitWindow();
    window()->close();
}
