// The XML collection import as the program runs it: the document counts and imports a file with
// the real workers into an open collection, and the store is compared before and after.

#include "CBFailingDiskSync.h"
#include "CBStoreDump.h"
#include "../shell/CBDocumentFixture.h"

#include "formats/CBXMLImport.h"
#include "formats/CBXMLImportStream.h"
#include "foundation/CBLoadStop.h"
#include "formatwindows/CBXMLImportWindowController.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBOutlineMainList.h"
#include "platform/CBTreeController.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "shell/CBExportTarget.h"
#include "store/CBStoreSchema.h"
#include "store/CBStoreSQLite.h"

#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTreeView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <latch>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QByteArray collection(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<musicinfo>\n<musiclist>\n" + items + "</musiclist>\n</musicinfo>\n";
}

QByteArray titledItems(int count, const char* stem = "Item")
{
    QByteArray items;
    for (int i = 1; i <= count; ++i)
        items += "<music><title>" + QByteArray(stem) + " " + QByteArray::number(i) + "</title></music>\n";
    return items;
}

constexpr int kTracksPerWholeAlbum = 3;

// Albums "<stem> 1" to "<stem> <count>", each with one disc of kTracksPerWholeAlbum tracks.
QByteArray albumsWithTracks(int count, const char* stem)
{
    QByteArray items;
    for (int i = 1; i <= count; ++i) {
        items += "<music><title>" + QByteArray(stem) + " " + QByteArray::number(i)
                 + "</title><details><detail type=\"disc\"><title>Disc 1</title><details>";
        for (int t = 1; t <= kTracksPerWholeAlbum; ++t)
            items += "<detail type=\"track\"><title>Track " + QByteArray::number(t) + "</title><position>"
                     + QByteArray::number(t) + "</position></detail>";
        items += "</details></detail></details></music>\n";
    }
    return items;
}

// One album of one disc holding `tracks` tracks: large enough, at a few thousand, that reading it
// takes a while on any machine.
QByteArray albumOfTracks(const char* title, int tracks)
{
    QByteArray item = "<music><title>" + QByteArray(title) + "</title><details><detail type=\"disc\"><title>Disc 1</title><details>";
    for (int t = 1; t <= tracks; ++t)
        item += "<detail type=\"track\"><title>Track " + QByteArray::number(t) + "</title><position>" + QByteArray::number(t)
                + "</position></detail>";
    return item + "</details></detail></details></music>\n";
}

// The tracks a context holds that it has not saved: those of the album being read.
int tracksBeingRead(const CBManagedObjectContext* context)
{
    const QList<CBManagedObject*> inserted = context->insertedObjects();
    return int(std::count_if(inserted.begin(), inserted.end(), [](const CBManagedObject* object) {
        return object->entity()->name() == QStringLiteral("Track");
    }));
}

// Each stored album titled "<stem> …", with the number of tracks on its discs, read with a
// coordinator of its own.
QMap<QString, int> storedTrackCounts(const QString& package, const QString& stem)
{
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    CBPersistentStoreCoordinator::Options options;
    options.readOnly = true;
    QString error;
    QMap<QString, int> counts;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), options, &error)) {
        ADD_FAILURE() << str(error);
        return counts;
    }
    CBManagedObjectContext context(coordinator);
    for (CBManagedObject* album : context.executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
        const QString title = album->valueForKey(QStringLiteral("Title")).toString();
        if (!title.startsWith(stem + QLatin1Char(' ')))
            continue;
        int tracks = 0;
        for (CBManagedObject* disc : album->objectsForKey(QStringLiteral("Discs")))
            tracks += int(disc->objectsForKey(QStringLiteral("Tracks")).size());
        counts.insert(title, tracks);
    }
    return counts;
}

// The added lines of a dump difference ("+ " lines), without their "+ ".
QStringList addedLines(const QString& before, const QString& after)
{
    QStringList added;
    for (const QString& line : CBStoreDump::difference(before, after).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("+ ")))
            added.append(line.mid(2));
        else
            added.append(QStringLiteral("REMOVED ") + line);
    }
    return added;
}

class CBXMLImportTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        package = makePackage(QStringLiteral("Music.qdbx"));
        document = open(package);
        ASSERT_TRUE(document);
    }

    QString store() const { return package + QStringLiteral("/Music_data"); }

    QString writeImportFile(const QByteArray& xml)
    {
        const QString file = path(QStringLiteral("import/albums.xml"));
        writeFile(file, xml);
        return file;
    }

    // Imports the file through the document and waits for its end; answers the alert texts.
    QStringList importAndWait(const QString& file, bool answersAlert)
    {
        const int modalsBefore = int(CBModalRunner::shared().waits().size());
        if (answersAlert)
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        document->importXMLFromFile(file, QFileInfo(file).absolutePath());
        processEventsUntil([this] { return document->progressWindow() == nullptr; });
        CBModalRunner::shared().deliverPendingSheets();
        QStringList alerts;
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        for (qsizetype i = modalsBefore; i < waits.size(); ++i) {
            EXPECT_EQ(waits[i].title, QStringLiteral("XML Error"));
            alerts.append(waits[i].text);
        }
        return alerts;
    }

    // Cancels an import of "<stem> 1" to "<stem> 10" after its fifth save; the collection is
    // closed and opened again (the new document is `document`).
    void cancelAtFiveOfTen(const QString& stem)
    {
        QStringList expected = storedTitles(package);
        const QString file = writeImportFile(collection(titledItems(10, stem.toUtf8().constData())));
        const int threadsBefore = threadCount();
        // The importer's fifth save waits until the person has pressed Cancel.
        std::atomic<int> saves{0};
        std::latch cancelled(1);
        const int observer = CBNotificationCenter::defaultCenter().addObserver(
            CBManagedObjectContextDidSaveNotification, nullptr, [&](const CBNotification&) {
                if (CBIsMainThread())
                    return;
                if (++saves == 5)
                    cancelled.wait();
            });
        document->importXMLFromFile(file, QString());
        processEventsUntil([&] { return saves.load() == 5; });
        ASSERT_TRUE(document->progressWindow());
        document->progressWindow()->cancelButton()->click();
        cancelled.count_down();
        processEventsUntil([&] { return threadCount() <= threadsBefore; });
        CBNotificationCenter::defaultCenter().removeObserver(observer);
        EXPECT_EQ(saves.load(), 5);
        EXPECT_EQ(document->progressWindow(), nullptr);

        for (int i = 1; i <= 5; ++i)
            expected.append(QStringLiteral("%1 %2").arg(stem).arg(i));
        expected.sort();
        processEventsUntil([&] { return albumTitled(document, stem + QStringLiteral(" 5")) != nullptr; });
        document->close();
        EXPECT_EQ(storedTitles(package), expected);
        document = open(package);
        ASSERT_TRUE(document);
        QStringList shown;
        for (CBCollectible* collectible : document->allRootObjects())
            shown.append(collectible->Title());
        shown.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
    }

    QString package;
    CBDocument* document = nullptr;
};

