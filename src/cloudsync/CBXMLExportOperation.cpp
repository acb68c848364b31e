#include "cloudsync/CBXMLExportOperation.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/Scaling.h"
#include "foundation/XMLExport.h"
#include "platform/CBWholeFile.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <initializer_list>

namespace {

constexpr int kSmallQuality = 40;
constexpr int kLargeQuality = 50;

bool writeJPEG(const QImage& image, int quality, const QString& path, bool opaqueCover)
{
    // JPEG has no alpha: a cover with transparent parts goes over white, not black. An opaque
    // cover fills its thumbnail, so a plain conversion does (much cheaper than painting).
    QImage opaque = image;
    if (opaqueCover) {
        opaque = image.convertToFormat(QImage::Format_RGB32);
    } else if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!opaque.save(&buffer, "JPG", quality)) {
        CBDebugLog(QStringLiteral("Could not encode thumbnail %1").arg(path));
        return false;
    }
    QString error;
    if (!CBWholeFile::write(path, bytes, &error)) {
        CBDebugLog(QStringLiteral("Could not write thumbnail %1: %2").arg(path, error));
        return false;
    }
    return true;
}

} // namespace

CBXMLExportOperation::CBXMLExportOperation(const CBManagedObjectID& collectibleID,
                                           CBXMLExportOperationDelegate* delegate, int imageCode,
                                           std::shared_ptr<CBPersistentStoreCoordinator> coordinator,
                                           const QString& workFolder)
    : CBXMLExportOperation(QList<CBManagedObjectID>{collectibleID}, delegate, imageCode, std::move(coordinator),
                           workFolder)
{
}

CBXMLExportOperation::CBXMLExportOperation(const QList<CBManagedObjectID>& collectibleIDs,
                                           CBXMLExportOperationDelegate* delegate, int imageCode,
                                           std::shared_ptr<CBPersistentStoreCoordinator> coordinator,
                                           const QString& workFolder)
    : m_collectibleIDs(collectibleIDs)
    , m_delegate(delegate)
    , m_imageCode(imageCode)
    , m_coordinator(std::move(coordinator))
    , m_workFolder(workFolder)
{
    setAutoDelete(true);
}

std::unique_ptr<CBXMLExportOperation> CBXMLExportOperation::operationWithArguments(
    const CBManagedObjectID& collectibleID, CBXMLExportOperationDelegate* delegate, int imageCode,
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator, const QString& workFolder)
{
    return std::make_unique<CBXMLExportOperation>(collectibleID, delegate, imageCode, std::move(coordinator),
                                                  workFolder);
}

QSize CBXMLExportOperation::smallBox(int imageCode)
{
    return imageCode == 1 ? QSize(78, 200) : QSize(200, 200);
}

QSize CBXMLExportOperation::largeBox(int imageCode)
{
    return imageCode == 1 ? QSize(320, 1000) : QSize(600, 1000);
}

bool CBXMLExportOperation::writeThumbnails(const QString& coverPath, const QString& uniqueID, int imageCode,
                                           const QString& smallFolder, const QString& largeFolder)
{
    QImageReader reader(coverPath);
    reader.setAutoTransform(true);
    const QImage cover = reader.read();
    if (cover.isNull()) {
        CBDebugLog(QStringLiteral("Could not read cover %1: %2").arg(coverPath, reader.errorString()));
        return false;
    }
    const QString fileName = uniqueID + QStringLiteral(".jpg");
    const QImage small = Scaling::imageScaledToFitSize(cover, smallBox(imageCode));
    const QImage large = Scaling::imageScaledToFitSize(cover, largeBox(imageCode));
    const bool opaque = !cover.hasAlphaChannel();
    if (!small.isNull() && QDir().mkpath(smallFolder))
        writeJPEG(small, kSmallQuality, QDir(smallFolder).filePath(fileName), opaque);
    if (!large.isNull() && QDir().mkpath(largeFolder))
        writeJPEG(large, kLargeQuality, QDir(largeFolder).filePath(fileName), opaque);
    return true;
}

const QStringList& CBXMLExportOperation::albumKeyPaths()
{
    static const QStringList paths{
        QStringLiteral("Genres.Delegate"),    QStringLiteral("Tags.Delegate"),      QStringLiteral("Format.Delegate"),
        QStringLiteral("Owner.Delegate"),     QStringLiteral("Store.Delegate"),     QStringLiteral("Location.Delegate"),
        QStringLiteral("Label.Delegate"),     QStringLiteral("Condition.Delegate"), QStringLiteral("Country.Delegate"),
        QStringLiteral("LastLoan")};
    return paths;
}

const QStringList& CBXMLExportOperation::levelKeyPaths()
{
    static const QStringList paths{QStringLiteral("Artists.ArtistPerson.Delegate"),
                                   QStringLiteral("Composers.ComposerPerson.Delegate")};
    return paths;
}

