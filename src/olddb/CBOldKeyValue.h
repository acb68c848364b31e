#pragma once

// Key-value access to the records of previous-generation collection files, by the old classes'
// field names ("mTitle", "mLabel", "displayName"): the field descriptor reads and clears fields
// through it, the loan's editing entry stores through it. Each class keeps a table of its own keys
// and hands the rest to its base. Values travel as CBOldValue (text, number, date, array, record).

#include "olddb/CBTypedStreamReader.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace CBOldKeyValue {

// Field types to values.
CBOldValue toValue(const QString& text);
CBOldValue toValue(int32_t number);
CBOldValue toValue(uint32_t number);
CBOldValue toValue(qint64 number);
CBOldValue toValue(float number);
CBOldValue toValue(bool flag);
CBOldValue toValue(const QDateTime& date); // an invalid date is nil

template<typename T>
CBOldValue toValue(const std::shared_ptr<T>& record)
{
    return record ? CBOldValue::record(record) : CBOldValue();
}

template<typename T>
CBOldValue toValue(const std::weak_ptr<T>& record)
{
    return toValue(record.lock());
}

template<typename T>
CBOldValue toValue(const QList<std::shared_ptr<T>>& records)
{
    QList<CBOldValue> elements;
    elements.reserve(records.size());
    for (const auto& record : records)
        elements.append(CBOldValue::record(record));
    return CBOldValue::array(std::move(elements));
}

// Values to field types: false (and the field unchanged) for a value of another kind. Nil and
// the null object clear the field (empty text, 0, no date, no record, an empty list).
bool fromValue(const CBOldValue& value, QString& field);
bool fromValue(const CBOldValue& value, int32_t& field);
bool fromValue(const CBOldValue& value, uint32_t& field);
bool fromValue(const CBOldValue& value, qint64& field);
bool fromValue(const CBOldValue& value, float& field);
bool fromValue(const CBOldValue& value, bool& field);
bool fromValue(const CBOldValue& value, QDateTime& field);

inline bool isNothing(const CBOldValue& value)
{
    return value.isNil() || value.isNull();
}

template<typename T>
bool fromValue(const CBOldValue& value, std::shared_ptr<T>& field)
{
    if (isNothing(value)) {
        field.reset();
        return true;
    }
    auto record = value.as<T>();
    if (!record)
        return false;
    field = std::move(record);
    return true;
}

template<typename T>
bool fromValue(const CBOldValue& value, std::weak_ptr<T>& field)
{
    std::shared_ptr<T> record;
    if (!fromValue(value, record))
        return false;
    field = record;
    return true;
}

template<typename T>
bool fromValue(const CBOldValue& value, QList<std::shared_ptr<T>>& field)
{
    if (isNothing(value)) {
        field.clear();
        return true;
    }
    if (!value.isArray())
        return false;
    QList<std::shared_ptr<T>> records;
    for (const CBOldValue& element : value.elements()) {
        if (isNothing(element))
            continue;
        auto record = element.as<T>();
        if (!record)
            return false;
        records.append(std::move(record));
    }
    field = std::move(records);
    return true;
}

// The system log line for a value a key does not take.
void logRefusedValue(const QString& className, const QString& key, const CBOldValue& value);
// What a value shows of itself: nothing for nil and the null object, a text as it stands, a
// number's digits, a date in ISO form, a list its elements' descriptions joined by ", ", a record
// its description().
QString description(const CBOldValue& value);
// A key path read on any value: through a record's keys, through the null placeholder's for the
// null object (CBOldNullValue), nil for anything else.
CBOldValue valueForKeyPath(const CBOldValue& object, const QString& keyPath);

} // namespace CBOldKeyValue

// The keys of one record class C: stored fields (read and written as their type converts) and
// derived ones (a getter, and a setter where the class has one).
template<typename C>
class CBOldKeyTable
{
public:
    using Getter = std::function<CBOldValue(const C&)>;
    using Setter = std::function<bool(C&, const CBOldValue&)>;
    struct Key
    {
        Getter get;
        Setter set; // empty: the key is read-only
    };

    template<typename M>
    CBOldKeyTable& field(const char* key, M C::*member)
    {
        m_keys.insert(QString::fromLatin1(key),
                      Key{[member](const C& record) { return CBOldKeyValue::toValue(record.*member); },
                          [member](C& record, const CBOldValue& value) {
                              return CBOldKeyValue::fromValue(value, record.*member);
                          }});
        return *this;
    }

    // A key read through `get` and written by handing the converted value to `set`.
    template<typename M>
    CBOldKeyTable& property(const char* key, std::function<M(const C&)> get, std::function<void(C&, M)> set)
    {
        m_keys.insert(QString::fromLatin1(key),
                      Key{[get](const C& record) { return CBOldKeyValue::toValue(get(record)); },
                          [set](C& record, const CBOldValue& value) {
                              M converted{};
                              if (!CBOldKeyValue::fromValue(value, converted))
                                  return false;
                              set(record, std::move(converted));
                              return true;
                          }});
        return *this;
    }

    template<typename M>
    CBOldKeyTable& readOnly(const char* key, std::function<M(const C&)> get)
    {
        m_keys.insert(QString::fromLatin1(key), Key{[get](const C& record) { return CBOldKeyValue::toValue(get(record)); }, {}});
        return *this;
    }

    const Key* find(const QString& key) const
    {
        auto found = m_keys.constFind(key);
        return found == m_keys.cend() ? nullptr : &found.value();
    }

    // For a class's valueForKey: the key's value, or `base` when the table lacks the key.
    template<typename Base>
    CBOldValue get(const C& record, const QString& key, Base base) const
    {
        if (const Key* found = find(key))
            return found->get(record);
        return base();
    }

    // For a class's setValueForKey: stores through the key, logs what it refuses, or hands the
    // key to `base` when the table lacks it.
    template<typename Base>
    void set(C& record, const CBOldValue& value, const QString& key, Base base) const
    {
        const Key* found = find(key);
        if (!found) {
            base();
            return;
        }
        if (!found->set || !found->set(record, value))
            CBOldKeyValue::logRefusedValue(record.className(), key, value);
    }

private:
    QHash<QString, Key> m_keys;
};