TEST_F(CBXMLImportTest, ImportInputsAgainstTheStore)
{
    const QString secret = path(QStringLiteral("secret.txt"));
    writeFile(secret, "SECRET-PASSWORD");
    QByteArray laughs = "<!DOCTYPE musicinfo [<!ENTITY lol \"lol\">";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        const QByteArray previous = "&lol" + QByteArray::number(i - 1) + ";";
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"" + previous.repeated(10) + "\">";
    }
    laughs += "]>";
    const QByteArray deep = "<music><title>Deep</title>" + QByteArray("<a>").repeated(10000)
                            + QByteArray("</a>").repeated(10000) + "</music>";

    const struct
    {
        const char* name;
        QByteArray xml;
        // Lines the store gains, sorted as the dump sorts them; only album titles and the
        // values named here are checked, besides nothing else changing.
        QStringList titles;
        QStringList values;
        // The alert shown, or its start; empty for none.
        QString alert;
    } cases[] = {
        {"two attributes",
         collection("<music><title>Two</title><rpm listid=\"1\" shown=\"33\">33</rpm>"
                    "<rare boolvalue=\"1\" extra=\"x\">Yes</rare></music>\n"),
         {"Two"}, {"RPM = 1", "Rare = true"}, {}},
        {"quote, ampersand and less-than in attributes",
         collection("<music><title>Marks</title><rpm listid=\"1\" note=\"a&quot;b&amp;c&lt;d\">33</rpm></music>\n"),
         {"Marks"}, {"RPM = 1"}, {}},
        {"CDATA holding the end of a section",
         collection("<music><title><![CDATA[Open ]]]]><![CDATA[> Close]]></title></music>\n"),
         {"Open ]]> Close"}, {}, {}},
        {"ampersand and quote in text", collection("<music><title>Salt &amp; &quot;Pepper\"</title></music>\n"),
         {"Salt & \"Pepper\""}, {}, {}},
        {"ten items", collection(titledItems(10)),
         {"Item 1", "Item 10", "Item 2", "Item 3", "Item 4", "Item 5", "Item 6", "Item 7", "Item 8", "Item 9"}, {}, {}},
        {"no item element", collection(""), {}, {}, "No albums found in the import file."},
        {"malformed after three items", collection(titledItems(3) + "<music><title>Bad</titel></music>\n"), {}, {},
         "XML Parsing error: "},
        {"truncated in an item", collection(titledItems(2)).left(collection(titledItems(2)).indexOf("Item 2") + 3), {},
         {}, "XML Parsing error: "},
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE musicinfo [<!ENTITY ext SYSTEM \"" + QUrl::fromLocalFile(secret).toEncoded()
             + "\">]>\n" + collection("<music><title>A&ext;B</title></music>\n").mid(39),
         {}, {}, "XML Parsing error: "},
        {"billion laughs", "<?xml version=\"1.0\"?>\n" + laughs + collection("<music><title>&lol9;</title></music>\n").mid(39),
         {}, {}, "XML Parsing error: "},
        // Deeper than the loader reads: the item is refused, nothing of it kept.
        {"nesting 10,000 deep", collection(deep + titledItems(1, "After")), {"After 1"}, {}, "1 album could not be imported."},
        {"an item inside an item",
         collection("<music><title>Outer</title><music><title>Inner</title></music></music>\n"), {"Inner"}, {},
         "1 album could not be imported."},
        // As earlier exports wrote typed text: entity forms decoded, then escaped once.
        {"text as an earlier export wrote it",
         collection("<music><title>Earlier</title><subtitle>R&amp;B &lt;y&gt; &quot;q&quot; &#63;</subtitle>"
                    "<notes><![CDATA[one & <two>]]></notes></music>\n"),
         {"Earlier"}, {"SubTitle = \"R&B <y> \"q\" ?\"", "Notes = \"one & <two>\""}, {}},
        // What the export writes now: the text as typed, escaped once; carriage returns kept.
        {"entity forms and carriage returns as typed",
         collection("<music><title>Typed</title><subtitle>R&amp;amp;B &amp;lt;y&amp;gt;</subtitle>"
                    "<tourname>a&#13;\nb</tourname><labelnumber><![CDATA[x]]>&#13;<![CDATA[&amp;y]]></labelnumber>"
                    "</music>\n"),
         {"Typed"}, {"SubTitle = \"R&amp;B &lt;y&gt;\"", "TourName = \"a\\r\\nb\"", "CatNr = \"x\\r&amp;y\""}, {}},
        {"one attribute name in two namespaces",
         collection("<music xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><title>Twice</title>"
                    "<rpm a:listid=\"1\" b:listid=\"2\">1</rpm></music>\n"),
         {"Twice"}, {"RPM = 1"}, {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = CBStoreDump::dumpStoreFile(store());
        const QStringList alerts = importAndWait(writeImportFile(c.xml), !c.alert.isEmpty());
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty()) << str(alerts.join(QLatin1Char('\n')));
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts[0].startsWith(c.alert)) << str(alerts[0]);
        }
        const QString after = CBStoreDump::dumpStoreFile(store());
        const QStringList added = addedLines(before, after);
        QStringList titles;
        for (const QString& line : added) {
            EXPECT_FALSE(line.startsWith(QStringLiteral("REMOVED "))) << str(line);
            EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << str(line);
            if (line.startsWith(QStringLiteral("Album#")) && line.contains(QStringLiteral(".Title = \"")))
                titles.append(line.section(QStringLiteral(".Title = "), 1).chopped(1).mid(1));
        }
        titles.sort();
        QStringList expectedTitles = c.titles;
        expectedTitles.sort();
        EXPECT_EQ(titles.join(QLatin1Char('|')), expectedTitles.join(QLatin1Char('|'))) << str(added.join(QLatin1Char('\n')));
        for (const QString& value : c.values) {
            const bool found = std::any_of(added.begin(), added.end(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("Album#")) && line.endsWith(QLatin1Char('.') + value);
            });
            EXPECT_TRUE(found) << str(value) << "\n" << str(added.join(QLatin1Char('\n')));
        }
        // What the main window shows holds the same albums.
        for (const QString& title : c.titles)
            EXPECT_TRUE(albumTitled(document, title)) << str(title);
        // Each case starts from the same albums.
        for (CBCollectible* collectible : document->allRootObjects()) {
            if (!c.titles.contains(collectible->Title()))
                continue;
            document->managedObjectContext()->deleteObject(collectible);
        }
        QString error;
        ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    }
}

