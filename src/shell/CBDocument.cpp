/*
 * Ties one collection package on disk (store, preferences, "Images") to the objects, undo manager
 * and window that work on it. An open takes the package lock, reads the preferences, may start a
 * backup and then adds the store, migrating it if needed. Showing the window starts a pre-load
 * thread, whose continuation fills the window. Saving writes the context in place or builds a
 * whole new package beside the target. Closing must stop and wait for the pre-load thread first:
 * m_closingLock holds 1 while that step is pending and 0 when closing may go on.
 */
#include "shell/CBDocument.h"

#include "foundation/CBImageStorage.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "model/CBMusicModel.h"
#include "platform/CBConditionLock.h"
#include "platform/CBMainThread.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocumentController.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBPackageLock.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <cstdio>
#include <system_error>

// The strings are the contract: other code reaches these members by name at run time, just as
// tellMainWindow reaches the window's. A method can be renamed in C++ if its string stays; a
// changed string has to be changed at its callers too, and the compiler will not point them out.
// The register calls at the end add the keys of further groups of methods.
CB_REGISTER_CLASS(CBDocument, CBObject)
{
    cls.addKey(QStringLiteral("outlineViewType"), &CBDocument::outlineViewType, &CBDocument::setOutlineViewType);
    cls.addKey(QStringLiteral("didAddBeforeEdit"), &CBDocument::didAddBeforeEdit, &CBDocument::setDidAddBeforeEdit);
    cls.addKey(QStringLiteral("forceOpenAdd"), &CBDocument::forceOpenAdd, &CBDocument::setForceOpenAdd);
    cls.addKey(QStringLiteral("cancelXMLImport"), &CBDocument::cancelXMLImport, &CBDocument::setCancelXMLImport);
    cls.addKey(QStringLiteral("xmlFilePath"), &CBDocument::xmlFilePath, &CBDocument::setXmlFilePath);
    cls.addKey(QStringLiteral("xmlCoverPath"), &CBDocument::xmlCoverPath, &CBDocument::setXmlCoverPath);
    cls.addKey(QStringLiteral("timingStartDate"), &CBDocument::timingStartDate, &CBDocument::setTimingStartDate);
    cls.addKey(QStringLiteral("lastCollectiblesToSelect"), &CBDocument::lastCollectiblesToSelect,
               &CBDocument::setLastCollectiblesToSelect);
    cls.addKey(QStringLiteral("allowLookupItemMerge"), &CBDocument::allowLookupItemMerge,
               &CBDocument::setAllowLookupItemMerge);
    cls.addKey(QStringLiteral("shouldProceedWithUpdate"), &CBDocument::shouldProceedWithUpdate,
               &CBDocument::setShouldProceedWithUpdate);
    cls.addKey(QStringLiteral("deletedCollectibles"), &CBDocument::deletedCollectibles, &CBDocument::setDeletedCollectibles);
    cls.addKey(QStringLiteral("prevDBVersion"), &CBDocument::prevDBVersion);
    cls.addKey(QStringLiteral("regenerateStringsProgress"), &CBDocument::regenerateStringsProgress,
               &CBDocument::setRegenerateStringsProgress);
    cls.addKey(QStringLiteral("internalCoverDirectory"), &CBDocument::internalCoverDirectory);
    cls.addKey(QStringLiteral("theCollectionString"), &CBDocument::theCollectionString);
    cls.addKey(QStringLiteral("databaseName"), &CBDocument::databaseName);
    cls.addKey(QStringLiteral("layoutController"), &CBDocument::layoutController);
    cls.addKey(QStringLiteral("managedObjectContext"), &CBDocument::managedObjectContext);
    cls.addKey(QStringLiteral("allRootObjectsController"), &CBDocument::allRootObjectsController);
    cls.addKey(QStringLiteral("dirtyCollectiblesCount"), &CBDocument::dirtyCollectiblesCount);
    cls.addKey(QStringLiteral("deletedCollectiblesCount"), &CBDocument::deletedCollectiblesCount);
    cls.addOperation(QStringLiteral("saveDocument:"), &CBDocument::saveDocument);
    cls.addOperation(QStringLiteral("close"), &CBDocument::close);
    cls.addOperation(QStringLiteral("restoreBackup:"), &CBDocument::restoreBackup);
    cls.addOperation(QStringLiteral("saveDeletedCollectibles"), &CBDocument::saveDeletedCollectibles);
    cls.addOperation(QStringLiteral("savePreferencesToFile"), &CBDocument::savePreferencesToFile);
    cls.addOperation(QStringLiteral("preferenceForKey:"), &CBDocument::preferenceForKey);
    cls.addOperation(QStringLiteral("setPreference:forKey:"), &CBDocument::setPreference);
    cls.addOperation(QStringLiteral("applicationPreferenceForKey:"), &CBDocument::applicationPreferenceForKey);
    cls.addOperation(QStringLiteral("setApplicationPreference:forKey:"), &CBDocument::setApplicationPreference);
    cls.addOperation(QStringLiteral("removePreferenceForKey:"), &CBDocument::removePreferenceForKey);
    cls.addOperation(QStringLiteral("openDatabaseFolder"), &CBDocument::openDatabaseFolder);
    cls.addOperation(QStringLiteral("removeOrphanImages"), &CBDocument::removeOrphanImages);
    cls.addOperation(QStringLiteral("regenerateSearchStringsWithAlert:"), &CBDocument::regenerateSearchStringsWithAlert);
    cls.addOperation(QStringLiteral("editSelectedRootItems:"), &CBDocument::editSelectedRootItems);
    cls.addOperation(QStringLiteral("didEndEditSheetWithReturnCode:"), &CBDocument::didEndEditSheetWithReturnCode);
    cls.addOperation(QStringLiteral("selectRandom:"), &CBDocument::selectRandom);
    cls.addOperation(QStringLiteral("showLoanManager:"), &CBDocument::showLoanManager);
    cls.addOperation(QStringLiteral("showDatabaseTotals:"), &CBDocument::showDatabaseTotals);
    cls.addOperation(QStringLiteral("releaseDatabaseTotalsWindow"), &CBDocument::releaseDatabaseTotalsWindow);
    cls.addKey(QStringLiteral("dbTotalsWindow"), &CBDocument::dbTotalsWindow);
    cls.addOperation(QStringLiteral("resetProxyForKey:"), &CBDocument::resetProxyForKey);
    cls.addOperation(QStringLiteral("resetProxies"), &CBDocument::resetProxies);
    CBDocument::registerAddingKeys(cls);
    CBDocument::registerBarcodeKeys(cls);
    CBDocument::registerRemovingKeys(cls);
    CBDocument::registerToolbarKeys(cls);
    CBDocument::registerToolKeys(cls);
    CBDocument::registerXMLImportKeys(cls);
}

