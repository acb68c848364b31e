// Damaged and hostile collection files of the previous generation: each must end in the reader's
// error (and through the entry point in the alert), never in a crash, a hang or a huge allocation.

#include "CBTypedStreamWriter.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldDatabaseUnarchiver.h"

#include "platform/CBModalRunner.h"

#include "CBTestPaths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <sys/stat.h>

namespace {

// A root object whose root-objects field `rootObjects` writes; versions 8 and 11.
QByteArray rootWith(const std::function<void(CBTypedStreamWriter&)>& rootObjects)
{
    // The root takes entry 0 of the object table, CBDatabase 1 and NSObject 2, so the first object
    // that `rootObjects` opens is entry 3. The numbers in the cases below start from there.
    CBTypedStreamWriter writer;
    writer.encodeRecord(nullptr, {{QStringLiteral("CBDatabase"), 0}}, [&] {
        writer.encodeUInt32(8);
        writer.encodeUInt32(11);
        writer.encodeUInt32(1);
        rootObjects(writer);
        writer.encodeNil();
        writer.encodeNil();
    });
    return writer.data();
}

// A small file that uses every container piece: shared strings and classes, references,
// texts, numbers, dates, a dictionary of lists with values.
QByteArray smallValidFile()
{
    // Only the address counts: as the key of both "genres" texts it turns the second one into a
    // reference to the first.
    const int shared = 0;
    CBTypedStreamWriter writer;
    writer.encodeRecord(nullptr, {{QStringLiteral("CBDatabase"), 0}}, [&] {
        writer.encodeUInt32(8);
        writer.encodeUInt32(11);
        writer.encodeUInt32(40);
        writer.encodeArray(0, {}, nullptr, true);
        writer.encodeDictionary(1, [&] {
            writer.encodeText(QStringLiteral("genres"), &shared);
            writer.encodeRecord(nullptr, {{QStringLiteral("CBLookupList"), 0}}, [&] {
                writer.encodeText(QStringLiteral("genres"), &shared);
                writer.encodeArray(2, [&] {
                    // The two numbers take different integer forms: 7 is the single byte 07, 300
                    // (0x012c) is 81 2c 01. The second item writes one class reference instead of
                    // the whole chain.
                    for (uint32_t oid : {7u, 300u}) {
                        writer.encodeRecord(nullptr, {{QStringLiteral("CBSortableLookupItem"), 0},
                                                      {QStringLiteral("CBLookupItem"), 0},
                                                      {QStringLiteral("CBDatabaseObject"), 0}},
                                            [&] {
                                                writer.encodeUInt32(oid);
                                                // Six characters but seven bytes in UTF-8; the
                                                // length in the file counts bytes.
                                                writer.encodeText(QStringLiteral("Jazz \u00e9"));
                                                writer.encodeNil();
                                                writer.encodeText(QStringLiteral("The"));
                                            });
                    }
                }, nullptr, true);
            });
        }, nullptr, true);
        writer.encodeArray(0, {}, nullptr, true);
    });
    return writer.data();
}

// The reason of the reader's error; "<...>" when something else happened.
QString readerError(const QByteArray& bytes)
{
    // A bare reason comes only from CBTypedStreamError. The other outcomes start with '<', so a
    // test can tell them apart by the first character.
    try {
        CBOldDatabase::unarchiveOrThrow(bytes);
        return QStringLiteral("<read without complaint>");
    } catch (const CBTypedStreamError& e) {
        return e.reason();
    } catch (const std::exception& e) {
        return QStringLiteral("<another exception: %1>").arg(QString::fromUtf8(e.what()));
    }
}

} // namespace

TEST(CBTypedStreamHostileTest, TheSmallFileReads)
{
    // The next two tests cut and change this file, so it has to be valid: otherwise every
    // truncation would fail for the wrong reason and still pass the test.
    const auto root = CBOldDatabase::unarchiveOrThrow(smallValidFile());
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->lookupLists.value(QStringLiteral("genres")));
    EXPECT_EQ(root->lookupLists.value(QStringLiteral("genres"))->items.size(), 2);
}

