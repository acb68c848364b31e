// The collection side of the cloud sync window: what it hands the engine, how the cloud's changes
// are applied, what a confirmation records, covers in both directions, and the status figures
// behind the main window's sync button. Everything here runs on the main thread.

#include "cloud/CBCloudSync.h"

#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/TAVSyncXML.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "model/CBAlbum.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBDocumentController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectID.h"
#include "store/CBPredicate.h"

#include <libxml/tree.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <functional>

namespace {

CBApplicationDelegate* cloudApplyDelegate()
{
    CBApplication* application = CBApplication::sharedApplication();
    return application ? application->delegate() : nullptr;
}

QString cloudApplyItemTag()
{
    CBApplicationDelegate* delegate = cloudApplyDelegate();
    return delegate ? delegate->baseXMLTag().toLower() : QStringLiteral("music");
}

// The loader wants the item inside its info and list elements.
QByteArray cloudApplyWrappedXML(const QString& itemXML)
{
    const QString tag = cloudApplyItemTag();
    return QStringLiteral("<%1info><%1list>%2</%1list></%1info>").arg(tag, itemXML).toUtf8();
}

int cloudApplyQueryType()
{
    CBApplicationDelegate* delegate = cloudApplyDelegate();
    return delegate ? delegate->queryTypeForConnectXML() : 30;
}

// The cover's byte size as the cloud knows it: the scaled size last sent, else the file's size.
qint64 cloudApplyLocalCoverSize(CBCollectible* collectible, const QString& coverPath)
{
    if (coverPath.isEmpty())
        return 0;
    if (const int scaled = collectible->getScaledImageSize(); scaled > 0)
        return scaled;
    return QFileInfo(coverPath).size();
}

bool cloudApplyDocumentIsOpen(CBDocument* document)
{
    return document && !document->isClosed()
           && CBDocumentController::sharedDocumentController().documents().contains(document);
}

// Reads the albums' discs, tracks, the tracks' identities (their hashes come from them) and
// artists a level at a time, not a row at a time as the cloud form reaches each.
void cloudApplyPrefetchForms(CBManagedObjectContext* context, const QList<CBManagedObject*>& albums)
{
    const QList<CBManagedObject*> tracks = context->prefetchKeyPath(albums, QStringLiteral("Discs.Tracks"));
    context->prefetchKeyPath(tracks, QStringLiteral("ItemDelegate"));
    context->prefetchKeyPath(tracks, QStringLiteral("Artists.ArtistPerson.Delegate"));
}

// The engine's view of one album. It keeps the album's identity, not the album: an album
// deleted meanwhile answers as an item with nothing to send.
class CBCloudSyncableCollectible : public TAVSyncableItem
{
public:
    CBCloudSyncableCollectible(CBCollectible* collectible, CBManagedObjectContext* context)
        : m_guid(collectible->getGUID()), m_objectID(collectible->objectID()), m_context(context)
    {
    }

    QString getGUID() const override { return m_guid; }
    bool getIsDirty() override
    {
        CBCollectible* collectible = resolve();
        return collectible && collectible->getIsDirty();
    }
    QString getCloudV2XML() override
    {
        CBCollectible* collectible = resolve();
        if (!collectible)
            return {};
        // Read already when the album came with a group of the uploads (nothing is read twice).
        cloudApplyPrefetchForms(m_context, {collectible});
        return collectible->getCloudV2XML();
    }
    QString getCoverPath() override
    {
        CBCollectible* collectible = resolve();
        return collectible ? collectible->getCoverPath() : QString();
    }
    QByteArray getCoverData() override
    {
        CBCollectible* collectible = resolve();
        return collectible ? collectible->getCoverData() : QByteArray();
    }

    // The album in the main context, or none when it is gone.
    CBCollectible* resolve() const
    {
        if (!m_context || !m_objectID.isValid())
            return nullptr;
        auto* collectible = dynamic_cast<CBCollectible*>(m_context->existingObjectWithID(m_objectID));
        return collectible && !collectible->isDeleted() ? collectible : nullptr;
    }

private:
    QString m_guid;
    CBManagedObjectID m_objectID;
    CBManagedObjectContext* m_context;
};

// The album of an item the engine holds: one of ours is known by its identity, without a fetch
// by hash for every confirmation and cover question.
CBCollectible* cloudApplyCollectibleForItem(CBDocument* document, TAVSyncableItem* item)
{
    if (auto* ours = dynamic_cast<CBCloudSyncableCollectible*>(item))
        return ours->resolve();
    return document->getCollectibleWithConnectHash(item->getGUID(), document->managedObjectContext());
}

} // namespace

