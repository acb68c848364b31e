/*
 * Works out folders and files for exports from remembered paths, typed text and the standard
 * locations. proposedFolder is the common fallback: the other path functions turn to it when a
 * remembered or given folder is of no use. Nothing is stored here; callers pass in what they
 * remember.
 */
#include "shell/CBExportTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace CBExportTarget {

QString proposedFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt can name a Desktop location that does not exist, so the folder itself is checked.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return QDir::cleanPath(desktop);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::home().filePath(QStringLiteral("Documents"));
    // The program keeps its collections there too, so the folder is no stranger to the user.
    if (QFileInfo(documents).isDir() || QDir().mkpath(documents))
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

QString proposedFile(const QString& remembered, const QString& fileName)
{
    if (!remembered.isEmpty()) {
        const QFileInfo info(remembered);
        if (info.absoluteDir().exists() && !info.fileName().isEmpty())
            return remembered;
        // Only the folder is gone, so the user's file name is kept: a remembered "/old/mine.xml"
        // becomes "mine.xml" in the proposed folder.
        if (!info.fileName().isEmpty())
            return QDir(proposedFolder()).filePath(info.fileName());
    }
    return QDir(proposedFolder()).filePath(fileName);
}

QString proposedFolderFor(const QString& remembered)
{
    return !remembered.isEmpty() && QFileInfo(remembered).isDir() ? remembered : proposedFolder();
}

QString panelFolder(const QString& path)
{
    if (path.isEmpty())
        return proposedFolder();
    const QFileInfo info(path);
    if (info.isDir())
        return path;
    return info.absoluteDir().exists() ? info.absolutePath() : proposedFolder();
}

QString typedPath(const QString& text, const QString& baseFolder)
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return QString();
    // Only "~" alone or before a slash means home; "~name" is treated as a relative name.
    if (path == u"~")
        path = QDir::homePath();
    else if (path.startsWith(QStringLiteral("~/")))
        path = QDir::home().filePath(path.mid(2));
    if (QDir::isRelativePath(path))
        path = QDir(baseFolder.isEmpty() ? proposedFolder() : baseFolder).filePath(path);
    return QDir::cleanPath(path);
}

QString exportedText(int count, const QString& singular, const QString& plural, const QString& target)
{
    // Only 1 takes the singular, so 0 reads "Exported 0 albums".
    return QStringLiteral("Exported %1 %2 to %3").arg(count).arg(count == 1 ? singular : plural, target);
}

} // namespace CBExportTarget
