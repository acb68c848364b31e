// The container of the previous generation's collection files: the typed-stream reader checked
// against our writer and against files assembled byte by byte from the public description of the
// format, the root object with its versions and ID counter, the default lists and the registry.

#include "CBTypedStreamWriter.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldDatabaseUnarchiver.h"
#include "olddb/CBOldListManager.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldLookupList.h"

#include "platform/CBModalRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// A record of the tests: one field of each type code, an object and a back-reference.
class CBTestArchivedFields : public CBOldArchivable
{
public:
    // The reads must follow the order in which the writer puts the fields, since each call takes
    // the next value in the stream. The "record with every type code" case writes the matching
    // sequence, so a change here needs the same change there.
    void initWithCoder(CBTypedStreamReader& coder) override
    {
        unsignedValue = coder.decodeUInt32();
        signedValue = coder.decodeInt32();
        floatValue = coder.decodeFloat();
        boolValue = coder.decodeBool();
        object = coder.decodeObject();
        // Takes the raw pointer out of the reference. The test stores the record's own reference
        // here, so this line runs while the record it points to is still being read.
        owner = coder.decodeBackReference().record().get();
    }
    QString className() const override;

    uint32_t unsignedValue = 0;
    int32_t signedValue = 0;
    float floatValue = 0;
    bool boolValue = false;
    CBOldValue object;
    // Not owning. It ends up pointing at the record that holds it, and an owning pointer would
    // keep such a record alive for good.
    CBOldArchivable* owner = nullptr;
};
// className() is declared above but has no body in the class, and the unnamed namespace rules out
// a definition in another source, so the macro has to supply it. The reader finds the class by its
// stored name, "CBTestArchivedFields".
CB_OLD_ARCHIVED_CLASS(CBTestArchivedFields);

// Reads an object and has the reader answer a new text for it from then on.
class CBTestReplacingRecord : public CBOldArchivable
{
public:
    void initWithCoder(CBTypedStreamReader& coder) override
    {
        // The object read here is also the handle for the replacement: the reader is told which
        // entry to swap by being given the very value it just returned.
        const CBOldValue stored = coder.decodeObject();
        // The stored value is not altered. A new text is made, so "original" becomes "original
        // (replaced)" for references read afterwards, while holders of the old value keep it.
        coder.replaceObject(stored, CBOldValue::text(stored.toText() + QStringLiteral(" (replaced)")));
    }
    QString className() const override;
};
CB_OLD_ARCHIVED_CLASS(CBTestReplacingRecord);

QString str(const QString& text) { return text; }

// Reads one root object from a complete stream. Reading errors pass through as exceptions, and the
// returned value outlives the reader, which ends with the function.
CBOldValue readRoot(const QByteArray& bytes)
{
    CBOldDatabaseUnarchiver reader(bytes);
    return reader.decodeRootObject();
}

// The bytes of a root object with the given versions and counter; `lists` writes the
// dictionary of lookup lists (nil when empty).
QByteArray rootFile(uint32_t archiveVersion, uint32_t appVersion, uint32_t nextID,
                    const std::function<void(CBTypedStreamWriter&)>& lists = {})
{
    // The three numbers and the three object slots have to come in exactly this order, as the
    // stream carries types but no field names. The hand-assembled root further down fills the same
    // three slots with nil.
    CBTypedStreamWriter writer;
    // The first argument is an address that serves as the identity of the record. The writer's own
    // address will do, because nothing else in the stream uses it as a key.
    writer.encodeRecord(&writer, {{QStringLiteral("CBDatabase"), 0}}, [&] {
        writer.encodeUInt32(archiveVersion);
        writer.encodeUInt32(appVersion);
        writer.encodeUInt32(nextID);
        // An empty mutable array: a count of 0 needs no callback for the elements, and the null
        // key means that no later call can refer back to it.
        writer.encodeArray(0, {}, nullptr, true);
        if (lists)
            lists(writer);
        else
            writer.encodeNil();
        writer.encodeArray(0, {}, nullptr, true);
    });
    return writer.data();
}

// A lookup list of the file holding values of the given class (file names), each OID and name.
void writeList(CBTypedStreamWriter& writer, const QString& listName,
               const QList<std::tuple<QString, uint32_t, QString>>& values)
{
    // Writes the name, then a mutable array with one record per value. Inside a dictionary the
    // caller has to write the key text first, as this function writes the list object alone.
    writer.encodeRecord(nullptr, {{QStringLiteral("CBLookupList"), 0}}, [&] {
        writer.encodeText(listName);
        writer.encodeArray(int32_t(values.size()), [&] {
            for (const auto& [cls, oid, name] : values) {
                // The chain runs from the value's own class up to its base. "CBLookupItem" gives
                // CBLookupItem, CBDatabaseObject; "CBSortableLookupItem" gives that name followed
                // by the same two; another class name gets CBSortableLookupItem put in between.
                QList<CBArchivedClass> chain;
                // Any name other than "CBLookupItem" counts as sortable, so a class that derives
                // straight from the plain one can't be written with this helper.
                const bool sortable = cls != QLatin1String("CBLookupItem");
                chain.append({cls, 0});
                // Without this check the chain for "CBSortableLookupItem" would name that class
                // twice, as its own superclass.
                if (sortable && cls != QLatin1String("CBSortableLookupItem"))
                    chain.append({QStringLiteral("CBSortableLookupItem"), 0});
                if (sortable)
                    chain.append({QStringLiteral("CBLookupItem"), 0});
                chain.append({QStringLiteral("CBDatabaseObject"), 0});
                writer.encodeRecord(nullptr, chain, [&] {
                    writer.encodeUInt32(oid);
                    writer.encodeText(name);
                    // The fields of the base class come first, then the two that a sortable value
                    // adds. The same text serves as display name and sort name, so tests that need
                    // them to differ must set them another way.
                    if (sortable) {
                        writer.encodeText(name); // name
                        writer.encodeNil();      // the
                    }
                });
            }
        }, nullptr, true);
    });
}

