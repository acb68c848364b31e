// An album read from an online details reply, written to the collection file, read back from
// that record into another collection and written again must come out the same: whatever the
// export writes, the collection-file rows must read back to the same values.

#include "foundation/CBOwner.h"
#include "CBMusicFixture.h"

#include "foundation/CBLookupItemMusic.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBBoxset.h"
#include "foundation/CBTag.h"
#include "CBTestPaths.h"

#include <QFile>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <functional>

namespace {

constexpr int kAlbumDetailsQuery = 5;
constexpr int kAlbumRecordQuery = 12;

const char* const kDownloadPreferences[] = {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesDownloadPriceData",
                                            "kSearchPreferencesDownloadGenreData",
                                            "kSearchPreferencesIncludeLinksFromStashworksConnect"};

QByteArray musicFixture(const char* name)
{
    QFile file(CBTestPaths::fixtures("/music/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Every element of the tree by its path ("music/details/detail[2]/title[1]"), with its attributes
// and its own text. Masked, being new by design in the second collection: an element's UniqueID
// ("id"), as objects are numbered afresh, a user field's "metakey", drawn at random when the
// field is made there, and the album's "lastmodified", which a load that changes the album stamps
// with the time of the load.
void flatten(xmlNode* node, const QString& path, QMap<QString, QString>& out)
{
    QMap<QString, int> seen;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(child->name));
        const QString childPath = QStringLiteral("%1/%2[%3]").arg(path, name).arg(++seen[name]);
        QString value;
        for (xmlAttr* attribute = child->properties; attribute; attribute = attribute->next) {
            xmlChar* text = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
            value += QStringLiteral("@%1=\"%2\" ").arg(QString::fromUtf8(reinterpret_cast<const char*>(attribute->name)),
                                                       QString::fromUtf8(reinterpret_cast<const char*>(text)));
            xmlFree(text);
        }
        for (xmlNode* part = child->children; part; part = part->next) {
            if (part->type == XML_TEXT_NODE || part->type == XML_CDATA_SECTION_NODE)
                value += QString::fromUtf8(reinterpret_cast<const char*>(part->content)).trimmed();
        }
        if (name == QLatin1String("id") || (name == QLatin1String("metakey") && path.endsWith(QLatin1String("/userdefinedfield[1]")))
            || childPath.startsWith(QLatin1String("/music[1]/lastmodified[1]")))
            value = QStringLiteral("<masked>");
        out.insert(childPath, value);
        flatten(child, childPath, out);
    }
}

QMap<QString, QString> elements(const QString& xml)
{
    QMap<QString, QString> out;
    ParsedXML parsed(QStringLiteral("<export>") + xml + QStringLiteral("</export>"));
    EXPECT_TRUE(parsed.root()) << s(xml.left(200));
    if (parsed.root())
        flatten(parsed.root(), QString(), out);
    return out;
}

class CBMusicRoundTripTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.initXMLParsingMetadata();
    }

    void TearDown() override
    {
        for (const char* key : kDownloadPreferences)
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBMusicFixture::TearDown();
    }

    // The album's collection-file element after a details reply, with the downloads allowed.
    QString exportOfDetails(const char* name)
    {
        for (const char* key : kDownloadPreferences)
            setDefault(key, 1);
        CBAlbum* first = album();
        EXPECT_TRUE(first->loadFromXML(musicFixture(name), kAlbumDetailsQuery, true));
        for (const char* key : kDownloadPreferences)
            defaults().removeObjectForKey(QString::fromLatin1(key));
        QString xml;
        first->exportXMLToString(xml);
        return xml;
    }

    // `xml` read as a record of the collection file into a new album of a second collection,
    // and written again.
    QString exportOfRecord(const QString& xml)
    {
        second = openCollection(QStringLiteral("Second_data"));
        if (!second)
            return QString();
        // As an open document has: the user fields of the record are made there.
        CBDocumentState::attach(second.get());
        auto* copy = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), second.get()));
        EXPECT_TRUE(copy);
        if (!copy)
            return QString();
        secondAlbum = copy;
        const QString record = QStringLiteral("<musicinfo><musiclist>") + xml + QStringLiteral("</musiclist></musicinfo>");
        EXPECT_TRUE(copy->loadFromXML(record.toUtf8(), kAlbumRecordQuery, true));
        QString again;
        copy->exportXMLToString(again);
        QString error;
        EXPECT_TRUE(second->save(&error)) << s(error);
        return again;
    }

    void expectSameElements(const QString& firstXML, const QString& secondXML)
    {
        const QMap<QString, QString> before = elements(firstXML);
        const QMap<QString, QString> after = elements(secondXML);
        ASSERT_FALSE(before.isEmpty());
        for (auto it = before.begin(); it != before.end(); ++it) {
            EXPECT_TRUE(after.contains(it.key())) << "lost: " << s(it.key()) << " = " << s(it.value());
            if (after.contains(it.key()))
                EXPECT_EQ(s(after.value(it.key())), s(it.value())) << s(it.key());
        }
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (!before.contains(it.key()))
                ADD_FAILURE() << "added: " << s(it.key()) << " = " << s(it.value());
        }
    }

    std::unique_ptr<CBManagedObjectContext> second;
    CBAlbum* secondAlbum = nullptr;
};

