// Cover files of collectibles: naming, storing with undo, moving, copying and removal.

#include "foundation/CBCollectible.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/EscapedStrings.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "foundation/CBString.h"
#include "foundation/CBTAvUtils.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <libxml/tree.h>

namespace {

// Keeps a collectible's image files in step with the names recorded in its cover attributes.
// Chosen files, downloaded bytes and imported paths pass through CBImageStorage, which hands back
// bytes, a folder and an internal flag; saveCoverData writes the file and then has setCover record
// it. A record is either a bare name in the internal image folder or a path, and processedPath
// turns it into the location on disk. Replaced files are handed to the context for removal after
// its save instead of being deleted at once. Paths met while parsing XML wait in m_waitingCovers
// until saveCovers stores them.
const QString kFrontCover = QStringLiteral("FrontCover");
const QString kBackCover = QStringLiteral("BackCover");
const QString kPreviewArt = QStringLiteral("PreviewArt");
const QString kMoviePoster = QStringLiteral("MoviePoster");
const QString kBackdrop = QStringLiteral("Backdrop");

// A record without a slash is a bare name in the internal image folder. The tilde is expanded
// first, so "cover.jpg" is one component and "~/cover.jpg" is not.
bool isOneComponent(const QString& recorded)
{
    return !CBImageStorage::expandTilde(recorded).contains(QLatin1Char('/'));
}

// Whether the folder a recorded image lies in can be looked at now. A missing file in a folder
// that cannot be reached (no collection open, an unmounted disk) says nothing about the image.
bool folderReachable(const QString& recorded)
{
    if (isOneComponent(recorded)) {
        const QString folder = CBImageStorage::internalImageFolder();
        return !folder.isEmpty() && QFileInfo(folder).isDir();
    }
    return QFileInfo(QFileInfo(CBImageStorage::expandTilde(recorded)).absolutePath()).isDir();
}

// "name.jpg" becomes "name-copy.jpg", then "name-copy-2.jpg", ... until no file has the name.
QString freeCopyName(const QString& folder, const QString& fileName)
{
    // Only a dot past the first character starts an extension: "a.b.jpg" splits into "a.b" and
    // ".jpg", while ".jpg" is all stem and becomes ".jpg-copy".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = stem + (n == 1 ? QStringLiteral("-copy") : QStringLiteral("-copy-%1").arg(n))
                                  + extension;
        // The name is free only at the moment of this test; nothing reserves it. QFile::copy in
        // duplicateCover does not overwrite, so a file that turns up in between makes the copy
        // fail instead of being lost.
        if (!QFileInfo::exists(folder + QLatin1Char('/') + candidate))
            return candidate;
    }
}

} // namespace

// The letter is the middle part of the names generateImageFileName builds. An unknown tag gives a
// null text, which leaves that part empty.
QString CBCollectible::imageKindLetter(int tag)
{
    switch (tag) {
    case 1:
        return QStringLiteral("f");
    case 2:
        return QStringLiteral("b");
    case 3:
    case 4:
        return QStringLiteral("p");
    case 5:
    case 6:
    case 7:
        return QStringLiteral("d");
    default:
        return QString();
    }
}

// Maps a tag to the attribute that records its file. Tags 5 to 7 share one attribute, so recording
// any of them replaces the others. A null answer means the tag has no attribute here; setCover
// then refuses it.
QString CBCollectible::imageAttributeForTag(int tag)
{
    switch (tag) {
    case 1:
        return kFrontCover;
    case 2:
        return kBackCover;
    case 3:
        return kPreviewArt;
    case 4:
        return kMoviePoster;
    case 5:
    case 6:
    case 7:
        return kBackdrop;
    default:
        return QString();
    }
}

