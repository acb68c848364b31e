/*
 * Checks a key-value store that lays the user's stored values over registered fallbacks and saves
 * the stored ones to a property list file. Most tests set values on one instance, call
 * synchronize, and open a second instance on the same path to see what really reached the file.
 * Others put broken content or an obstacle at the path and check that nothing is lost and that a
 * warning is given. The last tests use the one shared standard instance, whose file path must be
 * chosen before its first use and which a reset empties without replacing the object.
 */
#include "CBFreshUserDefaults.h"
#include "CBWarningCatcher.h"
#include "platform/CBPropertyList.h"
#include "platform/CBUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// A missing file and an empty one both give an empty array, so comparing for equality with
// non-empty bytes fails for either.
QByteArray fileBytesOrEmpty(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly empties a file that is already there. A failed ASSERT returns from this
// helper but not from the test that called it; the test is still marked as failed.
void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class CBUserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The two folders in this path do not exist when a test starts, so a synchronize that has
    // something to write must also create them.
    QString path() const { return dir.filePath(QStringLiteral("config/Music Archivist/preferences.plist")); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CBUserDefaultsTest, StoredValuesOverRegisteredAndNilRemoves)
{
    CBUserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("kPreferencesTreeType"), QStringLiteral("registered")},
                               {QStringLiteral("kPreferencesBackupDays"), 7}});
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("kPreferencesTreeType")), QStringLiteral("registered"));

    defaults.setObject(QStringLiteral("stored"), QStringLiteral("kPreferencesTreeType"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("kPreferencesTreeType")), QStringLiteral("stored"));
    // Registering later does not hide a stored value.
    defaults.registerDefaults({{QStringLiteral("kPreferencesTreeType"), QStringLiteral("again")}});
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("kPreferencesTreeType")), QStringLiteral("stored"));

    // An invalid QVariant stands for nil and removes the stored value. What shows then is the
    // registered value as last registered, "again" and not "registered".
    defaults.setObject(QVariant(), QStringLiteral("kPreferencesTreeType"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("kPreferencesTreeType")), QStringLiteral("again"));

    defaults.setObject(30, QStringLiteral("kPreferencesBackupDays"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kPreferencesBackupDays")), 30);
    defaults.removeObjectForKey(QStringLiteral("kPreferencesBackupDays"));
    // The second registerDefaults call above named just the other key, and 7 is still here:
    // registering merges key by key and does not replace the earlier set.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kPreferencesBackupDays")), 7);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("never set")).isValid());
}

// Flags and numbers come as strings or numbers; each getter reads either. Checked in memory and
// after a reload, where numbers come back as the file's types.
TEST_F(CBUserDefaultsTest, TypedGettersReadStringsAndNumbers)
{
    // The three readings of a value are independent. "YES" is true but 0 as a number, "0.5" is
    // true though its integer is 0, and " 12abc" gives 12 because leading space is skipped and
    // reading stops at the first letter. Decimals are cut, not rounded: 2.9 gives 2. Lists and
    // dictionaries give false, 0 and an empty text.
    const struct
    {
        // Also serves as the key the value is stored under, so the names must be unique.
        const char* name;
        QVariant value;
        bool asBool;
        qlonglong asInteger;
        double asDouble;
        const char* asString;
    } cases[] = {
        {"string one", QStringLiteral("1"), true, 1, 1.0, "1"},
        {"string zero", QStringLiteral("0"), false, 0, 0.0, "0"},
        {"string YES", QStringLiteral("YES"), true, 0, 0.0, "YES"},
        {"string true", QStringLiteral("true"), true, 0, 0.0, "true"},
        {"string no", QStringLiteral("no"), false, 0, 0.0, "no"},
        {"number then text", QStringLiteral(" 12abc"), true, 12, 12.0, " 12abc"},
        {"negative string", QStringLiteral("-3"), true, -3, -3.0, "-3"},
        {"decimal string", QStringLiteral("2.75"), true, 2, 2.75, "2.75"},
        {"fraction string", QStringLiteral("0.5"), true, 0, 0.5, "0.5"},
        {"empty string", QString(), false, 0, 0.0, ""},
        {"integer one", 1, true, 1, 1.0, "1"},
        {"integer zero", 0, false, 0, 0.0, "0"},
        {"large integer", qlonglong(1) << 40, true, qlonglong(1) << 40, double(qlonglong(1) << 40), "1099511627776"},
        {"real", 2.9, true, 2, 2.9, "2.9"},
        {"true", true, true, 1, 1.0, "1"},
        {"false", false, false, 0, 0.0, "0"},
        {"list", QVariantList{1}, false, 0, 0.0, ""},
        {"dictionary", QVariantMap{{QStringLiteral("a"), 1}}, false, 0, 0.0, ""},
    };
    {
        // The writing instance ends with this block, before another one opens the same file.
        CBUserDefaults defaults(path());
        for (const auto& c : cases)
            defaults.setObject(c.value, QString::fromLatin1(c.name));
        ASSERT_TRUE(defaults.synchronize());
    }
    // A path of its own, so that this instance loads nothing and holds the values just as they
    // were set.
    CBUserDefaults inMemory(dir.filePath(QStringLiteral("other.plist")));
    for (const auto& c : cases)
        inMemory.setObject(c.value, QString::fromLatin1(c.name));
    CBUserDefaults reloaded(path());
    // Both instances must answer alike, or a preference would read differently after the next
    // start of the program.
    for (CBUserDefaults* defaults : {&inMemory, &reloaded}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (defaults == &inMemory ? " in memory" : " reloaded"));
            const QString key = QString::fromLatin1(c.name);
            EXPECT_EQ(defaults->boolForKey(key), c.asBool);
            EXPECT_EQ(defaults->integerForKey(key), c.asInteger);
            EXPECT_DOUBLE_EQ(defaults->doubleForKey(key), c.asDouble);
            EXPECT_EQ(defaults->stringForKey(key), QString::fromLatin1(c.asString));
        }
        // The element was set as an int and may come back from the file as a 64-bit integer.
        // QVariant compares the two by value, so one expectation serves both instances.
        EXPECT_EQ(defaults->arrayForKey(QStringLiteral("list")), QVariantList{qlonglong(1)});
        // A getter for a list or a dictionary does not convert: a value of another kind gives an
        // empty result.
        EXPECT_TRUE(defaults->arrayForKey(QStringLiteral("string one")).isEmpty());
        EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("dictionary")).value(QStringLiteral("a")), qlonglong(1));
        EXPECT_TRUE(defaults->dictionaryForKey(QStringLiteral("list")).isEmpty());
        EXPECT_FALSE(defaults->boolForKey(QStringLiteral("missing")));
        EXPECT_EQ(defaults->stringForKey(QStringLiteral("missing")), QString());
    }
}