// Context 12 reads no identity or hash: the same file imported twice gives two albums with new
// numbers of their own.
TEST_F(CBXMLImportTest, ReimportedAlbumsGetNewNumbersAndHashes)
{
    const QString file = writeImportFile(
        collection("<music><id>424242</id><hash>feedbeef0000</hash><title>Again</title></music>\n"));
    const QString before = CBStoreDump::dumpStoreFile(store());
    EXPECT_TRUE(importAndWait(file, false).isEmpty());
    EXPECT_TRUE(importAndWait(file, false).isEmpty());
    const QStringList added = addedLines(before, CBStoreDump::dumpStoreFile(store()));
    QStringList albums;
    for (const QString& line : added) {
        EXPECT_FALSE(line.contains(QStringLiteral("424242"))) << str(line);
        EXPECT_FALSE(line.contains(QStringLiteral("feedbeef"))) << str(line);
        if (line.endsWith(QStringLiteral(".Title = \"Again\"")))
            albums.append(line.section(QLatin1Char('.'), 0, 0));
    }
    ASSERT_EQ(albums.size(), 2) << str(added.join(QLatin1Char('\n')));
    EXPECT_NE(albums[0], albums[1]);
    QStringList hashes;
    for (const QString& line : added) {
        if ((line.startsWith(albums[0] + QLatin1Char('.')) || line.startsWith(albums[1] + QLatin1Char('.')))
            && line.contains(QStringLiteral(".ConnectHash = ")))
            hashes.append(line.section(QStringLiteral(" = "), 1));
    }
    ASSERT_EQ(hashes.size(), 2) << str(added.join(QLatin1Char('\n')));
    EXPECT_NE(hashes[0], hashes[1]);
}

// The albums keep the numbers the file gives them; the next number the collection gives (Add
// Manually's) follows the highest one and never goes back.
TEST_F(CBXMLImportTest, NextNumberFollowsTheImportedOnes)
{
    document->setPreference(3, kPreferencesIndexNumber);
    const auto numbered = [](std::initializer_list<int> indexes) {
        QByteArray items;
        for (int index : indexes)
            items += "<music><title>Numbered " + QByteArray::number(index) + "</title><index>" + QByteArray::number(index)
                     + "</index></music>\n";
        return collection(items);
    };
    const struct
    {
        const char* name;
        QByteArray xml;
        int added;
    } cases[] = {
        {"past the counter", numbered({5, 7, 6}), 8},
        {"below the counter", numbered({2}), 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(importAndWait(writeImportFile(c.xml), false).isEmpty());
        CBCollectible* added = document->addCollectible();
        ASSERT_TRUE(added);
        EXPECT_EQ(added->Index().value_or(0), c.added);
    }
}

// An index is a 32-bit number: one the field cannot hold, or one with no next number after it,
// counts as none (the album gets the collection's next number), and the next number never wraps.
TEST_F(CBXMLImportTest, AnIndexOutOfRangeCountsAsNone)
{
    constexpr qint64 kNext = -1; // the collection's next number
    const struct
    {
        const char* index; // nullptr: no index element
        qint64 stored;
        int nextAfter;
        int nextBefore = 5;
    } cases[] = {
        {"41", 41, 42},
        {nullptr, kNext, 6},
        {"-7", -7, 5},
        {"2147483646", 2147483646, 2147483647},
        {"2147483647", kNext, 6},
        {"99999999999", kNext, 6},
        {"-2147483649", kNext, 6},
        {"1e12", kNext, 6},
        // The last number there is: given once, and the counter stays on it.
        {nullptr, 2147483647, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index ? c.index : "none");
        document->setPreference(c.nextBefore, kPreferencesIndexNumber);
        const QString title = QStringLiteral("Numbered %1").arg(QString::fromUtf8(c.index ? c.index : "none"));
        const QByteArray index = c.index ? "<index>" + QByteArray(c.index) + "</index>" : QByteArray();
        EXPECT_TRUE(importAndWait(writeImportFile(collection("<music><title>" + title.toUtf8() + "</title>" + index
                                                             + "</music>\n")),
                                  false)
                        .isEmpty());
        CBAlbum* album = albumTitled(document, title);
        ASSERT_TRUE(album);
        const std::optional<int> stored = album->Index();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(qint64(*stored), c.stored == kNext ? qint64(c.nextBefore) : c.stored);
        EXPECT_EQ(document->preferenceForKey(kPreferencesIndexNumber).toInt(), c.nextAfter);
        // Each case starts from the same albums.
        document->managedObjectContext()->deleteObject(album);
        QString error;
        ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    }
}

TEST_F(CBXMLImportTest, CancelWhileCountingStartsNothing)
{
    const QString file = writeImportFile(collection(titledItems(20000)));
    const QString before = CBStoreDump::dumpStoreFile(store());
    const int threadsBefore = threadCount();
    document->importXMLFromFile(file, QString());
    CBXMLImportProgressSheet* sheet = document->progressWindow();
    ASSERT_TRUE(sheet);
    sheet->cancelButton()->click();
    EXPECT_EQ(document->progressWindow(), nullptr);
    processEventsUntil([&] { return threadCount() <= threadsBefore; });
    // Whatever the counter still said has come and gone.
    std::atomic<bool> drained{false};
    std::thread([&drained] { CBPerformAfterDelay([&drained] { drained = true; }, 0); }).join();
    processEventsUntil([&] { return drained.load(); });

    EXPECT_EQ(CBStoreDump::difference(before, CBStoreDump::dumpStoreFile(store())), QString());
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
}

// Cancelled after its fifth save, the import keeps the five albums: committed at the Cancel when
// they were still in the store's open transaction, or already committed in part before.
TEST_F(CBXMLImportTest, CancelAtFiveOfTenKeepsTheFiveAndTheCollectionOpens)
{
    for (const int albumsPerCommit : {0, 2}) {
        SCOPED_TRACE(albumsPerCommit);
        CBXMLImport::setAlbumsPerCommitForTesting(albumsPerCommit);
        const QString stem = QStringLiteral("Cancelled %1").arg(albumsPerCommit);
        cancelAtFiveOfTen(stem);
        CBXMLImport::setAlbumsPerCommitForTesting(0);
    }
}

// A delegate that records what the importer tells it, without a document.
class CBXMLImportRecorder : public CBXMLImportDelegate
{
public:
    explicit CBXMLImportRecorder(std::shared_ptr<CBPersistentStoreCoordinator> coordinator)
        : m_coordinator(std::move(coordinator))
    {
    }
    void updateXMLImportProgress(const QVariantMap& progress) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        progressTexts.append(QStringLiteral("%1 %2 %3")
                                 .arg(progress.value(QStringLiteral("message")).toString())
                                 .arg(progress.value(QStringLiteral("progress")).toDouble())
                                 .arg(progress.value(QStringLiteral("indeterminate")).toBool() ? "true" : "false"));
    }
    void XMLImportDone() override { outcomes.append(QStringLiteral("done")), ended = true; }
    void XMLImportErrorEncountered(const QString& message) override
    {
        outcomes.append(QStringLiteral("error: ") + message);
        ended = true;
    }
    bool shouldCancelXMLImport() const override { return cancel.load(); }
    std::unique_ptr<CBManagedObjectContext> newContextOnCollectionStore() override
    {
        return std::make_unique<CBManagedObjectContext>(m_coordinator);
    }
    // Counts the albums merged: several may come in one notification, each once.
    bool mergeSaveIntoMainContext(const CBNotification& didSave) override
    {
        const auto ids = didSave.userInfo.value(CBInsertedObjectIDsKey).value<CBManagedObjectIDList>();
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (ids.at(i).entity()->name() == QStringLiteral("Album"))
                ++merges;
        return true;
    }
    void XMLImportItemsNotImported(int count) override { outcomes.append(QStringLiteral("not imported: %1").arg(count)); }

    std::mutex mutex;
    QStringList progressTexts;
    QStringList outcomes;
    std::atomic<int> merges{0};
    std::atomic<bool> ended{false};
    // What Cancel sets.
    std::atomic<bool> cancel{false};

private:
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
};

