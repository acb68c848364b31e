/*
 * Gathers on the main thread what an XML export needs and hands it to the run as one job. For each
 * album the run calls exportRecord, whose operation reports back through itemExportDone(), and
 * that passes the text on to the run. Cancel requests take the same way back, through
 * shouldCancel().
 */
#include "formats/CBXMLExport.h"

#include "formats/CBAlbumRun.h"
#include "formats/CBXMLCollectionFrame.h"
#include "formats/CBXMLWriter.h"
#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"

void CBXMLExport::setOperationHookForTesting(std::function<void(int completed)> hook)
{
    s_operationHook = std::move(hook);
}

// The run gets the address of the static hook, not a copy, so a hook set after construction is
// still the one it points to.
CBXMLExport::CBXMLExport(CBXMLExportController* parentController)
    : m_parentController(parentController)
    , m_run({QStringLiteral("Exporting to XML"), QStringLiteral("XML export"), false, &s_operationHook},
            parentController, &CBXMLExportController::xmlExportDidEnd)
{
}

CBXMLExport::~CBXMLExport() = default;

bool CBXMLExport::startExport()
{
    CBAssertIsMainThread();
    if (!m_run.prepare())
        return false;
    const QString path = m_parentController ? m_parentController->exportFileName() : QString();
    if (path.isEmpty()) {
        CBDebugLog(QStringLiteral("Something is going wrong!"));
        return false;
    }
    CBExportRun::Job job;
    // Asked here, on the main thread, where the window's objects live.
    job.records = m_parentController->collectiblesToExport();
    job.coordinator = m_parentController->exportStoreCoordinator();
    auto writer = std::make_shared<CBXMLWriter>(path);
    // Holds a bare pointer, taken before the writer is moved into job.file; the job's ownership
    // keeps it valid, so both must stay together.
    job.write = [file = writer.get()](const QString& text) { file->writeString(text); };
    job.file = std::move(writer);
    // Built here: the user defaults and the field-name table belong to the main thread.
    job.head = CBXMLCollectionFrame::head(m_creationDate.isValid() ? m_creationDate : QDateTime::currentDateTime());
    job.tail = CBXMLCollectionFrame::tail();
    // Captures this engine, which is why m_run must be stopped before the other members go. The
    // coordinator is held by its own shared pointer.
    job.exportRecord = [this, coordinator = job.coordinator](const CBManagedObjectID& collectible,
                                                             CBManagedObjectContext* context) {
        CBFullXMLExportOperation(collectible, this, coordinator).mainInContext(context);
    };
    // Album by album, the reading (several queries a disc, track and role) took most of the time.
    job.readAhead = [](const QList<CBManagedObjectID>& albums, CBManagedObjectContext* context) {
        CBAlbumRun::read(context, albums, CBAlbumRun::fullXML());
    };
    job.recordsPerRead = CBAlbumRun::kAlbumsPerRun;
    m_run.start(std::move(job));
    return true;
}

bool CBXMLExport::shouldCancel() const
{
    return m_run.shouldCancel();
}

void CBXMLExport::itemExportDone(const QString& text)
{
    m_run.recordDone(text);
}
