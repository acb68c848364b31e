/*
 * Holds what every sync row shares: its type, direction, hash, tick and its own copy of the cloud
 * element, and the actions that carry the row out. The album is not held but looked up by id in
 * the context, so a context must be set before anything that needs the album. A subclass fills the
 * updates list and then calls compareWithCollectible here, which logs it and gives the verdict.
 * Ticked download rows are applied by processIntoLocalCollection; covers travel separately through
 * uploadCover and downloadCover. The clock used for log headers is shared by all rows and guarded
 * by a lock.
 */
#include "cloudsync/CBConnectSyncItemBase.h"

#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/CBConnectLog.h"
#include "cloudsync/CBConnectProtocol.h"
#include "cloudsync/CBConnectReply.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "platform/CBObject.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>
#include <algorithm>
#include <libxml/tree.h>

namespace {

const QString kConnectAlbumEntity = QStringLiteral("Album");

struct ConnectRowDocumentDeleter
{
    // Freeing the document also frees the copied element, which is linked into it as the root.
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// The element copied into a document of the row's own, so the row does not depend on the reply
// it was read from living as long as it does.
std::shared_ptr<_xmlDoc> copiedElement(xmlNode* node)
{
    // Rows for albums that exist only locally have no element; they get no document, and xmlNode()
    // then gives null.
    if (!node)
        return nullptr;
    xmlDoc* document = xmlNewDoc(BAD_CAST "1.0");
    if (!document)
        return nullptr;
    // The 1 asks for a deep copy, with attributes and all descendants; the path lookups would find
    // nothing in a shallow one.
    xmlNode* copy = xmlDocCopyNode(node, document, 1);
    if (!copy) {
        xmlFreeDoc(document);
        return nullptr;
    }
    // Until this call the copy is not linked into the document and would not be freed with it.
    xmlDocSetRootElement(document, copy);
    return std::shared_ptr<_xmlDoc>(document, ConnectRowDocumentDeleter());
}

// Lower-cased, without leading and trailing spaces and tabs (line breaks count as text).
QString connectComparable(const QString& text)
{
    // The text kept is the half-open range from start to end; for blank text the two meet and the
    // result is empty. "\t Abba \n" gives "abba \n", because the trailing line break stops the
    // second loop at once.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toLower();
}

QMutex& connectClockLock()
{
    // Created on first use, so it is ready even if a row is compared while other static objects
    // are still being set up.
    static QMutex lock;
    return lock;
}

// Hold connectClockLock() while using the returned reference, as it can be replaced from another
// thread.
std::function<QDateTime()>& connectClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

// Copies the element, so the caller's reply may go away afterwards. The context is not passed in:
// until it is set, collectible() finds no album.
CBConnectSyncItemBase::CBConnectSyncItemBase(const CBManagedObjectID& collectibleID, int syncType, int direction,
                                             _xmlNode* xmlNode, const QString& connectHash, bool isChecked)
    : m_collectibleID(collectibleID)
    , m_syncType(syncType)
    , m_direction(direction)
    , m_xmlDocument(copiedElement(xmlNode))
    , m_connectHash(connectHash)
    , m_isChecked(isChecked)
{
    m_columnValues.insert(QStringLiteral("SyncType"), syncTypeStringForType(syncType));
}

CBConnectSyncItemBase::~CBConnectSyncItemBase() = default;

_xmlNode* CBConnectSyncItemBase::xmlNode() const
{
    // The pointer belongs to the row's document; it must not be freed by the caller or kept longer
    // than the row.
    return m_xmlDocument ? xmlDocGetRootElement(m_xmlDocument.get()) : nullptr;
}

QString CBConnectSyncItemBase::syncTypeStringForType(int syncType)
{
    switch (syncType) {
    case kSyncRemove:
        return QStringLiteral("Remove");
    case kSyncAdd:
        return QStringLiteral("Add");
    case kSyncUpdate:
        return QStringLiteral("Update");
    case kSyncUploadCover:
        return QStringLiteral("Upload Cover");
    case kSyncDownloadCover:
        return QStringLiteral("Download Cover");
    case kSyncUnknown:
        return QStringLiteral("Unknown");
    default:
        // Values outside the known types give empty text, not "Unknown", which is a type of its
        // own.
        return QString(QLatin1String(""));
    }
}

QString CBConnectSyncItemBase::iconName() const
{
    switch (m_syncType) {
    case kSyncRemove:
        return QStringLiteral("icon_remove_item.png");
    case kSyncAdd:
        return QStringLiteral("icon_add_manually.png");
    case kSyncUpdate:
        return QStringLiteral("icon_edit_item.png");
    // Cover rows and unknown types have no icon.
    default:
        return QString(QLatin1String(""));
    }
}

QColor CBConnectSyncItemBase::textColor() const
{
    switch (m_syncType) {
    case kSyncRemove:
        return QColor(Qt::red);
    case kSyncAdd:
        // A darker green than the pure one, which is hard to read on a white table.
        return QColor(0, 150, 0);
    case kSyncUpdate:
        return QColor(255, 128, 0);
    default:
        return QColor(Qt::black);
    }
}

int CBConnectSyncItemBase::directionForProcesstype(int processType)
{
    return (processType == 0 || processType == 2 || processType == 4) ? 0 : 1;
}

// Looks the album up anew on each call, so one deleted in the meantime gives null instead of a
// dangling pointer. Callers must check the result each time.
CBCollectible* CBConnectSyncItemBase::collectible() const
{
    if (!m_context || !m_collectibleID.isValid())
        return nullptr;
    auto* item = dynamic_cast<CBCollectible*>(m_context->existingObjectWithID(m_collectibleID));
    if (!item || item->isDeleted())
        return nullptr;
    item->loadFromUDFXML();
    return item;
}

// Turns null text into empty text, so a missing element compares like an empty one.
QString CBConnectSyncItemBase::stringFromXMLNodeForXPath(const QString& path) const
{
    const QString text = CBItem::lastStringForXPath(xmlNode(), path);
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString CBConnectSyncItemBase::valuestringFromXMLNodeForXPath(const QString& path) const
{
    const QString text = CBItem::lastStringForXPath(xmlNode(), path);
    // Only null text becomes "0"; an element that yields empty text stays empty, so callers have
    // to handle both forms of "no value".
    return text.isNull() ? QStringLiteral("0") : text;
}

QStringList CBConnectSyncItemBase::stringsFromXMLNodeForXPath(const QString& path) const
{
    QStringList texts;
    // Keeps one entry for each matching node, empty ones included.
    for (_xmlNode* node : CBItem::nodesForXPath(xmlNode(), path)) {
        const QString text = CBItem::stringFromXMLNode(node);
        texts.append(text.isNull() ? QString(QLatin1String("")) : text);
    }
    return texts;
}

int CBConnectSyncItemBase::queryTypeForConnectXML() const
{
    // No return value follows, so this relies on the call not returning; subclasses must override
    // the method.
    CBRaiseAbstractMethod("queryTypeForConnectXML");
}

void CBConnectSyncItemBase::addTableColumnValuesToDict()
{
    CBRaiseAbstractMethod("addTableColumnValuesToDict");
}

// Orders by type alone and gives 0 for rows of the same type, which lets a subclass call it first
// and then settle ties by its own columns.
int CBConnectSyncItemBase::sortCompare(const CBConnectSyncItemBase& other) const
{
    if (m_syncType != other.m_syncType)
        return m_syncType < other.m_syncType ? -1 : 1;
    return 0;
}

// Call it after the override has filled the list. The result is a flag, not an order: 0 means no
// difference, -1 at least one. Header plus one difference splits into three pieces, the last one
// empty, and so passes the limit.
int CBConnectSyncItemBase::compareWithCollectible()
{
    // The header alone splits into two pieces; every difference adds one.
    if (m_updatesList.split(QLatin1Char('\n')).size() < 3)
        return 0;
    CBConnectLog::append(m_updatesList);
    return -1;
}

bool CBConnectSyncItemBase::canUploadCover() const
{
    const CBCollectible* item = collectible();
    return item && !item->frontCoverImageLocationForUpload().isNull();
}

// Applies a ticked download row to the local collection and returns true only if an album was
// deleted, added or updated. Upload rows are refused, as their changes belong to the cloud.
bool CBConnectSyncItemBase::processIntoLocalCollection(CBManagedObjectContext* context)
{
    // Set before the checks, because collectible() below searches this context.
    m_context = context;
    if (!m_isChecked || m_direction == 0 || !context)
        return false;
    switch (m_syncType) {
    case kSyncRemove: {
        CBCollectible* item = collectible();
        if (!item)
            return false;
        context->deleteObject(item);
        // The id is cleared so that later calls on this row find no album instead of searching for
        // the deleted one.
        m_collectibleID = CBManagedObjectID();
        return true;
    }
    case kSyncAdd: {
        auto* item = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(kConnectAlbumEntity, context));
        if (!item)
            return false;
        item->autoSetIncrementedIndex();
        item->autoSetUniqueID();
        // Stores the row's hash on the album, the key by which downloadCover and the next
        // comparison look for it.
        item->setConnectHash(m_connectHash);
        item->loadFromXMLRootItemNode(xmlNode(), queryTypeForConnectXML(), true);
        // From here on collectible() finds the new album, so the row can be used like one that had
        // an album from the start.
        m_collectibleID = item->objectID();
        // Comes after the load, so that values just read from the cloud do not leave the album
        // marked as changed.
        item->setDirty(false);
        return true;
    }
    case kSyncUpdate: {
        CBCollectible* item = collectible();
        if (!item)
            return false;
        // Loads into the existing album, which keeps its object; no new index or unique id is
        // assigned as for an added one.
        item->loadFromXMLRootItemNode(xmlNode(), queryTypeForConnectXML(), true);
        item->setDirty(false);
        return true;
    }
    // Cover rows change no album here; they go through uploadCover and downloadCover.
    default:
        return false;
    }
}

// Returns false on failure with the reason in m_lastError, which is cleared first so that an
// earlier failure is not reported again.
bool CBConnectSyncItemBase::uploadCover(const CBConnectIdentity& identity, const QString& coverDocument)
{
    m_lastError.clear();
    CBCollectible* item = collectible();
    if (!item) {
        m_lastError = QStringLiteral("The album is no longer in the collection.");
        return false;
    }
    const QString path = item->frontCoverImageLocation();
    const QByteArray data = item->getCoverData();
    // Both are needed: the path supplies the file name and MIME type, the data the content sent.
    if (path.isEmpty() || data.isEmpty()) {
        // An empty picture would only be refused by the server.
        CBDebugLog(QStringLiteral("No cover to upload for %1").arg(m_connectHash));
        m_lastError = path.isEmpty() ? QStringLiteral("No cover specified")
                                     : QStringLiteral("The cover %1 could not be read.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    CBDebugLog(QStringLiteral("queryXML:\n %1").arg(coverDocument));
    return CBConnectHTTP::uploadCover(identity, coverDocument, QFileInfo(path).fileName(),
                                      CBConnectProtocol::uploadMimeTypeForPath(path), data, &m_lastError);
}

// An empty result means failure, with the reason in `why` if the caller passed one. `isInternal`
// is filled by the storage lookup and has to be handed on when the cover is saved.
QString CBConnectSyncItemBase::coverFolder(bool* isInternal, QString* why) const
{
    const QString folder = CBImageStorage::storageFolder(isInternal);
    if (folder.isEmpty()) {
        if (why)
            *why = QStringLiteral("There is no image folder to store the cover in.");
        return QString();
    }
    if (!CBImageStorage::prepareFolder(folder)) {
        if (why)
            *why = QStringLiteral("The image folder %1 cannot be used.").arg(folder);
        return QString();
    }
    return folder;
}

// True means that nothing is left to do, which includes a cover already present and a cloud item
// without one. False comes with a reason in `why`, if given.
bool CBConnectSyncItemBase::downloadCover(QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (m_connectHash.isEmpty())
        return fail(QStringLiteral("The item has no hash."));
    if (!m_context)
        return fail(QStringLiteral("The item has no collection to look in."));
    CBFetchRequest request(kConnectAlbumEntity);
    // Searches by hash, not by the row's object id, so it does not depend on the row having been
    // given an album.
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("ConnectHash == %@"), {m_connectHash}));
    const QList<CBManagedObject*> found = m_context->executeFetchRequest(request);
    // With several albums of the same hash the last one is taken, as in the row builder, where a
    // later album replaces an earlier one.
    auto* item = found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.constLast());
    if (!item)
        return fail(QStringLiteral("No album has the hash %1.").arg(m_connectHash));
    item->loadFromUDFXML();

