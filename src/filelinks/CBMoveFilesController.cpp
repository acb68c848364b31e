/*
 * Walks the open document's records for image files that lie in the wrong place, copies them to
 * the chosen place and writes the new paths back. The work is a chain of short steps: a find or
 * move step handles one item and schedules its matching Done step, which repeats it, starts the
 * next pass or ends the run. The passes share m_objects, m_keys and the index fields, so these
 * must be reset between passes. Links gathered in m_filesToMove are grouped by source before
 * moving. Cancelling, an exception and normal completion all end in saveAndClose.
 */
#include "filelinks/CBMoveFilesController.h"

#include "filelinks/CBFileLink.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBSetterSelector.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CB_REGISTER_CLASS(CBMoveFilesController, CBWindowController)
{
    using T = CBMoveFilesController;
    // Wraps a member function as an operation callable by selector name. The inner lambda outlives
    // this block, so it copies the method pointer instead of referring to it, and a call without
    // arguments passes on whatever an invalid QVariant converts to as the sender.
    const auto action = [&cls](const char* selector, void (T::*method)(CBObject*)) {
        cls.addOperation(QString::fromLatin1(selector), [method](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*method)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    action("startMove:", &T::startMove);
    action("browseForFolder:", &T::browseForFolder);
    action("closeButtonClicked:", &T::closeButtonClicked);
    action("progressCancelButtonClicked:", &T::progressCancelButtonClicked);
}

namespace {

// A function-local static, built on first use and shared by all controllers, so a hold that is set
// stays in force for later windows until it is replaced.
std::function<bool()>& cbMoveFilesHold()
{
    static std::function<bool()> hold;
    return hold;
}

// Without a delegate the key lists of the passes stay empty, so the passes run through and find
// nothing.
CBApplicationDelegate* cbMoveFilesDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

// "1 image" moved, "0 images", "2 images".
QString cbMoveFilesClosingText(int moved)
{
    return QStringLiteral("%1 image%2 moved successfully.").arg(moved).arg(moved == 1 ? QString() : QStringLiteral("s"));
}

// Whether the owner takes the setter: an operation of that name, or the key it names on the
// object's class or stored entity (which respondsToSelector does not see for stored attributes).
bool cbMoveFilesAcceptsSetter(const CBObject* owner, const QString& setter)
{
    // The shortest setter accepted has five characters, such as "setX:". The length test also
    // keeps the mid() call below from getting a zero or negative count.
    if (!owner || setter.size() < 5 || !setter.startsWith(QLatin1String("set")) || !setter.endsWith(QLatin1Char(':')))
        return false;
    if (owner->objectClass()->operation(setter))
        return true;
    // Drops "set" in front and the colon behind: "setImage:" has 9 characters, so 5 are taken from
    // position 3, giving "Image". The capital stays, because that is how the keys are spelled
    // here.
    const QString key = setter.mid(3, setter.size() - 4);
    if (owner->objectClass()->setter(key))
        return true;
    auto* managed = dynamic_cast<const CBManagedObject*>(owner);
    return managed && managed->entity() && managed->entity()->propertyNamed(key);
}

// Asks for the path of a made-up image name and keeps just its folder. The name "x" need not
// exist, since absolutePath() works on the text of the path.
QString cbMoveFilesResourceFolder()
{
    return QDir::cleanPath(QFileInfo(CBImageStorage::bundleImagePath(QStringLiteral("x"))).absolutePath());
}

// One image slot of a pick-list item: the link's key path, the key its value is read from and the
// setter that takes the new path. The key is held by reference, so it must outlive the row; the
// rows built here refer to constants of CBFileLink.
struct CBMoveFilesPickListImage
{
    const QString& key;
    const char* valueKey;
    const char* setter;
};

} // namespace

// m_alive holds a pointer to this object. Callbacks that may run late keep a weak reference to it
// and check both that it locks and that the pointer inside is not null.
CBMoveFilesController::CBMoveFilesController()
    : m_alive(std::make_shared<CBMoveFilesController*>(this))
{
}

// The pointer is cleared first, because a step that is running holds a locked copy of m_alive,
// which would otherwise still lead to this object. The progress window may already have gone with
// its parent dialog, in which case the QPointer is null. The links belong to m_filesToMove;
// m_moveGroups merely borrows them and must not delete them.
CBMoveFilesController::~CBMoveFilesController()
{
    *m_alive = nullptr;
    if (m_progressWindow)
        delete m_progressWindow.data();
    qDeleteAll(m_filesToMove);
}

void CBMoveFilesController::setHoldForTesting(std::function<bool()> hold)
{
    cbMoveFilesHold() = std::move(hold);
}

// ---- The window ----

void CBMoveFilesController::windowDidLoad()
{
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("MoveImages"));
    dialog->setWindowTitle(QStringLiteral("Move Images"));
    auto* layout = new QVBoxLayout(dialog);
    auto* explanation = new QLabel(
        QStringLiteral("Moves every image stored in the other place to the place chosen for images, and updates "
                       "the albums, box sets and pick lists that use it."),
        dialog);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("External Image Folder:"), dialog));
    m_folderField = new QLineEdit(dialog);
    m_folderField->setObjectName(QStringLiteral("folderField"));
    m_folderField->setReadOnly(true);
    m_folderField->setMinimumWidth(320);
    // The field shows the stored preference and is read-only, so the folder changes through the
    // Browse panel, which writes both the preference and the field.
    m_folderField->setText(CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesSaveImageFolder));
    folderRow->addWidget(m_folderField, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), dialog);
    browse->setObjectName(QStringLiteral("browseButton"));
    QObject::connect(browse, &QPushButton::clicked, dialog, [this] { browseForFolder(); });
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);

    m_deleteBox = new QCheckBox(QStringLiteral("Delete original files"), dialog);
    m_deleteBox->setObjectName(QStringLiteral("deleteOriginalFile"));
    // Set before the signal is connected, so showing the initial state does not write back to the
    // member.
    m_deleteBox->setChecked(m_deleteOriginalFile);
    QObject::connect(m_deleteBox, &QCheckBox::toggled, dialog, [this](bool on) { m_deleteOriginalFile = on; });
    layout->addWidget(m_deleteBox);

    m_statusLabel = new QLabel(dialog);
    m_statusLabel->setObjectName(QStringLiteral("allItemsValue"));
    layout->addWidget(m_statusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(close, &QPushButton::clicked, dialog, [this] { closeButtonClicked(); });
    auto* start = new QPushButton(QStringLiteral("Move Images"), dialog);
    start->setObjectName(QStringLiteral("startButton"));
    start->setDefault(true);
    QObject::connect(start, &QPushButton::clicked, dialog, [this] { startMove(); });
    buttons->addWidget(close);
    buttons->addWidget(start);
    layout->addLayout(buttons);

    // The sheet is built once with the window and reused by later runs; startMove only shows it
    // again.
    m_progressWindow = new CBXMLImportProgressSheet(dialog);
    m_progressWindow->setObjectName(QStringLiteral("progressWindow"));
    m_progressWindow->progressMessage()->setObjectName(QStringLiteral("progressMessage"));
    m_progressWindow->progressIndicator()->setObjectName(QStringLiteral("progressIndicator"));
    m_progressWindow->cancelButton()->setObjectName(QStringLiteral("progressCancelButton"));
    m_progressWindow->setCancelAction([this] { progressCancelButtonClicked(); });
}

