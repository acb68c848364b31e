// The collection document's backups: the run at open and before a restore, the backups menu, the
// restore itself (the store is replaced by the application delegate) and the one-time move of the
// copies older versions kept inside the package.

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBDocument.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBBackups.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QWidget>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

CBApplicationDelegate* applicationDelegateForBackups()
{
    return CBApplication::sharedApplication()->delegate();
}

// What a run has to tell, each cause once a run of the program: the index kept aside, and (for
// the run at open, whose failure nothing else reports) a copy that could not be made. The
// collection is open and stays usable either way. Main thread.
void tellBackupOutcome(const CBBackupOutcome& outcome, bool failure)
{
    if (!outcome.setAsideIndex.isEmpty() && CBBackups::firstNotice(CBBackups::Notice::IndexSetAside)) {
        CBApplicationDelegate::alertFailure(
            QStringLiteral("The list of backups could not be read, so a new list was begun."),
            QStringLiteral("The old list was kept as %1. The copies in the backup folder are as they were.")
                .arg(QDir::toNativeSeparators(outcome.setAsideIndex)));
    }
    if (failure && !outcome.recorded && CBBackups::firstNotice(CBBackups::Notice::RunFailed)) {
        QString why = outcome.error;
        if (!why.isEmpty())
            why[0] = why[0].toUpper();
        CBApplicationDelegate::alertFailure(QStringLiteral("The collection could not be backed up."),
                                            why + QStringLiteral(". The collection itself is unchanged and stays open."));
    }
}

// Copying a large store takes a core for a second or more while the window opening beside it
// reads the same store: the copy mostly takes what the window leaves. Not all of it: a thread
// cannot take its priority back, and closing waits for the copy.
void yieldToTheWindow()
{
#ifdef Q_OS_LINUX
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

std::optional<int> keepDays(const QVariant& stored)
{
    if (CBIsNil(stored))
        return std::nullopt;
    bool ok = false;
    const int days = stored.toInt(&ok);
    return ok ? std::optional<int>(days) : std::nullopt;
}

} // namespace

QString CBDocument::displayName() const
{
    return QFileInfo(filePath()).completeBaseName();
}

QString CBDocument::getDefaultBackupfolder()
{
    CBApplicationDelegate* delegate = applicationDelegateForBackups();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QStringLiteral("%1/Stashworks/%2 Archivist/Backup/")
                               .arg(documents, delegate ? delegate->applicationName() : QStringLiteral("Music"));
    CBUserDefaults::standardUserDefaults().setObject(folder, kPreferencesBackupFolder);
    return folder;
}

QString CBDocument::storedBackupFolder()
{
    // The user's own setting only: a package received from someone else must not choose the
    // folder that runs prune and the move of old copies fills.
    return CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesBackupFolder);
}

QString CBDocument::backupFolder()
{
    const QString folder = storedBackupFolder();
    return folder.isEmpty() ? getDefaultBackupfolder() : folder;
}

int CBDocument::daysBetweenDate(const QDateTime& from, const QDateTime& to)
{
    return CBBackups::daysBetween(from, to);
}

CBBackupRequest CBDocument::backupRequest(const QUrl& packageURL, const QString& protectedFileName) const
{
    CBBackupRequest request;
    const QString package = packageURL.toLocalFile();
    request.storePath = documentStoreURLFromPath(package).toLocalFile();
    request.displayName = QFileInfo(package).completeBaseName();
    if (const QVariantMap* preferences = documentPreferences())
        request.guid = preferences->value(kSyncPersistDBGUID).toString();
    request.folder = backupFolder();
    request.keepDays = keepDays(preferenceForKey(kPreferencesBackupDays));
    request.protectedFileName = protectedFileName;
    if (CBApplicationDelegate* delegate = applicationDelegateForBackups())
        request.entityName = delegate->collectibleEntityName();
    request.appVersion = bundleVersion();
    request.model = managedObjectModel();
    return request;
}

bool CBDocument::updateBackups(const QUrl& packageURL, const QString& protectedFileName)
{
    CBAssertIsMainThread();
    const CBBackupOutcome outcome = CBBackups::run(backupRequest(packageURL, protectedFileName));
    if (outcome.recorded)
        updateBackupsMenu(outcome.entries);
    // A failure here is the caller's to tell.
    tellBackupOutcome(outcome, false);
    return outcome.recorded;
}

void CBDocument::startBackupThread(const QUrl& packageURL)
{
    if (m_backupThread.joinable())
        m_backupThread.join();
    // Everything the run reads of the document is taken here, on the main thread.
    const CBBackupRequest request = backupRequest(packageURL, QString());
    QObject* guard = m_mainThreadGuard.get();
    // An open that migrates waits for the copy at once.
    const bool yield = !m_shouldMigrate;
    m_backupThread = std::thread([this, request, guard, yield] {
        if (yield)
            yieldToTheWindow();
        CBRunGuarded("Backup maintenance", [&] {
            const CBBackupOutcome outcome = CBBackups::run(request);
            CBPerformAfterDelay([this, outcome] {
                if (outcome.recorded)
                    updateBackupsMenu(outcome.entries);
                tellBackupOutcome(outcome, true);
            }, 0, guard);
        });
    });
}

