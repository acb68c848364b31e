/*
 * Finds, reads, writes and removes the image files that records name. Reading and storing run from
 * storeImageFile through readImageFile and storeImageData to a callback given by the caller, for
 * which writeImage can do the writing with undo. Removal is put off: removeAfterSave queues the
 * path for its context, and contextDidSave deletes the file after a save unless a record still
 * names it. Undo steps register their own reverse, so undo and redo can alternate. The folder
 * provider and the removal queue are shared by the whole process, each behind its own mutex.
 */
#include "foundation/CBImageStorage.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUndoManager.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBWholeFile.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>

namespace CBImageStorage {

namespace {

// Guards provider(), which setInternalImageFolderProvider may replace while another thread asks
// for the folder.
QMutex& providerMutex()
{
    static QMutex mutex;
    return mutex;
}

FolderProvider& provider()
{
    static FolderProvider p;
    return p;
}

// Empty when the context has no coordinator; the context itself must not be null.
QString storePathOf(const CBManagedObjectContext* context)
{
    const auto& coordinator = context->persistentStoreCoordinator();
    return coordinator ? coordinator->storePath() : QString();
}

// The attributes in which records keep image files. A web address never equals a file path, so
// URL costs nothing where it holds one and covers links to local image files.
const QStringList& imageAttributeNames()
{
    static const QStringList names{QStringLiteral("FrontCover"), QStringLiteral("BackCover"),
                                   QStringLiteral("Backdrop"), QStringLiteral("Image"),
                                   QStringLiteral("TemplateImage"), QStringLiteral("URL")};
    return names;
}

// Every way a record may name the file.
QVariantList recordedForms(const QString& fullPath, const QString& internalFolder)
{
    const QString path = QDir::cleanPath(fullPath);
    QVariantList forms{path};
    const QFileInfo info(path);
    // The bare name counts only for a file directly in the internal folder. Elsewhere it would
    // match a record that means a different file of the same name.
    if (!internalFolder.isEmpty() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(internalFolder))
        forms.append(info.fileName());
    const QString home = QDir::cleanPath(QDir::homePath());
    // The slash keeps "/home/u2/a.jpg" from passing as a file under "/home/u". With that home,
    // "/home/u/pics/a.jpg" is also looked for as "~/pics/a.jpg".
    if (path.startsWith(home + QLatin1Char('/')))
        forms.append(QVariant(QStringLiteral("~") + path.mid(home.size())));
    return forms;
}

// Counts, for each entity and image attribute, the records whose value is one of the forms, and
// stops at the first hit. Only string attributes are asked, since the forms are texts.
bool referencedIn(CBManagedObjectContext* context, const QVariantList& forms)
{
    const CBManagedObjectModel* model = context->managedObjectModel();
    if (!model)
        return false;
    for (const auto& entity : model->entities()) {
        for (const QString& name : imageAttributeNames()) {
            const CBAttributeDescription* attribute = entity->attributeNamed(name);
            // Each attribute once, on the entity that declares it (fetches include sub-entities).
            if (!attribute || attribute->entity() != entity.get()
                || attribute->attributeType() != CBAttributeType::String)
                continue;
            CBFetchRequest request(entity->name());
            request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("%K IN %@"),
                                                                  {name, QVariant(forms)}));
            QString error;
            const qint64 count = context->countForFetchRequest(request, &error);
            // When the store cannot answer, keep the file.
            if (count != 0)
                return true;
        }
    }
    return false;
}

// One file waiting for a save. The store path and the internal folder are those at the time of the
// request, so a later change of the open collection does not alter which names the file is looked
// for under.
struct PendingRemoval
{
    const CBManagedObjectContext* context;
    QString storePath;
    QString path;
    QString internalFolder;
};

// The queue of all contexts. The mutex guards both entries and observer; observer is 0 until the
// first removal is requested.
struct Pending
{
    QMutex mutex;
    QList<PendingRemoval> entries;
    int observer = 0;
};

Pending& pending()
{
    static Pending p;
    return p;
}

