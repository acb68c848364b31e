// One stored file path: its title and kind for the relinking list, the match score of a found file,
// and writing a new path or a copied file back into the owner.

#include "filelinks/CBFileLink.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBSetterSelector.h"
#include "model/CBAlbum.h"
#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Turns one stored path into list text, a match score and a new value for its owner. The owner and
// key path choose the title and kind, while the current folder and file name form the source path.
// updatePath() stores a new path without touching the disk, whereas moveFileTo() copies the file
// first, stores the result and may then remove the source. Both write through storeValue(), which
// asks acceptsSetter() first. The static helpers for copying, comparing and forming the stored
// value use no link state, so other movers can call them without a link.
const QString CBFileLink::kLookupItemImageKey = QStringLiteral("lookupItemImage");
const QString CBFileLink::kLookupItemTemplateImageKey = QStringLiteral("lookupItemTemplateImage");
const QString CBFileLink::kLookupItemBackdropKey = QStringLiteral("lookupItemBackdrop");

CB_REGISTER_CLASS(CBFileLink, CBObject)
{
    cls.addKey(QStringLiteral("itemTitle"), &CBFileLink::itemTitle);
    cls.addKey(QStringLiteral("typeString"), &CBFileLink::typeString);
    cls.addKey(QStringLiteral("currentFileName"), &CBFileLink::currentFileName);
    cls.addKey(QStringLiteral("currentFolder"), &CBFileLink::currentFolder);
    cls.addKey(QStringLiteral("theNewFolder"), &CBFileLink::theNewFolder);
    cls.addKey(QStringLiteral("newFolder"), &CBFileLink::newFolder);
    cls.addKey(QStringLiteral("keyPath"), &CBFileLink::keyPath);
    cls.addKey(QStringLiteral("matchScore"), &CBFileLink::matchScore);
}

namespace {

// Null while there is no application object or it has no delegate, so callers must test the result
// before looking up a key.
const CBMetadataRegistry* fileLinkRegistry()
{
    CBApplication* app = CBApplication::sharedApplication();
    return app ? app->delegate() : nullptr;
}

bool fileLinkOwnerIsPickListValue(const CBItem* item)
{
    return item->isKindOfClass(QStringLiteral("CBLookupItem")) || item->isKindOfClass(QStringLiteral("CBPerson"));
}

// The folder levels of a path from the top down, the root "/" as the first level of an absolute one.
QStringList fileLinkFolderLevels(const QString& folder)
{
    // "/Music/Covers" gives "/", "Music", "Covers", and "Music/Covers" gives the last two. Doubled
    // or trailing slashes add no level, so they cannot shift the comparison in match().
    QStringList levels;
    if (folder.startsWith(QLatin1Char('/')))
        levels << QStringLiteral("/");
    levels += folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return levels;
}

CBFileLink::StepHook& fileLinkStepHook()
{
    // One hook shared by the whole process, created on first use. While it is empty,
    // fileLinkStep() does nothing.
    static CBFileLink::StepHook hook;
    return hook;
}

void fileLinkStep(const char* step, const QString& source, const QString& target)
{
    if (fileLinkStepHook())
        fileLinkStepHook()(QString::fromLatin1(step), source, target);
}

} // namespace

void CBFileLink::setStepHookForTesting(StepHook hook)
{
    fileLinkStepHook() = std::move(hook);
}

QString CBFileLink::itemTitle() const
{
    if (!m_item)
        return QString(QLatin1String(""));
    // Answered before the registry is asked, so a pick-list value has a title even with an empty
    // key path or no application.
    if (fileLinkOwnerIsPickListValue(m_item))
        return m_item->valueForKey(QStringLiteral("DisplayName")).toString();
    const CBMetadataRegistry* registry = fileLinkRegistry();
    if (m_keyPath.isEmpty() || !registry)
        return QString(QLatin1String(""));
    const _CBUpdateFilesMetadata record = registry->updateFilesMetadataForKey(m_keyPath);
    if (CBUpdateFilesMetadataIsNull(record) || record.titleKeyPath.isEmpty())
        return QString(QLatin1String(""));
    // The list heads this column "Album": a disc's, track's or sub-track's file and a local link
    // show the album they belong to, not their own title.
    if (const auto* level = dynamic_cast<const CBMusicCollectible*>(m_item); level && level->getAlbum())
        return level->getAlbum()->Title();
    // A local link reaches its album through its own "Album" key. Without an album there, the
    // title falls back to the registry's key path below.
    if (m_keyPath == QLatin1String("localLink"))
        if (const auto* album = dynamic_cast<const CBAlbum*>(CBObjectFromVariant(m_item->valueForKey(QStringLiteral("Album")))))
            return album->Title();
    return m_item->valueForKeyPath(record.titleKeyPath).toString();
}