void CBMoveFilesController::windowWillClose()
{
    CBWindowController::windowWillClose();
    if (CBDocument* document = rootDocument())
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
}

QWidget* CBMoveFilesController::progressWindow() const
{
    return m_progressWindow;
}

QLabel* CBMoveFilesController::progressMessage() const
{
    return m_progressWindow ? m_progressWindow->progressMessage() : nullptr;
}

QProgressBar* CBMoveFilesController::progressIndicator() const
{
    return m_progressWindow ? m_progressWindow->progressIndicator() : nullptr;
}

// A null message keeps the text already shown, while an empty but non-null one replaces it.
// Nothing happens before the window is loaded or after the sheet is gone.
void CBMoveFilesController::setProgress(double value, const QString& message)
{
    if (!m_progressWindow)
        return;
    const QString shown = message.isNull() ? m_progressWindow->progressMessage()->text() : message;
    m_progressWindow->setProgress({{QStringLiteral("progress"), value}, {QStringLiteral("message"), shown}});
}

void CBMoveFilesController::browseForFolder(CBObject*)
{
    CBPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.canCreateDirectories = true;
    options.directory = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesSaveImageFolder);
    std::weak_ptr<CBMoveFilesController*> guard = m_alive;
    // The panel may answer after the controller has been destroyed, so the callback goes through
    // the weak guard. An empty list leaves the preference as it was.
    CBModalRunner::shared().beginOpenPanelSheet(options, window(), [guard](const QStringList& paths) {
        const auto self = guard.lock();
        if (!self || !*self || paths.isEmpty())
            return;
        // The folder the panel shows: a chosen entry that is a folder is that folder.
        const QString chosen = QDir::cleanPath(paths.first());
        // Stored at once, not when a move starts: destinationFolder reads the preference and not
        // the text field.
        CBUserDefaults::standardUserDefaults().setObject(chosen, kPreferencesSaveImageFolder);
        if ((*self)->m_folderField)
            (*self)->m_folderField->setText(chosen);
    });
}

