// The album's "music" element, the collectible's phone-export item element and change-list row,
// and the details document with its stylesheet instruction.

#include "CBLevelFamilyFixture.h"
#include "CBRecorderStub.h"

#include "foundation/CBDetailsDocument.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLoan.h"
#include "foundation/CBOwner.h"
#include "foundation/CBTag.h"
#include "model/CBBoxset.h"
#include "model/CBLookupItemBoxset.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// A template variant as the template catalogue answers it by key: "parent.basePath",
// "parent.xslFile", "cssFile".
class TemplateStub : public CBObject
{
    CB_OBJECT(TemplateStub)
public:
    // Set directly by a test and read back through the keys registered below, so the code under
    // test needs no knowledge of this class.
    QString basePath, xslFile, cssFile;
};

// Keeps each document it is handed, so a test can check both how often a view was asked to show
// something and the exact bytes. It derives from CBObject as well, because it is passed as a
// CBVariant argument when the call is made by selector.
class ViewStub : public CBObject, public CBDetailsView
{
    CB_OBJECT(ViewStub)
public:
    QList<QByteArray> shown;
    void showDetailsDocument(const QByteArray& document) override { shown.append(document); }
};

// Fixed texts for a test to install as the current source. The pointer handed over is to a local
// object, so the test has to clear it again before the object goes out of scope.
class TextsStub : public CBDetailsDocumentSource
{
public:
    QString localizedTemplateTextXML() const override
    {
        return QStringLiteral("<localizedtemplatetexts><field id=\"ttDisc\" label=\"Disc\"/></localizedtemplatetexts>");
    }
    QString metadataXML() const override { return QStringLiteral("<musicmetadata></musicmetadata>"); }
};

// Names the recorder as the row class, which lets a test read the values a change-list row was
// given by the name of the setter.
class RowDelegate : public CBMusicApplicationDelegate
{
public:
    const CBClass* syncCollectibleClass() const override { return CBRecorderStub::staticClass(); }
};

} // namespace

CB_REGISTER_CLASS(TemplateStub, CBObject)
{
    // Answers the stub itself, so one object stands for both variant and parent: "parent.basePath"
    // resolves to this stub's own basePath. The const_cast is needed because the variant takes a
    // non-const pointer.
    cls.addKey(QStringLiteral("parent"), [](const CBObject* o) { return CBVariant(const_cast<CBObject*>(o)); });
    cls.addKey(QStringLiteral("basePath"), [](const CBObject* o) { return QVariant(static_cast<const TemplateStub*>(o)->basePath); });
    cls.addKey(QStringLiteral("xslFile"), [](const CBObject* o) { return QVariant(static_cast<const TemplateStub*>(o)->xslFile); });
    cls.addKey(QStringLiteral("cssFile"), [](const CBObject* o) { return QVariant(static_cast<const TemplateStub*>(o)->cssFile); });
}

CB_REGISTER_CLASS(ViewStub, CBObject) {}

namespace {

class CBAlbumExportTest : public CBLevelFamilyFixture
{
protected:
    static QString exported(const CBAlbum* album, bool withTimeStamps = false)
    {
        QString xml;
        album->exportXMLToString(xml, withTimeStamps);
        return xml;
    }

    // The part of the element that comes from the base class, taken from the same album. Tests put
    // it into their expected text, so they check where the block stands and not what it contains.
    static QString commonBlock(const CBAlbum* album)
    {
        QString xml;
        // The qualified name runs CBMusicCollectible's version on an object that is an album; an
        // unqualified call would give the whole music element.
        album->CBMusicCollectible::exportXMLToString(xml);
        return xml;
    }

    // The pick-list value as it writes itself under the given element name, so expected texts need
    // not spell out its inner elements.
    static QString valueXML(const CBLookupItem* value, const char* node)
    {
        QString xml;
        value->exportXMLToString(xml, QString::fromLatin1(node), true);
        return xml;
    }

