#include "formats/CBStreamedFile.h"

#include "platform/CBSystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString streamedFileExpandedPath(const QString& path)
{
    if (path == u"~" || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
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

    for (int tries = 0; tries < 100 && m_fileDescriptor < 0; ++tries) {
        m_temporaryName = m_targetName + '.' + QByteArray::number(QRandomGenerator::global()->generate() % 0x1000000, 36);
        m_fileDescriptor = ::open(m_temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fileDescriptor < 0 && errno != EEXIST)
            break;
    }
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
