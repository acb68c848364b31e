#pragma once

// Reader of the non-keyed typed stream that the previous generation's collection files were
// archived into (the format of NSArchiver, little or big endian, streamer version 4). Written from
// the public description of the format; docs/old-collections.md names it and lists what is read.
//
// Every failure inside the reader is a CBTypedStreamError, thrown and caught only by
// CBOldDatabase::unarchive. The reader never trusts a length or count: each is checked against
// the bytes left, object nesting is capped, and a reference may only name an object read before.

#include "platform/CBObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CBTypedStreamReader;
class CBOldValue;

// The one exception of the reader. `name()` is "TypedStreamInconsistency" for a damaged or foreign
// file, "ArchiveVersion" for versions outside the accepted ranges.
class CBTypedStreamError : public CBException
{
public:
    using CBException::CBException;
};

[[noreturn]] void CBRaiseTypedStream(const QString& reason);

// Base of every record class read from the stream (database objects and the plain values link,
// partial date, credit). A class registers a factory under its name after substitution
// (CB_OLD_ARCHIVED_CLASS); the reader makes an empty object of it and calls initWithCoder, which
// reads the base level's fields first, then its own.
class CBOldArchivable
{
public:
    CBOldArchivable() = default;
    virtual ~CBOldArchivable();
    CBOldArchivable(const CBOldArchivable&) = delete;
    CBOldArchivable& operator=(const CBOldArchivable&) = delete;

    virtual void initWithCoder(CBTypedStreamReader& coder) = 0;
    // The record's class name, as registered ("CBOldAlbum").
    virtual QString className() const = 0;

    // What the record shows of itself in logs and tests of "no value"; "<class name>" here.
    virtual QString description() const;

    // Key-value access by the old classes' field names (CBOldKeyValue.h builds the tables). An
    // unknown key answers nil; setting it, or setting a value of the wrong kind, is written to the
    // system log and ignored.
    virtual CBOldValue valueForKey(const QString& key) const;
    virtual void setValueForKey(const CBOldValue& value, const QString& key);
    // Dotted paths ("mLabel.displayName") walk through the records on the way.
    CBOldValue valueForKeyPath(const QString& keyPath) const;
    virtual void setValueForKeyPath(const CBOldValue& value, const QString& keyPath);

    using Factory = std::function<std::shared_ptr<CBOldArchivable>()>;
    static bool registerClass(const QString& className, Factory factory);
    static Factory factoryForClass(const QString& className);
};

