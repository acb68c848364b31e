/*
 * Decodes a typedstream archive held in memory. The constructor checks the header and picks the
 * byte order; then each decode call compares a stored type string with the type it expects and
 * moves m_pos past the value, so reads must follow the order of writing. Objects, classes and C
 * strings take numbered slots as they appear, shared strings a table of their own, and later
 * references name entries by number. Platform classes become CBOldValue contents; other classes
 * come from registered factories, whose records read themselves through the same reader. Damage
 * ends in a CBTypedStreamError.
 */
#include "olddb/CBTypedStreamReader.h"

#include <QTimeZone>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

// Heads of the stream: a signed byte that is either a literal small integer or one of these tags.
constexpr int8_t kTSTagInteger2 = -127;
constexpr int8_t kTSTagInteger4 = -126;
constexpr int8_t kTSTagFloatingPoint = -125;
constexpr int8_t kTSTagNew = -124;
constexpr int8_t kTSTagNil = -123;
constexpr int8_t kTSTagEndOfObject = -122;
// Heads from -128 to -111 are tags and the rest are literals, so a reference of one byte, -110 to
// 127, reaches the entries 0 to 237.
constexpr int8_t kTSFirstTag = -128;
constexpr int8_t kTSLastTag = -111;
constexpr int kTSFirstReference = kTSLastTag + 1; // -110 names the first entry of a table

bool isTypedStreamTag(int8_t head) { return head >= kTSFirstTag && head <= kTSLastTag; }

const QString kTypedStreamInconsistency = QStringLiteral("TypedStreamInconsistency");

// The table is created at its first use, so classes can be registered during static
// initialisation, whatever order the source files are initialised in.
std::map<QString, CBOldArchivable::Factory>& archivedClassFactories()
{
    static std::map<QString, CBOldArchivable::Factory> table;
    return table;
}

// The platform's distant past and future lie some 6.3e10 s either side of the reference date; a
// stored date beyond this limit is damage, and it stays far inside a count of milliseconds.
constexpr double kDateSecondsLimit = 1.0e11;

// The integer a floating-point number truncates to; past the ends of the range, the end (NaN: 0).
// A bare conversion of such a number is undefined behaviour.
qint64 truncatedInteger(double number)
{
    // 2^63 is exact as a double while the largest qint64 is not, hence >= at the upper end. At the
    // lower end -2^63 itself still fits, hence <.
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(number))
        return 0;
    if (number >= twoTo63)
        return std::numeric_limits<qint64>::max();
    if (number < -twoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

// A date's reference point: 2001-01-01 00:00:00 UTC.
const QDateTime& typedStreamReferenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// The classes of the platform the reader knows, by the first of a chain's names it finds here.
enum class TypedStreamBuiltin { None, String, Number, Date, Array, Dictionary, Null };

TypedStreamBuiltin typedStreamBuiltinFor(const QString& name)
{
    static const QHash<QString, TypedStreamBuiltin> table = {
        {QStringLiteral("NSString"), TypedStreamBuiltin::String},
        {QStringLiteral("NSMutableString"), TypedStreamBuiltin::String},
        {QStringLiteral("NSNumber"), TypedStreamBuiltin::Number},
        {QStringLiteral("NSValue"), TypedStreamBuiltin::Number},
        {QStringLiteral("NSDate"), TypedStreamBuiltin::Date},
        {QStringLiteral("NSCalendarDate"), TypedStreamBuiltin::Date},
        {QStringLiteral("NSArray"), TypedStreamBuiltin::Array},
        {QStringLiteral("NSMutableArray"), TypedStreamBuiltin::Array},
        {QStringLiteral("NSDictionary"), TypedStreamBuiltin::Dictionary},
        {QStringLiteral("NSMutableDictionary"), TypedStreamBuiltin::Dictionary},
        {QStringLiteral("NSNull"), TypedStreamBuiltin::Null},
    };
    // None is no error yet: readNewObject() then looks for a registered factory of that name.
    return table.value(name, TypedStreamBuiltin::None);
}

} // namespace

void CBRaiseTypedStream(const QString& reason)
{
    throw CBTypedStreamError(kTypedStreamInconsistency, reason);
}

// ---------------------------------------------------------------------------------------------
// CBOldArchivable

CBOldArchivable::~CBOldArchivable() = default;

// Registering a name again replaces its factory. The constant result lets a call serve as the
// initialiser of a variable.
bool CBOldArchivable::registerClass(const QString& className, Factory factory)
{
    archivedClassFactories()[className] = std::move(factory);
    return true;
}

