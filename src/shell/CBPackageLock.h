#pragma once

// One running program per collection package. While a collection is open its package holds the
// lock file ".lock" (QLockFile: the holder's process id, program and host). Another program that
// finds it is refused while the holder runs; a lock whose process has ended, or whose process id
// now belongs to another program, is taken over. The lock is kept by a shared handle, so a
// restore can hold its package across the close and the reopen.
//
// Main thread.

#include <QString>
#include <memory>

class QLockFile;

class CBPackageLock
{
public:
    // The package's lock for this process: the handle already held here, else the lock taken.
    // Null, with the reason, when another running program holds it. A package where no lock file
    // can be made (a read-only folder, a full disk) is answered unlocked with a log line: whether
    // it opens is the open's own question.
    static std::shared_ptr<CBPackageLock> acquire(const QString& package, QString* error = nullptr);
    // Why the package may not be written here: another running program holds it. Empty when
    // none does (or the package does not exist).
    static QString heldElsewhere(const QString& package);
    // Whether a name in a package is the lock's own (a copy of a package leaves those out).
    static bool isLockFileName(const QString& name);

    ~CBPackageLock();
    CBPackageLock(const CBPackageLock&) = delete;
    CBPackageLock& operator=(const CBPackageLock&) = delete;

    QString package() const { return m_package; }
    // False when no lock file could be made.
    bool isHeld() const;

private:
    explicit CBPackageLock(const QString& package);

    QString m_package;
    std::unique_ptr<QLockFile> m_file;
};