// Ignored while a run is collecting or moving, since the steps still need the window and its
// sheet. Cancelling the run is the way out then.
void CBMoveFilesController::closeButtonClicked(CBObject*)
{
    if (m_phase == Phase::Collecting || m_phase == Phase::Moving)
        return;
    window()->close();
}

// Only raises the flag and takes the sheet down. The step in progress completes, and the next Done
// step sees the flag and calls saveAndClose, so files moved so far are still saved and counted.
void CBMoveFilesController::progressCancelButtonClicked(CBObject*)
{
    m_shouldStop = true;
    endProgressSheet();
}

void CBMoveFilesController::endProgressSheet()
{
    if (m_progressWindow && m_sheetUp) {
        // Cleared before the sheet is ended, so a nested call finds nothing left to end.
        m_sheetUp = false;
        CBModalRunner::shared().endSheet(m_progressWindow, CBModalResponseCancelled);
    }
}

// Queues the step with no delay, giving the event loop a turn to repaint and to deliver a click on
// Cancel. The step is dropped if the controller has gone, and otherwise runs through runFirstStep,
// so its exceptions are caught as well.
void CBMoveFilesController::schedule(std::function<void()> step)
{
    std::weak_ptr<CBMoveFilesController*> guard = m_alive;
    CBPerformAfterDelay(
        [guard, step = std::move(step)] {
            if (const auto self = guard.lock(); self && *self)
                (*self)->runFirstStep(step);
        },
        0, window());
}

// Calls can nest: the Done step that ends a pass starts the next pass through here, inside its own
// guarded call. The inner call then handles the exception and the outer one returns normally.
void CBMoveFilesController::runFirstStep(const std::function<void()>& step)
{
    // Every step runs guarded, not only the first of a pass: a step that threw from the event
    // loop would otherwise leave the sheet up with nothing left to end it.
    try {
        step();
    } catch (const std::exception& exception) {
        // Once the run is finished saveAndClose returns immediately, so an exception thrown from
        // there on would vanish if it were handled here. It is passed on instead.
        if (m_phase == Phase::Finished)
            throw;
        CBSystemLog(QStringLiteral("Caught: %1\nTrace:\n%2").arg(QString::fromUtf8(exception.what()), QString()));
        CBSystemLog(QStringLiteral("Exception during collection import: %1").arg(QString::fromUtf8(exception.what())));
        // The run ends here and says what it has done, rather than leaving the sheet up.
        endProgressSheet();
        saveAndClose();
    }
}

// ---- Collecting ----