// An unregistered name gives an empty function, which tests as false while readNewObject() climbs
// the class chain.
CBOldArchivable::Factory CBOldArchivable::factoryForClass(const QString& className)
{
    const auto found = archivedClassFactories().find(className);
    return found == archivedClassFactories().end() ? Factory() : found->second;
}

// ---------------------------------------------------------------------------------------------
// CBOldValue

struct CBOldValue::Payload
{
    QString text;
    // The value of a number, or the seconds of a date from the reference date.
    double number = 0;
    // Kept beside the double, which is exact for whole numbers only up to 2^53; a larger one made
    // by integer() would otherwise lose its low digits.
    qint64 integer = 0;
    char type = 0;
    bool isMutable = false;
    // Chooses between NSCalendarDate and NSDate in className().
    bool calendar = false;
    QList<CBOldValue> elements;
    QList<Entry> entries;
};

namespace {
// The contents are set before the pointer turns const. After that, copies of a value can share one
// payload without one changing another.
template<typename Fill>
std::shared_ptr<const CBOldValue::Payload> makeOldValuePayload(Fill&& fill)
{
    auto payload = std::make_shared<CBOldValue::Payload>();
    fill(*payload);
    return payload;
}
} // namespace

CBOldValue CBOldValue::null()
{
    CBOldValue value;
    value.m_kind = Kind::Null;
    // The payload is empty but gives the null object an address, so identity() and sameObject()
    // can tell one null object from another. Nil has neither payload nor identity.
    value.m_payload = std::make_shared<Payload>();
    return value;
}

CBOldValue CBOldValue::text(const QString& text, bool isMutable)
{
    CBOldValue value;
    value.m_kind = Kind::Text;
    value.m_payload = makeOldValuePayload([&](Payload& p) { p.text = text; p.isMutable = isMutable; });
    return value;
}

CBOldValue CBOldValue::number(double number, char typeCode)
{
    CBOldValue value;
    value.m_kind = Kind::Number;
    value.m_payload = makeOldValuePayload([&](Payload& p) {
        p.number = number;
        p.integer = truncatedInteger(number);
        p.type = typeCode;
    });
    return value;
}

CBOldValue CBOldValue::integer(qint64 number, char typeCode)
{
    CBOldValue value;
    value.m_kind = Kind::Number;
    value.m_payload = makeOldValuePayload([&](Payload& p) {
        p.number = double(number);
        p.integer = number;
        p.type = typeCode;
    });
    return value;
}

// Takes any number of seconds. The range is tested when a date is read in readBuiltin() and again
// in toDateTime().
CBOldValue CBOldValue::date(double seconds, bool calendarDate)
{
    CBOldValue value;
    value.m_kind = Kind::Date;
    value.m_payload = makeOldValuePayload([&](Payload& p) { p.number = seconds; p.calendar = calendarDate; });
    return value;
}

CBOldValue CBOldValue::array(QList<CBOldValue> elements, bool isMutable)
{
    CBOldValue value;
    value.m_kind = Kind::Array;
    value.m_payload = makeOldValuePayload([&](Payload& p) { p.elements = std::move(elements); p.isMutable = isMutable; });
    return value;
}

CBOldValue CBOldValue::dictionary(QList<Entry> entries, bool isMutable)
{
    CBOldValue value;
    value.m_kind = Kind::Dictionary;
    value.m_payload = makeOldValuePayload([&](Payload& p) { p.entries = std::move(entries); p.isMutable = isMutable; });
    return value;
}

// A null pointer gives nil, so a value of kind Record holds an object and className() can call it
// without a test.
CBOldValue CBOldValue::record(std::shared_ptr<CBOldArchivable> record)
{
    CBOldValue value;
    if (record) {
        value.m_kind = Kind::Record;
        value.m_record = std::move(record);
    }
    return value;
}

bool CBOldValue::isMutable() const { return m_payload && m_payload->isMutable; }
// In these accessors the kind is tested first, because nil and record values have no payload to
// look into. Another kind answers with empty text or zero.
QString CBOldValue::toText() const { return m_kind == Kind::Text ? m_payload->text : QString(); }
double CBOldValue::toDouble() const { return m_kind == Kind::Number ? m_payload->number : 0.0; }
qint64 CBOldValue::toInteger() const { return m_kind == Kind::Number ? m_payload->integer : 0; }
char CBOldValue::numberType() const { return m_kind == Kind::Number ? m_payload->type : char(0); }
double CBOldValue::secondsSinceReferenceDate() const { return m_kind == Kind::Date ? m_payload->number : 0.0; }