TEST_F(CBXMLImportTest, TheImporterTellsProgressPerItemAndOneOutcome)
{
    const struct
    {
        const char* name;
        QByteArray xml;
        int count;
        QStringList progress;
        QStringList outcomes;
        bool diskRefusesSync = false;
    } cases[] = {
        {"ten items", collection(titledItems(10)), 10,
         {"Importing: 1 / 10 10 false", "Importing: 2 / 10 20 false", "Importing: 3 / 10 30 false",
          "Importing: 4 / 10 40 false", "Importing: 5 / 10 50 false", "Importing: 6 / 10 60 false",
          "Importing: 7 / 10 70 false", "Importing: 8 / 10 80 false", "Importing: 9 / 10 90 false",
          "Importing: 10 / 10 100 false"},
         {"done"}},
        // The file changed after the count: several errors of the parser end as one.
        {"an error after two items", collection(titledItems(2) + "<music><title>&a;&b;&c;</title></music>\n"), 3,
         {"Importing: 1 / 3 33.3333 false", "Importing: 2 / 3 66.6667 false"},
         {"error: XML Parsing error: Entity 'a' not defined"}},
        // The albums are stored but the one sync of the log at the end failed: not a success.
        {"the disk refuses the closing sync", collection(titledItems(2)), 2,
         {"Importing: 1 / 2 50 false", "Importing: 2 / 2 100 false"},
         {"error: The saved changes could not be written to the disk: disk I/O error"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CBFailingDiskSync> disk;
        if (c.diskRefusesSync)
            disk.emplace().arm(true);
        CBXMLImportRecorder recorder(document->managedObjectContext()->persistentStoreCoordinator());
        std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral("CBXMLImport")));
        auto* importer = dynamic_cast<CBXMLImporting*>(made.get());
        ASSERT_TRUE(importer);
        importer->initWithFileAtPath(writeImportFile(c.xml), QString());
        importer->setDelegate(&recorder);
        importer->startImport(c.count);
        processEventsUntil([&] { return recorder.ended.load(); });
        made.reset();
        EXPECT_EQ(recorder.progressTexts.join(QLatin1Char('|')), c.progress.join(QLatin1Char('|')));
        EXPECT_EQ(recorder.outcomes.join(QLatin1Char('|')), c.outcomes.join(QLatin1Char('|')));
        EXPECT_EQ(recorder.merges.load(), c.progress.size());
    }
}

// An album's load asks its pass before each element it reads whether to stop. Stopped, it reads no
// further track, answers false and leaves the album for its caller to drop; without a pass asking,
// or with one that never stops it, the whole album is read.
TEST_F(CBXMLImportTest, AnAlbumsLoadStopsAtTheCheckThatSaysSoAndReadsNoFurtherTrack)
{
    constexpr int kTracks = 2000;
    const QByteArray item = CBXMLImportItemCollector::frame(CBXMLImportStream::baseTagName(), albumOfTracks("Long Box", kTracks));
    const struct
    {
        const char* name;
        std::optional<int> stopAt; // tracks read when the pass says stop; none: no pass asks
        bool asked;
        int tracksRead;
    } cases[] = {
        {"no pass asks", std::nullopt, false, kTracks},
        {"the pass never stops it", std::numeric_limits<int>::max(), true, kTracks},
        {"stopped before the first track", 0, true, 0},
        {"stopped after one track", 1, true, 1},
        {"stopped inside the album", 700, true, 700},
        {"stopped before the last track", kTracks - 1, true, kTracks - 1},
    };
    const auto coordinator = document->managedObjectContext()->persistentStoreCoordinator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBManagedObjectContext context(coordinator);
        auto* album = dynamic_cast<CBCollectible*>(context.insertNewObject(QStringLiteral("Album")));
        ASSERT_TRUE(album);
        int checksAfterStop = 0;
        bool stopSaid = false;
        std::optional<CBLoadStop::Scope> pass;
        if (c.asked)
            pass.emplace([&] {
                if (stopSaid)
                    ++checksAfterStop;
                stopSaid = stopSaid || tracksBeingRead(&context) >= *c.stopAt;
                return stopSaid;
            });
        const bool loaded = album->loadFromXML(item, 12, true);
        const bool stopped = c.tracksRead < kTracks;
        EXPECT_EQ(loaded, !stopped);
        EXPECT_EQ(tracksBeingRead(&context), c.tracksRead);
        EXPECT_EQ(checksAfterStop, 0);
        if (pass)
            EXPECT_EQ(pass->stopped(), stopped);
        pass.reset();
        EXPECT_FALSE(CBLoadStop::requested()) << "asked only within a pass";
    }
}

