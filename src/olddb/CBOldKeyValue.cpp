/*
 * Converts between C++ fields and CBOldValue, describes values as text, and walks dotted key paths
 * from record to record. The walk alternates between CBOldArchivable::valueForKeyPath, which
 * splits off one key, and CBOldKeyValue::valueForKeyPath, which picks who answers the rest: a
 * record, the null value's fixed texts, or nobody.
 */
#include "olddb/CBOldKeyValue.h"

#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldNullValue.h"

#include "platform/CBSystemLog.h"

#include <QStringList>
#include <QTimeZone>

namespace {

// The zero point of archived dates; toValue counts seconds from here, so moving it would shift
// every date it makes.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

} // namespace

namespace CBOldKeyValue {

CBOldValue toValue(const QString& text)
{
    return CBOldValue::text(text);
}

CBOldValue toValue(int32_t number)
{
    // The letter records the C type of the number. Code that turns numbers into text or
    // preferences reads it: 'f' and 'd' are taken as doubles, other letters as integers.
    return CBOldValue::integer(number, 'i');
}

CBOldValue toValue(uint32_t number)
{
    return CBOldValue::integer(number, 'I');
}

CBOldValue toValue(qint64 number)
{
    return CBOldValue::integer(number, 'q');
}

CBOldValue toValue(float number)
{
    return CBOldValue::number(number, 'f');
}

CBOldValue toValue(bool flag)
{
    // A flag travels as the number 1 or 0, so its description is "1" or "0".
    return CBOldValue::integer(flag ? 1 : 0, 'c');
}

CBOldValue toValue(const QDateTime& date)
{
    // An invalid date becomes nothing, which fromValue turns back into an invalid date, so an
    // unset field survives the round trip.
    if (!date.isValid())
        return {};
    // Dividing by 1000.0 keeps the milliseconds: 1500 ms after the reference date gives 1.5.
    return CBOldValue::date(double(referenceDate().msecsTo(date)) / 1000.0);
}

// The rule for all overloads: nothing resets the field and succeeds, while a value of the wrong
// kind answers false and leaves the field as it was.
bool fromValue(const CBOldValue& value, QString& field)
{
    if (isNothing(value)) {
        field.clear();
        return true;
    }
    if (!value.isText())
        return false;
    field = value.toText();
    return true;
}

namespace {

template<typename N>
bool integerFromValue(const CBOldValue& value, N& field)
{
    if (isNothing(value)) {
        field = 0;
        return true;
    }
    if (!value.isNumber())
        return false;
    // For a bool field any non-zero integer becomes true, so 2 reads as true.
    field = N(value.toInteger());
    return true;
}

} // namespace

bool fromValue(const CBOldValue& value, int32_t& field)
{
    return integerFromValue(value, field);
}

bool fromValue(const CBOldValue& value, uint32_t& field)
{
    return integerFromValue(value, field);
}

bool fromValue(const CBOldValue& value, qint64& field)
{
    return integerFromValue(value, field);
}

bool fromValue(const CBOldValue& value, bool& field)
{
    return integerFromValue(value, field);
}

bool fromValue(const CBOldValue& value, float& field)
{
    if (isNothing(value)) {
        field = 0;
        return true;
    }
    if (!value.isNumber())
        return false;
    field = float(value.toDouble());
    return true;
}

bool fromValue(const CBOldValue& value, QDateTime& field)
{
    if (isNothing(value)) {
        field = QDateTime();
        return true;
    }
    // A date value without a valid QDateTime is refused, so after success an invalid field can
    // only mean that nothing was given.
    if (!value.isDate() || !value.toDateTime().isValid())
        return false;
    field = value.toDateTime();
    return true;
}

void logRefusedValue(const QString& className, const QString& key, const CBOldValue& value)
{
    CBSystemLog(QStringLiteral("%1 does not take the %2 \"%3\" for the key %4")
                    .arg(className, value.className(), description(value), key));
}

QString description(const CBOldValue& value)
{
    switch (value.kind()) {
    case CBOldValue::Kind::Nil:
    case CBOldValue::Kind::Null:
        return {};
    case CBOldValue::Kind::Text:
        return value.toText();
    case CBOldValue::Kind::Number:
        switch (value.numberType()) {
        case 'f':
        case 'd':
            return QString::number(value.toDouble());
        default:
            return QString::number(value.toInteger());
        }
    case CBOldValue::Kind::Date:
        return value.toDateTime().toString(Qt::ISODate);
    case CBOldValue::Kind::Array: {
        QStringList parts;
        // Elements are described recursively, and one without a value still takes its place: "a",
        // nil, "b" gives "a, , b".
        for (const CBOldValue& element : value.elements())
            parts.append(description(element));
        return parts.join(QStringLiteral(", "));
    }
    case CBOldValue::Kind::Dictionary: {
        QStringList parts;
        for (const CBOldValue::Entry& entry : value.entries())
            parts.append(QStringLiteral("%1 = %2").arg(description(entry.first), description(entry.second)));
        return parts.join(QStringLiteral(", "));
    }
    case CBOldValue::Kind::Record:
        // Virtual, so a record class can give its own text; the base answers its class name in
        // angle brackets.
        return value.record()->description();
    }
    return {};
}

CBOldValue valueForKeyPath(const CBOldValue& object, const QString& keyPath)
{
    // A null object still answers some keys with placeholder texts, whereas nil falls through to
    // the empty result below.
    if (object.isNull())
        return CBOldNullValue::valueForKeyPath(keyPath);
    if (object.isRecord())
        return object.record()->valueForKeyPath(keyPath);
    return {};
}

} // namespace CBOldKeyValue

