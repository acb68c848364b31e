#pragma once

// Writing a whole file so that it is either all there or not changed at all. Qt's QSaveFile is not
// enough: on some Qt versions commit() answers true after a failed flush (a full disk) and renames an
// empty temporary file over the original. Every whole-file write of the program goes through here.

#include <QString>
#include <functional>

class QByteArray;

namespace CBWholeFile {

// Writes `data` to a temporary file in the target's folder, checks every write, syncs it, renames
// it over `path` and syncs the folder. On failure the old file stays as it was, the temporary file
// is removed, and `error` holds the reason (the system's text, e.g. "No space left on device").
// An existing file keeps its permissions; a symbolic link is written through to its target.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

// The steps a write takes, for tests that fake a failing device.
enum class Step { Open, Write, Sync, Close, Rename };
// Answers the errno to fake at a step (0: the step runs); `count` numbers the writes from 1 (1 for
// the other steps). Set only by tests, while no other write runs; an empty hook removes it.
using FaultHook = std::function<int(Step step, int count)>;
void setFaultHookForTesting(FaultHook hook);

} // namespace CBWholeFile
