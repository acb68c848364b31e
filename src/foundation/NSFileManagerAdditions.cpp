/*
 * Answers the paths of the program's folders. The work folders are chained: large and small sit in
 * the sync folder, which sits in the support folder, and asking for an inner one makes the outer
 * ones first. Nothing is cached, so each call looks at the disk again.
 */
#include "foundation/NSFileManagerAdditions.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBProduct.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An empty parent answers null before the disk is touched, so a failure further up passes down the
// chain: without a support folder, syncTempFolder and then largeImageFolder are null too.
QString subfolder(const QString& parent, const QString& name)
{
    if (parent.isEmpty())
        return {};
    const QString path = QDir(parent).filePath(name);
    const QFileInfo info(path);
    if (info.isDir())
        return path;
    if (info.exists()) {
        CBDebugLog(QStringLiteral("Unable to create directory at %1: a file is in the way").arg(path));
        return {};
    }
    // mkpath also succeeds when the folder has appeared since the check above.
    if (!QDir().mkpath(path)) {
        CBDebugLog(QStringLiteral("Unable to create directory at %1").arg(path));
        return {};
    }
    return path;
}

} // namespace

namespace NSFileManagerAdditions {

QString findSystemFolderType(QStandardPaths::StandardLocation type)
{
    const QString path = QStandardPaths::writableLocation(type);
    // Turns an empty path into a null one, so callers have a single form of "no folder" to test.
    return path.isEmpty() ? QString() : path;
}

QString applicationSupportDirectory()
{
    const CBProduct* product = CBProduct::current();
    return product ? product->supportFolder() : QString();
}

QString syncTempFolder()
{
    return subfolder(applicationSupportDirectory(), QStringLiteral("synch"));
}

QString largeImageFolder()
{
    return subfolder(syncTempFolder(), QStringLiteral("large"));
}

QString smallImageFolder()
{
    return subfolder(syncTempFolder(), QStringLiteral("small"));
}

QString previewTempFolder()
{
    return subfolder(applicationSupportDirectory(), QStringLiteral("preview"));
}

QString desktopFolder()
{
    return findSystemFolderType(QStandardPaths::DesktopLocation);
}

QString exampleDBFilePathWithExtension(const QString& extension)
{
    const QString support = applicationSupportDirectory();
    if (support.isEmpty())
        return {};
    return QDir(support).filePath(QStringLiteral("Example.%1").arg(extension));
}

} // namespace NSFileManagerAdditions