    // The type defaults to the plain pick-list class; entities with a class of their own, such as
    // Boxset, Owner or Tag, name it explicitly to get a pointer of that type.
    template<class T = CBLookupItemMusic>
    T* value(const char* entity, const QString& name)
    {
        return person<T>(entity, name);
    }

    // Takes its text by value, so the removal works on a copy. A stamp is a question mark, digits,
    // a point and six digits: "wide.jpg]]>?1700000000.123456" becomes "wide.jpg]]>".
    static QString withoutTimeStamps(QString xml)
    {
        return xml.remove(QRegularExpression(QStringLiteral("\\?\\d+\\.\\d{6}")));
    }

    // A fixed moment whose day, month, hour, minute and second all differ, so a swapped or
    // unpadded part shows. It is expected as "09-03-2024 14:05:07".
    static const QDateTime& editDate()
    {
        static const QDateTime date(QDate(2024, 3, 9), QTime(14, 5, 7));
        return date;
    }
};

} // namespace

// ---- The music element ----

TEST_F(CBAlbumExportTest, BareAlbumWritesItsElementsAroundTheCommonBlock)
{
    CBAlbum* a = album();
    // The list id in the XML is one above the stored status: 1 is written as listid 2, "Wanted".
    a->setCollectionStatus(1);
    a->setQuantity(1);
    a->setIndex(5);
    a->setLastEditDate(editDate());
    // Text fields that were not set have no element here, while dates, lists, storage and slot are
    // written empty and counts are written as 0.
    const QString expected = QStringLiteral("<music>") + commonBlock(a)
                             + QStringLiteral("<nrtracks>0</nrtracks><length>00:00</length>"
                                              "<collectionstatus listid=\"2\">Wanted</collectionstatus><myrating>0</myrating>"
                                              "<purchasedate></purchasedate><origreleasedate></origreleasedate>"
                                              "<quantity>1</quantity><nrdiscs>0</nrdiscs><extras></extras><tags></tags>"
                                              "<index>5</index><sounds></sounds><links></links>"
                                              "<lastmodified><date>09-03-2024 14:05:07</date></lastmodified>"
                                              "<thumbfilepath/><rare boolvalue=\"0\">No</rare><bpalbumid>0</bpalbumid>"
                                              "<bpmusiclastreceivedrevision>0</bpmusiclastreceivedrevision>"
                                              "<storagedevice></storagedevice><slot></slot><rpm listid=\"0\">N/A</rpm>"
                                              "<submissiondate></submissiondate></music>");
    EXPECT_EQ(s(exported(a)), s(expected));
    // The index is in the common block and again among the album's own elements, so the expected
    // text above holds it twice.
    EXPECT_TRUE(commonBlock(a).contains(QStringLiteral("<index>5</index>")));
    // Without time stamps, by either form and by selector; the text so far is kept.
    QString plain;
    a->exportXMLToString(plain);
    EXPECT_EQ(s(plain), s(expected));
    // By selector the text so far is passed in and the extended text is the return value, since a
    // string argument cannot be changed in place.
    EXPECT_EQ(s(a->performSelector(QStringLiteral("exportXMLToString:"), {QStringLiteral("<musiclist>")}).toString()),
              s(QStringLiteral("<musiclist>") + expected));
    // No covers: nothing to stamp.
    EXPECT_EQ(s(exported(a, true)), s(expected));
}