TEST_F(CBMusicRoundTripTest, DetailsReplyThroughTheCollectionFileExportsTheSame)
{
    const QString first = exportOfDetails("album_details.xml");
    const QString again = exportOfRecord(first);
    expectSameElements(first, again);

    // The record lists inherited artists too; read back, they stay inherited: no level below
    // the album gains artists of its own that only repeat its parent's.
    ASSERT_TRUE(secondAlbum);
    for (CBDisc* disc : secondAlbum->Discs())
        for (const CBTrack* track : disc->allDiscTracks()) {
            if (track->Artists().isEmpty())
                continue;
            QStringList own, parents;
            for (const CBArtist* a : track->Artists())
                own << a->person()->DisplayName();
            for (const CBArtist* a : track->artistsShownFromParent())
                parents << a->person()->DisplayName();
            EXPECT_NE(own, parents) << s(track->Title());
        }
}

// What the export of an album made here must give back once read into a fresh collection: a
// person named with an article, an owner named in parts, sub-tracks with lengths of their own, notes of several lines (one
// break a CR LF, one a lone CR), a title with "&" and "<", and the values the file used to write
// and not read (audio and lyrics files, bit rates, the album's BPM) or not write at all (lyrics,
// a disc's own format).
TEST_F(CBMusicRoundTripTest, OwnAlbumThroughTheCollectionFileExportsTheSame)
{
    const QString notes = QStringLiteral("First line\nsecond & <third>\r\nfourth\rlast");
    CBAlbum* first = album(QStringLiteral("Night & Day <Live>"));
    first->setNotes(notes);
    first->setBPM(96);
    artist(first, QStringLiteral("The Marrows"));
    // An owner named in parts, as the person window names people.
    auto* owner = person<CBOwner>("Owner", QStringLiteral("Kim Lee"));
    owner->setFirstName(QStringLiteral("Kim"));
    owner->setLastName(QStringLiteral("Lee"));
    owner->setURL(QStringLiteral("https://example.org/kim"));
    first->setOwner(owner);
    CBDisc* d = disc(first);
    // Titled: a load names an untitled disc after the album.
    d->setTitle(QStringLiteral("Disc One"));
    d->setTOC(QStringLiteral("150 18000 36000"));
    d->setFormat(person<CBLookupItemMusic>("Format", QStringLiteral("Vinyl")));
    CBTrack* suite = track(d, QStringLiteral("Suite"));
    suite->setPosition(1);
    suite->setLengthFromSecs(600);
    suite->setNotes(QStringLiteral("one\ntwo"));
    suite->setMusicFile(QStringLiteral("/music/suite & more.flac"));
    suite->setBitrate(QStringLiteral("1411"));
    suite->setLyrics(QStringLiteral("verse\r\nchorus"));
    CBSubTrack* partA = subTrack(suite);
    partA->setTitle(QStringLiteral("Part A"));
    partA->setRank(1);
    partA->setLengthFromSecs(250);
    partA->setNotes(QStringLiteral("plain"));
    CBSubTrack* partB = subTrack(suite);
    partB->setTitle(QStringLiteral("Part B"));
    partB->setRank(2);
    partB->setLengthFromSecs(350);
    partB->setNotes(QStringLiteral("\r\nstarts with a break"));
    partB->setLyricsFile(QStringLiteral("/lyrics/b.txt"));

    QString exported;
    first->exportXMLToString(exported);
    const QString again = exportOfRecord(exported);
    ASSERT_TRUE(secondAlbum);

    // Objects are numbered afresh and a load stamps the album's edit date.
    const auto masked = [](QString xml) {
        xml.replace(QRegularExpression(QStringLiteral("<id>\\d*</id>")), QStringLiteral("<id/>"));
        xml.replace(QRegularExpression(QStringLiteral("<lastmodified>.*</lastmodified>")), QStringLiteral("<lastmodified/>"));
        return xml;
    };
    EXPECT_EQ(s(masked(again)), s(masked(exported)));

    // The same values on both sides, found the same way in each album.
    using Find = std::function<const CBObject*(const CBAlbum*)>;
    const Find theAlbum = [](const CBAlbum* a) -> const CBObject* { return a; };
    const Find theArtist = [](const CBAlbum* a) -> const CBObject* {
        return a->Artists().isEmpty() ? nullptr : a->Artists().first()->person();
    };
    const Find theDisc = [](const CBAlbum* a) -> const CBObject* { return a->discsByRank().value(0); };
    const auto theTrack = [](const CBAlbum* a) -> const CBTrack* {
        const CBDisc* disc = a->discsByRank().value(0);
        return disc && !disc->Tracks().isEmpty() ? disc->Tracks().first() : nullptr;
    };
    const auto thePart = [theTrack](int rank) -> Find {
        return [theTrack, rank](const CBAlbum* a) -> const CBObject* {
            if (const CBTrack* t = theTrack(a))
                for (const CBSubTrack* sub : t->SubTracks())
                    if (sub->Rank() == rank)
                        return sub;
            return nullptr;
        };
    };
    const struct
    {
        const char* what;
        Find find;
        const char* keyPath;
        QString expected;
    } values[] = {
        {"album", theAlbum, "Title", QStringLiteral("Night & Day <Live>")},
        {"album", theAlbum, "Notes", notes},
        {"album", theAlbum, "BPM", QStringLiteral("96")},
        {"artist", theArtist, "DisplayName", QStringLiteral("The Marrows")},
        {"artist", theArtist, "The", QStringLiteral("The")},
        {"artist", theArtist, "SortName", QStringLiteral("Marrows, The")},
        {"disc", theDisc, "TOC", QStringLiteral("150 18000 36000")},
        {"disc", theDisc, "HexCddbID", QStringLiteral("0801de02")},
        {"disc", theDisc, "Format.DisplayName", QStringLiteral("Vinyl")},
        {"track", theTrack, "Notes", QStringLiteral("one\ntwo")},
        {"track", theTrack, "Length", QStringLiteral("10:00")},
        {"track", theTrack, "MusicFile", QStringLiteral("/music/suite & more.flac")},
        {"track", theTrack, "Bitrate", QStringLiteral("1411")},
        {"track", theTrack, "Lyrics", QStringLiteral("verse\r\nchorus")},
        {"part A", thePart(1), "Length", QStringLiteral("04:10")},
        {"part A", thePart(1), "Notes", QStringLiteral("plain")},
        {"part B", thePart(2), "Length", QStringLiteral("05:50")},
        {"part B", thePart(2), "Notes", QStringLiteral("\r\nstarts with a break")},
        {"part B", thePart(2), "LyricsFile", QStringLiteral("/lyrics/b.txt")},
    };
    for (const auto& v : values) {
        for (const CBAlbum* a : {static_cast<const CBAlbum*>(first), static_cast<const CBAlbum*>(secondAlbum)}) {
            const CBObject* object = v.find(a);
            ASSERT_TRUE(object) << v.what;
            EXPECT_EQ(s(object->valueForKeyPath(QString::fromLatin1(v.keyPath)).toString()), s(v.expected))
                << v.what << "." << v.keyPath << (a == first ? " made here" : " read back");
        }
    }
}


