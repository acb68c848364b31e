#pragma once

// Backup copies of collection stores and their index, "backups.xml" in the support folder, which
// every collection shares: one `database` element per collection (attributes `name`, the display
// name, and `guid`, the collection's kSyncPersistDBGUID), one `backup` element per copy, oldest
// first (`filename`, `appversion`, `date` as "dd-MM-yyyy-HH_mm_ss" in local time, `nritems`).
//
// A run copies the store with the store's own copy operation (a consistent state, never a file
// copy of a live store), renames the finished copy into place, records it, and only then prunes:
// the index is written before pruned files are deleted, so every copy the index lists exists
// whenever the process stops. Every reader-writer of the index holds a lock of the process and an
// flock on "backups.xml.lock" beside the index, so runs of two programs (two collections, one
// index) both keep their entries. An index that cannot be read is kept aside under a name of its
// own and a new one begins.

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
    // Unreadable: the file is no index (not XML, cut short, no `backups` root, entities beyond
    // the reader's limit). Inaccessible: it could not be read at all (permission, input error).
    // Neither is ever written over.
    enum class Status { Loaded, Missing, Unreadable, Inaccessible };

    // "backups.xml" in the support folder; empty when there is none.
    static QString defaultPath();
    Status load(const QString& file, QString* error = nullptr);
    // The index in `bytes`: Loaded or Unreadable.
    Status read(const QByteArray& bytes, QString* error = nullptr);
    // Pretty-printed, replacing the file in one step.
    bool save(const QString& file, QString* error = nullptr) const;
    // The text save writes.
    QByteArray toXml() const;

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
    // The path an index that could not be read was kept under; empty when it read.
    QString setAsideIndex;
    // The collection's entries as the index now holds them.
    QList<CBBackupEntry> entries;
};

class CBBackups
{
public:
    // The backup run. Nothing is recorded or pruned unless the copy succeeded; a copy that
    // cannot be recorded is removed again.
    static CBBackupOutcome run(const CBBackupRequest& request);

    // Gives a listed copy a new name (the index and the file move together, so the index names
    // an existing file whenever the process stops) and answers the new file name; empty with a
    // message when the copy is not there. An index without the entry is written back unchanged.
    static QString renameCopy(const QString& folder, const QString& collectionName, const QString& guid,
                              const QString& fileName, const QString& newFileName, QString* error = nullptr);

    // The entries of the collection as the index holds them; empty when it has none.
    static QList<CBBackupEntry> entries(const QString& collectionName, const QString& guid);

    // Held by every reader-writer of the index in this process (the flock beside the index is
    // taken after it).
    static std::mutex& indexLock();
    // How long a run waits for another program's hold on the index before it gives up; tests
    // shorten it. Empty restores the default.
    static void setIndexPatienceForTesting(std::optional<int> milliseconds);

    // "dd-MM-yyyy-HH_mm_ss", local time; invalid for a text that does not parse.
    static QString timeStamp(const QDateTime& date);
    static QDateTime dateFromTimeStamp(const QString& text);
    // Whole calendar days from the first date's day to the second's.
    static int daysBetween(const QDateTime& from, const QDateTime& to);
    // Gives the file `from` the name `base` in `folder`, else `base` with "_2", "_3" … after it,
    // never replacing a file that is there or appears meanwhile (another program naming its copy
    // in the same second). `link` keeps `from` and links it; otherwise it is renamed. Answers the
    // name taken, or empty with the reason.
    enum class Naming { Rename, Link };
    static QString placeUnderUnusedName(const QString& from, const QString& folder, const QString& base, Naming how,
                                        QString* error = nullptr);
    // Whether a path is, or runs through, a collection package.
    static bool isInPackage(const QString& path);

    // The path of the copy a name from the index stands for in `folder`, or empty (with a debug
    // line) unless it is a plain file name (not empty, no "/", not "." or "..") whose real path,
    // links followed, lies inside the folder's real path and in no collection package. An index
    // or a menu item from elsewhere must reach no other file: every road that opens, links or
    // deletes a listed copy asks here first. A name with no file behind it is answered.
    static QString copyPath(const QString& folder, const QString& fileName);
    // Whether a file name has the form copies are given: "<name>_<time stamp>", perhaps with
    // "_2", "_3" … after it.
    static bool isCopyName(const QString& fileName);

    // What the user is told of runs, each once a run of the program: answers whether this one is
    // yet to be told, and marks it told. Main thread.
    enum class Notice { IndexSetAside, RunFailed };
    static bool firstNotice(Notice notice);
    static void resetNoticesForTesting();

    // The clock runs read; tests fix it. Empty restores the system clock.
    static QDateTime now();
    static void setClockForTesting(std::function<QDateTime()> clock);
    // Tests stop or watch a run at its steps: called with each step's name ("backup copying" after
    // every chunk of the copy, "backup copied", "backup renamed", "backup index read" while the
    // index is held, "backup listed", and the restore's steps); answering false fails the step.
    static bool step(const QString& name);
    static void setStepHookForTesting(std::function<bool(const QString& step)> hook);
};