// ---- Data source ----

QStringList CBCloudSync::getDirtyGUIDs()
{
    QStringList guids;
    m_dirtyByGUID.clear();
    m_dirtyIDs.clear();
    m_prefetchedUpTo = 0;
    QSet<QString> shared;
    if (CBDocument* document = rootDocument())
        for (CBCollectible* collectible : document->dirtyCollectibles())
            if (const QString guid = collectible->ConnectHash(); !guid.isEmpty()) {
                guids.append(guid);
                if (m_dirtyByGUID.contains(guid))
                    shared.insert(guid);
                m_dirtyByGUID.insert(guid, m_dirtyIDs.size());
                m_dirtyIDs.append(collectible->objectID());
            }
    // A hash two albums share is looked up as before.
    for (const QString& guid : std::as_const(shared))
        m_dirtyByGUID.remove(guid);
    return guids;
}

QStringList CBCloudSync::getDeletedGUIDs()
{
    CBDocument* document = rootDocument();
    return document ? document->deletedCollectibles() : QStringList();
}

TAVSyncableItemRef CBCloudSync::getSyncableItemForGUID(const QString& guid)
{
    CBDocument* document = rootDocument();
    if (!document || guid.isEmpty())
        return {};
    // Added earlier in this batch and not saved: the main context knows it only once it is.
    if (m_unsavedAddGUIDs.contains(guid) && !saveAppliedChanges(guid))
        return {};
    CBManagedObjectContext* context = document->managedObjectContext();
    // The uploads ask for each dirty album in turn: known by its identity since the list was
    // made, unless it has gone or changed its hash meanwhile.
    CBCollectible* collectible = nullptr;
    if (const auto known = m_dirtyByGUID.constFind(guid); known != m_dirtyByGUID.cend()) {
        prefetchDirtyFrom(*known);
        collectible = dynamic_cast<CBCollectible*>(context->existingObjectWithID(m_dirtyIDs.at(*known)));
        if (collectible && (collectible->isDeleted() || collectible->ConnectHash() != guid))
            collectible = nullptr;
    }
    if (!collectible)
        collectible = document->getCollectibleWithConnectHash(guid, context);
    if (!collectible)
        return {};
    return std::make_shared<CBCloudSyncableCollectible>(collectible, context);
}

void CBCloudSync::prefetchDirtyFrom(qsizetype position)
{
    CBDocument* document = rootDocument();
    if (!document || position < m_prefetchedUpTo)
        return;
    // The engine asks for the dirty albums in the list's order: the albums it asks for next are
    // read with this one, a few statements for the group instead of for each.
    CBManagedObjectContext* context = document->managedObjectContext();
    const qsizetype end = std::min(m_dirtyIDs.size(), position + kPrefetchedUploads);
    QList<CBManagedObject*> albums;
    for (qsizetype i = position; i < end; ++i)
        if (CBManagedObject* album = context->existingObjectWithID(m_dirtyIDs.at(i)); album && !album->isDeleted())
            albums.append(album);
    cloudApplyPrefetchForms(context, albums);
    m_prefetchedUpTo = end;
}

// ---- Applying the cloud's changes ----

namespace {

// A failed save of an applied change: the run must not record a later position past it.
QString cloudApplySaveFailureText(const QString& title, const QString& error)
{
    return QStringLiteral("The change to %1 could not be saved: %2").arg(title, error);
}

} // namespace