    const QString local = item->frontCoverImageLocation();
    const qint64 localSize = local.isEmpty() ? 0 : QFileInfo(local).size();
    const qint64 cloudSize = CBItem::integerValue(valuestringFromXMLNodeForXPath(QStringLiteral("coverfrontfilesize")));
    // Equal sizes are taken as the same picture. A size of 0 on either side means that there is
    // nothing to compare, so the download goes ahead.
    if (localSize != 0 && cloudSize != 0 && localSize == cloudSize)
        return true;
    // A missing address reads as "0": the cloud has no cover to send, so there is nothing to do.
    const QString address = valuestringFromXMLNodeForXPath(QStringLiteral("coverfront")).trimmed();
    if (address.isEmpty() || address == QLatin1String("0"))
        return true;

    QString reason;
    const std::optional<QByteArray> data = CBConnectHTTP::fetchImage(QUrl(address), &reason);
    if (!data)
        return fail(reason.isEmpty() ? QStringLiteral("The cover could not be downloaded.") : reason);
    bool isInternal = false;
    // coverFolder has already written its reason to `why`, so the failure below returns without
    // setting another.
    const QString folder = coverFolder(&isInternal, why);
    if (folder.isEmpty())
        return false;
    if (!item->saveCoverData(*data, folder, 1, isInternal))
        return fail(QStringLiteral("The cover could not be stored in %1.").arg(folder));
    item->setDirty(false);
    return true;
}

QString CBConnectSyncItemBase::getImageMimeTypeForPath(const QString& path)
{
    return CBConnectProtocol::imageMimeTypeForPath(path);
}

QString CBConnectSyncItemBase::stringFromSet(const QSet<QString>& set)
{
    // Sorted, so that the same set always reads the same in the log.
    QStringList elements(set.begin(), set.end());
    // A set has no fixed order, so the elements are sorted before joining. Each is followed by a
    // separator, the last one too: b and a give "a, b, ".
    std::sort(elements.begin(), elements.end());
    QString text;
    for (const QString& element : elements)
        text += element + QStringLiteral(", ");
    return text;
}

// Returns 0 for a match and 1 for a difference, after trimming blanks and lowering case. Mode 0
// compares plainly, 1 passes an empty local text, 2 an empty cloud text, 3 any local text that is
// not empty, and 4 passes if either is empty. Local "" against cloud "5" gives 1 in modes 0, 2 and
// 3, and 0 in modes 1 and 4.
int CBConnectSyncItemBase::compareLocalStringWithConnectString(const QString& local, const QString& connect, int mode)
{
    const QString a = connectComparable(local);
    const QString b = connectComparable(connect);
    switch (mode) {
    case 1:
        if (a.isEmpty())
            return 0;
        break;
    case 2:
        if (b.isEmpty())
            return 0;
        break;
    case 3:
        if (!a.isEmpty())
            return 0;
        break;
    case 4:
        if (a.isEmpty() || b.isEmpty())
            return 0;
        break;
    default:
        break;
    }
    return a == b ? 0 : 1;
}

int CBConnectSyncItemBase::compareLocalStringWithConnectStringWithLength(const QString& local, const QString& connect,
                                                                         int mode, int length)
{
    // The cut comes before the trimming, so leading blanks use up part of the length.
    return compareLocalStringWithConnectString(local.left(length), connect.left(length), mode);
}

bool CBConnectSyncItemBase::isStringSetEqual(const QSet<QString>& a, const QSet<QString>& b)
{
    // Sizes are checked before case and blanks are evened out, so "Rock" and "rock" together do
    // not equal a set holding only "rock".
    if (a.size() != b.size())
        return false;
    QSet<QString> left;
    QSet<QString> right;
    for (const QString& text : a)
        left.insert(connectComparable(text));
    for (const QString& text : b)
        right.insert(connectComparable(text));
    return left == right;
}

// Passing an empty function brings back the system clock.
void CBConnectSyncItemBase::setClockForTesting(std::function<QDateTime()> clock)
{
    QMutexLocker locker(&connectClockLock());
    connectClock() = std::move(clock);
}

QDateTime CBConnectSyncItemBase::now()
{
    QMutexLocker locker(&connectClockLock());
    // The clock runs while the lock is held, so a test clock must not call now() or
    // setClockForTesting itself, or it would deadlock.
    return connectClock() ? connectClock()() : QDateTime::currentDateTimeUtc();
}