void CBDocument::updateBackupsMenu(const QList<CBBackupEntry>& entries)
{
    CBAssertIsMainThread();
    CBApplicationDelegate* delegate = applicationDelegateForBackups();
    QMenu* menu = delegate ? delegate->getBackupsMenu() : nullptr;
    if (!menu || m_closed)
        return;
    menu->clear();
    const QString collectibles = delegate->currentCollectiblesName();
    for (const CBBackupEntry& entry : entries) {
        QAction* item = menu->addAction(QStringLiteral("%1 %2 %3").arg(entry.fileName, entry.itemCount, collectibles));
        // The copy is found by its file name, not by the item's place in the menu.
        item->setData(entry.fileName);
        // On the next turn of the event loop: the restore rebuilds this menu, item included.
        QObject::connect(item, &QAction::triggered, item, [fileName = entry.fileName] {
            CBPerformAfterDelay([fileName] {
                if (CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument())
                    document->restoreBackup(fileName);
            }, 0);
        });
    }
}

bool CBDocument::restoreBackup(const QString& fileName)
{
    CBAssertIsMainThread();
    CBApplicationDelegate* delegate = applicationDelegateForBackups();
    const QString folder = backupFolder();
    const QString title = QStringLiteral("The backup could not be restored.");
    const QVariantMap* preferences = documentPreferences();
    const QString guid = preferences ? preferences->value(kSyncPersistDBGUID).toString() : QString();
    QString menuTitle = fileName;
    if (delegate)
        for (const CBBackupEntry& entry : CBBackups::entries(displayName(), guid))
            if (entry.fileName == fileName)
                menuTitle = QStringLiteral("%1 %2 %3").arg(entry.fileName, entry.itemCount, delegate->currentCollectiblesName());
    const QString restoredName = menuTitle + QStringLiteral("-RESTORED");
    // Both names must stay in the backup folder; nothing is opened before they are known to.
    const QString backupPath = CBBackups::copyPath(folder, fileName);
    CBDebugLog(QStringLiteral("theBackupPath %1").arg(backupPath));
    if (backupPath.isEmpty() || CBBackups::copyPath(folder, restoredName).isEmpty()) {
        CBApplicationDelegate::alertFailure(
            title, QStringLiteral("The copy \"%1\" is not a file of the backup folder %2.").arg(fileName, folder));
        return false;
    }
    if (!delegate || !QFileInfo(backupPath).isFile()) {
        CBApplicationDelegate::alertFailure(title, QStringLiteral("The copy %1 is missing.").arg(backupPath));
        return false;
    }
    // Nothing changes for a copy that would not open.
    QString error;
    if (!CBPersistentStoreCoordinator::checkStoreFile(*managedObjectModel(), backupPath, &error)) {
        CBApplicationDelegate::alertFailure(title, error);
        return false;
    }
    // The present state is kept first, whatever the age of the chosen copy.
    if (!updateBackups(m_fileURL, fileName)) {
        CBApplicationDelegate::alertFailure(
            title, QStringLiteral("The collection could not be backed up before the restore, so it was left as it is."));
        return false;
    }
    const QString restored = CBBackups::renameCopy(folder, displayName(), guid, fileName, restoredName, &error);
    if (restored.isEmpty()) {
        CBApplicationDelegate::alertFailure(title, error);
        return false;
    }
    updateBackupsMenu(CBBackups::entries(displayName(), guid));
    // The reopened collection comes with a new main window: it takes this one's place and size,
    // as the person left it.
    QWidget* window = CBApplication::sharedApplication()->mainWindow();
    const QByteArray frame = window ? window->saveGeometry() : QByteArray();
    // The last use of this document: the delegate closes and releases it.
    const bool reopened = delegate->closeAndOpenDocument(QDir(folder).filePath(restored));
    QWidget* reopenedWindow = CBApplication::sharedApplication()->mainWindow();
    if (reopenedWindow && !frame.isEmpty())
        reopenedWindow->restoreGeometry(frame);
    return reopened;
}

void CBDocument::forgetSyncPositionAfterRestore()
{
    CBAssertIsMainThread();
    // Kept, the old position skipped every cloud change made before it that the restored store
    // lacks, and the copy's marks sent its old albums up again over newer changes, removals
    // among them.
    setPreference(qlonglong(-1), kSyncPersistLastUpdateCount);
    const QList<CBCollectible*> dirty = dirtyCollectibles();
    for (CBCollectible* collectible : dirty)
        collectible->setDirty(false);
    QString error;
    if (!dirty.isEmpty() && !managedObjectContext()->save(&error))
        CBSystemLog(QStringLiteral("The sync marks of the restored collection could not be cleared: %1").arg(error));
    savePreferencesToFile();
}

bool CBDocument::moveOldBackups(const QUrl& packageURL)
{
    const QString package = packageURL.toLocalFile();
    const QString folder = storedBackupFolder();
    if (folder.isEmpty())
        return false;
    // Copies moved into a package would only be moved out again, or pruned there.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (CBBackups::isInPackage(folder) || (!realFolder.isEmpty() && CBBackups::isInPackage(realFolder))) {
        CBDebugLog(QStringLiteral("Error: the backup folder %1 lies inside a collection package: no copy was moved").arg(folder));
        return false;
    }
    const QString name = QFileInfo(package).completeBaseName();
    bool allMoved = true;
    // Only files named as copies are named: the store, its journal files and whatever else a
    // package holds stay, and so does a link, whatever its name.
    const QFileInfoList entries = QDir(package).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !CBBackups::isCopyName(entry.fileName()))
            continue;
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            CBDebugLog(QStringLiteral("Error: Create folder failed %1").arg(folder));
            return false;
        }
        const QString target = QDir(folder).filePath(QStringLiteral("old_%1_%2").arg(name, entry.fileName()));
        if (!QFile::rename(entry.filePath(), target)) {
            CBDebugLog(QStringLiteral("Error: %1 could not be moved to %2").arg(entry.filePath(), target));
            allMoved = false;
        }
    }
    if (allMoved)
        setPreference(true, kPreferenceOldBackupsHasMoved);
    return allMoved;
}