// Cancel while the import reads the tracks of a large album: the pass stops at the load's next
// check, not at the album's end. Nothing of that album is stored and nothing after it is read;
// the albums before it stay whole, and the cancelled album is not told as one that failed.
// Closing the collection (as a quit does) stops the pass the same way, and the close returns once
// the import's thread has ended.
TEST_F(CBXMLImportTest, CancelOrCloseInsideALargeAlbumStopsAtTheNextCheckAndStoresNoneOfIt)
{
    constexpr int kTracks = 2000;
    constexpr int kCancelAt = 500;
    const struct
    {
        const char* stem;
        bool closes; // the collection closes instead of Cancel
    } cases[] = {{"Cancelled", false}, {"Closed", true}};
    const QString before = CBStoreDump::dumpStoreFile(store());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const QByteArray stem(c.stem);
        const QString file = writeImportFile(
            collection(albumsWithTracks(2, QByteArray(stem + " before").constData())
                       + albumOfTracks(QByteArray(stem + " Long Box").constData(), kTracks)
                       + albumsWithTracks(2, QByteArray(stem + " after").constData())));
        const int threadsBefore = threadCount();
        std::atomic<int> tracksAtCancel{-1};
        std::atomic<int> checksAfterCancel{0};
        std::latch reached(1);
        CBDocument* importing = document;
        // Inside the large album the pass waits at a check until the person has cancelled; that
        // check's answer must then stop it.
        CBXMLImport::setLoadCheckHookForTesting([&](const CBManagedObjectContext* context) {
            if (tracksAtCancel >= 0) {
                ++checksAfterCancel;
                return;
            }
            const int tracks = tracksBeingRead(context);
            if (tracks < kCancelAt)
                return;
            tracksAtCancel = tracks;
            reached.count_down();
            // A safety stop only: a pass nobody cancels fails the test instead of hanging it.
            const QDeadlineTimer safety(std::chrono::minutes(2));
            while (!importing->cancelXMLImport() && !safety.hasExpired())
                std::this_thread::yield();
        });
        document->importXMLFromFile(file, QString());
        processEventsUntil([&] { return reached.try_wait(); });
        if (c.closes) {
            document->close();
            EXPECT_EQ(threadCount(), threadsBefore) << "the close waits for the import's thread";
        } else {
            ASSERT_TRUE(document->progressWindow());
            document->progressWindow()->cancelButton()->click();
            EXPECT_EQ(document->progressWindow(), nullptr);
            processEventsUntil([&] { return threadCount() <= threadsBefore; });
            CBModalRunner::shared().deliverPendingSheets();
            EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty()) << "no album is told as not imported";
            document->close();
        }
        CBXMLImport::setLoadCheckHookForTesting({});

        EXPECT_EQ(tracksAtCancel.load(), kCancelAt);
        EXPECT_EQ(checksAfterCancel.load(), 0) << "the pass read on after it was told to stop";
        EXPECT_EQ(CBStoreDump::integrityCheck(store()), QStringLiteral("ok"));
        const QMap<QString, int> wholeAlbumsBefore{{QString::fromUtf8(stem + " before 1"), kTracksPerWholeAlbum},
                                                   {QString::fromUtf8(stem + " before 2"), kTracksPerWholeAlbum}};
        EXPECT_EQ(storedTrackCounts(package, QString::fromUtf8(stem)), wholeAlbumsBefore);
        document = open(package);
        ASSERT_TRUE(document);
    }
    // Nothing of the large albums, nor of the albums after them, is in the store.
    for (const QString& line : addedLines(before, CBStoreDump::dumpStoreFile(store())))
        EXPECT_FALSE(line.contains(QStringLiteral("Long Box")) || line.contains(QStringLiteral(" after ")) || line.contains(QStringLiteral("Track 4")))
            << str(line);
}

// A large album's save takes seconds too (its rows, thousands of tracks): Cancel while the save
// writes them stops it within a few statements, not at its end. The save is undone, the albums
// before it stay whole, and the pass ends there without telling of an album that failed.
TEST_F(CBXMLImportTest, CancelWhileALargeAlbumIsSavedStopsTheSaveAndStoresNoneOfIt)
{
    constexpr int kTracks = 2000;
    // Rows the importer's connection writes into the albums' table (albums, discs and tracks
    // share it): Cancel comes at this row, inside the large album's save.
    constexpr int kCancelAtRow = 600;
    static std::atomic<int> rows{0};
    static std::atomic<int> rowsAtCancel{-1};
    static std::atomic<bool>* cancel = nullptr;
    CBXMLImportRecorder recorder(document->managedObjectContext()->persistentStoreCoordinator());
    rows = 0;
    rowsAtCancel = -1;
    cancel = &recorder.cancel;
    const QString table = CBStoreSchema::tableName(CBMusicModel::sharedModel()->entityNamed(QStringLiteral("Album"))->rootEntity());
    static QByteArray albumsTable;
    albumsTable = table.toUtf8();
    CBPersistentStoreCoordinator::setConnectionHookForTesting([](CBSQLiteConnection& db) {
        sqlite3_update_hook(
            db.handle(),
            [](void*, int operation, const char*, const char* name, sqlite3_int64) {
                if (CBIsMainThread() || operation != SQLITE_INSERT || albumsTable != name)
                    return;
                if (++rows == kCancelAtRow) {
                    rowsAtCancel = rows.load();
                    *cancel = true;
                }
            },
            nullptr);
    });
    const QString file = writeImportFile(collection(albumsWithTracks(2, "Saved before") + albumOfTracks("Saved Long Box", kTracks)
                                                    + albumsWithTracks(1, "Saved after")));
    // Only a save alone in the store's open transaction may be stopped (a long item's always is,
    // this shorter one when each album is committed at once).
    CBXMLImport::setAlbumsPerCommitForTesting(1);
    std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral("CBXMLImport")));
    auto* importer = dynamic_cast<CBXMLImporting*>(made.get());
    ASSERT_TRUE(importer);
    importer->initWithFileAtPath(file, QString());
    importer->setDelegate(&recorder);
    importer->startImport(4);
    processEventsUntil([&] { return recorder.ended.load(); });
    made.reset();
    CBPersistentStoreCoordinator::setConnectionHookForTesting({});
    CBXMLImport::setAlbumsPerCommitForTesting(0);

    EXPECT_EQ(rowsAtCancel.load(), kCancelAtRow);
    // The statement under way may go on to the next question: a handful of rows, not the
    // album's 1,400 others.
    EXPECT_LT(rows.load() - kCancelAtRow, 50) << "the save went on after Cancel";
    EXPECT_EQ(recorder.outcomes.join(QLatin1Char('|')), QStringLiteral("done"));
    EXPECT_EQ(CBStoreDump::integrityCheck(store()), QStringLiteral("ok"));
    const QMap<QString, int> wholeAlbumsBefore{{QStringLiteral("Saved before 1"), kTracksPerWholeAlbum},
                                               {QStringLiteral("Saved before 2"), kTracksPerWholeAlbum}};
    EXPECT_EQ(storedTrackCounts(package, QStringLiteral("Saved")), wholeAlbumsBefore);
}