QString CBFileLink::typeString() const
{
    // A pick-list value with some other key falls through to the registry lookup.
    if (m_item && fileLinkOwnerIsPickListValue(m_item)) {
        if (m_keyPath == kLookupItemImageKey)
            return QStringLiteral("Lookup Item Icon Image");
        if (m_keyPath == kLookupItemTemplateImageKey)
            return QStringLiteral("Lookup Item Template Image");
        if (m_keyPath == kLookupItemBackdropKey)
            return QStringLiteral("Lookup Item Backdrop");
    }
    const CBMetadataRegistry* registry = fileLinkRegistry();
    if (m_keyPath.isEmpty() || !registry)
        return QString(QLatin1String(""));
    const _CBUpdateFilesMetadata record = registry->updateFilesMetadataForKey(m_keyPath);
    return CBUpdateFilesMetadataIsNull(record) ? QString(QLatin1String("")) : record.displayName;
}

QString CBFileLink::sourcePath() const
{
    return m_currentFolder + QLatin1Char('/') + m_currentFileName;
}

bool CBFileLink::hasUsableFileName() const
{
    // The name is appended to a folder to form a path, so a slash or ".." in it would lead out of
    // that folder.
    return !m_currentFileName.isEmpty() && m_currentFileName != QLatin1String(".") && m_currentFileName != QLatin1String("..")
           && !m_currentFileName.contains(QLatin1Char('/'));
}

// Example: the link is "Front.jpg" in "/Music/Album" and the candidate is
// "/Backup/Album/front.jpg". The name gives 1, "Album" equals "Album" for 2, then "Backup" against
// "Music" still counts for 3 and ends the loop. The link's own path would score 4, since the root
// is a level too.
qint64 CBFileLink::match(const QString& candidatePath) const
{
    const qsizetype slash = candidatePath.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? candidatePath : candidatePath.mid(slash + 1);
    if (name.compare(m_currentFileName, Qt::CaseInsensitive) != 0)
        return 0;
    qint64 score = 1;
    if (slash < 0)
        return score;
    // For a file directly in the root, left(0) would be empty and lose the root level, so "/" is
    // passed instead.
    QStringList candidateLevels = fileLinkFolderLevels(slash == 0 ? QStringLiteral("/") : candidatePath.left(slash));
    QStringList linkLevels = fileLinkFolderLevels(m_currentFolder);
    while (!candidateLevels.isEmpty() && !linkLevels.isEmpty()) {
        // Counted before the comparison, so the first differing level adds a point as well. The
        // loop also ends when the shorter path runs out of levels.
        ++score;
        const bool same = candidateLevels.takeLast().compare(linkLevels.takeLast(), Qt::CaseInsensitive) == 0;
        if (!same)
            break;
    }
    return score;
}

bool CBFileLink::acceptsSetter(const CBObject* object, const QString& setter)
{
    if (!object || setter.isEmpty())
        return false;
    if (object->respondsToSelector(setter))
        return true;
    // Five characters is the shortest form that still names a key: "set", one letter and ":".
    if (setter.size() < 5 || !setter.startsWith(QLatin1String("set")) || !setter.endsWith(QLatin1Char(':')))
        return false;
    auto* managed = dynamic_cast<const CBManagedObject*>(object);
    // Cuts "set" and the colon: "setFrontCover:" has 14 characters, so mid(3, 10) gives
    // "FrontCover". The key keeps its capital first letter.
    return managed && managed->entity() && managed->entity()->propertyNamed(setter.mid(3, setter.size() - 4));
}

bool CBFileLink::storeValue(const QString& value)
{
    if (!acceptsSetter(m_item, m_setSelector))
        return false;
    return CBSendSetter(m_item, m_setSelector, QVariant(value));
}

bool CBFileLink::updatePath()
{
    if (!acceptsSetter(m_item, m_setSelector) || m_theNewFolder.isEmpty() || !hasUsableFileName())
        return false;
    // Always a full path, whatever the image-storage setting; a relative folder would name a
    // different file depending on the working folder.
    const QString folder = CBImageStorage::expandTilde(m_theNewFolder);
    // Tested after the tilde is expanded, because "~/Covers" on its own does not count as
    // absolute.
    if (!QDir::isAbsolutePath(folder))
        return false;
    // Cleaning folds the double slash left by a folder that ends in one: "/Covers/" and "a.jpg"
    // become "/Covers/a.jpg".
    return storeValue(QDir::cleanPath(folder + QLatin1Char('/') + m_currentFileName));
}

bool CBFileLink::filesHaveSameContent(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    // A file that cannot be opened also gives false, so false does not prove that the contents
    // differ. Unequal sizes are settled here without reading.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 chunk = 256 * 1024;
    // Runs while either file has bytes left, so leftover bytes in one are compared with an empty
    // read from the other. Two empty files skip the loop and count as equal.
    while (!a.atEnd() || !b.atEnd()) {
        const QByteArray left = a.read(chunk);
        const QByteArray right = b.read(chunk);
        if (left != right)
            return false;
        // Two empty reads before the end mean that reading failed. Returning here keeps the loop
        // from spinning, and the files count as equal only if both are at their end.
        if (left.isEmpty())
            return a.atEnd() && b.atEnd();
    }
    return true;
}

