/*
 * Builds a typed stream in memory by appending to one byte array, header first, so the bytes stand
 * in the order of the calls. Each value or object is preceded by its type string; an object is
 * opened by beginObject, filled by the caller or a callback, and closed by endObject. Shared
 * strings have one numbering, objects and classes together another, and a repeat is written as its
 * number minus 110. Counts, nesting and reference targets are not checked, which lets tests write
 * inconsistent files.
 */
#include "CBTypedStreamWriter.h"

#include <QStringList>

#include <cstring>

namespace {
constexpr uint8_t kWriterTagInteger2 = 0x81;
constexpr uint8_t kWriterTagInteger4 = 0x82;
constexpr uint8_t kWriterTagFloatingPoint = 0x83;
constexpr uint8_t kWriterTagNew = 0x84;
constexpr uint8_t kWriterTagNil = 0x85;
constexpr uint8_t kWriterTagEndOfObject = 0x86;
// The lowest value that fits writeInteger's one-byte form. Entry 0 is written as -110 (0x92) and
// entry 237 as 127; entry 238 already needs the two-byte form.
constexpr int kWriterFirstReference = -110;
} // namespace

CBTypedStreamWriter::CBTypedStreamWriter()
{
    writeByte(4); // streamer version
    writeByte(11);
    m_data.append("streamtyped"); // little endian
    // 1000 is 0x03e8, written as 81 e8 03, which brings the header to 16 bytes.
    writeInteger(1000);           // system version
}

void CBTypedStreamWriter::writeInteger(int64_t value)
{
    // -128 to -111 would be the bytes 0x80 to 0x91, where the tags lie, so they take the longer
    // form: -111 becomes 81 91 ff.
    if (value >= -110 && value <= 127) {
        writeByte(uint8_t(int8_t(value)));
    } else if (value >= -32768 && value <= 32767) {
        writeByte(kWriterTagInteger2);
        const auto raw = uint16_t(int16_t(value));
        writeByte(uint8_t(raw & 0xff));
        writeByte(uint8_t(raw >> 8));
    } else {
        writeByte(kWriterTagInteger4);
        // Keeps the low 32 bits, so an unsigned 4294967295 is written as ff ff ff ff.
        const auto raw = uint32_t(value);
        for (int shift = 0; shift < 32; shift += 8)
            writeByte(uint8_t((raw >> shift) & 0xff));
    }
}

void CBTypedStreamWriter::writeReference(int index) { writeInteger(int64_t(index) + kWriterFirstReference); }

void CBTypedStreamWriter::writeSharedString(const QByteArray& text)
{
    const auto found = m_sharedStrings.constFind(text);
    if (found != m_sharedStrings.cend()) {
        writeInteger(int64_t(found.value()) + kWriterFirstReference);
        return;
    }
    // Taken before the insert, when the size equals the next free number. Type strings and class
    // names share this numbering.
    const int index = int(m_sharedStrings.size());
    m_sharedStrings.insert(text, index);
    writeByte(kWriterTagNew);
    writeInteger(text.size());
    m_data.append(text);
}

void CBTypedStreamWriter::writeTypeString(const QByteArray& type) { writeSharedString(type); }

void CBTypedStreamWriter::encodeUInt32(uint32_t value)
{
    writeTypeString("I");
    writeInteger(int64_t(value));
}

void CBTypedStreamWriter::encodeInt32(int32_t value)
{
    writeTypeString("i");
    writeInteger(value);
}

void CBTypedStreamWriter::encodeFloat(float value)
{
    writeTypeString("f");
    writeByte(kWriterTagFloatingPoint);
    uint32_t raw;
    // The bits are copied and then shifted out low byte first, so the file is little endian on any
    // host.
    std::memcpy(&raw, &value, sizeof raw);
    for (int shift = 0; shift < 32; shift += 8)
        writeByte(uint8_t((raw >> shift) & 0xff));
}

void CBTypedStreamWriter::encodeDouble(double value)
{
    writeTypeString("d");
    writeByte(kWriterTagFloatingPoint);
    uint64_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    for (int shift = 0; shift < 64; shift += 8)
        writeByte(uint8_t((raw >> shift) & 0xff));
}

void CBTypedStreamWriter::encodeBool(bool value)
{
    writeTypeString("B");
    writeByte(value ? 1 : 0);
}

void CBTypedStreamWriter::encodeGroup(const QByteArray& types, const std::function<void()>& values)
{
    // `values` has to use the raw pieces, since an encode... call would add a type string of its
    // own.
    writeTypeString(types);
    values();
}

void CBTypedStreamWriter::writeClassChain(QList<CBArchivedClass> chain)
{
    if (chain.isEmpty() || chain.last().name != QLatin1String("NSObject"))
        chain.append({QStringLiteral("NSObject"), 0});
    for (const CBArchivedClass& cls : chain) {
        const auto found = m_classes.constFind(cls.name);
        // A known class ends the chain, because its superclasses were written along with it.
        // Classes are matched by name alone, so a different version given later is ignored.
        if (found != m_classes.cend()) {
            writeReference(found.value());
            return;
        }
        writeByte(kWriterTagNew);
        writeSharedString(cls.name.toUtf8());
        writeInteger(cls.version);
        m_classes.insert(cls.name, m_tableSize++);
    }
    // Reached only when every class was new: the nil says that the last one has no superclass.
    writeByte(kWriterTagNil);
}