TEST_F(CBUserDefaultsTest, SecondInstanceReadsWhatTheFirstWrote)
{
    // In UTC and in whole seconds, because a property list date carries no fractions of a second
    // and the comparison below is exact.
    const QDateTime when(QDate(2022, 5, 4), QTime(3, 2, 1), Qt::UTC);
    {
        CBUserDefaults first(path());
        first.registerDefaults({{QStringLiteral("registered only"), true}});
        first.setObject(QStringLiteral("MyCollection"), QStringLiteral("kPreferencesLastOpenFileURL"));
        first.setObject(QVariantList{QStringLiteral("The"), QStringLiteral("A")}, QStringLiteral("kPreferencesTitleSort"));
        first.setObject(when, QStringLiteral("date"));
        // The length is given because the first byte is zero; without it the constructor would
        // stop there and make an empty array.
        first.setObject(QByteArray("\x00\xff", 2), QStringLiteral("data"));
        // Set and removed again before the first save, so the key must leave no trace in the file.
        first.setObject(QStringLiteral("gone"), QStringLiteral("removed"));
        first.setObject(QVariant(), QStringLiteral("removed"));
        ASSERT_TRUE(first.synchronize());
    }
    CBUserDefaults second(path());
    EXPECT_EQ(second.stringForKey(QStringLiteral("kPreferencesLastOpenFileURL")), QStringLiteral("MyCollection"));
    EXPECT_EQ(second.arrayForKey(QStringLiteral("kPreferencesTitleSort")),
              (QVariantList{QStringLiteral("The"), QStringLiteral("A")}));
    EXPECT_EQ(second.objectForKey(QStringLiteral("date")).toDateTime(), when);
    EXPECT_EQ(second.objectForKey(QStringLiteral("data")).toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_FALSE(second.objectForKey(QStringLiteral("removed")).isValid());
    // Registered defaults are not the user's values and are not written.
    EXPECT_FALSE(second.objectForKey(QStringLiteral("registered only")).isValid());
    // Reads the file without CBUserDefaults, to see the keys that were really written.
    const std::optional<QVariant> file = CBPropertyList::readFile(path());
    ASSERT_TRUE(file.has_value());
    // QMap returns its keys sorted, so the expected list is in that order and not in the order of
    // setting.
    EXPECT_EQ(file->toMap().keys(),
              (QStringList{QStringLiteral("data"), QStringLiteral("date"), QStringLiteral("kPreferencesLastOpenFileURL"),
                           QStringLiteral("kPreferencesTitleSort")}));
}

TEST_F(CBUserDefaultsTest, SynchronizeWritesOnlyWhenSomethingChanged)
{
    CBUserDefaults defaults(path());
    // With nothing to save, synchronize succeeds and does not even create the file.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(QFile::exists(path()));

    defaults.setObject(5, QStringLiteral("k"));
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(QFile::exists(path()));

    // Stand-in bytes show whether the file is written again.
    writeFileBytes(path(), "marker");
    EXPECT_TRUE(defaults.synchronize());
    // None of these three calls alters what is stored: the same value again, the removal of a key
    // that is not there, and nil for such a key. If one of them were taken for a change, the
    // marker would be overwritten.
    defaults.setObject(5, QStringLiteral("k"));
    defaults.removeObjectForKey(QStringLiteral("absent"));
    defaults.setObject(QVariant(), QStringLiteral("absent"));
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(fileBytesOrEmpty(path()), QByteArray("marker"));

    // The same number as text is a change.
    defaults.setObject(QStringLiteral("5"), QStringLiteral("k"));
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_NE(fileBytesOrEmpty(path()), QByteArray("marker"));
}

// A stored file that cannot be read is reported and left alone; only a later write of real changes
// replaces it.
TEST_F(CBUserDefaultsTest, MalformedStoredFileIsReportedAndNotOverwrittenByReading)
{
    // The first text breaks off in the middle of the XML. The second is a complete property list,
    // but its root is a list where a dictionary is needed.
    const QByteArray cases[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "<plist version=\"1.0\"><array><integer>1</integer></array></plist>",
    };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.toStdString());
        QTemporaryDir local;
        const QString file = local.filePath(QStringLiteral("preferences.plist"));
        writeFileBytes(file, content);
        // Must be in place before the defaults are constructed, since the file is read and the
        // warning given there.
        CBWarningCatcher warnings;
        {
            CBUserDefaults defaults(file);
            EXPECT_TRUE(warnings.all().contains(file)) << warnings.all().toStdString();
            defaults.registerDefaults({{QStringLiteral("a"), QStringLiteral("registered")}});
            EXPECT_EQ(defaults.stringForKey(QStringLiteral("a")), QStringLiteral("registered"));
            // Registering is not a change to be saved, so this succeeds without writing. The block
            // then ends before the bytes are compared, so the destructor is covered too.
            EXPECT_TRUE(defaults.synchronize());
        }
        EXPECT_EQ(fileBytesOrEmpty(file), content);

        // Starts again from the same broken file, this time with a real change, which does replace
        // it.
        CBUserDefaults defaults(file);
        defaults.setObject(QStringLiteral("new"), QStringLiteral("a"));
        ASSERT_TRUE(defaults.synchronize());
        CBUserDefaults reread(file);
        EXPECT_EQ(reread.stringForKey(QStringLiteral("a")), QStringLiteral("new"));
    }
}

