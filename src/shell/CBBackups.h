#pragma once

// Backup copies of collection stores and their index, "backups.xml" in the support folder, which
// every collection shares: one `database` element per collection (attributes `name`, the display
// name, and `guid`, the collection's kSyncPersistDBGUID), one `backup` element per copy, oldest
// first (`filename`, `appversion`, `date` as "dd-MM-yyyy-HH_mm_ss" in local time, `nritems`).
//
// A run copies the store with the store's own copy operation (a consistent state, never a file
// copy of a live store), renames the finished copy into place, records it, and only then prunes:
// the index is written before pruned files are deleted, so every copy the index lists exists
// whenever the process stops. One lock serialises every reader-writer of the index in the process.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CBManagedObjectModel;

struct CBBackupEntry
{
    QString fileName;
    QString appVersion;
    QString date;
    QString itemCount;
};

struct CBBackupCollection
{
    QString name;
    // Empty for an element written before collections were told apart by identity.
    QString guid;
    QList<CBBackupEntry> backups;
};

class CBBackupIndex
{
public:
    enum class Status { Loaded, Missing, Unreadable };

    // "backups.xml" in the support folder; empty when there is none.
    static QString defaultPath();
    // A file that exists but is no index (no `backups` root, or not XML) is Unreadable and must
    // not be written over.
    Status load(const QString& file, QString* error = nullptr);
    // Pretty-printed, replacing the file in one step.
    bool save(const QString& file, QString* error = nullptr) const;

    // The collection's element: the one with its identity; else one of its name written without
    // an identity, which takes it on; with no identity, the first of its name. Null when none.
    const CBBackupCollection* findCollection(const QString& name, const QString& guid) const;
    // The same, appending a new element when there is none.
    CBBackupCollection& collectionFor(const QString& name, const QString& guid);

    QList<CBBackupCollection> collections;
};

struct CBBackupRequest
{
    QString storePath;   // the store file copied
    QString displayName; // copies are named "<displayName>_<time stamp>"
    QString guid;
    QString folder;
    // Copies at least this many calendar days old are deleted; none when unset.
    std::optional<int> keepDays;
    // Never pruned: the copy being restored.
    QString protectedFileName;
    QString entityName; // counted in the copy for `nritems`
    QString appVersion;
    std::shared_ptr<const CBManagedObjectModel> model;
};

struct CBBackupOutcome
{
    // A copy was made and recorded.
    bool recorded = false;
    QString fileName;
    QString error;
    // The collection's entries as the index now holds them.
    QList<CBBackupEntry> entries;
};

class CBBackups
{
public:
    // The backup run. Nothing is recorded or pruned unless the copy succeeded.
    static CBBackupOutcome run(const CBBackupRequest& request);

    // Gives a listed copy a new name (the index and the file move together, so the index names
    // an existing file whenever the process stops) and answers the new file name; empty with a
    // message when the copy is not there. An index without the entry is written back unchanged.
    static QString renameCopy(const QString& folder, const QString& collectionName, const QString& guid,
                              const QString& fileName, const QString& newFileName, QString* error = nullptr);

    // The entries of the collection as the index holds them; empty when it has none.
    static QList<CBBackupEntry> entries(const QString& collectionName, const QString& guid);

    // Held by every reader-writer of the index in this process.
    static std::mutex& indexLock();

    // "dd-MM-yyyy-HH_mm_ss", local time; invalid for a text that does not parse.
    static QString timeStamp(const QDateTime& date);
    static QDateTime dateFromTimeStamp(const QString& text);
    // Whole calendar days from the first date's day to the second's.
    static int daysBetween(const QDateTime& from, const QDateTime& to);
    // A name in the folder that nothing uses: `base`, else `base` with "_2", "_3" … after it.
    static QString unusedName(const QString& folder, const QString& base);

    // The path of the copy a name from the index stands for in `folder`, or empty (with a debug
    // line) unless it is a plain file name (not empty, no "/", not "." or "..") whose real path,
    // links followed, lies inside the folder's real path and in no collection package. An index
    // or a menu item from elsewhere must reach no other file: every road that opens, links or
    // deletes a listed copy asks here first. A name with no file behind it is answered.
    static QString copyPath(const QString& folder, const QString& fileName);
    // Whether a file name has the form copies are given: "<name>_<time stamp>", perhaps with
    // "_2", "_3" … after it.
    static bool isCopyName(const QString& fileName);

    // The clock runs read; tests fix it. Empty restores the system clock.
    static QDateTime now();
    static void setClockForTesting(std::function<QDateTime()> clock);
    // Tests stop or watch a run at its steps: called with each step's name ("backup copying" after
    // every chunk of the copy, "backup copied", "backup renamed", "backup listed", and the restore's
    // steps); answering false fails the step.
    static bool step(const QString& name);
    static void setStepHookForTesting(std::function<bool(const QString& step)> hook);
};
