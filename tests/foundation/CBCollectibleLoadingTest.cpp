// Loading albums from XML text and from lookup results: the override flag, covers that came
// with the result, title capitalisation and sort title, and the base handlers.

#include "foundation/CBProduct.h"
#include "CBCollectibleFixture.h"
#include "CBTestImages.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBSearchResultSource.h"
#include "foundation/CBTag.h"
#include "store/CBFetchRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kAlbumDetailsQuery = 5;
constexpr int kAlbumUpdate = 6;

// An album element where lookup replies and collection files keep it.
QByteArray albumXML(const QString& inner)
{
    // The nesting matters, since an album is read only from the music element at this path. The
    // inner text goes in unescaped, so callers have to write &amp;amp; for an ampersand
    // themselves.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo><musiclist><music>") + inner
            + QStringLiteral("</music></musiclist></musicinfo>"))
        .toUtf8();
}

CBSearchResultSource result(const QString& inner, int queryType = kAlbumDetailsQuery)
{
    CBSearchResultSource r;
    r.queryType = queryType;
    r.detailXML = albumXML(inner);
    return r;
}

// A file that can't be opened gives the same empty result as an empty file, so comparisons are
// only telling against bytes that are not empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CBCollectibleLoadingTest : public CBCollectibleFixture
{
protected:
    void SetUp() override
    {
        CBCollectibleFixture::SetUp();
        delegate.initXMLParsingMetadata();
        // New covers go to a folder inside the test's temporary one and are recorded by full path,
        // which lets tests look for them there by name.
        setDefault("kPreferencesSaveImageIn", 2);
        setDefault("kPreferencesSaveImageFolder", dir.filePath(QStringLiteral("covers")));
        // Albums leave out the covers and prices the download preferences do not ask for.
        setDefault("kSearchPreferencesDownloadFrontCover", 1);
        setDefault("kSearchPreferencesDownloadPriceData", 1);
    }

    void TearDown() override
    {
        // Tests switch capitalisation on after SetUp, so its keys are removed here along with the
        // cover folder. This comes before the base TearDown, while the fixture is still whole.
        for (const char* key : {"kPreferencesSaveImageIn", "kPreferencesSaveImageFolder", "kPreferencesAutoCapAdding",
                                "kPreferencesCapitalizationMethod", "kPreferencesCapitalizationExceptions"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBCollectibleFixture::TearDown();
    }

    // Method 5 turns "the dark side" into "The Dark Side". Both settings are needed: without the
    // first the title stays as it came, and so it does with method 0.
    void capitaliseWords()
    {
        setDefault("kPreferencesAutoCapAdding", true);
        setDefault("kPreferencesCapitalizationMethod", 5);
    }
};

TEST_F(CBCollectibleLoadingTest, OverrideFlagDecidesWhetherExistingValuesAreReplaced)
{
    for (const bool overriding : {false, true}) {
        SCOPED_TRACE(overriding);
        CBAlbum* item = album(QStringLiteral("Typed Title"));
        ASSERT_TRUE(item);
        // The item's own flag is false in both rounds, so the argument of the load alone decides.
        // It takes effect only during the call, and the flag must read false again afterwards.
        item->setShouldOverrideExistingValues(false);
        EXPECT_TRUE(item->loadWithSearchResult(
            result(QStringLiteral("<title>Online Title</title><subtitle>Remastered</subtitle>"), kAlbumUpdate), overriding));
        EXPECT_EQ(s(item->Title()), overriding ? "Online Title" : "Typed Title");
        EXPECT_FALSE(item->shouldOverrideExistingValues()) << "flag restored";
        // This holds without overriding too: the typed title stays, but the subtitle was empty and
        // gets filled, which counts as an update.
        EXPECT_TRUE(item->didUpdate());
    }
}

TEST_F(CBCollectibleLoadingTest, OnlyTheElementAtTheItemPathIsLoaded)
{
    // Several albums: the last one at the path is the item's.
    CBAlbum* item = album(QStringLiteral("Typed"));
    ASSERT_TRUE(item);
    // "Outside" is a title directly under musicinfo, not inside a music element, so it must never
    // reach the album. Of the two music elements the later one wins.
    const QByteArray reply = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><musicinfo><title>Outside</title><musiclist>"
        "<music><title>First</title></music><music><title>Last</title></music></musiclist></musicinfo>");
    EXPECT_TRUE(item->loadFromXML(reply, kAlbumDetailsQuery, true));
    EXPECT_EQ(s(item->Title()), "Last");

    // A text of another shape loads nothing and says so.
    for (const char* other : {"<music><title>Bare</title></music>", "<musicinfo><musiclist/></musicinfo>"}) {
        // The first text has the music element as its root instead of at the expected path, and
        // the second has the list without any album in it. Both parse, so the false result comes
        // from the missing element and not from a syntax error.
        SCOPED_TRACE(other);
        CBAlbum* untouched = album(QStringLiteral("Kept"));
        ASSERT_TRUE(untouched);
        EXPECT_FALSE(untouched->loadFromXML(QByteArray(other), kAlbumDetailsQuery, true));
        EXPECT_EQ(s(untouched->Title()), "Kept");
        EXPECT_FALSE(untouched->didUpdate());
    }
}

TEST_F(CBCollectibleLoadingTest, LoadingOneElementTakesTheAfterLoadSteps)
{
    ASSERT_TRUE(save());
    CBAlbum* item = album(QStringLiteral("Old"));
    ASSERT_TRUE(item);
    ASSERT_TRUE(save());
    // Creating and saving an album doesn't set an edit date, so a valid date further down must
    // come from the load.
    ASSERT_FALSE(item->LastEditDate().isValid());
    // The nodes found below belong to this document and are used until the end of the test, so the
    // document is held by a pointer that frees it at scope exit, also when an assertion returns
    // early.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        xmlReadDoc(reinterpret_cast<const xmlChar*>(albumXML(QStringLiteral("<title>New</title>")).constData()), nullptr,
                   nullptr, XML_PARSE_NONET),
        xmlFreeDoc);
    ASSERT_TRUE(doc);
    const QList<xmlNode*> music = CBItem::nodesForXPath(xmlDocGetRootElement(doc.get()), QStringLiteral("musiclist/music"));
    ASSERT_EQ(music.size(), 1);

    item->setShouldOverrideExistingValues(false);
    // The album already has a title, so "New" gets in only because overriding is asked for by the
    // last argument.
    EXPECT_TRUE(item->loadFromXMLRootItemNode(music.first(), kAlbumUpdate, true));
    EXPECT_FALSE(item->shouldOverrideExistingValues()) << "flag restored";
    EXPECT_EQ(s(item->Title()), "New");
    EXPECT_TRUE(item->didUpdate());
    EXPECT_TRUE(item->LastEditDate().isValid());
    EXPECT_TRUE(item->getDirty());

    // Nothing new: not updated.
    EXPECT_TRUE(save());
    // The same element is loaded again with overriding on. Its title equals the stored one, so
    // nothing changes, and didUpdate must drop back to false instead of keeping the answer of the
    // first load.
    EXPECT_TRUE(item->loadFromXMLRootItemNode(music.first(), kAlbumUpdate, true));
    EXPECT_FALSE(item->didUpdate());
}