TEST_F(CBAlbumExportTest, FullAlbumWritesEveryElementInItsPlace)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    // The ampersand checks escaping: the element must read "a &amp; b".
    a->setUserText1(QStringLiteral("a & b"));
    auto* shelf = value("AlbumLookup1", QStringLiteral("Shelf"));
    a->setAlbumLookup1(shelf);
    a->setCollectionStatus(2);
    a->setMyRating(5);
    auto* box = value<CBBoxset>("Boxset", QStringLiteral("The Box"));
    a->setBoxset(box);
    auto* country = value("Country", QStringLiteral("Norway"));
    a->setCountry(country);
    auto* store = value<CBLookupItemBoxset>("Store", QStringLiteral("Records & Co"));
    a->setStore(store);
    // One price gives two elements, the formatted "$12.50" and the bare number "12.50", both with
    // two decimals.
    a->setPurchasePrice(12.5);
    // A current value of zero adds nothing to the elements spelled out below.
    a->setCurrentValue(0);
    a->setPurchaseYear(QStringLiteral("2020"));
    auto* condition = value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint"));
    a->setCondition(condition);
    // One value fills both roles, so the two elements differ in nothing but their node name.
    a->setMediaCondition(condition);
    auto* owner = value<CBOwner>("Owner", QStringLiteral("Kim"));
    a->setOwner(owner);
    a->setOrigReleaseYear(QStringLiteral("1970"));
    a->setUPC(QStringLiteral("0123"));
    auto* location = value("Location", QStringLiteral("Attic"));
    a->setLocation(location);
    a->setQuantity(2);
    // The discs are made in reverse order; the details must still list them by rank.
    CBDisc* second = disc(a, 2);
    CBDisc* first = disc(a, 1);
    auto* poster = value("Extra", QStringLiteral("Poster"));
    // Added after the poster but expected before it, which shows that the extras are written in
    // order of name. The tags below are added out of order for the same reason.
    auto* booklet = value("Extra", QStringLiteral("Booklet"));
    a->addExtrasObject(poster);
    a->addExtrasObject(booklet);
    auto* sideB = value<CBTag>("Tag", QStringLiteral("b-side"));
    auto* sideA = value<CBTag>("Tag", QStringLiteral("a-side"));
    a->addTagsObject(sideB);
    a->addTagsObject(sideA);
    a->setIndex(7);
    auto* spars = value("Spars", QStringLiteral("DDD"));
    a->setSpars(spars);
    auto* stereo = value("Sound", QStringLiteral("Stereo"));
    a->addSoundsObject(stereo);
    auto* packaging = value("Packaging", QStringLiteral("Jewel Case"));
    a->setPackaging(packaging);
    link(a, false, QStringLiteral("https://b.example"), 2, QStringLiteral("Trailer"), 2);
    // Made second but ranked first, so it leads the links. It has no description and is written
    // with "No Description"; in its address the question mark becomes "&#63;" and the ampersand
    // "&amp;".
    link(a, false, QStringLiteral("https://a.example?x=1&y=2"), 1, QString(), 4);
    // Shares rank 1 with a web link yet is expected after both of them: the file links follow as a
    // group of their own.
    link(a, true, QStringLiteral("/files/cover.jpg"), 1, QStringLiteral("Scan"), 1);
    a->setTourName(QStringLiteral("World Tour"));
    a->setLastEditDate(editDate());
    a->setRare(true);
    // This id is expected as 0 in bpalbumid, while the revision set next to it is written as it
    // stands.
    a->setTAVID(QStringLiteral("-999"));
    a->setTAVLastRevision(12);
    a->setStorageDeviceString(QStringLiteral("Rack"));
    a->setSlotString(QStringLiteral("A1"));
    auto* red = value("VinylColor", QStringLiteral("Red"));
    a->setVinylColor(red);
    a->setVinylWeight(180.5);
    // Unlike the collection status, the speed keeps its number as list id: 1 is written as listid
    // 1 with the text "33 ⅓".
    a->setRPM(1);
    credit(a, QStringLiteral("Hanna Lind"), 2);
    a->setLastSubmissionDate(QDateTime(QDate(2021, 6, 5), QTime(10, 0)));
    auto* loan = insert<CBLoan>("Loan");
    loan->setLoanDate(editDate());
    a->setLastLoan(loan);

    // These parts come from the objects' own export methods. The comparison therefore fixes their
    // place and wrapping in the album, and a change to a disc's or loan's own format does not
    // break it.
    QString boxElement, ownerElement, loanElement, discs;
    box->exportXMLToString(boxElement);
    owner->exportXMLToString(ownerElement, QStringLiteral("owner"));
    loan->exportXMLToString(loanElement);
    // Listed by rank, not in the order they were made. The surrounding detail element is not part
    // of a disc's export and is added here.
    for (const CBDisc* d : {first, second}) {
        QString element;
        d->exportXMLToString(element);
        discs += QStringLiteral("<detail type=\"disc\">") + element + QStringLiteral("</detail>");
    }
    QString tags;
    // The export appends to the string it gets, so one string collects both tags in name order.
    for (const CBTag* tag : {sideA, sideB})
        tag->exportXMLToString(tags, QStringLiteral("tag"), true);

    // The whole text is compared, so moving, adding or dropping a single element in the album's
    // export makes this fail. New elements have to be entered here at the position where they are
    // written.
    const QString expected =
        QStringLiteral("<music>") + commonBlock(a)
        + QStringLiteral("<nrtracks>0</nrtracks><length>00:00</length><albumtext1>a &amp; b</albumtext1>")
        + valueXML(shelf, "albumlookup1")
        + QStringLiteral("<collectionstatus listid=\"3\">In Collection</collectionstatus><myrating>5</myrating>")
        + boxElement + valueXML(country, "country") + valueXML(store, "store")
        + QStringLiteral("<purchaseprice>$12.50</purchaseprice><purchasepricefloat>12.50</purchasepricefloat>"
                         "<purchasedate><year><displayname>2020</displayname></year><date>2020</date></purchasedate>")
        + valueXML(condition, "condition") + valueXML(condition, "mediacondition") + ownerElement
        + QStringLiteral("<origreleasedate><year><displayname>1970</displayname></year><date>1970</date></origreleasedate>"
                         "<upc>0123</upc>")
        + valueXML(location, "location") + QStringLiteral("<quantity>2</quantity><nrdiscs>2</nrdiscs><extras>")
        + valueXML(booklet, "extra") + valueXML(poster, "extra") + QStringLiteral("</extras><tags>") + tags
        + QStringLiteral("</tags><index>7</index>") + valueXML(spars, "spars") + QStringLiteral("<sounds>")
        + valueXML(stereo, "sound") + QStringLiteral("</sounds>") + valueXML(packaging, "packaging")
        // Web links by Rank (a movie among them is a plain address), then the file links.
        + QStringLiteral("<links><link><description>No Description</description><url>https://a.example&#63;x=1&amp;y=2</url>"
                         "<urltype>URL</urltype></link>"
                         "<link><description>Trailer</description><url>https://b.example</url><urltype>URL</urltype></link>"
                         "<link><description>Scan</description><url>/files/cover.jpg</url><urltype>Image</urltype></link>"
                         "</links><tourname>World Tour</tourname>"
                         "<lastmodified><date>09-03-2024 14:05:07</date></lastmodified><thumbfilepath/><details>")
        + discs
        + QStringLiteral("</details><rare boolvalue=\"1\">Yes</rare><bpalbumid>0</bpalbumid>"
                         "<bpmusiclastreceivedrevision>12</bpmusiclastreceivedrevision>"
                         "<storagedevice>Rack</storagedevice><slot>A1</slot>")
        + valueXML(red, "vinylcolor")
        + QStringLiteral("<vinylweight>180.5</vinylweight><rpm listid=\"1\">33 ") + QChar(0x2153)
        + QStringLiteral("</rpm><allcredits>Hanna Lind</allcredits><submissiondate>")
        + CBItem::exportYMDToXMLString(QStringLiteral("2021"), QStringLiteral("06"), QStringLiteral("05"))
        + QStringLiteral("</submissiondate>") + loanElement + QStringLiteral("</music>");
    EXPECT_EQ(s(exported(a)), s(expected));
}