// Item 42 titled "Dune" gets "42_f_dune.jpg" for tag 1, if the clean-up leaves the lower-cased
// title as it is. The texts go in through one arg call, so a "%1" inside a title is not taken for
// a placeholder. The name follows the title: after a retitling the next save writes a new file,
// and setCover deals with the old one.
QString CBCollectible::generateImageFileName(int tag) const
{
    return QStringLiteral("%1_%2_%3.jpg")
        .arg(QString::number(UniqueID()), imageKindLetter(tag), CBImageStorage::cleanedFileNamePart(Title().toLower()));
}

QString CBCollectible::fileNameForFrontCover() const
{
    return generateImageFileName(1);
}

QString CBCollectible::fileNameForBackCover() const
{
    return generateImageFileName(2);
}

QString CBCollectible::frontCoverImageLocation() const
{
    return CBImageStorage::processedPath(FrontCover());
}

QString CBCollectible::backCoverImageLocation() const
{
    return CBImageStorage::processedPath(BackCover());
}

QString CBCollectible::frontCoverImageLocationForUpload() const
{
    return frontCoverImageLocation();
}

namespace {

// Not every entity has each image attribute, so code that walks over the keys asks here before it
// reads or writes one.
bool hasAttribute(const CBManagedObject* object, const QString& key)
{
    return object->entity() && object->entity()->attributeNamed(key);
}

QString recordedValue(const CBManagedObject* object, const QString& key)
{
    return CBStored::Value<QString>::get(object->storedValueForKey(key));
}

// More than a question: when the recorded file is missing from a folder that can be reached, the
// stale record is cleared as well. When the folder is out of reach the record stays, yet the
// answer is still true.
bool shouldDownload(CBManagedObject* object, const QString& key)
{
    const QString recorded = recordedValue(object, key);
    if (recorded.isEmpty())
        return true;
    if (QFileInfo::exists(CBImageStorage::processedPath(recorded)))
        return false;
    if (folderReachable(recorded))
        object->setStoredValueForKey(QVariant(), key);
    else
        CBDebugLog(QStringLiteral("Image folder not reachable, keeping: %1").arg(recorded));
    return true;
}

} // namespace

bool CBCollectible::shouldDownloadFrontCover()
{
    return shouldDownload(this, kFrontCover);
}

bool CBCollectible::shouldDownloadBackCover()
{
    return shouldDownload(this, kBackCover);
}

bool CBCollectible::shouldDownloadPreviewArt()
{
    // The attribute test must come first, as shouldDownload reads the key and may also write it.
    return hasAttribute(this, kPreviewArt) && shouldDownload(this, kPreviewArt);
}

bool CBCollectible::shouldDownloadBackdrop()
{
    return hasAttribute(this, kBackdrop) && shouldDownload(this, kBackdrop);
}

// Writes the file first and records it second, so a failed write leaves the old record, edit date
// and version untouched.
bool CBCollectible::saveCoverData(const QByteArray& data, const QString& directory, int tag, bool isInternalStorage)
{
    const QString fileName = generateImageFileName(tag);
    // Undo puts back what was at the path before: the old bytes, or no file.
    if (CBImageStorage::writeImage(data, directory, fileName, managedObjectContext()).isNull())
        return false;
    // The result is ignored on purpose of the flow: saving again under the same name makes
    // setCover answer false, though the bytes on disk are new and the date and version below must
    // still move on.
    setCover(isInternalStorage ? fileName : directory + QLatin1Char('/') + fileName, QString(), tag);
    updateLastEditDate();
    ++m_frontCoverVersion;
    return true;
}

// Writes the file only. No attribute, edit date or version changes, so recording the name is left
// to the caller.
bool CBCollectible::saveCoverData(const QByteArray& data, const QString& directory, const QString& fileName)
{
    return !CBImageStorage::writeImage(data, directory, fileName, managedObjectContext()).isNull();
}

