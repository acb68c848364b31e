#include "formats/CBXMLImport.h"

#include "formats/CBXMLImportStream.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImportNameCache.h"
#include "foundation/CBLoadStop.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "store/CBManagedObjectContext.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace {

const QString kImportedEntityName = QStringLiteral("Album");
// Load context 12: XML import.
constexpr int kXMLImportQueryType = 12;

std::atomic<int>& xmlImportStoreLogFrames()
{
    static std::atomic<int> frames{CBXMLImport::kStoreLogFrames};
    return frames;
}

std::function<void(const CBManagedObjectContext*)>& loadCheckHook()
{
    static std::function<void(const CBManagedObjectContext*)> hook;
    return hook;
}

std::atomic<int>& xmlImportAlbumsPerCommit()
{
    static std::atomic<int> albums{CBXMLImport::kAlbumsPerCommit};
    return albums;
}

// The saves of one commit as one did-save notification, identities only: one merge and one
// change notice in the main context for them all. An object made by one album and changed by a
// later one counts as made.
CBNotification combinedSaves(const std::vector<CBNotification>& saves, const QString& store)
{
    using Key = std::pair<const CBEntityDescription*, qint64>;
    QSet<Key> deleted, inserted;
    auto each = [&saves](const QString& key, const std::function<void(const CBManagedObjectID&)>& use) {
        for (const CBNotification& save : saves) {
            const auto ids = save.userInfo.value(key).value<CBManagedObjectIDList>();
            for (qsizetype i = 0; i < ids.size(); ++i)
                use(ids.at(i));
        }
    };
    CBManagedObjectIDList deletedIDs(store), insertedIDs(store), updatedIDs(store);
    each(CBDeletedObjectIDsKey, [&](const CBManagedObjectID& id) {
        if (!deleted.contains({id.entity(), id.primaryKey()})) {
            deleted.insert({id.entity(), id.primaryKey()});
            deletedIDs.append(id.entity(), id.primaryKey());
        }
    });
    each(CBInsertedObjectIDsKey, [&](const CBManagedObjectID& id) {
        const Key key{id.entity(), id.primaryKey()};
        if (!deleted.contains(key) && !inserted.contains(key)) {
            inserted.insert(key);
            insertedIDs.append(id.entity(), id.primaryKey());
        }
    });
    QSet<Key> updated;
    each(CBUpdatedObjectIDsKey, [&](const CBManagedObjectID& id) {
        const Key key{id.entity(), id.primaryKey()};
        if (!deleted.contains(key) && !inserted.contains(key) && !updated.contains(key)) {
            updated.insert(key);
            updatedIDs.append(id.entity(), id.primaryKey());
        }
    });
    CBNotification combined;
    combined.name = CBManagedObjectContextDidSaveNotification;
    combined.userInfo.insert(CBInsertedObjectIDsKey, QVariant::fromValue(insertedIDs));
    combined.userInfo.insert(CBUpdatedObjectIDsKey, QVariant::fromValue(updatedIDs));
    combined.userInfo.insert(CBDeletedObjectIDsKey, QVariant::fromValue(deletedIDs));
    return combined;
}

} // namespace

class CBXMLImport::Reader : public CBXMLImportItemCollector
{
public:
    Reader(CBXMLImport& importer, CBManagedObjectContext* context)
        : CBXMLImportItemCollector(importer.m_baseTagName), m_importer(importer), m_context(context)
    {
    }
protected:
    bool shouldStop() override { return m_importer.shouldStop(); }
    void itemCollected(const QByteArray& item) override
    {
        CBDebugLog(QStringLiteral("Item parsed"));
        const quint32 processed = ++m_importer.m_processedItems;
        const quint32 total = qMax(m_importer.m_totalCount, processed);
        m_importer.m_delegate->updateXMLImportProgress(
            {{QStringLiteral("progress"), double(float(processed) / float(total) * 100.0f)},
             {QStringLiteral("message"), QStringLiteral("Importing: %1 / %2").arg(processed).arg(total)},
             {QStringLiteral("indeterminate"), false}});
        if (m_importer.storeItem(item, m_context) == Stored::Refused)
            ++m_importer.m_notImported;
    }

private:
    CBXMLImport& m_importer;
    CBManagedObjectContext* const m_context;
};

CB_REGISTER_CLASS(CBXMLImport, CBObject) {}

CBXMLImport::CBXMLImport() : m_baseTagName(CBXMLImportStream::baseTagName()) {}

void CBXMLImport::setStoreLogFramesForTesting(int frames)
{
    xmlImportStoreLogFrames() = frames > 0 ? frames : kStoreLogFrames;
}

void CBXMLImport::setAlbumsPerCommitForTesting(int albums)
{
    xmlImportAlbumsPerCommit() = albums > 0 ? albums : kAlbumsPerCommit;
}