// An album whose save the store refuses (a trigger stands for a full disk or a broken row) is
// lost alone: the albums before and after it, in its commit and in others, are stored with all
// their tracks and shown in the main window, and the end says one album could not be imported.
TEST_F(CBXMLImportTest, AFailedSaveLosesThatAlbumAloneAndTheImportGoesOn)
{
    const QString table = CBStoreSchema::tableName(CBMusicModel::sharedModel()->entityNamed(QStringLiteral("Album"))->rootEntity());
    const struct
    {
        const char* stem;
        int albumsPerCommit;
    } cases[] = {{"Refused in one commit", 0}, {"Refused between commits", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        CBXMLImport::setAlbumsPerCommitForTesting(c.albumsPerCommit);
        const QString stem = QString::fromUtf8(c.stem);
        CBSQLiteConnection writer;
        QString error;
        ASSERT_TRUE(writer.open(store(), false, false, &error)) << str(error);
        ASSERT_TRUE(writer.exec(QStringLiteral("CREATE TRIGGER cb_test_refuse BEFORE INSERT ON %1 WHEN NEW.%2 = '%3 3' "
                                               "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END")
                                    .arg(CBSQLQuote(table), CBStoreSchema::attributeColumn(QStringLiteral("Title")), stem),
                                &error))
            << str(error);

        const QStringList alerts = importAndWait(writeImportFile(collection(albumsWithTracks(6, c.stem))), true);
        ASSERT_TRUE(writer.exec(QStringLiteral("DROP TRIGGER cb_test_refuse"), &error)) << str(error);
        CBXMLImport::setAlbumsPerCommitForTesting(0);

        EXPECT_EQ(alerts, QStringList{QStringLiteral("1 album could not be imported.")});
        QMap<QString, int> expected;
        for (const int i : {1, 2, 4, 5, 6})
            expected.insert(QStringLiteral("%1 %2").arg(stem).arg(i), kTracksPerWholeAlbum);
        EXPECT_EQ(storedTrackCounts(package, stem), expected);
        for (int i = 1; i <= 6; ++i)
            EXPECT_EQ(albumTitled(document, QStringLiteral("%1 %2").arg(stem).arg(i)) != nullptr, i != 3) << i;
    }
}

// The disk fills after the third album (SQLite's page limit on the importer's connection stands
// for it): the import stops at the fourth, whose save the disk refuses, instead of trying every
// album after it, and says why. The next number and the changes waiting to sync follow what was
// stored.
TEST_F(CBXMLImportTest, AFullDiskStopsTheImportAndSaysWhy)
{
    auto* window = dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    ASSERT_TRUE(window);
    document->setPreference(1, kPreferencesIndexNumber);
    const int dirtyBefore = document->dirtyCollectiblesCount();
    CBXMLImport::setAlbumsPerCommitForTesting(1);
    static std::atomic<sqlite3*> importerConnection{nullptr};
    importerConnection = nullptr;
    CBPersistentStoreCoordinator::setConnectionHookForTesting([](CBSQLiteConnection& db) {
        if (!CBIsMainThread())
            importerConnection = db.handle();
    });
    std::atomic<int> saves{0};
    const int observer = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, nullptr, [&](const CBNotification&) {
            if (CBIsMainThread() || ++saves != 3)
                return;
            // On the importer's own thread: its store may grow no further.
            sqlite3* db = importerConnection.load();
            sqlite3_stmt* pages = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &pages, nullptr);
            const qint64 count = sqlite3_step(pages) == SQLITE_ROW ? sqlite3_column_int64(pages, 0) : 1;
            sqlite3_finalize(pages);
            sqlite3_exec(db, QByteArray("PRAGMA max_page_count = " + QByteArray::number(count)).constData(), nullptr,
                         nullptr, nullptr);
        });
    QByteArray items;
    for (int i = 1; i <= 8; ++i)
        items += "<music><title>Full " + QByteArray::number(i) + "</title><index>" + QByteArray::number(i)
                 + "</index><notes>" + QByteArray(64 * 1024, 'n') + "</notes></music>\n";
    const QStringList alerts = importAndWait(writeImportFile(collection(items)), true);
    CBNotificationCenter::defaultCenter().removeObserver(observer);
    CBPersistentStoreCoordinator::setConnectionHookForTesting({});
    CBXMLImport::setAlbumsPerCommitForTesting(0);

    EXPECT_EQ(saves.load(), 3);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], QStringLiteral("The import stopped at album 4 of 8: The changes could not be saved: database or "
                                        "disk is full.\n\n3 albums were imported.\n\n1 album could not be imported."));
    EXPECT_EQ(storedTitles(package).filter(QRegularExpression(QStringLiteral("^Full "))),
              QStringList({QStringLiteral("Full 1"), QStringLiteral("Full 2"), QStringLiteral("Full 3")}));
    int highest = 0;
    for (CBCollectible* collectible : document->allRootObjects())
        highest = std::max(highest, collectible->Index().value_or(0));
    EXPECT_GE(highest, 3);
    EXPECT_EQ(document->preferenceForKey(kPreferencesIndexNumber).toInt(), highest + 1);
    // The three albums stored wait to sync, not every album the importer tried.
    EXPECT_EQ(document->dirtyCollectiblesCount(), dirtyBefore + 3);
    EXPECT_TRUE(processEventsUntil([&] { return window->localSyncChanges() == dirtyBefore + 3; }))
        << window->localSyncChanges();
}

// Each commit's albums reach the main window while the import goes on: the list catches up
// (not per album, a few times a second at most) before the items after them are read, and holds
// every album when the progress sheet goes. How long a rebuild may take is lifted: a loaded
// machine crosses the program's own bound.
TEST_F(CBXMLImportTest, TheListCatchesUpWhileTheImportGoesOn)
{
    auto* window = dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    ASSERT_TRUE(window && window->itemsTreeController());
    auto listed = [window] {
        QStringList titles;
        for (CBObject* object : window->itemsTreeController()->content())
            if (auto* collectible = dynamic_cast<CBCollectible*>(object))
                titles.append(collectible->Title());
        return titles;
    };
    CBXMLImport::setAlbumsPerCommitForTesting(1);
    CBDocument::setXMLImportCatchUpForTesting(0, std::numeric_limits<int>::max());
    std::atomic<int> saves{0};
    std::latch released(1);
    // The importer stops after its sixth save until the list has shown the five before it.
    const int observer = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, nullptr, [&](const CBNotification&) {
            if (!CBIsMainThread() && ++saves == 6)
                released.wait();
        });
    document->importXMLFromFile(writeImportFile(collection(titledItems(10, "Shown"))), QString());
    const bool caughtUp = processEventsUntil([&] {
        const QStringList titles = listed();
        return saves.load() == 6 && titles.contains(QStringLiteral("Shown 5"));
    });
    const QStringList whileHeld = listed();
    released.count_down();
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    CBNotificationCenter::defaultCenter().removeObserver(observer);
    CBXMLImport::setAlbumsPerCommitForTesting(0);
    CBDocument::setXMLImportCatchUpForTesting(0, 0);

    EXPECT_TRUE(caughtUp) << str(whileHeld.join(u'|'));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(whileHeld.contains(QStringLiteral("Shown %1").arg(i))) << i;
    EXPECT_FALSE(whileHeld.contains(QStringLiteral("Shown 7")));
    EXPECT_TRUE(listed().contains(QStringLiteral("Shown 10")));
}

