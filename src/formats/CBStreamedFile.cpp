#include "formats/CBStreamedFile.h"

#include "platform/CBSystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString streamedFileExpandedPath(const QString& path)
{
    if (path == u"~" || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The temporary of a target is hidden, beside it and named after it: ".<name>.<random>.partial".
// The writer holds a lock on it while it writes.
constexpr char kTemporarySuffix[] = ".partial";

QByteArray temporaryPrefix(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + '.';
}

// Removes the temporaries of `target` no writer holds: those an export killed half-way left.
// One another export is still writing keeps its lock, and its file.
void removeStaleTemporaries(const QByteArray& target)
{
    const QByteArray prefix = temporaryPrefix(target);
    const qsizetype slash = prefix.lastIndexOf('/');
    const QString folder = slash >= 0 ? QFile::decodeName(prefix.left(slash + 1)) : QStringLiteral(".");
    const QString namePrefix = QFile::decodeName(prefix.mid(slash + 1));
    const QStringList candidates = QDir(folder).entryList({namePrefix + QStringLiteral("*") + QLatin1String(kTemporarySuffix)},
                                                          QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString& name : candidates) {
        const QString random = name.mid(namePrefix.size(), name.size() - namePrefix.size() - int(sizeof(kTemporarySuffix) - 1));
        if (random.isEmpty() || !std::all_of(random.cbegin(), random.cend(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
            }))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            CBSystemLog(QStringLiteral("Removing %1, left by an export that did not end").arg(QFile::decodeName(path)));
            ::unlink(path.constData());
        }
        ::close(fd);
    }
}

} // namespace

CBStreamedFile::~CBStreamedFile()
{
    abandon();
}

void CBStreamedFile::open(const QString& path)
{
    m_fileURL = streamedFileExpandedPath(path);
    // A link stays a link: the file it names gets the new content, as with every whole-file write.
    QString target = m_fileURL;
    const QFileInfo info(target);
    if (info.isSymLink())
        target = info.symLinkTarget();
    m_targetName = QFile::encodeName(target);
    m_fileLength = 0;

    removeStaleTemporaries(m_targetName);
    for (int tries = 0; tries < 100 && m_fileDescriptor < 0; ++tries) {
        m_temporaryName = temporaryPrefix(m_targetName)
                          + QByteArray::number(QRandomGenerator::global()->generate() % 0x1000000, 36) + kTemporarySuffix;
        m_fileDescriptor = ::open(m_temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fileDescriptor < 0 && errno != EEXIST)
            break;
    }
    // Held while it is written: the next export of the target leaves it alone meanwhile.
    if (m_fileDescriptor >= 0 && ::flock(m_fileDescriptor, LOCK_EX | LOCK_NB) != 0)
        CBSystemLog(QStringLiteral("The temporary file of %1 could not be locked: %2")
                        .arg(m_fileURL, QString::fromLocal8Bit(std::strerror(errno))));
    if (m_fileDescriptor < 0) {
        const int code = errno;
        m_temporaryName.clear();
        fail(code);
    } else {
        struct stat existing {};
        if (::stat(m_targetName.constData(), &existing) == 0 && ::fchmod(m_fileDescriptor, existing.st_mode & 07777) != 0)
            fail(errno);
    }
    CBSystemLog(QStringLiteral("File set to %1").arg(m_fileURL));
}

void CBStreamedFile::append(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && m_fileDescriptor >= 0) {
        const ssize_t written = ::write(m_fileDescriptor, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fail(written < 0 ? errno : EIO);
            return;
        }
        data += written;
        left -= written;
        m_fileLength += quint32(written);
    }
}

void CBStreamedFile::fail(int code)
{
    if (m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(code));
    removeTemporary();
}

void CBStreamedFile::removeTemporary()
{
    if (m_fileDescriptor >= 0)
        ::close(m_fileDescriptor);
    m_fileDescriptor = -1;
    if (!m_temporaryName.isEmpty())
        ::unlink(m_temporaryName.constData());
    m_temporaryName.clear();
}

bool CBStreamedFile::finish(QString* error)
{
    if (m_fileDescriptor >= 0) {
        // The data must be on the disk before the name points at it; a full disk may only show here.
        int code = ::fsync(m_fileDescriptor) == 0 ? 0 : errno;
        // close() is not retried on EINTR: the descriptor is gone either way.
        if (::close(m_fileDescriptor) != 0 && code == 0)
            code = errno;
        m_fileDescriptor = -1;
        if (code == 0 && ::rename(m_temporaryName.constData(), m_targetName.constData()) != 0)
            code = errno;
        if (code != 0) {
            fail(code);
        } else {
            m_temporaryName.clear();
            // The new file is complete and in place; a folder that cannot be synced is only logged.
            const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(m_targetName)).absolutePath());
            const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd < 0 || ::fsync(folderFd) != 0)
                CBSystemLog(QStringLiteral("The folder of %1 could not be synced: %2")
                                .arg(m_fileURL, QString::fromLocal8Bit(std::strerror(errno))));
            if (folderFd >= 0)
                ::close(folderFd);
        }
    }
    if (error)
        *error = m_error;
    return m_error.isEmpty();
}

void CBStreamedFile::abandon()
{
    removeTemporary();
}