// Registers `ClassName` under its own name; put it in the class's .cpp file.
#define CB_OLD_ARCHIVED_CLASS(ClassName)                                                         \
    QString ClassName::className() const { return QStringLiteral(#ClassName); }                   \
    static const bool cbOldRegistered_##ClassName = CBOldArchivable::registerClass(              \
        QStringLiteral(#ClassName), [] { return std::static_pointer_cast<CBOldArchivable>(std::make_shared<ClassName>()); })

// One object as read from the stream: nothing (a nil reference), the null object, a text, a
// number, a date, an array, a dictionary or a record. Copies share what they hold, so two values
// are the same archived object exactly when sameObject() says so; an object referenced twice in
// the file is read once and both references answer the same object.
class CBOldValue
{
public:
    enum class Kind { Nil, Null, Text, Number, Date, Array, Dictionary, Record };
    using Entry = std::pair<CBOldValue, CBOldValue>;

    CBOldValue() = default;
    static CBOldValue null();
    static CBOldValue text(const QString& text, bool isMutable = false);
    // A number keeps the type code it was stored with ("i", "I", "q", "d", "f", "c", ...).
    static CBOldValue number(double value, char typeCode);
    static CBOldValue integer(qint64 value, char typeCode = 'q');
    // Seconds since 2001-01-01 00:00:00 UTC, as the platform stores dates.
    static CBOldValue date(double secondsSinceReferenceDate, bool calendarDate = true);
    // Whether a date's seconds name a point in time the program can hold: finite, and no further
    // from the reference than the platform's own distant past and future (about 2,000 years)
    // with room to spare. The reader refuses a date outside it.
    static bool isDateInRange(double secondsSinceReferenceDate);
    static CBOldValue array(QList<CBOldValue> elements, bool isMutable = false);
    static CBOldValue dictionary(QList<Entry> entries, bool isMutable = false);
    static CBOldValue record(std::shared_ptr<CBOldArchivable> record);

    Kind kind() const { return m_kind; }
    bool isNil() const { return m_kind == Kind::Nil; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isDate() const { return m_kind == Kind::Date; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isDictionary() const { return m_kind == Kind::Dictionary; }
    bool isRecord() const { return m_kind == Kind::Record; }
    // Mutable text, array or dictionary in the file (NSMutable...).
    bool isMutable() const;

    // Each answers empty / zero for a value of another kind.
    QString toText() const;
    double toDouble() const;
    qint64 toInteger() const;
    char numberType() const;
    double secondsSinceReferenceDate() const;
    QDateTime toDateTime() const; // UTC; invalid unless a date in range
    const QList<CBOldValue>& elements() const;
    const QList<Entry>& entries() const;
    // The dictionary's value under a text key, Nil when absent.
    CBOldValue valueForKey(const QString& key) const;
    std::shared_ptr<CBOldArchivable> record() const;
    template<typename T>
    std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(record()); }
    // The class name shown in logs ("NSString", "CBOldAlbum", ...).
    QString className() const;

    bool sameObject(const CBOldValue& other) const;
    // What tells archived objects apart: null for nil.
    const void* identity() const;

    struct Payload; // what a value of each kind holds (defined with the reader)

private:
    Kind m_kind = Kind::Nil;
    std::shared_ptr<const Payload> m_payload;
    std::shared_ptr<CBOldArchivable> m_record;
};

class CBTypedStreamReader
{
public:
    // Caps of what one file may ask of the reader.
    static constexpr int kMaxDepth = 256; // objects inside objects

    // Reads the header (streamer version, signature, system version). Throws on a foreign file.
    explicit CBTypedStreamReader(QByteArray data);
    virtual ~CBTypedStreamReader();
    CBTypedStreamReader(const CBTypedStreamReader&) = delete;
    CBTypedStreamReader& operator=(const CBTypedStreamReader&) = delete;

    // Class-name substitution: objects of `nameInArchive` are made as `className`.
    void decodeClassName(const QString& nameInArchive, const QString& className);
    QString classNameDecodedForArchiveClassName(const QString& nameInArchive) const;

    // The versions the root sets as soon as it has read them; every record asks appVersion().
    uint32_t version() const { return m_version; }
    void setVersion(uint32_t version) { m_version = version; }
    uint32_t appVersion() const { return m_appVersion; }
    void setAppVersion(uint32_t version) { m_appVersion = version; }

    // One value each, with the stored type code checked against the one asked for ("I", "i",
    // "f", "B", "d"); any other code throws.
    uint32_t decodeUInt32();
    int32_t decodeInt32();
    float decodeFloat();
    bool decodeBool();
    double decodeDouble();

    // An object ("@"). Throws on a reference to an object the file has not finished reading (a
    // container holding itself or an ancestor).
    CBOldValue decodeObject();
    // A back-reference ("@", e.g. a record's parent): may name a record still being read. Keep
    // such a value as a raw pointer or weak_ptr, never as an owning pointer.
    CBOldValue decodeBackReference();

    // The root object: the file's first value. Reading starts here.
    CBOldValue decodeRootObject();

    // Every later reference to `object` answers `replacement` (replaceObject:withObject:).
    void replaceObject(const CBOldValue& object, const CBOldValue& replacement);

    // The version stored with a class of the file (name after substitution), -1 if none was read.
    int versionForClassName(const QString& className) const;

    qsizetype bytesLeft() const { return m_data.size() - m_pos; }

private:
    struct ClassInfo;
    struct Slot;
    enum class SlotKind { Object, Class, CString };

    int8_t readHead();
    uint8_t readByte();
    QByteArray readBytes(qint64 count);
    qint64 readInteger(int8_t head, bool isSigned);
    uint64_t readFixed(int size);
    QByteArray readSharedString(int8_t head);
    QByteArray readUnsharedString(int8_t head);
    QByteArray readTypeString();
    void expectType(const char* type);
    int classIndex(int8_t head);
    CBOldValue readObject(int8_t head, bool allowInProgress);
    CBOldValue readNewObject();
    CBOldValue readBuiltin(const QString& name, const ClassInfo& cls);
    void skipValue(const QByteArray& type, int& at);
    void skipRemainingGroups();
    int slotIndex(qint64 reference) const;
    void setSlotValue(int index, const CBOldValue& value);

    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_bigEndian = false;
    uint32_t m_version = 0;
    uint32_t m_appVersion = 0;
    int m_depth = 0;
    QHash<QString, QString> m_classNames;
    QHash<QString, int> m_classVersions;
    std::vector<QByteArray> m_sharedStrings;
    std::vector<Slot> m_slots;
    QHash<const void*, QList<int>> m_slotsOfObject; // identity → the object slots answering it
    std::vector<ClassInfo> m_classes;
};
