// The XML collection import as the program runs it: the document counts and imports a file with
// the real workers into an open collection, and the store is compared before and after.

#include "CBFailingDiskSync.h"
#include "CBStoreDump.h"
#include "../shell/CBDocumentFixture.h"

#include "formats/CBXMLImport.h"
#include "formats/CBXMLImportStream.h"
#include "formatwindows/CBXMLImportWindowController.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBXMLImportProgressSheet.h"

#include <QPushButton>
#include <QStandardPaths>

#include <fcntl.h>
#include <latch>
#include <optional>
#include <sys/stat.h>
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

TEST_F(CBXMLImportTest, CancelAtFiveOfTenKeepsTheFiveAndTheCollectionOpens)
{
    const QString file = writeImportFile(collection(titledItems(10)));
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

    const QStringList expected{QStringLiteral("Blue Hour"), QStringLiteral("Item 1"), QStringLiteral("Item 2"),
                               QStringLiteral("Item 3"),   QStringLiteral("Item 4"), QStringLiteral("Item 5"),
                               QStringLiteral("Kind of Green")};
    processEventsUntil([&] { return albumTitled(document, QStringLiteral("Item 5")) != nullptr; });
    document->close();
    EXPECT_EQ(storedTitles(package), expected);
    CBDocument* reopened = open(package);
    ASSERT_TRUE(reopened);
    QStringList shown;
    for (CBCollectible* collectible : reopened->allRootObjects())
        shown.append(collectible->Title());
    shown.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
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
    bool shouldCancelXMLImport() const override { return false; }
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
    EXPECT_EQ(window->coverDirectory(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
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