void CBCloudSync::addWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta)
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    CBApplicationDelegate* delegate = cloudApplyDelegate();
    const QString entityName = delegate ? delegate->collectibleEntityName() : QStringLiteral("Album");

    CBManagedObjectContext* context = addContext(document);
    if (!context)
        return;
    // The loader saves the context it reads into for every album; inside a batch those saves need
    // not wait for the disk: the batch's end syncs them once before any position is stored.
    if (m_inBatch)
        context->setDefersDiskSync(true);

    auto* collectible = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(entityName, context));
    if (!collectible)
        return;
    collectible->autoSetIncrementedIndex();
    const QVariant index = collectible->valueForKey(QStringLiteral("Index"));
    collectible->autoSetUniqueID();
    collectible->setConnectHash(item.guid);
    collectible->setSyncingWithCloud(true);
    collectible->loadFromXML(cloudApplyWrappedXML(item.xml), cloudApplyQueryType(), true);
    collectible->setSyncingWithCloud(false);
    // An item that names no index of its own keeps the number it was given.
    if (collectible->valueForKey(QStringLiteral("Index")).toInt() < 1)
        collectible->setValueForKey(index, QStringLiteral("Index"));
    const QString title = CBString::withoutHangingDash(collectible->outlineTitle());
    addGUIMessage(QStringLiteral("Inserting into local database: %1").arg(title));
    collectible->setDirty(false);

    // After the online update's cover failed, an add records nothing (the next run brings it).
    const bool counts = !m_lastError;
    // The online update and the cover work on the album in the main context: it is saved first.
    const bool needsMainCopy = counts
                               && (collectible->isLinked()
                                   || valuestring(QStringLiteral("coverfrontfilesize"), item.xml).toLongLong() != 0);
    if (m_inBatch && !needsMainCopy) {
        m_unsavedAddGUIDs.insert(item.guid);
        keepAppliedChange({counts ? item.usn : -1, meta, title, counts ? &m_numCloudChanges : nullptr, true});
        return;
    }

    // Saved now, with whatever the batch applied before it.
    if (!saveAppliedChanges(title))
        return;
    m_collectiblesForUpdate.clear();
    CBFetchRequest request(QStringLiteral("Collectible"));
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("ConnectHash == %@"), {item.guid}));
    for (CBManagedObject* found : document->managedObjectContext()->executeFetchRequest(request))
        if (auto* added = dynamic_cast<CBCollectible*>(found))
            m_collectiblesForUpdate.append(added);

    if (!m_collectiblesForUpdate.isEmpty()) {
        CBCollectible* added = m_collectiblesForUpdate.first();
        if (m_lastError) {
            m_collectiblesForUpdate.clear();
        } else if (added->isLinked()) {
            const QString text = QStringLiteral("Updating inserted items from Atlas: %1").arg(added->Title());
            addGUIMessage(text);
            setItemProgressText(text);
            updateCollectible(added);
        }
        // The online update may have cancelled the run and dropped the album.
        if (!m_collectiblesForUpdate.isEmpty()) {
            if (!downloadCoverForCollectible(item.guid, added->Title(), item.xml))
                noteCoverDownloadFailure(added->Title());
            added->setDirty(false);
            setItemProgressText(QString());
            QString error;
            if (!document->managedObjectContext()->save(&error)) {
                CBSystemLog(QStringLiteral("Save threadedContextrror: %1").arg(error));
                failRunWithSaveError(cloudApplySaveFailureText(added->Title(), error));
                return;
            }
        }
    }

    if (m_lastError)
        return;
    recordAppliedChange(item.usn, meta);
    countChangeDone(m_numCloudChanges);
}

void CBCloudSync::updateWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta)
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    CBManagedObjectContext* main = document->managedObjectContext();
    QString title;
    if (CBCollectible* collectible = document->getCollectibleWithConnectHash(item.guid, main)) {
        title = collectible->Title();
        addGUIMessage(QStringLiteral("Updating in local database: %1").arg(title));
        collectible->setSyncingWithCloud(true);
        collectible->loadFromXML(cloudApplyWrappedXML(item.xml), cloudApplyQueryType(), true);
        collectible->setSyncingWithCloud(false);
        title = collectible->Title();
        if (!downloadCoverForCollectible(item.guid, title, item.xml))
            noteCoverDownloadFailure(title);
        setItemProgressText(QString());
        collectible->setDirty(false);
    }
    const bool counts = !m_lastError;
    keepAppliedChange({counts ? item.usn : -1, meta, title.isEmpty() ? item.guid : title,
                       counts ? &m_numCloudChanges : nullptr, true});
}

void CBCloudSync::deleteWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta)
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    CBManagedObjectContext* main = document->managedObjectContext();
    QString title;
    if (CBCollectible* collectible = document->getCollectibleWithConnectHash(item.guid, main)) {
        title = collectible->Title();
        const QString text = QStringLiteral("Deleting from local database: %1").arg(title);
        addGUIMessage(text);
        setItemProgressText(text);
        // Straight from the context: the cloud's own delete must not go back up as a local one.
        main->deleteObject(collectible);
    } else {
        const QString text = QStringLiteral("Change processed %1").arg(m_totalChangesDone);
        addGUIMessage(text);
        setItemProgressText(text);
    }
    // A delete counts also when its save fails.
    countChangeDone(m_numCloudDeletes);
    keepAppliedChange({item.usn, meta, title.isEmpty() ? item.guid : title, nullptr, true});
}