TEST(CBTypedStreamHostileTest, EveryTruncationOfASmallFileFails)
{
    const QByteArray file = smallValidFile();
    // Runs from the empty file up to one byte short, where only the root record's end tag is
    // missing. Even that cut has to fail.
    for (qsizetype length = 0; length < file.size(); ++length) {
        const QString reason = readerError(file.left(length));
        EXPECT_FALSE(reason.startsWith(QLatin1Char('<'))) << "cut at " << length << " of " << file.size() << ": "
                                                         << reason.toStdString();
    }
}

// Each byte of a small file replaced by each tag and by values at the edges of the head ranges:
// the file still reads or ends in the reader's own error.
TEST(CBTypedStreamHostileTest, EverySingleByteChangeReadsOrEndsInTheReadersError)
{
    const QByteArray file = smallValidFile();
    // 0x81 to 0x86 are the tags. 0x7f (127) and 0x92 (-110) are the ends of the one-byte integer
    // range, 0x80 and 0x91 lie outside it, and 0xff is -1 within it.
    const uint8_t replacements[] = {0x00, 0x01, 0x7f, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x91, 0x92, 0xff};
    for (qsizetype at = 0; at < file.size(); ++at) {
        for (uint8_t byte : replacements) {
            QByteArray changed = file;
            changed[at] = char(byte);
            const QString reason = readerError(changed);
            // A change inside a text or a number can leave a readable file, so reading is accepted
            // here. It needs its own condition because that outcome also begins with '<'.
            EXPECT_TRUE(!reason.startsWith(QLatin1Char('<')) || reason == QLatin1String("<read without complaint>"))
                << "byte " << at << " as " << int(byte) << ": " << reason.toStdString();
        }
    }
}