namespace {

const QString kImagesFolder = QStringLiteral("Images");

// One hook for the whole process, not one per document. The function-local static is built at
// first use, so it does not depend on the order in which other static objects are initialised.
std::function<bool(const QString&)>& saveStepHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

// May answer null when no product has installed a delegate, so the callers test the result before
// using it.
CBApplicationDelegate* applicationDelegate()
{
    return CBApplication::sharedApplication()->delegate();
}

// Makes two spellings of a path comparable. For something that exists the canonical path is used,
// with links followed; canonicalFilePath is empty for a missing file, so then the cleaned absolute
// path stands in, and "/c/./x/../My" compares equal to "/c/My".
QString sameFileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A name beside `path` that nothing uses yet.
QString unusedSibling(const QString& path, const QString& purpose)
{
    const QFileInfo info(path);
    QString candidate;
    do {
        // For "/c/My" and the purpose "saving" this gives a name such as "/c/.My.saving-1a2b3c4d".
        // Staying in the same folder matters: the package is later moved by a plain rename, which
        // cannot cross file systems.
        candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + purpose
                    + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    } while (QFileInfo::exists(candidate));
    return candidate;
}

// Renames the directory entry itself, so a package moves whole or not at all, however large it is.
// There is no fallback to copying: a failure is answered as false, and writeSaveAs then undoes its
// earlier steps.
bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool copyRecursively(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    // A link to a folder is not walked, so a link that points back up the tree cannot make the
    // recursion endless. The first failure ends the copy and leaves what was copied so far; the
    // caller removes the whole target folder in that case.
    if (source.isDir() && !source.isSymLink()) {
        if (!QDir().mkpath(to))
            return false;
        const QDir dir(from);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (!copyRecursively(dir.filePath(name), to + QLatin1Char('/') + name))
                return false;
        return true;
    }
    return QFile::copy(from, to);
}

// The store file and the journal files SQLite keeps beside it.
bool isStoreFile(const QString& name, const QString& storeFileName)
{
    // With the store "X_data" this takes in "X_data-wal" and "X_data-shm" but not "X_data2" or
    // "X_data.old", which are copied as ordinary contents of the package.
    return name == storeFileName || name.startsWith(storeFileName + QLatin1Char('-'));
}

// Made on every successful save when missing; a failure does not fail the save.
void ensureImagesFolder(const QString& package)
{
    const QString images = package + QLatin1Char('/') + kImagesFolder;
    if (!QFileInfo(images).isDir() && !CBDocument::createDirectory(images))
        CBSystemLog(QStringLiteral("Failed to create directory at %1").arg(images));
}

// Without a hook the step passes. A hook that answers false makes the step fail with a message of
// its own, so the caller goes through the same undo as for a real error at that place.
bool runSaveStep(const QString& step, QString* error)
{
    if (saveStepHook() && !saveStepHook()(step)) {
        if (error)
            *error = QStringLiteral("The save was stopped at the step \"%1\".").arg(step);
        return false;
    }
    return true;
}

} // namespace

// ---- Creation and release ----

CBDocument::CBDocument()
    : m_undoManager(std::make_unique<CBUndoManager>()),
      m_coordinator(std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel())),
      m_managedObjectContext(std::make_unique<CBManagedObjectContext>(m_coordinator)),
      m_allRootObjectsController(std::make_unique<CBEntityArrayController>()),
      m_outlineViewType(QStringLiteral("items")),
      // No pre-load step is pending until one starts: a document whose window never loads
      // closes at once.
      m_closingLock(std::make_unique<CBConditionLock>(0)),
      m_insertLock(std::make_unique<CBConditionLock>(0)),
      m_mainThreadGuard(std::make_unique<QObject>())
{
    // The undo manager keeps empty groups by design; registration is on only while an edit runs.
    m_undoManager->disableUndoRegistration();
    // The context gets a plain pointer to an undo manager that this document owns; the destructor
    // takes it back before the members are destroyed.
    m_managedObjectContext->setUndoManager(m_undoManager.get());
    m_allRootObjectsController->setManagedObjectContext(m_managedObjectContext.get());
    if (CBApplicationDelegate* delegate = applicationDelegate()) {
        m_managedProxies.reserve(delegate->proxyDictionaryCapacity());
        m_allRootObjectsController->setEntityName(delegate->collectibleEntityName());
    } else {
        CBDebugLog(QStringLiteral("No product: the all-collectibles controller has no entity"));
    }
}

namespace {
// The open collection whose "Images" folder CBImageStorage resolves file names in.
const CBDocument* s_imageFolderDocument = nullptr;
} // namespace

// Also ends documents that were never closed. The window goes first, because its close sequence
// still uses the preferences; then the threads end, because they work on members of this object;
// the preferences are written after that, when nothing else runs on the document.
CBDocument::~CBDocument()
{
    CBDebugLog(QStringLiteral("Dealloc CBDocument %1").arg(filePath()));
    closeMainWindow();
    // Cleared only by the document that installed it. A collection opened later may have put its
    // own folder there, and clearing that would leave the open collection without its covers.
    if (s_imageFolderDocument == this) {
        CBImageStorage::setInternalImageFolderProvider({});
        s_imageFolderDocument = nullptr;
    }
    // Raised before the join, so the pre-load thread leaves after the entity it is reading instead
    // of going through the rest of its list.
    setShouldStopPreloading(true);
    joinThreads();
    if (m_documentPreferences)
        savePreferencesToFile();
    m_outlineViewType.clear();
    m_xmlFilePath.clear();
    m_xmlCoverPath.clear();
    m_cancelXMLImport = false;
    postShowPreferencesEnabledChange();
    // The delegate may already hold the context of another collection, which has to stay. Only
    // this document's own context is withdrawn, since the pointer would dangle once the member is
    // destroyed.
    if (CBApplicationDelegate* delegate = applicationDelegate())
        if (delegate->mainDocumentContext() == m_managedObjectContext.get())
            delegate->setMainDocumentContext(nullptr);
    m_managedObjectContext->setUndoManager(nullptr);
    CBDebugLog(QStringLiteral("Dealloc complete!"));
}

// A std::thread that is destroyed while still joinable terminates the program, so both are joined
// here. close joins the pre-load thread alone; a backup that is still running then is waited for
// when the document is destroyed.
void CBDocument::joinThreads()
{
    if (m_preloadThread.joinable())
        m_preloadThread.join();
    if (m_backupThread.joinable())
        m_backupThread.join();
}

void CBDocument::postShowPreferencesEnabledChange()
{
    // Nothing is set here. The pair of calls makes observers of the delegate's key read its value
    // again, because that value can differ once a collection has opened or gone.
    if (CBApplicationDelegate* delegate = applicationDelegate()) {
        delegate->willChangeValueForKey(QStringLiteral("showPreferencesEnabled"));
        delegate->didChangeValueForKey(QStringLiteral("showPreferencesEnabled"));
    }
}

// ---- Product hooks ----

QString CBDocument::databaseName() const
{
    // storeFileName is built from this answer, so opening, saving and reverting all need a
    // subclass that gives one.
    CBRaiseAbstractMethod("-[CBDocument databaseName]");
}

