/*
 * Reads and writes table cells through key paths on each row's object, with an optional value
 * transformer per column. setColumns looks the transformers up once; data, isEditable and setData
 * then use the stored results by column index. Until it has run there are no columns, and reads
 * give an empty value, edits false.
 */
#include "platform/CBItemModelColumns.h"

#include "platform/CBObject.h"
#include "platform/CBSystemLog.h"
#include "platform/CBValueTransformer.h"

#include <QtCore/qnamespace.h>

void CBItemModelColumns::setColumns(const QList<CBItemModelColumn>& columns)
{
    m_columns = columns;
    m_transformers.clear();
    for (const CBItemModelColumn& column : columns) {
        CBValueTransformer* transformer = nullptr;
        if (!column.valueTransformerName.isEmpty()) {
            transformer = CBValueTransformer::valueTransformerForName(column.valueTransformerName);
            if (!transformer)
                CBSystemLog(QStringLiteral("No value transformer named \"%1\" for the column \"%2\"")
                                .arg(column.valueTransformerName, column.keyPath));
        }
        // Appended even when null, so both lists keep the same length and one index serves both:
        // with an unknown name in the second of three columns, entry 1 is null and entry 2 still
        // belongs to the third.
        m_transformers.append(transformer);
    }
}

QVariant CBItemModelColumns::data(CBObject* object, int column, int role) const
{
    if (!object || column < 0 || column >= m_columns.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    QVariant value = object->valueForKeyPath(m_columns[column].keyPath);
    // A named transformer that was not found leaves the raw value on show, though isEditable
    // refuses edits there.
    if (CBValueTransformer* transformer = m_transformers[column])
        value = transformer->transformedValue(value);
    return value;
}

bool CBItemModelColumns::isEditable(int column) const
{
    if (column < 0 || column >= m_columns.size() || !m_columns[column].editable)
        return false;
    const CBValueTransformer* transformer = m_transformers[column];
    // A named transformer that is missing cannot turn the value back either.
    if (!m_columns[column].valueTransformerName.isEmpty() && !transformer)
        return false;
    return !transformer || transformer->allowsReverseTransformation();
}

bool CBItemModelColumns::setData(CBObject* object, int column, const QVariant& value, int role) const
{
    // isEditable also checks the range, so indexing the transformers below needs no test of its
    // own.
    if (!object || role != Qt::EditRole || !isEditable(column))
        return false;
    const CBValueTransformer* transformer = m_transformers[column];
    object->setValueForKeyPath(transformer ? transformer->reverseTransformedValue(value) : value,
                               m_columns[column].keyPath);
    return true;
}

QVariant CBItemModelColumns::headerData(int section, int orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return m_columns[section].title;
}