TEST_F(CBAlbumExportTest, CoversCarryATimeStampOnlyWhenAskedAndTheBackdropAlways)
{
    CBAlbum* a = album(QStringLiteral("Covers"));
    // The space and the hash sign need encoding in a file address, where a bare hash would begin a
    // fragment: "Front Cover#1.jpg" becomes "Front%20Cover%231.jpg".
    a->setFrontCover(QStringLiteral("/covers/Front Cover#1.jpg"));
    a->setBackCover(QStringLiteral("/covers/back.jpg"));
    a->setBackdrop(QStringLiteral("/covers/wide.jpg"));
    const QString front = QStringLiteral("<![CDATA[file:///covers/Front%20Cover%231.jpg]]>");
    const QString back = QStringLiteral("<![CDATA[file:///covers/back.jpg]]>");
    const QString wide = QStringLiteral("<![CDATA[file:///covers/wide.jpg]]>");

    const QString stamped = exported(a, true);
    // The stamp follows the closing of the CDATA section, not the file name inside it, so it is
    // matched directly after the whole section.
    const QString stamp = QStringLiteral("\\?\\d+\\.\\d{6}");
    // The addresses are escaped before they go into a pattern, because brackets and points in them
    // would otherwise act as regular expression syntax.
    for (const QString& element : QStringList{
             QStringLiteral("<coverfront>") + QRegularExpression::escape(front) + stamp + QStringLiteral("</coverfront>"),
             QStringLiteral("<coverback>") + QRegularExpression::escape(back) + stamp + QStringLiteral("</coverback>"),
             QStringLiteral("<backdrop>") + QRegularExpression::escape(wide) + stamp + QStringLiteral("</backdrop>"),
             QStringLiteral("<backdropurl>") + QRegularExpression::escape(wide) + stamp + QStringLiteral("</backdropurl>")})
        EXPECT_TRUE(stamped.contains(QRegularExpression(element))) << s(element) << "\n" << s(stamped);
    // The thumbnail is given as a plain path, neither encoded nor stamped.
    EXPECT_TRUE(stamped.contains(QStringLiteral("<thumbfilepath>/covers/Front Cover#1.jpg</thumbfilepath>")));

    const QString plain = exported(a);
    EXPECT_TRUE(plain.contains(QStringLiteral("<coverfront>") + front + QStringLiteral("</coverfront><coverback>") + back
                               + QStringLiteral("</coverback>")))
        << s(plain);
    // The backdrop keeps its stamp even when none is asked for, so it takes a pattern and not a
    // fixed text.
    EXPECT_TRUE(plain.contains(QRegularExpression(QStringLiteral("<backdrop>") + QRegularExpression::escape(wide) + stamp)));
    // The background image closes the element and has no stamp, although it names the same file as
    // the backdrop.
    EXPECT_TRUE(plain.endsWith(QStringLiteral("<backgroundbackdrop>") + wide + QStringLiteral("</backgroundbackdrop></music>")));
    // Stamps are taken from both sides, since the plain form has them on its backdrop too. What is
    // left must be equal: asking for stamps changes nothing else.
    EXPECT_EQ(s(withoutTimeStamps(stamped)), s(withoutTimeStamps(plain)));

    // Without a backdrop the front cover is the background only when the user asks for it.
    a->setBackdrop(QString());
    for (int show : {0, 1}) {
        setDefault("kPreferencesShowFrontCover", show);
        const QString xml = exported(a);
        EXPECT_FALSE(xml.contains(QStringLiteral("<backdrop>")));
        // Compares two truth values, so the same line covers both rounds: with 0 the front cover
        // must be absent as background, with 1 it must be there.
        EXPECT_EQ(xml.contains(QStringLiteral("<backgroundbackdrop>") + front + QStringLiteral("</backgroundbackdrop>")),
                  show == 1)
            << show;
    }
}