// Takes this context's entries out of the queue under the lock, then asks the store and deletes
// files after releasing it, so that slow work does not block threads that queue a removal. Each
// entry gets one try: it leaves the queue whether its file is deleted, kept or stale.
void contextDidSave(const CBNotification& notification)
{
    auto* context = dynamic_cast<CBManagedObjectContext*>(notification.object);
    if (!context)
        return;
    const QString storePath = storePathOf(context);
    QList<PendingRemoval> mine;
    {
        Pending& p = pending();
        QMutexLocker lock(&p.mutex);
        // Runs backwards so that removeAt does not shift entries still to be visited; prepend then
        // restores the order in which they were queued.
        for (qsizetype i = p.entries.size() - 1; i >= 0; --i) {
            if (p.entries.at(i).context != context)
                continue;
            // An entry of another store left by a context at the same address is stale.
            if (p.entries.at(i).storePath == storePath)
                mine.prepend(p.entries.at(i));
            p.entries.removeAt(i);
        }
    }
    for (const PendingRemoval& entry : std::as_const(mine)) {
        if (referencedIn(context, recordedForms(entry.path, entry.internalFolder))) {
            CBDebugLog(QStringLiteral("Keeping image still in use: %1").arg(entry.path));
            continue;
        }
        // A file that cannot be deleted stays where it is.
        if (QFile::remove(entry.path))
            CBDebugLog(QStringLiteral("Removed image: %1").arg(entry.path));
    }
}

// Declared ahead because registerRestore and restoreFile refer to each other.
void restoreFile(const QString& path, const QByteArray& data, bool existed, CBManagedObjectContext* context);

} // namespace

void setInternalImageFolderProvider(FolderProvider folderProvider)
{
    QMutexLocker lock(&providerMutex());
    provider() = std::move(folderProvider);
}

QString internalImageFolder()
{
    FolderProvider p;
    {
        // The provider is copied under the lock and called outside it, so a provider that itself
        // comes back to these functions does not deadlock.
        QMutexLocker lock(&providerMutex());
        p = provider();
    }
    return p ? expandTilde(p()) : QString();
}

QString storageFolder(bool* isInternal)
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QString userFolder = defaults.stringForKey(kPreferencesSaveImageFolder);
    // Both conditions count: with the setting at 2 but no folder chosen, images still go to the
    // internal folder.
    const bool external = defaults.integerForKey(kPreferencesSaveImageIn) == 2
                          && !userFolder.isEmpty();
    if (isInternal)
        *isInternal = !external;
    return external ? expandTilde(userFolder) : internalImageFolder();
}

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // Only the user's own home is expanded: "~/pics" becomes the home folder plus "/pics", while
    // "~other/pics" comes back unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString processedPath(const QString& recorded)
{
    if (recorded.isEmpty())
        return QString();
    const QString expanded = expandTilde(recorded);
    // No slash after expansion means a bare name. While no collection is open there is no folder
    // to put before it, and the name is returned as it is.
    if (!expanded.contains(QLatin1Char('/'))) {
        const QString folder = internalImageFolder();
        return folder.isEmpty() ? expanded : folder + QLatin1Char('/') + expanded;
    }
    return expanded;
}

QString bundleImagePath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources/images/") + name;
}

QString cleanedFileNamePart(const QString& text)
{
    static const QRegularExpression unsafe(QStringLiteral("([^a-zA-Z0-9_\\-]+)"));
    // Cut before replacing: a replacement never lengthens the text, so the result stays within 25
    // characters. "Salt & Pepper" becomes "Salt_Pepper", the three characters in the middle being
    // one run.
    QString part = text.left(25);
    part.replace(unsafe, QStringLiteral("_"));
    return part;
}

bool canDeleteImageAtPath(const QString& recorded)
{
    if (recorded.isEmpty())
        return false;
    const QString expanded = expandTilde(recorded);
    if (!expanded.contains(QLatin1Char('/')))
        return true;
    const QString userFolder = CBUserDefaults::standardUserDefaults().stringForKey(
        kPreferencesSaveImageFolder);
    if (userFolder.isEmpty())
        return false;
    // Compared as folders, so "/images2/x.jpg" is not inside "/images".
    const QString folder = QDir::cleanPath(expandTilde(userFolder));
    // Cleaning also resolves "..", so "/images/../x.jpg" is compared as "/x.jpg" and lies outside
    // "/images".
    return QDir::cleanPath(expanded).startsWith(folder + QLatin1Char('/'));
}