// A value no property list can hold is refused when it is set, so it never blocks saving the rest;
// a text is stored without the characters XML cannot carry, as it will read back.
TEST_F(CBUserDefaultsTest, RefusesValuesThatCannotBeStored)
{
    CBUserDefaults defaults(path());
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("title"));
    CBWarningCatcher warnings;
    // The invalid element has no form in a property list. The whole list is refused and the
    // earlier "kept" stays. This differs from setting an invalid QVariant itself, which removes
    // the value.
    defaults.setObject(QVariantList{1, QVariant()}, QStringLiteral("title"));
    defaults.setObject(QVariantList{1, QVariant()}, QStringLiteral("list"));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("title"))) << warnings.all().toStdString();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("title")), QStringLiteral("kept"));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("list")).isValid());

    // The control character 0x07 and the code point U+FFFF are not allowed in XML and are dropped,
    // while the spaces around them stay. The space after \x07 also ends the hex escape.
    defaults.setObject(QString(u"bell\x07 and " + QChar(0xFFFF) + u"end"), QStringLiteral("odd"));
    // Checked before any save: the text is cut down when it is set, so memory and file agree.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("odd")), QStringLiteral("bell and end"));
    ASSERT_TRUE(defaults.synchronize());
    const CBUserDefaults reread(path());
    EXPECT_EQ(reread.stringForKey(QStringLiteral("title")), QStringLiteral("kept"));
    EXPECT_EQ(reread.stringForKey(QStringLiteral("odd")), QStringLiteral("bell and end"));
}