void CBCloudSync::conflictWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta)
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    CBManagedObjectContext* main = document->managedObjectContext();
    QString title;
    // The local values win; only the link to the online database comes over. The album stays
    // dirty and goes up in this run's uploads.
    if (CBCollectible* collectible = document->getCollectibleWithConnectHash(item.guid, main)) {
        title = collectible->Title();
        collectible->updateConflictWithSyncItemWithXML(QString::fromUtf8(cloudApplyWrappedXML(item.xml)));
        // The other side's change is replaced: said, not done in silence.
        const QString text = item.isDeleted
                                 ? QStringLiteral("Removed from TAV Cloud but changed on this computer: %1. This "
                                                  "computer's version is kept and sent to TAV Cloud.")
                                 : QStringLiteral("Changed in TAV Cloud and on this computer: %1. This computer's "
                                                  "version is kept and sent to TAV Cloud.");
        addGUIMessage(text.arg(title));
    }
    // A cloud delete that met a local change was counted among the cloud's deletes.
    keepAppliedChange({item.usn, meta, title.isEmpty() ? item.guid : title,
                       item.isDeleted ? &m_numCloudDeletes : &m_numCloudChanges, true});
}

CBManagedObjectContext* CBCloudSync::addContext(CBDocument* document)
{
    if (!m_addContext) {
        m_addContext = document->managedObjectContextFromMainStore();
        if (!m_addContext)
            return nullptr;
        m_addContextObserver = CBNotificationCenter::defaultCenter().addObserver(
            CBManagedObjectContextDidSaveNotification, m_addContext.get(),
            [this](const CBNotification& didSave) { contextDidSave(didSave); });
    }
    return m_addContext.get();
}

void CBCloudSync::countChangeDone(int& figure)
{
    figure -= 1;
    m_totalChangesDone += 1;
    updateChangeCounters();
}

bool CBCloudSync::keepAppliedChange(const CBUnsavedChange& change)
{
    if (change.givenBack)
        countChangeDone(*change.givenBack);
    m_unsavedChanges.append(change);
    return m_inBatch || saveAppliedChanges(change.name);
}

bool CBCloudSync::saveAppliedChanges(const QString& name)
{
    const QList<CBUnsavedChange> changes = std::exchange(m_unsavedChanges, {});
    m_unsavedAddGUIDs.clear();
    CBDocument* document = rootDocument();
    QString error;
    bool saved = true;
    QString syncError;
    bool synced = true;
    if (m_addContext) {
        // Its did-save notification merges the albums into the main context and saves that.
        saved = m_addContext->save(&error);
        if (!saved)
            CBSystemLog(QStringLiteral("Save ethreadedContextrror: %1").arg(error));
        // On disk before the positions are stored.
        synced = m_addContext->setDefersDiskSync(false, &syncError);
        if (!synced)
            CBSystemLog(syncError);
        m_addContext->reset();
    }
    if (saved && document) {
        saved = document->managedObjectContext()->save(&error);
        if (!saved)
            CBSystemLog(QStringLiteral("Save threadedContextrror: %1").arg(error));
    }
    // Saves the disk may not keep store no position: the next run asks for those changes again.
    if (saved && !synced) {
        saved = false;
        error = syncError;
    }
    if (saved) {
        for (const CBUnsavedChange& change : changes)
            if (change.position >= 0)
                recordAppliedChange(change.position, change.meta);
        return true;
    }
    bool failsRun = changes.isEmpty();
    for (const CBUnsavedChange& change : changes) {
        failsRun = failsRun || change.failsRun;
        if (change.givenBack) {
            *change.givenBack += 1;
            m_totalChangesDone -= 1;
        }
    }
    updateChangeCounters();
    if (failsRun)
        failRunWithSaveError(cloudApplySaveFailureText(changes.isEmpty() ? name : changes.constFirst().name, error));
    return false;
}

void CBCloudSync::noteCoverDownloadFailure(const QString& title)
{
    m_lastErrorMsg = QStringLiteral("Error downloading cover for %1").arg(title);
    m_errorList.append(m_lastErrorMsg);
    addGUIMessage(m_lastErrorMsg);
}

void CBCloudSync::recordAppliedChange(int position, const TAVSyncMeta& meta)
{
    // After a change that could not be saved, a later position would skip it for good.
    if (m_saveFailed)
        return;
    m_lastUpdateCount = position;
    savePersistentSyncDataWithSyncItem(meta);
}