QString CBDocument::databaseClass() const
{
    CBRaiseAbstractMethod("-[CBDocument databaseClass]");
}

int CBDocument::getUDFDBVersion() const
{
    return 0;
}

std::optional<QStringList> CBDocument::entitiesToLoadToCache() const
{
    // No list at all makes the pre-load thread return before it creates a context. An empty list
    // would create the context and read nothing. In both cases the continuation that fills the
    // window still runs.
    return std::nullopt;
}

void CBDocument::initializeDatabase() {}
void CBDocument::performOperationsAfterAdd() {}
void CBDocument::removeOldUserFields(const QVariantMap&) {}

QString CBDocument::localizedTemplateTextXML() const
{
    return {};
}

QString CBDocument::metadataXML() const
{
    return {};
}

std::shared_ptr<const CBManagedObjectModel> CBDocument::managedObjectModel() const
{
    return m_coordinator->managedObjectModel();
}

QString CBDocument::bundleVersion()
{
    return CBApplication::sharedApplication()->getVersionString();
}

QString CBDocument::bundleDatabaseVersion() const
{
    // readFromURL compares this as text with the version stored in the package. A store version
    // that is older, newer or merely written differently therefore counts as one to migrate.
    return QString::number(managedObjectModel()->versionNumber());
}

// ---- Package ----

QString CBDocument::filePath() const
{
    // Empty while no URL is set and for a URL that is not a local file. Callers use the empty text
    // as the sign that the document has no package yet.
    return m_fileURL.isLocalFile() ? m_fileURL.toLocalFile() : QString();
}

QString CBDocument::storeFileName() const
{
    return databaseName() + QStringLiteral("_data");
}

QUrl CBDocument::documentStoreURLFromPath(const QString& packagePath) const
{
    // Without this test an empty package path would turn into a store path in the root folder,
    // "/X_data", instead of the empty URL that callers test for.
    if (packagePath.isEmpty())
        return {};
    return QUrl::fromLocalFile(packagePath + QLatin1Char('/') + storeFileName());
}

QString CBDocument::internalCoverDirectory() const
{
    return filePath() + QLatin1Char('/') + kImagesFolder;
}

QString CBDocument::theCollectionString() const
{
    return QStringLiteral("Collection - %1").arg(QFileInfo(filePath()).fileName());
}

bool CBDocument::createDirectory(const QString& path)
{
    // Ends the recursion: an empty text, "/" and "." have no parent worth trying.
    if (path.size() < 2)
        return false;
    if (QDir().mkpath(path))
        return true;
    // mkpath already makes missing parents. When it fails, the parent is tried by itself, up the
    // path, and the full path is attempted once more after the parent exists.
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path || !createDirectory(parent))
        return false;
    return QDir().mkpath(path);
}

void CBDocument::setDocumentStoreURL(const QUrl& url)
{
    m_fileURL = url;
}

void CBDocument::setFileURL(const QUrl& url)
{
    // Worked out before m_fileURL changes, since it has to name the store inside the package the
    // document is leaving.
    const QUrl current = documentStoreURLFromPath(filePath());
    // When the coordinator's store is the one inside the old package, its path follows the move:
    // from "/a/My" to "/b/My" the store path becomes "/b/My/X_data". If the folder has already
    // been moved, both old paths are missing and sameFileKey compares their cleaned texts. After
    // writeSaveAs the coordinator already names the new place, so the test fails and the path
    // stays.
    if (!current.isEmpty() && m_coordinator->hasPersistentStore()
        && sameFileKey(m_coordinator->storePath()) == sameFileKey(current.toLocalFile())) {
        const QUrl moved = documentStoreURLFromPath(url.toLocalFile());
        if (!moved.isEmpty())
            m_coordinator->setStorePath(moved.toLocalFile());
    }
    setDocumentStoreURL(url);
    if (url.toLocalFile().isEmpty())
        return;
    QString why;
    // readFromURL refuses to open without the lock; here the document already has its new place,
    // so a lock that cannot be had is logged and the document stays open.
    m_packageLock = CBPackageLock::acquire(url.toLocalFile(), &why);
    if (!m_packageLock)
        CBSystemLog(QStringLiteral("The collection %1 is open without its lock: %2").arg(url.toLocalFile(), why));
}

// ---- Store ----

std::unique_ptr<CBManagedObjectContext> CBDocument::managedObjectContextFromMainStore() const
{
    // The new context shares the coordinator and nothing else. The pre-load thread can fetch
    // through it without touching the main context, its objects or its unsaved changes.
    return std::make_unique<CBManagedObjectContext>(m_managedObjectContext->persistentStoreCoordinator());
}

bool CBDocument::isDocumentEdited() const
{
    return m_managedObjectContext->hasChanges();
}

// ---- Opening ----

bool CBDocument::readFromURL(const QUrl& url, const QString& type, QString* error)
{
    CBDebugLog(QStringLiteral("readFromURL: %1 ofType: %2").arg(url.toString(), type));
    const QString path = url.toLocalFile();
    const QUrl storeURL = documentStoreURLFromPath(path);
    // Checked before the coordinator is asked, because writeSaveAs uses the same coordinator call
    // to begin a new store: a wrong path has to end in an error, not in an empty collection. The
    // message tells a missing folder from a folder without a store.
    if (storeURL.isEmpty() || !QFileInfo(storeURL.toLocalFile()).isFile()) {
        if (error)
            *error = !QFileInfo(path).isDir()
                         ? QStringLiteral("There is no collection folder at %1.").arg(QDir::toNativeSeparators(path))
                         : QStringLiteral("The folder %1 holds no collection store (%2).")
                               .arg(QDir::toNativeSeparators(path), storeFileName());
        return false;
    }
    // One program per package: another that has it open refuses this open before anything of
    // the package is read or written.
    std::shared_ptr<CBPackageLock> lock = CBPackageLock::acquire(path, error);
    // The lock is taken into a local first, so a refused open leaves the document with the lock it
    // already had.
    if (!lock)
        return false;
    m_packageLock = std::move(lock);

    readOrCreateDocumentPreferences(path);
    const QVariantMap* preferences = documentPreferences();
    const QVariant stored = preferences ? preferences->value(kPreferencesDatabaseVersion) : QVariant();
    // A missing version becomes a null text, which prevDBVersion keeps apart from a stored one.
    // With a model of version 12, a stored "11" or no entry at all asks for a migration and a
    // stored "12" does not.
    m_prevDBVersion = CBIsNil(stored) ? QString() : stored.toString();
    m_shouldMigrate = m_prevDBVersion.isNull() || m_prevDBVersion != bundleDatabaseVersion();

    if (CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesAutomaticallyBackup)) {
        if (!preferenceForKey(kPreferenceOldBackupsHasMoved).toBool())
            moveOldBackups(url);
        if (!preferenceForKey(kPreferenceJustRestored).toBool()) {
            // The run tells this collection's copies from those of another of the same name by
            // its identity, which it needs before the stamps below would give it one.
            if (const QVariantMap* preferences = documentPreferences();
                preferences && !preferences->contains(kSyncPersistDBGUID)) {
                setPreference(CBString::UUID(), kSyncPersistDBGUID);
                savePreferencesToFile();
            }
            startBackupThread(url);
        }
    }
    // Only the open right after a restore skips its run.
    removePreferenceForKey(kPreferenceJustRestored);

    // May be null. The panel is then neither shown nor hidden, and the open runs the same way.
    CBApplicationDelegate* delegate = applicationDelegate();
    if (delegate)
        delegate->showLoadingPanel(m_shouldMigrate);

    // A migration rewrites the store: the copy is made of the store as it was.
    if (m_shouldMigrate && m_backupThread.joinable())
        m_backupThread.join();
    QString message;
    bool ok = configurePersistentStoreCoordinatorForURL(storeURL, type, &message);
    if (ok) {
        // Numbers cached for another collection's store mean nothing here.
        CBItem::resetUniqueIDCache();
        ok = readFromFileWrapper(path, error);
    } else {
        CBDebugLog(QStringLiteral("Error: %1").arg(message));
        if (error)
            *error = message;
    }
    // Reached after success and after failure alike, since neither branch above returns early;
    // otherwise the loading panel would stay up behind the error.
    if (delegate)
        delegate->hideLoadingPanel();
    return ok;
}