TEST(CBTypedStreamHostileTest, HostileFilesEndInTheReadersError)
{
    // Each case names a part of the reason it expects, so a file refused for some other reason
    // fails the test.
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* reason; // a part of the reader's reason
    } cases[] = {
        {"empty", QByteArray(), "is empty"},
        {"not an archive", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"), "not a collection archive"},
        {"a keyed archive", QByteArray("bplist00\xd4\x01\x02\x03\x04\x05\x06", 15), "not a collection archive"},
        {"another streamer version", QByteArray("\x03\x0bstreamtyped\x81\xe8\x03", 16), "not a collection archive"},
        {"an array count of 2^31", rootWith([](CBTypedStreamWriter& w) { w.encodeArray(INT_MIN, {}); }), "array of -2147483648"},
        {"an array count beyond the bytes", rootWith([](CBTypedStreamWriter& w) { w.encodeArray(INT_MAX, {}); }), "array of 2147483647"},
        {"a dictionary count beyond the bytes",
         rootWith([](CBTypedStreamWriter& w) { w.encodeDictionary(1 << 30, {}); }), "dictionary of 1073741824"},
        {"a text longer than the file", rootWith([](CBTypedStreamWriter& w) {
             // The length announces 2147483647 bytes, but only the root's two nils and its end tag
             // follow. The text needs no endObject, as the reader should stop at the length.
             w.beginObject(nullptr, {{QStringLiteral("NSString"), 1}});
             w.writeTypeString("+");
             w.writeInteger(INT_MAX);
         }), "ends too early"},
        {"10,000 nested arrays", rootWith([](CBTypedStreamWriter& w) {
             // Each array holds just the next one, so the depth grows by one per turn. The end
             // tags follow the innermost nil, which leaves the depth as the only thing wrong.
             for (int i = 0; i < 10000; ++i) {
                 w.beginObject(nullptr, {{QStringLiteral("NSArray"), 0}});
                 w.encodeInt32(1);
             }
             w.encodeNil();
             for (int i = 0; i < 10000; ++i)
                 w.endObject();
         }), "deeper than 256"},
        {"a reference to an unknown object", rootWith([](CBTypedStreamWriter& w) { w.encodeObjectReference(500); }), "object it does not hold"},
        {"a reference to an unknown string", rootWith([](CBTypedStreamWriter& w) { w.writeInteger(-110 + 90); }), "string it does not hold"},
        {"an array holding itself", rootWith([](CBTypedStreamWriter& w) {
             // Taken before beginObject, which gives the new object exactly this number, 3 here.
             // The reference inside then points at an array whose elements are still being read.
             const int self = w.objectTableSize();
             w.beginObject(nullptr, {{QStringLiteral("NSArray"), 0}});
             w.encodeInt32(1);
             w.encodeObjectReference(self);
             w.endObject();
         }), "not read yet"},
        {"a dictionary holding itself", rootWith([](CBTypedStreamWriter& w) {
             const int self = w.objectTableSize();
             w.beginObject(nullptr, {{QStringLiteral("NSMutableDictionary"), 0}, {QStringLiteral("NSDictionary"), 0}});
             w.encodeInt32(1);
             w.encodeText(QStringLiteral("me"));
             w.encodeObjectReference(self);
             w.endObject();
         }), "not read yet"},
        {"a record owning itself", rootWith([](CBTypedStreamWriter& w) {
             w.encodeArray(1, [&] {
                 // Taken inside the callback, when the array and its class NSArray already hold
                 // entries 3 and 4, so the record becomes 5. Taken outside, it would be the
                 // array's own number.
                 const int self = w.objectTableSize();
                 w.encodeRecord(nullptr, {{QStringLiteral("CBLookupItem"), 0}, {QStringLiteral("CBDatabaseObject"), 0}},
                                [&] {
                                    w.encodeUInt32(1);
                                    w.encodeObjectReference(self); // its display name
                                });
             });
         }), "not read yet"},
        {"a class where an object belongs", rootWith([](CBTypedStreamWriter& w) {
             w.encodeArray(2, [&] {
                 w.encodeText(QStringLiteral("x"));
                 // The text is entry 5 and its class NSString 6; NSObject was already known and
                 // added nothing. The size is now 7, so 7 - 1 names the class.
                 w.encodeObjectReference(w.objectTableSize() - 1); // the NSString class
             });
         }), "where an object belongs"},
        {"a class its own superclass", rootWith([](CBTypedStreamWriter& w) {
             w.encodeNil();
             w.writeTypeString("@");
             w.writeByte(0x84); // a new object
             // writeByte does not count the object opened above, so the table size is still that
             // object's own number, 3. Its class is therefore 4, and the superclass reference
             // below is written as -106.
             const int cls = w.objectTableSize() + 1;
             w.writeByte(0x84); // a new class, whose superclass is itself
             w.writeSharedString("NSLoop");
             w.writeInteger(0);
             w.writeInteger(-110 + cls);
             w.endObject();
         }), "its own superclass"},
        {"an unknown class", rootWith([](CBTypedStreamWriter& w) {
             w.encodeRecord(nullptr, {{QStringLiteral("NSWindow"), 0}}, {});
         }), "unknown class NSWindow"},
        {"a record with fields left over", rootWith([](CBTypedStreamWriter& w) {
             // The count says 0 but a number follows, so the reader meets a value where the end
             // tag should be.
             w.encodeArray(0, [&] { w.encodeUInt32(5); });
         }), "holds more than its class reads"},
        {"a number of an unknown type", rootWith([](CBTypedStreamWriter& w) {
             // The writer's number calls offer only "i" and "d", so a structure encoding has to be
             // put together from raw pieces.
             w.beginObject(nullptr, {{QStringLiteral("NSNumber"), 0}, {QStringLiteral("NSValue"), 0}});
             w.writeTypeString("*");
             w.writeByte(0x84);
             w.writeSharedString("{?=ii}");
             w.endObject();
         }), "number of an unknown type"},
        {"the root is a text", [] {
             // Built without rootWith, which would wrap the text in a CBDatabase record.
             CBTypedStreamWriter w;
             w.encodeText(QStringLiteral("CBDatabase"));
             return w.data();
         }(), "holds no collection"},
        {"the version stored as a signed number", [] {
             CBTypedStreamWriter w;
             // The value 8 is the usual one and only the type code differs, so the type string
             // alone has to cause the refusal.
             w.encodeRecord(nullptr, {{QStringLiteral("CBDatabase"), 0}}, [&] { w.encodeInt32(8); });
             return w.data();
         }(), "type \"i\" was found where type \"I\""},
        {"a root object list that is a text", rootWith([](CBTypedStreamWriter& w) { w.encodeText(QStringLiteral("no")); }), "rootObjects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = readerError(c.bytes);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
}

// A date's seconds beyond any calendar the program holds are refused by the reader, not turned
// into a time (a bare conversion of such a double is undefined). The ten-album file with one byte
// of an album's last-edited date changed holds -8.9e282 s there.
TEST(CBTypedStreamHostileTest, ADateOutOfRangeIsRefused)
{
    QFile fixture(CBTestPaths::fixtures("/olddb/Ten Albums.qdb"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray tenAlbums = fixture.readAll();
    ASSERT_GT(tenAlbums.size(), 2601);
    // The intact file has to read, so that the refusal below can be put down to the one changed
    // byte.
    EXPECT_EQ(readerError(tenAlbums), QStringLiteral("<read without complaint>"));
    QByteArray damaged = tenAlbums;
    // This is the last byte of a little endian double, holding the sign and the high exponent
    // bits. 0xFA makes the number negative, with an exponent of 2^939.
    damaged[2601] = char(0xFA);

    // NaN needs its own case because ordered comparisons with it are false, so a test for "too
    // small or too large" lets it through. -1.0e16 s would be -1.0e19 ms, past the 64-bit limit of
    // about 9.2e18. Infinity is written as a plain NSDate, the other dates built here as calendar
    // dates.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"the ten-album file, byte 2601 as 0xFA", damaged},
        {"not a number", rootWith([](CBTypedStreamWriter& w) { w.encodeDate(std::nan("")); })},
        {"infinity", rootWith([](CBTypedStreamWriter& w) { w.encodeDate(HUGE_VAL, false); })},
        {"minus infinity", rootWith([](CBTypedStreamWriter& w) { w.encodeDate(-HUGE_VAL); })},
        {"past the limit", rootWith([](CBTypedStreamWriter& w) { w.encodeDate(1.0e11 + 1.0); })},
        {"beyond a count of milliseconds", rootWith([](CBTypedStreamWriter& w) { w.encodeDate(-1.0e16); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(readerError(c.bytes).contains(QLatin1String("date out of range"))) << readerError(c.bytes).toStdString();
    }
    // At the limit it is a date.
    EXPECT_TRUE(readerError(rootWith([](CBTypedStreamWriter& w) { w.encodeDate(-1.0e11); })).contains(QLatin1String("rootObjects")));
}

TEST(CBTypedStreamHostileTest, TheEntryPointTurnsAFailureIntoTheAlert)
{
    // The last case keeps 60 bytes: the cut falls right after the length 14 of the class name
    // NSMutableArray, before its first letter.
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"empty", QByteArray(), QStringLiteral("The collection file is empty.")},
        {"not an archive", QByteArray("hello, world, this is text"), QStringLiteral("The file is not a collection archive.")},
        {"cut short", smallValidFile().left(60), QStringLiteral("The collection file ends too early.")},
    };
    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The runner is shared and keeps earlier waits, so the count is taken first and only the
        // waits added by this call are checked.
        const int waitsBefore = int(runner.waits().size());
        // Queued before the call, because the alert is answered while unarchive is still running.
        runner.answerAlert(CBAlertFirstButtonReturn);
        EXPECT_EQ(CBOldDatabase::unarchive(c.bytes), nullptr);
        const QList<CBModalWait> waits = runner.waits().mid(waitsBefore);
        ASSERT_EQ(waits.size(), 1);
        EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
        EXPECT_EQ(waits[0].title, QStringLiteral("Opening collection failed"));
        EXPECT_EQ(waits[0].text,
                  QStringLiteral("The collection you are trying to open cannot be read. The problem reported is: ") + c.reason);
    }
    // Every queued answer was used, so none is left over to answer an alert in a later test.
    EXPECT_EQ(runner.pendingAnswerCount(), 0);
    runner.setScripted(false);
}

TEST(CBTypedStreamHostileTest, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("old.qdb"));
    QFile file(regular);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(smallValidFile());
    file.close();
    // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
    // reader without a check of the file type would hang.
    const QString fifo = dir.filePath(QStringLiteral("fifo.qdb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QString error;
    const std::optional<QByteArray> bytes = CBOldDatabase::readArchiveFile(regular, &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    EXPECT_EQ(*bytes, smallValidFile());
    // /dev/zero never reports an end, so reading it whole would go on until memory runs out.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path(), dir.filePath(QStringLiteral("missing.qdb"))}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared so that the message for the previous path cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(CBOldDatabase::readArchiveFile(path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