bool CBMoveFilesController::externalWanted() const
{
    // Above 2 counts as the external folder for the test and the destination alike.
    return CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesSaveImageIn) >= 2;
}

// Cleaned so that it can be compared directly with other cleaned paths; empty without a document.
QString CBMoveFilesController::imagesFolder() const
{
    return rootDocument() ? QDir::cleanPath(rootDocument()->internalCoverDirectory()) : QString();
}

// A failed fetch is logged and does not stop the run; the pass goes on with whatever came back. An
// empty entity name or a missing context gives an empty list.
QList<CBObject*> CBMoveFilesController::fetchAll(const QString& entityName) const
{
    QList<CBObject*> objects;
    CBManagedObjectContext* context = rootDocument() ? rootDocument()->managedObjectContext() : nullptr;
    if (!context || entityName.isEmpty())
        return objects;
    QString error;
    for (CBManagedObject* object : context->executeFetchRequest(CBFetchRequest(entityName), &error))
        objects.append(object);
    if (!error.isEmpty())
        CBDebugLog(QStringLiteral("Fetching %1 failed: %2").arg(entityName, error));
    return objects;
}

// Resolves the recorded path, drops owners whose file is missing, and keeps the file only if it
// lies in the place opposite to the setting. On success a new link, holding what moveOneFile needs
// later, joins m_filesToMove. Nothing is copied or changed at this stage.
bool CBMoveFilesController::shouldMoveFile(CBItem* owner, const QString& key, const QString& valueKey,
                                           const QString& setSelector)
{
    if (!owner)
        return false;
    const QString recorded = owner->valueForKeyPath(valueKey).toString();
    const QString path = CBImageStorage::processedPath(recorded);
    if (path.isEmpty())
        return false;
    const QFileInfo file(QDir::cleanPath(path));
    if (!file.isFile())
        return false;
    const QString folder = QDir::cleanPath(file.absolutePath());
    // A recorded value without a slash is a bare file name and counts as internal, wherever it
    // resolves to. With the setting at 2, "a.jpg" gives internal true and externalWanted true, so
    // the equal values mean it has to move. With the setting at 1 they differ and the file stays.
    const bool internal = !CBImageStorage::expandTilde(recorded).contains(QLatin1Char('/')) || folder == imagesFolder();
    if (internal != externalWanted())
        return false;
    // The program's own images (the format icons a pick list starts with) are never moved, so
    // they are not counted among the files to move either.
    if (folder == cbMoveFilesResourceFolder())
        return false;
    auto link = std::make_unique<CBFileLink>();
    link->setCurrentFileName(file.fileName());
    link->setCurrentFolder(folder);
    link->setItem(owner);
    link->setKeyPath(key);
    link->setSetSelector(setSelector);
    // The unique_ptr frees the link on this early return. Past it, release() hands ownership to
    // m_filesToMove.
    if (!link->hasUsableFileName())
        return false;
    m_filesToMove.append(link.release());
    return true;
}

// Starts a run from scratch, also after an earlier one has finished. A second call during a run is
// ignored, because it would delete links that the pending steps still use.
void CBMoveFilesController::startMove(CBObject*)
{
    if (m_phase == Phase::Collecting || m_phase == Phase::Moving || !rootDocument())
        return;
    // The groups point to the same links, so they are emptied along with them and before any new
    // step can read them.
    qDeleteAll(m_filesToMove);
    m_filesToMove.clear();
    m_moveGroups.clear();
    m_oneItemValue = m_allItemsValue = QStringLiteral("Preparing");
    if (m_statusLabel)
        m_statusLabel->setText(m_allItemsValue);
    m_oneItemProgress = m_allItemsProgress = 0;
    m_processCollectibleIdx = m_processLookupItemIdx = m_currentLookupItemIdx = 0;
    m_processOtherItemIdx = m_currentOtherItemIdx = m_processFileIdx = 0;
    m_filesMoved = 0;
    m_shouldStop = false;
    m_phase = Phase::Collecting;
    setProgress(0, QStringLiteral("Preparing"));
    if (m_progressWindow && !m_sheetUp) {
        m_sheetUp = true;
        std::weak_ptr<CBMoveFilesController*> guard = m_alive;
        // Keeps m_sheetUp right when the sheet closes by a route other than endProgressSheet;
        // otherwise the next run would think it is still up and not show it.
        CBModalRunner::shared().beginSheet(m_progressWindow, window(), [guard](int) {
            if (const auto self = guard.lock(); self && *self)
                (*self)->m_sheetUp = false;
        });
    }
    m_objects.clear();
    // Guarded because the first step is called directly and not through schedule. The list of
    // records is taken once here, and the whole first pass works on that copy.
    runFirstStep([this] {
        if (CBEntityArrayController* records = rootDocument()->allRootObjectsController())
            m_objects = records->arrangedObjects();
        findNextCollectible();
    });
}

