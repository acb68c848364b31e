// The phone export engine: the files it writes, the archive as a stranger's unzip sees it, the
// split of long sections, thumbnails, delivery to a folder and to a phone on loopback, and what a
// failing zip tool or a planted link must not do.

#include "CBConnectFixture.h"
#include "CBFakePhone.h"
#include "CBTestEventLoop.h"
#include "CBTestPaths.h"

#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBMobileExport.h"
#include "cloudsync/CBMobileExportChoices.h"
#include "cloudsync/CBXMLExportOperation.h"
#include "model/CBAlbum.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>

namespace {

// The window's side, as the engine sees it.
class TestChoices : public CBMobileExportChoices
{
public:
    // Handed to the engine unchanged. Inserts and updates are object IDs the engine looks up in
    // the store, while deletes are bare album numbers, because a removed album has no object left
    // to look up.
    QList<CBManagedObjectID> insertIDs, updateIDs;
    QList<qint64> deleteIDs;
    // 0 exports as "Replace" and 1 as "Update".
    int replaceUpdate = 0;
    // 1 saves the archive into zipDirectory, and 0 sends it to device, which must then be set.
    int deviceFile = 1;
    CBMobileDevice* device = nullptr;
    QString zipDirectory;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    QString name = QStringLiteral("Jazz & Rock");
    // Answers "cancel" from this call of shouldCancel on (counted from 1); never when 0.
    int cancelAtCall = 0;

    // Atomic so that the count stays right whichever thread asks.
    std::atomic<int> cancelCalls{0};
    QStringList messages;
    // One entry for each recordExport call, true for an update; an empty list means that nothing
    // was recorded.
    QList<bool> records;
    // A count and not a flag, so runExport can tell a new end from that of an earlier run, and a
    // test can see that the end was reported exactly once.
    int ends = 0;
    bool endedCancelled = false;
    QString endError;

    QList<CBManagedObjectID> inserts() const override { return insertIDs; }
    QList<CBManagedObjectID> updates() const override { return updateIDs; }
    QList<qint64> deletes() const override { return deleteIDs; }
    int selectedReplaceUpdateRadio() const override { return replaceUpdate; }
    int selectedDeviceFileRadio() const override { return deviceFile; }
    CBMobileDevice* mobileDevice() const override { return device; }
    QString exportZipFileDirectory() const override { return zipDirectory; }
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override { return coordinator; }
    QString collectionName() const override { return name; }
    bool shouldCancel() const override
    {
        // The interface makes this method const, hence the cast to count. With cancelAtCall at 4,
        // calls 1 to 3 answer false and call 4 and later ones true, so a cancel is not taken back
        // during a run.
        const int call = ++const_cast<TestChoices*>(this)->cancelCalls;
        return cancelAtCall > 0 && call >= cancelAtCall;
    }
    void updateProgress(const std::optional<QString>& message, std::optional<bool>, std::optional<double>) override
    {
        // Only messages are kept; an update that carries just a progress value leaves the list
        // alone.
        if (message)
            messages.append(*message);
    }
    void recordExport(bool update) override { records.append(update); }
    void mobileExportDidEnd(bool cancelled, const QString& error) override
    {
        ++ends;
        endedCancelled = cancelled;
        endError = error;
    }
};

struct ZipEntry
{
    QString name;
    // Taken from the Unix mode stored in the archive, so a link is recognised without extracting
    // it.
    bool isLink = false;
};

// One collection file: its section and the items in it.
struct CollectionFile
{
    QString section;
    int items = 0;
};

class CBMobileExportTest : public CBConnectFixture
{
protected:
    void SetUp() override
    {
        CBConnectFixture::SetUp();
        ASSERT_TRUE(m_scratch.isValid());
        // The application version belongs to the whole process. It is kept here for TearDown and
        // replaced by a fixed one, because the exported meta block contains it and one test
        // compares that block exactly.
        m_savedVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        // The product's tables that the export files follow.
        CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
        delegate->initLookupExportMetadata();
        delegate->initCollectibleExportMetadata();
        choices.coordinator = coordinator();
        choices.zipDirectory = m_scratch.filePath(QStringLiteral("saved"));
        QDir().mkpath(choices.zipDirectory);
    }

    void TearDown() override
    {
        // The engine holds a pointer to choices and works on the fixture's store, so it goes
        // before either is taken down. The zip program is static and the version is process-wide,
        // so leaving them set would affect later tests.
        engine.reset();
        CBMobileExport::setZipProgramForTesting(QString());
        QCoreApplication::setApplicationVersion(m_savedVersion);
        CBConnectFixture::TearDown();
    }

