// The tracks tab's CD and music-file commands: reading the inserted disc's table of contents into
// the selected disc, writing and reading the music files' tags, and linking music files through
// the add-files window. The reader, the audio-file work and the add-files window come from other
// folders; each command is disabled while its part is absent.

#include "edit/CBEditItemWithOutlets.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditWrappers.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "model/CDDBUtils.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBAudioFiles.h"
#include "shell/CBCDReader.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>

namespace {

// The add-files window is known here only by this class name. canLinkMusicFiles asks whether a
// window of that class can be made, and browsePanelDidEnd makes it, so both have to use the same
// text.
const QString kAddFilesClass = QStringLiteral("CBAddFilesController");
const QString kContinue = QStringLiteral("Are you sure you want to continue?");
const QString kLoseEdits = QStringLiteral("This will lose all edits you have done so far. Continue?");
// The add-files window scans once the folder panel has gone.
constexpr int kProceedDelay = 1000;

// The track setters take minutes and seconds as text. The number is not padded, so 5 seconds is
// stored as "5" and not "05".
QString lengthText(int value)
{
    return QString::asprintf("%i", value);
}

} // namespace

// Makes the commands callable by selector name. The casts below are unchecked, so the class passed
// in must be this one or derived from it.
void CBEditItemWithOutlets::registerCDKeys(CBClass& cls)
{
    using T = CBEditItemWithOutlets;
    // Commands that need nothing from the caller, including those whose selector ends in a colon:
    // arguments passed to them are ignored.
    const QList<std::pair<QString, void (T::*)()>> actions{
        {QStringLiteral("rescanCD:"), &T::rescanCD},
        {QStringLiteral("didScanTOC"), &T::didScanTOC},
        {QStringLiteral("updateFilesFromDatabase:"), &T::updateFilesFromDatabase},
        {QStringLiteral("continueUpdateFilesFromDatabase"), &T::continueUpdateFilesFromDatabase},
        {QStringLiteral("updateDatabaseFromFiles:"), &T::updateDatabaseFromFiles},
        {QStringLiteral("continueUpdateDatabaseFromFiles"), &T::continueUpdateDatabaseFromFiles},
        {QStringLiteral("proceedWithFilesController"), &T::proceedWithFilesController},
        {QStringLiteral("addLinkFilesCompleted"), &T::addLinkFilesCompleted},
    };
    // The member pointer is copied into the lambda, because the list it comes from is gone once
    // this function returns.
    for (const auto& [selector, action] : actions)
        cls.addOperation(selector, [action = action](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*action)();
            return QVariant();
        });
    // A call without an argument yields an empty path here, which checkVolumePath turns away.
    cls.addOperation(QStringLiteral("checkVolumePath:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->checkVolumePath(a.value(0).toString());
        return QVariant();
    });
    // The sender may be missing or not an object; it then arrives as null, and linkMusicFiles uses
    // tag 0.
    cls.addOperation(QStringLiteral("linkMusicFiles:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->linkMusicFiles(a.value(0).value<QObject*>());
        return QVariant();
    });
    cls.addKey(QStringLiteral("currentTOC"), &T::currentTOC);
}

// ---- The buttons ----

void CBEditItemWithOutlets::buildCDButtons(QHBoxLayout* row, QWidget* page)
{
    const auto add = [this, row, page](const QString& name, const QString& title, void (CBEditItemWithOutlets::*action)()) {
        auto* button = new QPushButton(title, page);
        button->setObjectName(name);
        // Keeps Return in a dialog from pressing this button merely because it has the focus.
        button->setAutoDefault(false);
        // Every button starts disabled; invalidateCDButtons is what turns it on once its command
        // can run.
        button->setEnabled(false);
        // The page is the connection's context, so the connection ends with the page.
        QObject::connect(button, &QPushButton::clicked, page, [this, action] { (this->*action)(); });
        row->addWidget(button);
    };
    using T = CBEditItemWithOutlets;
    add(QStringLiteral("rescanCDButton"), QStringLiteral("Rescan CD"), &T::rescanCD);
    add(QStringLiteral("updateFilesFromDatabaseButton"), QStringLiteral("Write Tags"), &T::updateFilesFromDatabase);
    add(QStringLiteral("updateDatabaseFromFilesButton"), QStringLiteral("Read Tags"), &T::updateDatabaseFromFiles);
    // Built apart from the others because its action takes the button itself as the sender, which
    // the helper's member pointer has no room for.
    auto* link = new QPushButton(QStringLiteral("Link Files…"), page);
    link->setObjectName(QStringLiteral("linkMusicFilesButton"));
    link->setAutoDefault(false);
    link->setEnabled(false);
    QObject::connect(link, &QPushButton::clicked, page, [this, link] { linkMusicFiles(link); });
    row->addWidget(link);
}