// Every value of the album's own part of its element, and a box set with all of its own, made here
// and read into a fresh collection: the second export must hold the same elements with the same
// texts. A format with a known icon and one without are both tried (the first is written as the
// template's icon, the second as a plain value). Left out: the two album texts and pick lists,
// which a collection file read in turns into user-defined fields of those names.
TEST_F(CBMusicRoundTripTest, AlbumLevelValuesReadBackToTheSameExport)
{
    for (const QString& formatName : {QStringLiteral("Wax Cylinder"), QStringLiteral("Vinyl LP")}) {
        CBAlbum* a = album(QStringLiteral("Blue Hour"));
        a->setSubTitle(QStringLiteral("Live & Loud"));
        a->setCollectionStatus(3);
        a->setMyRating(7);
        a->setFormat(person<CBLookupItemMusic>("Format", formatName));
        auto* box = person<CBBoxset>("Boxset", QStringLiteral("The Complete Box"));
        box->setThe(QStringLiteral("The"));
        box->setUPC(QStringLiteral("555"));
        box->setNotes(QStringLiteral("box notes"));
        box->setPurchaseYear(QStringLiteral("2019"));
        box->setReleaseYear(QStringLiteral("2018"));
        box->setPurchasePrice(99.5);
        box->setStore(person<CBLookupItemBoxset>("Store", QStringLiteral("Box Shop")));
        box->setCondition(person<CBLookupItemBoxset>("Condition", QStringLiteral("Fair")));
        a->setBoxset(box);
        a->setCountry(person<CBLookupItemMusic>("Country", QStringLiteral("Norway")));
        a->setStore(person<CBLookupItemBoxset>("Store", QStringLiteral("Records & Co")));
        a->setPurchasePrice(12.5);
        a->setCurrentValue(30);
        a->setPurchaseYear(QStringLiteral("2020"));
        a->setPurchaseMonth(QStringLiteral("04"));
        a->setPurchaseDay(QStringLiteral("09"));
        a->setCondition(person<CBLookupItemBoxset>("Condition", QStringLiteral("Mint")));
        a->setMediaCondition(person<CBLookupItemBoxset>("Condition", QStringLiteral("Near Mint")));
        a->setOwner(person<CBOwner>("Owner", QStringLiteral("Kim")));
        a->setOrigReleaseYear(QStringLiteral("1970"));
        a->setOrigReleaseMonth(QStringLiteral("11"));
        a->setUPC(QStringLiteral("0123"));
        a->setLocation(person<CBLookupItemMusic>("Location", QStringLiteral("Attic")));
        a->setQuantity(2);
        disc(a, 1)->setTitle(QStringLiteral("One"));
        disc(a, 2)->setTitle(QStringLiteral("Two"));
        a->addExtrasObject(person<CBLookupItemMusic>("Extra", QStringLiteral("Poster")));
        a->addExtrasObject(person<CBLookupItemMusic>("Extra", QStringLiteral("Booklet")));
        a->addTagsObject(person<CBTag>("Tag", QStringLiteral("b-side")));
        a->addTagsObject(person<CBTag>("Tag", QStringLiteral("a-side")));
        a->setIndex(7);
        a->setSpars(person<CBLookupItemMusic>("Spars", QStringLiteral("DDD")));
        a->addSoundsObject(person<CBLookupItemMusic>("Sound", QStringLiteral("Stereo")));
        a->setPackaging(person<CBLookupItemMusic>("Packaging", QStringLiteral("Jewel Case")));
        link(a, false, QStringLiteral("https://b.example"), 2, QStringLiteral("Trailer"), 2);
        link(a, false, QStringLiteral("https://a.example?x=1&y=2"), 1, QStringLiteral("Home"), 4);
        link(a, true, QStringLiteral("/files/cover.jpg"), 1, QStringLiteral("Scan"), 1);
        a->setTourName(QStringLiteral("World Tour"));
        a->setRare(true);
        a->setTAVID(QStringLiteral("4711"));
        a->setTAVLastRevision(12);
        a->setVinylColor(person<CBLookupItemMusic>("VinylColor", QStringLiteral("Red")));
        a->setVinylWeight(180.5);
        a->setRPM(2);
        credit(a, QStringLiteral("Hanna Lind"), 2);
        a->setLastSubmissionDate(QDateTime(QDate(2021, 6, 5), QTime(10, 0)));

        QString exported;
        a->exportXMLToString(exported);
        const QString again = exportOfRecord(exported);
        SCOPED_TRACE(s(formatName));
        expectSameElements(exported, again);
        secondAlbum = nullptr;
    }
}