// Records a new value for the tag and schedules the replaced file for removal. False means nothing
// was recorded: an unknown tag, an attribute the entity lacks, or a value equal to the old one.
// The old name is read from the record itself; oldFile is passed on for tag 8 only.
bool CBCollectible::setCover(const QString& value, const QString& oldFile, int tag)
{
    if (tag == 8)
        return saveLookupItemsBackdrop(value, oldFile);
    const QString key = imageAttributeForTag(tag);
    if (key.isEmpty() || !hasAttribute(this, key))
        return false;
    const QString old = recordedValue(this, key);
    if (old == value)
        return false;
    // Announced, so undo and rollback bring the old name back with its file.
    setStoredValueForKey(value.isNull() ? QVariant() : QVariant(value), key);
    // Two different records can lead to the same file, such as a bare name and the full path to
    // it. The processed paths are compared so that a mere change of form does not remove the file
    // that was just recorded.
    if (!old.isEmpty() && canDeleteCurrentCoverAtPath(old)
        && CBImageStorage::processedPath(old) != CBImageStorage::processedPath(value))
        CBImageStorage::removeAfterSaveUndoably(managedObjectContext(), CBImageStorage::processedPath(old));
    return true;
}

bool CBCollectible::saveLookupItemsBackdrop(const QString&, const QString&)
{
    return false;
}