bool CBDocument::readFromFileWrapper(const QString& packagePath, QString*)
{
    // Read once per open: the preferences held came from this package when the open began (from
    // its file, found unreadable there, or made new because it had none).
    const QString file = packagePath + QStringLiteral("/preferences.plist");
    // Reads again in two cases: when no preferences are held and the file was not found unreadable
    // either, or when the ones held came from another package's file. An unreadable file is not
    // tried a second time.
    if ((!m_documentPreferences && !m_preferencesUnreadable) || (!m_preferencesFile.isEmpty() && m_preferencesFile != file))
        readOrCreateDocumentPreferences(packagePath);
    CBDebugLog(QStringLiteral("Set DB Version: %1").arg(preferenceForKey(kPreferencesDatabaseVersion).toString()));
    // Stamped only here, after the store has been added. If the migration fails, the package keeps
    // its old version, and the next open again sees a difference and tries once more.
    setPreference(bundleDatabaseVersion(), kPreferencesDatabaseVersion);
    setPreference(bundleVersion(), kPreferencesApplicationVersion);
    // Null when the preference file could not be read; then no identity or count is made up for
    // the collection. The contains tests keep stored values: a new identity on each open would
    // make the same collection look like another one to its backups.
    if (const QVariantMap* preferences = documentPreferences()) {
        if (!preferences->contains(kSyncPersistLastUpdateCount))
            setPreference(qlonglong(-1), kSyncPersistLastUpdateCount);
        if (!preferences->contains(kSyncPersistDBGUID))
            setPreference(CBString::UUID(), kSyncPersistDBGUID);
        // A revert reads the list again: identities already held are not repeated.
        for (const QVariant& identity : preferences->value(kPreferencesDeletedGUIDs).toList())
            addDeletedCollectible(identity.toString());
        m_deletedCollectiblesLoaded = true;
    }
    savePreferencesToFile();
    return true;
}

bool CBDocument::configurePersistentStoreCoordinatorForURL(const QUrl& storeURL, const QString&, QString* error)
{
    CBPersistentStoreCoordinator::Options options;
    // Lets the coordinator bring a store of an earlier model up to date while adding it.
    // writeSaveAs adds its new store without this option, because a store it has just begun has
    // nothing to migrate.
    options.migrate = true;
    return m_coordinator->addPersistentStore(storeURL.toLocalFile(), options, error);
}

// ---- Saving ----

void CBDocument::setSaveStepHookForTesting(std::function<bool(const QString&)> hook)
{
    saveStepHook() = std::move(hook);
}

bool CBDocument::writeSafelyToURL(const QUrl& url, const QString&, CBSaveOperation operation, QString* error)
{
    const QString target = url.toLocalFile();
    if (target.isEmpty()) {
        if (error)
            *error = QStringLiteral("The collection has no place to be saved to.");
        return false;
    }
    if (operation == CBSaveOperation::SaveAs) {
        // Without this stop, writeSaveAs would set aside the very package it copies from. The
        // comparison goes through sameFileKey, so a link or another spelling of the same folder is
        // recognised too.
        if (!filePath().isEmpty() && sameFileKey(filePath()) == sameFileKey(target))
            return true;
        // A package another running program has open is not replaced under it.
        if (const QString holder = CBPackageLock::heldElsewhere(target); !holder.isEmpty()) {
            if (error)
                *error = holder;
            return false;
        }
        return writeSaveAs(target, error);
    }
    QString message;
    // The hook comes first, and the context is not saved when it refuses. Either one fills the
    // message. On failure the context keeps its changes, so a later save can still write them.
    if (!runSaveStep(QStringLiteral("context"), &message) || !m_managedObjectContext->save(&message)) {
        CBSystemLog(QStringLiteral("Save error: %1").arg(message));
        CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(message, target));
        if (error)
            *error = message;
        return false;
    }
    // The platform stamps no attributes of its own on a package folder here.
    ensureImagesFolder(target);
    return true;
}