void CBCloudSync::failRunWithSaveError(const QString& text)
{
    m_saveFailed = true;
    m_errorList.append(text);
    addGUIMessage(text);
    if (m_syncService)
        m_syncService->failRun(TAVSyncResponse::responseWithIsError(true, 1, text));
}

// ---- Confirmations ----

void CBCloudSync::serverDidUpdateSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta)
{
    CBDebugLog(QStringLiteral("serverDidUpdateSyncableItem"));
    CBDocument* document = rootDocument();
    if (document && item) {
        CBDebugLog(QStringLiteral("getCollectibleWithConnectHash"));
        if (CBCollectible* collectible = cloudApplyCollectibleForItem(document, item)) {
            addGUIMessage(QStringLiteral("Update sent to TAV Cloud: %1").arg(collectible->Title()));
            collectible->setDirty(false);
            // In a batch the save and the position come at its end. A failed save only goes to
            // the console: the album stays dirty on disk and goes up again next time.
            CBDebugLog(QStringLiteral("save db"));
            CBDebugLog(QStringLiteral("savePersistentSyncDataWithSyncItem"));
            keepAppliedChange({meta.updateCount, meta, collectible->Title(), nullptr, false});
        }
    }
    CBDebugLog(QStringLiteral("updateChangeCounters"));
    countChangeDone(m_numLocalChanges);
}

void CBCloudSync::serverDidDeleteItemWithGUID(const QString& guid, const TAVSyncMeta& meta)
{
    addGUIMessage(QStringLiteral("One removal sent to TAV Cloud"));
    if (CBDocument* document = rootDocument()) {
        QString error;
        if (document->managedObjectContext()->save(&error)) {
            recordAppliedChange(meta.updateCount, meta);
            m_deletedGUIDs.append(guid);
        } else {
            CBSystemLog(QStringLiteral("Save threadedContextrror: %1").arg(error));
        }
    }
    countChangeDone(m_numLocalDeletes);
}

void CBCloudSync::serverDidReceiveCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta)
{
    CBDocument* document = rootDocument();
    if (!document || !item)
        return;
    std::unique_ptr<CBManagedObjectContext> context = document->managedObjectContextFromMainStore();
    if (!context)
        return;
    if (document->getCollectibleWithConnectHash(item->getGUID(), context.get())) {
        QString error;
        if (!context->save(&error))
            CBSystemLog(QStringLiteral("Save threadedContextrror: %1").arg(error));
        else if (m_inBatch)
            // Stored after the batch's confirmations before it are saved.
            keepAppliedChange({meta.updateCount, meta, item->getGUID(), nullptr, false});
        else
            recordAppliedChange(meta.updateCount, meta);
    }
    context->reset();
}

void CBCloudSync::didReceiveErrorWhileUploadingCoverForItem(TAVSyncableItem* item, const TAVSyncMeta&,
                                                           const QString& message)
{
    CBDebugLog(QStringLiteral("Cover upload refused: %1").arg(message));
    QString text = QStringLiteral("Error uploading cover");
    CBDocument* document = rootDocument();
    if (document && item)
        if (CBCollectible* collectible = document->getCollectibleWithConnectHash(item->getGUID(), document->managedObjectContext())) {
            // Dirty again, so the next run sends the album and its cover once more.
            collectible->setDirty(true);
            text = QStringLiteral("Error uploading cover for %1").arg(collectible->Title());
        }
    m_lastErrorMsg = text;
    m_errorList.append(text);
    addGUIMessage(text);
}

// ---- Covers ----

bool CBCloudSync::shouldUploadCoverForSyncableItem(TAVSyncableItem* item, const TAVSyncCoverInfo& coverInfo)
{
    // The cloud shows a default cover of its own: ours is not wanted.
    if (!coverInfo.coverFrontDefault.isEmpty())
        return false;
    CBDocument* document = rootDocument();
    if (!document || !item)
        return false;
    // Only read: the main context answers without opening a store connection for every item.
    CBCollectible* collectible = cloudApplyCollectibleForItem(document, item);
    if (!collectible)
        return false;
    const QString coverPath = collectible->frontCoverImageLocationForUpload();
    if (coverPath.isEmpty())
        return false;
    const qint64 localSize = cloudApplyLocalCoverSize(collectible, coverPath);
    if (localSize == 0)
        return false;
    if (coverInfo.coverFrontFileSize != 0 && coverInfo.coverFrontFileSize == localSize)
        return false;
    const QString text = QStringLiteral("Uploading front cover for: %1").arg(collectible->Title());
    setItemProgressText(text);
    addGUIMessage(text);
    return true;
}