// The same count is kept on two scales: 3 of 12 gives a fraction of 0.25 in m_allItemsProgress but
// 25 on the bar, and both texts end in "3/12". A total of 0 gives 0 and avoids the division.
void CBMoveFilesController::setCollectingProgress(qsizetype done, qsizetype total, const char* line, const char* status)
{
    const double fraction = total > 0 ? double(done) / double(total) : 0;
    setProgress(fraction * 100, QString::fromLatin1(line).arg(done).arg(total));
    m_allItemsValue = QString::fromLatin1(status).arg(done).arg(total);
    if (m_statusLabel)
        m_statusLabel->setText(m_allItemsValue);
    m_allItemsProgress = fraction;
}

// Emptying m_objects matters for the next pass: with its index at 0, the test "index >= size"
// holds at once and makes it load its first entity. The caller resets the indexes and fills m_keys
// itself.
void CBMoveFilesController::startNextPass(const QString& status)
{
    m_oneItemProgress = m_allItemsProgress = 0;
    m_oneItemValue = m_allItemsValue = status;
    m_shouldStop = false;
    m_objects.clear();
}

// Handles one record per turn and tries it against each image row meant for "Collectible". An
// object that is not a CBItem adds no file but still counts as done.
void CBMoveFilesController::findNextCollectible()
{
    if (m_processCollectibleIdx >= 0 && m_processCollectibleIdx < m_objects.size()) {
        if (auto* record = dynamic_cast<CBItem*>(m_objects.at(m_processCollectibleIdx))) {
            CBApplicationDelegate* delegate = cbMoveFilesDelegate();
            for (const QString& key : delegate ? delegate->updateFilesMetadataKeys() : QStringList()) {
                const _CBUpdateFilesMetadata row = delegate->updateFilesMetadataForKey(key);
                if (row.entityName == QLatin1String("Collectible") && row.isImage)
                    shouldMoveFile(record, row.key, row.fileKeyPath, row.setter);
            }
        }
        ++m_processCollectibleIdx;
        setCollectingProgress(m_processCollectibleIdx, m_objects.size(), "Collecting Images to move: %1/%2",
                              "Collecting images: %1/%2");
    }
    // Scheduled even when there was no record to handle, so that an empty list still reaches the
    // Done step, which moves on.
    schedule([this] { findCollectibleDone(); });
}

void CBMoveFilesController::findCollectibleDone()
{
    if (m_processCollectibleIdx < 0)
        m_shouldStop = true;
    // Tested before the check for the end of the pass, because startNextPass clears the flag and a
    // cancel on the last record would be lost.
    if (m_shouldStop) {
        endProgressSheet();
        saveAndClose();
        return;
    }
    if (m_processCollectibleIdx >= m_objects.size()) {
        startNextPass(QStringLiteral("Preparing"));
        m_processLookupItemIdx = m_currentLookupItemIdx = 0;
        CBApplicationDelegate* delegate = cbMoveFilesDelegate();
        m_keys = delegate ? delegate->editLookupItems() : QStringList();
        runFirstStep([this] { findNextLookupItem(); });
        return;
    }
    findNextCollectible();
}