TEST_F(CBAlbumExportTest, FormatWithAnIconNamesTheTemplateImage)
{
    CBAlbum* a = album();
    auto* cd = value("Format", QStringLiteral("CD"));
    a->setFormat(cd);
    // The product's template icon for the format, asked by selector.
    EXPECT_TRUE(exported(a).contains(QStringLiteral("<format><templateimage>%1</templateimage><displayname>CD</displayname></format>")
                                         .arg(CBImageStorage::bundleImagePath(QStringLiteral("CD.png")))))
        << s(exported(a));
    // A format without a template image falls back to the ordinary pick-list element.
    auto* cylinder = value("Format", QStringLiteral("Wax Cylinder"));
    a->setFormat(cylinder);
    EXPECT_TRUE(exported(a).contains(valueXML(cylinder, "format"))) << s(exported(a));
}

// ---- The phone export's item element and change-list row ----

TEST_F(CBAlbumExportTest, ItemElementWritesTheBaseAndThenTheProductsTable)
{
    // Sets up the delegate's export table before the album is written; the rows checked below
    // depend on it.
    delegate.initCollectibleExportMetadata();
    CBAlbum* a = album(QStringLiteral("The Blue Hour"));
    a->setCollectionStatus(1);
    a->setNotes(QStringLiteral("x < y"));
    a->setIndex(5);
    a->setPurchaseYear(QStringLiteral("2020"));
    // The later artist is made first, and so is the later disc, to show that the lists follow rank
    // and not creation.
    CBArtist* later = artist(a, QStringLiteral("Tom Reed"), 2);
    CBArtist* earlier = artist(a, QStringLiteral("Ann Berg"), 1);
    CBDisc* d2 = disc(a, 2);
    CBDisc* d1 = disc(a, 1);

    const QString xml = a->toXML(QStringLiteral("album"));
    // The base part is checked in its exact order. Status 1 is written as 2, the notes stand
    // unescaped inside a CDATA section, and the sort title drops the article: "The Blue Hour"
    // becomes "Blue Hour".
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<album><id>%1</id><collectionstatus>2</collectionstatus><hash>%2</hash>"
                                              "<tavid>0</tavid><notes><![CDATA[x < y]]></notes>"
                                              "<title>The Blue Hour</title><sorttitle>Blue Hour</sorttitle>"
                                              "<index>5</index><cover>no</cover>")
                                   .arg(a->UniqueID())
                                   .arg(a->ConnectHash())))
        << s(xml);
    EXPECT_TRUE(xml.endsWith(QStringLiteral("</album>")));
    // The table's elements: lists sorted by their key, empty lists and values written empty, the
    // notes and index a second time, a value without a form as its plain text.
    const QString rows[] = {
        QStringLiteral("<discs>") + d1->toXML(QStringLiteral("disc")) + d2->toXML(QStringLiteral("disc")) + QStringLiteral("</discs>"),
        QStringLiteral("<artists>") + earlier->toXML(QStringLiteral("artist")) + later->toXML(QStringLiteral("artist"))
            + QStringLiteral("</artists>"),
        QStringLiteral("<genres></genres>"),
        QStringLiteral("<tavalbumid>0</tavalbumid>"),
        QStringLiteral("<purchaseprice/>"),
        QStringLiteral("<currentprice/>"),
        QStringLiteral("<owner/>"),
        QStringLiteral("<upc/>"),
        QStringLiteral("<notes>x &lt; y</notes>"),
        QStringLiteral("<label/>"),
        QStringLiteral("<purchasedate><year><displayname>2020</displayname></year><date>2020</date></purchasedate>"),
    };
    // Each row is looked for on its own, so their order within the element is not checked here.
    for (const QString& row : rows)
        EXPECT_TRUE(xml.contains(row)) << s(row) << "\n" << s(xml);
    // One index comes from the base part and one from the table; a count catches a lost copy,
    // which a search for the text would not.
    EXPECT_EQ(xml.count(QStringLiteral("<index>5</index>")), 2);
    EXPECT_EQ(s(a->performSelector(QStringLiteral("toXML:"), {QStringLiteral("album")}).toString()), s(xml));
}