bool CBTypedStreamWriter::beginObject(const void* key, const QList<CBArchivedClass>& chain)
{
    writeTypeString("@");
    if (key) {
        const auto found = m_objects.constFind(key);
        if (found != m_objects.cend()) {
            writeReference(found.value());
            return false;
        }
    }
    writeByte(kWriterTagNew);
    // The object takes its number before its classes do, and its key is stored before any field is
    // written, so a field that leads back to it becomes a reference.
    const int index = m_tableSize++;
    if (key)
        m_objects.insert(key, index);
    writeClassChain(chain);
    return true;
}

void CBTypedStreamWriter::endObject() { writeByte(kWriterTagEndOfObject); }

void CBTypedStreamWriter::encodeObjectReference(int tableIndex)
{
    writeTypeString("@");
    writeReference(tableIndex);
}

void CBTypedStreamWriter::encodeNil()
{
    writeTypeString("@");
    writeByte(kWriterTagNil);
}

void CBTypedStreamWriter::encodeText(const QString& text, const void* key, bool isMutable)
{
    QList<CBArchivedClass> chain;
    if (isMutable)
        chain.append({QStringLiteral("NSMutableString"), 1});
    chain.append({QStringLiteral("NSString"), 1});
    if (!beginObject(key, chain))
        return;
    const QByteArray utf8 = text.toUtf8();
    writeTypeString("+");
    writeInteger(utf8.size());
    m_data.append(utf8);
    endObject();
}

void CBTypedStreamWriter::encodeNumber(int32_t value, const void* key)
{
    if (!beginObject(key, {{QStringLiteral("NSNumber"), 0}, {QStringLiteral("NSValue"), 0}}))
        return;
    writeTypeString("*");
    writeByte(kWriterTagNew); // the type encoding as a C string, an entry of the object table
    writeSharedString("i");
    // Without this count every later reference would be one too low. In a first number at entry 3,
    // NSNumber is 4, NSValue 5 and this string 6, so the next object is 7.
    ++m_tableSize;
    encodeInt32(value);
    endObject();
}

void CBTypedStreamWriter::encodeDoubleNumber(double value, const void* key)
{
    if (!beginObject(key, {{QStringLiteral("NSNumber"), 0}, {QStringLiteral("NSValue"), 0}}))
        return;
    writeTypeString("*");
    writeByte(kWriterTagNew);
    writeSharedString("d");
    ++m_tableSize;
    encodeDouble(value);
    endObject();
}

void CBTypedStreamWriter::encodeDate(double seconds, bool calendarDate, const void* key)
{
    QList<CBArchivedClass> chain;
    if (calendarDate)
        chain.append({QStringLiteral("NSCalendarDate"), 0});
    chain.append({QStringLiteral("NSDate"), 0});
    if (!beginObject(key, chain))
        return;
    encodeDouble(seconds);
    if (calendarDate) {
        encodeNil(); // calendar format
        encodeNil(); // time zone
    }
    endObject();
}

void CBTypedStreamWriter::encodeNull(const void* key)
{
    if (beginObject(key, {{QStringLiteral("NSNull"), 0}}))
        endObject();
}

void CBTypedStreamWriter::encodeArray(int32_t count, const std::function<void()>& elements, const void* key,
                                      bool isMutable)
{
    QList<CBArchivedClass> chain;
    if (isMutable)
        chain.append({QStringLiteral("NSMutableArray"), 0});
    chain.append({QStringLiteral("NSArray"), 0});
    if (!beginObject(key, chain))
        return;
    encodeInt32(count);
    // Calling an empty std::function throws, so `{}` stands for no elements, whatever the count
    // says.
    if (elements)
        elements();
    endObject();
}

void CBTypedStreamWriter::encodeDictionary(int32_t count, const std::function<void()>& entries, const void* key,
                                           bool isMutable)
{
    QList<CBArchivedClass> chain;
    if (isMutable)
        chain.append({QStringLiteral("NSMutableDictionary"), 0});
    chain.append({QStringLiteral("NSDictionary"), 0});
    if (!beginObject(key, chain))
        return;
    // The count is of pairs, so `entries` writes two objects for each.
    encodeInt32(count);
    if (entries)
        entries();
    endObject();
}

void CBTypedStreamWriter::encodeTextArray(const QStringList& texts)
{
    encodeArray(int32_t(texts.size()), [&] {
        for (const QString& text : texts)
            encodeText(text);
    });
}

bool CBTypedStreamWriter::encodeRecord(const void* key, const QList<CBArchivedClass>& chain,
                                       const std::function<void()>& fields)
{
    if (!beginObject(key, chain))
        return false;
    if (fields)
        fields();
    endObject();
    return true;
}