// When the file cannot be written the changes stay pending and a later synchronize still writes them.
TEST_F(CBUserDefaultsTest, FailedSynchronizeKeepsTheChanges)
{
    // An ordinary file in the place of the folder makes creating that folder fail for every user,
    // root included, which taking away permissions would not.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    writeFileBytes(blocker, "a file where a folder belongs");
    CBUserDefaults defaults(blocker + QStringLiteral("/preferences.plist"));
    defaults.setObject(1, QStringLiteral("k"));
    CBWarningCatcher warnings;
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_FALSE(warnings.all().isEmpty());
    // The failed save does not take the value out of memory.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("k")), 1);

    QFile::remove(blocker);
    // Nothing is set between the two calls, so this one can write the value only if the change was
    // still marked as pending.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(CBUserDefaults(defaults.filePath()).integerForKey(QStringLiteral("k")), 1);
}

TEST_F(CBUserDefaultsTest, RegistersDefaultsFromAFile)
{
    const QString good = dir.filePath(QStringLiteral("Defaults.plist"));
    ASSERT_TRUE(CBPropertyList::writeFile(good, QVariantMap{{QStringLiteral("kPreferencesBackupDays"), 14}}));
    const QString list = dir.filePath(QStringLiteral("List.plist"));
    ASSERT_TRUE(CBPropertyList::writeFile(list, QVariantList{1}));
    const QString broken = dir.filePath(QStringLiteral("Broken.plist"));
    writeFileBytes(broken, "<plist><dict>");

    CBUserDefaults defaults(path());
    CBWarningCatcher warnings;
    // Of the four files only this one has a dictionary at its root. The others are a list, an
    // unfinished text and a path without a file, and each is answered with false.
    EXPECT_TRUE(defaults.registerDefaultsFromFile(good));
    EXPECT_FALSE(defaults.registerDefaultsFromFile(list));
    EXPECT_FALSE(defaults.registerDefaultsFromFile(broken));
    EXPECT_FALSE(defaults.registerDefaultsFromFile(dir.filePath(QStringLiteral("missing.plist"))));
    // Still 14 after the three failures, so a refused file does not disturb what was registered
    // before.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kPreferencesBackupDays")), 14);
    EXPECT_EQ(fileBytesOrEmpty(broken), QByteArray("<plist><dict>"));
}

// Readers and writers on several threads at once; without the lock the maps break apart.
TEST_F(CBUserDefaultsTest, ManyThreadsReadAndWrite)
{
    CBUserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("shared"), 0}});
    std::vector<std::thread> threads;
    // The count must equal the number of threads. With a higher one arrive_and_wait would block
    // for ever. The latch lets all four begin together, so that their calls really overlap.
    std::latch start(4);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([&defaults, &start, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i) {
                defaults.setObject(i, QStringLiteral("t%1-%2").arg(t).arg(i));
                defaults.setObject(i, QStringLiteral("shared"));
                (void)defaults.integerForKey(QStringLiteral("shared"));
                // True for i = 0, 500, 1000 and 1500, so each thread saves four times while the
                // others go on writing.
                if (i % 500 == 0)
                    defaults.synchronize();
            }
        });
    }
    // All threads must end before the final save, or it could miss late writes, and before the
    // defaults they refer to go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(defaults.synchronize());
    CBUserDefaults reread(path());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread.integerForKey(QStringLiteral("t%1-1999").arg(t)), 1999);
    // The last write of each thread to this key is 1999, so whichever thread comes last, that is
    // the value left.
    EXPECT_EQ(reread.integerForKey(QStringLiteral("shared")), 1999);
}

