/*
 * Tests that a path leads to a regular file, either by name with stat or on an already open
 * descriptor with fstat. In the second case the file tested is the very one later read, even if
 * the path is replaced meanwhile. Both functions report failure through the same helpers, so the
 * wording matches.
 */
#include "platform/CBRegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CBRegularFile {

namespace {

// Answers false so that a caller can return it directly; `error` may be null.
bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The file's name as a person knows it.
QString shownName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A path ending in a slash has no file name: "/music/" is shown whole.
    return name.isEmpty() ? path : name;
}

QString notRegular(const QString& path, mode_t mode)
{
    return S_ISDIR(mode) ? QStringLiteral("\"%1\" is a folder, not a file.").arg(shownName(path))
                         : QStringLiteral("\"%1\" is not a regular file.").arg(shownName(path));
}

QString cannotOpen(const QString& path, int code)
{
    if (code == ENOENT)
        return QStringLiteral("\"%1\" does not exist.").arg(shownName(path));
    return QStringLiteral("\"%1\" cannot be opened: %2").arg(shownName(path), QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

bool isRegularFile(const QString& path, QString* error)
{
    if (path.isEmpty())
        return failWith(error, QStringLiteral("No file was chosen."));
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return failWith(error, cannotOpen(path, errno));
    if (!S_ISREG(info.st_mode))
        return failWith(error, notRegular(path, info.st_mode));
    return true;
}

bool openForReading(QFile& file, QString* error)
{
    // Taken before the open by descriptor, after which the file no longer gives its name to the
    // messages.
    const QString path = file.fileName();
    const auto fail = [error](const QString& text) { return failWith(error, text); };
    if (path.isEmpty())
        return fail(QStringLiteral("No file was chosen."));
    int fd = -1;
    // A signal can interrupt the open with EINTR; it is then tried again.
    do {
        // Without waiting: a FIFO with no writer would hold this thread until one came.
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(cannotOpen(path, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return fail(cannotOpen(path, code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(notRegular(path, info.st_mode));
    }
    // Reads from a regular file never wait anyway; plain blocking reads from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // AutoCloseHandle passes the descriptor to `file`, which closes it when it is closed itself.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("\"%1\" cannot be opened: %2").arg(shownName(path), file.errorString()));
    }
    return true;
}

} // namespace CBRegularFile
