#include "shell/CBPackageLock.h"

#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "platform/CBSystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSysInfo>

namespace {

const QString kLockFileName = QStringLiteral(".lock");

// The handles this process holds, by the package's real path.
QHash<QString, std::weak_ptr<CBPackageLock>>& heldHere()
{
    static QHash<QString, std::weak_ptr<CBPackageLock>> held;
    return held;
}

QString lockFileOf(const QString& package)
{
    return package + QLatin1Char('/') + kLockFileName;
}

// Takes the lock, or answers who holds it. QLockFile takes over a lock whose process has ended or
// whose process id now names another program; one that no process holds open (a package copied
// while it was open carries the lock file of the program that had it) is taken over as well.
bool take(QLockFile& file, QString* holder)
{
    file.setStaleLockTime(0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        qint64 pid = 0;
        QString host;
        QString program;
        const bool found = file.getLockInfo(&pid, &host, &program);
        if (file.tryLock(0)) {
            if (found)
                CBDebugLog(QStringLiteral("The lock %1 of process %2 (%3) was taken over").arg(file.fileName(), QString::number(pid), program));
            return true;
        }
        if (file.error() != QLockFile::LockFailedError)
            return false;
        // Removed only when no process holds the file: a running holder keeps it locked.
        if (file.removeStaleLockFile())
            continue;
        if (holder && file.getLockInfo(&pid, &host, &program)) {
            *holder = host.isEmpty() || host == QSysInfo::machineHostName()
                          ? QStringLiteral("It is open in another running copy of the program (process %1).").arg(pid)
                          : QStringLiteral("It is open in a copy of the program running on %1 (process %2).").arg(host, QString::number(pid));
        }
        return false;
    }
    return false;
}

QString defaultHolder()
{
    return QStringLiteral("It is open in another running copy of the program.");
}

} // namespace

CBPackageLock::CBPackageLock(const QString& package) : m_package(package) {}

CBPackageLock::~CBPackageLock()
{
    // The file goes with the QLockFile.
    auto& held = heldHere();
    const auto found = held.constFind(m_package);
    if (found != held.constEnd() && found->expired())
        held.erase(found);
}

bool CBPackageLock::isHeld() const
{
    return m_file && m_file->isLocked();
}

bool CBPackageLock::isLockFileName(const QString& name)
{
    return name == kLockFileName || name == kLockFileName + QStringLiteral(".rmlock");
}

std::shared_ptr<CBPackageLock> CBPackageLock::acquire(const QString& package, QString* error)
{
    CBAssertIsMainThread();
    const QString real = QFileInfo(package).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isDir()) {
        if (error)
            *error = QStringLiteral("The collection %1 does not exist.").arg(package);
        return nullptr;
    }
    if (std::shared_ptr<CBPackageLock> held = heldHere().value(real).lock())
        return held;
    std::shared_ptr<CBPackageLock> lock(new CBPackageLock(real));
    lock->m_file = std::make_unique<QLockFile>(lockFileOf(real));
    QString holder;
    if (!take(*lock->m_file, &holder)) {
        if (lock->m_file->error() == QLockFile::LockFailedError) {
            if (error)
                *error = holder.isEmpty() ? defaultHolder() : holder;
            return nullptr;
        }
        CBSystemLog(QStringLiteral("No lock could be made in %1 (%2): the collection is opened without one")
                        .arg(real, lock->m_file->error() == QLockFile::PermissionError ? QStringLiteral("no permission")
                                                                                         : QStringLiteral("the file could not be written")));
        lock->m_file.reset();
    }
    heldHere().insert(real, lock);
    return lock;
}

QString CBPackageLock::heldElsewhere(const QString& package)
{
    CBAssertIsMainThread();
    const QString real = QFileInfo(package).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isDir() || !heldHere().value(real).expired())
        return QString();
    QLockFile probe(lockFileOf(real));
    QString holder;
    if (take(probe, &holder)) {
        probe.unlock();
        return QString();
    }
    return probe.error() == QLockFile::LockFailedError ? (holder.isEmpty() ? defaultHolder() : holder) : QString();
}
