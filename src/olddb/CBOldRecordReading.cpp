/*
 * Turns decoded values into the types of record fields by one rule: nil and the null object give
 * the empty form, the right kind is converted, and another kind ends in refuse(), which throws.
 */
#include "olddb/CBOldRecordReading.h"

namespace CBOldRecordReading {

namespace {

[[noreturn]] void refuse(const CBOldValue& value, const char* field, const char* expected)
{
    // A number read as "name" gives "The collection file holds NSNumber where name needs a text."
    CBRaiseTypedStream(QStringLiteral("The collection file holds %1 where %2 needs %3.")
                           .arg(value.className(), QLatin1String(field), QLatin1String(expected)));
}

} // namespace

QString text(const CBOldValue& value, const char* field)
{
    if (value.isNil() || value.isNull())
        return QString();
    if (!value.isText())
        refuse(value, field, "a text");
    return value.toText();
}

QDateTime date(const CBOldValue& value, const char* field)
{
    if (value.isNil() || value.isNull())
        return QDateTime();
    if (!value.isDate())
        refuse(value, field, "a date");
    return value.toDateTime();
}

std::shared_ptr<CBOldArchivable> recordOfKind(const CBOldValue& value, const char* field,
                                              bool (*isKind)(const CBOldArchivable&), const char* kindName)
{
    if (value.isNil() || value.isNull())
        return nullptr;
    std::shared_ptr<CBOldArchivable> record = value.record();
    // The kind test must pass before the return, because record<T>() casts the result statically.
    if (!record || !isKind(*record))
        refuse(value, field, kindName);
    return record;
}

const QList<CBOldValue>& arrayElements(const CBOldValue& value, const char* field)
{
    // The returned reference points here or into `value`, which the caller must keep alive
    // meanwhile.
    static const QList<CBOldValue> none;
    if (value.isNil() || value.isNull())
        return none;
    if (!value.isArray())
        refuse(value, field, "a list");
    return value.elements();
}

} // namespace CBOldRecordReading