TEST_F(CBCollectibleLoadingTest, OverrideFlagIsRestoredWhenTheTextDoesNotParse)
{
    CBAlbum* item = album(QStringLiteral("Kept"));
    ASSERT_TRUE(item);
    // The flag starts as true and the load asks for false, so a flag that is not put back on the
    // failure path would show.
    item->setShouldOverrideExistingValues(true);
    CBSearchResultSource broken;
    broken.queryType = kAlbumDetailsQuery;
    // The closing album tag is missing, so parsing fails. The cover bytes added next are usable as
    // they are, and must still be left alone, because covers are stored only after the XML has
    // loaded.
    broken.detailXML = QByteArrayLiteral("<album><title>Lost</title>");
    broken.coverData.insert(1, QByteArrayLiteral("front bytes"));
    EXPECT_FALSE(item->loadWithSearchResult(broken, false));
    EXPECT_TRUE(item->shouldOverrideExistingValues());
    EXPECT_EQ(s(item->Title()), "Kept");
    EXPECT_TRUE(item->FrontCover().isEmpty()) << "no covers without loaded XML";
    EXPECT_FALSE(item->didUpdateCover());

    // Empty text is another early way out, and it has to restore the flag as well.
    EXPECT_FALSE(item->loadFromXML(QByteArray(), kAlbumDetailsQuery, false));
    EXPECT_TRUE(item->shouldOverrideExistingValues());
}