// The package is built in a hidden folder beside the target and takes the target's place only
// when it is whole; a target that exists is set aside until the collection's own save succeeded,
// so a failure at any step leaves it as it was and the document on its old package.
bool CBDocument::writeSaveAs(const QString& target, QString* error)
{
    const QString oldPackage = filePath();
    // False for a document that has no package or store yet. It then begins a new store instead of
    // copying one, and there are no other contents to bring along.
    const bool hadPackage = !oldPackage.isEmpty() && m_coordinator->hasPersistentStore();
    const QString oldStorePath = hadPackage ? m_coordinator->storePath() : QString();
    const QString building = unusedSibling(target, QStringLiteral("saving"));
    const QString storeName = storeFileName();
    QString message;
    bool storeMoved = false;
    QString setAside;

    // The one way out for failures. The coordinator is pointed back at the old store, or loses the
    // new one if there was none before, and only then is the half-built folder deleted, so it does
    // not go on naming a store whose files are gone.
    auto fail = [&](const QString& why) {
        if (storeMoved) {
            if (hadPackage)
                m_coordinator->setStorePath(oldStorePath);
            else
                m_coordinator->removePersistentStore();
        }
        QDir(building).removeRecursively();
        CBSystemLog(QStringLiteral("Save error: %1").arg(why));
        if (error)
            *error = why;
        return false;
    };

    if (!QDir().mkpath(building))
        return fail(QStringLiteral("The folder %1 could not be created.").arg(building));

    const QString buildingStore = building + QLatin1Char('/') + storeName;
    if (!runSaveStep(QStringLiteral("store"), &message))
        return fail(message);
    // With a package, the store is copied into the new folder and the coordinator moves over to
    // the copy; without one, an empty store is begun there. The copy holds what was last saved:
    // the unsaved changes follow at the "context" step.
    if (hadPackage ? !m_coordinator->migratePersistentStore(buildingStore, &message)
                   : !m_coordinator->addPersistentStore(buildingStore, &message))
        return fail(message);
    // From here on a failure has to undo the coordinator's move as well, which the lambda above
    // decides by this flag.
    storeMoved = true;

    if (hadPackage) {
        if (!runSaveStep(QStringLiteral("contents"), &message))
            return fail(message);
        const QDir old(oldPackage);
        for (const QString& name : old.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            // The store is already in the new folder, and old journal files must not land beside
            // it, since they belong to the old store file. A lock file speaks for the package it
            // lies in and is not carried over.
            if (isStoreFile(name, storeName) || CBPackageLock::isLockFileName(name))
                continue;
            if (!copyRecursively(old.filePath(name), building + QLatin1Char('/') + name))
                return fail(QStringLiteral("%1 could not be copied into the new collection.").arg(old.filePath(name)));
        }
    }

    // exists follows links and answers false for a link whose target is gone, yet such a link
    // still occupies the name. The rename then moves the link itself, not what it points to.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        setAside = unusedSibling(target, QStringLiteral("replaced"));
        if (!renamePath(target, setAside))
            return fail(QStringLiteral("%1 could not be replaced.").arg(target));
    }
    auto restoreTarget = [&] {
        if (!setAside.isEmpty())
            renamePath(setAside, target);
    };
    // Both folders lie side by side, so the finished package appears under the target name in one
    // step. If that fails, the package set aside takes its name back.
    if (!renamePath(building, target)) {
        restoreTarget();
        return fail(QStringLiteral("The new collection could not be moved to %1.").arg(target));
    }
    // The rename moved the store file, so the coordinator has to learn the new path before the
    // context saves through it.
    m_coordinator->setStorePath(target + QLatin1Char('/') + storeName);

    // The pending changes are written into the new package; the old one stays as it was last
    // saved. This comes after the move, so the replaced package is kept until the changes are
    // known to be written.
    if (!runSaveStep(QStringLiteral("context"), &message) || !m_managedObjectContext->save(&message)) {
        CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(message, target));
        // Undone in reverse order: the new package returns to its hidden name, which frees the
        // target name for the package set aside and lets fail delete the new one under the path it
        // knows.
        renamePath(target, building);
        restoreTarget();
        return fail(message);
    }
    // The new collection is complete and saved by now, so a remainder that cannot be deleted is
    // logged and does not make the save fail.
    if (!setAside.isEmpty() && !QDir(setAside).removeRecursively() && !QFile::remove(setAside))
        CBSystemLog(QStringLiteral("The replaced collection could not be removed from %1").arg(setAside));

    ensureImagesFolder(target);
    return true;
}

bool CBDocument::saveDocument(CBObject*)
{
    QString error;
    if (trySave(&error))
        return true;
    // Told when it leaves changes unsaved; a collection with none loses nothing.
    if (isDocumentEdited())
        tellSaveFailure(error);
    return false;
}

bool CBDocument::trySave(QString* error)
{
    const QFileInfo package(filePath());
    if (package.exists())
        m_fileModificationDate = package.lastModified();
    QString message;
    if (!writeSafelyToURL(m_fileURL, m_fileType, CBSaveOperation::Save, &message)) {
        CBDebugLog(QStringLiteral("Saving failed: %1").arg(message));
        // A failure without a message gets a text of its own. tellSaveFailure compares the reason
        // with the last one told, which is empty after a successful save, so an empty reason would
        // pass as already told and no alert would appear.
        m_lastSaveFailure = message.isEmpty() ? QStringLiteral("The changes could not be written.") : message;
        if (error)
            *error = m_lastSaveFailure;
        return false;
    }
    m_lastSaveFailure.clear();
    m_toldSaveFailure.clear();
    return true;
}

void CBDocument::tellSaveFailure(const QString& reason)
{
    // Saves follow edits and the window's activation: while the same cause stays (a full disk),
    // one alert says it; the next successful save ends it.
    if (reason == m_toldSaveFailure)
        return;
    // Recorded before the alert runs. A save set off while the alert is up then finds the same
    // cause already told and does not open a second one.
    m_toldSaveFailure = reason;
    CBAlert alert;
    alert.messageText = QStringLiteral("The collection \"%1\" could not be saved.").arg(QFileInfo(filePath()).fileName());
    alert.informativeText = reason
                            + QStringLiteral(" Your changes are kept while the program runs and are saved when a save "
                                             "succeeds; quitting asks first.");
    alert.style = CBAlertStyle::Critical;
    CBModalRunner::shared().runAlert(alert);
}

bool CBDocument::saveBeforeQuitting()
{
    // Loops until the changes are written, given up or the quit is called off. With nothing
    // unsaved it answers true at once and no alert is shown.
    while (isDocumentEdited()) {
        QString error;
        if (trySave(&error))
            return true;
        CBAlert alert;
        alert.messageText = QStringLiteral("The changes to the collection \"%1\" could not be saved.")
                                .arg(QFileInfo(filePath()).fileName());
        alert.informativeText = error + QStringLiteral(" If you quit now, they are lost.");
        alert.buttons = {QStringLiteral("Save Again"), QStringLiteral("Quit Anyway"), QStringLiteral("Cancel")};
        alert.style = CBAlertStyle::Critical;
        // This alert has told the cause, so an ordinary save that fails the same way after a
        // cancelled quit stays quiet.
        m_toldSaveFailure = error;
        const int answer = CBModalRunner::shared().runAlert(alert);
        // "Quit Anyway" answers true with the changes still in the context; m_changesGivenUp
        // records that this was chosen. "Save Again" goes round the loop, and another answer, such
        // as Cancel, keeps the program running.
        if (answer == CBAlertSecondButtonReturn) {
            CBSystemLog(QStringLiteral("Quitting without saving the changes to %1: %2").arg(filePath(), error));
            m_changesGivenUp = true;
            return true;
        }
        if (answer != CBAlertFirstButtonReturn)
            return false;
    }
    return true;
}

bool CBDocument::revertToContentsOfURL(const QUrl& url, const QString& type, QString* error)
{
    const QUrl storeURL = documentStoreURLFromPath(url.toLocalFile());
    // readFromURL adds the store again further down, so the one already attached is let go first.
    // A store at another path is left attached.
    if (m_coordinator->hasPersistentStore() && sameFileKey(m_coordinator->storePath()) == sameFileKey(storeURL.toLocalFile()))
        m_coordinator->removePersistentStore();
    // The platform's revert: forget what is in memory and read the package again. The reset
    // destroys the objects the controller holds: it lets go of them first.
    m_allRootObjectsController->forgetContent();
    m_managedObjectContext->reset();
    // The recorded actions refer to objects that the reset has just destroyed; undoing one of them
    // would reach into freed objects.
    m_undoManager->removeAllActions();
    resetProxies();
    const bool read = readFromURL(url, type, error);
    // The field list named objects the reset destroyed.
    if (CBDocumentState* state = CBDocumentState::of(m_managedObjectContext.get()))
        state->loadUserDefinedFields();
    return read;
}