CBXMLImport::~CBXMLImport()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CBXMLImport::initWithFileAtPath(const QString& path, const QString& coverDirectory)
{
    m_importFileName = path;
    m_coverDirectory = coverDirectory;
}

bool CBXMLImport::cancelled() const
{
    return m_stopping || m_delegate->shouldCancelXMLImport();
}

bool CBXMLImport::shouldStop() const
{
    return !m_diskRefused.isEmpty() || cancelled();
}

void CBXMLImport::noteDiskRefusal(const CBManagedObjectContext* context, const QString& error)
{
    if (!m_diskRefused.isEmpty() || !context->lastFailureWasOnTheDisk())
        return;
    m_diskRefused = error;
    m_diskRefusedAt = m_processedItems;
}

void CBXMLImport::startImport(int count)
{
    if (m_isRunning || m_thread.joinable() || !m_delegate) {
        CBDebugLog(QStringLiteral("Import is already running"));
        return;
    }
    m_isRunning = true;
    m_totalCount = quint32(qMax(count, 0));
    m_processedItems = 0;
    m_nextIndex = std::max(1, CBCollectible::indexCounter().value_or(1));
    m_thread = std::thread([this] { import(); });
}

void CBXMLImport::import()
{
    const std::unique_ptr<CBManagedObjectContext> context = m_delegate->newContextOnCollectionStore();
    // The saves go into one transaction, committed now and then (commitSaved): the albums of a
    // commit cost one commit and one merge. Commits return once they are in the store's log, and
    // the log goes to the disk when the pass ends (however it ends).
    if (context) {
        context->setDefersDiskSync(true);
        context->setKeepsWriteTransaction(true);
    }
    // Persons and pick-list values an album's save stored are read by their keys in the next
    // albums instead of being looked up by name in the store again.
    CBImportNameCache names(context.get());
    CBImportNameCache::Scope namesInUse(names);
    Reader reader(*this, context.get());
    const CBXMLImportStream::Outcome outcome =
        context ? reader.parseFile(m_importFileName) : CBXMLImportStream::Outcome::Unreadable;
    // Done, failed, cancelled or stopped: what was saved is committed.
    if (context) {
        const std::lock_guard<std::mutex> lock(m_storing);
        commitSaved(context.get());
        context->setKeepsWriteTransaction(false);
    }
    QString syncError;
    const bool synced = !context || context->setDefersDiskSync(false, &syncError);
    if (!synced)
        CBSystemLog(syncError); // also when the importer is going and tells no one
    m_isRunning = false;
    CBDebugLog(QStringLiteral("Import stopped running"));
    if (m_stopping)
        return;
    // One outcome, after the whole file is done with.
    if (m_notImported > 0)
        m_delegate->XMLImportItemsNotImported(m_notImported);
    if (!cancelled() && (outcome == CBXMLImportStream::Outcome::Failed || outcome == CBXMLImportStream::Outcome::Unreadable)) {
        const QString message = context ? reader.firstError() : QStringLiteral("The collection's store is not open.");
        m_delegate->XMLImportErrorEncountered(QStringLiteral("XML Parsing error: %1").arg(message));
        return;
    }
    if (!m_diskRefused.isEmpty()) {
        QString why = m_diskRefused;
        if (!why.endsWith(QLatin1Char('.')))
            why += QLatin1Char('.');
        m_delegate->XMLImportErrorEncountered(
            QStringLiteral("The import stopped at album %1 of %2: %3\n\n%4")
                .arg(m_diskRefusedAt)
                .arg(qMax(m_totalCount, quint32(m_processedItems)))
                .arg(why, m_imported == 1 ? QStringLiteral("1 album was imported.")
                                          : QStringLiteral("%1 albums were imported.").arg(m_imported)));
        return;
    }
    if (!synced) {
        // The albums are stored but may not outlast a power cut: not a plain success.
        m_delegate->XMLImportErrorEncountered(syncError);
        return;
    }
    CBDebugLog(QStringLiteral("END OF DOCUMENT!"));
    m_delegate->XMLImportDone();
}

bool CBXMLImport::commitIsDue(const CBManagedObjectContext* context) const
{
    const int saved = context->uncommittedSaves();
    return saved > 0
           && (saved >= xmlImportAlbumsPerCommit() || m_sinceCommit.hasExpired(kCommitInterval) || context->othersWaitToWrite()
               || cancelled());
}

