// Loading albums from XML text and from lookup results: the override flag, covers that came
// with the result, title capitalisation and sort title, and the base handlers.

#include "CBCollectibleFixture.h"

#include "foundation/CBSearchResultSource.h"

#include <QFile>

namespace {

constexpr int kAlbumDetails = 5;
constexpr int kAlbumUpdate = 6;

QByteArray albumXML(const QString& inner)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><album>") + inner + QStringLiteral("</album>")).toUtf8();
}

CBSearchResultSource result(const QString& inner, int queryType = kAlbumDetails)
{
    CBSearchResultSource r;
    r.queryType = queryType;
    r.detailXML = albumXML(inner);
    return r;
}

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
        setDefault("kPreferencesSaveImageIn", 2);
        setDefault("kPreferencesSaveImageFolder", dir.filePath(QStringLiteral("covers")));
    }

    void TearDown() override
    {
        for (const char* key : {"kPreferencesSaveImageIn", "kPreferencesSaveImageFolder", "kPreferencesAutoCapAdding",
                                "kPreferencesCapitalizationMethod", "kPreferencesCapitalizationExceptions"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBCollectibleFixture::TearDown();
    }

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
        item->setShouldOverrideExistingValues(false);
        EXPECT_TRUE(item->loadWithSearchResult(
            result(QStringLiteral("<title>Online Title</title><subtitle>Remastered</subtitle>"), kAlbumUpdate), overriding));
        EXPECT_EQ(s(item->Title()), overriding ? "Online Title" : "Typed Title");
        EXPECT_FALSE(item->shouldOverrideExistingValues()) << "flag restored";
        EXPECT_TRUE(item->didUpdate());
    }
}

TEST_F(CBCollectibleLoadingTest, OverrideFlagIsRestoredWhenTheTextDoesNotParse)
{
    CBAlbum* item = album(QStringLiteral("Kept"));
    ASSERT_TRUE(item);
    item->setShouldOverrideExistingValues(true);
    CBSearchResultSource broken;
    broken.queryType = kAlbumDetails;
    broken.detailXML = QByteArrayLiteral("<album><title>Lost</title>");
    broken.coverData.insert(1, QByteArrayLiteral("front bytes"));
    EXPECT_FALSE(item->loadWithSearchResult(broken, false));
    EXPECT_TRUE(item->shouldOverrideExistingValues());
    EXPECT_EQ(s(item->Title()), "Kept");
    EXPECT_TRUE(item->FrontCover().isEmpty()) << "no covers without loaded XML";
    EXPECT_FALSE(item->didUpdateCover());

    EXPECT_FALSE(item->loadFromXML(QByteArray(), kAlbumDetails, false));
    EXPECT_TRUE(item->shouldOverrideExistingValues());
}

TEST_F(CBCollectibleLoadingTest, CoversOfTheResultAreStoredFromBytesAndFiles)
{
    const QString downloaded = dir.filePath(QStringLiteral("download-back.jpg"));
    {
        QFile file(downloaded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("back bytes");
    }
    CBAlbum* item = album();
    ASSERT_TRUE(item);
    item->setUniqueID(7);
    CBSearchResultSource r = result(QStringLiteral("<title>Blue</title>"));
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
    CBAlbum* added = album();
    ASSERT_TRUE(added);
    ASSERT_TRUE(added->loadWithSearchResult(result(QStringLiteral("<title>the dark side</title>")), true));
    EXPECT_EQ(s(added->Title()), "The Dark Side");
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
        item->setCollectionStatus(3);
        ASSERT_TRUE(item->loadFromXML(
            albumXML(QStringLiteral("<collectionstatus listid=\"%1\">x</collectionstatus>").arg(QLatin1String(c.listId))),
            kAlbumDetails, true));
        EXPECT_EQ(item->CollectionStatus().value_or(-1), c.expected);
        EXPECT_FALSE(item->collectionStatusString().isEmpty());
    }
}

TEST_F(CBCollectibleLoadingTest, NeverLinkMarkSurvivesAnIdOfZero)
{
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
                                      kAlbumDetails, true));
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
        item->setMyRating(9);
        ASSERT_TRUE(item->loadFromXML(albumXML(QString::fromLatin1(c.inner)), kAlbumFromXMLFile, true));
        EXPECT_EQ(item->MyRating().value_or(-1), c.expected);
    }
}

TEST_F(CBCollectibleLoadingTest, ResultLoadSetsAndResetsTheCurrentQueryType)
{
    CBAlbum* item = album();
    ASSERT_TRUE(item);
    delegate.setCurrentQueryType(kAlbumUpdate);
    ASSERT_TRUE(item->loadWithSearchResult(result(QStringLiteral("<title>Blue</title>")), true));
    EXPECT_EQ(delegate.currentQueryType(), 51);
    EXPECT_TRUE(item->didUpdate());
    EXPECT_TRUE(item->LastEditDate().isValid());
}