QString CBOldArchivable::description() const
{
    return QStringLiteral("<%1>").arg(className());
}

CBOldValue CBOldArchivable::valueForKey(const QString&) const
{
    // The end of the fallback chain for reading: an unknown key reads as nothing without a log
    // line, while setting one is logged.
    return {};
}

void CBOldArchivable::setValueForKey(const CBOldValue& value, const QString& key)
{
    CBOldKeyValue::logRefusedValue(className(), key, value);
}

CBOldValue CBOldArchivable::valueForKeyPath(const QString& keyPath) const
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return valueForKey(keyPath);
    // For "a.b.c" the value of "a" is fetched here and "b.c" is asked of it, until no dot is left.
    return CBOldKeyValue::valueForKeyPath(valueForKey(keyPath.left(dot)), keyPath.mid(dot + 1));
}

void CBOldArchivable::setValueForKeyPath(const CBOldValue& value, const QString& keyPath)
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        setValueForKey(value, keyPath);
        return;
    }
    // Keys before the last dot are only read; the last one is set on the record they lead to.
    const CBOldValue next = valueForKey(keyPath.left(dot));
    // A path through no record leads nowhere; as for nil in the old program, nothing is set.
    if (next.isRecord())
        next.record()->setValueForKeyPath(value, keyPath.mid(dot + 1));
}

namespace CBOldNullValue {

QString displayName()
{
    return QStringLiteral("[none]");
}

QString userName()
{
    return QStringLiteral("[none]");
}

QString sortName()
{
    return QStringLiteral("");
}

CBOldValue valueForKeyPath(const QString& keyPath)
{
    // The whole remaining path is compared, so a longer one such as "displayName.x" gives nothing.
    // The "[none]" text is not empty, so CBOldFieldInfo::isNullValue takes it for a value, unlike
    // the empty sort name.
    if (keyPath == QLatin1String("displayName"))
        return CBOldValue::text(displayName());
    if (keyPath == QLatin1String("sortName"))
        return CBOldValue::text(sortName());
    return {};
}

QString userNameOf(const CBOldLookupItem* value)
{
    // Lets callers pass a null pointer and get "[none]".
    return value ? value->userName() : userName();
}

} // namespace CBOldNullValue