void CBXMLImport::commitSaved(CBManagedObjectContext* context)
{
    QString error;
    const bool committed = context->commitSaves(&error);
    std::vector<CBNotification> saves;
    saves.swap(m_uncommitted);
    m_sinceCommit.invalidate();
    if (!committed) {
        // The store is as the last commit left it: those albums are not there.
        CBSystemLog(QStringLiteral("Save error: %1").arg(error));
        m_notImported += int(saves.size());
        noteDiskRefusal(context, error);
        return;
    }
    m_imported += int(saves.size());
    if (!saves.empty())
        m_delegate->mergeSaveIntoMainContext(combinedSaves(saves, context->persistentStoreCoordinator()->storeIdentifier()));
    // The background checkpoints never catch up with a writer that commits in a loop, and the
    // log would take every album's pages (about a gigabyte at 50,000 albums). A reader that holds
    // the restart off delays it; the import goes on.
    if (context->restartStoreLogIfLonger(xmlImportStoreLogFrames()) == CBManagedObjectContext::LogRestart::Failed)
        CBDebugLog(QStringLiteral("XML import: the store's log could not be restarted"));
}

void CBXMLImport::number(CBCollectible* album)
{
    // The last number there is has no next one: a file's album holding it is numbered anew, and
    // the count stays on it rather than wrap.
    constexpr int kLast = std::numeric_limits<int>::max();
    if (const std::optional<int> index = album->Index(); index && *index < kLast) {
        m_nextIndex = std::max(m_nextIndex, *index + 1);
        return;
    }
    album->setIndex(m_nextIndex);
    if (m_nextIndex < kLast)
        ++m_nextIndex;
}

void CBXMLImport::setLoadCheckHookForTesting(std::function<void(const CBManagedObjectContext*)> hook)
{
    loadCheckHook() = std::move(hook);
}

CBXMLImport::Stored CBXMLImport::storeItem(const QByteArray& item, CBManagedObjectContext* context)
{
    if (item.isNull()) {
        CBSystemLog(QStringLiteral("XML import: an item too large or cut short was not imported"));
        return Stored::Refused;
    }
    const std::lock_guard<std::mutex> lock(m_storing);
    // The write lock is not kept over a long parse while another context waits for it, nor over
    // the load of a long album (thousands of tracks), which a save at quit would wait for.
    if (commitIsDue(context) || (item.size() >= kLongItem && context->uncommittedSaves() > 0))
        commitSaved(context);
    if (!m_diskRefused.isEmpty())
        return Stored::Refused;
    // An album may hold many thousand tracks: Cancel and Quit are heard between its elements, and
    // the album being read is then not stored.
    CBLoadStop::Scope stop([this, context] {
        if (const auto& hook = loadCheckHook())
            hook(context);
        return shouldStop();
    });
    // The save's notification is merged with its commit.
    std::optional<CBNotification> didSave;
    const int observer = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, context,
        [&didSave](const CBNotification& notification) { didSave = notification; });
    bool kept = false;
    // Told to stop while its save was written.
    bool stopped = false;
    auto* album = dynamic_cast<CBCollectible*>(context->insertNewObject(kImportedEntityName));
    if (album && album->loadFromXML(CBXMLImportItemCollector::frame(m_baseTagName, item), kXMLImportQueryType, true)
        && !CBLoadStop::requested()) {
        CBDebugLog(QStringLiteral("Successfully added collectible"));
        album->autoSetUniqueID();
        number(album);
        album->resolveImageFilePaths(m_coverDirectory);
        QString error;
        // A long album's save takes seconds too. Stopping it may undo the store's whole open
        // transaction, so only a save alone in it may be stopped: a long item's always is.
        const bool stoppable = context->uncommittedSaves() == 0;
        if (stoppable)
            context->setSaveStopCheck([this] { return shouldStop(); });
        kept = context->save(&error);
        context->setSaveStopCheck({});
        if (!kept && stoppable && shouldStop()) {
            stopped = true;
        } else if (!kept) {
            CBSystemLog(QStringLiteral("Save error: %1").arg(error));
            noteDiskRefusal(context, error);
        }
    }
    // Only what a save stored may be read by key later.
    if (CBImportNameCache* names = CBImportNameCache::activeFor(context)) {
        if (kept)
            names->itemSaved();
        else
            names->itemDropped();
    }
    // A refused item leaves nothing behind: neither an empty album nor what its load made.
    CBNotificationCenter::defaultCenter().removeObserver(observer);
    context->reset();
    if (kept && didSave) {
        // Only the identities: the objects went with the reset.
        CBNotification identities{didSave->name, nullptr, {}};
        for (const QString& key : {CBInsertedObjectIDsKey, CBUpdatedObjectIDsKey, CBDeletedObjectIDsKey})
            identities.userInfo.insert(key, didSave->userInfo.value(key));
        m_uncommitted.push_back(std::move(identities));
        if (!m_sinceCommit.isValid())
            m_sinceCommit.start();
    }
    if (commitIsDue(context))
        commitSaved(context);
    if (kept)
        return Stored::Kept;
    return stopped || stop.stopped() ? Stored::Stopped : Stored::Refused;
}