// A default-lists file of the tests' own.
class CBDefaultListsScope
{
public:
    // Writes the property list into a private directory and points the process-wide default path
    // at it. The file is closed, and its content flushed, when the constructor returns, so
    // databases should be read only after that.
    explicit CBDefaultListsScope(const QByteArray& plist)
    {
        QFile file(m_dir.filePath(QStringLiteral("DefaultLookups.plist")));
        if (file.open(QIODevice::WriteOnly))
            file.write(plist);
        CBOldDatabase::setDefaultLookupsPath(file.fileName());
    }
    // Resets the path before the member directory is destroyed and its file removed, so the
    // setting does not go on naming a deleted file. Tests without such a scope rely on this reset.
    ~CBDefaultListsScope() { CBOldDatabase::setDefaultLookupsPath(QString()); }
    // A copy would clear the path in its own destructor while the first scope was still in use.
    CBDefaultListsScope(const CBDefaultListsScope&) = delete;
    CBDefaultListsScope& operator=(const CBDefaultListsScope&) = delete;

private:
    // Has to live as long as the scope, since the directory and the file in it are deleted with
    // this object.
    QTemporaryDir m_dir;
};

// Wraps the entries of the top dictionary. An empty body gives a well-formed list with no entries,
// which the tests use to keep the bundled defaults out of the way.
QByteArray plistOf(const QByteArray& dictBody)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n") + dictBody
        + QByteArray("</dict>\n</plist>\n");
}

// Fixtures are passed as adjacent literals, which the language joins into one string before the
// call. Each piece therefore has to hold whole bytes, two digits each, or the bytes around it
// would shift.
QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(hex); }

} // namespace

// ---- Values of each archived class, written by our writer and read back ----

struct CBArchivedClassCase
{
    // Shown as the trace of a failure, to tell which entry of the table went wrong.
    const char* name;
    // Writes exactly one root object into a fresh writer; check then gets that object as read
    // back.
    std::function<void(CBTypedStreamWriter&)> write;
    std::function<void(const CBOldValue&)> check;
};