void CBMoveFilesController::findNextLookupItem()
{
    CBApplicationDelegate* delegate = cbMoveFilesDelegate();
    // Loads the next entity once the current list is used up and skips entities without objects.
    // With A empty and B holding two items, the loop passes over A, loads B and stops with
    // m_currentLookupItemIdx at 2, one past the key in use.
    while (m_processLookupItemIdx >= m_objects.size() && m_currentLookupItemIdx < m_keys.size()) {
        const QString key = m_keys.at(m_currentLookupItemIdx++);
        m_objects = delegate ? fetchAll(delegate->editLookupItemMetadataForKey(key).entityName) : QList<CBObject*>();
        m_processLookupItemIdx = 0;
    }
    if (m_processLookupItemIdx >= 0 && m_processLookupItemIdx < m_objects.size()) {
        if (auto* value = dynamic_cast<CBItem*>(m_objects.at(m_processLookupItemIdx))) {
            const CBMoveFilesPickListImage images[] = {
                {CBFileLink::kLookupItemImageKey, "Image", "setImage:"},
                {CBFileLink::kLookupItemTemplateImageKey, "TemplateImage", "setTemplateImage:"},
                {CBFileLink::kLookupItemBackdropKey, "Backdrop", "setBackdrop:"},
            };
            for (const CBMoveFilesPickListImage& image : images)
                if (cbMoveFilesAcceptsSetter(value, QLatin1String(image.setter)))
                    shouldMoveFile(value, image.key, QLatin1String(image.valueKey), QLatin1String(image.setter));
        }
        ++m_processLookupItemIdx;
        setCollectingProgress(m_processLookupItemIdx, m_objects.size(), "Collecting pick list Item Images to move: %1/%2",
                              "Collecting pick list Item Images: %1/%2");
    }
    schedule([this] { findLookupItemDone(); });
}

void CBMoveFilesController::findLookupItemDone()
{
    if (m_processLookupItemIdx < 0)
        m_shouldStop = true;
    if (m_shouldStop) {
        endProgressSheet();
        saveAndClose();
        return;
    }
    // Both conditions are needed: the object list runs out at the end of each entity, but the pass
    // is over only when no key is left to load either.
    if (m_processLookupItemIdx >= m_objects.size() && m_currentLookupItemIdx >= m_keys.size()) {
        startNextPass(QStringLiteral("Moving"));
        m_processOtherItemIdx = m_currentOtherItemIdx = 0;
        // Only the image rows of other owners: audio, lyrics and local-link paths never move.
        m_keys.clear();
        if (CBApplicationDelegate* delegate = cbMoveFilesDelegate())
            for (const QString& key : delegate->updateFilesMetadataKeys()) {
                const _CBUpdateFilesMetadata row = delegate->updateFilesMetadataForKey(key);
                if (!CBUpdateFilesMetadataIsNull(row) && !row.entityName.isEmpty()
                    && row.entityName != QLatin1String("Collectible") && row.isImage)
                    m_keys.append(key);
            }
        runFirstStep([this] { findNextOtherItem(); });
        return;
    }
    findNextLookupItem();
}

void CBMoveFilesController::findNextOtherItem()
{
    CBApplicationDelegate* delegate = cbMoveFilesDelegate();
    // Same scheme as in the pick-list pass: used-up and empty entities are skipped, and the index
    // ends one past the loaded key.
    while (m_processOtherItemIdx >= m_objects.size() && m_currentOtherItemIdx < m_keys.size()) {
        const QString key = m_keys.at(m_currentOtherItemIdx++);
        m_objects = delegate ? fetchAll(delegate->updateFilesMetadataForKey(key).entityName) : QList<CBObject*>();
        m_processOtherItemIdx = 0;
    }
    if (m_processOtherItemIdx >= 0 && m_processOtherItemIdx < m_objects.size() && m_currentOtherItemIdx > 0) {
        // The index has already moved on, so the row belonging to m_objects is at index minus 1.
        // The check for an index above 0 keeps this lookup in range.
        const _CBUpdateFilesMetadata row = delegate->updateFilesMetadataForKey(m_keys.at(m_currentOtherItemIdx - 1));
        if (auto* owner = dynamic_cast<CBItem*>(m_objects.at(m_processOtherItemIdx)))
            shouldMoveFile(owner, row.key, row.fileKeyPath, row.setter);
        ++m_processOtherItemIdx;
        setCollectingProgress(m_processOtherItemIdx, m_objects.size(), "Collecting other images to move: %1/%2",
                              "Collecting other images: %1/%2");
    }
    schedule([this] { findOtherItemDone(); });
}

