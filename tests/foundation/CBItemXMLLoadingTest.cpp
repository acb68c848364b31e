#include "foundation/CBItem.h"
#include "foundation/CBMetadataTypes.h"
#include "model/CBAlbum.h"
#include "model/CBMusicModel.h"
#include "platform/CBValueTransformer.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"
#include "CBTestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

// Upper-cases a text; proves a row's transformer is found by its class name.
class CBLoaderTestUpperTransformer : public CBValueTransformer
{
    CB_OBJECT(CBLoaderTestUpperTransformer)
public:
    QVariant transformedValue(const QVariant& value) const override
    {
        return value.isNull() ? QVariant() : QVariant(value.toString().toUpper());
    }
};
CB_REGISTER_CLASS(CBLoaderTestUpperTransformer, CBValueTransformer) {}

namespace {

constexpr int kAlbumDetails = 5;
constexpr int kAlbumFromCloudItem = 30;
constexpr int kPerson = 35;
// Where an album element sits in the product's XML.
const QString kItemPath = QStringLiteral("musicinfo/musiclist/music");

QString fixturePath(const char* name)
{
    return CBTestPaths::fixtures("/music/") + QString::fromLatin1(name);
}

QByteArray fixture(const char* name)
{
    QFile file(fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A parsed fixture, freed with the test.
struct Document
{
    explicit Document(const char* name)
    {
        const QByteArray xml = fixture(name);
        doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        EXPECT_NE(doc, nullptr) << name;
    }
    ~Document() { xmlFreeDoc(doc); }
    xmlNode* root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
    // The n-th album element.
    xmlNode* album(int n) const { return nth(QStringLiteral("musiclist/music"), n); }
    // The n-th element at the path below the root.
    xmlNode* nth(const QString& path, int n) const
    {
        const QList<xmlNode*> nodes = CBItem::nodesForXPath(root(), path);
        return n < nodes.size() ? nodes[n] : nullptr;
    }
    xmlDoc* doc = nullptr;
};

class CBItemXMLLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        ASSERT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("Music_data")), &error))
            << error.toStdString();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        delegate.initXMLParsingMetadata();
        previousDelegate = CBApplication::sharedApplication()->delegate();
        CBApplication::sharedApplication()->setDelegate(&delegate);
        CBItem::resetUniqueIDCache();
    }

    void TearDown() override
    {
        context.reset();
        CBApplication::sharedApplication()->setDelegate(previousDelegate);
    }

    CBItem* newAlbum()
    {
        auto* album = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context.get()));
        EXPECT_NE(album, nullptr);
        return album;
    }

    QList<CBManagedObject*> all(const char* entity)
    {
        return context->executeFetchRequest(CBFetchRequest(QString::fromLatin1(entity)));
    }

    static QVariant value(CBObject* object, const char* keyPath)
    {
        return object->valueForKeyPath(QString::fromLatin1(keyPath));
    }

    QTemporaryDir dir;
    std::unique_ptr<CBManagedObjectContext> context;
    CBMusicApplicationDelegate delegate;
    CBApplicationDelegate* previousDelegate = nullptr;
};