// While an import goes on, the list keeps catching up with it on a busy machine, where even a
// rebuild of a few albums is slow (here 2 ms or more against a budget of 1 ms): the first rebuilds
// say nothing of a large one's cost, and once stopped the list read "Total: 12 Albums" for the
// rest of a 5,000-album import. At every turn of the event loop the status line counts the albums
// the list shows, and its total never falls.
TEST_F(CBXMLImportTest, TheStatusLineCountsTheListAtEveryTurnOfTheImport)
{
    auto* window = dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    ASSERT_TRUE(window && window->itemsTreeController() && window->bottomTextField);
    static const QRegularExpression status(QStringLiteral("^Total: (\\d+) Albums +Selected: (\\d+) of (\\d+)$"));
    QStringList mismatches;
    QList<int> totals;
    auto look = [&] {
        const QString text = window->bottomTextField->text();
        const QRegularExpressionMatch read = status.match(text);
        const qsizetype listed = window->itemsTreeController()->content().size();
        if (!read.hasMatch() || read.captured(1).toInt() != listed || read.captured(3).toInt() != listed) {
            mismatches.append(QStringLiteral("\"%1\" with %2 listed").arg(text).arg(listed));
            return;
        }
        if (totals.isEmpty() || totals.last() != read.captured(1).toInt())
            totals.append(read.captured(1).toInt());
    };
    // After every change of the list's selection (the window writes the status line on it first),
    // and every turn: a zero timer runs once a pass of the loop.
    QObject watching;
    QObject::connect(window->listTableView->selectionModel(), &QItemSelectionModel::selectionChanged, &watching, look);
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, look);
    QObject::connect(window->outlineView->model(), &QAbstractItemModel::modelAboutToBeReset, &watching,
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    CBXMLImport::setAlbumsPerCommitForTesting(1);
    CBDocument::setXMLImportCatchUpForTesting(1, 1);
    // The importer waits at each save until the list has caught up with the one before.
    std::atomic<int> saves{0};
    std::atomic<int> listedAlbums{0};
    const int observer = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, nullptr, [&](const CBNotification&) {
            if (CBIsMainThread())
                return;
            const int saved = ++saves;
            QDeadlineTimer patience(10000);
            while (listedAlbums.load() < saved - 1 && !patience.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    const int before = int(document->allRootObjects().size());
    processEventsUntil([&] { return window->itemsTreeController()->content().size() == before; });
    QObject::connect(&everyTurn, &QTimer::timeout,
                     [&] { listedAlbums = int(window->itemsTreeController()->content().size()) - before; });
    everyTurn.start();
    document->importXMLFromFile(writeImportFile(collection(titledItems(12, "Counted"))), QString());
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    look();
    everyTurn.stop();
    CBNotificationCenter::defaultCenter().removeObserver(observer);
    CBXMLImport::setAlbumsPerCommitForTesting(0);
    CBDocument::setXMLImportCatchUpForTesting(0, 0);

    EXPECT_EQ(mismatches, QStringList());
    QStringList figures;
    for (int total : totals)
        figures.append(QString::number(total));
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end())) << str(figures.join(u' '));
    EXPECT_GE(totals.size(), 8) << str(figures.join(u' '));
    EXPECT_EQ(totals.value(totals.size() - 1), before + 12);
}

// A process killed while it imports leaves an intact store holding whole albums: those its last
// commit took, each with all its tracks; the albums saved after that commit are gone, also the
// one whose save was under way.
TEST_F(CBXMLImportTest, AKilledImportLeavesWholeAlbumsOnly)
{
    constexpr int kAlbums = 30;
    constexpr int kPerCommit = 10;
    constexpr int kKilledAtSave = 25;
    const struct
    {
        const char* stem;
        bool duringTheSave;
    } cases[] = {{"Killed after a save", false}, {"Killed during a save", true}};
    const auto coordinator = document->managedObjectContext()->persistentStoreCoordinator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const QString file = writeImportFile(collection(albumsWithTracks(kAlbums, c.stem)));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CBXMLImport::setAlbumsPerCommitForTesting(kPerCommit);
            static std::atomic<int> saves{0};
            static std::atomic<int> rowsAfterArming{0};
            static bool duringTheSave = false;
            duringTheSave = c.duringTheSave;
            // Killed after save 25 returned, or at the third row that save writes.
            CBPersistentStoreCoordinator::setConnectionHookForTesting([](CBSQLiteConnection& db) {
                sqlite3_update_hook(
                    db.handle(),
                    [](void*, int operation, const char*, const char*, sqlite3_int64) {
                        if (duringTheSave && operation == SQLITE_INSERT && saves.load() == kKilledAtSave - 1
                            && ++rowsAfterArming == 3)
                            ::raise(SIGKILL);
                    },
                    nullptr);
            });
            CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextDidSaveNotification, nullptr,
                                                              [](const CBNotification&) {
                                                                  if (CBIsMainThread())
                                                                      return;
                                                                  if (++saves == kKilledAtSave && !duringTheSave)
                                                                      ::raise(SIGKILL);
                                                              });
            CBXMLImportRecorder recorder(coordinator);
            std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral("CBXMLImport")));
            auto* importer = dynamic_cast<CBXMLImporting*>(made.get());
            if (!importer)
                ::_exit(2);
            importer->initWithFileAtPath(file, QString());
            importer->setDelegate(&recorder);
            importer->startImport(kAlbums);
            for (int waited = 0; waited < 600 && !recorder.ended; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGKILL);

        EXPECT_EQ(CBStoreDump::integrityCheck(store()), QStringLiteral("ok"));
        const QMap<QString, int> stored = storedTrackCounts(package, QString::fromUtf8(c.stem));
        // Commits come every 10 albums, or sooner when 250 ms have passed: a slow run may commit
        // at album 15 and then not again before the kill, so the first 15 are all that is sure.
        EXPECT_GE(stored.size(), kKilledAtSave - kPerCommit);
        EXPECT_LT(stored.size(), kKilledAtSave);
        for (int i = 1; i <= int(stored.size()); ++i)
            EXPECT_EQ(stored.value(QStringLiteral("%1 %2").arg(QString::fromUtf8(c.stem)).arg(i), -1), kTracksPerWholeAlbum)
                << i;
    }
    // The collection still takes saves.
    CBAlbum* album = albumTitled(document, QStringLiteral("Blue Hour"));
    ASSERT_TRUE(album);
    album->setTitle(QStringLiteral("Blue Hour, after the kills"));
    QString error;
    EXPECT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
}

// A save of the main context while the importer holds the store's write lock waits only until
// the importer commits (it does so as soon as it sees a writer waiting), lands, and stays.
TEST_F(CBXMLImportTest, AnotherContextsSaveDuringTheImportLands)
{
    CBAlbum* edited = albumTitled(document, QStringLiteral("Blue Hour"));
    ASSERT_TRUE(edited);
    CBSQLiteConnection watcher;
    QString error;
    const QString storePath = document->managedObjectContext()->persistentStoreCoordinator()->storePath();
    ASSERT_TRUE(watcher.open(storePath, false, true, &error)) << str(error);
    std::atomic<int> saves{0};
    std::atomic<bool> mainMaySave{false}, mainSaved{false}, sawTheWriterWait{false};
    // After its third save the importer holds the write lock until the main thread waits for it.
    const int observer = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, nullptr, [&](const CBNotification&) {
            if (CBIsMainThread() || ++saves != 3)
                return;
            mainMaySave = true;
            while (!mainSaved && !sawTheWriterWait)
                if (watcher.othersWaitToWrite())
                    sawTheWriterWait = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    document->importXMLFromFile(writeImportFile(collection(albumsWithTracks(8, "Beside"))), QString());
    processEventsUntil([&] { return mainMaySave.load(); });
    edited->setTitle(QStringLiteral("Blue Hour, edited meanwhile"));
    const bool saved = document->managedObjectContext()->save(&error);
    mainSaved = true;
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    CBNotificationCenter::defaultCenter().removeObserver(observer);

    EXPECT_TRUE(saved) << str(error);
    EXPECT_TRUE(sawTheWriterWait);
    const QStringList titles = storedTitles(package);
    EXPECT_TRUE(titles.contains(QStringLiteral("Blue Hour, edited meanwhile"))) << str(titles.join(u'|'));
    EXPECT_FALSE(titles.contains(QStringLiteral("Blue Hour")));
    QMap<QString, int> expected;
    for (int i = 1; i <= 8; ++i)
        expected.insert(QStringLiteral("Beside %1").arg(i), kTracksPerWholeAlbum);
    EXPECT_EQ(storedTrackCounts(package, QStringLiteral("Beside")), expected);
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
}

} // namespace