bool CBCloudSync::downloadCoverForCollectible(const QString& guid, const QString& collectibleTitle, const QString& xml)
{
    CBDocument* document = rootDocument();
    if (guid.isEmpty() || !document)
        return false;
    CBFetchRequest request(QStringLiteral("Collectible"));
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("ConnectHash = %@"), {guid}));
    const QList<CBManagedObject*> found = document->managedObjectContext()->executeFetchRequest(request);
    auto* collectible = found.isEmpty() ? nullptr : dynamic_cast<CBCollectible*>(found.first());
    if (!collectible)
        return false;

    const QString localCover = collectible->frontCoverImageLocation();
    const qint64 localSize = cloudApplyLocalCoverSize(collectible, localCover);
    const qint64 cloudSize = valuestring(QStringLiteral("coverfrontfilesize"), xml).toLongLong();
    if (cloudSize == 0 || cloudSize == localSize)
        return true;

    const QString text = QStringLiteral("Downloading front cover for: %1").arg(collectibleTitle);
    addGUIMessage(text);
    setItemProgressText(text);

    QString address = valuestring(QStringLiteral("coverfront"), xml);
    if (localSize == 0 && address.isEmpty())
        address = valuestring(QStringLiteral("coverfrontdefault"), xml);
    if (address.isEmpty())
        return true;

    setItemProgressValue(0.7);
    // Only http or https, a 2xx answer, bounded, and bytes that are a picture.
    QString why;
    const std::optional<QByteArray> bytes = CBConnectHTTP::fetchImage(QUrl(address), &why);
    if (!bytes) {
        CBSystemLog(QStringLiteral("Cover of %1 not downloaded from %2: %3").arg(collectibleTitle, address, why));
        return false;
    }

    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    QString folder = document->internalCoverDirectory();
    bool isInternal = true;
    const QString userFolder = defaults.stringForKey(kPreferencesSaveImageFolder);
    if (defaults.integerForKey(kPreferencesSaveImageIn) == 2 && !userFolder.isEmpty()) {
        folder = userFolder;
        isInternal = false;
    }
    folder = CBImageStorage::expandTilde(folder);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        CBSystemLog(QStringLiteral("Image path is not a directory!"));
        return false;
    }
    if (!info.exists() && !CBDocument::createDirectory(folder)) {
        CBSystemLog(QStringLiteral("Failed to create image folder!"));
        return false;
    }
    if (!collectible->saveCoverData(*bytes, folder, 1, isInternal))
        return false;
    setItemProgressValue(1.0);
    return true;
}

QString CBCloudSync::valuestring(const QString& key, const QString& xml)
{
    if (xml.isEmpty())
        return QString();
    // Read as the sync's replies are: no network, no DTD, no entity expansion.
    const TAVSyncXMLDocument doc(xml);
    if (!doc.root())
        return QString();
    const QByteArray itemTag = cloudApplyItemTag().toUtf8();
    const QByteArray keyTag = key.toUtf8();
    // The last element of each name, in document order.
    const auto lastNamed = [](xmlNode* from, const QByteArray& name, bool includeSelf) {
        xmlNode* last = nullptr;
        std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
            for (; node; node = node->next) {
                if (node->type != XML_ELEMENT_NODE)
                    continue;
                if (name == reinterpret_cast<const char*>(node->name))
                    last = node;
                walk(node->children);
            }
        };
        if (includeSelf && from && name == reinterpret_cast<const char*>(from->name))
            last = from;
        walk(from ? from->children : nullptr);
        return last;
    };
    QString value;
    if (xmlNode* item = lastNamed(doc.root(), itemTag, true))
        if (xmlNode* element = lastNamed(item, keyTag, false)) {
            xmlChar* content = xmlNodeGetContent(element);
            value = QString::fromUtf8(reinterpret_cast<const char*>(content));
            xmlFree(content);
        }
    return value;
}

// ---- The online update of an album added from the cloud ----

void CBCloudSync::updateCollectible(CBCollectible* collectible)
{
    auto* album = dynamic_cast<CBAlbum*>(collectible);
    if (!album)
        return;
    std::unique_ptr<CBObject> made = album->generateSearch();
    auto* search = dynamic_cast<CBSearch*>(made.get());
    if (!search) {
        CBDebugLog(QStringLiteral("No online search for %1: not updated").arg(album->Title()));
        return;
    }
    searchDidFinish(search->startSearchingSynchronously());
}

void CBCloudSync::searchDidStartSearching(const QVariantMap&) {}