TEST_F(CBAlbumExportTest, ChangeListRowIsFilledThroughTheSyncItemRecords)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    artist(a, QStringLiteral("Ann Berg"));
    a->setReleaseYear(QStringLiteral("1999"));
    a->setUPC(QStringLiteral("0123"));
    // The music product's own row class.
    delegate.initSyncItemMetadata();
    const std::unique_ptr<CBObject> musicRow = a->generateExportInfo();
    ASSERT_TRUE(musicRow);
    EXPECT_EQ(musicRow->objectClass()->name(), QStringLiteral("CBSyncMusic"));
    EXPECT_EQ(musicRow->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Blue Hour"));

    // Sync item records are set up again through this delegate, as its row class differs from the
    // one used above.
    RowDelegate rows;
    rows.initSyncItemMetadata();
    CBApplication::sharedApplication()->setDelegate(&rows);
    const std::unique_ptr<CBObject> row = a->generateExportInfo();
    // The fixture's delegate is put back before any check. A failing ASSERT leaves the test at
    // once, and the application would then still point to the local delegate after its end.
    CBApplication::sharedApplication()->setDelegate(&delegate);
    ASSERT_TRUE(row);
    // The cast holds because the delegate installed for this row names CBRecorderStub as the class
    // to create.
    const QVariantMap values = static_cast<CBRecorderStub*>(row.get())->values;
    EXPECT_EQ(values.value(QStringLiteral("setUniqueID:")).toLongLong(), a->UniqueID());
    EXPECT_EQ(s(values.value(QStringLiteral("setTitle:")).toString()), "Blue Hour");
    EXPECT_EQ(s(values.value(QStringLiteral("setArtist:")).toString()), "Ann Berg");
    EXPECT_EQ(s(values.value(QStringLiteral("setYear:")).toString()), "1999");
    EXPECT_EQ(s(values.value(QStringLiteral("setBarcode:")).toString()), "0123");
}

