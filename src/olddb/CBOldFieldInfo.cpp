/*
 * Reads, compares and clears one field of a record through its descriptor, and mirrors the field's
 * default value in the user defaults. Comparing and searching go through stringValueForItem, while
 * inheritance and clearing work on the real value at the key path in fieldName.
 */
#include "olddb/CBOldFieldInfo.h"

#include "olddb/CBOldCollectible.h"
#include "olddb/CBOldKeyValue.h"

#include "foundation/CBDebugger.h"
#include "platform/CBSystemLog.h"
#include "platform/CBUserDefaults.h"

#include <optional>

QStringList CBOldFieldInfo::plistWithInfoList(const QList<CBOldFieldInfo>& infos)
{
    QStringList tags;
    for (const CBOldFieldInfo& info : infos)
        tags.append(info.plistRepresentation());
    return tags;
}

QString CBOldFieldInfo::stringValueForItem(const CBOldArchivable& item) const
{
    CBDebugLog(QStringLiteral("CBOldFieldInfo has no value text for the field %1 of a %2").arg(fieldTag, item.className()));
    return QStringLiteral("");
}

int CBOldFieldInfo::compareItem(const CBOldArchivable& item, const CBOldArchivable& other) const
{
    // Both texts are empty, so every pair compares as 0, at the cost of two debug lines a call.
    const int order = stringValueForItem(item).compare(stringValueForItem(other), Qt::CaseInsensitive);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool CBOldFieldInfo::itemContainsText(const CBOldArchivable& item, const QString& text, bool senseCase) const
{
    // With the item's text empty, only an empty search text is found.
    return stringValueForItem(item).contains(text, senseCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

bool CBOldFieldInfo::isNullValue(const CBOldValue& value) const
{
    // The number 0 is described as "0" and so counts as a value, while an empty array has an empty
    // description and does not.
    return CBOldKeyValue::description(value).isEmpty();
}

void CBOldFieldInfo::clearFieldForItem(CBOldArchivable& item) const
{
    item.setValueForKeyPath(nullValue(), fieldName);
}

CBOldValue CBOldFieldInfo::valueWithInheritance(const CBOldCollectible& item) const
{
    CBOldValue value = item.valueForKeyPath(fieldName);
    // Stops at the first level with a value: a track and disc without one yield the album's. When
    // no level has one, the topmost level's empty value is returned.
    for (const CBOldCollectible* level = item.parent; inherit && level && isNullValue(value); level = level->parent)
        value = level->valueForKeyPath(fieldName);
    return value;
}

namespace {

// The value as the user defaults keep it; none for a record, which no property list holds.
std::optional<QVariant> propertyListValue(const CBOldValue& value)
{
    switch (value.kind()) {
    case CBOldValue::Kind::Text:
        return QVariant(value.toText());
    case CBOldValue::Kind::Number:
        if (value.numberType() == 'f' || value.numberType() == 'd')
            return QVariant(value.toDouble());
        return QVariant(value.toInteger());
    case CBOldValue::Kind::Date:
        return QVariant(value.toDateTime());
    case CBOldValue::Kind::Array: {
        QVariantList elements;
        for (const CBOldValue& element : value.elements()) {
            // One element that cannot be kept gives up the whole array, so a list is never stored
            // shortened.
            std::optional<QVariant> converted = propertyListValue(element);
            if (!converted)
                return std::nullopt;
            elements.append(*converted);
        }
        return QVariant(elements);
    }
    case CBOldValue::Kind::Dictionary: {
        QVariantMap entries;
        for (const CBOldValue::Entry& entry : value.entries()) {
            std::optional<QVariant> converted = propertyListValue(entry.second);
            // The map is keyed by text, so a key of another kind gives up the whole dictionary.
            if (!entry.first.isText() || !converted)
                return std::nullopt;
            entries.insert(entry.first.toText(), *converted);
        }
        return QVariant(entries);
    }
    case CBOldValue::Kind::Nil:
    case CBOldValue::Kind::Null:
    case CBOldValue::Kind::Record:
        break;
    }
    return std::nullopt;
}

} // namespace

void CBOldFieldInfo::setDefaultValue(const CBOldValue& value)
{
    defaultValue = value;
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(kDefaultValuesKey);
    // All fields share this one dictionary, so it is read, changed at one tag and written back
    // whole; writing only this entry would drop the other fields' defaults.
    QVariantMap values = defaults.dictionaryForKey(key);
    const std::optional<QVariant> stored = propertyListValue(value);
    if (stored) {
        values.insert(fieldTag, *stored);
    } else {
        // Nothing is the normal way to remove a default and is not logged. A value that cannot be
        // converted, such as a record, stays in defaultValue but also loses its stored entry, so
        // no older default remains under the tag.
        if (!CBOldKeyValue::isNothing(value))
            CBSystemLog(QStringLiteral("The default value of %1 (a %2) cannot be kept in the preferences")
                            .arg(fieldTag, value.className()));
        values.remove(fieldTag);
    }
    defaults.setObject(values, key);
}