void CBCloudSync::searchDidFinish(const QVariantMap& info)
{
    auto* search = dynamic_cast<CBSearch*>(CBObjectFromVariant(info.value(QStringLiteral("object"))));
    switch (info.value(QStringLiteral("returnCode")).toInt()) {
    case CBSearchReturnCodeFailed:
        setItemProgressText(QStringLiteral("Search failed"));
        return;
    case CBSearchReturnCodeTimedOut:
        setItemProgressText(QStringLiteral("Search timed out"));
        return;
    case CBSearchReturnCodeCancelled:
        setItemProgressText(QStringLiteral("Search cancelled"));
        return;
    case CBSearchReturnCodeServerError:
        setItemProgressText(QStringLiteral("Server error"));
        return;
    default:
        break;
    }
    auto* collectible = search ? dynamic_cast<CBCollectible*>(search->collectible()) : nullptr;
    CBDocument* document = rootDocument();
    if (!collectible || !document)
        return;
    QString text;
    setItemProgressValue(0.3);
    collectible->setSyncingWithCloud(true);
    search->updateCollectible();
    setItemProgressValue(0.5);
    if (const QString resultXML = search->resultXML(); !resultXML.isEmpty()) {
        if (downloadCoverForCollectible(collectible->ConnectHash(), collectible->Title(), resultXML)) {
            setItemProgressValue(1.0);
            text = QStringLiteral("Done");
        } else {
            m_lastError = 1;
            m_lastErrorMsg = QStringLiteral("Error downloading cover for %1 [%2]")
                                 .arg(collectible->Title(), collectible->frontCoverImageLocation());
            popupErrorMessage(m_lastErrorMsg, false);
            m_collectiblesForUpdate.clear();
            if (m_syncService)
                m_syncService->cancel(false);
        }
    }
    collectible->setSyncingWithCloud(false);
    collectible->setDirty(false);
    QString error;
    if (!document->managedObjectContext()->save(&error))
        CBSystemLog(QStringLiteral("Save threadedContextrror: %1").arg(error));
    setItemProgressText(text);
}

void CBCloudSync::contextDidSave(const CBNotification& notification)
{
    CBDocument* document = rootDocument();
    CBManagedObjectContext* main = document ? document->managedObjectContext() : nullptr;
    if (!main)
        return;
    // Only the IDs cross over (the add context's objects stay its own); the merge rereads the
    // main context's copies of what the add changed.
    CBNotification merged{notification.name, nullptr, {}};
    for (const QString& key : {CBInsertedObjectIDsKey, CBUpdatedObjectIDsKey, CBDeletedObjectIDsKey})
        if (notification.userInfo.contains(key))
            merged.userInfo.insert(key, notification.userInfo.value(key));
    main->mergeChangesFromContextDidSaveNotification(merged);
    // Inside a batch the main context's changes wait for the batch's end, which saves them once:
    // the album loader saves the add context several times an album.
    QString error;
    if (!m_inBatch && main->hasChanges() && !main->save(&error))
        CBSystemLog(QStringLiteral("Save threadedContexterror: %1").arg(error));
}

// ---- The position ----

void CBCloudSync::savePersistentSyncDataWithSyncItem(const TAVSyncMeta& meta)
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    // While the cloud moved under our uploads, changes of others before the pending position
    // are still to come: nothing above it may be stored.
    int position = m_lastUpdateCount;
    if (m_pendingPosition >= 0)
        position = std::min(position, m_pendingPosition);
    document->setPreference(position, kSyncPersistLastUpdateCount);
    document->setApplicationPreference(document->preferenceForKey(kSyncPersistDBGUID).toString(), kLastSyncDBGUID);
    document->setPreference(m_lastSyncStateData.userIDString, kSyncPersistLastSyncedUserID);
    document->setPreference(meta.clearCount, kSyncPersistLastClearCount);
}

void CBCloudSync::syncServicePendingPositionChanged(int pendingPosition)
{
    m_pendingPosition = pendingPosition;
    CBDocument* document = rootDocument();
    if (!document)
        return;
    TAVSyncMeta meta;
    meta.clearCount = document->preferenceForKey(kSyncPersistLastClearCount).toInt();
    if (pendingPosition >= 0) {
        // A position stored before the mismatch was seen may already lie past it.
        if (document->preferenceForKey(kSyncPersistLastUpdateCount).toInt() > pendingPosition)
            savePersistentSyncDataWithSyncItem(meta);
        return;
    }
    // The second download brought everything up to the engine's count.
    if (m_syncService && !m_saveFailed) {
        m_lastUpdateCount = std::max(m_lastUpdateCount, m_syncService->updateCount());
        savePersistentSyncDataWithSyncItem(meta);
    }
}