void CBMoveFilesController::findOtherItemDone()
{
    if (m_processOtherItemIdx < 0)
        m_shouldStop = true;
    if (m_shouldStop) {
        endProgressSheet();
        saveAndClose();
        return;
    }
    // When the last list and the last key are used up, collecting is complete and the links can be
    // grouped, since no more will be added.
    if (m_processOtherItemIdx >= m_objects.size() && m_currentOtherItemIdx >= m_keys.size()) {
        startMoving();
        return;
    }
    findNextOtherItem();
}

// ---- Moving ----

QString CBMoveFilesController::destinationFolder() const
{
    if (!externalWanted())
        return imagesFolder();
    const QString folder = CBImageStorage::expandTilde(
        CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesSaveImageFolder));
    // A relative folder would land wherever the program happens to run.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QString();
    return QDir::cleanPath(folder);
}

// Turns the collected links into groups and starts the move phase. The hash maps a cleaned source
// path to its position in m_moveGroups, so the sources a, b, a give two groups: a with two links
// at 0 and b with one at 1.
void CBMoveFilesController::startMoving()
{
    m_phase = Phase::Moving;
    m_oneItemValue = m_allItemsValue = QStringLiteral("Moving");
    m_oneItemProgress = m_allItemsProgress = 0;
    m_processFileIdx = 0;
    m_filesMoved = 0;
    m_shouldStop = false;
    // One entry per distinct file, so a file two records share is copied once for both.
    m_moveGroups.clear();
    QHash<QString, qsizetype> groupOfSource;
    for (CBFileLink* link : std::as_const(m_filesToMove)) {
        const QString source = QDir::cleanPath(link->sourcePath());
        const auto found = groupOfSource.constFind(source);
        if (found != groupOfSource.constEnd()) {
            m_moveGroups[*found].append(link);
        } else {
            // The size is read before the append, so it is the position the new group is about to
            // get.
            groupOfSource.insert(source, m_moveGroups.size());
            m_moveGroups.append({link});
        }
    }
    runFirstStep([this] { moveNext(); });
}

// The links of a group share one source, so the first one stands for the file. The checks come
// before the copy, so no copy is made that no record could refer to. False means the file is not
// counted as moved.
bool CBMoveFilesController::moveOneFile(const QList<CBFileLink*>& owners, const QString& destination)
{
    CBFileLink* first = owners.first();
    const QString source = QDir::cleanPath(first->sourcePath());
    QList<CBFileLink*> accepting;
    for (CBFileLink* link : owners)
        if (cbMoveFilesAcceptsSetter(link->item(), link->setSelector()))
            accepting.append(link);
    if (accepting.isEmpty() || !first->hasUsableFileName()
        || QDir::cleanPath(first->currentFolder()) == cbMoveFilesResourceFolder()) {
        CBDebugLog(QStringLiteral("NOT copied: %1").arg(first->currentFolder()));
        return false;
    }
    // A destination shorter than two characters is refused, which covers both the empty string and
    // the bare root "/". A missing folder is created, and the last test rejects a path that exists
    // but is not a folder.
    if (destination.size() < 2 || (!QFileInfo::exists(destination) && !CBDocument::createDirectory(destination))
        || !QFileInfo(destination).isDir()) {
        CBSystemLog(QStringLiteral("Failed to create image folder!"));
        return false;
    }
    // Already in place, so there is nothing to copy. Folders that differ only in case are taken to
    // be the same.
    if (QDir::cleanPath(first->currentFolder()).compare(destination, Qt::CaseInsensitive) == 0)
        return false;
    CBDebugLog(QStringLiteral("copied: [%1] to [%2/%3]").arg(source, destination, first->currentFileName()));
    const QString target = CBFileLink::copyFileIntoFolder(source, destination);
    if (target.isEmpty())
        return false;
    const QString value = CBFileLink::storedValueForPath(target);
    bool stored = false;
    for (CBFileLink* link : std::as_const(accepting))
        stored = CBSendSetter(link->item(), link->setSelector(), value) || stored;
    // The original goes with the next save that records the new paths, and only when no record
    // names it any more.
    if (stored && m_deleteOriginalFile && QDir::cleanPath(target) != source && rootDocument())
        CBImageStorage::removeAfterSave(rootDocument()->managedObjectContext(), source);
    return stored;
}