// Each entry has a stream of its own, so an error in one can't shift the bytes of the next. A
// failed ASSERT inside a check leaves just that lambda, and the loop carries on with the other
// entries.
TEST(CBTypedStreamContainerTest, EachArchivedClassRoundTrips)
{
    // Seventeen characters that take 21 bytes in UTF-8, because of two letters of two bytes and a
    // dash of three. Mixing up a character count with a byte count would show here.
    const QString accented = QStringLiteral("Mot\u00f6rhead \u2013 \u00c6nima");
    // The lambdas that use the accented text hold it by reference, which works because the table
    // and the text live in the same function. The text of 70000 letters is there because its
    // length no longer fits in 16 bits.
    const QList<CBArchivedClassCase> cases = {
        {"nil", [](CBTypedStreamWriter& w) { w.encodeNil(); },
         [](const CBOldValue& v) { EXPECT_TRUE(v.isNil()); }},
        {"NSString", [&](CBTypedStreamWriter& w) { w.encodeText(accented); },
         [&](const CBOldValue& v) {
             EXPECT_EQ(v.toText(), accented);
             EXPECT_FALSE(v.isMutable());
         }},
        {"NSString empty", [](CBTypedStreamWriter& w) { w.encodeText(QString()); },
         [](const CBOldValue& v) {
             // A null QString must come back as a text of length zero, not as nil: a reader of old
             // files has to tell an empty name from a missing one.
             EXPECT_TRUE(v.isText());
             EXPECT_TRUE(v.toText().isEmpty());
         }},
        {"NSMutableString", [](CBTypedStreamWriter& w) { w.encodeText(QStringLiteral("x"), nullptr, true); },
         [](const CBOldValue& v) {
             EXPECT_EQ(v.toText(), QStringLiteral("x"));
             EXPECT_TRUE(v.isMutable());
         }},
        {"NSString long", [](CBTypedStreamWriter& w) { w.encodeText(QString(70000, QLatin1Char('a'))); },
         [](const CBOldValue& v) { EXPECT_EQ(v.toText().size(), 70000); }},
        {"NSNumber int", [](CBTypedStreamWriter& w) { w.encodeNumber(-40000); },
         [](const CBOldValue& v) {
             // Below -32768, so the value does not fit a two-byte integer and needs the wider
             // form.
             EXPECT_EQ(v.toInteger(), -40000);
             EXPECT_EQ(v.numberType(), 'i');
         }},
        {"NSNumber double", [](CBTypedStreamWriter& w) { w.encodeDoubleNumber(2.5); },
         [](const CBOldValue& v) { EXPECT_EQ(v.toDouble(), 2.5); }},
        {"NSDate", [](CBTypedStreamWriter& w) { w.encodeDate(86400.5, false); },
         [](const CBOldValue& v) {
             EXPECT_EQ(v.className(), QStringLiteral("NSDate"));
             // Dates are seconds from 1 January 2001, 00:00 UTC. 86400.5 is one day and half a
             // second, hence 2 January with 500 milliseconds.
             EXPECT_EQ(v.toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), QTimeZone::utc()));
         }},
        {"NSCalendarDate", [](CBTypedStreamWriter& w) { w.encodeDate(-86400.0 * 365, true); },
         [](const CBOldValue& v) {
             EXPECT_EQ(v.className(), QStringLiteral("NSCalendarDate"));
             // 365 days back from 1 January 2001 lands on 2 January 2000 and not on the first,
             // since 2000 was a leap year of 366 days.
             EXPECT_EQ(v.toDateTime().date(), QDate(2000, 1, 2));
         }},
        // The platform's distant past and future (the year 1 in its calendar, and 4001) are dates
        // still (the distant past falls two days earlier in Qt's proleptic Gregorian calendar).
        {"NSDate distant past", [](CBTypedStreamWriter& w) { w.encodeDate(-63114076800.0, false); },
         [](const CBOldValue& v) { EXPECT_EQ(v.toDateTime(), QDateTime(QDate(-1, 12, 30), QTime(0, 0), QTimeZone::utc())); }},
        {"NSDate distant future", [](CBTypedStreamWriter& w) { w.encodeDate(63113904000.0, false); },
         [](const CBOldValue& v) { EXPECT_EQ(v.toDateTime(), QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc())); }},
        // A floating-point number past the integer range answers the range's end as its integer.
        {"NSNumber double beyond the integers", [](CBTypedStreamWriter& w) { w.encodeDoubleNumber(-8.9e282); },
         [](const CBOldValue& v) {
             EXPECT_EQ(v.toDouble(), -8.9e282);
             // Converting a double outside the range to an integer is undefined in C++, so the
             // value has to be limited first. The next entry tests the near edge: 2^63 is one more
             // than the largest qint64 and must answer that largest value.
             EXPECT_EQ(v.toInteger(), std::numeric_limits<qint64>::min());
         }},
        {"NSNumber double 2^63", [](CBTypedStreamWriter& w) { w.encodeDoubleNumber(9223372036854775808.0); },
         [](const CBOldValue& v) { EXPECT_EQ(v.toInteger(), std::numeric_limits<qint64>::max()); }},
        {"NSNumber double not a number", [](CBTypedStreamWriter& w) { w.encodeDoubleNumber(std::nan("")); },
         [](const CBOldValue& v) {
             // Not-a-number compares unequal even to itself, so EXPECT_EQ could not be used for
             // it. It has no nearest integer either, and 0 is the agreed answer.
             EXPECT_TRUE(std::isnan(v.toDouble()));
             EXPECT_EQ(v.toInteger(), 0);
         }},
        {"NSNull", [](CBTypedStreamWriter& w) { w.encodeNull(); },
         [](const CBOldValue& v) { EXPECT_TRUE(v.isNull()); }},
        {"NSArray",
         [](CBTypedStreamWriter& w) {
             // The count includes the nil in the middle. It must keep its place on reading, or the
             // 7 would move up to index 1.
             w.encodeArray(3, [&] {
                 w.encodeText(QStringLiteral("a"));
                 w.encodeNil();
                 w.encodeNumber(7);
             });
         },
         [](const CBOldValue& v) {
             ASSERT_EQ(v.elements().size(), 3);
             EXPECT_EQ(v.elements()[0].toText(), QStringLiteral("a"));
             EXPECT_TRUE(v.elements()[1].isNil());
             EXPECT_EQ(v.elements()[2].toInteger(), 7);
             EXPECT_FALSE(v.isMutable());
         }},
        {"NSMutableArray", [](CBTypedStreamWriter& w) { w.encodeArray(0, {}, nullptr, true); },
         [](const CBOldValue& v) {
             EXPECT_TRUE(v.isArray());
             EXPECT_TRUE(v.isMutable());
         }},
        {"NSDictionary",
         [](CBTypedStreamWriter& w) {
             // The count is that of pairs, so 2 stands for four objects, written as key, value,
             // key, value.
             w.encodeDictionary(2, [&] {
                 w.encodeText(QStringLiteral("one"));
                 w.encodeNumber(1);
                 w.encodeText(QStringLiteral("two"));
                 w.encodeText(QStringLiteral("zwei"));
             });
         },
         [](const CBOldValue& v) {
             EXPECT_EQ(v.valueForKey(QStringLiteral("one")).toInteger(), 1);
             EXPECT_EQ(v.valueForKey(QStringLiteral("two")).toText(), QStringLiteral("zwei"));
             // A key that is absent answers nil and does not throw, so callers can chain
             // conversions on the result.
             EXPECT_TRUE(v.valueForKey(QStringLiteral("three")).isNil());
         }},
        {"NSMutableDictionary", [](CBTypedStreamWriter& w) { w.encodeDictionary(0, {}, nullptr, true); },
         [](const CBOldValue& v) {
             EXPECT_TRUE(v.isDictionary());
             EXPECT_TRUE(v.isMutable());
         }},
        {"record with every type code",
         [](CBTypedStreamWriter& w) {
             // The key &w is given so that the record can refer to itself below. The 3 is the
             // class version stored in the stream.
             w.encodeRecord(&w, {{QStringLiteral("CBTestArchivedFields"), 3}}, [&] {
                 // The largest unsigned and, after it, the smallest signed value, so that a mix-up
                 // of sign or width changes the result.
                 w.encodeUInt32(0xFFFFFFFFu);
                 w.encodeInt32(INT_MIN);
                 w.encodeFloat(-0.125f);
                 w.encodeBool(true);
                 w.encodeText(QStringLiteral("inner"));
                 // The key is already known, so this comes out as a reference and the empty class
                 // chain and body are not needed.
                 w.encodeRecord(&w, {}, {}); // the record itself, still being read
             });
         },
         [](const CBOldValue& v) {
             auto fields = v.as<CBTestArchivedFields>();
             ASSERT_TRUE(fields);
             EXPECT_EQ(fields->unsignedValue, 0xFFFFFFFFu);
             EXPECT_EQ(fields->signedValue, INT_MIN);
             // Exact comparison is fine here: 0.125 is a power of two and has no rounding as a
             // float.
             EXPECT_EQ(fields->floatValue, -0.125f);
             EXPECT_TRUE(fields->boolValue);
             EXPECT_EQ(fields->object.toText(), QStringLiteral("inner"));
             // Holds only if the reader enters the record in its object table before calling
             // initWithCoder. Entering it afterwards would leave the back-reference with nothing
             // to find.
             EXPECT_EQ(fields->owner, fields.get());
         }},
        {"CBLookupItem as CBOldLookupItem",
         [](CBTypedStreamWriter& w) {
             w.encodeRecord(nullptr, {{QStringLiteral("CBLookupItem"), 0}, {QStringLiteral("CBDatabaseObject"), 0}}, [&] {
                 w.encodeUInt32(42);
                 w.encodeText(QStringLiteral("Jazz"));
             });
         },
         [](const CBOldValue& v) {
             auto item = v.as<CBOldLookupItem>();
             ASSERT_TRUE(item);
             // The file says "CBLookupItem" while the class in memory answers with the "CBOld"
             // name, so stored names are mapped on reading and className() does not give back the
             // stored one.
             EXPECT_EQ(item->className(), QStringLiteral("CBOldLookupItem"));
             EXPECT_EQ(item->OID, 42u);
             EXPECT_EQ(item->displayName, QStringLiteral("Jazz"));
         }},
        {"CBLookupList as CBOldLookupList",
         [](CBTypedStreamWriter& w) {
             writeList(w, QStringLiteral("genres"), {{QStringLiteral("CBSortableLookupItem"), 5, QStringLiteral("Rock")}});
         },
         [](const CBOldValue& v) {
             auto list = v.as<CBOldLookupList>();
             ASSERT_TRUE(list);
             EXPECT_EQ(list->name, QStringLiteral("genres"));
             ASSERT_EQ(list->items.size(), 1);
             EXPECT_EQ(list->items[0]->OID, 5u);
         }},
    };
    for (const CBArchivedClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBTypedStreamWriter writer;
        c.write(writer);
        try {
            c.check(readRoot(writer.data()));
        } catch (const CBException& e) {
            ADD_FAILURE() << "reading failed: " << e.reason().toStdString();
        }
    }
}

