#include "platform/CBWholeFile.h"

#include "platform/CBSystemLog.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace CBWholeFile {

namespace {

QMutex hookLock;
FaultHook faultHook;

// The errno a test fakes at this step, 0 when there is none.
int fakedFault(Step step, int count)
{
    QMutexLocker locker(&hookLock);
    return faultHook ? faultHook(step, count) : 0;
}

// Runs one system call, or fails it with the faked errno. Answers the call's result (-1 on failure,
// with errno set).
template<typename Call>
auto attempt(Step step, int count, Call&& call) -> decltype(call())
{
    if (const int fault = fakedFault(step, count)) {
        errno = fault;
        return -1;
    }
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Creates the temporary file beside `target`, under a name nobody else uses.
int createTemporary(const QString& target, QByteArray* name)
{
    const QByteArray base = QFile::encodeName(target);
    for (int tries = 0; tries < 100; ++tries) {
        *name = base + '.' + QByteArray::number(QRandomGenerator::global()->generate() % 0x1000000, 36);
        const int fd = attempt(Step::Open, 1, [&] {
            return ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The batch open on this thread, if any.
thread_local Batch* t_batch = nullptr;

} // namespace

Batch::Batch()
{
    if (!t_batch)
        t_batch = this;
}

Batch::~Batch()
{
    QString error;
    if (!sync(&error))
        CBSystemLog(QStringLiteral("New files could not be made lasting: %1").arg(error));
    if (t_batch == this)
        t_batch = nullptr;
}

bool Batch::sync(QString* error)
{
    return syncFolders(takeFolders(), error);
}

QStringList Batch::takeFolders()
{
    return std::exchange(m_folders, {});
}

bool syncFolders(const QStringList& folders, QString* error)
{
    bool synced = true;
    // One call per folder: syncfs makes every file and folder change of that file system lasting.
    for (const QString& folder : folders) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int result = fd < 0 ? -1 : attempt(Step::BatchSync, 1, [&] { return ::syncfs(fd); });
        if (result != 0 && synced) {
            setError(error, reason(errno));
            synced = false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    return synced;
}

void setFaultHookForTesting(FaultHook hook)
{
    QMutexLocker locker(&hookLock);
    faultHook = std::move(hook);
}

bool write(const QString& path, const QByteArray& data, QString* error)
{
    // A link keeps being a link: the file it names gets the new content.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink())
        target = info.symLinkTarget();
    const QByteArray targetName = QFile::encodeName(target);

    QByteArray temporary;
    const int fd = createTemporary(target, &temporary);
    if (fd < 0) {
        setError(error, reason(errno));
        return false;
    }
    // From here on every failure takes the temporary file away and leaves the target alone.
    const auto fail = [&](int code, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temporary.constData());
        setError(error, reason(code));
        return false;
    };

    struct stat existing {};
    const bool replacing = ::stat(targetName.constData(), &existing) == 0;
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return fail(errno, true);
    // A new file in a batch is made lasting by the batch, before anything names it.
    Batch* batch = replacing ? nullptr : t_batch;

    // Every write is checked: a short write is followed by another, which then tells the reason.
    const char* bytes = data.constData();
    qsizetype left = data.size();
    int count = 0;
    while (left > 0) {
        const size_t chunk = size_t(std::min<qsizetype>(left, 1 << 20));
        const ssize_t written = attempt(Step::Write, ++count, [&] { return ::write(fd, bytes, chunk); });
        if (written < 0)
            return fail(errno, true);
        if (written == 0)
            return fail(EIO, true);
        bytes += written;
        left -= written;
    }
    // The data must be on the disk before the name points at it; a full disk may only show here.
    if (!batch && attempt(Step::Sync, 1, [&] { return ::fsync(fd); }) != 0)
        return fail(errno, true);
    // close() is not retried on EINTR: the descriptor is gone either way.
    int closed = ::close(fd) == 0 ? 0 : errno;
    if (const int fault = fakedFault(Step::Close, 1))
        closed = fault;
    if (closed)
        return fail(closed, false);
    if (attempt(Step::Rename, 1, [&] { return ::rename(temporary.constData(), targetName.constData()); }) != 0)
        return fail(errno, false);

    // The rename itself is made lasting by syncing the folder. The new content is complete and in
    // place whatever this answers, so a failure here is only logged.
    if (batch) {
        const QString folderPath = QFileInfo(target).absolutePath();
        if (!batch->m_folders.contains(folderPath))
            batch->m_folders.append(folderPath);
        return true;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::fsync(folderFd) != 0)
        CBSystemLog(QStringLiteral("The folder of %1 could not be synced: %2")
                        .arg(QDir::toNativeSeparators(target), reason(errno)));
    if (folderFd >= 0)
        ::close(folderFd);
    return true;
}

} // namespace CBWholeFile