void CBCloudSync::syncServiceWillApplyBatch()
{
    m_inBatch = true;
}

void CBCloudSync::syncServiceDidApplyBatch()
{
    m_inBatch = false;
    if (!m_unsavedChanges.isEmpty() || (m_addContext && m_addContext->hasChanges()))
        saveAppliedChanges(QString());
    else if (m_addContext)
        m_addContext->setDefersDiskSync(false);
}

// ---- Status figures ----

void CBCloudSync::determineLocalSyncStatus()
{
    CBDocument* document = rootDocument();
    m_numLocalChanges = document ? document->dirtyCollectiblesCount() : 0;
    m_numLocalDeletes = document ? document->deletedCollectiblesCount() : 0;
}

void CBCloudSync::determineCloudSyncStatus(bool forced)
{
    // Until the cloud answers, the badge shows changes waiting.
    m_numLocalChanges = 0;
    m_numLocalDeletes = 0;
    m_numCloudChanges = 1;
    m_numCloudDeletes = 0;
    CBDocument* document = rootDocument();
    const int stored = document ? document->preferenceForKey(kSyncPersistLastUpdateCount).toInt() : -1;
    const auto postKnown = [] {
        CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("CBDeterminedSyncStatus"), nullptr,
                                                               {{QStringLiteral("object"), 1}});
    };
    if (!document || (!forced && stored <= 0)) {
        postKnown();
        return;
    }
    const std::weak_ptr<char> alive = m_lifetime;
    TAVSyncService::getSyncStateForParameters(
        getSyncParameters(), false,
        [this, alive, document, postKnown](const std::optional<TAVSyncStateData>& state, const TAVSyncResponse& response) {
            // A late answer for a window or collection that has gone is nobody's.
            if (alive.expired() || rootDocument() != document || !cloudApplyDocumentIsOpen(document))
                return;
            if (!response.isError && state)
                takeCloudSyncState(*state);
            postKnown();
        });
}

void CBCloudSync::takeCloudSyncState(const TAVSyncStateData& state)
{
    CBDocument* document = rootDocument();
    if (!document)
        return;
    m_lastSyncStateData = state;
    const int stored = document->preferenceForKey(kSyncPersistLastUpdateCount).toInt();
    const QString lastDB = document->applicationPreferenceForKey(kLastSyncDBGUID).toString();
    const QString thisDB = document->preferenceForKey(kSyncPersistDBGUID).toString();
    const bool sameCollection = state.updateCount < 1 || (document->allRootObjects().size() < 1 && stored < 1)
                                || lastDB.isEmpty() || lastDB.toLower() == thisDB.toLower();
    const QString lastUser = document->preferenceForKey(kSyncPersistLastSyncedUserID).toString();
    const bool sameAccount = (stored < 1 || document->preferenceForKey(kSyncPersistLastClearCount).toInt() >= state.clearCount)
                             && (lastUser.isEmpty() || lastUser.toLower() == state.userIDString.toLower());
    if (!sameCollection || !sameAccount)
        return;
    m_DBGUID = thisDB;
    m_lastSyncUserID = state.userIDString;
    m_clearCount = state.clearCount;
    m_syncTime = state.time;
    determineLocalSyncStatus();
    m_numCloudChanges = state.updates;
    m_numCloudDeletes = state.deletes;
    m_numCloudItems = state.total;
}

// ---- Progress receivers ----

void CBCloudSync::didFinishDownloading()
{
    setItemProgressText(QStringLiteral("Done"));
}

void CBCloudSync::setOneItemValue(const QString& text)
{
    if (!text.isEmpty())
        setItemProgressText(text);
}

void CBCloudSync::setOneItemProgress(double progress)
{
    setItemProgressValue(progress);
}

void CBCloudSync::updateProgress(const QVariantMap& progress)
{
    if (const QString message = progress.value(QStringLiteral("message")).toString(); !message.isEmpty())
        setItemProgressText(message);
    if (progress.contains(QStringLiteral("progress")))
        setItemProgressValue(progress.value(QStringLiteral("progress")).toDouble());
}

void CBCloudSync::connectionDidFinishLoadingData(CBURLConnection*, const QByteArray&, const CBURLError*)
{
    setItemProgressText(QStringLiteral("Done"));
}