// ---- Windows ----

QString CBDocument::mainWindowControllerClassName() const
{
    return QStringLiteral("CBLayoutWindowController");
}

void CBDocument::makeWindowControllers()
{
    if (m_mainWindowController)
        return;
    // The main window lives in a layer above the document: made by class name.
    m_mainWindowController.reset(CBClass::instantiate(mainWindowControllerClassName()));
    if (!m_mainWindowController) {
        CBDebugLog(QStringLiteral("No main window: the document runs its window-loaded steps itself"));
        return;
    }
    // m_mainWindowController owns the window controller; m_layoutController and the list hold
    // plain pointers to it. closeMainWindow has to clear both before the owner lets go.
    m_layoutController = m_mainWindowController.get();
    m_windowControllers.append(m_layoutController);
}

void CBDocument::showWindows()
{
    const auto shown = [] {
        if (CBApplicationDelegate* delegate = applicationDelegate())
            delegate->collectionWindowDidShow();
    };
    // A second call only brings the loaded window forward. The steps below belong to the first
    // showing and would otherwise hand the document to the window again and close the other
    // documents again.
    if (m_windowLoaded) {
        if (m_layoutController && m_layoutController->respondsToSelector(QStringLiteral("showWindow")))
            m_layoutController->performSelector(QStringLiteral("showWindow"));
        shown();
        return;
    }
    if (m_layoutController && m_layoutController->respondsToSelector(QStringLiteral("loadWindow")))
        m_layoutController->performSelector(QStringLiteral("loadWindow"));
    // The window-loaded step below starts the pre-load step, whose continuation rebuilds the
    // folder tree: the window, given the document while waking, leaves that build to it.
    m_willContinueOpening = !m_preloadThread.joinable() && !m_finishedOpening;
    // awakeFromNib gives the window its document and closes the other documents;
    // windowControllerDidLoadNib then records this collection as the last one opened and starts
    // the pre-load thread. Both run without a window too, so a document opened with none still
    // finishes opening.
    awakeFromNib();
    windowControllerDidLoadNib(m_layoutController);
    if (m_layoutController && m_layoutController->respondsToSelector(QStringLiteral("showWindow")))
        m_layoutController->performSelector(QStringLiteral("showWindow"));
    shown();
}

void CBDocument::closeMainWindow()
{
    // The window's close sequence reads and writes the preferences: it runs while the document
    // is whole.
    m_windowControllers.clear();
    // The plain pointer goes before the object does. If the window's destruction calls back into
    // this document, tellMainWindow finds no window and skips the call. Calling this again is
    // harmless, as there is nothing left to release.
    m_layoutController = nullptr;
    m_mainWindowController.reset();
}

void CBDocument::tellMainWindow(const QString& selector, const QVariantList& arguments)
{
    // The window is reached by name because its class lies in a layer above this one. A missing
    // window and a window without the method are treated alike: one debug line, and the caller
    // goes on.
    if (m_layoutController && m_layoutController->respondsToSelector(selector))
        m_layoutController->performSelector(selector, arguments);
    else
        CBDebugLog(QStringLiteral("No main window: %1 skipped").arg(selector));
}

void CBDocument::awakeFromNib()
{
    // The list is copied out before the window is told anything, because the window may change the
    // preferences while it takes the document. windowControllerDidLoadNib removes this key, so it
    // has to run after this method has read it.
    const QVariantMap* preferences = documentPreferences();
    const QVariantList oldFolders = preferences ? preferences->value(kPreferencesFolderArrayFormat.arg(0)).toList()
                                                : QVariantList();
    if (!oldFolders.isEmpty())
        tellMainWindow(QStringLiteral("setAfterUpgradingNewMainScreenWithCol:"), {true});
    tellMainWindow(QStringLiteral("setDocument:"), {CBVariant(this)});
    if (!oldFolders.isEmpty()) {
        // Can be asked only after setDocument:, once the window has a document to take its folder
        // group from. If there is no group, an empty value is passed on in place of its UUID.
        const QString getter = QStringLiteral("getCurrentFolderGroup");
        if (m_layoutController && m_layoutController->respondsToSelector(getter)) {
            CBObject* set = CBObjectFromVariant(m_layoutController->performSelector(getter));
            tellMainWindow(QStringLiteral("changeFolderGrouping:"), {set ? set->valueForKey(QStringLiteral("UUID")) : QVariant()});
        } else {
            CBDebugLog(QStringLiteral("No main window: %1 skipped").arg(getter));
        }
    }
    convertSelectedFolderGroup();

    const QString fontName = applicationPreferenceForKey(kCBPreferencesFontName).toString();
    if (!fontName.isEmpty()) {
        CBApplication* application = CBApplication::sharedApplication();
        // A missing or zero size still sets the font's name, but the default font is left as it
        // is, since QFont warns about and ignores a point size that is not positive.
        const double size = CBUserDefaults::doubleValue(applicationPreferenceForKey(kCBPreferencesFontPointSize));
        application->setDefaultFontName(fontName);
        if (size > 0) {
            QFont font(fontName);
            font.setPointSizeF(size);
            application->setDefaultFont(font);
        }
    }

    CBApplication::sharedApplication()->closeDocumentsExcept(this);
    // Covers recorded by file name lie in this collection's "Images" (read on any thread: the
    // path is copied).
    CBImageStorage::setInternalImageFolderProvider([folder = internalCoverDirectory()] { return folder; });
    s_imageFolderDocument = this;
    m_lastCollectiblesToSelect.clear();
    m_editObjectsArrayController.reset(CBClass::instantiate(QStringLiteral("CBArrayController")));
    if (!m_editObjectsArrayController)
        CBDebugLog(QStringLiteral("No array controller class: no edit array controller"));
}

void CBDocument::windowControllerDidLoadNib(CBObject*)
{
    // The steps below run once per document, and showWindows reads the same flag to tell a first
    // showing from a later one.
    if (m_windowLoaded)
        return;
    m_windowLoaded = true;
    QString lastURL = m_fileURL.toString();
    while (lastURL.startsWith(QLatin1Char('/')))
        lastURL.remove(0, 1);
    while (lastURL.endsWith(QLatin1Char('/')))
        lastURL.chop(1);
    CBUserDefaults::standardUserDefaults().setObject(lastURL, kPreferencesLastOpenFileURL);
    // Written at once: a program that does not get to quit in order still reopens it.
    CBUserDefaults::standardUserDefaults().synchronize();
    postShowPreferencesEnabledChange();
    // Starts the thread before the preferences are completed below. The continuation is queued
    // rather than called, so it does not run in the middle of this method.
    initCoreDataCache();

    CBApplicationDelegate* delegate = applicationDelegate();
    CBDocument* open = CBApplication::sharedApplication()->mainWindowDocument();
    const QVariantMap* openPreferences = open ? open->documentPreferences() : nullptr;
    if (!openPreferences || !openPreferences->contains(kPreferencesAutoIncrementIndexNumber)) {
        if (m_preferencesUnreadable) {
            CBDebugLog(QStringLiteral("The preference file is unreadable: the collection goes without document preferences"));
        } else {
            // A collection of an older version keeps what it has (sync identity, versions, deleted
            // identities): only the keys it lacks come from "User". A new one starts from "User".
            if (m_documentPreferences)
                addMissingUserPreferences();
            else
                readOrCreateDocumentPreferences(QString());
            if (delegate)
                delegate->setAutoIncrementIndexNumber(true);
        }
    }
    if (delegate && delegate->currentIndexNumber() == 0)
        delegate->setCurrentIndexNumber(0);
    const QString folderArray = kPreferencesFolderArrayFormat.arg(0);
    if (!applicationPreferenceForKey(folderArray).toList().isEmpty()) {
        removePreferenceForKey(folderArray);
        CBUserDefaults::standardUserDefaults().removeObjectForKey(folderArray);
    }
    tellPackageFaults();
}