// Writes the values one after another with no root object and reads them back in the same order. A
// value read with the wrong width would leave the reader at the wrong byte and spoil those that
// follow.
TEST(CBTypedStreamContainerTest, TypedValuesKeepEveryRangeOfTheirEncoding)
{
    // Pairs on either side of the limits of one and two bytes, signed and unsigned: 127 and 128,
    // 255 and 256, 32767 and 32768, 65535 and 65536.
    const QList<uint32_t> unsignedValues = {0, 1, 127, 128, 200, 255, 256, 32767, 32768, 65535, 65536,
                                            0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    // -110 is the byte 0x92, the lowest one that can stand for a number by itself. The bytes from
    // 0x80 to 0x91 are kept for marks such as 0x84 for a new object, so -111 already needs the
    // two-byte form.
    const QList<int32_t> signedValues = {0, -1, -110, -111, -128, -129, 127, 128, 32767, -32768, 32768,
                                         -32769, INT_MAX, INT_MIN};
    // Zero, a small fraction, a whole number too large for 32 bits and a value close to zero, in
    // case whole numbers and fractions are stored differently.
    const QList<float> floats = {0.0f, -1.5f, 3.25e10f, -1e-20f};
    CBTypedStreamWriter writer;
    for (uint32_t v : unsignedValues)
        writer.encodeUInt32(v);
    for (int32_t v : signedValues)
        writer.encodeInt32(v);
    for (float v : floats)
        writer.encodeFloat(v);
    writer.encodeBool(true);
    writer.encodeBool(false);
    writer.encodeDouble(-2.75);

    CBTypedStreamReader reader(writer.data());
    for (uint32_t v : unsignedValues)
        EXPECT_EQ(reader.decodeUInt32(), v);
    for (int32_t v : signedValues)
        EXPECT_EQ(reader.decodeInt32(), v);
    for (float v : floats)
        EXPECT_EQ(reader.decodeFloat(), v);
    EXPECT_TRUE(reader.decodeBool());
    EXPECT_FALSE(reader.decodeBool());
    EXPECT_EQ(reader.decodeDouble(), -2.75);
    // Shows that the reader used up exactly what was written, which the comparisons alone would
    // not reveal for the last value.
    EXPECT_EQ(reader.bytesLeft(), 0);
}

// ---- Identity ----

TEST(CBTypedStreamContainerTest, ASharedReferenceIsReadOnce)
{
    // Identity goes by address, so it does not matter that both keys hold 0. They must be separate
    // variables and must outlive the writing.
    const int textKey = 0;
    const int recordKey = 0;
    CBTypedStreamWriter writer;
    writer.encodeArray(4, [&] {
        writer.encodeText(QStringLiteral("shared"), &textKey);
        writer.encodeText(QStringLiteral("shared"), &textKey);
        // Called twice with the same key: the first call writes the record with its fields, the
        // second a reference to it.
        auto lookupItem = [&] {
            writer.encodeRecord(&recordKey, {{QStringLiteral("CBLookupItem"), 0}, {QStringLiteral("CBDatabaseObject"), 0}},
                                [&] {
                                    writer.encodeUInt32(9);
                                    writer.encodeText(QStringLiteral("Blues"));
                                });
        };
        lookupItem();
        lookupItem();
    });
    const int objectsWritten = writer.objectTableSize();
    const CBOldValue array = readRoot(writer.data());
    ASSERT_EQ(array.elements().size(), 4);
    EXPECT_TRUE(array.elements()[0].sameObject(array.elements()[1]));
    EXPECT_TRUE(array.elements()[2].sameObject(array.elements()[3]));
    EXPECT_EQ(array.elements()[2].record(), array.elements()[3].record());
    // A new text with the same letters is not the same object, which shows that the checks above
    // compare identity and not content.
    EXPECT_FALSE(array.elements()[0].sameObject(CBOldValue::text(QStringLiteral("shared"))));
    // array, its 2 classes, the text, its class, the record, its 2 classes, the name: each once.
    EXPECT_EQ(objectsWritten, 9);
}

// Element 0 is read before the swap and keeps its text. Element 1 is the record that makes the
// swap while being read, and elements 2 and 3 are references resolved after it.
TEST(CBTypedStreamContainerTest, AReplacedObjectIsSeenByLaterReferencesOnly)
{
    const int key = 0;
    CBTypedStreamWriter writer;
    writer.encodeArray(4, [&] {
        writer.encodeText(QStringLiteral("original"), &key);
        // The record's single field is a reference to the text of element 0, so the object it
        // replaces is the shared one and not a copy.
        writer.encodeRecord(nullptr, {{QStringLiteral("CBTestReplacingRecord"), 0}},
                            [&] { writer.encodeText(QStringLiteral("original"), &key); });
        writer.encodeText(QStringLiteral("original"), &key);
        writer.encodeText(QStringLiteral("original"), &key);
    });
    const CBOldValue array = readRoot(writer.data());
    ASSERT_EQ(array.elements().size(), 4);
    EXPECT_EQ(array.elements()[0].toText(), QStringLiteral("original"));
    EXPECT_EQ(array.elements()[2].toText(), QStringLiteral("original (replaced)"));
    // Both later references must give the one replacement object, not a new text each.
    EXPECT_TRUE(array.elements()[2].sameObject(array.elements()[3]));
}

TEST(CBTypedStreamContainerTest, ATypeCodeOtherThanTheStoredOneFails)
{
    struct Case
    {
        // The type string put in the stream; asked is the code that the decode call expects and
        // that the error has to quote.
        QByteArray stored;
        std::function<void(CBTypedStreamReader&)> ask;
        const char* asked;
    };
    // Covers a wrong sign, a wrong kind, objects and numbers taken for each other, and "II", where
    // the code is right but the group holds two values.
    const QList<Case> cases = {
        {"i", [](CBTypedStreamReader& r) { r.decodeUInt32(); }, "I"},
        {"I", [](CBTypedStreamReader& r) { r.decodeInt32(); }, "i"},
        {"i", [](CBTypedStreamReader& r) { r.decodeFloat(); }, "f"},
        {"c", [](CBTypedStreamReader& r) { r.decodeBool(); }, "B"},
        {"@", [](CBTypedStreamReader& r) { r.decodeUInt32(); }, "I"},
        {"I", [](CBTypedStreamReader& r) { r.decodeObject(); }, "@"},
        {"II", [](CBTypedStreamReader& r) { r.decodeUInt32(); }, "I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString() + " read as " + c.asked);
        CBTypedStreamWriter writer;
        // Writes the type string once and then an integer per code. For "@" the 1 is no proper
        // object, which does not matter, as the mismatch is to be found from the type string.
        writer.encodeGroup(c.stored, [&] {
            for (int i = 0; i < c.stored.size(); ++i)
                writer.writeInteger(1);
        });
        CBTypedStreamReader reader(writer.data());
        try {
            c.ask(reader);
            ADD_FAILURE() << "read without complaint";
        } catch (const CBTypedStreamError& e) {
            // The message has to quote the code that was asked for, so an error raised for some
            // other reason does not pass.
            EXPECT_TRUE(e.reason().contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.asked)))) << str(e.reason()).toStdString();
        }
    }
}

