#include "formats/CBTxtExport.h"

#include "formats/CBTxtExportWriter.h"
#include "formats/CBTxtFormat.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "platform/CBMainThread.h"
#include "platform/CBObject.h"
#include "platform/CBValueTransformer.h"
#include "store/CBManagedObject.h"

#include <QDate>
#include <QDateTime>

#include <deque>

namespace {

std::function<void(int)>& txtExportOperationHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// A value as the line shows it: texts as they are, numbers in their plain form, nothing as
// empty text.
QString txtExportTextOf(const QVariant& value)
{
    if (CBIsNil(value) || CBIsObjectVariant(value))
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", "));
    default:
        return value.toString();
    }
}

} // namespace

void CBTxtExport::setOperationHookForTesting(std::function<void(int completed)> hook)
{
    txtExportOperationHook() = std::move(hook);
}

CBTxtExport::CBTxtExport(CBTxtExportController* parentController)
    : m_parentController(parentController)
{
    CBDebugLog(QStringLiteral("Init operation queue with %1 threads").arg(1));
}

CBTxtExport::~CBTxtExport()
{
    *m_alive = false;
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    // Released unfinished: the earlier file stays.
    m_txtWriter.reset();
}

QString CBTxtExport::delimiterString() const
{
    return CBTxtFormat::delimiterString(m_delimiterType);
}

QString CBTxtExport::qualifierString() const
{
    return CBTxtFormat::qualifierString(m_qualifierType);
}

QString CBTxtExport::lineBreakReplacementString() const
{
    return CBTxtFormat::lineBreakReplacementString(m_lineBreakReplacementType);
}

void CBTxtExport::setExportColumnKeys(const QStringList& keys)
{
    CBAssertIsMainThread();
    if (m_isRunning)
        return;
    Format format;
    format.delimiter = delimiterString();
    format.qualifier = qualifierString();
    format.lineBreakReplacement = lineBreakReplacementString();
    // Read here: a user field's record comes from the open collection, which lives on this thread.
    if (const CBMetadataRegistry* registry = CBProduct::currentRegistry()) {
        for (const QString& key : keys) {
            // The folder tree's count means nothing outside the list.
            if (key == u"FolderCount")
                continue;
            const _CBTableColumnMetadata record = registry->tableColumnMetadataForKey(key);
            if (!CBTableColumnMetadataIsNull(record))
                format.columns.push_back(record);
        }
    }
    m_format = std::move(format);
}

QString CBTxtExport::exportFieldNamesToText() const
{
    QString line;
    bool first = true;
    for (const _CBTableColumnMetadata& column : m_format.columns) {
        if (!first)
            line += m_format.delimiter;
        first = false;
        line += m_format.qualifier + column.columnHeader + m_format.qualifier;
    }
    return line;
}

QString CBTxtExport::exportCollectibleToText(const CBObject* record) const
{
    QString line;
    bool first = true;
    for (const _CBTableColumnMetadata& column : m_format.columns) {
        QVariant value = record ? record->valueForKeyPath(column.columnBindingKeyPath) : QVariant();
        QString transformerName = column.textTransformer;
        if (transformerName.isEmpty()) {
            transformerName = column.valueTransformer;
            // The list's "1:05" reads as a time of day in a text file.
            if (transformerName == u"CBMinutesHoursTransformer")
                transformerName = QStringLiteral("CBMinutesHoursTextTransformer");
        }
        if (!transformerName.isEmpty()) {
            const CBValueTransformer* transformer = CBValueTransformer::valueTransformerForName(transformerName);
            value = transformer ? transformer->transformedValue(value) : QVariant();
        }
        QString text = txtExportTextOf(value);
        // Every record stays on one line unless the replacement is a line feed itself.
        text.replace(QStringLiteral("\r\n"), m_format.lineBreakReplacement);
        text.replace(u'\n', m_format.lineBreakReplacement);
        text.replace(u'\r', m_format.lineBreakReplacement);
        if (!first)
            line += m_format.delimiter;
        first = false;
        line += m_format.qualifier + text + m_format.qualifier;
    }
    return line + u'\n';
}

QString CBTxtExport::getPreviewString()
{
    CBAssertIsMainThread();
    if (!m_parentController || m_isRunning)
        return QString();
    m_operationsScheduled = 0;
    m_operationsCompleted = 0;
    setExportColumnKeys(m_parentController->exportColumnKeys());
    QString preview;
    if (m_includeFieldNames)
        preview = exportFieldNamesToText() + u'\n';
    const QList<CBObject*> records = m_parentController->collectiblesToExport(true);
    for (const CBObject* record : records.first(std::min<qsizetype>(records.size(), kPreviewCount)))
        preview += exportCollectibleToText(record);
    return preview;
}