// Moves one group per turn. The index advances even when the move fails, so one bad file cannot
// stall the run and the bar still reaches 100. m_filesMoved counts files and not owners: one image
// shared by three records adds 1.
void CBMoveFilesController::moveNext()
{
    if (m_processFileIdx >= 0 && m_processFileIdx < m_moveGroups.size()) {
        if (moveOneFile(m_moveGroups.at(m_processFileIdx), destinationFolder()))
            ++m_filesMoved;
        ++m_processFileIdx;
        const qsizetype total = m_moveGroups.size();
        const QString line = QStringLiteral("Moving Images: %1/%2").arg(m_processFileIdx).arg(total);
        setProgress(double(m_processFileIdx) / double(total) * 100, line);
        m_allItemsValue = line;
        if (m_statusLabel)
            m_statusLabel->setText(line);
        m_allItemsProgress = double(m_processFileIdx) / double(total);
    }
    schedule([this] { moveDone(); });
}

void CBMoveFilesController::moveDone()
{
    // The hold is tested for being set before it is called, since calling an empty std::function
    // throws. While it answers true this step queues itself again instead of blocking, so the
    // window stays responsive, and a cancel ends the wait.
    if (cbMoveFilesHold() && cbMoveFilesHold()() && !m_shouldStop) {
        schedule([this] { moveDone(); });
        return;
    }
    if (m_processFileIdx < 0 || m_processFileIdx >= m_moveGroups.size() || m_shouldStop) {
        endProgressSheet();
        saveAndClose();
        return;
    }
    moveNext();
}

// ---- Finishing ----

void CBMoveFilesController::saveAndClose()
{
    // Makes a second call harmless, so the save and the closing message happen once per run.
    // startMove leaves this phase again.
    if (m_phase == Phase::Finished)
        return;
    m_phase = Phase::Finished;
    CBDocument* document = rootDocument();
    if (CBManagedObjectContext* context = document ? document->managedObjectContext() : nullptr) {
        QString error;
        // A failed save is logged and the run still goes on to its closing message. The context is
        // saved before the document, and the views are told to reload after both.
        if (!context->save(&error)) {
            CBDebugLog(QStringLiteral("Save error: %1").arg(error));
            CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(error, QString()));
        }
    }
    if (document) {
        document->saveDocument();
        document->tellMainWindow(QStringLiteral("reloadOutlineView"));
        document->tellMainWindow(QStringLiteral("refreshDetailView"));
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("Images Moved");
    // The message gives the number of files moved so far, also after a cancel or an exception, so
    // it can read "0 images".
    alert.informativeText = cbMoveFilesClosingText(m_filesMoved);
    alert.buttons = {QStringLiteral("OK")};
    alert.style = CBAlertStyle::Informational;
    std::weak_ptr<CBMoveFilesController*> guard = m_alive;
    CBModalRunner::shared().beginAlertSheet(alert, window(), [guard](int, bool) {
        if (const auto self = guard.lock(); self && *self)
            (*self)->alertDidEnd();
    });
}

// Runs when the closing message is dismissed, and closes the whole Move Images window, not just
// the alert.
void CBMoveFilesController::alertDidEnd()
{
    commitWindow();
    window()->close();
}