bool prepareFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        CBSystemLog(QStringLiteral("Failed to create image folder!"));
        return false;
    }
    // QFileInfo follows links, so a link to a folder is accepted as a folder.
    const QFileInfo info(folder);
    if (!info.exists()) {
        if (!QDir().mkpath(folder)) {
            CBSystemLog(QStringLiteral("Failed to create image folder!"));
            return false;
        }
        return true;
    }
    if (!info.isDir()) {
        CBSystemLog(QStringLiteral("Image path is not a directory!"));
        return false;
    }
    return true;
}

namespace {

// A manager whose registration is switched off counts as none, which spares callers reading old
// bytes for a step that would not be kept.
CBUndoManager* undoManagerFor(CBManagedObjectContext* context)
{
    if (!context)
        return nullptr;
    CBUndoManager* undo = context->undoManager();
    return undo && undo->isUndoRegistrationEnabled() ? undo : nullptr;
}

bool writeBytes(const QString& path, const QByteArray& data)
{
    QString error;
    if (CBWholeFile::write(path, data, &error))
        return true;
    CBSystemLog(QStringLiteral("The image %1 could not be written: %2").arg(QDir::toNativeSeparators(path), error));
    return false;
}

// Registers the step that puts the file back as it is now, before it is changed.
void registerRestore(const QString& path, CBManagedObjectContext* context)
{
    CBUndoManager* undo = undoManagerFor(context);
    if (!undo)
        return;
    // The old bytes are held in memory by the undo step. A missing file is noted as such, so that
    // undo removes the new file instead of leaving an empty one.
    QFile current(path);
    const bool existed = current.exists();
    QByteArray old;
    if (existed) {
        if (!current.open(QIODevice::ReadOnly))
            return;
        old = current.readAll();
    }
    // Tagged with the context, so a rollback drops these steps with the context's own.
    undo->registerUndo(context, [path, old, existed, context] { restoreFile(path, old, existed, context); });
}

void restoreFile(const QString& path, const QByteArray& data, bool existed, CBManagedObjectContext* context)
{
    // Registered before the file changes, so the step captures the state being replaced. After a
    // new file is written, undo deletes it, and the step registered here holds its bytes for
    // putting it back.
    registerRestore(path, context);
    if (existed)
        writeBytes(path, data);
    else
        QFile::remove(path);
}

} // namespace

bool writeFile(const QString& path, const QByteArray& data, CBManagedObjectContext* context)
{
    // Null and empty differ: empty data that is not null is written as an empty file.
    if (data.isNull())
        return false;
    // Must come before the write, which would otherwise replace the bytes undo needs.
    registerRestore(path, context);
    return writeBytes(path, data);
}

void removeAfterSave(CBManagedObjectContext* context, const QString& fullPath)
{
    if (!context || fullPath.isEmpty())
        return;
    Pending& p = pending();
    PendingRemoval entry{context, storePathOf(context), QDir::cleanPath(expandTilde(fullPath)),
                         internalImageFolder()};
    QMutexLocker lock(&p.mutex);
    // One observer, added at the first request, serves every context; contextDidSave picks the
    // entries of the one that saved.
    if (!p.observer)
        p.observer = CBNotificationCenter::defaultCenter().addObserver(
            CBManagedObjectContextDidSaveNotification, nullptr, &contextDidSave);
    // A path already waiting for this context is not queued again.
    for (const PendingRemoval& e : std::as_const(p.entries))
        if (e.context == context && e.path == entry.path)
            return;
    p.entries.append(entry);
}

namespace {

void scheduleUndoably(CBManagedObjectContext* context, const QString& path, const QByteArray& bytes);

// The undo half of a removal. The queue entry is not withdrawn: if the save is still to come,
// contextDidSave finds the record naming the file again and keeps it. If the save has already
// deleted the file, the bytes are written back.
void restoreIfMissing(CBManagedObjectContext* context, const QString& path, const QByteArray& bytes)
{
    if (!QFile::exists(path))
        writeBytes(path, bytes);
    if (CBUndoManager* undo = undoManagerFor(context))
        undo->registerUndo(context, [context, path, bytes] { scheduleUndoably(context, path, bytes); });
}

// Queues the removal and registers restoreIfMissing as its reverse, which in turn registers this
// function. The bytes travel along in the steps, because the file may be gone by the time one
// runs.
void scheduleUndoably(CBManagedObjectContext* context, const QString& path, const QByteArray& bytes)
{
    removeAfterSave(context, path);
    if (CBUndoManager* undo = undoManagerFor(context))
        undo->registerUndo(context, [context, path, bytes] { restoreIfMissing(context, path, bytes); });
}

} // namespace

