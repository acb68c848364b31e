#pragma once

// Where the images of collectibles, pick-list values, persons and box sets live, how their files
// are named, read (one road for every kind: size limit, image check), written with undo, and
// removed once no record needs them.
//
// A record keeps an image as a bare file name when the file lies in the open collection's own
// image folder, and as a full path anywhere else (the user's image folder). Files are never
// deleted while a change is still open: removeAfterSave keeps a file until a save of the context
// has succeeded, and then only removes it when no stored record refers to it any more, so undo
// before the save, a rollback or a failed save keep the file.

#include <QString>
#include <functional>
#include <optional>

class CBManagedObjectContext;
class QByteArray;

namespace CBImageStorage {

// The open collection's own image folder ("Images" in its package); null while no collection
// is open. The document installs the provider when it opens; tests point it at a temporary folder.
using FolderProvider = std::function<QString()>;
void setInternalImageFolderProvider(FolderProvider provider);
QString internalImageFolder();

// The folder new images go to: the user's folder (kPreferencesSaveImageFolder) when
// kPreferencesSaveImageIn is 2 and that folder is set, else the collection's own folder.
// `isInternal` tells which. Tilde-expanded; null when there is no folder to store in.
QString storageFolder(bool* isInternal);

// A leading "~" replaced by the home folder.
QString expandTilde(const QString& path);

// The full path of a recorded image: a bare name lies in the collection's image folder, anything
// else is already a path (tilde-expanded). Null for an empty value.
QString processedPath(const QString& recorded);

// The path of an image shipped with the program: the bundle's images sit in "resources/images"
// beside the executable.
QString bundleImagePath(const QString& name);
// The largest image file read: far above any cover or picture, and a bound for a file that never
// ends (/dev/zero) or is not what it claims to be.
constexpr qint64 kMaxImageFileSize = 64 * 1024 * 1024;

// What a file read to become an image must be besides a readable regular file of at most
// kMaxImageFileSize bytes: a file the user picked may hold anything, a file named by outside XML
// must decode as an image.
enum class ImageCheck { AnyData, DecodesAsImage };

// Whether the bytes decode as an image in a format Qt reads.
bool decodesAsImage(const QByteArray& data);
// The bytes of the file; nullopt, with a debug line, for an unnamed, unreadable or too large file,
// anything but a regular file, or bytes that fail the check.
std::optional<QByteArray> readImageFile(const QString& path, ImageCheck check);

// Stores image bytes where new images go: picks the storage folder (storageFolder), makes it
// (prepareFolder) and hands the bytes, the folder and whether it is the internal one to `store`.
// False when there is no usable folder or `store` answers false.
using ImageStore = std::function<bool(const QByteArray& data, const QString& folder, bool isInternal)>;
bool storeImageData(const QByteArray& data, const ImageStore& store);
// readImageFile, then storeImageData; false when the file is refused.
bool storeImageFile(const QString& path, ImageCheck check, const ImageStore& store);
// Writes the bytes as the file of that name in the folder ("~" expanded) with undo (writeFile).
// The written path; null when the data is null (with the system-log line "Image data is nil!!!")
// or the file cannot be written.
QString writeImage(const QByteArray& data, const QString& folder, const QString& fileName,
                   CBManagedObjectContext* context);

// The path of a pick-list value's or person's image: the generic folder icon when none is recorded.
QString imagePathOrFolderIcon(const QString& recorded);

// A text made fit for a file name: its first 25 characters, each run of characters other than
// ASCII letters, digits, "_" and "-" replaced by one "_". The caller lower-cases first.
QString cleanedFileNamePart(const QString& text);

// Whether a recorded image may be deleted: a bare name (the collection's own folder) may, a full
// path only inside the user's image folder (kPreferencesSaveImageFolder). Nil or empty: no.
bool canDeleteImageAtPath(const QString& recorded);

// Makes the folder (with its parents) when missing. False after a system-log line when it cannot
// be made or a file stands in its place.
bool prepareFolder(const QString& folder);

// Writes the data atomically. With an undo manager on the context, undo puts back what was there
// before: the old bytes, or no file. `context` may be null (no undo). False when the data is null
// or the file cannot be written.
bool writeFile(const QString& path, const QByteArray& data, CBManagedObjectContext* context);

// Removes the file once a save of `context` has succeeded and no record of the saved store then
// refers to it (by bare name in the collection's image folder, by full path or by "~" path).
// Until then, nothing happens: undo, rollback or a failed save keep the file.
void removeAfterSave(CBManagedObjectContext* context, const QString& fullPath);
// The same, and undo (also after the save) writes the file back as it is now when it is gone:
// for a file a record let go of by a change that may be undone.
void removeAfterSaveUndoably(CBManagedObjectContext* context, const QString& fullPath);
// Files waiting for a save of the context (for diagnostics and tests).
int pendingRemovalCount(const CBManagedObjectContext* context);

} // namespace CBImageStorage