QString CBFileLink::copyFileIntoFolder(const QString& source, const QString& destinationFolder)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile()) {
        CBDebugLog(QStringLiteral("no file to copy: %1").arg(source));
        return {};
    }
    const QString folder = QDir::cleanPath(destinationFolder);
    QString target = folder + QLatin1Char('/') + sourceInfo.fileName();
    // A different file already there is kept; ours goes under a free name beside it.
    for (int number = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++number) {
        // Tested for numbered names too, so copying the same file again finds its earlier "cover
        // 2.jpg" instead of making "cover 3.jpg". A dangling link counts as a taken name but fails
        // isFile(), so the search moves on.
        if (QFileInfo(target).isFile() && filesHaveSameContent(source, target)) {
            fileLinkStep("verified", source, target);
            return target;
        }
        // Built from the source name on every round, so the numbers do not pile up:
        // "front.cover.jpg" leads to "front.cover 2.jpg", then "front.cover 3.jpg". A name without
        // a suffix just gets the number.
        const QString base = sourceInfo.completeBaseName();
        const QString suffix = sourceInfo.suffix();
        target = folder + QLatin1Char('/') + base + QStringLiteral(" %1").arg(number)
                 + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    }
    // QFile::copy does not overwrite, so a file that appears under this name after the loop makes
    // the copy fail.
    if (!QFile::copy(source, target)) {
        CBDebugLog(QStringLiteral("copy failed: [%1] to [%2]").arg(source, target));
        QFile::remove(target);
        return {};
    }
    // Reported before the comparison, so whatever a hook does to the target at this point is still
    // seen by the check below.
    fileLinkStep("copied", source, target);
    if (!filesHaveSameContent(source, target)) {
        CBDebugLog(QStringLiteral("copy differs from its source: [%1] to [%2]").arg(source, target));
        QFile::remove(target);
        return {};
    }
    fileLinkStep("verified", source, target);
    return target;
}

QString CBFileLink::storedValueForPath(const QString& targetPath)
{
    const QString images = CBImageStorage::internalImageFolder();
    const QFileInfo info(targetPath);
    // Compares cleaned path text without resolving links. A file in a subfolder of the images
    // folder keeps its full path.
    if (!images.isEmpty() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(images))
        return info.fileName();
    return targetPath;
}

bool CBFileLink::moveFileTo(const QString& destination, bool deleteOriginal)
{
    // "x" is a dummy file name; just the folder that holds the bundled images is wanted. Links
    // into that folder are refused below, even when the original would be kept.
    const QString bundleFolder = QFileInfo(CBImageStorage::bundleImagePath(QStringLiteral("x"))).absolutePath();
    if (!acceptsSetter(m_item, m_setSelector) || QDir::cleanPath(m_currentFolder) == bundleFolder
        || !hasUsableFileName()) {
        CBDebugLog(QStringLiteral("NOT copied: %1").arg(m_currentFolder));
        return false;
    }
    const QString source = sourcePath();
    const QString folder = QDir::cleanPath(CBImageStorage::expandTilde(destination));
    const QString target = folder + QLatin1Char('/') + m_currentFileName;
    CBDebugLog(QStringLiteral("copied: [%1] to [%2]").arg(source, target));
    if (destination.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    // Checked before the folder is made: a move onto itself must leave no trace.
    if (QString::compare(source, target, Qt::CaseInsensitive) == 0 || !QFileInfo(source).isFile())
        return false;
    if (!QFileInfo::exists(folder) && !CBDocument::createDirectory(folder)) {
        CBSystemLog(QStringLiteral("Failed to create image folder!"));
        return false;
    }
    // exists() is also true for a plain file of that name, which cannot take the copy.
    if (!QFileInfo(folder).isDir())
        return false;
    // The same file reached through another spelling (a link, a case-blind volume) is no move.
    const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file, so a target that does not exist yet never
    // matches.
    if (!sourceCanonical.isEmpty() && sourceCanonical == QFileInfo(target).canonicalFilePath())
        return false;
    // The result may carry a numbered name and differ from target, so the steps below work with
    // copied.
    const QString copied = copyFileIntoFolder(source, folder);
    if (copied.isEmpty())
        return false;
    const QString images = CBImageStorage::internalImageFolder();
    const bool intoImages = !images.isEmpty() && folder == QDir::cleanPath(images);
    storeValue(intoImages ? QFileInfo(copied).fileName() : copied);
    // The copy was verified byte for byte; only then may the source go.
    if (deleteOriginal && QFileInfo(source).canonicalFilePath() != QFileInfo(copied).canonicalFilePath()
        && filesHaveSameContent(source, copied))
        QFile::remove(source);
    // The link's own folder and file name are left as they were, so sourcePath() still names the
    // old place.
    return true;
}