namespace {

// The import window hands the chosen file and cover folder to the open collection's document.
TEST_F(CBXMLImportTest, TheWindowImportsTheChosenFileIntoTheOpenCollection)
{
    const QString file = writeImportFile(collection(titledItems(2, "Window")));
    defaults().setObject(file, kPreferencesXMLImportXMLFilePath);
    defaults().removeObjectForKey(kPreferencesXMLImportCoverDirectoryPath);
    std::unique_ptr<CBWindowController> made =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLImportWindowController"));
    auto* window = dynamic_cast<CBXMLImportWindowController*>(made.get());
    ASSERT_TRUE(window);
    window->setRootDocument(document);
    window->loadWindow();
    EXPECT_EQ(window->importFileName(), file);
    EXPECT_EQ(window->coverDirectory(), CBExportTarget::proposedFolder());
    EXPECT_EQ(window->databaseSelection(), 0);
    EXPECT_TRUE(window->importButtonEnabled());
    window->setImportFileName(path(QStringLiteral("missing.xml")));
    EXPECT_FALSE(window->importButtonEnabled());
    window->setImportFileName(file);

    window->importButtonClicked();
    processEventsUntil([this] { return albumTitled(document, QStringLiteral("Window 2")) != nullptr; });
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    EXPECT_TRUE(albumTitled(document, QStringLiteral("Window 1")));
    EXPECT_FALSE(window->window()->isVisible());
}

// A format the file brings new to the collection shows its icon in the list at once, as one
// that came with the collection does, not only after the collection is opened again.
TEST_F(CBXMLImportTest, AFormatNewToTheCollectionHasItsIconAfterTheImport)
{
    const QString file = writeImportFile(
        collection("<music><title>Shellac</title><format><displayname>Vinyl 78</displayname></format></music>\n"));
    document->importXMLFromFile(file, QString());
    processEventsUntil([this] { return albumTitled(document, QStringLiteral("Shellac")) != nullptr; });
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    CBAlbum* album = albumTitled(document, QStringLiteral("Shellac"));
    ASSERT_TRUE(album && album->Format());
    EXPECT_EQ(album->Format()->DisplayName(), QStringLiteral("Vinyl 78"));
    EXPECT_TRUE(album->Format()->Image().endsWith(QLatin1String("/Vinyl12inchAlbum16.jpg"))) << str(album->Format()->Image());
    EXPECT_FALSE(document->isDocumentEdited());
}

// A FIFO chosen as the import file: reading it would wait for a writer for ever, and the import
// with it (Cancel and quitting waited for its thread). The window refuses it with the import's
// alert before anything starts; the document's own passes refuse it without waiting too.
TEST_F(CBXMLImportTest, AFifoIsRefusedAndNothingWaitsForIt)
{
    const QString fifo = path(QStringLiteral("import/pipe.xml"));
    QDir().mkpath(QFileInfo(fifo).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Whether a reader is held in its open of the FIFO; lets it go when one is.
    const auto readerWaiting = [&fifo] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };

    std::unique_ptr<CBWindowController> made =
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLImportWindowController"));
    auto* window = dynamic_cast<CBXMLImportWindowController*>(made.get());
    ASSERT_TRUE(window);
    window->setRootDocument(document);
    window->loadWindow();
    window->setImportFileName(fifo);
    EXPECT_TRUE(window->importButtonEnabled()) << "something is there";
    const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->importButtonClicked();
    const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].title, QStringLiteral("XML Error"));
    EXPECT_EQ(waits[0].text, QStringLiteral("\"pipe.xml\" is not a regular file. Choose an XML file to import."));
    EXPECT_FALSE(document->progressWindow()) << "nothing started";
    EXPECT_FALSE(readerWaiting());

    // Handed to the document all the same: the count refuses it and the import ends in the alert.
    const QStringList alerts = importAndWait(fifo, true);
    const bool held = readerWaiting();
    EXPECT_FALSE(held) << "the count waited on the FIFO";
    if (held)
        processEventsUntil([this] { return document->progressWindow() == nullptr; });
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], QStringLiteral("XML Parsing error: The file could not be opened: \"pipe.xml\" is not a regular file."));
}

} // namespace

namespace {

// The items as the re-serialiser writes them for the loader; a null item is one not imported.
class CBXMLImportCollectedItems : public CBXMLImportItemCollector
{
public:
    explicit CBXMLImportCollectedItems(qsizetype cap) : CBXMLImportItemCollector(QStringLiteral("music"), cap) {}
    QStringList items;

protected:
    void itemCollected(const QByteArray& item) override
    {
        items.append(item.isNull() ? QStringLiteral("(not imported)") : QString::fromUtf8(item));
    }
};

TEST(CBXMLImportItemsTest, ItemsAreWrittenAgainForTheLoader)
{
    const struct
    {
        const char* name;
        const char* xml;
        qsizetype cap;
        QStringList items;
    } cases[] = {
        {"attributes and text escaped",
         "<l><music a=\"x&amp;y\" b='&quot;&lt;&gt;'><t>A &amp; \"B\"</t></music></l>", 1000,
         {"<music a=\"x&amp;y\" b=\"&quot;&lt;&gt;\"><t>A &amp; &quot;B&quot;</t></music>"}},
        {"CDATA holding its end", "<l><music><t><![CDATA[a]]]]><![CDATA[>b]]></t></music></l>", 1000,
         {"<music><t><![CDATA[a]]]]><![CDATA[>b]]></t></music>"}},
        {"outside an item nothing", "<l><x k=\"v\">text</x><music/></l>", 1000, {"<music></music>"}},
        {"an item inside an item", "<l><music><t>O</t><music><t>I</t></music><u/></music></l>", 1000,
         {"<music><t>I</t></music>", "(not imported)"}},
        {"an item over the cap, then one under it",
         "<l><music><t>0123456789012345678901234567890123456789</t></music><music><t>ok</t></music></l>", 40,
         {"(not imported)", "<music><t>ok</t></music>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (qint64 chunk : {qint64(1), qint64(7), CBXMLImportStream::kChunkSize}) {
            CBXMLImportCollectedItems pass(c.cap);
            EXPECT_EQ(pass.parseBytes(QByteArray(c.xml), chunk), CBXMLImportStream::Outcome::Finished) << str(pass.firstError());
            EXPECT_EQ(pass.items.join(QLatin1Char('\n')), c.items.join(QLatin1Char('\n'))) << chunk;
        }
    }
}

} // namespace