void CBDocument::tellPackageFaults()
{
    // Static, so it lasts for the run of the program and is shared by all documents: closing a
    // collection and opening it again does not repeat an alert for the same cause.
    static QSet<QString> told;
    const QString name = QFileInfo(filePath()).fileName();
    auto tell = [&](const QString& cause, const QString& message, const QString& detail) {
        if (told.contains(cause))
            return;
        told.insert(cause);
        CBSystemLog(QStringLiteral("%1 %2").arg(message, detail));
        CBAlert alert;
        alert.messageText = message;
        alert.informativeText = detail;
        CBModalRunner::shared().runAlert(alert);
    };
    // The file and the problem together form the cause, so a new problem in the same file is told
    // again. The folder check below uses the path alone.
    if (m_preferencesUnreadable)
        tell(m_preferencesFile + QLatin1Char('\n') + m_preferencesProblem,
             QStringLiteral("The settings of the collection \"%1\" cannot be read.").arg(name),
             m_preferencesProblem
                 + QStringLiteral(" The collection opens with the standard settings; the file is left as it is."));
    const QFileInfo images(internalCoverDirectory());
    // A missing "Images" is no fault, since the next successful save makes it. isSymLink is asked
    // as well because exists answers false for a link that leads nowhere, and such a link still
    // blocks the name.
    if ((images.exists() || images.isSymLink()) && !images.isDir())
        tell(images.absoluteFilePath(),
             QStringLiteral("The \"Images\" of the collection \"%1\" is not a folder.").arg(name),
             QStringLiteral("%1 is not a folder. The collection opens without its covers and pictures, and none "
                            "can be added until it is one; what is there is left as it is.")
                 .arg(QDir::toNativeSeparators(images.absoluteFilePath())));
}

QList<CBCollectible*> CBDocument::allRootObjects() const
{
    // Taken from the arranged list, so the controller's order applies and a filter set on it
    // narrows the result. Objects of another class are left out, which can make the answer shorter
    // than the list.
    const QList<CBObject*>& objects = m_allRootObjectsController->arrangedObjects();
    QList<CBCollectible*> collectibles;
    collectibles.reserve(objects.size());
    for (CBObject* object : objects)
        if (auto* collectible = dynamic_cast<CBCollectible*>(object))
            collectibles.append(collectible);
    return collectibles;
}

// ---- Pre-load step ----

void CBDocument::initCoreDataCache()
{
    // A thread stays joinable after its function has ended, until it is joined. The test therefore
    // also holds back a second pre-load once the first has finished.
    if (m_preloadThread.joinable())
        return;
    // Raised before the thread exists, so a close that comes first waits for it.
    m_closingLock->lock();
    m_closingLock->unlockWithCondition(1);
    m_isPreloading = true;
    try {
        m_preloadThread = std::thread([this] { initCoreDataCacheThread(); });
    } catch (const std::system_error& failure) {
        // Without a thread nobody would set the condition back to 0, and waitForPreloadStep would
        // block for good. The continuation is queued all the same, because it is what fills the
        // window.
        CBSystemLog(QStringLiteral("The pre-load step could not start: %1").arg(QString::fromLocal8Bit(failure.what())));
        m_isPreloading = false;
        m_closingLock->lock();
        m_closingLock->unlockWithCondition(0);
        CBPerformAfterDelay([this] { continueInitCoreData(); }, 0, m_mainThreadGuard.get());
    }
}

void CBDocument::initCoreDataCacheThread()
{
    CBDebugLog(QStringLiteral("Lock when condition: PREVENT_CLOSING"));
    // initCoreDataCache set the condition to 1 before it started this thread, so the lock is had
    // at once. It is held for the whole step, and that is what makes a close wait.
    m_closingLock->lockWhenCondition(1);
    CBDebugLog(QStringLiteral("Lock acquired"));
    {
        // However the step ends, closing may go on.
        struct Release
        {
            CBDocument* document;
            ~Release()
            {
                document->m_isPreloading = false;
                document->m_closingLock->unlockWithCondition(0);
                CBDebugLog(QStringLiteral("Lock released"));
            }
        } release{this};
        // An exception that leaves a thread's function terminates the program; the guard keeps it
        // inside the step, so the lock is released and the continuation is still queued.
        CBRunGuarded("The pre-load step", [this] {
            const std::optional<QStringList> entities = entitiesToLoadToCache();
            if (!entities)
                return;
            // Lives inside the guarded function and is destroyed at its end, before `release`
            // opens the lock. A close that gets through therefore does not meet a context still
            // reading from the store.
            std::unique_ptr<CBManagedObjectContext> context = managedObjectContextFromMainStore();
            for (const QString& name : *entities) {
                if (!managedObjectModel()->entityNamed(name)) {
                    CBSystemLog(QStringLiteral("Entity with name %1 does not exist!").arg(name));
                } else {
                    // Caught for each entity by itself, so one that cannot be read is logged and
                    // the following ones are still tried.
                    try {
                        QString error;
                        context->executeFetchRequest(CBFetchRequest(name), &error);
                        if (!error.isEmpty())
                            CBSystemLog(QStringLiteral("Error prefetching: %1 => %2").arg(name, error));
                    } catch (const CBException& exception) {
                        CBSystemLog(QStringLiteral("Exception caught %1: %2").arg(exception.name(), exception.reason()));
                    }
                }
                // Asked once per entity, after its fetch. With three entities and a stop raised
                // during the second, the second is still read and the third is not, so a close
                // waits for one fetch at most.
                if (shouldStopPreloading())
                    break;
            }
        });
    }
    // Queued after the lock has been released and also after an early stop. If the document was
    // closed meanwhile, the continuation sees m_closed and does nothing.
    CBPerformAfterDelay([this] { continueInitCoreData(); }, 0, m_mainThreadGuard.get());
}

