#include "filelinks/CBFileExistence.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

CBFileExistence::~CBFileExistence()
{
    forget();
}

void CBFileExistence::forget()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_folder.clear();
    m_folderMissing = false;
}

bool CBFileExistence::exists(const QString& path)
{
    // QFileInfo refuses a name with a NUL in it; the bytes would name another file.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    // No folder part, a path that ends in a slash, or one too long to walk: the whole path.
    if (slash < 0 || slash == encoded.size() - 1 || encoded.size() >= PATH_MAX)
        return ::access(encoded.constData(), F_OK) == 0;
    const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : encoded.left(slash);
    if (folder != m_folder || (m_descriptor < 0 && !m_folderMissing)) {
        forget();
        const int descriptor = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            // Missing or not a folder: no path below it exists. Anything else (no descriptor
            // left, say) is answered by the whole path.
            if (errno != ENOENT && errno != ENOTDIR)
                return ::access(encoded.constData(), F_OK) == 0;
            m_folder = folder;
            m_folderMissing = true;
            return false;
        }
        m_folder = folder;
        m_descriptor = descriptor;
    }
    if (m_folderMissing)
        return false;
    return ::faccessat(m_descriptor, encoded.constData() + slash + 1, F_OK, 0) == 0;
}
