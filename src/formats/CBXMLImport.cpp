#include "formats/CBXMLImport.h"

#include "formats/CBXMLImportStream.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImportNameCache.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSystemLog.h"
#include "store/CBManagedObjectContext.h"

#include <QVariantMap>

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

} // namespace

class CBXMLImport::Reader : public CBXMLImportItemCollector
{
public:
    Reader(CBXMLImport& importer, CBManagedObjectContext* context)
        : CBXMLImportItemCollector(importer.m_baseTagName), m_importer(importer), m_context(context)
    {
    }
    int notImported = 0;

protected:
    bool shouldStop() override { return m_importer.cancelled(); }
    void itemCollected(const QByteArray& item) override
    {
        CBDebugLog(QStringLiteral("Item parsed"));
        const quint32 processed = ++m_importer.m_processedItems;
        const quint32 total = qMax(m_importer.m_totalCount, processed);
        m_importer.m_delegate->updateXMLImportProgress(
            {{QStringLiteral("progress"), double(float(processed) / float(total) * 100.0f)},
             {QStringLiteral("message"), QStringLiteral("Importing: %1 / %2").arg(processed).arg(total)},
             {QStringLiteral("indeterminate"), false}});
        if (!m_importer.storeItem(item, m_context))
            ++notImported;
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

void CBXMLImport::startImport(int count)
{
    if (m_isRunning || m_thread.joinable() || !m_delegate) {
        CBDebugLog(QStringLiteral("Import is already running"));
        return;
    }
    m_isRunning = true;
    m_totalCount = quint32(qMax(count, 0));
    m_processedItems = 0;
    m_thread = std::thread([this] { import(); });
}

void CBXMLImport::import()
{
    const std::unique_ptr<CBManagedObjectContext> context = m_delegate->newContextOnCollectionStore();
    // A save per album: each returns once it is in the store's log, and the log goes to the disk
    // when the pass ends (however it ends), not once per album.
    if (context)
        context->setDefersDiskSync(true);
    // Persons and pick-list values an album's save stored are read by their keys in the next
    // albums instead of being looked up by name in the store again.
    CBImportNameCache names(context.get());
    CBImportNameCache::Scope namesInUse(names);
    Reader reader(*this, context.get());
    const CBXMLImportStream::Outcome outcome =
        context ? reader.parseFile(m_importFileName) : CBXMLImportStream::Outcome::Unreadable;
    QString syncError;
    const bool synced = !context || context->setDefersDiskSync(false, &syncError);
    if (!synced)
        CBSystemLog(syncError); // also when the importer is going and tells no one
    m_isRunning = false;
    CBDebugLog(QStringLiteral("Import stopped running"));
    if (m_stopping)
        return;
    // One outcome, after the whole file is done with.
    if (reader.notImported > 0)
        m_delegate->XMLImportItemsNotImported(reader.notImported);
    if (!cancelled() && (outcome == CBXMLImportStream::Outcome::Failed || outcome == CBXMLImportStream::Outcome::Unreadable)) {
        const QString message = context ? reader.firstError() : QStringLiteral("The collection's store is not open.");
        m_delegate->XMLImportErrorEncountered(QStringLiteral("XML Parsing error: %1").arg(message));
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

bool CBXMLImport::storeItem(const QByteArray& item, CBManagedObjectContext* context)
{
    if (item.isNull()) {
        CBSystemLog(QStringLiteral("XML import: an item too large or cut short was not imported"));
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_storing);
    // The save's notification is merged once the save has returned.
    std::optional<CBNotification> didSave;
    const int observer = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, context,
        [&didSave](const CBNotification& notification) { didSave = notification; });
    bool kept = false;
    auto* album = dynamic_cast<CBCollectible*>(context->insertNewObject(kImportedEntityName));
    if (album && album->loadFromXML(CBXMLImportItemCollector::frame(m_baseTagName, item), kXMLImportQueryType, true)) {
        CBDebugLog(QStringLiteral("Successfully added collectible"));
        album->autoSetUniqueID();
        album->resolveImageFilePaths(m_coverDirectory);
        QString error;
        kept = context->save(&error);
        if (!kept)
            CBSystemLog(QStringLiteral("Save error: %1").arg(error));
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
    if (didSave)
        m_delegate->mergeSaveIntoMainContext(*didSave);
    // Between two albums: the background checkpoints never catch up with a save per album, and
    // the log would take every album's pages (about a gigabyte at 50,000 albums). A reader that
    // holds the restart off delays it; the import goes on.
    if (context->restartStoreLogIfLonger(xmlImportStoreLogFrames()) == CBManagedObjectContext::LogRestart::Failed)
        CBDebugLog(QStringLiteral("XML import: the store's log could not be restarted"));
    return kept;
}
