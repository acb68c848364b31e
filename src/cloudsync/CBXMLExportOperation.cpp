/*
 * Produces the item XML and cover thumbnails of a run of albums on a worker thread and reports
 * each item to the delegate. The work takes two passes: the first copies the needed strings out of
 * the albums and empties the context, the second scales the covers and reports, so no album stays
 * loaded during the image work. Cancellation is asked for before each album in both passes. The
 * delegate is held as a bare pointer and must outlive the operation, which the thread pool deletes
 * after its run.
 */
#include "cloudsync/CBXMLExportOperation.h"

#include "formats/CBAlbumRun.h"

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
        // The painter ends with this branch, so painting is finished before the image is encoded.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    // Encoded in memory first: a failed encoding returns before anything at the path is touched.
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
    // A caller that starts the operation in a QThreadPool must release this unique_ptr, because
    // auto-delete makes the pool delete the operation after run.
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
    // Must be set before the read: it applies the orientation stored in the file, so that a turned
    // photo gives upright thumbnails.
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
    // mkpath also succeeds for a folder that is already there, so it can run for each album. The
    // two sizes are independent: when one fails the other is still tried, and the return value
    // tells only that the cover was read.
    if (!small.isNull() && QDir().mkpath(smallFolder))
        writeJPEG(small, kSmallQuality, QDir(smallFolder).filePath(fileName), opaque);
    if (!large.isNull() && QDir().mkpath(largeFolder))
        writeJPEG(large, kLargeQuality, QDir(largeFolder).filePath(fileName), opaque);
    return true;
}

const CBAlbumRun::ReadAhead& CBXMLExportOperation::itemReadAhead()
{
    // Built once on first use, with C++ making other threads wait until it is complete, and then
    // shared by all operations. A relationship that the item XML newly reads belongs in these
    // paths.
    static const CBAlbumRun::ReadAhead paths{
        {QStringLiteral("Genres.Delegate"), QStringLiteral("Tags.Delegate"), QStringLiteral("Format.Delegate"),
         QStringLiteral("Owner.Delegate"), QStringLiteral("Store.Delegate"), QStringLiteral("Location.Delegate"),
         QStringLiteral("Label.Delegate"), QStringLiteral("Condition.Delegate"), QStringLiteral("Country.Delegate"),
         QStringLiteral("LastLoan")},
        {QStringLiteral("StorageDevice.Delegate"), QStringLiteral("Slot.Delegate")},
        {QStringLiteral("Artists.ArtistPerson.Delegate"), QStringLiteral("Composers.ComposerPerson.Delegate")}};
    return paths;
}

namespace {

// Copies of what the second pass needs, so that it does not depend on album objects after the
// reset. A default one stands for an album that was not found: empty text and no cover.
struct AlbumText
{
    QString text;
    QString cover;
    // Kept as decimal text because it names the thumbnail files: 42 gives 42.jpg.
    QString uniqueID;
};

} // namespace

void CBXMLExportOperation::main()
{
    if (!m_delegate)
        return;
    // Asked before a context is opened, so that operations still queued after a cancel cost next
    // to nothing.
    if (m_delegate->shouldCancel()) {
        CBDebugLog(QStringLiteral("Scheduled task cancelled"));
        return;
    }
    if (!m_coordinator)
        return;
    // Owns a context only when the delegate gives none. It is declared at this level so that it
    // lives until main returns; the delegate's own context is not deleted here.
    std::unique_ptr<CBManagedObjectContext> own;
    CBManagedObjectContext* context = m_delegate->contextForCurrentThread();
    if (!context) {
        own = std::make_unique<CBManagedObjectContext>(m_coordinator);
        context = own.get();
    }
    QList<CBCollectible*> albums = CBAlbumRun::read(context, m_collectibleIDs, itemReadAhead());
    // An album gone from the store since the export listed it (removed in the main window after
    // the export window closed) still reports, with no text: the export counts every album it
    // scheduled and would otherwise wait for it for ever.
    for (qsizetype i = 0; i < albums.size(); ++i)
        if (!albums[i])
            CBDebugLog(QStringLiteral("Phone export: album not found (%1)").arg(m_collectibleIDs[i].URIString()));
    QList<AlbumText> texts;
    texts.reserve(albums.size());
    for (CBCollectible* collectible : std::as_const(albums)) {
        // Leaves the loop instead of returning, so that the context is still emptied for the
        // thread's next operation.
        if (m_delegate->shouldCancel())
            break;
        if (!collectible) {
            // Holds the missing album's place, so that its empty report comes in its turn.
            texts.append(AlbumText{});
            continue;
        }
        collectible->loadFromUDFXML();
        texts.append({collectible->toXML(QStringLiteral("item")), collectible->frontCoverImageLocation(),
                      QString::number(collectible->UniqueID())});
    }
    // Nothing read for these albums stays in memory, or in the context's cache, for the next.
    albums.clear();
    context->reset();
    for (const AlbumText& album : std::as_const(texts)) {
        if (m_delegate->shouldCancel())
            return;
        if (!album.cover.isEmpty()) {
            // Told before the cover is opened, so the delegate hears of a cover even when it turns
            // out to be unreadable.
            m_delegate->itemHasCover();
            const QDir work(m_workFolder);
            writeThumbnails(album.cover, album.uniqueID, m_imageCode, work.filePath(QStringLiteral("small")),
                            work.filePath(QStringLiteral("large")));
        }
        // Comes after the thumbnails, so that their writing is over when the delegate hears of the
        // item; a failed thumbnail does not hold the text back.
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
    // shouldCancel is not asked here: once run with a delegate, the operation reports its one item
    // even after a cancel.
    if (m_delegate)
        m_delegate->itemExportDone(deleteItemXML(m_uniqueID));
}