// The album details rows write the plain attributes and pick lists they name, and hand the
// elements of handler rows to the album's handlers.
TEST_F(CBItemXMLLoadingTest, AlbumDetailsSetTheNamedAttributesAndPickLists)
{
    CBItem* album = newAlbum();
    QString error;
    ASSERT_TRUE(album->loadFromXMLData(fixture("album_attributes.xml"), kAlbumDetails, &error, kItemPath))
        << error.toStdString();

    const struct
    {
        const char* keyPath;
        const char* expected;
    } cases[] = {
        {"Title", "Kind of Blue & More"}, // entity decoded
        {"SubTitle", "Legacy Edition"},
        {"UPC", "0074646093529"},
        {"CatNr", "CK 64935"},
        {"ReleaseYear", "1959"},
        {"ReleaseMonth", "8"},
        {"ReleaseDay", "17"},
        {"OrigReleaseYear", "1959"},
        {"Notes", "First pressing"},
        {"Format.DisplayName", "CD"},
        {"Label.DisplayName", "Columbia"},
        {"Country.DisplayName", "USA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(album, c.keyPath).toString(), QString::fromUtf8(c.expected)) << c.keyPath;
    EXPECT_EQ(value(album, "NrDiscs").toInt(), 2);
    // A present but empty element writes the empty text, not nil.
    EXPECT_TRUE(value(album, "TourName").toString().isEmpty());
    EXPECT_FALSE(value(album, "TourName").isNull());
    // An album without artists takes the first; compositions come only while overriding.
    EXPECT_EQ(value(album, "Artists.ArtistPerson.DisplayName").toStringList(), QStringList{QStringLiteral("Miles Davis")});
    EXPECT_TRUE(all("CompositionCollectible").isEmpty());

    QString saveError;
    EXPECT_TRUE(context->save(&saveError)) << saveError.toStdString();
}

// Exact equality: "cd" is a value of its own, "CD" is found again, and an empty name is a value.
TEST_F(CBItemXMLLoadingTest, PickListValuesAreFoundByExactName)
{
    Document doc("album_formats.xml");
    QList<CBItem*> albums;
    for (int i = 0; i < 4; ++i) {
        albums << newAlbum();
        ASSERT_TRUE(albums.last()->loadFromXMLRootItemNode(doc.album(i), kAlbumDetails));
    }
    auto format = [&](int i) { return CBObjectFromVariant(value(albums[i], "Format")); };
    ASSERT_NE(format(0), nullptr);
    ASSERT_NE(format(1), nullptr);
    EXPECT_EQ(format(0), format(2));
    EXPECT_NE(format(0), format(1));
    EXPECT_EQ(value(albums[1], "Format.DisplayName").toString(), QStringLiteral("cd"));
    ASSERT_NE(format(3), nullptr);
    EXPECT_TRUE(value(albums[3], "Format.DisplayName").toString().isEmpty());
    EXPECT_EQ(all("Format").size(), 3);
}

// XPaths are read relative to the element being loaded, and a single-valued row takes the last match.
TEST_F(CBItemXMLLoadingTest, RelativePathsAndLastMatch)
{
    Document doc("album_nested.xml");
    CBItem* second = newAlbum();
    ASSERT_TRUE(second->loadFromXMLRootItemNode(doc.album(1), kAlbumDetails));
    EXPECT_EQ(value(second, "Title").toString(), QStringLiteral("Final title"));
    EXPECT_EQ(value(second, "Format.DisplayName").toString(), QStringLiteral("Vinyl"));
    // The first album's UPC is elsewhere in the document; a relative path must not see it.
    EXPECT_TRUE(CBIsNil(value(second, "UPC")));
    EXPECT_EQ(all("Format").size(), 1);

    // A null element applies nothing.
    CBItem* untouched = newAlbum();
    EXPECT_TRUE(untouched->loadFromXMLRootItemNode(nullptr, kAlbumDetails));
    EXPECT_TRUE(CBIsNil(value(untouched, "Title")));
}

// Without the override flag an existing value stays (rows marked always-overwrite aside); with it
// every value read is written. A number 0 counts as empty, the text "0" as a value.
TEST_F(CBItemXMLLoadingTest, OverrideFlagDecidesOverExistingValues)
{
    for (const bool override : {false, true}) {
        SCOPED_TRACE(override ? "override" : "keep");
        CBItem* album = newAlbum();
        album->setValueForKey(QStringLiteral("Old title"), QStringLiteral("Title"));
        album->setValueForKey(QStringLiteral("0"), QStringLiteral("ReleaseYear"));
        album->setValueForKey(0, QStringLiteral("NrDiscs"));
        album->setValueForKey(QStringLiteral("Old notes"), QStringLiteral("Notes"));
        bool added = false;
        CBManagedObject* lp = CBItem::objectWithEntityName(QStringLiteral("Format"), QStringLiteral("DisplayName"),
                                                           QStringLiteral("LP"), context.get(), &added);
        album->setValueForKey(CBVariant(lp), QStringLiteral("Format"));

        album->setShouldOverrideExistingValues(override);
        ASSERT_TRUE(album->loadFromXMLData(fixture("album_attributes.xml"), kAlbumDetails, nullptr, kItemPath));

        EXPECT_EQ(value(album, "Title").toString(),
                  override ? QStringLiteral("Kind of Blue & More") : QStringLiteral("Old title"));
        EXPECT_EQ(value(album, "ReleaseYear").toString(), override ? QStringLiteral("1959") : QStringLiteral("0"));
        EXPECT_EQ(value(album, "Format.DisplayName").toString(), override ? QStringLiteral("CD") : QStringLiteral("LP"));
        EXPECT_EQ(value(album, "NrDiscs").toInt(), 2);
        EXPECT_EQ(value(album, "Notes").toString(), QStringLiteral("First pressing"));
        // Still empty before: filled either way.
        EXPECT_EQ(value(album, "UPC").toString(), QStringLiteral("0074646093529"));
    }
}

// Paths of plain element names are walked without the XPath engine: they must answer exactly the
// nodes, in the order, that XPath answers, also for names in a namespace (never matched without a
// prefix), a default namespace, elements inside an unexpanded entity, text and comments between
// elements, and nested elements of the same name. Other paths go to XPath as before.
TEST(CBItemXMLPaths, PlainChildPathsAnswerWhatXPathAnswers)
{
    const QByteArray xml = "<!DOCTYPE root [<!ENTITY e \"<b>9</b>\">]>"
                           "<root xmlns:x=\"urn:x\">"
                           "<a><b>1</b><b>2</b><c/></a>"
                           "<a><b>3</b>text<!-- b --><b><b>4</b></b></a>"
                           "<x:a><b>5</b></x:a><a xmlns=\"urn:d\"><b>6</b></a><a>&e;</a>"
                           "<d.e-f><g_1>7</g_1><x:g_1>8</x:g_1></d.e-f></root>";
    xmlDoc* doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    auto byXPath = [](xmlNode* node, const char* path) {
        QList<xmlNode*> nodes;
        xmlXPathContextPtr context = xmlXPathNewContext(node->doc);
        context->node = node;
        if (xmlXPathObjectPtr result = xmlXPathEval(reinterpret_cast<const xmlChar*>(path), context)) {
            if (result->type == XPATH_NODESET && result->nodesetval)
                for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                    nodes.append(result->nodesetval->nodeTab[i]);
            xmlXPathFreeObject(result);
        }
        xmlXPathFreeContext(context);
        return nodes;
    };
    const struct
    {
        xmlNode* from;
        const char* path;
        qsizetype count;
    } cases[] = {
        {root, "a", 3},
        {root, "a/b", 4},
        {root, "a/b/b", 1},
        {root, "a/c", 1},
        {root, "b", 0},
        {root, "d.e-f/g_1", 1},
        {root, "missing/b", 0},
        {reinterpret_cast<xmlNode*>(doc), "root/a/b", 4},
        {root, "a/*", 5},
        {root, "a[2]/b", 2},
        {root, "a//b", 5},
        {root, "1a", 0},
    };
    for (const auto& c : cases) {
        const QList<xmlNode*> walked = CBItem::nodesForXPath(c.from, QString::fromLatin1(c.path));
        EXPECT_EQ(walked, byXPath(c.from, c.path)) << c.path;
        EXPECT_EQ(walked.size(), c.count) << c.path;
    }
    EXPECT_EQ(CBItem::lastStringForXPath(root, QStringLiteral("a/b")), QStringLiteral("4"));
    xmlFreeDoc(doc);
}

// A row whose XPath matches nothing is skipped, except in the load contexts whose XML lists every
// field: there it is applied with no node, which clears a value only where the row may overwrite.
TEST_F(CBItemXMLLoadingTest, MissingNodesBySourceOfTheXML)
{
    Document doc("album_nested.xml");
    for (const int queryType : {kAlbumDetails, kAlbumFromCloudItem}) {
        SCOPED_TRACE(queryType);
        CBItem* album = newAlbum();
        album->setValueForKey(QStringLiteral("Kept"), QStringLiteral("UPC"));
        album->setValueForKey(QStringLiteral("Old notes"), QStringLiteral("Notes"));
        ASSERT_TRUE(album->loadFromXMLRootItemNode(doc.album(1), queryType));
        EXPECT_EQ(value(album, "Title").toString(), QStringLiteral("Final title"));
        EXPECT_EQ(value(album, "UPC").toString(), QStringLiteral("Kept"));
        if (queryType == kAlbumFromCloudItem)
            EXPECT_TRUE(CBIsNil(value(album, "Notes")));
        else
            EXPECT_EQ(value(album, "Notes").toString(), QStringLiteral("Old notes"));
    }
}

// Single rows: a transformer found by name, a handler that is not registered, a setter the object
// cannot answer, and a table row with a setter but no getter.
TEST_F(CBItemXMLLoadingTest, RowsByNameAndRowsThatCannotApply)
{
    Document doc("album_attributes.xml");
    xmlNode* title = CBItem::nodesForXPath(doc.album(0), QStringLiteral("title")).value(0);
    ASSERT_NE(title, nullptr);
    CBItem* album = newAlbum();

    _CBXMLParsingMetadata upper{.key = "upperTitle", .xpath = "title", .setter = "setTitle:", .getter = "Title",
                                .valueTransformerName = "CBLoaderTestUpperTransformer"};
    album->loadValueFromXMLNode(title, upper);
    EXPECT_EQ(value(album, "Title").toString(), QStringLiteral("KIND OF BLUE & MORE"));

    const _CBXMLParsingMetadata skipped[] = {
        {.key = "handler", .xpath = "title", .parseSelector = "parseNothingKnown:"},
        {.key = "setter", .xpath = "title", .setter = "setNoSuchField:", .getter = "Title", .alwaysOverwrite = true},
        {.key = "getter", .xpath = "title", .setter = "setSubTitle:", .getter = "NoSuchField"},
        {.key = "transformer", .xpath = "title", .setter = "setSubTitle:", .getter = "SubTitle",
         .valueTransformerName = "CBNoSuchTransformer"},
    };
    for (const auto& record : skipped) {
        EXPECT_NO_THROW(album->loadValueFromXMLNode(title, record)) << record.key.toStdString();
        EXPECT_NO_THROW(album->loadValueFromXMLNode(nullptr, record)) << record.key.toStdString();
    }
    EXPECT_TRUE(CBIsNil(value(album, "SubTitle")));
    EXPECT_EQ(value(album, "Title").toString(), QStringLiteral("KIND OF BLUE & MORE"));

    const _CBXMLParsingMetadata broken{.key = "broken", .xpath = "title", .setter = "setSubTitle:"};
    EXPECT_ANY_THROW(album->loadValueFromXMLNode(title, broken));
    album->setShouldOverrideExistingValues(true);
    album->loadValueFromXMLNode(title, broken);
    EXPECT_EQ(value(album, "SubTitle").toString(), QStringLiteral("Kind of Blue & More"));
}

// Malformed XML fails with the parser's message and leaves the album as it was.
// A number too large for its attribute is kept as the text it was, not wrapped into another
// number (4294967298 discs used to become 2; a number past the 64-bit range was undefined).
TEST_F(CBItemXMLLoadingTest, NumbersTooLargeForTheirAttributeAreNotWrapped)
{
    for (const char* text : {"4294967298", "999999999999999999999999"}) {
        SCOPED_TRACE(text);
        CBItem* album = newAlbum();
        const QByteArray xml = QByteArrayLiteral("<musicinfo><musiclist><music><nrdiscs>") + text
                               + QByteArrayLiteral("</nrdiscs></music></musiclist></musicinfo>");
        ASSERT_TRUE(album->loadFromXMLData(xml, kAlbumDetails, nullptr, kItemPath));
        EXPECT_EQ(value(album, "NrDiscs").toString(), QString::fromLatin1(text));
        EXPECT_FALSE(dynamic_cast<CBAlbum*>(album)->NrDiscs().has_value());
    }
}

TEST_F(CBItemXMLLoadingTest, MalformedXMLFailsClearlyAndChangesNothing)
{
    CBItem* album = newAlbum();
    album->setValueForKey(QStringLiteral("Before"), QStringLiteral("Title"));
    const QByteArray inputs[] = {fixture("album_malformed.xml"), QByteArray(), QByteArray("not xml at all"),
                                 QByteArray("<musicinfo><musiclist><music><title>cut off")};
    for (const QByteArray& xml : inputs) {
        QString error;
        EXPECT_FALSE(album->loadFromXMLData(xml, kAlbumDetails, &error, kItemPath)) << xml.constData();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Malformed XML"))) << error.toStdString();
    }
    EXPECT_EQ(value(album, "Title").toString(), QStringLiteral("Before"));
    EXPECT_TRUE(CBIsNil(value(album, "UPC")));
    EXPECT_TRUE(all("Format").isEmpty());
}

// Find-or-create matches every value the rows read, exactly; an element without values makes nothing.
TEST_F(CBItemXMLLoadingTest, FindOrCreateFromElement)
{
    Document doc("artist_persons.xml");
    const auto artist = [&doc](int n) { return doc.nth(QStringLiteral("musiclist/music/artists/artist"), n); };
    const QString entity = QStringLiteral("ArtistPerson");
    CBManagedObject* first = CBItem::objectWithEntityNameFromXMLElement(entity, artist(0), kPerson, context.get());
    ASSERT_NE(first, nullptr);
    EXPECT_GT(dynamic_cast<CBItem*>(first)->UniqueID(), 0);
    EXPECT_EQ(value(first, "DisplayName").toString(), QStringLiteral("John Coltrane"));
    EXPECT_EQ(value(first, "LastName").toString(), QStringLiteral("Coltrane"));

    QString error;
    ASSERT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement(entity, artist(1), kPerson, context.get()), first);
    CBManagedObject* lower = CBItem::objectWithEntityNameFromXMLElement(entity, artist(2), kPerson, context.get());
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower, first);
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement(entity, artist(3), kPerson, context.get()), nullptr);
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement(entity, nullptr, kPerson, context.get()), nullptr);
    EXPECT_EQ(all("ArtistPerson").size(), 2);

    // Insert always makes a new object.
    CBManagedObject* inserted =
        CBItem::insertObjectWithEntityNameFromXMLElement(entity, artist(0), kPerson, context.get());
    ASSERT_NE(inserted, nullptr);
    EXPECT_NE(inserted, first);
    EXPECT_EQ(all("ArtistPerson").size(), 3);
}

} // namespace