// ---- Files assembled by hand from the public description ----

// An array of one text and a second reference to it: heads, shared strings, the class chain
// with its NSObject reference, the "+" string and an object reference, all little endian.
TEST(CBTypedStreamContainerTest, AHandAssembledArrayReadsAndOurWriterWritesTheSameBytes)
{
    // Strings and objects are numbered separately from 0 in order of first appearance, and a
    // reference is 0x92 plus the number. 92 is thus string 0, "@"; 94 is object 2, NSObject; 95 is
    // object 3, the text. Position decides which of the two tables is meant. 84 opens something
    // new, 85 is nil and 86 ends an object.
    const QByteArray fixture = hexBytes("040b" "73747265616d7479706564" "81e803" // version, "streamtyped", 1000
                                        "840140"                                  // type "@" (string 0)
                                        "84"                                      // new object 0
                                        "8484074e534172726179" "00"               // class NSArray v0 (object 1)
                                        "8484084e534f626a656374" "00"             // class NSObject v0 (object 2)
                                        "85"                                      // no superclass
                                        "840169" "02"                             // type "i", count 2
                                        "92" "84"                                 // type "@", new object 3
                                        "8484084e53537472696e67" "01"             // class NSString v1 (object 4)
                                        "94"                                      // superclass: object 2
                                        "84012b" "026162"                         // type "+", "ab"
                                        "86"                                      // end of the text
                                        "92" "95"                                 // type "@", object 3 again
                                        "86");                                    // end of the array
    const CBOldValue array = readRoot(fixture);
    ASSERT_EQ(array.elements().size(), 2);
    EXPECT_EQ(array.elements()[0].toText(), QStringLiteral("ab"));
    EXPECT_TRUE(array.elements()[0].sameObject(array.elements()[1]));

    const int key = 0;
    CBTypedStreamWriter writer;
    writer.encodeArray(2, [&] {
        writer.encodeText(QStringLiteral("ab"), &key);
        writer.encodeText(QStringLiteral("ab"), &key);
    });
    // Round trips can't notice a mistake that reader and writer share; comparing with bytes made
    // without the writer can. Hex is compared so that a failure prints readable digits.
    EXPECT_EQ(writer.data().toHex(), fixture.toHex());
}