bool CBEditItemWithOutlets::canRescanCD() const
{
    return m_rescanEnabled && CBCDReader::installed();
}

// Writing and reading tags share this condition, so their two buttons go on and off together.
bool CBEditItemWithOutlets::canUpdateFiles() const
{
    return isEditingSingleItem() && CBAudioFiles::installed();
}

bool CBEditItemWithOutlets::canLinkMusicFiles() const
{
    return isEditingSingleItem() && CBWindowController::canMakeWindowWithSubClass(kAddFilesClass);
}

// The names must match the object names given in buildCDButtons. A button that is not found is
// skipped, so this may run before the row has been built.
void CBEditItemWithOutlets::invalidateCDButtons()
{
    const std::pair<const char*, bool> states[] = {{"rescanCDButton", canRescanCD()},
                                                   {"updateFilesFromDatabaseButton", canUpdateFiles()},
                                                   {"updateDatabaseFromFilesButton", canUpdateFiles()},
                                                   {"linkMusicFilesButton", canLinkMusicFiles()}};
    for (const auto& [name, on] : states)
        if (QPushButton* button = outlineButton(QString::fromLatin1(name)))
            button->setEnabled(on);
}

// ---- Reading the CD ----

void CBEditItemWithOutlets::rescanCD()
{
    // Asked again although the button is disabled without a reader, because the command can also
    // arrive by selector.
    CBCDReader* reader = CBCDReader::installed();
    if (!reader) {
        CBDebugLog(QStringLiteral("No CD reader: rescanning the CD skipped"));
        return;
    }
    const QString drive = reader->lastDriveWithDisc();
    if (!drive.isEmpty())
        checkVolumePath(drive);
}

// Turns a path into a table of contents and hands it to didScanTOC. Every failing step returns
// before m_currentTOC is assigned, so an unsuccessful read leaves the previous one in place.
void CBEditItemWithOutlets::checkVolumePath(const QString& path)
{
    CBCDReader* reader = CBCDReader::installed();
    if (path.isEmpty() || !reader)
        return;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // A mounted folder stands for the device it is mounted from; a drive or an image is read as is.
    QString device = path;
    if (info.isDir()) {
        const QStorageInfo volume(path);
        if (!volume.isValid())
            return;
        // The reader is given the device behind the folder, on Linux for example /dev/sr0, and not
        // the place where it is mounted.
        device = QString::fromUtf8(volume.device());
    }
    const QString toc = reader->readTOC(device);
    if (toc.isEmpty())
        return;
    // Has to be set first: didScanTOC takes no argument and works from this member, which also
    // lets it be called by selector on its own.
    m_currentTOC = toc;
    didScanTOC();
}

// Applies m_currentTOC to the selected disc in one of two ways. A disc that already has tracks
// only gets their lengths replaced; a disc without tracks gets one new track for each length.
void CBEditItemWithOutlets::didScanTOC()
{
    CBDiscWrapper* disc = m_currentDiscWrapper;
    if (!disc || m_currentTOC.isEmpty())
        return;
    // When no lengths can be worked out the list is empty: the disc still receives the table of
    // contents, but no track is changed or made.
    const QList<int> lengths = CDDBUtils::lengthsWithOffsets(CDDBUtils::offsetsWithTOC(m_currentTOC)).value_or(QList<int>());
    disc->setTOC(m_currentTOC);
    // The sub-item panel shows the id while it is up.
    if (objectClass()->getter(QStringLiteral("editSubItemPanel"))) {
        // A panel whose window is not loaded yet is passed over, so this does not bring the window
        // into being. The id is read after setTOC above so that it belongs to the new table of
        // contents.
        auto* panel = dynamic_cast<CBWindowController*>(CBObjectFromVariant(valueForKey(QStringLiteral("editSubItemPanel"))));
        if (QWidget* field = panel && panel->isWindowLoaded() ? panel->window()->findChild<QWidget*>(QStringLiteral("freedbIDField")) : nullptr)
            field->setProperty("text", disc->HexCddbID());
    }
    const QList<CBTrackWrapper*> tracks = disc->TrackWrappers();
    if (!tracks.isEmpty()) {
        // Each length goes to the track the CD has in that place, whatever the order now.
        for (int n = 1; n <= lengths.size(); ++n) {
            // Only the first track with the matching original order is changed. A CD position that
            // no track claims is skipped, and a track beyond the CD's last position keeps its
            // length.
            for (CBTrackWrapper* track : tracks) {
                if (track->OriginalOrder() == n) {
                    // The length is in whole seconds: 245 becomes 5 seconds (245 % 60) and 4
                    // minutes (245 / 60).
                    track->setLengthSecs(lengthText(lengths[n - 1] % 60));
                    track->setLengthMins(lengthText(lengths[n - 1] / 60));
                    break;
                }
            }
        }
        reloadOutline();
        return;
    }
    // New tracks are created in the document's context, so without one, or without a level on the
    // disc, only the table of contents has been set.
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!context || !disc->level())
        return;
    // The rows are added between beginChange and endChange. The loop leaves with break and not
    // return, so that endChange is still reached when a track cannot be made.
    if (m_outlineModel)
        m_outlineModel->beginChange();
    for (int n = 1; n <= lengths.size(); ++n) {
        auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), QString(), context));
        if (!track)
            break;
        track->setTitle(QString(QLatin1String("")));
        track->setPosition(n);
        track->setRank(n);
        // Worked out before this track joins the disc, so the disc holds only the tracks of the
        // earlier passes at this point.
        track->setOriginalOrder(computeOriginalOrder(disc));
        track->setLengthSecs(lengthText(lengths[n - 1] % 60));
        track->setLengthMins(lengthText(lengths[n - 1] / 60));
        // Comes after the title, order and lengths are set, so the search text is built from the
        // finished track.
        track->updateSearchField();
        disc->addTracksObject(track);
        // The wrapper is the track's counterpart in the outline. It gets its track and disc before
        // it is moved into the disc, which owns it from then on; the local pointer is null
        // afterwards.
        auto wrapper = std::make_unique<CBTrackWrapper>();
        wrapper->setFromMusicCollectible(track);
        wrapper->setDiscWrapper(disc);
        disc->appendTrackWrapper(std::move(wrapper));
    }
    if (m_outlineModel) {
        // The change has to be closed before the view expands its rows, otherwise it would work on
        // a model still in the middle of changing.
        m_outlineModel->endChange();
        m_discsTable->expandAll();
    }
    refreshOutlineSummary();
}