void CBDocument::continueInitCoreData()
{
    m_willContinueOpening = false;
    if (m_closed)
        return;
    // A loading step that fails is logged and the open goes on: the window's tree is built only
    // below, so stopping here would leave the window without one.
    if (CBApplicationDelegate* delegate = applicationDelegate()) {
        // The context is made the main one before the delegate is asked for the main document's
        // state, so that the state found is this collection's and not that of the one before.
        delegate->setMainDocumentContext(m_managedObjectContext.get());
        if (CBDocumentState* state = delegate->mainDocumentState())
            CBRunGuarded("Loading the user fields", [state] { state->loadUserDefinedFields(); });
    }
    CBRunGuarded("Post-loading processing", [this] { performPostLoadingProcessing(); });
    // The list's columns are cleared and added again before the sorting is applied and the tree
    // rebuilt. Each call goes through tellMainWindow, so without a window they are skipped and the
    // open still reaches its end.
    tellMainWindow(QStringLiteral("removeAllColumnsFromListTable"));
    tellMainWindow(QStringLiteral("addColumnsToListTable"));
    tellMainWindow(QStringLiteral("applyPrefsSorting"));
    tellMainWindow(QStringLiteral("reloadOutlineView"));
    tellMainWindow(QStringLiteral("setupTableColumns"));
    tellMainWindow(QStringLiteral("updateStatisticsMenu"));
    tellMainWindow(QStringLiteral("updateSyncStatus:"), {false});
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesHideAlphabetBar) == 1) {
        CBApplicationDelegate* delegate = applicationDelegate();
        if (delegate && delegate->respondsToSelector(QStringLiteral("showAlphabetBar:")))
            delegate->performSelector(QStringLiteral("showAlphabetBar:"), {QVariant()});
        else
            CBDebugLog(QStringLiteral("No alphabet bar to show"));
    }
    // showWindows reads this to tell whether a continuation is still to come.
    m_finishedOpening = true;
}

// ---- Closing ----

void CBDocument::waitForPreloadStep()
{
    CBDebugLog(QStringLiteral("Lock when condition: CAN_CLOSE"));
    // Blocks until the condition is 0, then gives the lock back with the same condition. It
    // therefore uses nothing up: close can wait again after canCloseDocument has, and both get
    // through.
    m_closingLock->lockWhenCondition(0);
    CBDebugLog(QStringLiteral("Lock acquired"));
    m_closingLock->unlockWithCondition(0);
    CBDebugLog(QStringLiteral("Lock release"));
}

bool CBDocument::canCloseDocument()
{
    // The stop is asked for before the wait; the other way round, the wait would last until every
    // entity had been read.
    setShouldStopPreloading(true);
    waitForPreloadStep();
    // Waits in the same way for an insert that is still going, so that the question about unsaved
    // changes below also covers what it added.
    m_insertLock->lockWhenCondition(0);
    m_insertLock->unlockWithCondition(0);
    CBDebugLog(QStringLiteral("Calling super canclosedocument"));
    bool canClose = true;
    if (isDocumentEdited()) {
        CBAlert alert;
        alert.messageText = QStringLiteral("Do you want to save the changes made to the collection \"%1\"?")
                                .arg(QFileInfo(filePath()).fileName());
        alert.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
        alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")};
        const int answer = CBModalRunner::shared().runAlert(alert);
        // "Save" closes only if the save succeeds, so a failed one leaves the document open with
        // its changes. "Don't Save" closes at once, and another answer keeps the document open.
        canClose = answer == CBAlertFirstButtonReturn ? saveDocument() : answer == CBAlertThirdButtonReturn;
    }
    CBDebugLog(QStringLiteral("deleged Calling super canclosedocument"));
    return canClose;
}

void CBDocument::close()
{
    // A repeated call does nothing. Unsaved changes are neither written nor asked about in this
    // method; canCloseDocument does that and has to come before it.
    if (m_closed)
        return;
    // Leaving the document controller may drop the last other hold on this document.
    const std::shared_ptr<CBDocument> keep = weak_from_this().lock();
    // The queued continuation will not run for a closed document.
    m_willContinueOpening = false;
    cancelOpenEditSheet();
    // An XML import still going stops at its next album element and commits what it stored: no
    // worker writes into a closed collection, and a quit does not wait for a long album's end.
    stopXMLImport();
    // Comes before the preferences are saved, because the window writes some of its own while it
    // closes, and those belong in the file.
    closeMainWindow();
    if (s_imageFolderDocument == this) {
        CBImageStorage::setInternalImageFolderProvider({});
        s_imageFolderDocument = nullptr;
    }
    savePreferencesToFile();
    m_insertLock->lockWhenCondition(0);
    m_insertLock->unlockWithCondition(0);
    // From here the order is fixed: stop, wait, join, and only then mark the document closed and
    // withdraw its context.
    setShouldStopPreloading(true);
    waitForPreloadStep();
    // The wait above ends when the lock is released, but the thread may still be queueing its
    // continuation at that moment. The join makes sure it has left this object altogether.
    if (m_preloadThread.joinable())
        m_preloadThread.join();
    m_closed = true;
    if (CBApplicationDelegate* delegate = applicationDelegate())
        if (delegate->mainDocumentContext() == m_managedObjectContext.get())
            delegate->setMainDocumentContext(nullptr);
    // Comes last, because the controller may give up its hold on the document here; `keep` carries
    // the object to the end of the method.
    CBDocumentController::sharedDocumentController().removeDocument(this);
    CBDebugLog(QStringLiteral("CLOSED"));
}

// ---- Sync lists ----

QList<CBCollectible*> CBDocument::dirtyCollectibles() const
{
    QList<CBCollectible*> dirty;
    // The mark sits in each one's user-field values, listed albums hold only their titles.
    if (m_allRootObjectsController)
        CBCollectible::readAheadForKeyPath(m_allRootObjectsController->arrangedObjects(), QStringLiteral("userDefinedValuesXML"));
    for (CBCollectible* collectible : allRootObjects())
        if (collectible->getDirty())
            dirty.append(collectible);
    return dirty;
}

int CBDocument::dirtyCollectiblesCount() const
{
    // Goes through the whole list on each call and keeps no count, so a caller that needs both the
    // number and the objects does better to take the list once.
    return int(dirtyCollectibles().size());
}

void CBDocument::addDeletedCollectible(const QString& identity)
{
    // Adding "a", "a" and an empty text leaves one entry, "a". The order of first adding is kept,
    // which is also the order in which the list is stored.
    if (!identity.isEmpty() && !m_deletedCollectibles.contains(identity))
        m_deletedCollectibles.append(identity);
}

void CBDocument::saveDeletedCollectibles()
{
    // Replaces the stored list as a whole, so the identities already in the package must have been
    // read by readFromFileWrapper before; otherwise they would be lost. This changes the
    // preferences held in memory, and savePreferencesToFile brings them to disk.
    QVariantList identities;
    for (const QString& identity : m_deletedCollectibles)
        identities.append(identity);
    setPreference(identities, kPreferencesDeletedGUIDs);
}

void CBDocument::setRegenerateStringsProgress(float progress)
{
    m_regenerateStringsProgress = progress;
}