// ---- Details document ----

TEST_F(CBAlbumExportTest, DetailsDocumentNamesTheTemplatesStylesheetByAnEscapedFileAddress)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    // The folder holds spaces, an ampersand and double quotes. In the address they must become
    // %20, %26 and %22, as a bare quote would end the href attribute. The stylesheet name is
    // element text, so there the ampersand is written "&amp;".
    const CBDetailsTemplate variant{QStringLiteral("/tmp/Rock & Roll \"Live\"/Templates"), QStringLiteral("Zircon Compact.xsl"),
                                    QStringLiteral("Light & Dark.css")};
    const QString document = a->detailsDocument(variant);
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<?xml-stylesheet type=\"text/xsl\" "
                       "href=\"file:///tmp/Rock%20%26%20Roll%20%22Live%22/Templates/Zircon%20Compact.xsl\"?>\n"
                       "<musicinfo>\n<metadata>\n<stylesheet>Light &amp; Dark.css</stylesheet>\n"
                       "<baseurl>file:///tmp/Rock%20%26%20Roll%20%22Live%22/Templates/</baseurl>\n</metadata>\n");
    // An exact comparison works because the album has no covers. With one, the document and the
    // second export could carry different time stamps.
    EXPECT_EQ(s(document), s(head + QStringLiteral("<musiclist>") + exported(a, true) + QStringLiteral("</musiclist></musicinfo>")));

    // It parses, and its instruction leads back to the template's file.
    const QByteArray utf8 = document.toUtf8();
    // The option keeps the parser from using the network while it reads the document.
    xmlDocPtr parsed = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    ASSERT_TRUE(parsed);
    // The XML declaration is not a node of the tree, so the stylesheet instruction is the
    // document's first child.
    const xmlNode* instruction = parsed->children;
    ASSERT_TRUE(instruction && instruction->type == XML_PI_NODE);
    // Copied into a QString here, because the node's content is gone once the document is freed.
    const QString data = QString::fromUtf8(reinterpret_cast<const char*>(instruction->content));
    xmlFreeDoc(parsed);
    // To the parser an instruction's content is one plain string without attributes, so the
    // address has to be picked out by pattern.
    const QRegularExpressionMatch href = QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).match(data);
    ASSERT_TRUE(href.hasMatch()) << s(data);
    // Decoding must give back the exact path, quotes and ampersand included; this would show an
    // address that is well-formed but names another file.
    EXPECT_EQ(s(QUrl(href.captured(1)).toLocalFile()), s(variant.basePath + QStringLiteral("/") + variant.xslFile));

    // The open document's texts come after the metadata.
    TextsStub texts;
    CBDetailsDocumentSource::setCurrent(&texts);
    const QString withTexts = a->detailsDocument(variant);
    // Cleared before the check so that the source does not outlive this local object as a dangling
    // pointer in later tests.
    CBDetailsDocumentSource::setCurrent(nullptr);
    EXPECT_TRUE(withTexts.startsWith(head + texts.localizedTemplateTextXML() + texts.metadataXML()
                                     + QStringLiteral("<musiclist><music>")))
        << s(withTexts);
}