// ---- Music files ----

void CBEditItemWithOutlets::reloadItemEdit()
{
    // Ending the edit and beginning it again reads the sheet afresh from the stored album. Callers
    // must have dealt with unsaved edits before, because they are lost here.
    prepareItemForEndEdit();
    prepareItemForBeginEdit();
}

void CBEditItemWithOutlets::updateFilesFromDatabase()
{
    CBAudioFiles* audio = CBAudioFiles::installed();
    if (!audio || !isEditingSingleItem()) {
        CBDebugLog(QStringLiteral("No audio-file support: writing tags skipped"));
        return;
    }
    CBModalRunner& runner = CBModalRunner::shared();
    // "No" is the default button, so the default return means leaving the files alone and only an
    // explicit "Yes" goes on.
    if (runner.runQuestion(kContinue, QStringLiteral("Are you sure you want to overwrite the existing tags of your music files?"),
                           QStringLiteral("No"), QStringLiteral("Yes"), {}, window())
        == CBAlertDefaultReturn)
        return;
    // Rows chosen in the outline narrow the write to their tracks; without a choice the album's
    // files are written. The files get what is saved: the sheet's edits may still be cancelled,
    // so they are neither stored nor written here, and stay on screen as they are.
    QList<CBCollectible*> items;
    int notSaved = 0;
    const QList<CBMusicCollectibleWrapper*> chosen = trackRowsOfSelection();
    // A row without a stored object behind it has nothing to write and is counted instead. Three
    // chosen tracks, one of them new, give two items and a notSaved of 1.
    for (CBMusicCollectibleWrapper* row : chosen) {
        if (row->MusicCollectible())
            items.append(row->MusicCollectible());
        else
            ++notSaved;
    }
    // Tests the whole selection and not the track rows: when something is selected but yields no
    // stored track, the list stays empty and does not widen to the entire album.
    if (selectedOutlineItems().isEmpty())
        items = selectedCollectibles();
    CBTagWriteReport report = audio->continueUpdateFilesFromDatabase(rootDocument(), items);
    // Added to the report's own count, which may already hold tracks skipped during the writing.
    report.notSaved += notSaved;
    runner.runAlert(report.alert(true), window());
}

void CBEditItemWithOutlets::updateDatabaseFromFiles()
{
    if (!CBAudioFiles::installed() || !isEditingSingleItem()) {
        CBDebugLog(QStringLiteral("No audio-file support: reading tags skipped"));
        return;
    }
    // The question is asked only when there are edits to lose; an unchanged sheet goes straight on
    // to reading.
    if (isSomethingUpdated()
        && CBModalRunner::shared().runQuestion(kContinue, kLoseEdits, QStringLiteral("No"), QStringLiteral("Yes"), {}, window())
               == CBAlertDefaultReturn)
        return;
    continueUpdateDatabaseFromFiles();
}