bool CBOldValue::isDateInRange(double secondsSinceReferenceDate)
{
    return std::isfinite(secondsSinceReferenceDate) && std::abs(secondsSinceReferenceDate) <= kDateSecondsLimit;
}

QDateTime CBOldValue::toDateTime() const
{
    if (m_kind != Kind::Date || !isDateInRange(m_payload->number))
        return {};
    // At the limit of 1e11 seconds the product is 1e14 milliseconds, which a qint64 holds easily.
    // Fractions below a millisecond are cut off: 1.5 seconds gives 00:00:01.500 UTC on 1 January
    // 2001.
    return typedStreamReferenceDate().addMSecs(qint64(m_payload->number * 1000.0));
}

const QList<CBOldValue>& CBOldValue::elements() const
{
    // The function returns a reference, so other kinds need an empty list that outlives the call.
    static const QList<CBOldValue> none;
    return m_kind == Kind::Array ? m_payload->elements : none;
}

const QList<CBOldValue::Entry>& CBOldValue::entries() const
{
    static const QList<Entry> none;
    return m_kind == Kind::Dictionary ? m_payload->entries : none;
}

// The entries stay a list in stored order, so the first of several equal keys wins and keys that
// are no texts are passed over. A missing key and a value that is no dictionary both give nil.
CBOldValue CBOldValue::valueForKey(const QString& key) const
{
    for (const Entry& entry : entries()) {
        if (entry.first.isText() && entry.first.toText() == key)
            return entry.second;
    }
    return {};
}

std::shared_ptr<CBOldArchivable> CBOldValue::record() const { return m_record; }

QString CBOldValue::className() const
{
    switch (m_kind) {
    case Kind::Nil: return QStringLiteral("nil");
    case Kind::Null: return QStringLiteral("NSNull");
    case Kind::Text: return isMutable() ? QStringLiteral("NSMutableString") : QStringLiteral("NSString");
    case Kind::Number: return QStringLiteral("NSNumber");
    case Kind::Date: return m_payload->calendar ? QStringLiteral("NSCalendarDate") : QStringLiteral("NSDate");
    case Kind::Array: return isMutable() ? QStringLiteral("NSMutableArray") : QStringLiteral("NSArray");
    case Kind::Dictionary:
        return isMutable() ? QStringLiteral("NSMutableDictionary") : QStringLiteral("NSDictionary");
    case Kind::Record: return m_record->className();
    }
    return {};
}

// The address that copies of a value have in common; null for nil. The reader files its slots
// under it, which makes replaceObject() possible.
const void* CBOldValue::identity() const
{
    if (m_kind == Kind::Record)
        return m_record.get();
    return m_payload.get();
}

// Compares objects, not contents: two texts "a" made separately differ, while a value and its copy
// are the same.
bool CBOldValue::sameObject(const CBOldValue& other) const
{
    if (m_kind != other.m_kind)
        return false;
    if (m_kind == Kind::Nil)
        return true;
    if (m_kind == Kind::Record)
        return m_record == other.m_record;
    return m_payload == other.m_payload;
}

// ---------------------------------------------------------------------------------------------
// CBTypedStreamReader

struct CBTypedStreamReader::ClassInfo
{
    QString name; // after substitution
    int version = 0;
    // An index stays valid when m_classes grows, which a pointer into the table would not.
    int superclass = -1; // index into m_classes
};

struct CBTypedStreamReader::Slot
{
    SlotKind kind = SlotKind::Object;
    // False while the contents of an object are being read; classes and C strings are entered as
    // done.
    bool done = false;
    int classInfo = -1;  // classes: index into m_classes
    CBOldValue value;    // objects
};

namespace {
// Counts the objects being read inside each other.
class TypedStreamDepthGuard
{
public:
    // Reading recurses as deeply as the file nests, so the limit raises an error before the call
    // stack is used up. With a limit of 3, the third nested object is still read and the fourth
    // throws.
    TypedStreamDepthGuard(int& depth, int max) : m_depth(depth)
    {
        if (++m_depth > max)
            CBRaiseTypedStream(QStringLiteral("The collection file nests objects deeper than %1.").arg(max));
    }
    ~TypedStreamDepthGuard() { --m_depth; }
    TypedStreamDepthGuard(const TypedStreamDepthGuard&) = delete;
    TypedStreamDepthGuard& operator=(const TypedStreamDepthGuard&) = delete;

private:
    // Refers to the reader's own counter, which the guards of all nested calls share.
    int& m_depth;
};
} // namespace