bool CBTxtExport::startExport()
{
    CBAssertIsMainThread();
    if (m_isRunning)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_operationsScheduled = 0;
    m_operationsCompleted = 0;
    m_txtWriter.reset();
    const QString path = m_parentController ? m_parentController->exportFileName() : QString();
    if (path.isEmpty()) {
        CBDebugLog(QStringLiteral("Something is going wrong!"));
        return false;
    }
    // Asked here, on the main thread, where the window's objects live; each record is read again
    // on the export's thread.
    setExportColumnKeys(m_parentController->exportColumnKeys());
    QList<CBManagedObjectID> records;
    for (CBObject* object : m_parentController->collectiblesToExport(false))
        if (auto* managed = dynamic_cast<CBManagedObject*>(object))
            records.append(managed->objectID());
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator = m_parentController->exportStoreCoordinator();
    QString header = m_includeFieldNames ? exportFieldNamesToText() + u'\n' : QString();
    m_txtWriter = std::make_unique<CBTxtExportWriter>(path);
    m_isRunning = true;
    m_stopping = false;
    m_thread = std::thread([this, records = std::move(records), coordinator = std::move(coordinator),
                            header = std::move(header)] { backgroundExport(records, coordinator, header); });
    return true;
}

bool CBTxtExport::shouldCancel() const
{
    if (m_stopping)
        return true;
    return m_parentController && m_parentController->shouldCancel();
}

void CBTxtExport::itemExportDone(const QString& text)
{
    const std::lock_guard lock(m_writing);
    const int completed = ++m_operationsCompleted;
    const int scheduled = m_operationsScheduled;
    if (m_txtWriter && !text.isEmpty())
        m_txtWriter->writeString(text);
    const double percent = scheduled > 0 ? double(completed) / double(scheduled) * 100.0 : 100.0;
    const QString message = QStringLiteral("Exporting to Text: %1/%2").arg(completed).arg(scheduled);
    CBPerformOnMainThread([alive = m_alive, controller = m_parentController, percent, message] {
        if (*alive && controller)
            controller->setProgress(percent, message);
    });
}

void CBTxtExport::backgroundExport(QList<CBManagedObjectID> records,
                                   std::shared_ptr<CBPersistentStoreCoordinator> coordinator, QString header)
{
    QString error;
    bool cancelled = false;
    CBPerformOnMainThread([alive = m_alive, controller = m_parentController] {
        if (*alive && controller)
            controller->setProgress(0.0, QStringLiteral("Exporting to Text: %1/%2").arg(0).arg(0));
    });
    try {
        {
            const std::lock_guard lock(m_writing);
            if (m_txtWriter && !header.isEmpty())
                m_txtWriter->writeString(header);
        }
        // Every operation is made before the first runs, as the counts of the progress need.
        std::deque<std::unique_ptr<CBTxtFullExportOperation>> queue;
        for (const CBManagedObjectID& record : records) {
            queue.push_back(CBTxtFullExportOperation::operationWithArguments(
                {record, this, this, m_txtWriter.get(), coordinator}));
            ++m_operationsScheduled;
        }
        while (!queue.empty()) {
            if (shouldCancel())
                break;
            {
                // A full disk ends the export at once: the rest could not be written anyway.
                const std::lock_guard lock(m_writing);
                if (!m_txtWriter || m_txtWriter->hasFailed())
                    break;
            }
            if (const std::function<void(int)>& hook = txtExportOperationHook())
                hook(m_operationsCompleted);
            queue.front()->main();
            queue.pop_front();
        }
        cancelled = shouldCancel();
    } catch (const CBException& exception) {
        error = exception.reason().isEmpty() ? exception.name() : exception.reason();
        CBDebugLog(QStringLiteral("Text export stopped: %1").arg(error));
    } catch (const std::exception& exception) {
        error = QString::fromLocal8Bit(exception.what());
        CBDebugLog(QStringLiteral("Text export stopped: %1").arg(error));
    }
    {
        const std::lock_guard lock(m_writing);
        if (m_txtWriter) {
            if (cancelled || !error.isEmpty())
                m_txtWriter->abandon();
            else if (!m_txtWriter->finish(&error) && error.isEmpty())
                error = QStringLiteral("The file could not be written.");
            m_txtWriter.reset();
        }
    }
    CBPerformOnMainThread([this, alive = m_alive, cancelled, error] {
        if (*alive)
            exportDidEnd(cancelled, error);
    });
}

void CBTxtExport::exportDidEnd(bool cancelled, const QString& error)
{
    // The thread's last act was queueing this call.
    if (m_thread.joinable())
        m_thread.join();
    m_isRunning = false;
    if (m_parentController)
        m_parentController->txtExportDidEnd(cancelled && error.isEmpty(), error);
}