namespace {

// What `toXML` reads of the albums, a few queries a level and relationship for all of them; what
// the albums answer afterwards is what they would have answered anyway.
void readAlbumsAhead(CBManagedObjectContext* context, const QList<CBManagedObject*>& albums)
{
    for (const QString& path : CBXMLExportOperation::albumKeyPaths())
        context->prefetchKeyPath(albums, path);
    const QList<CBManagedObject*> discs = context->prefetchKeyPath(albums, QStringLiteral("Discs"));
    const QList<CBManagedObject*> headers = context->prefetchKeyPath(discs, QStringLiteral("Headers"));
    QList<CBManagedObject*> tracks = context->prefetchKeyPath(discs, QStringLiteral("Tracks"));
    tracks += context->prefetchKeyPath(headers, QStringLiteral("Tracks"));
    const QList<CBManagedObject*> subTracks = context->prefetchKeyPath(tracks, QStringLiteral("SubTracks"));
    context->prefetchKeyPath(discs, QStringLiteral("StorageDevice.Delegate"));
    context->prefetchKeyPath(discs, QStringLiteral("Slot.Delegate"));
    for (const QList<CBManagedObject*>* level :
         std::initializer_list<const QList<CBManagedObject*>*>{&albums, &discs, &headers, &tracks, &subTracks})
        if (!level->isEmpty())
            for (const QString& path : CBXMLExportOperation::levelKeyPaths())
                context->prefetchKeyPath(*level, path);
}

struct AlbumText
{
    QString text;
    QString cover;
    QString uniqueID;
};

} // namespace

void CBXMLExportOperation::main()
{
    if (!m_delegate)
        return;
    if (m_delegate->shouldCancel()) {
        CBDebugLog(QStringLiteral("Scheduled task cancelled"));
        return;
    }
    if (!m_coordinator)
        return;
    std::unique_ptr<CBManagedObjectContext> own;
    CBManagedObjectContext* context = m_delegate->contextForCurrentThread();
    if (!context) {
        own = std::make_unique<CBManagedObjectContext>(m_coordinator);
        context = own.get();
    }
    QList<CBManagedObject*> faults;
    for (const CBManagedObjectID& id : std::as_const(m_collectibleIDs))
        if (id.isValid())
            faults.append(context->objectWithID(id));
    context->prefetchObjects(faults);
    QList<CBCollectible*> albums;
    QList<CBManagedObject*> found;
    // An album gone from the store since the export listed it (removed in the main window after
    // the export window closed) still reports, with no text: the export counts every album it
    // scheduled and would otherwise wait for it for ever.
    for (const CBManagedObjectID& id : std::as_const(m_collectibleIDs)) {
        QString error;
        auto* collectible = id.isValid() ? dynamic_cast<CBCollectible*>(context->existingObjectWithID(id, &error)) : nullptr;
        if (!collectible)
            CBDebugLog(QStringLiteral("Phone export: album not found (%1)").arg(error));
        else
            found.append(collectible);
        albums.append(collectible);
    }
    readAlbumsAhead(context, found);
    QList<AlbumText> texts;
    texts.reserve(albums.size());
    for (CBCollectible* collectible : std::as_const(albums)) {
        if (m_delegate->shouldCancel())
            break;
        if (!collectible) {
            texts.append(AlbumText{});
            continue;
        }
        collectible->loadFromUDFXML();
        texts.append({collectible->toXML(QStringLiteral("item")), collectible->frontCoverImageLocation(),
                      QString::number(collectible->UniqueID())});
    }
    // Nothing read for these albums stays in memory, or in the context's cache, for the next.
    albums.clear();
    found.clear();
    faults.clear();
    context->reset();
    for (const AlbumText& album : std::as_const(texts)) {
        if (m_delegate->shouldCancel())
            return;
        if (!album.cover.isEmpty()) {
            m_delegate->itemHasCover();
            const QDir work(m_workFolder);
            writeThumbnails(album.cover, album.uniqueID, m_imageCode, work.filePath(QStringLiteral("small")),
                            work.filePath(QStringLiteral("large")));
        }
        m_delegate->itemExportDone(album.text);
    }
}

CBXMLExportDeleteOperation::CBXMLExportDeleteOperation(CBXMLExportOperationDelegate* delegate, qint64 uniqueID)
    : m_delegate(delegate)
    , m_uniqueID(uniqueID)
{
    setAutoDelete(true);
}

std::unique_ptr<CBXMLExportDeleteOperation> CBXMLExportDeleteOperation::operationWithDelegate(
    CBXMLExportOperationDelegate* delegate, qint64 uniqueID)
{
    return std::make_unique<CBXMLExportDeleteOperation>(delegate, uniqueID);
}

QString CBXMLExportDeleteOperation::deleteItemXML(qint64 uniqueID)
{
    return QStringLiteral("<item>") + XMLExport::toXML(uniqueID, QStringLiteral("id")) + QStringLiteral("</item>");
}

void CBXMLExportDeleteOperation::main()
{
    if (m_delegate)
        m_delegate->itemExportDone(deleteItemXML(m_uniqueID));
}
