#include "formats/CBXMLExport.h"

#include "formats/CBXMLCollectionFrame.h"
#include "formats/CBXMLWriter.h"
#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "platform/CBObject.h"
#include "store/CBManagedObjectContext.h"

#include <deque>

namespace {

std::function<void(int)>& xmlExportOperationHook()
{
    static std::function<void(int)> hook;
    return hook;
}

} // namespace

void CBXMLExport::setOperationHookForTesting(std::function<void(int completed)> hook)
{
    xmlExportOperationHook() = std::move(hook);
}

CBXMLExport::CBXMLExport(CBXMLExportController* parentController)
    : m_parentController(parentController)
{
    CBDebugLog(QStringLiteral("Init operation queue with %1 threads").arg(1));
}

CBXMLExport::~CBXMLExport()
{
    *m_alive = false;
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    // Released unfinished: the earlier file stays.
    m_xmlWriter.reset();
}

bool CBXMLExport::startExport()
{
    CBAssertIsMainThread();
    if (m_isRunning)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_operationsScheduled = 0;
    m_operationsCompleted = 0;
    m_xmlWriter.reset();
    const QString path = m_parentController ? m_parentController->exportFileName() : QString();
    if (path.isEmpty()) {
        CBDebugLog(QStringLiteral("Something is going wrong!"));
        return false;
    }
    // Asked here, on the main thread, where the window's objects live.
    QList<CBManagedObjectID> collectibles = m_parentController->collectiblesToExport();
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator = m_parentController->exportStoreCoordinator();
    m_xmlWriter = std::make_unique<CBXMLWriter>(path);
    m_isRunning = true;
    m_stopping = false;
    // Built here: the user defaults and the field-name table belong to the main thread.
    QString head = CBXMLCollectionFrame::head(m_creationDate.isValid() ? m_creationDate : QDateTime::currentDateTime());
    m_thread = std::thread([this, collectibles = std::move(collectibles), coordinator = std::move(coordinator),
                            head = std::move(head), tail = CBXMLCollectionFrame::tail()] {
        backgroundExport(collectibles, coordinator, head, tail);
    });
    return true;
}

bool CBXMLExport::shouldCancel() const
{
    if (m_stopping)
        return true;
    return m_parentController && m_parentController->shouldCancel();
}

void CBXMLExport::appendText(const QString& text)
{
    const std::lock_guard lock(m_writing);
    if (m_xmlWriter)
        m_xmlWriter->writeString(text);
}

void CBXMLExport::itemExportDone(const QString& text)
{
    const std::lock_guard lock(m_writing);
    const int completed = ++m_operationsCompleted;
    const int scheduled = m_operationsScheduled;
    if (m_xmlWriter)
        m_xmlWriter->writeString(text);
    const double percent = scheduled > 0 ? double(completed) / double(scheduled) * 100.0 : 100.0;
    const QString message = QStringLiteral("Exporting to XML: %1/%2").arg(completed).arg(scheduled);
    CBPerformOnMainThread([alive = m_alive, controller = m_parentController, percent, message] {
        if (*alive && controller)
            controller->setProgress(percent, message);
    });
}

void CBXMLExport::backgroundExport(QList<CBManagedObjectID> collectibles,
                                   std::shared_ptr<CBPersistentStoreCoordinator> coordinator, QString head,
                                   QString tail)
{
    QString error;
    bool cancelled = false;
    try {
        appendText(head);
        // Every operation is made before the first runs, as the counts of the progress need.
        std::deque<std::unique_ptr<CBFullXMLExportOperation>> queue;
        for (const CBManagedObjectID& collectible : collectibles) {
            queue.push_back(CBFullXMLExportOperation::operationWithArguments(collectible, this, coordinator));
            ++m_operationsScheduled;
        }
        // One context for the export's thread: opening one per album (a connection, its schema
        // and its statements) cost about as much as reading the album.
        CBManagedObjectContext context(coordinator);
        while (!queue.empty()) {
            if (shouldCancel())
                break;
            {
                // A full disk ends the export at once: the rest could not be written anyway.
                const std::lock_guard lock(m_writing);
                if (!m_xmlWriter || m_xmlWriter->hasFailed())
                    break;
            }
            if (const std::function<void(int)>& hook = xmlExportOperationHook())
                hook(m_operationsCompleted);
            queue.front()->mainInContext(&context);
            queue.pop_front();
        }
        cancelled = shouldCancel();
        if (!cancelled)
            appendText(tail);
    } catch (const CBException& exception) {
        error = exception.reason().isEmpty() ? exception.name() : exception.reason();
        CBDebugLog(QStringLiteral("XML export stopped: %1").arg(error));
    } catch (const std::exception& exception) {
        error = QString::fromLocal8Bit(exception.what());
        CBDebugLog(QStringLiteral("XML export stopped: %1").arg(error));
    }
    {
        const std::lock_guard lock(m_writing);
        if (m_xmlWriter) {
            if (cancelled || !error.isEmpty())
                m_xmlWriter->abandon();
            else if (!m_xmlWriter->finish(&error) && error.isEmpty())
                error = QStringLiteral("The file could not be written.");
            m_xmlWriter.reset();
        }
    }
    CBPerformOnMainThread([this, alive = m_alive, cancelled, error] {
        if (*alive)
            exportDidEnd(cancelled, error);
    });
}

void CBXMLExport::exportDidEnd(bool cancelled, const QString& error)
{
    // The thread's last act was queueing this call.
    if (m_thread.joinable())
        m_thread.join();
    m_isRunning = false;
    if (m_parentController)
        m_parentController->xmlExportDidEnd(cancelled && error.isEmpty(), error);
}
