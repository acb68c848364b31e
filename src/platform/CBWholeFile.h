#pragma once

// Writing a whole file so that it is either all there or not changed at all. Qt's QSaveFile is not
// enough: on some Qt versions commit() answers true after a failed flush (a full disk) and renames an
// empty temporary file over the original. Every whole-file write of the program goes through here.

#include <QString>
#include <QStringList>
#include <functional>

class QByteArray;

namespace CBWholeFile {

// Writes `data` to a temporary file in the target's folder, checks every write, syncs it, renames
// it over `path` and syncs the folder. On failure the old file stays as it was, the temporary file
// is removed, and `error` holds the reason (the system's text, e.g. "No space left on device").
// An existing file keeps its permissions; a symbolic link is written through to its target.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

// A batch of new files made lasting together: while one is open on a thread, a write there that
// makes a new file (nothing at its path yet) skips its own syncs and leaves them to the batch,
// which syncs the file systems they went to with one call each. A write that replaces a file is
// made lasting at once, as outside a batch. Whoever names the new files elsewhere (a store save)
// calls sync() first. Batches do not nest.
class Batch
{
public:
    Batch();
    // Syncs what is still waiting; a failure is only logged.
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Makes every new file written so far lasting; false with the reason when the system reports
    // a write-back error.
    bool sync(QString* error = nullptr);
    // Hands the folders of the new files written so far to a caller that makes them lasting
    // itself, with syncFolders (on another thread, say); the batch then owes them nothing.
    QStringList takeFolders();

private:
    QStringList m_folders;
    friend bool write(const QString& path, const QByteArray& data, QString* error);
};

// What a batch's sync does, on any thread: every change of the file systems holding these folders
// made lasting, one call each; false with the reason of the first failure.
bool syncFolders(const QStringList& folders, QString* error = nullptr);

// The steps a write takes, for tests that fake a failing device. BatchSync is a batch's sync.
enum class Step { Open, Write, Sync, Close, Rename, BatchSync };
// Answers the errno to fake at a step (0: the step runs); `count` numbers the writes from 1 (1 for
// the other steps). Set only by tests, while no other write runs; an empty hook removes it.
using FaultHook = std::function<int(Step step, int count)>;
void setFaultHookForTesting(FaultHook hook);

} // namespace CBWholeFile