    // The fixture albums (four drawn covers, one without), one more with a 100 x 300 cover, and a
    // value in every pick list.
    void fillCollection()
    {
        fillAlbums();
        const QString tall = QDir(images()).filePath(QStringLiteral("tall.jpg"));
        // Three times as high as wide, so its thumbnails are limited by height where a square
        // cover's are not.
        QImage image(100, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(tall, "JPG"));
        auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get()));
        album->setTitle(QStringLiteral("Tall Cover"));
        album->setFrontCover(tall);
        for (const char* entity : {"Genre", "ArtistPerson", "ComposerPerson", "Label", "Format", "Owner", "Condition",
                                   "Store", "StorageDevice", "Location", "Tag", "Country"}) {
            bool added = false;
            // One value that needs escaping.
            const QString name = qstrcmp(entity, "Label") == 0 ? QStringLiteral("Tom & Jerry <Records>")
                                                                : QStringLiteral("My %1").arg(QString::fromLatin1(entity));
            CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), name,
                                         context.get(), &added);
        }
        // The engine is given the store coordinator and not this context, so the new album and
        // values have to be in the store before an export starts.
        save();
    }

    QList<CBAlbum*> allAlbums()
    {
        QList<CBAlbum*> albums;
        CBFetchRequest request(QStringLiteral("Album"));
        // Sorting by unique ID gives the tests a fixed order to rely on: they take slices from
        // both ends and treat the first album as the one with the square cover.
        request.setSortDescriptors({CBItem::uniqueIDSort()});
        for (CBManagedObject* object : context->executeFetchRequest(request))
            albums.append(dynamic_cast<CBAlbum*>(object));
        return albums;
    }

    QList<CBManagedObjectID> ids(const QList<CBAlbum*>& albums)
    {
        QList<CBManagedObjectID> result;
        for (CBAlbum* album : albums)
            result.append(album->objectID());
        return result;
    }

    // Runs one export to its end.
    bool runExport()
    {
        // One engine serves all runs of a test. Settings made on it beforehand, such as the thread
        // count, stay in force, and later runs have to cope with the files of earlier ones.
        if (!engine)
            engine = std::make_unique<CBMobileExport>(&choices);
        // Read before the start, so an end reported at once is still noticed.
        const int ends = choices.ends;
        if (!engine->startExport())
            return false;
        // Waits for both the end report and the engine going idle, because a second export may be
        // started straight afterwards. The result is false if that does not happen within 120
        // seconds.
        return processEventsUntil([&] { return choices.ends > ends && !engine->isRunning(); }, 120000);
    }

    QString support() const { return QFileInfo(CBMobileExport::syncFolderPath()).path(); }
    QString workFile(const QString& name) const { return QDir(CBMobileExport::syncFolderPath()).filePath(name); }
    QString savedArchive() const { return QDir(choices.zipDirectory).filePath(QStringLiteral("tavmusicdata.zip")); }

    static QString readText(const QString& path)
    {
        // A file that cannot be opened reads as an empty string, so the caller's comparison fails
        // instead of the helper.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The archive's entries as Python's zipfile reads them; the archive is extracted into `into`.
    QList<ZipEntry> unzip(const QString& archive, const QString& into)
    {
        // Reading the archive with an unrelated program shows that others can open it. The upper
        // 16 bits of external_attr hold the Unix mode, from which S_ISLNK recognises a link. The
        // script prints JSON pairs of name and link flag, then extracts everything.
        const QString script = QStringLiteral(
            "import json, stat, sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "print(json.dumps([[i.filename, stat.S_ISLNK(i.external_attr >> 16)] for i in z.infolist()]))\n"
            "z.extractall(sys.argv[2])\n");
        QProcess python;
        python.start(CBTestPaths::python3(), {QStringLiteral("-c"), script, archive, into});
        EXPECT_TRUE(python.waitForFinished(60000));
        // On failure Python's own error text goes into the message; the output then may not parse,
        // and the list comes back empty.
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        QList<ZipEntry> entries;
        for (const QJsonValue& value : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
            const QJsonArray pair = value.toArray();
            entries.append({pair.at(0).toString(), pair.at(1).toBool()});
        }
        return entries;
    }

    // The collection files in the work folder, in number order.
    QList<CollectionFile> collectionFiles() const
    {
        QList<CollectionFile> files;
        // Stops at the first missing number, so a gap in the numbering would hide the files behind
        // it and show up as a wrong count.
        for (int number = 1; QFileInfo::exists(workFile(QStringLiteral("collection%1.xml").arg(number))); ++number) {
            const QString text = readText(workFile(QStringLiteral("collection%1.xml").arg(number)));
            CollectionFile file;
            static const QRegularExpression opening(
                QStringLiteral("</meta>(<inserts><itemlist>|<inserts/><updates><itemlist>|<inserts/><updates/>"
                               "<deletes><itemlist>)"));
            const QRegularExpressionMatch match = opening.match(text);
            // The sections stand in a fixed order and empty ones are written as closed elements,
            // so the first one with an itemlist is the file's own. A file of deletes, for example,
            // has "<inserts/><updates/>" in front. A "?" marks a file that starts in none of the
            // three ways.
            file.section = !match.hasMatch()                              ? QStringLiteral("?")
                           : match.captured(1).endsWith(u"<deletes><itemlist>") ? QStringLiteral("deletes")
                           : match.captured(1).endsWith(u"<updates><itemlist>") ? QStringLiteral("updates")
                                                                                : QStringLiteral("inserts");
            // The sections after the file's own must follow as empty elements, so the expected
            // ending depends on the section.
            const QString closing = file.section == u"deletes" ? QStringLiteral("</itemlist></deletes></sync>")
                                    : file.section == u"updates"
                                        ? QStringLiteral("</itemlist></updates><deletes/></sync>")
                                        : QStringLiteral("</itemlist></inserts><updates/><deletes/></sync>");
            // Spoils the section name, so a truncated file fails the ordinary comparison of names
            // without a check of its own.
            if (!text.endsWith(closing))
                file.section += QStringLiteral(" (unclosed)");
            file.items = int(text.count(QStringLiteral("<item><id>")));
            files.append(file);
        }
        return files;
    }

    // Declared before the engine because members are destroyed in reverse order: the engine, which
    // points at choices, is gone first even without TearDown.
    TestChoices choices;
    std::unique_ptr<CBMobileExport> engine;
    QTemporaryDir m_scratch;

private:
    QString m_savedVersion;
};