// A root object in both byte orders: version "I" 8, application version "I" 4, next ID "I" 1000
// (a two-byte integer), then three nil objects.
TEST(CBTypedStreamContainerTest, AHandAssembledRootReadsInBothByteOrders)
{
    // The two streams differ in the signature, "streamtyped" or "typedstream", and in the order of
    // the two bytes of 1000, e8 03 or 03 e8. Single bytes and references are the same in both.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"little endian", hexBytes("040b" "73747265616d7479706564" "81e803"
                                   "840140" "84"
                                   "84840a43424461746162617365" "00" // class CBDatabase v0 (string 1, object 1)
                                   "8484084e534f626a656374" "00" "85" // NSObject (object 2)
                                   "840149" "08"                       // type "I" (string 3), 8
                                   "95" "04"                           // "I" again (0x92 + 3), 4
                                   "95" "81e803"                       // "I", 1000
                                   "92" "85" "92" "85" "92" "85"       // three nil objects
                                   "86")},
        {"big endian", hexBytes("040b" "747970656473747265616d" "8103e8"
                                "840140" "84"
                                "84840a43424461746162617365" "00"
                                "8484084e534f626a656374" "00" "85"
                                "840149" "08" "95" "04" "95" "8103e8"
                                "92" "85" "92" "85" "92" "85" "86")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Points the defaults at an empty list for this pass, so that the root is judged by its
        // own bytes alone.
        CBDefaultListsScope noDefaults(plistOf(""));
        try {
            const auto root = CBOldDatabase::unarchiveOrThrow(c.bytes);
            ASSERT_TRUE(root);
            EXPECT_EQ(root->archiveVersion, 8u);
            EXPECT_EQ(root->appArchiveVersion, 4u);
            EXPECT_TRUE(root->empty());
            // At least, not equal: the counter belongs to the process, and other tests may already
            // have taken it past 1000.
            EXPECT_GE(CBOldDatabase::currentUniqueID(), 1000u);
        } catch (const CBException& e) {
            ADD_FAILURE() << e.reason().toStdString();
        }
    }
}

// ---- Versions and the ID counter ----

TEST(CBTypedStreamContainerTest, VersionsOutsideTheAcceptedRangesAreRefusedWithTheirReason)
{
    // One version at a time is moved out of range. For the archive version 8 passes while 7 and 9
    // fail; for the application version 4 and 11 pass while 3 and 12 fail.
    const struct
    {
        uint32_t archive;
        uint32_t app;
        bool readable;
    } cases[] = {
        {7, 11, false}, {8, 11, true}, {9, 11, false}, {8, 3, false}, {8, 4, true}, {8, 12, false},
    };
    CBDefaultListsScope noDefaults(plistOf(""));
    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("archive %1, application %2").arg(c.archive).arg(c.app).toStdString());
        // The runner is shared and its record of alerts grows from pass to pass, so the length is
        // noted here and the alerts of this pass are cut out afterwards.
        const int waitsBefore = int(runner.waits().size());
        // The answer has to be queued before the reading starts, as the alert comes up inside
        // unarchive().
        if (!c.readable)
            runner.answerAlert(CBAlertFirstButtonReturn);
        // unarchive() turns a failure into an alert and a null result. unarchiveOrThrow(), called
        // below on the same bytes, hands the exception to the caller, which lets its name be
        // checked.
        const auto root = CBOldDatabase::unarchive(rootFile(c.archive, c.app, 1));
        const QList<CBModalWait> waits = runner.waits().mid(waitsBefore);
        if (c.readable) {
            ASSERT_TRUE(root);
            EXPECT_EQ(root->archiveVersion, c.archive);
            EXPECT_EQ(root->appArchiveVersion, c.app);
            EXPECT_TRUE(waits.isEmpty());
        } else {
            EXPECT_FALSE(root);
            try {
                CBOldDatabase::unarchiveOrThrow(rootFile(c.archive, c.app, 1));
                ADD_FAILURE() << "read without complaint";
            } catch (const CBTypedStreamError& e) {
                EXPECT_EQ(e.name(), QStringLiteral("ArchiveVersion"));
            }
            ASSERT_EQ(waits.size(), 1);
            EXPECT_EQ(waits[0].title, QStringLiteral("Opening collection failed"));
            EXPECT_EQ(waits[0].text, QStringLiteral("The collection you are trying to open cannot be read. The problem "
                                                    "reported is: The version of the collection file cannot be read "
                                                    "by this version of the application."));
        }
    }
    // One answer was queued for each of the four refused files, so any left over would mean that
    // an alert did not appear.
    EXPECT_EQ(runner.pendingAnswerCount(), 0);
    // The runner outlives the test, so scripted mode has to be switched off again for those that
    // come after.
    runner.setScripted(false);
}

