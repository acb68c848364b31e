#pragma once

// What the record classes of a previous-generation collection file share while reading: the
// conversions of read objects into the fields' types, each refusing an object of another kind
// with a CBTypedStreamError (a damaged or foreign file), never guessing.

#include "olddb/CBTypedStreamReader.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace CBOldRecordReading {

// A text; nil and the null object are empty text.
QString text(const CBOldValue& value, const char* field);
// A calendar date; nil and the null object are an invalid date.
QDateTime date(const CBOldValue& value, const char* field);
// A record of class T (or derived); nil and the null object are nullptr.
std::shared_ptr<CBOldArchivable> recordOfKind(const CBOldValue& value, const char* field,
                                              bool (*isKind)(const CBOldArchivable&), const char* kindName);

template<typename T>
std::shared_ptr<T> record(const CBOldValue& value, const char* field, const char* kindName)
{
    return std::static_pointer_cast<T>(recordOfKind(
        value, field, [](const CBOldArchivable& r) { return dynamic_cast<const T*>(&r) != nullptr; }, kindName));
}

// An array of records of class T; nil is an empty list, null elements are left out.
template<typename T>
QList<std::shared_ptr<T>> recordList(const CBOldValue& value, const char* field, const char* kindName);

// Throws unless `value` is nil, null or an array.
const QList<CBOldValue>& arrayElements(const CBOldValue& value, const char* field);

template<typename T>
QList<std::shared_ptr<T>> recordList(const CBOldValue& value, const char* field, const char* kindName)
{
    QList<std::shared_ptr<T>> list;
    for (const CBOldValue& element : arrayElements(value, field)) {
        if (auto item = record<T>(element, field, kindName))
            list.append(std::move(item));
    }
    return list;
}

} // namespace CBOldRecordReading