// Prices past a thousands separator, in locales that write the separator as "," and as ".": the
// file holds each price in the user's currency form and as a plain number, and must give the
// same price back.
TEST_F(CBMusicRoundTripTest, PricesReadBackWhateverTheCurrencyForm)
{
    const QLocale saved;
    const struct
    {
        const char* locale;
        double purchase;
        double current;
    } cases[] = {
        {"en_US", 1234.56, 1999999.99},
        {"de_DE", 1234.5, 20000.0},
        {"en_US", 12.5, 999.99},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        CBAlbum* first = album(QStringLiteral("Priced"));
        first->setPurchasePrice(c.purchase);
        first->setCurrentValue(c.current);
        QString exported;
        first->exportXMLToString(exported);
        exportOfRecord(exported);
        ASSERT_TRUE(secondAlbum) << c.locale;
        EXPECT_DOUBLE_EQ(secondAlbum->PurchasePrice().value_or(0), c.purchase) << c.locale;
        EXPECT_DOUBLE_EQ(secondAlbum->CurrentValue().value_or(0), c.current) << c.locale;
        secondAlbum = nullptr;
    }
    QLocale::setDefault(saved);
}


// A disc without a title is named after its album when read in; a titled disc keeps its own.
TEST_F(CBMusicRoundTripTest, UntitledDiscsReadBackNamedAfterTheAlbum)
{
    CBAlbum* first = album(QStringLiteral("Blue Hour"));
    disc(first, 1);
    disc(first, 2)->setTitle(QStringLiteral("Bonus"));
    disc(first, 3);
    QString exported;
    first->exportXMLToString(exported);
    exportOfRecord(exported);
    ASSERT_TRUE(secondAlbum);
    QStringList titles;
    for (const CBDisc* d : secondAlbum->discsByRank())
        titles << d->Title();
    EXPECT_EQ(s(titles.join(u'|')), "Blue Hour - Disc 1|Bonus|Blue Hour - Disc 3");
}

} // namespace