void removeAfterSaveUndoably(CBManagedObjectContext* context, const QString& fullPath)
{
    if (!context || fullPath.isEmpty())
        return;
    QFile file(fullPath);
    // Without an undo manager, or a file to read, there is nothing to put back.
    if (!undoManagerFor(context) || !file.open(QIODevice::ReadOnly)) {
        removeAfterSave(context, fullPath);
        return;
    }
    scheduleUndoably(context, QDir::cleanPath(expandTilde(fullPath)), file.readAll());
}

int pendingRemovalCount(const CBManagedObjectContext* context)
{
    Pending& p = pending();
    QMutexLocker lock(&p.mutex);
    int n = 0;
    for (const PendingRemoval& e : std::as_const(p.entries))
        n += e.context == context ? 1 : 0;
    return n;
}

} // namespace CBImageStorage

QString CBImageStorage::imagePathOrFolderIcon(const QString& recorded)
{
    if (recorded.isEmpty())
        return bundleImagePath(QStringLiteral("GenericFolderIcon-16x16.png"));
    return processedPath(recorded);
}

bool CBImageStorage::decodesAsImage(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    QImage image;
    // Decodes the whole picture instead of trusting the header, so the cost grows with the size of
    // the image.
    return reader.read(&image) && !image.isNull();
}

std::optional<QByteArray> CBImageStorage::readImageFile(const QString& path, ImageCheck check)
{
    if (path.isEmpty())
        return std::nullopt;
    // Checked before opening: a device or a pipe may never end, or block the open itself.
    const QFileInfo info(path);
    // A file of exactly kMaxImageFileSize, 67108864 bytes, still passes; one byte more is refused.
    if (!info.isFile() || info.size() > kMaxImageFileSize) {
        CBDebugLog(QStringLiteral("Not an image file that can be read: %1").arg(path));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read one byte past the limit: a file that grew, or lied about its size, is still caught.
    const QByteArray data = file.read(kMaxImageFileSize + 1);
    // Getting 67108865 bytes back shows that the file is over the limit without reading the rest
    // of it.
    if (file.error() != QFileDevice::NoError || data.size() > kMaxImageFileSize) {
        CBDebugLog(QStringLiteral("Image file unreadable or too large: %1").arg(path));
        return std::nullopt;
    }
    if (check == ImageCheck::DecodesAsImage && !decodesAsImage(data)) {
        CBDebugLog(QStringLiteral("Not an image: %1").arg(path));
        return std::nullopt;
    }
    return data;
}

bool CBImageStorage::storeImageData(const QByteArray& data, const ImageStore& store)
{
    bool internal = true;
    const QString folder = storageFolder(&internal);
    // Also refuses the empty folder name that storageFolder gives while no collection is open, so
    // the callback is handed only a folder that exists.
    if (!prepareFolder(folder))
        return false;
    return store(data, folder, internal);
}

bool CBImageStorage::storeImageFile(const QString& path, ImageCheck check, const ImageStore& store)
{
    const std::optional<QByteArray> data = readImageFile(path, check);
    // A refused file ends here, before any folder is created.
    return data && storeImageData(*data, store);
}

QString CBImageStorage::writeImage(const QByteArray& data, const QString& folder, const QString& fileName,
                                   CBManagedObjectContext* context)
{
    // writeFile would refuse null data too; testing it here gives this case its own log line.
    if (data.isNull()) {
        CBSystemLog(QStringLiteral("Image data is nil!!!"));
        return QString();
    }
    // Joined first and expanded afterwards, so a folder of just "~" works as well: "~/a.jpg"
    // becomes a path in the home folder.
    const QString target = expandTilde(folder + QLatin1Char('/') + fileName);
    if (!writeFile(target, data, context)) {
        CBDebugLog(QStringLiteral("Could not write image: %1").arg(target));
        return QString();
    }
    return target;
}