TEST_F(CBCollectibleLoadingTest, CoversOfTheResultAreStoredFromBytesAndFiles)
{
    const QString downloaded = dir.filePath(QStringLiteral("download-back.jpg"));
    {
        // The block closes the file, which writes out its buffered bytes before the load reads
        // them.
        QFile file(downloaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("back bytes");
    }
    CBAlbum* item = album();
    ASSERT_TRUE(item);
    item->setUniqueID(7);
    CBSearchResultSource r = result(QStringLiteral("<title>Blue</title>"));
    // The key is the cover kind, 1 for front and 2 for back. Bytes and files are separate maps,
    // and one result may carry both.
    r.coverData.insert(1, QByteArrayLiteral("front bytes"));
    r.coverFiles.insert(2, downloaded);
    ASSERT_TRUE(item->loadWithSearchResult(r, true));

    EXPECT_TRUE(item->didUpdateCover());
    EXPECT_EQ(contents(item->frontCoverImageLocation()), QByteArrayLiteral("front bytes"));
    EXPECT_EQ(contents(item->backCoverImageLocation()), QByteArrayLiteral("back bytes"));
    EXPECT_FALSE(QFile::exists(downloaded)) << "downloaded file removed once stored";
}

TEST_F(CBCollectibleLoadingTest, NewTitlesAreCapitalisedAndGetASortTitle)
{
    capitaliseWords();
    // This album has no title yet, which makes the load an addition. The one further down has the
    // same query type but already holds a title, and so counts as an update.
    CBAlbum* added = album();
    ASSERT_TRUE(added);
    ASSERT_TRUE(added->loadWithSearchResult(result(QStringLiteral("<title>the dark side</title>")), true));
    EXPECT_EQ(s(added->Title()), "The Dark Side");
    // The sort title drops the leading "The" because the base fixture lists "the" among the title
    // sort words.
    EXPECT_EQ(s(added->TitleSort()), "Dark Side");

    // An update never recapitalises, and a typed sort title stays.
    CBAlbum* updated = album(QStringLiteral("Old"));
    ASSERT_TRUE(updated);
    updated->setTitleSort(QStringLiteral("Typed Sort"));
    ASSERT_TRUE(updated->loadWithSearchResult(result(QStringLiteral("<title>the dark side</title>")), true));
    EXPECT_EQ(s(updated->Title()), "the dark side");
    EXPECT_EQ(s(updated->TitleSort()), "Typed Sort");

    // Capitalisation switched off leaves the title as it came.
    setDefault("kPreferencesAutoCapAdding", false);
    CBAlbum* plain = album();
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->loadWithSearchResult(result(QStringLiteral("<title>the dark side</title>")), true));
    EXPECT_EQ(s(plain->Title()), "the dark side");
}

TEST_F(CBCollectibleLoadingTest, UnknownCapitalisationMethodKeepsTheTitle)
{
    setDefault("kPreferencesAutoCapAdding", true);
    setDefault("kPreferencesCapitalizationMethod", 0);
    CBAlbum* item = album();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->loadWithSearchResult(result(QStringLiteral("<title>the dark side</title>")), true));
    EXPECT_EQ(s(item->Title()), "the dark side");
}