// With a counter at 1000 the first file stores 1500, and the default value made on reading gets
// 1501. The second file stores 3, which is ignored, so its value gets 1502 and the next request
// 1503.
TEST(CBTypedStreamContainerTest, TheStoredNextIDRaisesTheCounterAndNeverLowersIt)
{
    CBDefaultListsScope defaults(plistOf("<key>formats</key><array><string>CD</string></array>\n"));
    // Expected IDs are worked out from the current counter, because it is process-wide and depends
    // on the tests run before.
    const uint32_t start = CBOldDatabase::currentUniqueID();
    const uint32_t higher = start + 500;

    auto root = CBOldDatabase::unarchiveOrThrow(rootFile(8, 11, higher));
    ASSERT_TRUE(root);
    // The default value made while reading takes the first ID after the stored one.
    ASSERT_EQ(root->lookupLists.value(QStringLiteral("formats"))->items.size(), 1);
    EXPECT_EQ(root->lookupLists.value(QStringLiteral("formats"))->items[0]->OID, higher + 1);

    const uint32_t now = CBOldDatabase::currentUniqueID();
    root = CBOldDatabase::unarchiveOrThrow(rootFile(8, 11, 3));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->lookupLists.value(QStringLiteral("formats"))->items[0]->OID, now + 1);
    // The request itself moves the counter on before answering, so the result is one past the ID
    // just given to the default value.
    EXPECT_EQ(CBOldDatabase::nextUniqueID(), now + 2);
}

// ---- Default lists and the registry ----

TEST(CBTypedStreamContainerTest, DefaultListsTakeTextsAndNamedEntriesAndAFileListReplacesThemWhole)
{
    // "formats" is also in the file and must lose its defaults, "studios" has one usable entry and
    // one with an empty display name, and "tags" offers a sort name to a class that has none.
    CBDefaultListsScope defaults(plistOf(
        "<key>formats</key><array><string>CD</string><string>LP</string></array>\n"
        "<key>studios</key><array>\n"
        "  <dict><key>displayName</key><string>The Hit Factory</string><key>sortName</key><string>Hit Factory</string></dict>\n"
        "  <dict><key>displayName</key><string></string><key>sortName</key><string>Nothing</string></dict>\n"
        "</array>\n"
        "<key>tags</key><array><dict><key>displayName</key><string>Live</string><key>sortName</key><string>Ignored</string></dict></array>\n"));
    const auto root = CBOldDatabase::unarchiveOrThrow(rootFile(8, 11, 1, [](CBTypedStreamWriter& w) {
        w.encodeDictionary(1, [&] {
            w.encodeText(QStringLiteral("formats"));
            writeList(w, QStringLiteral("formats"), {{QStringLiteral("CBSortableLookupItem"), 77, QStringLiteral("Cassette")}});
        });
    }));
    ASSERT_TRUE(root);

    const auto formats = root->lookupLists.value(QStringLiteral("formats"));
    ASSERT_TRUE(formats);
    // One value and not three: CD and LP are not merged into the list that came from the file.
    ASSERT_EQ(formats->items.size(), 1);
    EXPECT_EQ(formats->items[0]->OID, 77u);
    // Values read from a file must point back to the database that holds them, as a plain pointer
    // to the root.
    EXPECT_EQ(formats->items[0]->database, root.get());

    const auto studios = root->lookupLists.value(QStringLiteral("studios"));
    ASSERT_TRUE(studios);
    ASSERT_EQ(studios->items.size(), 1) << "an entry without a display name makes nothing";
    auto studio = std::dynamic_pointer_cast<CBOldSortableLookupItem>(studios->items[0]);
    ASSERT_TRUE(studio);
    EXPECT_EQ(studio->displayName, QStringLiteral("The Hit Factory"));
    // The sortName of the entry ends up in name, the field used for sorting, and not in
    // displayName.
    EXPECT_EQ(studio->name, QStringLiteral("Hit Factory"));

    // "tags" holds plain values, which have no sort name to set.
    const auto tags = root->lookupLists.value(QStringLiteral("tags"));
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->items.size(), 1);
    // The cast gives null because the value is of the plain class, so the sort name in its entry
    // has nowhere to go and is passed over.
    EXPECT_EQ(std::dynamic_pointer_cast<CBOldSortableLookupItem>(tags->items[0]), nullptr);
    EXPECT_EQ(tags->items[0]->itemTitle(), QStringLiteral("Live"));
}