// These numbers are one higher than the stored statuses: a stored 0 is written as 1, "Not In
// Collection". The items of the collection files refer to them.
const QString kStates = QStringLiteral(
    "<states><status><id>1</id><name>Not In Collection</name></status><status><id>2</id><name>Wanted</name>"
    "</status><status><id>3</id><name>In Collection</name></status><status><id>4</id><name>For Sale</name>"
    "</status><status><id>5</id><name>On Order</name></status></states>");

} // namespace

TEST_F(CBMobileExportTest, FileExportArchiveHoldsOnlyTheWorkFolder)
{
    fillCollection();
    const QList<CBAlbum*> albums = allAlbums();
    // The five fixture albums and the tall one.
    ASSERT_EQ(albums.size(), 6);
    choices.insertIDs = ids(albums);
    ASSERT_TRUE(runExport());
    ASSERT_EQ(choices.endError, QString());
    EXPECT_FALSE(choices.endedCancelled);
    EXPECT_TRUE(choices.records.isEmpty()) << "a file export is not recorded for a phone";
    ASSERT_TRUE(QFileInfo::exists(savedArchive()));
    EXPECT_FALSE(QFileInfo::exists(CBMobileExport::archivePath())) << "the archive was moved, not copied";

    const QString into = m_scratch.filePath(QStringLiteral("unzipped"));
    const QList<ZipEntry> entries = unzip(savedArchive(), into);
    QStringList names;
    for (const ZipEntry& entry : entries) {
        names.append(entry.name);
        // These checks keep extraction inside one folder: each name lies below synch/, none is
        // absolute, and none has ".." as a part. Splitting at the slashes means that two dots
        // inside a longer name would not count.
        EXPECT_TRUE(entry.name.startsWith(u"synch/")) << entry.name.toStdString();
        EXPECT_FALSE(entry.name.startsWith(u'/')) << entry.name.toStdString();
        EXPECT_FALSE(entry.name.split(u'/').contains(QStringLiteral(".."))) << entry.name.toStdString();
        EXPECT_FALSE(entry.isLink) << entry.name.toStdString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("synch/lookupdata.xml")));
    EXPECT_TRUE(names.contains(QStringLiteral("synch/collection1.xml")));
    // Six short items stay far below the size limit, so there is no second file.
    EXPECT_FALSE(names.contains(QStringLiteral("synch/collection2.xml")));
    for (CBAlbum* album : albums) {
        const QString id = QString::number(album->UniqueID());
        // The thumbnails have to match the covers both ways: an album without a cover must not
        // have a file either.
        const bool covered = !album->frontCoverImageLocation().isEmpty();
        EXPECT_EQ(names.contains(QStringLiteral("synch/small/%1.jpg").arg(id)), covered) << id.toStdString();
        EXPECT_EQ(names.contains(QStringLiteral("synch/large/%1.jpg").arg(id)), covered) << id.toStdString();
        const QString item = readText(QDir(into).filePath(QStringLiteral("synch/collection1.xml")));
        EXPECT_TRUE(item.contains(QStringLiteral("<item><id>%1</id>").arg(id))) << id.toStdString();
    }
    // Four drawn covers and the tall one; the sixth album has none.
    EXPECT_EQ(engine->coverCount(), 5);
    // Two entries directly in the work folder before zipping plus two thumbnails per cover and 2.
    EXPECT_EQ(engine->totalZipFiles(), 4 + 2 * 5 + 2);
    EXPECT_GT(engine->processedZipFiles(), 0) << "the zip tool's lines were read as progress";
}

