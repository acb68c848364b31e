#pragma once

// Test-only writer of the non-keyed typed stream (little endian, streamer version 4, system
// version 1000), the container level: header, shared strings, the object table with classes and
// their versions, references by identity, and the platform's own classes. Records write their
// class chain with beginObject and their fields with the encode... calls, then endObject.
// The program never writes this format; the reader's fixtures come from here and from bytes
// assembled by hand.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

struct CBArchivedClass
{
    QString name; // as in the file ("CBAlbum", "NSMutableArray")
    int version = 0;
};

class CBTypedStreamWriter
{
public:
    CBTypedStreamWriter();

    QByteArray data() const { return m_data; }

    // Typed values, each written as its own group with its type code.
    void encodeUInt32(uint32_t value);
    void encodeInt32(int32_t value);
    void encodeFloat(float value);
    void encodeBool(bool value);
    void encodeDouble(double value);
    // A group of several values under one type string ("ii"), written by `values`.
    void encodeGroup(const QByteArray& types, const std::function<void()>& values);

    // Objects ("@" groups). `key` gives identity: an object whose non-null key was written before
    // is written as a reference to it.
    void encodeNil();
    void encodeText(const QString& text, const void* key = nullptr, bool isMutable = false);
    void encodeNumber(int32_t value, const void* key = nullptr);
    void encodeDoubleNumber(double value, const void* key = nullptr);
    // Seconds since 2001-01-01 UTC; a calendar date adds its (empty) format and time zone.
    void encodeDate(double secondsSinceReferenceDate, bool calendarDate = true, const void* key = nullptr);
    void encodeNull(const void* key = nullptr);
    // Arrays and dictionaries: `elements` writes the objects (a dictionary: key, value, ...).
    void encodeArray(int32_t count, const std::function<void()>& elements, const void* key = nullptr,
                     bool isMutable = false);
    void encodeDictionary(int32_t count, const std::function<void()>& entries, const void* key = nullptr,
                          bool isMutable = false);
    void encodeTextArray(const QStringList& texts);
    // A record: class chain most derived first (NSObject is added last); `fields` writes its
    // fields. Answers false when written as a reference (fields not called).
    bool encodeRecord(const void* key, const QList<CBArchivedClass>& chain, const std::function<void()>& fields);

    // Lower level, for odd shapes: a "@" group opening a new object of `chain` (or a reference).
    bool beginObject(const void* key, const QList<CBArchivedClass>& chain);
    void endObject();
    // Writes the "@" type string and a reference to the n-th entry of the object table.
    void encodeObjectReference(int tableIndex);
    int objectTableSize() const { return m_tableSize; }

    // Raw pieces.
    void writeTypeString(const QByteArray& type);
    void writeInteger(int64_t value);
    void writeSharedString(const QByteArray& text);
    void writeByte(uint8_t byte) { m_data.append(char(byte)); }

private:
    void writeClassChain(QList<CBArchivedClass> chain);
    void writeReference(int index);

    QByteArray m_data;
    QHash<QByteArray, int> m_sharedStrings;
    QHash<QString, int> m_classes;
    QHash<const void*, int> m_objects;
    int m_tableSize = 0;
};