CBTypedStreamReader::CBTypedStreamReader(QByteArray data)
    : m_data(std::move(data))
{
    if (m_data.isEmpty())
        CBRaiseTypedStream(QStringLiteral("The collection file is empty."));
    const uint8_t streamerVersion = readByte();
    // The twelve bytes are the length byte and the 11 letters of the signature. Their number is
    // tested before at(), which must not be called beyond the data.
    if (streamerVersion != 4 || bytesLeft() < 12 || uint8_t(m_data.at(m_pos)) != 11)
        CBRaiseTypedStream(QStringLiteral("The file is not a collection archive."));
    ++m_pos;
    const QByteArray signature = readBytes(11);
    // The spelling of the signature gives the byte order, which has to be known before the first
    // number of more than one byte.
    if (signature == "typedstream")
        m_bigEndian = true;
    else if (signature == "streamtyped")
        m_bigEndian = false;
    else
        CBRaiseTypedStream(QStringLiteral("The file is not a collection archive."));
    // Read although unused, so that m_pos stands at the first value afterwards.
    readInteger(readHead(), false); // the system version: nothing depends on it
}

CBTypedStreamReader::~CBTypedStreamReader() = default;

// Affects only classes read after the call, because classIndex() stores the substituted name along
// with the class.
void CBTypedStreamReader::decodeClassName(const QString& nameInArchive, const QString& className)
{
    m_classNames.insert(nameInArchive, className);
}

QString CBTypedStreamReader::classNameDecodedForArchiveClassName(const QString& nameInArchive) const
{
    return m_classNames.value(nameInArchive, nameInArchive);
}

uint8_t CBTypedStreamReader::readByte()
{
    if (m_pos >= m_data.size())
        CBRaiseTypedStream(QStringLiteral("The collection file ends too early."));
    return uint8_t(m_data.at(m_pos++));
}

int8_t CBTypedStreamReader::readHead() { return int8_t(readByte()); }

QByteArray CBTypedStreamReader::readBytes(qint64 count)
{
    // Tested before the copy, so a damaged length neither reads past the end nor asks for a huge
    // block of memory.
    if (count < 0 || count > bytesLeft())
        CBRaiseTypedStream(QStringLiteral("The collection file ends too early."));
    QByteArray bytes(m_data.constData() + m_pos, qsizetype(count));
    m_pos += qsizetype(count);
    return bytes;
}

uint64_t CBTypedStreamReader::readFixed(int size)
{
    const QByteArray bytes = readBytes(size);
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        // The most significant byte is taken first in either order: the little-endian bytes 34 12
        // are walked backwards and give 0x1234.
        const int at = m_bigEndian ? i : size - 1 - i;
        value = (value << 8) | uint8_t(bytes.at(at));
    }
    return value;
}

// The head is the number itself unless it is a tag: the byte 0xC8 reads as -56 signed and 200
// unsigned. After a tag, the sign is applied at the stored width, so two bytes FF FF give -1 or
// 65535.
qint64 CBTypedStreamReader::readInteger(int8_t head, bool isSigned)
{
    if (!isTypedStreamTag(head))
        return isSigned ? qint64(head) : qint64(uint8_t(head));
    if (head == kTSTagInteger2) {
        const auto raw = uint16_t(readFixed(2));
        return isSigned ? qint64(int16_t(raw)) : qint64(raw);
    }
    if (head == kTSTagInteger4) {
        const auto raw = uint32_t(readFixed(4));
        return isSigned ? qint64(int32_t(raw)) : qint64(raw);
    }
    CBRaiseTypedStream(QStringLiteral("The collection file holds a tag (%1) where a number belongs.").arg(int(head)));
}

// Maps a reference to its slot and refuses one beyond the slots so far. With three slots, -110,
// -109 and -108 are the valid references.
int CBTypedStreamReader::slotIndex(qint64 reference) const
{
    const qint64 index = reference - kTSFirstReference;
    if (index < 0 || index >= qint64(m_slots.size()))
        CBRaiseTypedStream(QStringLiteral("The collection file refers to an object it does not hold."));
    return int(index);
}