TEST_F(CBMobileExportTest, LookupDataMatchesTheGoldenFile)
{
    fillCollection();
    choices.insertIDs = ids(allAlbums());
    ASSERT_TRUE(runExport());
    ASSERT_EQ(choices.endError, QString());
    // The golden file also fixes the escaped label and the order of the pick lists, so a
    // deliberate change of the format means changing the fixture too.
    QFile golden(CBTestPaths::fixtures("/phone-export/lookupdata.xml"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(readText(workFile(QStringLiteral("lookupdata.xml"))).toStdString(),
              QString::fromUtf8(golden.readAll()).toStdString());
}

// Each album's item holds the album's own values: its number, its status (stored status plus
// one, the numbers of the states block), hash, online ID, titles, index and cover; the meta block
// names the collection.
TEST_F(CBMobileExportTest, EachItemHoldsItsAlbumsValues)
{
    fillCollection();
    QList<CBAlbum*> albums = allAlbums();
    ASSERT_EQ(albums.size(), 6);
    // Every status, one album without one, an online ID and an index on some.
    const QList<std::optional<int>> statuses = {0, 1, 2, 3, 4, std::nullopt};
    for (int i = 0; i < albums.size(); ++i) {
        // The sixth album has no value here and keeps its status unset.
        if (statuses[i])
            albums[i]->setCollectionStatus(*statuses[i]);
        albums[i]->setTitleSort(QStringLiteral("Sort %1").arg(i));
        albums[i]->setIndex(i * 10 + 1);
        // Albums 1, 3 and 5 get 71, 73 and 75. The others keep an empty ID, which the export has
        // to write as "0".
        if (i % 2)
            albums[i]->setTAVID(QStringLiteral("7%1").arg(i));
    }
    save();
    choices.insertIDs = ids(albums);
    ASSERT_TRUE(runExport());
    ASSERT_EQ(choices.endError, QString());
    const QString file = readText(workFile(QStringLiteral("collection1.xml")));
    EXPECT_TRUE(file.contains(QStringLiteral("<collectionname>Jazz &amp; Rock</collectionname>")));
    for (CBAlbum* album : albums) {
        const QString id = QString::number(album->UniqueID());
        SCOPED_TRACE(album->Title().toStdString());
        // Finds the item by the album's own number and cuts it out up to its closing tag, so a
        // value from a neighbouring item cannot satisfy the checks.
        const qsizetype at = file.indexOf(QStringLiteral("<item><id>%1</id>").arg(id));
        ASSERT_GE(at, 0);
        const qsizetype end = file.indexOf(QStringLiteral("</item>"), at);
        const QString item = file.mid(at, end - at);
        const auto value = [&item](const QString& element) {
            static const QString open = QStringLiteral("<%1>");
            const qsizetype from = item.indexOf(open.arg(element));
            if (from < 0)
                return QStringLiteral("(none)");
            // Skips the element's name and its two angle brackets: for "hash", 4 + 2 = 6
            // characters. A missing element answers "(none)", which differs from an empty one.
            const qsizetype start = from + element.size() + 2;
            return item.mid(start, item.indexOf(QStringLiteral("</%1>").arg(element), start) - start);
        };
        // An unset status counts as 0, so that album is expected to be written with number 1.
        const int status = album->CollectionStatus().value_or(0);
        EXPECT_EQ(value(QStringLiteral("collectionstatus")), QString::number(status + 1));
        EXPECT_TRUE(kStates.contains(QStringLiteral("<id>%1</id><name>%2</name>")
                                         .arg(status + 1)
                                         .arg(CBCollectible::collectionStatusName(status))));
        EXPECT_EQ(value(QStringLiteral("hash")), album->ConnectHash());
        EXPECT_EQ(value(QStringLiteral("tavid")), album->TAVID().isEmpty() ? QStringLiteral("0") : album->TAVID());
        // The export leaves apostrophes as they are, so an escaped one is turned back before
        // comparing.
        EXPECT_EQ(value(QStringLiteral("title")), album->Title().toHtmlEscaped().replace(QStringLiteral("&#39;"), QStringLiteral("'")));
        EXPECT_EQ(value(QStringLiteral("index")), QString::number(*album->Index()));
        EXPECT_EQ(value(QStringLiteral("cover")), album->frontCoverImageLocation().isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"));
    }
}

TEST_F(CBMobileExportTest, SectionsGoToFilesOfTheirOwn)
{
    fillCollection();
    const QList<CBManagedObjectID> albums = ids(allAlbums());
    struct Case
    {
        const char* name;
        int inserts, updates, deletes;
        // The files expected in number order, each with its section and its number of items; a
        // section without items gets no file.
        QList<std::pair<QString, int>> files;
    };
    const QList<Case> cases = {
        {"inserts and deletes, no updates", 3, 0, 2, {{"inserts", 3}, {"deletes", 2}}},
        {"updates alone", 0, 4, 0, {{"updates", 4}}},
        {"every section", 2, 2, 3, {{"inserts", 2}, {"updates", 2}, {"deletes", 3}}},
        {"deletes alone", 0, 0, 1, {{"deletes", 1}}},
        {"inserts alone", 6, 0, 0, {{"inserts", 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choices.replaceUpdate = 1;
        // Inserts come from the front of the six albums and updates from the back, so "every
        // section" uses albums 0 and 1 and then 4 and 5, with no overlap. Deletes need no album,
        // so made-up numbers from 9000 will do.
        choices.insertIDs = albums.mid(0, c.inserts);
        choices.updateIDs = albums.mid(albums.size() - c.updates);
        choices.deleteIDs.clear();
        for (int i = 0; i < c.deletes; ++i)
            choices.deleteIDs.append(9000 + i);
        ASSERT_TRUE(runExport());
        ASSERT_EQ(choices.endError, QString());
        QList<std::pair<QString, int>> found;
        for (const CollectionFile& file : collectionFiles())
            found.append({file.section, file.items});
        // The cases share one engine and work folder, so this also shows that old files go: "every
        // section" leaves three files and "deletes alone" after it must find one.
        EXPECT_EQ(found, c.files);
        const QString first = readText(workFile(QStringLiteral("collection1.xml")));
        EXPECT_TRUE(first.contains(QStringLiteral("<synctype>Update</synctype>")));
        // The counts describe the whole export, not the file they stand in: for "every section"
        // the first file holds two inserts but announces 7, 2, 2 and 3.
        EXPECT_TRUE(first.contains(
            QStringLiteral("<totalcount>%1</totalcount><insertcount>%2</insertcount><updatecount>%3</updatecount>"
                           "<deletecount>%4</deletecount>")
                .arg(c.inserts + c.updates + c.deletes)
                .arg(c.inserts)
                .arg(c.updates)
                .arg(c.deletes)));
        // Deletes are written last, so they are in the file with the highest number, and each item
        // holds nothing but the ID.
        for (int i = 0; i < c.deletes; ++i)
            EXPECT_TRUE(readText(workFile(QStringLiteral("collection%1.xml").arg(c.files.size())))
                            .contains(QStringLiteral("<item><id>%1</id></item>").arg(9000 + i)));
    }
}

TEST_F(CBMobileExportTest, EmptyReplaceExportWritesOneClosedDeletesFile)
{
    // Nothing was put into the choices, so the lists are empty and the mode is Replace. There
    // still has to be one complete collection file, and the empty itemlist stands in its deletes
    // section.
    ASSERT_TRUE(runExport());
    ASSERT_EQ(choices.endError, QString());
    EXPECT_EQ(collectionFiles().size(), 1);
    EXPECT_EQ(readText(workFile(QStringLiteral("collection1.xml"))).toStdString(),
              (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sync><meta><synctype>Replace</synctype>"
                              "<xmlversion>4</xmlversion><collectionname>Jazz &amp; Rock</collectionname>"
                              "<appversion>1.2.3</appversion><application>Music</application>"
                              "<resolution>high</resolution><totalcount>0</totalcount><insertcount>0</insertcount>"
                              "<updatecount>0</updatecount><deletecount>0</deletecount>")
               + kStates + QStringLiteral("</meta><inserts/><updates/><deletes><itemlist></itemlist></deletes></sync>"))
                  .toUtf8()
                  .toStdString());
    EXPECT_FALSE(QFileInfo::exists(workFile(QStringLiteral("small"))));
    EXPECT_FALSE(QFileInfo::exists(workFile(QStringLiteral("large"))));
    // Without covers there are no thumbnail folders, so only the two XML files are counted besides
    // the fixed 2. With five covers the same sum is 4 + 10 + 2 = 16.
    EXPECT_EQ(engine->totalZipFiles(), 2 + 2);
    const QList<ZipEntry> entries = unzip(savedArchive(), m_scratch.filePath(QStringLiteral("empty")));
    QStringList names;
    for (const ZipEntry& entry : entries)
        names.append(entry.name);
    // Sorted because the order in which the zip tool stores entries does not matter here. The
    // folder has an entry of its own.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("synch/"), QStringLiteral("synch/collection1.xml"),
                                  QStringLiteral("synch/lookupdata.xml")}));
}

// Removals of one length each, written one at a time in order, so the size after each is known.
TEST_F(CBMobileExportTest, CollectionFileSplitsOnReachingOneMillionBytes)
{
    // "<item><id>1000000</id></item>" is 29 bytes, with an eight-digit ID 30.
    const auto item = [](qint64 id) { return CBXMLExportDeleteOperation::deleteItemXML(id).toUtf8().size(); };
    // The arithmetic below rests on these two lengths, so a change to the item's format stops the
    // test here instead of giving puzzling counts later.
    ASSERT_EQ(item(1000000), 29);
    ASSERT_EQ(item(10000000), 30);
    // Made before runExport would make it, to limit it to one thread. With several, items could be
    // written in another order and the size at the boundary could not be predicted.
    engine = std::make_unique<CBMobileExport>(&choices);
    engine->setMaxThreadCount(1);

    // The head of a file with a five-digit count of removals.
    for (int i = 0; i < 10000; ++i)
        choices.deleteIDs.append(1000000 + i);
    // 10,000 items of 29 bytes make 290,000, well below the limit, so this probe is a single file.
    ASSERT_TRUE(runExport());
    const QByteArray probe = readText(workFile(QStringLiteral("collection1.xml"))).toUtf8();
    // The bytes up to and including the opening itemlist. The length depends on the digits of the
    // counts in the meta block, so it holds only for other exports with five-digit counts.
    const qint64 head = probe.indexOf("<itemlist>") + qint64(strlen("<itemlist>"));
    const QByteArray closing = "</itemlist></deletes></sync>";

    struct Case
    {
        const char* name;
        qint64 shortBy; // bytes the boundary item stops short of the limit
        int after;      // removals after the boundary item
        int spill;      // of those, how many still go into the first file
    };
    // A file is closed once its size reaches the limit. At exactly 1,000,000 bytes the next item
    // starts a second file, and if there is none, no empty file may follow. At 999,999 the file is
    // still open, takes one 29-byte item up to 1,000,028 and closes then, so of three more items
    // two go into the second file.
    const QList<Case> cases = {
        {"exactly 1,000,000 bytes, more to come", 0, 3, 0},
        {"exactly 1,000,000 bytes with the last item", 0, 0, 0},
        // The next item crosses the limit and closes the file after itself.
        {"one byte short", 1, 3, 1},
        {"one byte short with the last item", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 room = CBMobileExport::kMaximumFileSize - head - c.shortBy;
        // 29 a + 30 b = room: b items of eight digits, a of seven.
        const qint64 eight = room % 29;
        // Dividing by 29 gives the number of items, and the remainder says how many need the extra
        // byte. With a head of 500 bytes and nothing short, room is 999,500 = 29 x 34,465 + 15: 15
        // items of 30 bytes and 34,450 of 29 fill it exactly.
        const qint64 seven = room / 29 - eight;
        ASSERT_GE(seven, 0);
        choices.deleteIDs.clear();
        for (qint64 i = 0; i < eight; ++i)
            choices.deleteIDs.append(10000000 + i);
        for (qint64 i = 0; i < seven; ++i)
            choices.deleteIDs.append(1000000 + i);
        // Appended last, since items are written in list order and these must come after the
        // boundary item. They have seven digits, so each is 29 bytes.
        for (int i = 0; i < c.after; ++i)
            choices.deleteIDs.append(2000000 + i);
        ASSERT_EQ(QString::number(choices.deleteIDs.size()).size(), 5) << "the head's length assumes it";
        ASSERT_TRUE(runExport());
        ASSERT_EQ(choices.endError, QString());
        const QList<CollectionFile> files = collectionFiles();
        // The first file holds the filling items and those that still went in after the boundary.
        const int firstItems = int(eight + seven) + c.spill;
        const int rest = c.after - c.spill;
        ASSERT_EQ(files.size(), rest > 0 ? 2 : 1);
        EXPECT_EQ(files[0].section, QStringLiteral("deletes"));
        EXPECT_EQ(files[0].items, firstItems);
        // The limit counts the head and the items but not the closing tags, so the file on disk is
        // larger by their length.
        if (c.shortBy == 0 && rest > 0)
            EXPECT_EQ(QFileInfo(workFile(QStringLiteral("collection1.xml"))).size(),
                      CBMobileExport::kMaximumFileSize + closing.size());
        if (rest > 0) {
            EXPECT_EQ(files[1].section, QStringLiteral("deletes"));
            EXPECT_EQ(files[1].items, rest);
        }
    }
}

TEST_F(CBMobileExportTest, ThumbnailsFitTheirBoxes)
{
    struct Case
    {
        QSize cover;
        int imageCode;
        QSize small, large;
    };
    // Covers shrink in proportion and are not enlarged: 50 x 40 stays as it is. Code 0 turns 1000
    // x 800 into 200 x 160 and 600 x 480. With code 1 the width limits are 78 and 320: 700 x 2000
    // has its small image limited by height to 70 x 200, and its large one by width, 2000 x 320 /
    // 700 = 914.
    const QList<Case> cases = {
        {{100, 300}, 0, {67, 200}, {100, 300}},
        {{100, 300}, 1, {67, 200}, {100, 300}},
        {{50, 40}, 0, {50, 40}, {50, 40}},
        {{1000, 800}, 0, {200, 160}, {600, 480}},
        {{1000, 800}, 1, {78, 62}, {320, 256}},
        {{700, 2000}, 1, {70, 200}, {320, 914}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1x%2 code %3").arg(c.cover.width()).arg(c.cover.height()).arg(c.imageCode);
        SCOPED_TRACE(name.toStdString());
        const QString folder = m_scratch.filePath(QStringLiteral("thumbs%1").arg(++n));
        const QString cover = m_scratch.filePath(QStringLiteral("cover%1.png").arg(n));
        QImage image(c.cover, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(cover));
        // The target folders do not exist yet, so success also shows that they are created. The
        // given ID becomes the file name.
        ASSERT_TRUE(CBXMLExportOperation::writeThumbnails(cover, QStringLiteral("42"), c.imageCode,
                                                          folder + QStringLiteral("/small"),
                                                          folder + QStringLiteral("/large")));
        const QImage small(folder + QStringLiteral("/small/42.jpg"));
        const QImage large(folder + QStringLiteral("/large/42.jpg"));
        EXPECT_EQ(small.size(), c.small);
        EXPECT_EQ(large.size(), c.large);
    }
    // A transparent cover goes over white (JPEG has no alpha), not black.
    const QString clear = m_scratch.filePath(QStringLiteral("clear.png"));
    // Its small thumbnail is 200 x 200, so pixel (100, 100) checked below lies in the middle, away
    // from the edges.
    QImage transparent(300, 300, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    ASSERT_TRUE(transparent.save(clear));
    ASSERT_TRUE(CBXMLExportOperation::writeThumbnails(clear, QStringLiteral("9"), 0, m_scratch.filePath(QStringLiteral("c/small")),
                                                      m_scratch.filePath(QStringLiteral("c/large"))));
    // White would be 255; the margin allows for the loss of JPEG compression.
    EXPECT_GT(qGray(QImage(m_scratch.filePath(QStringLiteral("c/small/9.jpg"))).pixel(100, 100)), 240);
    // A cover that cannot be read is reported as false and leaves no small thumbnail, not even an
    // empty one.
    EXPECT_FALSE(CBXMLExportOperation::writeThumbnails(m_scratch.filePath(QStringLiteral("missing.jpg")),
                                                       QStringLiteral("7"), 0, m_scratch.filePath(QStringLiteral("s")),
                                                       m_scratch.filePath(QStringLiteral("l"))));
    EXPECT_FALSE(QFileInfo::exists(m_scratch.filePath(QStringLiteral("s/7.jpg"))));
}

TEST_F(CBMobileExportTest, FileExportReplacesTheSavedArchive)
{
    fillCollection();
    choices.insertIDs = ids(allAlbums());
    {
        // Something that is not an archive stands at the target. QFile::rename does not overwrite
        // an existing file, so moving the new archive in has to deal with the old one first. The
        // inner block closes the file before the export starts.
        QFile old(savedArchive());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier export");
    }
    ASSERT_TRUE(runExport());
    ASSERT_EQ(choices.endError, QString());
    // If the old text were still there, Python could not open the file and unzip would fail the
    // test.
    const QList<ZipEntry> entries = unzip(savedArchive(), m_scratch.filePath(QStringLiteral("replaced")));
    EXPECT_FALSE(entries.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(m_scratch.filePath(QStringLiteral("replaced/synch/collection1.xml"))));
}

TEST_F(CBMobileExportTest, DeviceExportSendsAndRecordsOnlyAfterOk)
{
    fillCollection();
    const QList<CBAlbum*> albums = allAlbums();
    struct Case
    {
        const char* name;
        const char* model;
        int replaceUpdate;
        QByteArray answer;
        bool recorded;
        const char* resolution;
        int smallWidth; // of a 300 x 300 cover's small thumbnail
    };
    // The model in the TXT record decides the resolution, and with it the size of the thumbnails.
    // Spaces around "ok" are accepted, while any other answer, here "error", must leave the export
    // unrecorded.
    const QList<Case> cases = {
        {"low-resolution phone, replace, ok", "iphone", 0, "ok\n", true, "low", 78},
        {"high-resolution phone, update, ok", "ipad", 1, "ok\n", true, "high", 200},
        {"phone refuses", "iphone4", 0, "error\n", false, "high", 200},
        {"low-resolution Android, answer with spaces", "androidlores", 0, " ok \n", true, "low", 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBFakePhone::Script script;
        script.answer = c.answer;
        // A fresh phone for each case, with a port of its own and nothing received yet.
        CBFakePhone phone(script);
        ASSERT_TRUE(phone.isListening());
        CBMobileDevice device(QStringLiteral("Ann's phone"));
        device.setResolved(QStringLiteral("annsphone.local."), QStringLiteral("127.0.0.1"), phone.port());
        device.setTxtRecord(CBTXTRecord{{QStringLiteral("device"), QByteArray(c.model)},
                                        {QStringLiteral("type"), QByteArrayLiteral("music")}});
        // Much shorter than the 120 seconds of runExport, so a stalled transfer ends with the
        // engine's own error and not with the test's timeout.
        device.setTimeoutMs(10000);
        choices.device = &device;
        choices.deviceFile = 0;
        choices.replaceUpdate = c.replaceUpdate;
        choices.insertIDs = ids(albums);
        choices.records.clear();
        ASSERT_TRUE(runExport());
        // True only if as many bytes arrived as were announced and their digest fits, so it stands
        // for the whole transfer. It has to hold for the refusing phone too, which answers after
        // receiving everything.
        EXPECT_TRUE(phone.md5Matches());
        // The recorded value says whether it was an update, so the second case expects a single
        // true and the refused one an empty list.
        EXPECT_EQ(choices.records, c.recorded ? QList<bool>{c.replaceUpdate == 1} : QList<bool>{});
        EXPECT_EQ(choices.endError.isEmpty(), c.recorded) << choices.endError.toStdString();
        EXPECT_FALSE(choices.endedCancelled);
        EXPECT_TRUE(readText(workFile(QStringLiteral("lookupdata.xml")))
                        .contains(QStringLiteral("<resolution>%1</resolution>").arg(QLatin1String(c.resolution))));
        // The album with the lowest ID has the 300 x 300 cover, which comes out 78 wide in low
        // resolution and 200 in high.
        const QString square = QString::number(albums.first()->UniqueID());
        EXPECT_EQ(QImage(workFile(QStringLiteral("small/%1.jpg").arg(square))).width(), c.smallWidth);
        EXPECT_TRUE(choices.messages.contains(QStringLiteral("Connecting to %1").arg(device.displayName())));
        // The device is a local of this loop pass, so the pointer has to be cleared before it is
        // destroyed.
        choices.device = nullptr;
    }
}

// Mended: a zip tool that fails leaves nothing sent, saved or recorded, and says so.
TEST_F(CBMobileExportTest, FailingZipToolSendsAndRecordsNothing)
{
    fillCollection();
    const QString script = m_scratch.filePath(QStringLiteral("zip"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Stands in for the zip tool: it prints a message, writes no archive and ends with code
        // 12. Both the code and the message have to turn up in the error shown to the user.
        file.write("#!/bin/sh\necho \"zip I/O error: No space left on device\"\nexit 12\n");
    }
    // Without the execute permission the script could not be started, and the test would meet a
    // different failure from the intended exit code.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CBMobileExport::setZipProgramForTesting(script);

    for (int deviceFile : {1, 0}) {
        SCOPED_TRACE(deviceFile == 1 ? "to a file" : "to a phone");
        // Listening in both passes, so zero connections means that the engine did not try, not
        // that it could not.
        CBFakePhone phone;
        CBMobileDevice device(QStringLiteral("Ann's phone"));
        device.setResolved(QStringLiteral("annsphone.local."), QStringLiteral("127.0.0.1"), phone.port());
        device.setTxtRecord(CBTXTRecord{{QStringLiteral("device"), QByteArrayLiteral("ipad")},
                                        {QStringLiteral("type"), QByteArrayLiteral("music")}});
        choices.device = deviceFile == 0 ? &device : nullptr;
        choices.deviceFile = deviceFile;
        choices.insertIDs = ids(allAlbums());
        ASSERT_TRUE(runExport());
        EXPECT_FALSE(choices.endedCancelled);
        EXPECT_TRUE(choices.endError.contains(QStringLiteral("12"))) << choices.endError.toStdString();
        EXPECT_TRUE(choices.endError.contains(QStringLiteral("No space left on device")));
        EXPECT_TRUE(choices.records.isEmpty());
        EXPECT_EQ(phone.connections(), 0);
        // Neither the chosen folder nor the engine's own place for the archive may hold anything
        // that could pass for a finished export.
        EXPECT_FALSE(QFileInfo::exists(savedArchive()));
        EXPECT_FALSE(QFileInfo::exists(CBMobileExport::archivePath()));
        choices.device = nullptr;
    }
}

// Mended: a link planted as the work folder, or inside it, is removed as a link; what it points
// at is neither zipped nor deleted.
TEST_F(CBMobileExportTest, LinksInTheWorkFolderAreNotFollowed)
{
    fillCollection();
    choices.insertIDs = ids(allAlbums());
    const QString outside = m_scratch.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // The witness of the test: it lies outside the work folder, so it must survive each run and
    // appear in no archive.
    const QString kept = QDir(outside).filePath(QStringLiteral("private.txt"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not for the phone");
    }
    struct Case
    {
        const char* name;
        QString link; // relative to the support folder
    };
    const QList<Case> cases = {
        {"synch is a link", QStringLiteral("synch")},
        {"a link inside synch", QStringLiteral("synch/small")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString work = CBMobileExport::syncFolderPath();
        // Clears whatever an earlier run left: the first call removes a folder with its contents,
        // the second a plain file or link of that name.
        QDir(work).removeRecursively();
        QFile::remove(work);
        const QString link = QDir(support()).filePath(c.link);
        // For "synch/small" this creates synch as a real folder to hold the link; for "synch" it
        // only makes sure that the support folder exists.
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(outside, link));
        ASSERT_TRUE(runExport());
        ASSERT_EQ(choices.endError, QString());
        EXPECT_TRUE(QFileInfo::exists(kept));
        // After the export the work folder must be a real folder, not the planted link used as
        // one.
        EXPECT_FALSE(QFileInfo(work).isSymLink());
        // The two links have lengths 5 and 11, which gives each case its own folder to extract
        // into.
        const QString into = m_scratch.filePath(QStringLiteral("links-%1").arg(c.link.size()));
        for (const ZipEntry& entry : unzip(savedArchive(), into)) {
            EXPECT_FALSE(entry.name.contains(QStringLiteral("private.txt"))) << entry.name.toStdString();
            EXPECT_FALSE(entry.isLink) << entry.name.toStdString();
        }
        // The next export's clean-up leaves it alone too.
        engine->startExport();
        // Only waits until the engine is idle, since the outcome of this run does not matter, just
        // what its clean-up touches.
        processEventsUntil([&] { return !engine->isRunning(); }, 120000);
        EXPECT_TRUE(QFileInfo::exists(kept));
    }
}

// An album removed in the main window after the export listed it (the window may be closed
// while the export runs) still counts: the export ends instead of waiting for it.
TEST_F(CBMobileExportTest, AlbumGoneFromTheStoreStillCountsAndTheExportEnds)
{
    fillCollection();
    const QList<CBAlbum*> albums = allAlbums();
    ASSERT_GE(albums.size(), 3);
    // The IDs are taken while the album still exists, so the engine is handed one that it can no
    // longer find.
    choices.insertIDs = ids(albums);
    context->deleteObject(albums[1]);
    save();

    // If the missing album were left out of the count, the end would not come and this would fail
    // after the 120 seconds.
    ASSERT_TRUE(runExport());
    // The end is reported once, and a vanished album is neither an error nor a cancel: the others
    // are still delivered.
    EXPECT_EQ(choices.ends, 1);
    EXPECT_FALSE(choices.endedCancelled);
    EXPECT_TRUE(choices.endError.isEmpty()) << choices.endError.toStdString();
    ASSERT_TRUE(QFile::exists(savedArchive()));
}

TEST_F(CBMobileExportTest, CancelLeavesNoArchive)
{
    fillCollection();
    choices.insertIDs = ids(allAlbums());
    struct Case
    {
        const char* name;
        int cancelAtCall;
    };
    // The engine asks at each step and each album asks once: the first call is the pick lists'.
    const QList<Case> cases = {{"before the pick lists", 1}, {"during the pick lists", 4}, {"among the albums", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive of an earlier pass would otherwise hide whether this cancelled run saved
        // one.
        QFile::remove(savedArchive());
        // The count runs on across exports, so without this reset the next case would be cancelled
        // at its first call.
        choices.cancelCalls = 0;
        choices.cancelAtCall = c.cancelAtCall;
        ASSERT_TRUE(runExport());
        EXPECT_TRUE(choices.endedCancelled);
        // A cancel is reported by its flag alone; an error text would make it look like a failure.
        EXPECT_EQ(choices.endError, QString());
        EXPECT_FALSE(QFileInfo::exists(savedArchive()));
        EXPECT_FALSE(QFileInfo::exists(CBMobileExport::archivePath()));
    }
    // The next export starts from clean files.
    choices.cancelAtCall = 0;
    ASSERT_TRUE(runExport());
    EXPECT_EQ(choices.endError, QString());
    EXPECT_FALSE(choices.endedCancelled);
    // The same engine was cancelled three times before this run. One file with exactly six items
    // shows that nothing half-written was added to or counted again.
    EXPECT_EQ(collectionFiles().size(), 1);
    // value(0) gives an empty entry when there is no file, so the check fails without reading past
    // the end of the list.
    EXPECT_EQ(collectionFiles().value(0).items, 6);
}
