/*
 * Turns records into delimited lines, either as a preview string on the main thread or as a file
 * written on the thread of m_run. Both ways call m_run.prepare() first and then
 * setExportColumnKeys(), which copies settings and columns into m_format; the lines are built from
 * that copy, so a setting changed during an export does not reach it. startExport() gives m_run a
 * callback that runs one operation per record with this object as its delegate, and
 * itemExportDone() passes each finished text back to m_run.
 */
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

namespace {

// A value as the line shows it: texts as they are, numbers in their plain form, nothing as
// empty text.
QString txtExportTextOf(const QVariant& value)
{
    // A value that is still an object has no text form here and gives the same empty text as a
    // missing one.
    if (CBIsNil(value) || CBIsObjectVariant(value))
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        // Fixed patterns keep the output independent of the user's locale: five past two in the
        // afternoon on 3 April 2021 gives "2021-04-03 14:05:00".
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
    // Each engine's run holds the address of this one static, not a copy, so a new hook also
    // reaches engines that were built earlier.
    s_operationHook = std::move(hook);
}

CBTxtExport::CBTxtExport(CBTxtExportController* parentController)
    : m_parentController(parentController)
    , m_run({QStringLiteral("Exporting to Text"), QStringLiteral("Text export"), true, &s_operationHook},
            parentController, &CBTxtExportController::txtExportDidEnd)
{
}

CBTxtExport::~CBTxtExport() = default;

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
    // The export's thread reads m_format without a lock, so a call during a run is dropped
    // silently and the old columns stay.
    if (m_run.isRunning())
        return;
    // Filled from scratch: without a registry or a known key it ends with no columns, and each
    // record's line is then a bare line feed.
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
    // The flag marks the first cell because testing `line` for emptiness would lose a delimiter if
    // that cell came out empty.
    bool first = true;
    for (const _CBTableColumnMetadata& column : m_format.columns) {
        if (!first)
            line += m_format.delimiter;
        first = false;
        line += CBTxtFormat::exportCell(column.columnHeader, m_format.qualifier);
    }
    return line;
}

QString CBTxtExport::exportCollectibleToText(const CBObject* record) const
{
    QString line;
    bool first = true;
    for (const _CBTableColumnMetadata& column : m_format.columns) {
        // A null record still gives a line with one cell per column, each made from a null value.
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
            // A transformer name that finds nothing gives an empty cell, not the untransformed
            // value.
            value = transformer ? transformer->transformedValue(value) : QVariant();
        }
        QString text = txtExportTextOf(value);
        // Every record stays on one line unless the replacement is a line feed itself.
        text.replace(QStringLiteral("\r\n"), m_format.lineBreakReplacement);
        // The pair went first so that it counts as one break: with a space as replacement,
        // "A\r\nB" becomes "A B", where single replacements alone would leave two spaces.
        text.replace(u'\n', m_format.lineBreakReplacement);
        text.replace(u'\r', m_format.lineBreakReplacement);
        if (!first)
            line += m_format.delimiter;
        first = false;
        line += CBTxtFormat::exportCell(text, m_format.qualifier);
    }
    return line + u'\n';
}

QString CBTxtExport::getPreviewString()
{
    CBAssertIsMainThread();
    // Clears the counts of the last export too.
    if (!m_parentController || !m_run.prepare())
        return QString();
    setExportColumnKeys(m_parentController->exportColumnKeys());
    QString preview;
    if (m_includeFieldNames)
        preview = exportFieldNamesToText() + u'\n';
    const QList<CBObject*> records = m_parentController->collectiblesToExport(true);
    // first() needs a count within the list, hence the minimum: 7 records give 7 lines, and 40
    // would still give 25.
    for (const CBObject* record : records.first(std::min<qsizetype>(records.size(), kPreviewCount)))
        preview += exportCollectibleToText(record);
    return preview;
}

bool CBTxtExport::startExport()
{
    CBAssertIsMainThread();
    // Comes before the path check, so a start that fails for want of a file name has already
    // cleared the last run's counts.
    if (!m_run.prepare())
        return false;
    // A missing controller ends up as an empty path, which is why the code after the check uses
    // the pointer untested.
    const QString path = m_parentController ? m_parentController->exportFileName() : QString();
    if (path.isEmpty()) {
        CBDebugLog(QStringLiteral("Something is going wrong!"));
        return false;
    }
    // Asked here, on the main thread, where the window's objects live; each record is read again
    // on the export's thread.
    setExportColumnKeys(m_parentController->exportColumnKeys());
    CBExportRun::Job job;
    // Objects that are not managed have no ID to be read again by and are skipped, so the file can
    // hold fewer lines than the controller listed.
    for (CBObject* object : m_parentController->collectiblesToExport(false))
        if (auto* managed = dynamic_cast<CBManagedObject*>(object))
            job.records.append(managed->objectID());
    job.coordinator = m_parentController->exportStoreCoordinator();
    job.head = m_includeFieldNames ? exportFieldNamesToText() + u'\n' : QString();
    auto writer = std::make_shared<CBTxtExportWriter>(path);
    // The raw pointer is taken before `writer` is moved from; job.file in the same job owns what
    // it points to.
    job.write = [file = writer.get()](const QString& text) { file->writeString(text); };
    job.file = std::move(writer);
    job.exportRecord = [this, coordinator = job.coordinator](const CBManagedObjectID& record,
                                                             CBManagedObjectContext* context) {
        CBTxtFullExportOperation({record, this, this, coordinator}).mainInContext(context);
    };
    // True only says that the run was started; a write error comes later, through
    // txtExportDidEnd().
    m_run.start(std::move(job));
    return true;
}

bool CBTxtExport::shouldCancel() const
{
    return m_run.shouldCancel();
}

void CBTxtExport::itemExportDone(const QString& text)
{
    m_run.recordDone(text);
}