TEST(CBUserDefaultsStandard, UsesThePathSetBeforeFirstUse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("standard.plist"));
    CBUserDefaults::setStandardFilePath(path);
    CBUserDefaults& standard = CBUserDefaults::standardUserDefaults();
    EXPECT_EQ(standard.filePath(), path);
    // The same object each time, so callers may keep a reference to it.
    EXPECT_EQ(&CBUserDefaults::standardUserDefaults(), &standard);
    // Too late to move it now.
    CBWarningCatcher warnings;
    CBUserDefaults::setStandardFilePath(dir.filePath(QStringLiteral("other.plist")));
    EXPECT_EQ(CBUserDefaults::standardUserDefaults().filePath(), path);
    standard.setObject(true, QStringLiteral("flag"));
    ASSERT_TRUE(standard.synchronize());
    // A separate instance on the path reads the flag back, which shows the file itself was written
    // there.
    EXPECT_TRUE(CBUserDefaults(path).boolForKey(QStringLiteral("flag")));
}

// Each test starts on an empty domain of its own, never on the user's preferences.
TEST(CBUserDefaultsStandard, EachTestStartsOnAnEmptyTemporaryDomain)
{
    CBUserDefaults& standard = CBUserDefaults::standardUserDefaults();
    const QString path = standard.filePath();
    // Nothing in this test sets a path, so the temporary one must have been put in place before
    // the body began.
    EXPECT_TRUE(path.startsWith(QDir::tempPath())) << path.toStdString();
    EXPECT_FALSE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    // Opening the standard defaults does not create their file; that waits for a synchronize with
    // changes.
    EXPECT_FALSE(QFile::exists(path));
}

// What the per-test reset does: the same object, emptied of stored and registered values, on a
// new file; the last test's file goes with its folder.
TEST(CBUserDefaultsStandard, AFreshDomainForgetsEverythingOfTheLastOne)
{
    CBFreshUserDefaults fresh;
    fresh.begin();
    CBUserDefaults& standard = CBUserDefaults::standardUserDefaults();
    standard.registerDefaults({{QStringLiteral("registered"), 1}});
    standard.setObject(QStringLiteral("stored"), QStringLiteral("stored"));
    ASSERT_TRUE(standard.synchronize());
    const QString firstPath = standard.filePath();
    ASSERT_TRUE(QFile::exists(firstPath));
    // Left unsaved on purpose: the reset has to forget a pending change as well as the saved one.
    standard.setObject(QStringLiteral("pending"), QStringLiteral("pending"));
    fresh.end();
    EXPECT_FALSE(QFile::exists(firstPath));

    fresh.begin();
    CBUserDefaults& again = CBUserDefaults::standardUserDefaults();
    // The object is emptied in place, so references taken before the reset stay valid.
    EXPECT_EQ(&again, &standard);
    EXPECT_NE(again.filePath(), firstPath);
    for (const char* key : {"registered", "stored", "pending"})
        EXPECT_FALSE(again.objectForKey(QString::fromLatin1(key)).isValid()) << key;
    // If the pending value had survived, this call would write it and the check below would find a
    // file.
    EXPECT_TRUE(again.synchronize());
    EXPECT_FALSE(QFile::exists(again.filePath())) << "nothing pending was carried over";

    // Until it is used, the fresh domain may still be moved to a file of the test's choosing.
    fresh.end();
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("chosen.plist"));
    ASSERT_TRUE(CBPropertyList::writeFile(chosen, QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}));
    // Must come before the next standardUserDefaults(), because the first use settles the path and
    // loads the file.
    CBUserDefaults::setStandardFilePath(chosen);
    EXPECT_EQ(CBUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("k")), QStringLiteral("v"));
}