// Does the reading without asking, so whoever calls it by selector must have settled the loss of
// edits first.
void CBEditItemWithOutlets::continueUpdateDatabaseFromFiles()
{
    CBAudioFiles* audio = CBAudioFiles::installed();
    if (!audio)
        return;
    audio->continueUpdateDatabaseFromFiles(rootDocument(), selectedCollectibles());
    // Reloaded before the alert, so the values read from the files are already on the sheet when
    // the message appears.
    reloadItemEdit();
    CBAlert finished;
    finished.messageText = QStringLiteral("Finished reading tags.");
    finished.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().runAlert(finished, window());
}

// ---- Linking music files ----

void CBEditItemWithOutlets::linkMusicFiles(QObject* sender)
{
    if (!isEditingSingleItem())
        return;
    // Asked whether the album changed or not: the reload at the end drops what is not stored.
    if (CBModalRunner::shared().runQuestion(kContinue, kLoseEdits, QStringLiteral("No"), QStringLiteral("Yes"), {}, window())
        == CBAlertDefaultReturn)
        return;
    if (!canLinkMusicFiles()) {
        CBDebugLog(QStringLiteral("No add-files window: linking music files skipped"));
        return;
    }
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = false;
    const int tag = sender ? sender->property("tag").toInt() : 0;
    // The panel reports a cancel as an empty list, which is translated here into the return code
    // browsePanelDidEnd expects.
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [this, tag](const QStringList& paths) {
        browsePanelDidEnd(paths.isEmpty() ? CBModalResponseCancelled : CBModalResponseCommitted, paths, tag);
    });
}

void CBEditItemWithOutlets::browsePanelDidEnd(int returnCode, const QStringList& paths, int tag)
{
    Q_UNUSED(tag);
    // At most one add-files window is kept: an earlier one is closed and destroyed before its
    // successor is made.
    if (m_addFilesController) {
        m_addFilesController->performSelector(QStringLiteral("close"));
        m_addFilesController.reset();
    }
    m_addFilesController = CBWindowController::nonModalPopupWindowWithSubClass(kAddFilesClass);
    CBWindowController* files = m_addFilesController.get();
    if (!files)
        return;
    files->performSelector(QStringLiteral("setAddFilesdelegate:"), {CBVariant(this)});
    files->setRootDocument(rootDocument());
    files->loadWindow();
    // The window is loaded because its parts are needed, but it stays hidden; what the person gets
    // to see is its linking window, shown by proceedWithFilesController.
    files->window()->hide();
    files->performSelector(QStringLiteral("setViewMode:"), {0});
    files->performSelector(QStringLiteral("setExternalCollectible:"), {CBVariant(lastEditedItem())});
    files->performSelector(QStringLiteral("setItems:"), {QVariant()});
    files->performSelector(QStringLiteral("setFolderItems:"), {QVariant()});
    files->performSelector(QStringLiteral("setFilteredItems:"), {QVariant()});
    // After a cancel the prepared controller stays in the member without scanning, until the next
    // run replaces it.
    if (returnCode != CBModalResponseCommitted || paths.isEmpty())
        return;
    // The scan is started without a path. The chosen folder is handed over through the user
    // defaults, under the key the add-files window names, so it must be stored before the timer
    // fires.
    const QString key = files->performSelector(QStringLiteral("getLatestPathToScan")).toString();
    if (!key.isEmpty())
        CBUserDefaults::standardUserDefaults().setObject(paths.last(), key);
    // With the edit window as context, the call is dropped if that window is destroyed during the
    // delay.
    QTimer::singleShot(kProceedDelay, window(), [this] { proceedWithFilesController(); });
}

void CBEditItemWithOutlets::proceedWithFilesController()
{
    // Looked up again and not captured by the timer, since the controller may have been released
    // or replaced in the meantime.
    CBWindowController* files = m_addFilesController.get();
    if (!files)
        return;
    files->performSelector(QStringLiteral("scan:"), {QVariant()});
    auto* linking = qobject_cast<QWidget*>(files->performSelector(QStringLiteral("linkingTracksWindow")).value<QObject*>());
    files->performSelector(QStringLiteral("selectItemToLink:"), {QVariant()});
    if (!linking)
        return;
    // A child of the edit window, above it.
    linking->setParent(window(), linking->windowFlags() | Qt::Window);
    // Changing the parent hides a widget, so showing it has to come after setParent.
    linking->show();
    linking->raise();
    linking->activateWindow();
}

void CBEditItemWithOutlets::addLinkFilesCompleted()
{
    // The add-files window calls this from its own code: it goes once that call has returned.
    if (CBWindowController* files = m_addFilesController.release())
        QTimer::singleShot(0, [files] { delete files; });
    // Runs at once, while the caller is still active; only the deletion of its window waits for
    // the event loop.
    reloadItemEdit();
}