namespace {

// The storage reads the file, applies the check and chooses the folder; the callback then writes
// and records through saveCoverData, whose result tells whether the cover was stored.
bool storeCoverFile(CBCollectible* item, const QString& path, int tag, CBImageStorage::ImageCheck check)
{
    return CBImageStorage::storeImageFile(path, check, [item, tag](const QByteArray& data, const QString& folder,
                                                                   bool internal) {
        return item->saveCoverData(data, folder, tag, internal);
    });
}

// The folder of the file the element's document was read from; null for a document read from
// memory. The parser keeps the file as a URI, so "a b" may come back as "a%20b".
QString documentFolder(const _xmlNode* element)
{
    if (!element || !element->doc || !element->doc->URL)
        return QString();
    const QString uri = QString::fromUtf8(reinterpret_cast<const char*>(element->doc->URL));
    const QUrl url(uri);
    // A document read from a remote address has no local folder to look for covers in.
    if (!url.scheme().isEmpty() && !url.isLocalFile())
        return QString();
    const QString decoded = url.isLocalFile() ? url.toLocalFile() : url.path();
    // The decoded path is tried first, then the raw text, which finds a folder whose real name
    // contains something like "%20".
    for (const QString& path : {decoded, uri}) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!path.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

} // namespace

// Takes any data, unlike the import and waiting-cover paths, which insist that the file decodes as
// an image.
bool CBCollectible::loadCoverFromFile(const QString& path, int tag)
{
    return storeCoverFile(this, path, tag, CBImageStorage::ImageCheck::AnyData);
}

// Stores the file under a name with the caller's suffix in place of the kind letter and returns
// what writeImage answered. It records nothing in an attribute. On failure the result is empty but
// not null.
QString CBCollectible::loadImageFromFile(const QString& path, const QString& suffix)
{
    const QString fileName = QStringLiteral("%1_%2_%3.jpg")
                                 .arg(QString::number(UniqueID()), suffix,
                                      CBImageStorage::cleanedFileNamePart(Title().toLower()));
    QString written;
    CBImageStorage::storeImageFile(path, CBImageStorage::ImageCheck::AnyData,
                                   [&](const QByteArray& data, const QString& folder, bool) {
                                       written = CBImageStorage::writeImage(data, folder, fileName,
                                                                            managedObjectContext());
                                       return !written.isNull();
                                   });
    return written.isNull() ? QString(QLatin1String("")) : written;
}

// Reduces an imported path to its last component and looks for that name directly in folderPath,
// ignoring whatever folders the path names. If processTavImagePath leaves it alone,
// "C:\Covers\a.jpg" with the folder "/import" gives "/import/a.jpg". Each refusal answers an
// empty, non-null text.
QString CBCollectible::resolveFilePath(const QString& path, const QString& folderPath)
{
    if (folderPath.isEmpty())
        return QString(QLatin1String(""));
    QString name = CBTAvUtils::processTavImagePath(path);
    // Backslashes become slashes before the cut; otherwise a Windows path would count as one long
    // file name on other systems.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Only a file directly in the folder: "." or ".." must not lead anywhere else.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString(QLatin1String(""));
    const QString candidate = folderPath + QLatin1Char('/') + name;
    const QFileInfo found(candidate);
    if (!found.isFile())
        return QString(QLatin1String(""));
    // A link in the folder must not lead out of it.
    const QString realFolder = QFileInfo(folderPath).canonicalFilePath();
    const QString real = found.canonicalFilePath();
    // Both sides are canonical, so a folder that is itself reached through a link still matches.
    // canonicalFilePath is empty for something that does not exist, hence the two empty tests.
    if (realFolder.isEmpty() || real.isEmpty() || QFileInfo(real).absolutePath() != realFolder)
        return QString(QLatin1String(""));
    return candidate;
}

// Without a folder the path is used where it points, after removeFileString; with one, only its
// file name counts and the file must lie in that folder.
bool CBCollectible::saveImportedCover(const QString& path, const QString& folderPath, int tag)
{
    if (path.isEmpty())
        return false;
    const QString source = folderPath.isEmpty() ? CBString::removeFileString(path) : resolveFilePath(path, folderPath);
    return !source.isEmpty() && storeCoverFile(this, source, tag, CBImageStorage::ImageCheck::DecodesAsImage);
}

bool CBCollectible::saveDownloadedCover(const QByteArray& data, int tag)
{
    if (data.isEmpty())
        return false;
    return CBImageStorage::storeImageData(data, [this, tag](const QByteArray& bytes, const QString& folder,
                                                            bool internal) {
        return saveCoverData(bytes, folder, tag, internal);
    });
}

// Copies each existing image to the new folder and points its record there; setCover then
// schedules the old file for removal where that is permitted. With "~/Covers" and "a.jpg" the
// record becomes "~/Covers/a.jpg", or just "a.jpg" for internal storage. One failed image keeps
// its old record and the rest go on, so false can mean a partly finished move.
bool CBCollectible::moveImagesToDirectory(const QString& directory, bool isInternalStorage)
{
    if (!CBImageStorage::prepareFolder(CBImageStorage::expandTilde(directory)))
        return false;
    bool ok = true;
    // Tag 5 also covers 6 and 7, which share its attribute.
    for (int tag : {1, 2, 3, 4, 5}) {
        const QString key = imageAttributeForTag(tag);
        if (!hasAttribute(this, key))
            continue;
        const QString recorded = recordedValue(this, key);
        const QString source = CBImageStorage::processedPath(recorded);
        // An empty record or a missing file is skipped without counting as a failure.
        if (source.isEmpty() || !QFileInfo::exists(source))
            continue;
        const QString fileName = QFileInfo(source).fileName();
        const QString target = CBImageStorage::expandTilde(directory + QLatin1Char('/') + fileName);
        const QString value = isInternalStorage ? fileName : directory + QLatin1Char('/') + fileName;
        // An image already in the target folder is not copied onto itself, but its record may
        // still change form, say from a full path to a bare name.
        if (QDir::cleanPath(QFileInfo(target).absoluteFilePath()) != QDir::cleanPath(QFileInfo(source).absoluteFilePath())) {
            const std::optional<QByteArray> data =
                CBImageStorage::readImageFile(source, CBImageStorage::ImageCheck::AnyData);
            // Not recorded elsewhere unless the bytes arrived.
            if (!data || !CBImageStorage::writeFile(target, *data, managedObjectContext())) {
                ok = false;
                continue;
            }
        }
        // A file left behind outside the storage places is the user's own and stays.
        setCover(value, recorded, tag);
    }
    return ok;
}

bool CBCollectible::canDeleteCurrentCoverAtPath(const QString& path)
{
    return CBImageStorage::canDeleteImageAtPath(path);
}

// The base class decides first, so a refused delete schedules no file for removal.
bool CBCollectible::validateForDelete(QString* error)
{
    if (!CBItem::validateForDelete(error))
        return false;
    // The files go only once the delete is saved and no other record names them.
    for (const QString& key : {kFrontCover, kBackCover, kBackdrop, kPreviewArt, kMoviePoster}) {
        if (!hasAttribute(this, key))
            continue;
        const QString cover = recordedValue(this, key);
        if (canDeleteCurrentCoverAtPath(cover))
            CBImageStorage::removeAfterSaveUndoably(managedObjectContext(), CBImageStorage::processedPath(cover));
    }
    return true;
}

// Copies the recorded file beside the original and returns the record for the copy, in the same
// form as the one given.
QString CBCollectible::duplicateCover(const QString& recorded, const CBCollectible*)
{
    if (recorded.isEmpty())
        return recorded;
    // A path that may not be deleted is returned unchanged, so both items go on naming the same
    // file.
    if (!isOneComponent(recorded) && !canDeleteCurrentCoverAtPath(recorded))
        return recorded;
    const QString source = CBImageStorage::processedPath(recorded);
    const QString folder = QFileInfo(source).absolutePath();
    const QString copyName = freeCopyName(folder, QFileInfo(source).fileName());
    // A failed copy is not fatal: the copy gets its own name and, later, its own download.
    if (!QFile::copy(source, folder + QLatin1Char('/') + copyName))
        CBDebugLog(QStringLiteral("Could not copy image: %1").arg(source));
    if (isOneComponent(recorded))
        return copyName;
    // The folder part is kept as written, tilde included: "~/Covers/a.jpg" becomes
    // "~/Covers/a-copy.jpg", not the expanded path.
    const qsizetype slash = recorded.lastIndexOf(QLatin1Char('/'));
    return recorded.left(slash + 1) + copyName;
}

// Runs on the duplicate, which at this point still records the original's files, and gives it
// files of its own. An unchanged answer from duplicateCover leaves the record alone and schedules
// nothing.
void CBCollectible::duplicateCovers()
{
    for (const QString& key : {kFrontCover, kBackCover, kBackdrop, kPreviewArt, kMoviePoster}) {
        if (!hasAttribute(this, key))
            continue;
        const QString recorded = recordedValue(this, key);
        if (recorded.isEmpty())
            continue;
        const QString copy = duplicateCover(recorded, this);
        if (copy != recorded) {
            setStoredValueForKey(QVariant(copy), key);
            // An undone duplication leaves no stray file once the context is saved.
            if (CBManagedObjectContext* context = managedObjectContext())
                CBImageStorage::removeAfterSave(context, CBImageStorage::processedPath(copy));
        }
    }
}

// Unpacks the arguments of saveCoverData from a map; a missing key turns into empty data, an empty
// text, 0 or false. The item is marked dirty whether or not the cover was stored.
bool CBCollectible::saveCoverDataFromDictionary(const QVariantMap& dictionary)
{
    const bool stored = saveCoverData(dictionary.value(QStringLiteral("imageData")).toByteArray(),
                                      dictionary.value(QStringLiteral("directory")).toString(),
                                      dictionary.value(QStringLiteral("tag")).toInt(),
                                      dictionary.value(QStringLiteral("isInternal")).toBool());
    setDirty(true);
    return stored;
}

// Looks up a path by the getter name found in the import metadata. An unknown name gives null,
// which resolveImageFilePaths treats as no cover for that type.
QString CBCollectible::waitingCoverPath(const QString& getter) const
{
    if (getter == QLatin1String("coverFront"))
        return coverFront();
    if (getter == QLatin1String("coverBack"))
        return coverBack();
    if (getter == QLatin1String("coverPreview"))
        return coverPreview();
    if (getter == QLatin1String("coverMoviePoster"))
        return coverMoviePoster();
    if (getter == QLatin1String("coverBackdrop"))
        return coverBackdrop();
    return QString();
}

// Stores the covers collected during parsing, each looked up by file name in the document's
// folder. If that folder is null, as for XML read from memory, resolveFilePath finds nothing and
// no cover is stored.
void CBCollectible::saveCovers()
{
    if (!m_waitingCovers)
        return;
    const WaitingCovers& covers = *m_waitingCovers;
    // The table points into m_waitingCovers, which must therefore not be replaced while the loop
    // runs.
    const std::pair<const QString*, int> waiting[] = {
        {&covers.front, 1}, {&covers.back, 2}, {&covers.moviePoster, 4}, {&covers.backdrop, 5}, {&covers.preview, 3}};
    for (const auto& [path, tag] : waiting) {
        if (path->isEmpty())
            continue;
        // The rule of imported covers: a path in the file must not reach a device or a private
        // file elsewhere on the machine.
        const QString source = resolveFilePath(CBString::removeFileString(*path), covers.folder);
        if (!source.isEmpty())
            storeCoverFile(this, source, tag, CBImageStorage::ImageCheck::DecodesAsImage);
    }
}

// Goes through the image types the registry lists and stores each cover whose file lies in
// folderPath. A type record without a name ends the whole pass, while a type without a path is
// merely skipped.
void CBCollectible::resolveImageFilePaths(const QString& folderPath)
{
    if (folderPath.isEmpty())
        return;
    const CBMetadataRegistry* registry = CBProduct::currentRegistry();
    if (!registry)
        return;
    for (const QString& type : registry->xmlImportImageTypes()) {
        const _CBXMLImportImageMetadata record = registry->xmlImportImageMetadataForKey(type);
        if (record.name.isEmpty()) {
            CBDebugLog(QStringLiteral("Cover image import error"));
            return;
        }
        const QString path = waitingCoverPath(record.coverGetter);
        if (path.isNull()) {
            CBDebugLog(QStringLiteral("No cover found for type: %1").arg(record.name));
            continue;
        }
        const QString found = resolveFilePath(path, folderPath);
        if (!found.isEmpty())
            storeCoverFile(this, found, record.imageTag, CBImageStorage::ImageCheck::DecodesAsImage);
    }
}

// Remembers a path for saveCovers; the member pointer selects which one. A missing or empty
// element keeps an earlier value. The holder is created with the first path, so an item without
// covers has none.
void CBCollectible::setWaitingCover(QString WaitingCovers::*path, _xmlNode* element)
{
    const QString text = element ? stringFromXMLNode(element) : QString();
    if (text.isEmpty())
        return;
    if (!m_waitingCovers)
        m_waitingCovers = std::make_unique<WaitingCovers>();
    m_waitingCovers.get()->*path = decodeBPString(EscapedStrings::escapeWhiteSpaces(text));
    // One folder serves all the waiting paths, so the elements are expected to come from the same
    // document.
    m_waitingCovers->folder = documentFolder(element);
}

// These handlers, called by name through registerLoadingOperations, only note the path. No image
// file is read until saveCovers runs.
void CBCollectible::parseFrontCover(_xmlNode* element) { setWaitingCover(&WaitingCovers::front, element); }
void CBCollectible::parseBackCover(_xmlNode* element) { setWaitingCover(&WaitingCovers::back, element); }
void CBCollectible::parseMoviePoster(_xmlNode* element) { setWaitingCover(&WaitingCovers::moviePoster, element); }
void CBCollectible::parseBackdrop(_xmlNode* element) { setWaitingCover(&WaitingCovers::backdrop, element); }
void CBCollectible::parsePreviewCover(_xmlNode* element) { setWaitingCover(&WaitingCovers::preview, element); }

// The version is part of the key because a new cover can be saved under an unchanged file name.
// With id 42, link id "7", title "Dune" and version 3 the result is "42_7_Dune_3"; saving a cover
// through the tagged saveCoverData makes it end in 4.
QString CBCollectible::imageUID() const
{
    return QStringLiteral("%1_%2_%3_%4").arg(QString::number(UniqueID()), tavID(), Title(), QString::number(m_frontCoverVersion));
}