TEST_F(CBAlbumExportTest, DetailsDocumentIsShownForTheAlbumOfAnyLevel)
{
    CBAlbum* a = album(QStringLiteral("Blue Hour"));
    CBDisc* d = disc(a);
    CBTrack* t = track(d, QStringLiteral("Intro"));
    CBSubTrack* st = subTrack(t);
    TemplateStub variant;
    variant.basePath = QStringLiteral("/templates/Zircon");
    variant.xslFile = QStringLiteral("zircon.xsl");
    variant.cssFile = QStringLiteral("light.css");
    const QByteArray albumDocument = a->detailsDocument({variant.basePath, variant.xslFile, variant.cssFile}).toUtf8();
    // Without this, a missing document would match an empty one in the loop below and prove
    // nothing.
    ASSERT_FALSE(albumDocument.isEmpty());

    // Called through the base type and by selector. Disc, track and sub-track must each find their
    // way up to the album and show the very bytes it gives for itself.
    for (CBMusicCollectible* level : std::initializer_list<CBMusicCollectible*>{a, d, t, st}) {
        ViewStub view;
        level->performSelector(QStringLiteral("showInWebview:template:"), {CBVariant(&view), CBVariant(&variant)});
        // Stops the test when nothing was shown, since taking the first element of an empty list
        // is not allowed.
        ASSERT_EQ(view.shown.size(), 1) << level->className().toStdString();
        EXPECT_EQ(view.shown.first(), albumDocument) << level->className().toStdString();
    }

    // No template, or a level without an album: nothing is shown.
    ViewStub view;
    a->showInWebview(&view, nullptr);
    // This track's disc belongs to no album, so there is no document to show even though view and
    // template are given.
    track(disc(nullptr))->showInWebview(&view, &variant);
    EXPECT_TRUE(view.shown.isEmpty());
}

TEST_F(CBAlbumExportTest, NoDetailsDocumentOutsideAnOpenCollection)
{
    std::unique_ptr<CBManagedObjectContext> other = openCollection(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(other);
    // Made in the second context, not the fixture's; for such an album the result is a null string
    // even with a complete template.
    auto* a = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), other.get()));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->detailsDocument({QStringLiteral("/t"), QStringLiteral("t.xsl"), QString()}).isNull());
    CBAlbum* open = album();
    // The reverse case: the album is in the fixture's collection, but the template names no
    // stylesheet file, and again the result is null.
    EXPECT_TRUE(open->detailsDocument({QStringLiteral("/t"), QString(), QString()}).isNull());
}