TEST(CBTypedStreamContainerTest, ListsOfTheFileKeepValuesOfAnotherClassAndListsTheRegistryLacks)
{
    CBDefaultListsScope noDefaults(plistOf(""));
    const auto root = CBOldDatabase::unarchiveOrThrow(rootFile(8, 11, 1, [](CBTypedStreamWriter& w) {
        // Each key in the dictionary repeats the name stored in the list itself.
        w.encodeDictionary(2, [&] {
            w.encodeText(QStringLiteral("artists"));
            writeList(w, QStringLiteral("artists"), {{QStringLiteral("CBLookupItem"), 3, QStringLiteral("Plain")}});
            w.encodeText(QStringLiteral("myownlist"));
            writeList(w, QStringLiteral("myownlist"), {{QStringLiteral("CBLookupItem"), 4, QStringLiteral("Mine")}});
        });
    }));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->lookupLists.value(QStringLiteral("artists"))->items.size(), 1);
    // The plain value is kept as it was stored and not turned into a person, so code that goes
    // through such a list can't assume the class that the registry names.
    EXPECT_FALSE(CBOldListManager::valueIsOfItemClass(*root->lookupLists.value(QStringLiteral("artists"))->items[0],
                                                 QStringLiteral("CBOldPersonLookupItem")));
    // A list unknown to the registry still survives reading, though itemWithName() throws for one,
    // as the next test shows.
    ASSERT_TRUE(root->lookupLists.value(QStringLiteral("myownlist")));
    EXPECT_EQ(root->lookupLists.value(QStringLiteral("myownlist"))->items.size(), 1);
}

TEST(CBTypedStreamContainerTest, FindingAValueByNameAndMakingOne)
{
    CBOldDatabase root;
    CBOldListManager& registry = CBOldListManager::listManager();
    // Nothing is called this in the empty database yet, so the call makes the value and puts it in
    // the list.
    auto made = registry.itemWithName(QStringLiteral("Miles Davis"), QStringLiteral("musicians"), root);
    ASSERT_TRUE(made);
    EXPECT_TRUE(CBOldListManager::valueIsOfItemClass(*made, QStringLiteral("CBOldMusicianLookupItem")));
    // The class check accepts base classes too: a musician passes as a person. The unrelated list
    // class on the next line must not.
    EXPECT_TRUE(CBOldListManager::valueIsOfItemClass(*made, QStringLiteral("CBOldPersonLookupItem")));
    EXPECT_FALSE(CBOldListManager::valueIsOfItemClass(*made, QStringLiteral("CBOldLookupList")));
    // The search ignores case and returns the value made above, so a second spelling does not
    // create a second value.
    EXPECT_EQ(registry.itemWithName(QStringLiteral("miles davis"), QStringLiteral("musicians"), root), made);
    EXPECT_EQ(registry.itemWithName(QString(), QStringLiteral("musicians"), root), nullptr);

    // Two values whose names differ only in case: the later one answers.
    const auto list = root.autoCreatedLookupList(QStringLiteral("labels"));
    // The 0 asks the constructor for a new ID. It can't be kept as the ID, because addItem()
    // refuses 0, as seen at the end of this test.
    auto first = std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("Blue Note"));
    auto second = std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("BLUE NOTE"));
    list->addItem(first);
    list->addItem(second);
    EXPECT_EQ(list->objectForName(QStringLiteral("blue note")), second);
    // The sort name matches too.
    auto sorted = std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("The Beatles"));
    sorted->name = QStringLiteral("Beatles");
    list->addItem(sorted);
    // The display name is "The Beatles", so only the sort name can have matched.
    EXPECT_EQ(list->objectForName(QStringLiteral("beatles")), sorted);
    // The name is taken, so the new value is dropped and the existing one returned, the same one
    // that objectForName() finds for this name.
    EXPECT_EQ(list->insertIfUnique(std::make_shared<CBOldSortableLookupItem>(0, QStringLiteral("blue note"))), second);

    // A value without an ID is refused; a list the registry lacks cannot make values.
    auto noID = std::make_shared<CBOldLookupItem>();
    // Set by hand after construction, so that the value has no ID whatever the constructor gave
    // it.
    noID->OID = 0;
    EXPECT_THROW(list->addItem(noID), CBException);
    EXPECT_THROW(registry.itemWithName(QStringLiteral("x"), QStringLiteral("nosuchlist"), root), CBException);
}

TEST(CBTypedStreamContainerTest, TheBundledDefaultListsNameOnlyListsOfTheRegistry)
{
    const QString bundled = QStringLiteral(":/resources/DefaultLookups.plist");
    ASSERT_TRUE(QFile::exists(bundled));
    // No scope is in force and the file stores nil for its lists, so the lists found here come
    // from the bundled defaults.
    const auto root = CBOldDatabase::unarchiveOrThrow(rootFile(8, 11, 1));
    ASSERT_TRUE(root);
    // Without this an empty result would skip the loop and pass with nothing checked.
    EXPECT_FALSE(root->lookupLists.isEmpty());
    for (auto it = root->lookupLists.cbegin(); it != root->lookupLists.cend(); ++it) {
        const CBOldListInfo* info = CBOldListManager::listManager().infoForList(it.key());
        // Stops before info is used below; it is null for a list that the registry does not know.
        ASSERT_TRUE(info) << it.key().toStdString();
        for (const auto& value : it.value()->items)
            EXPECT_TRUE(CBOldListManager::valueIsOfItemClass(*value, info->itemClass)) << it.key().toStdString();
    }
}