TEST_F(CBCollectibleLoadingTest, CollectionStatusOutsideTheListIsIgnored)
{
    // The listid counts from 1 and the stored status from 0, so "3" is stored as 2. Ids below 1
    // end up as 0, while an id past 5 or one that is no number leaves the status alone.
    struct Case {
        const char* listId;
        int expected;
    };
    const Case cases[] = {
        {"3", 2}, {"1", 0}, {"5", 4}, {"0", 0}, {"-4", 0}, {"6", 3}, {"99", 3}, {"abc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listId);
        CBAlbum* item = album(QStringLiteral("Status"));
        ASSERT_TRUE(item);
        // Starting from 3, which no accepted row gives, tells an ignored id apart from one that
        // was stored as 0.
        item->setCollectionStatus(3);
        ASSERT_TRUE(item->loadFromXML(
            albumXML(QStringLiteral("<collectionstatus listid=\"%1\">x</collectionstatus>").arg(QLatin1String(c.listId))),
            kAlbumDetailsQuery, true));
        EXPECT_EQ(item->CollectionStatus().value_or(-1), c.expected);
        EXPECT_FALSE(item->collectionStatusString().isEmpty());
    }
}

TEST_F(CBCollectibleLoadingTest, NeverLinkMarkSurvivesAnIdOfZero)
{
    // An incoming "0" must not wipe out the stored mark -999, but a real id such as 12345 replaces
    // it. The last two rows show that other values, also an empty one, are simply replaced.
    const struct {
        const char* stored;
        const char* incoming;
        const char* expected;
    } cases[] = {{"-999", "0", "-999"}, {"-999", "12345", "12345"}, {"", "0", "0"}, {"111", "222", "222"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " <- " + c.incoming);
        CBAlbum* item = album(QStringLiteral("Linked"));
        ASSERT_TRUE(item);
        item->setTAVID(QString::fromLatin1(c.stored));
        ASSERT_TRUE(item->loadFromXML(albumXML(QStringLiteral("<bpalbumid>%1</bpalbumid>").arg(QLatin1String(c.incoming))),
                                      kAlbumDetailsQuery, true));
        EXPECT_EQ(s(item->TAVID()), c.expected);
    }
}

TEST_F(CBCollectibleLoadingTest, RatingReadsTheDisplayNameOrTheText)
{
    constexpr int kAlbumFromXMLFile = 12;
    const struct {
        const char* inner;
        int expected;
    } cases[] = {
        {"<rating>4</rating>", 4},
        {"<rating><displayname>7</displayname>2</rating>", 7},
        {"<rating>great</rating>", 0},
        {"<notes>no rating</notes>", 9}, // file loads leave fields without an element alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        CBAlbum* item = album(QStringLiteral("Rated"));
        ASSERT_TRUE(item);
        // The starting value 9 is expected from no row with a rating element, so a handler that
        // did nothing would be noticed. Text that is no number gives 0, and a displayname wins
        // over the text beside it.
        item->setMyRating(9);
        ASSERT_TRUE(item->loadFromXML(albumXML(QString::fromLatin1(c.inner)), kAlbumFromXMLFile, true));
        EXPECT_EQ(item->MyRating().value_or(-1), c.expected);
    }
}

TEST_F(CBCollectibleLoadingTest, ResultLoadScopesTheCurrentQueryType)
{
    CBAlbum* item = album();
    ASSERT_TRUE(item);
    {
        // A load inside another gives the outer type back when it ends.
        const CBQueryTypeScope outer(kAlbumUpdate);
        ASSERT_TRUE(item->loadWithSearchResult(result(QStringLiteral("<title>Blue</title>")), true));
        EXPECT_EQ(delegate.currentQueryType(), kAlbumUpdate);
    }
    EXPECT_EQ(delegate.currentQueryType(), CBQueryTypeScope::kNoQueryType);
    EXPECT_TRUE(item->didUpdate());
    EXPECT_TRUE(item->LastEditDate().isValid());
}

namespace {

// Creates the missing folders of the path first, so tests can write into a subfolder straight
// away. The result is a null string if the file can't be opened.
QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

} // namespace

TEST_F(CBCollectibleLoadingTest, WaitingCoverPathsAreDecodedAndStored)
{
    const QString source = dir.filePath(QStringLiteral("import"));
    // Each image has its own colour, so a cover stored under the wrong kind is noticed by its
    // bytes.
    const QByteArray frontImage = testImage(Qt::red), backImage = testImage(Qt::green);
    const QByteArray posterImage = testImage(Qt::blue);
    writeBytes(source + QStringLiteral("/my front #1.jpg"), frontImage);
    writeBytes(source + QStringLiteral("/back 100%.jpg"), backImage);
    writeBytes(source + QStringLiteral("/poster.jpg"), posterImage);
    CBAlbum* item = album(QStringLiteral("Waiting"));
    ASSERT_TRUE(item);
    item->setUniqueID(31);

    // The elements come from an XML file in the folder of the covers.
    const QString xmlFile = source + QStringLiteral("/collection.xml");
    // The paths arrive percent-encoded: %20 is a space, %23 a "#" and %25 a "%". One call of arg()
    // replaces only the lowest marker, %1, so these codes reach the parser untouched.
    ParsedXML front(QStringLiteral("<coverfront>file://%1/my%20front%20%231.jpg</coverfront>").arg(source), xmlFile);
    ParsedXML back(QStringLiteral("<coverback>%1/back%20100%25.jpg</coverback>").arg(source), xmlFile);
    ParsedXML poster(QStringLiteral("<movieposter>%1/poster.jpg</movieposter>").arg(source), xmlFile);
    ParsedXML missing(QStringLiteral("<backdropurl>%1/gone.jpg</backdropurl>").arg(source), xmlFile);
    ParsedXML empty(QStringLiteral("<coverpreview/>"), xmlFile);
    item->parseFrontCover(front.root());
    item->parseBackCover(back.root());
    item->parseMoviePoster(poster.root());
    item->parseBackdrop(missing.root());
    item->parsePreviewCover(empty.root());
    item->parsePreviewCover(nullptr);
    EXPECT_EQ(item->coverFront(), QStringLiteral("file://%1/my front #1.jpg").arg(source));
    EXPECT_EQ(item->coverBack(), source + QStringLiteral("/back 100%.jpg"));
    EXPECT_TRUE(item->coverPreview().isNull());

    item->saveCovers();
    EXPECT_EQ(contents(item->frontCoverImageLocation()), frontImage);
    EXPECT_EQ(contents(item->backCoverImageLocation()), backImage);
    const QString covers = dir.filePath(QStringLiteral("covers"));
    EXPECT_EQ(contents(covers + QStringLiteral("/31_p_waiting.jpg")), posterImage);
    // The backdrop's file doesn't exist, so it is skipped without stopping the other covers from
    // being stored.
    EXPECT_FALSE(QFileInfo::exists(covers + QStringLiteral("/31_d_waiting.jpg")));
    // The paths stay for a later look.
    EXPECT_FALSE(item->coverFront().isEmpty());
}

// Covers named in the program's own XML file are stored only as image files directly in that
// file's folder. Before, a path to /dev/zero was read until memory ran out, and any readable file
// (/proc/self/cmdline) was copied into the covers folder.
TEST_F(CBCollectibleLoadingTest, CoversOfTheXMLFileAreOnlyImagesBesideIt)
{
    constexpr int kAlbumFromXMLFile = 12;
    const QString folder = dir.filePath(QStringLiteral("my export"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QByteArray image = testImage(Qt::red);
    writeBytes(folder + QStringLiteral("/front.png"), image);
    writeBytes(folder + QStringLiteral("/back.jpg"), "not an image");
    writeBytes(elsewhere + QStringLiteral("/poster.png"), testImage(Qt::green));
    // The links themselves lie in the allowed folder, so looking at the folder of the name is not
    // enough. What the link leads to has to be checked too.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.jpg")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/cmdline"), folder + QStringLiteral("/cmdline.jpg")));
    {
        // Over the size limit without taking the room: a sparse file that starts as an image.
        QFile huge(folder + QStringLiteral("/huge.png"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // The file begins with a real image, so a look at its first bytes would accept it, and
        // only its size of one byte over the limit rules it out.
        huge.write(image);
        ASSERT_TRUE(huge.resize(CBImageStorage::kMaxImageFileSize + 1));
    }

    const struct
    {
        const char* named; // %1 the XML file's folder, %2 another folder
        bool stored;
    } cases[] = {
        {"file://%1/front.png", true},
        {"C:\\covers\\front.png", true},
        {"/dev/zero", false},          // not in the folder
        {"%1/zero.jpg", false},        // in it, but a device
        {"/proc/self/cmdline", false}, // not in the folder
        {"%1/cmdline.jpg", false},     // a readable file, but no image
        {"%1/back.jpg", false},
        {"%1/huge.png", false},
        {"%2/poster.png", false},      // an image, but elsewhere
    };
    const QString xmlFile = folder + QStringLiteral("/collection.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const QString named = QString::fromLatin1(c.named).arg(folder, elsewhere);
        // The XML file is written anew for each row, always under the same name in the folder of
        // the covers.
        writeBytes(xmlFile, albumXML(QStringLiteral("<title>Own</title><coverfront>%1</coverfront>").arg(named)));
        // Reading from disk gives the document its file name, and from that the load learns which
        // folder covers may come from. The document read from memory at the end has no such name.
        xmlDoc* doc = xmlReadFile(xmlFile.toUtf8().constData(), nullptr, XML_PARSE_NONET);
        ASSERT_TRUE(doc);
        CBAlbum* item = album();
        ASSERT_TRUE(item);
        const QList<xmlNode*> music = CBItem::nodesForXPath(xmlDocGetRootElement(doc), QStringLiteral("musiclist/music"));
        ASSERT_EQ(music.size(), 1);
        // A cover that is refused doesn't fail the load: the title is taken and the result is true
        // in each row.
        EXPECT_TRUE(item->loadFromXMLRootItemNode(music.first(), kAlbumFromXMLFile));
        xmlFreeDoc(doc);
        EXPECT_EQ(item->FrontCover().isEmpty(), !c.stored);
        if (c.stored)
            EXPECT_EQ(contents(item->frontCoverImageLocation()), image);
    }
    // Two rows store a cover, and each album gets a file of its own although both have the same
    // title. Any further file would have come from a refused row.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("covers"))).entryList(QDir::Files).size(), 2);

    // XML read from memory names no folder, so none of its paths is read.
    CBAlbum* fromMemory = album();
    ASSERT_TRUE(fromMemory);
    // The path is that of the real image accepted in the first row, so the only thing that keeps
    // it out is the unknown folder.
    EXPECT_TRUE(fromMemory->loadFromXML(
        albumXML(QStringLiteral("<coverfront>%1/front.png</coverfront>").arg(folder)), kAlbumFromXMLFile));
    EXPECT_TRUE(fromMemory->FrontCover().isEmpty());
}

TEST_F(CBCollectibleLoadingTest, ImportImageTypesAreFoundInTheXMLFolder)
{
    // Adds the image rows that resolveImageFilePaths works through, so it has to run before that
    // call.
    delegate.initXMLImportImageMetadata();
    const QString xmlFolder = dir.filePath(QStringLiteral("export"));
    const QByteArray frontImage = testImage(Qt::red), backdropImage = testImage(Qt::blue);
    writeBytes(xmlFolder + QStringLiteral("/front.jpg"), frontImage);
    writeBytes(xmlFolder + QStringLiteral("/backdrop.jpg"), backdropImage);
    CBAlbum* item = album(QStringLiteral("Exported"));
    ASSERT_TRUE(item);
    item->setUniqueID(32);

    // These elements come without a file name, so parsing can only remember the paths. The folder
    // is handed over later, by resolveImageFilePaths.
    ParsedXML front(QStringLiteral("<coverfront>C:\\images\\front.jpg?v=2</coverfront>"));
    ParsedXML back(QStringLiteral("<coverback>C:\\images\\back.jpg</coverback>"));
    ParsedXML backdrop(QStringLiteral("<backdropurl>/somewhere/backdrop.jpg</backdropurl>"));
    item->parseFrontCover(front.root());
    item->parseBackCover(back.root());
    item->parseBackdrop(backdrop.root());

    // Without a folder nothing is stored, and the remembered paths must survive this call for the
    // next one to use them.
    item->resolveImageFilePaths(QString());
    EXPECT_TRUE(item->FrontCover().isEmpty());

    item->resolveImageFilePaths(xmlFolder);
    // The remembered Windows path is cut down to front.jpg and found in the folder. There is no
    // back.jpg beside it, so the back cover stays empty and the backdrop is still handled.
    EXPECT_EQ(contents(item->frontCoverImageLocation()), frontImage);
    EXPECT_TRUE(item->BackCover().isEmpty());
    // The backdrop row stores as kind 7.
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("covers/32_d_exported.jpg"))), backdropImage);
    EXPECT_EQ(item->valueForKey(QStringLiteral("Backdrop")).toString(), dir.filePath(QStringLiteral("covers/32_d_exported.jpg")));
}

TEST_F(CBCollectibleLoadingTest, FrontCoverVersionCountsStoresAndChangesOfFetchedItems)
{
    CBAlbum* item = album(QStringLiteral("Versions"));
    ASSERT_TRUE(item);
    item->setUniqueID(33);
    EXPECT_EQ(item->frontCoverVersion(), 0);
    const QString covers = dir.filePath(QStringLiteral("covers"));
    QDir().mkpath(covers);
    // This stores a back cover, and the count rises all the same: each call that stores a cover
    // adds one, whatever its kind.
    ASSERT_TRUE(item->saveCoverData(QByteArrayLiteral("a"), covers, 2, false));
    EXPECT_EQ(item->frontCoverVersion(), 1);
    // A new item does not watch its own FrontCover.
    item->setFrontCover(QStringLiteral("typed.jpg"));
    EXPECT_EQ(item->frontCoverVersion(), 1);
    // The version is the last part of the UID, so the UID changes whenever the count does.
    EXPECT_EQ(item->imageUID(), QStringLiteral("33__Versions_1"));
    ASSERT_TRUE(save());

    // A second context on the same collection gives a fetched object instead of the one created
    // above. That is the difference under test, since only a fetched item watches its own
    // FrontCover.
    auto other = openCollection(QStringLiteral("Music_data"));
    const QList<CBManagedObject*> found = other->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    ASSERT_EQ(found.size(), 1);
    auto* fetched = dynamic_cast<CBAlbum*>(found.first());
    ASSERT_TRUE(fetched);
    (void)fetched->Title();
    // The count lives in the object and isn't saved: the first album stood at 1, but the fetched
    // one starts again from 0.
    EXPECT_EQ(fetched->frontCoverVersion(), 0);
    fetched->setFrontCover(QStringLiteral("other.jpg"));
    EXPECT_EQ(fetched->frontCoverVersion(), 1);
    // Only FrontCover is watched, so changing the back cover by hand adds nothing.
    fetched->setBackCover(QStringLiteral("back.jpg"));
    EXPECT_EQ(fetched->frontCoverVersion(), 1);
    // Storing kind 1 also replaces "other.jpg" in FrontCover, so the count goes from 1 to 3 in a
    // single call.
    ASSERT_TRUE(fetched->saveCoverData(QByteArrayLiteral("f"), covers, 1, false));
    // The store and the FrontCover change it makes.
    EXPECT_EQ(fetched->frontCoverVersion(), 3);
    EXPECT_EQ(fetched->imageUID(), QStringLiteral("33__Versions_3"));
}

TEST_F(CBCollectibleLoadingTest, QuantityPriceAndTagHandlers)
{
    constexpr int kFromXMLFile = 12;
    // A stored 0 or 1 counts as not chosen by the user, so 3 replaces 1 without overriding, while
    // a stored 2 stays unless overriding is on. No element gives 1, even over a stored 4, and text
    // that is no number gives 0.
    const struct {
        int stored;
        bool overriding;
        const char* element; // null: no element
        int expected;
    } quantities[] = {
        {0, false, nullptr, 1}, {1, false, "<quantity>3</quantity>", 3}, {2, false, "<quantity>5</quantity>", 2},
        {2, true, "<quantity>5</quantity>", 5}, {4, true, nullptr, 1}, {1, false, "<quantity>many</quantity>", 0},
    };
    for (const auto& c : quantities) {
        SCOPED_TRACE(std::string(c.element ? c.element : "none") + (c.overriding ? " overriding" : ""));
        CBAlbum* item = album(QStringLiteral("Counted"));
        ASSERT_TRUE(item);
        item->setQuantity(c.stored);
        item->setShouldOverrideExistingValues(c.overriding);
        // The parsed document needs some root element, so rows without one use a filler that is
        // never handed to the handler, which gets a null node instead.
        ParsedXML xml(QString::fromLatin1(c.element ? c.element : "<none/>"));
        item->parseQuantity(c.element ? xml.root() : nullptr);
        EXPECT_EQ(item->Quantity().value_or(-1), c.expected);
    }

    CBAlbum* item = album(QStringLiteral("Priced"));
    ASSERT_TRUE(item);
    // A decimal comma is read like a point, and a currency sign with a space in front is skipped.
    // Of two displaynames in one tag the last counts, so "old" is dropped, and a tag without a
    // name adds nothing.
    ASSERT_TRUE(item->loadFromXML(albumXML(QStringLiteral("<purchaseprice>12,50</purchaseprice><currentvalue>$ 7.25</currentvalue>"
                                                          "<tags><tag><displayname>old</displayname><displayname>Live &amp; Loud</displayname></tag>"
                                                          "<tag/><tag><displayname>Vinyl</displayname></tag></tags>")),
                                  kFromXMLFile, true));
    EXPECT_DOUBLE_EQ(item->PurchasePrice().value_or(-1), 12.5);
    EXPECT_DOUBLE_EQ(item->CurrentValue().value_or(-1), 7.25);
    EXPECT_EQ(item->tagsString(), QStringLiteral("Live & Loud; Vinyl"));

    // Tags are replaced, and a name seen before is the same pick-list item.
    ASSERT_TRUE(item->loadFromXML(albumXML(QStringLiteral("<tags><tag><displayname>Vinyl</displayname></tag></tags>")),
                                  kFromXMLFile, true));
    EXPECT_EQ(item->tagsString(), QStringLiteral("Vinyl"));
    CBAlbum* second = album(QStringLiteral("Also"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->loadFromXML(albumXML(QStringLiteral("<tags><tag><displayname>Vinyl</displayname></tag></tags>")),
                                    kFromXMLFile, true));
    ASSERT_EQ(second->Tags().size(), 1);
    ASSERT_EQ(item->Tags().size(), 1);
    // The pointers are compared, not the names: both albums must share one tag object instead of
    // holding two that are called "Vinyl".
    EXPECT_EQ(second->Tags().first(), item->Tags().first());
}

TEST_F(CBCollectibleLoadingTest, DroppedImageDictionaryStoresAndMarksDirty)
{
    CBAlbum* item = album(QStringLiteral("Dropped"));
    ASSERT_TRUE(item);
    item->setUniqueID(34);
    const QString covers = dir.filePath(QStringLiteral("covers"));
    QDir().mkpath(covers);
    // Setting the title and ID leaves the album clean, so the flag checked at the end comes from
    // storing the image.
    EXPECT_FALSE(item->getDirty());
    // The dictionary carries what saveCoverData takes as arguments. With isInternal false the back
    // cover is recorded by its full path.
    EXPECT_TRUE(item->saveCoverDataFromDictionary({{QStringLiteral("imageData"), QByteArrayLiteral("drop")},
                                                   {QStringLiteral("tag"), 2},
                                                   {QStringLiteral("directory"), covers},
                                                   {QStringLiteral("isInternal"), false}}));
    EXPECT_EQ(item->BackCover(), covers + QStringLiteral("/34_b_dropped.jpg"));
    EXPECT_EQ(contents(item->backCoverImageLocation()), QByteArrayLiteral("drop"));
    EXPECT_TRUE(item->getDirty());
}