QByteArray CBTypedStreamReader::readUnsharedString(int8_t head)
{
    if (head == kTSTagNil)
        return {};
    const qint64 length = readInteger(head, false);
    QByteArray bytes = readBytes(length);
    // A stored length of 0 must stay distinct from nil: readSharedString() refuses a new string
    // that is null but accepts an empty one.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

QByteArray CBTypedStreamReader::readSharedString(int8_t head)
{
    if (head == kTSTagNil)
        return {};
    if (head == kTSTagNew) {
        QByteArray text = readUnsharedString(readHead());
        if (text.isNull())
            CBRaiseTypedStream(QStringLiteral("The collection file holds a shared string without text."));
        // The position in this table is the string's only name. The first new string becomes entry
        // 0, and a later head of -110 repeats it.
        m_sharedStrings.push_back(text);
        return text;
    }
    const qint64 index = readInteger(head, true) - kTSFirstReference;
    if (index < 0 || index >= qint64(m_sharedStrings.size()))
        CBRaiseTypedStream(QStringLiteral("The collection file refers to a string it does not hold."));
    return m_sharedStrings[size_t(index)];
}

QByteArray CBTypedStreamReader::readTypeString()
{
    const QByteArray type = readSharedString(readHead());
    // A nil string counts as empty too, so both end here.
    if (type.isEmpty())
        CBRaiseTypedStream(QStringLiteral("The collection file holds a value without a type."));
    return type;
}

void CBTypedStreamReader::expectType(const char* type)
{
    const QByteArray stored = readTypeString();
    // The whole string is compared, so a group of two values stored under "ii" does not pass as
    // "i".
    if (stored != type) {
        CBRaiseTypedStream(QStringLiteral("A value of type \"%1\" was found where type \"%2\" was expected.")
                               .arg(QString::fromLatin1(stored.left(32)), QString::fromLatin1(type)));
    }
}

uint32_t CBTypedStreamReader::decodeUInt32()
{
    expectType("I");
    return uint32_t(readInteger(readHead(), false));
}

int32_t CBTypedStreamReader::decodeInt32()
{
    expectType("i");
    return int32_t(readInteger(readHead(), true));
}

// Only the floating-point tag announces raw bits. A number may also be stored in the shorter
// integer form, where a head of 5 alone means 5.0.
float CBTypedStreamReader::decodeFloat()
{
    expectType("f");
    const int8_t head = readHead();
    if (head == kTSTagFloatingPoint) {
        const auto raw = uint32_t(readFixed(4));
        float value;
        // readFixed() has already settled the byte order, so the bits can be copied as they are. A
        // numeric conversion of `raw` would give a different number.
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    return float(readInteger(head, true));
}

double CBTypedStreamReader::decodeDouble()
{
    expectType("d");
    const int8_t head = readHead();
    if (head == kTSTagFloatingPoint) {
        const uint64_t raw = readFixed(8);
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    return double(readInteger(head, true));
}

bool CBTypedStreamReader::decodeBool()
{
    expectType("B");
    // A bool is one bare byte without a head, so it does not go through readInteger().
    return readByte() != 0;
}

CBOldValue CBTypedStreamReader::decodeObject()
{
    expectType("@");
    return readObject(readHead(), false);
}

// Unlike decodeObject(), accepts a record whose reading has not finished, as a child needs for a
// link to its parent. Fields of that record may still be unset, so the caller should only keep the
// pointer.
CBOldValue CBTypedStreamReader::decodeBackReference()
{
    expectType("@");
    return readObject(readHead(), true);
}

CBOldValue CBTypedStreamReader::decodeRootObject() { return decodeObject(); }

void CBTypedStreamReader::setSlotValue(int index, const CBOldValue& value)
{
    m_slots[size_t(index)].value = value;
    // Filing the slot under the object's address lets replaceObject() find it again. Nil has no
    // address and is not filed.
    if (const void* identity = value.identity())
        m_slotsOfObject[identity].append(index);
}

// Makes later references to `object` yield `replacement`. Values already handed out keep the old
// object, so a record that wants to be replaced has to ask before others refer to it.
void CBTypedStreamReader::replaceObject(const CBOldValue& object, const CBOldValue& replacement)
{
    const void* identity = object.identity();
    if (!identity || object.sameObject(replacement))
        return;
    // The old entry is removed first; setSlotValue() then files the same slots under the
    // replacement, which can itself be replaced later.
    const QList<int> slots = m_slotsOfObject.take(identity);
    for (int index : slots)
        setSlotValue(index, replacement);
}

// Expects the name after substitution and answers -1 until a class of that name has been read.
int CBTypedStreamReader::versionForClassName(const QString& className) const
{
    return m_classVersions.value(className, -1);
}

// Reads a class reference and returns the index in m_classes of the most derived class. For a new
// class B with a new superclass A, B gets index n and A n+1, B's superclass becomes n+1, and n is
// returned.
int CBTypedStreamReader::classIndex(int8_t head)
{
    // A chain of new classes, most derived first, ends in nil or a class read before.
    int first = -1;
    int previous = -1;
    // Slots from here on belong to the chain being read; a reference to one of them would close a
    // loop that readNewObject() could never climb out of.
    const int chainStart = int(m_slots.size());
    while (head == kTSTagNew) {
        const QByteArray name = readSharedString(readHead());
        if (name.isEmpty())
            CBRaiseTypedStream(QStringLiteral("The collection file holds a class without a name."));
        const int version = int(readInteger(readHead(), true));
        const QString mapped = classNameDecodedForArchiveClassName(QString::fromUtf8(name));
        m_classes.push_back(ClassInfo{mapped, version, -1});
        const int info = int(m_classes.size()) - 1;
        // Classes are numbered together with objects, so the slot must be added at this point,
        // before the superclass is read.
        m_slots.push_back(Slot{SlotKind::Class, true, info, {}});
        m_classVersions.insert(mapped, version);
        // Each further class of the chain is the superclass of the one read just before it.
        if (previous >= 0)
            m_classes[size_t(previous)].superclass = info;
        else
            first = info;
        previous = info;
        head = readHead();
    }
    if (head == kTSTagNil) {
        if (first < 0)
            CBRaiseTypedStream(QStringLiteral("The collection file holds an object without a class."));
        return first;
    }
    const int referenced = slotIndex(readInteger(head, true));
    const Slot& slot = m_slots[size_t(referenced)];
    if (slot.kind != SlotKind::Class)
        CBRaiseTypedStream(QStringLiteral("The collection file names an object where a class belongs."));
    // A class of the chain being read cannot be its own superclass.
    if (referenced >= chainStart)
        CBRaiseTypedStream(QStringLiteral("The collection file holds a class that is its own superclass."));
    // New classes that end in a known one are hooked onto it. Without new classes, the reference
    // itself names the object's class.
    if (previous >= 0) {
        m_classes[size_t(previous)].superclass = slot.classInfo;
        return first;
    }
    return slot.classInfo;
}

CBOldValue CBTypedStreamReader::readObject(int8_t head, bool allowInProgress)
{
    if (head == kTSTagNil)
        return {};
    if (head == kTSTagNew)
        return readNewObject();
    const Slot& slot = m_slots[size_t(slotIndex(readInteger(head, true)))];
    if (slot.kind != SlotKind::Object)
        CBRaiseTypedStream(QStringLiteral("The collection file names a class or string where an object belongs."));
    // The slot of a platform object holds nil until its contents are complete, so an array that
    // contains itself is refused even as a back reference.
    if (!slot.done && !(allowInProgress && slot.value.isRecord()))
        CBRaiseTypedStream(QStringLiteral("The collection file refers to an object that is not read yet."));
    return slot.value;
}

CBOldValue CBTypedStreamReader::readNewObject()
{
    TypedStreamDepthGuard depth(m_depth, kMaxDepth);
    const size_t index = m_slots.size();
    // The object takes its number before its class and contents take theirs. Adding the slot later
    // would shift the references that follow.
    m_slots.push_back(Slot{SlotKind::Object, false, -1, {}});
    const int cls = classIndex(readHead());

    // The first class of the chain the reader knows: a platform class or a registered record.
    TypedStreamBuiltin builtin = TypedStreamBuiltin::None;
    CBOldArchivable::Factory factory;
    const ClassInfo* known = nullptr;
    // Climbs from the object's own class to its superclasses, so a subclass that is not registered
    // is read as its nearest known ancestor.
    for (int at = cls; at >= 0; at = m_classes[size_t(at)].superclass) {
        const ClassInfo& info = m_classes[size_t(at)];
        builtin = typedStreamBuiltinFor(info.name);
        if (builtin == TypedStreamBuiltin::None)
            factory = CBOldArchivable::factoryForClass(info.name);
        if (builtin != TypedStreamBuiltin::None || factory) {
            known = &info;
            break;
        }
    }
    if (!known) {
        CBRaiseTypedStream(QStringLiteral("The collection file holds an object of the unknown class %1.")
                               .arg(m_classes[size_t(cls)].name.left(64)));
    }
    // Copies: reading the contents adds classes, which moves the table.
    const QString knownName = known->name;
    const ClassInfo info = m_classes[size_t(cls)];

    CBOldValue value;
    if (factory) {
        std::shared_ptr<CBOldArchivable> record = factory();
        // Must come before initWithCoder(), because objects inside the record may point back to it
        // through decodeBackReference().
        setSlotValue(int(index), CBOldValue::record(record));
        record->initWithCoder(*this);
        value = m_slots[index].value; // the record may have had itself replaced
    } else {
        value = readBuiltin(knownName, info);
        setSlotValue(int(index), value);
    }
    // A record has to read all the groups stored for it. One left over begins with another byte
    // than the end tag and stops the reading here.
    if (readHead() != kTSTagEndOfObject)
        CBRaiseTypedStream(QStringLiteral("An object of class %1 holds more than its class reads.")
                               .arg(info.name.left(64)));
    // From now on ordinary references to the object are accepted.
    m_slots[index].done = true;
    return m_slots[index].value;
}

CBOldValue CBTypedStreamReader::readBuiltin(const QString& name, const ClassInfo& cls)
{
    // `name` is the known class that decides the layout, while `cls` is the object's own class and
    // decides whether it counts as mutable.
    const bool isMutable = cls.name.startsWith(QLatin1String("NSMutable"));
    switch (typedStreamBuiltinFor(name)) {
    case TypedStreamBuiltin::String: {
        expectType("+");
        const QByteArray bytes = readUnsharedString(readHead());
        return CBOldValue::text(QString::fromUtf8(bytes), isMutable);
    }
    case TypedStreamBuiltin::Number: {
        expectType("*");
        // The type encoding as a C string: new (a shared string), nil, or one read before.
        QByteArray type;
        const int8_t head = readHead();
        if (head == kTSTagNew) {
            type = readSharedString(readHead());
            // The type text gets two numbers: one among the shared strings from the call above and
            // a slot of its own, by which later numbers refer to it.
            Slot slot{SlotKind::CString, true, -1, CBOldValue::text(QString::fromLatin1(type))};
            m_slots.push_back(slot);
        } else if (head != kTSTagNil) {
            const Slot& slot = m_slots[size_t(slotIndex(readInteger(head, true)))];
            if (slot.kind != SlotKind::CString)
                CBRaiseTypedStream(QStringLiteral("The collection file holds a number without a type."));
            type = slot.value.toText().toLatin1();
        }
        // A nil type leaves the array empty and is refused here as well.
        if (type.size() != 1)
            CBRaiseTypedStream(QStringLiteral("The collection file holds a number of an unknown type."));
        // The value follows as a group of its own, whose type string must repeat the code just
        // read.
        expectType(type.constData());
        const char code = type.at(0);
        switch (code) {
        // Characters are bare bytes without a head. readInteger() would mistake -124, for example,
        // for a tag.
        case 'c': return CBOldValue::integer(int8_t(readByte()), code);
        case 'C':
        case 'B': return CBOldValue::integer(readByte(), code);
        case 's': case 'i': case 'l': case 'q': return CBOldValue::integer(readInteger(readHead(), true), code);
        case 'S': case 'I': case 'L': case 'Q': return CBOldValue::integer(readInteger(readHead(), false), code);
        case 'f':
        case 'd': {
            const int8_t valueHead = readHead();
            // As in decodeFloat(), a head without the floating-point tag begins an integer.
            if (valueHead != kTSTagFloatingPoint)
                return CBOldValue::number(double(readInteger(valueHead, true)), code);
            const int size = code == 'f' ? 4 : 8;
            const uint64_t raw = readFixed(size);
            double result;
            if (size == 4) {
                float single;
                const auto raw32 = uint32_t(raw);
                std::memcpy(&single, &raw32, sizeof single);
                result = single;
            } else {
                std::memcpy(&result, &raw, sizeof result);
            }
            return CBOldValue::number(result, code);
        }
        default:
            CBRaiseTypedStream(QStringLiteral("The collection file holds a number of an unknown type."));
        }
    }
    case TypedStreamBuiltin::Date: {
        const double seconds = decodeDouble();
        // Refused while reading, so a date taken from a file does not turn invalid later in
        // toDateTime().
        if (!CBOldValue::isDateInRange(seconds))
            CBRaiseTypedStream(QStringLiteral("The collection file holds a date out of range (%1 s from 2001).")
                                   .arg(seconds, 0, 'g', 6));
        const bool calendar = cls.name == QLatin1String("NSCalendarDate");
        // A calendar date also keeps its format and time zone, which nothing here uses.
        skipRemainingGroups();
        return CBOldValue::date(seconds, calendar);
    }
    case TypedStreamBuiltin::Array: {
        const int32_t count = decodeInt32();
        // Each element takes at least two bytes (its type and its head).
        if (count < 0 || qint64(count) * 2 > bytesLeft())
            CBRaiseTypedStream(QStringLiteral("The collection file holds an array of %1 elements.").arg(count));
        QList<CBOldValue> elements;
        // The check above bounds this reservation: with 1000 bytes left, at most 500 elements are
        // accepted.
        elements.reserve(count);
        for (int32_t i = 0; i < count; ++i)
            elements.append(decodeObject());
        return CBOldValue::array(std::move(elements), isMutable);
    }
    case TypedStreamBuiltin::Dictionary: {
        const int32_t count = decodeInt32();
        if (count < 0 || qint64(count) * 4 > bytesLeft())
            CBRaiseTypedStream(QStringLiteral("The collection file holds a dictionary of %1 entries.").arg(count));
        // A key and a value take at least two bytes each, hence the factor 4 above: with 40 bytes
        // left, a count of 11 is refused.
        QList<CBOldValue::Entry> entries;
        entries.reserve(count);
        for (int32_t i = 0; i < count; ++i) {
            CBOldValue key = decodeObject();
            CBOldValue value = decodeObject();
            entries.append({std::move(key), std::move(value)});
        }
        return CBOldValue::dictionary(std::move(entries), isMutable);
    }
    case TypedStreamBuiltin::Null:
        return CBOldValue::null();
    case TypedStreamBuiltin::None:
        break;
    }
    CBRaiseTypedStream(QStringLiteral("The collection file holds an object of the unknown class %1.").arg(name));
}

// Passes over the groups an object still holds. A group is a type string followed by one value for
// each code in it; an object without further groups returns at once.
void CBTypedStreamReader::skipRemainingGroups()
{
    while (true) {
        const int8_t head = readHead();
        if (head == kTSTagEndOfObject) {
            --m_pos; // the caller reads the end of the object
            return;
        }
        // The head is already consumed by the test for the end tag, so it is handed on as the
        // start of the type string.
        const QByteArray types = readSharedString(head);
        if (types.isEmpty())
            CBRaiseTypedStream(QStringLiteral("The collection file holds a value without a type."));
        for (int at = 0; at < types.size();)
            skipValue(types, at);
    }
}

// Takes the value at `types[at]` off the stream and moves `at` past its code. It must use up
// exactly the stored bytes and enter new strings, classes and objects in their tables, or later
// references would name the wrong entries.
void CBTypedStreamReader::skipValue(const QByteArray& types, int& at)
{
    const char code = types.at(at++);
    switch (code) {
    case 'c': case 'C': case 'B':
        readByte();
        return;
    case 's': case 'S': case 'i': case 'I': case 'l': case 'L': case 'q': case 'Q':
        // The sign makes no difference to a dropped number, since both readings use the same
        // bytes.
        readInteger(readHead(), true);
        return;
    case 'f': case 'd': {
        const int8_t head = readHead();
        if (head == kTSTagFloatingPoint)
            readFixed(code == 'f' ? 4 : 8);
        else
            readInteger(head, true);
        return;
    }
    case '+':
        readUnsharedString(readHead());
        return;
    case '%': case ':':
        readSharedString(readHead());
        return;
    case '*': {
        const int8_t head = readHead();
        if (head == kTSTagNew) {
            const QByteArray text = readSharedString(readHead());
            m_slots.push_back(Slot{SlotKind::CString, true, -1, CBOldValue::text(QString::fromLatin1(text))});
        } else if (head != kTSTagNil) {
            // A reference adds no slot; the call only checks that the slot exists.
            slotIndex(readInteger(head, true));
        }
        return;
    }
    case '#': {
        const int8_t head = readHead();
        // A class value may be nil, which classIndex() would refuse as an object without a class.
        if (head != kTSTagNil)
            classIndex(head);
        return;
    }
    case '@':
        // Even an unused object is read in full, because later data may refer to it or to
        // something inside it.
        readObject(readHead(), false);
        return;
    default:
        // The length of an unknown type is not known either, so the start of the next value could
        // not be found.
        CBRaiseTypedStream(QStringLiteral("The collection file holds a value of the unknown type \"%1\".")
                               .arg(QString::fromLatin1(types.left(32))));
    }
}
