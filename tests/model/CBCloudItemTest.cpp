// The album as a cloud item: the forms of album, disc and track as the cloud keeps them, and a
// cloud item read back into an album (load context 30) with its discs and tracks merged by hash.

#include "CBMusicFixture.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/MD5.h"
#include "model/CBStorageDevice.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "CBTestPaths.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The cloud item of the fixture file: its "music" element with the layout between elements taken
// out, so that it reads as the form is written.
QString fixtureItem()
{
    // EXPECT rather than ASSERT, because a function that returns a value can't use ASSERT. An
    // unreadable file therefore marks the test failed but doesn't stop it here.
    QFile file(CBTestPaths::fixtures("/music/cloud_album.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("<music>"));
    // The 8 is the length of "</music>", so the end falls just past the closing tag and the cut
    // holds the whole element without anything around it, such as an XML declaration.
    const qsizetype end = text.indexOf(QStringLiteral("</music>")) + 8;
    QString item = text.mid(start, end - start);
    // Matches white space only where nothing else stands between two tags, so spaces inside a text
    // such as "Night & Day" stay. Being static, the pattern is compiled once for all calls.
    static const QRegularExpression layout(QStringLiteral(">\\s+<"));
    return item.replace(layout, QStringLiteral("><"));
}

// As the sync hands an item to the album: at the album's place in the document.
QByteArray wrapped(const QString& item)
{
    return (QStringLiteral("<musicinfo><musiclist>") + item + QStringLiteral("</musiclist></musicinfo>")).toUtf8();
}

// The top-level elements of a "music" element, in order, as written (CDATA sections skipped over).
QList<std::pair<QString, QString>> childElements(const QString& music)
{
    // A small scanner instead of an XML parser, so that each element comes back exactly as
    // written, escapes and CDATA included. "depth" counts the elements open inside "music";
    // "start" and "name" belong to the top-level element being read.
    QList<std::pair<QString, QString>> children;
    const qsizetype end = music.lastIndexOf(QStringLiteral("</music>"));
    int depth = 0;
    qsizetype start = -1;
    QString name;
    // Starting after the first '>' skips the opening "music" tag itself, so its children are at
    // depth 0. The loop ends before the last "</music>", which therefore never lowers the depth.
    for (qsizetype i = music.indexOf(u'>') + 1; i < end; ++i) {
        if (music.mid(i, 9) == QLatin1String("<![CDATA[")) {
            // Lands on the '>' of "]]>" and the loop's own step moves past it. Without this jump,
            // a title such as "Shelf <A>" in CDATA would be counted as an opening tag and throw
            // the depth off.
            i = music.indexOf(QStringLiteral("]]>"), i) + 2;
            continue;
        }
        if (music[i] != u'<')
            continue;
        const qsizetype close = music.indexOf(u'>', i);
        if (music[i + 1] == u'/') {
            // Back at depth 0 the top-level element is complete; the + 1 takes its closing '>'
            // along. A closing tag deeper down only lowers the depth.
            if (--depth == 0)
                children.append({name, music.mid(start, close + 1 - start)});
        } else if (music[close - 1] == u'/') {
            // An empty-element tag opens and closes at once, so the depth stays as it is. For
            // "<a/>" at i = 0, close is 3 and the name is the one character after '<'.
            if (depth == 0)
                children.append({music.mid(i + 1, close - i - 2), music.mid(i, close + 1 - i)});
        } else if (depth++ == 0) {
            start = i;
            // Cuts the attributes off the name: an opening tag with listid="1" in it gives just
            // "collectionstatus". The attributes remain in the element's text and are compared
            // there.
            name = music.mid(i + 1, close - i - 1).section(u' ', 0, 0);
        }
        // Continues behind the tag, so that nothing inside it is looked at again.
        i = close;
    }
    return children;
}

QStringList childNames(const QList<std::pair<QString, QString>>& children)
{
    // Keeps order and repeats, so comparing two lists also shows an element that moved or came
    // twice.
    QStringList list;
    for (const auto& child : children)
        list.append(child.first);
    return list;
}

class CBCloudItemTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        // Done before each test body, so the loads in the tests find the XML parsing metadata in
        // place.
        delegate.initXMLParsingMetadata();
    }

    // A new album that takes the item as the sync takes a received one: number and identity
    // first, then the item with overriding on.
    CBAlbum* receive(const QString& item, qint64 uniqueID, const QString& hash, CBManagedObjectContext* into = nullptr)
    {
        // The album is made in the given context, or in the fixture's own when none is given.
        auto* a = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), into ? into : context.get()));
        EXPECT_TRUE(a);
        a->setUniqueID(uniqueID);
        a->setConnectHash(hash);
        EXPECT_TRUE(a->loadFromXML(wrapped(item), 30, true));
        return a;
    }

    // Counts the people of one entity by display name. It asks the given context, or the fixture's
    // own, so a test can check what another context sees after a save. A count of 1 proves both
    // that the person is still there and that no second one was made.
    qint64 personsNamed(const QString& entity, const QString& name, CBManagedObjectContext* in = nullptr)
    {
        CBFetchRequest request(entity);
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName == %@"), {name}));
        return (in ? in : context.get())->countForFetchRequest(request);
    }

    static QString cloudForm(CBCollectible* item)
    {
        // Calls the form by its selector name, so the test also covers the lookup by name, and
        // takes the string out of the returned variant.
        return item->performSelector(QStringLiteral("getCloudV2XML")).toString();
    }
};

// ---- The forms ----

TEST_F(CBCloudItemTest, TheDiscSendsEveryTrackInPlayingOrderWithoutItsHeaders)
{
    // The disc has no album, so its form has to come from the disc and its tracks alone.
    CBDisc* d = disc(nullptr, 1);
    d->setTitle(QStringLiteral("Disc & One"));
    d->setConnectHash(QStringLiteral("d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1"));
    d->setTAVDiscID(QStringLiteral("-999"));
    CBArtist* group = artist(d, QStringLiteral("The Quiet Ones"));
    // Ranks 1 and 3 on the disc, the header's track in between.
    CBTrack* one = track(d, QStringLiteral("One"));
    one->setRank(1);
    // Deliberately different from the running number: the form must send position 1, while the
    // hash made for this track still starts with "07", from the stored Position.
    one->setPosition(7);
    one->setLengthFromSecs(125);
    // The header has rank 2 on the disc and its track rank 1 within the header. Playing order must
    // go through the header: One, the untitled track, Three. The header itself is not written, yet
    // its track is counted in "nrtracks".
    CBHeader* suite = header(d, 2);
    CBTrack* untitled = track(suite);
    untitled->setRank(1);
    untitled->setLengthFromSecs(5);
    CBTrack* three = track(d, QStringLiteral("Three & Co"));
    three->setRank(3);
    three->setLengthMins(1);
    // Seconds above 59 are kept as set and added up on writing: 1 * 60 + 75 = 135.
    three->setLengthSecs(75);
    three->setConnectHash(QStringLiteral("ABCDEF0123456789abcdef0123456789"));
    CBArtist* ann = artist(three, QStringLiteral("Ann Berg"));
    d->setStorageDevice(person<CBStorageDevice>("StorageDevice", QStringLiteral("Tower")));
    d->setSlot(person<CBLookupItemMusic>("Slot", QStringLiteral("Shelf <A>")));

    // The total is 125 + 5 + 135 = 265 seconds, so "length" is 04:25 and "lengthsecs" 25. The
    // disc's title goes into CDATA unescaped, a track's title is escaped as "&amp;". The untitled
    // track has an empty hash and no title element. The three-argument arg() fills all places in
    // one pass, so a '%' in an inserted text is not replaced again.
    const QString expected =
        QStringLiteral("<disc><hash>d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1</hash><bpdiscid>0</bpdiscid><index>1</index>"
                       "<nrtracks>3</nrtracks><length>04:25</length><lengthsecs>25</lengthsecs>"
                       "<title><![CDATA[Disc & One]]></title><artists>%1</artists><tracks>"
                       // The hash is made when the form is written: position, title, seconds.
                       "<track><hash>%2</hash><title>One</title><position>1</position><length>125</length></track>"
                       "<track><hash></hash><position>2</position><length>05</length></track>"
                       "<track><hash>ABCDEF0123456789abcdef0123456789</hash><title>Three &amp; Co</title>"
                       "<position>3</position><artists>%3</artists><length>135</length></track>"
                       "</tracks><rank>1</rank><storageslot><![CDATA[Shelf <A>]]></storageslot></disc>")
            .arg(group->toXML(QStringLiteral("artist")), MD5::MD5DigestHex(QByteArrayLiteral("07One125")),
                 ann->toXML(QStringLiteral("artist")));
    // The text already in the string must stay in front: the export appends and doesn't overwrite.
    QString xml = QStringLiteral("so far");
    d->exportConnectXMLToString(xml);
    EXPECT_EQ(s(xml), "so far" + s(expected));
    // Each track took its running number.
    EXPECT_EQ(one->Index(), 1);
    // Its rank within the header is 1, but the running number goes on across the whole disc.
    EXPECT_EQ(untitled->Index(), 2);
    EXPECT_EQ(three->Index(), 3);
    // Writing the form sets Index and leaves Position alone; the hash depends on Position, so a
    // changed one would give another hash the next time.
    EXPECT_EQ(one->Position(), 7);
    // Through the runtime as the tables reach it.
    EXPECT_EQ(s(d->performSelector(QStringLiteral("exportConnectXMLToString:"), {QString()}).toString()), s(expected));
}

TEST_F(CBCloudItemTest, ABareDiscSendsAnEmptyTrackListAndItsOnlineId)
{
    // Stored online id and the one sent. A real id goes out unchanged; "-999", "0" and no id at
    // all are sent as "0".
    const std::pair<QString, const char*> ids[] = {{QStringLiteral("4711"), "4711"},
                                                   {QStringLiteral("-999"), "0"},
                                                   {QStringLiteral("0"), "0"},
                                                   {QString(), "0"}};
    for (const auto& [stored, sent] : ids) {
        SCOPED_TRACE(s(stored));
        auto* d = insert<CBDisc>("Disc");
        d->setConnectHash(QStringLiteral("h"));
        d->setTAVDiscID(stored);
        // Compared with the full disc above, the elements for artists, rank and storage slot are
        // left out when there is nothing to send, while title and track list are written even when
        // empty.
        EXPECT_EQ(s(d->getCloudV2XML()),
                  "<disc><hash>h</hash><bpdiscid>" + std::string(sent) +
                      "</bpdiscid><index>0</index><nrtracks>0</nrtracks><length>00:00</length>"
                      "<lengthsecs>0</lengthsecs><title><![CDATA[]]></title><tracks></tracks></disc>");
    }
    // Minutes go on past the hour; "lengthsecs" is the seconds part only.
    auto* d = insert<CBDisc>("Disc");
    // 62 * 60 + 5 = 3725 seconds, to be sent as 62:05 and not as 1:02:05.
    track(d, QStringLiteral("Long"))->setLengthFromSecs(62 * 60 + 5);
    EXPECT_TRUE(d->getCloudV2XML().contains(QStringLiteral("<length>62:05</length><lengthsecs>5</lengthsecs>")));
}

TEST_F(CBCloudItemTest, ATrackSendsItsTotalSecondsAndOnlyItsOwnArtists)
{
    struct Case
    {
        int minutes, seconds;
        const char* length;
    };
    // The length is minutes * 60 + seconds: 2 and 5 give 125, 1 and 75 give 135. A total below ten
    // gets a leading zero, so 5 is sent as "05".
    for (const Case& c : {Case{2, 5, "125"}, Case{0, 5, "05"}, Case{1, 75, "135"}}) {
        CBDisc* d = disc(album(QStringLiteral("A")));
        // Must not show up in the track's form: a track without artists sends none and doesn't
        // fall back on those of its disc.
        artist(d, QStringLiteral("Disc Artist"));
        CBTrack* t = track(d, QStringLiteral("T"));
        t->setConnectHash(QStringLiteral("h"));
        t->setLengthMins(c.minutes);
        t->setLengthSecs(c.seconds);
        // The "position" sent is the Index, which is set by hand here because the track is written
        // on its own, without the disc's export numbering it.
        t->setIndex(4);
        EXPECT_EQ(s(t->getCloudV2XML()), "<track><hash>h</hash><title>T</title><position>4</position><length>" +
                                             std::string(c.length) + "</length></track>");
    }
}

TEST_F(CBCloudItemTest, TheAlbumItemWritesEveryFieldEvenWhenEmpty)
{
    CBAlbum* bare = album(QStringLiteral("Bare"));
    bare->setConnectHash(QStringLiteral("h"));
    bare->setTAVID(QStringLiteral("-999"));
    // The album id "-999" is sent as "0" in "bpalbumid" but unchanged in "bpmusicid". Cover and
    // discs are the exceptions to the empty elements: without a cover or a disc, their elements
    // are missing altogether. Quantity 1 and the collection status are what a new album has
    // without setting them.
    EXPECT_EQ(s(cloudForm(bare)),
              "<music><id>" + std::to_string(bare->UniqueID()) +
                  "</id><bpalbumid>0</bpalbumid><index></index><hash>h</hash><title>Bare</title><sorttitle></sorttitle>"
                  "<subtitle></subtitle><notes></notes><myrating></myrating>"
                  "<collectionstatus listid=\"1\">Not In Collection</collectionstatus><format></format><genres></genres>"
                  "<artists></artists><composers></composers><store></store><purchaseprice></purchaseprice>"
                  "<currentvalue></currentvalue><purchasedate></purchasedate><condition></condition><owner></owner>"
                  "<upc></upc><location></location><bpmusicid>-999</bpmusicid><tags></tags><releasedate></releasedate>"
                  "<labelnumber></labelnumber><label></label><country></country><quantity>1</quantity></music>");

    // Discs by Rank, artists and genres by name; the cover as its file's address.
    CBAlbum* full = album(QStringLiteral("Full"));
    // Made in the opposite order to the ranks, so that writing discs in order of creation would
    // fail the check.
    CBDisc* second = disc(full, 2);
    CBDisc* first = disc(full, 1);
    // The ranks run against the names: Zoe has rank 1, yet Al must come first in the album's form.
    artist(full, QStringLiteral("Zoe Zed"), 1);
    artist(full, QStringLiteral("Al Ace"), 2);
    full->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Soul")));
    full->addGenresObject(person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz")));
    // The blank and the '#' need escaping in a file address: they become %20 and %23.
    full->setFrontCover(dir.filePath(QStringLiteral("a b#.jpg")));
    const QString xml = cloudForm(full);
    // Built from the discs' own forms, so this checks their order and that the album puts them in
    // unchanged; the disc form itself is checked in the tests above.
    const QString discs = QStringLiteral("<discs>") + first->getCloudV2XML() + second->getCloudV2XML() +
                          QStringLiteral("</discs>");
    EXPECT_TRUE(xml.contains(discs)) << s(xml);
    EXPECT_LT(xml.indexOf(QStringLiteral("<displayname>Al Ace</displayname>")),
              xml.indexOf(QStringLiteral("<displayname>Zoe Zed</displayname>")));
    EXPECT_LT(xml.indexOf(QStringLiteral("<displayname>Jazz</displayname>")),
              xml.indexOf(QStringLiteral("<displayname>Soul</displayname>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<coverfront><![CDATA[file://") + dir.path() +
                             QStringLiteral("/a%20b%23.jpg]]></coverfront><title>Full</title>")))
        << s(xml);
}

// ---- A cloud item read back ----

TEST_F(CBCloudItemTest, ACloudItemReadBackIsWrittenAgain)
{
    const QString item = fixtureItem();
    // The album's form writes its number and hash, so both are set by receive() before the written
    // form can be compared with the fixture.
    CBAlbum* a = receive(item, 7, QStringLiteral("6f1c2a9e0b5d4c3e8a7f9b1d2c3e4f50"));
    const QString written = cloudForm(a);

    const auto expected = childElements(item);
    const auto actual = childElements(written);
    // The names must agree before the loop pairs elements by index; ASSERT stops the test here,
    // since lists of different lengths would be read past the end.
    ASSERT_EQ(childNames(actual), childNames(expected)) << s(written);
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(s(actual[i].second), s(expected[i].second)) << s(expected[i].first);

    // Both discs and all five tracks came, the two untitled tracks with no hash.
    const QList<CBDisc*> discs = a->discsByRank();
    ASSERT_EQ(discs.size(), 2);
    QStringList titles, hashes;
    for (CBDisc* d : discs)
        for (CBTrack* t : d->allDiscTracks()) {
            titles.append(t->Title());
            hashes.append(t->ConnectHash());
        }
    // Sorted, so the check doesn't depend on the order in which allDiscTracks() returns the
    // tracks.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QString(), QString(), QStringLiteral("Anything Goes"), QStringLiteral("Night & Day"),
                                   QStringLiteral("Too Darn Hot")}));
    // QString() equals an empty string as well as a null one, so either form of "no hash" is
    // counted.
    EXPECT_EQ(hashes.count(QString()), 2);
    EXPECT_EQ(discs[0]->ConnectHash(), QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
}

TEST_F(CBCloudItemTest, AWholeCloudItemReadBackIsWrittenByteForByte)
{
    const QString item = fixtureItem();
    CBAlbum* a = receive(item, 7, QStringLiteral("6f1c2a9e0b5d4c3e8a7f9b1d2c3e4f50"));
    // Stricter than the comparison by elements: the whole text must agree, including anything
    // between the elements that childElements() passes over.
    EXPECT_EQ(s(cloudForm(a)), s(item));
}

TEST_F(CBCloudItemTest, ACloudChangeIsTakenInThePrivateContextTheAlbumLivesIn)
{
    // The collection as it stands: discs a, B and c; B holds a track the cloud keeps (its hash in
    // the other letter case), one it drops and an untitled one.
    CBAlbum* local = album(QStringLiteral("Change"));
    CBDisc* a = disc(local, 1);
    a->setConnectHash(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    CBDisc* b = disc(local, 2);
    b->setConnectHash(QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"));
    CBDisc* c = disc(local, 3);
    c->setConnectHash(QStringLiteral("cccccccccccccccccccccccccccccccc"));
    CBTrack* kept = track(b, QStringLiteral("Kept"));
    // The cloud item spells this hash with capital K. The two must still match, which makes the
    // track an updated one and not a new one.
    kept->setConnectHash(QStringLiteral("k1k1k1k1k1k1k1k1k1k1k1k1k1k1k1k1"));
    CBArtist* keptRole = artist(kept, QStringLiteral("Ann Berg"));
    CBTrack* dropped = track(b, QStringLiteral("Dropped"));
    dropped->setConnectHash(QStringLiteral("d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0"));
    artist(dropped, QStringLiteral("Tom Reed"));
    // No hash: it matches nothing, not even the cloud's untitled track.
    CBTrack* untitled = track(b);
    // Tom Reed is on another album too.
    CBArtist* elsewhere = artist(track(disc(album(QStringLiteral("Other"))), QStringLiteral("Elsewhere")),
                                 QStringLiteral("Tom Reed"));
    // The other contexts reach these objects through the store, so they have to be saved before
    // their ids can be looked up there.
    ASSERT_TRUE(save());

    // A second context on the same store. Each context has its own objects, so the album is
    // fetched again by its id, and "local" and "mine" are two objects for one stored album.
    CBManagedObjectContext sync(context->persistentStoreCoordinator());
    auto* mine = dynamic_cast<CBAlbum*>(sync.objectWithID(local->objectID()));
    ASSERT_TRUE(mine);
    // Discs a and c are missing here, B comes in lower case with a new title and index, and d is
    // unknown to the collection. B's tracks are the kept one renamed, an untitled one and a new
    // one; "Dropped" is missing. No track names any artists.
    const QString item = QStringLiteral(
        "<music><title>Change</title><discs>"
        "<disc><hash>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</hash><bpdiscid>900</bpdiscid><index>5</index><title>B new</title>"
        "<tracks><track><hash>K1K1K1K1K1K1K1K1K1K1K1K1K1K1K1K1</hash><title>Kept renamed</title><position>1</position>"
        "<length>10</length></track>"
        "<track><hash></hash><position>2</position><length>20</length></track>"
        "<track><hash>n1n1n1n1n1n1n1n1n1n1n1n1n1n1n1n1</hash><title>New</title><position>3</position>"
        "<length>30</length></track></tracks></disc>"
        "<disc><hash>dddddddddddddddddddddddddddddddd</hash><index>6</index><title>D new</title>"
        "<tracks><track><hash>e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1</hash><title>D1</title><position>1</position>"
        "<length>5</length></track></tracks></disc>"
        "</discs></music>");
    EXPECT_TRUE(mine->loadFromXML(wrapped(item), 30, true));

    // In the sync's context: B updated in place, d new, a and c gone.
    QStringList discTitles;
    for (CBDisc* d : mine->Discs())
        discTitles.append(d->Title());
    discTitles.sort();
    EXPECT_EQ(discTitles, (QStringList{QStringLiteral("B new"), QStringLiteral("D new")}));
    // Looked up by B's old id: finding it with the new values shows that the stored disc was
    // changed, not replaced by a new one with the same hash.
    auto* syncB = dynamic_cast<CBDisc*>(sync.objectWithID(b->objectID()));
    ASSERT_TRUE(syncB);
    // The item's "index" becomes the disc's Rank.
    EXPECT_EQ(syncB->Rank(), 5);
    EXPECT_EQ(syncB->TAVDiscID(), QStringLiteral("900"));
    EXPECT_EQ(syncB->Album(), mine);
    QStringList trackTitles;
    for (CBTrack* t : syncB->allDiscTracks())
        trackTitles.append(t->Title().isEmpty() ? QStringLiteral("(untitled)") : t->Title());
    trackTitles.sort();
    // One untitled track, not two: the local one is removed and the cloud's added in its place,
    // because an empty hash matches nothing.
    EXPECT_EQ(trackTitles, (QStringList{QStringLiteral("(untitled)"), QStringLiteral("Kept renamed"), QStringLiteral("New")}));
    auto* syncKept = dynamic_cast<CBTrack*>(sync.objectWithID(kept->objectID()));
    ASSERT_TRUE(syncKept);
    EXPECT_EQ(syncKept->Disc(), syncB);
    EXPECT_EQ(syncKept->Title(), QStringLiteral("Kept renamed"));
    // The match ignores letter case and the stored spelling stays: the hash is still in lower case
    // although the item has it in capitals.
    EXPECT_EQ(syncKept->ConnectHash(), QStringLiteral("k1k1k1k1k1k1k1k1k1k1k1k1k1k1k1k1"));
    QStringList newHashes;
    for (CBTrack* t : syncB->allDiscTracks())
        if (t != syncKept)
            newHashes.append(t->ConnectHash());
    newHashes.sort();
    EXPECT_EQ(newHashes, (QStringList{QString(), QStringLiteral("n1n1n1n1n1n1n1n1n1n1n1n1n1n1n1n1")}));

    // Nothing is saved until the context's owner saves it, as the sync saves many albums at once.
    {
        // A context of its own, so it reads the store afresh; both the fixture's context and the
        // sync's already hold objects of this album.
        CBManagedObjectContext before(context->persistentStoreCoordinator());
        auto* unchanged = dynamic_cast<CBAlbum*>(before.objectWithID(local->objectID()));
        ASSERT_TRUE(unchanged);
        EXPECT_EQ(unchanged->Discs().size(), 3);
    }
    ASSERT_TRUE(sync.save());

    // Then a third look at the store sees the change, and the people are all still there, Tom
    // Reed still on the other album; only the roles of dropped and updated tracks went.
    auto fresh = std::make_unique<CBManagedObjectContext>(context->persistentStoreCoordinator());
    auto* stored = dynamic_cast<CBAlbum*>(fresh->objectWithID(local->objectID()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Discs().size(), 2);
    // The role is gone although its track was kept: the item gives that track no artists. The
    // person behind it must survive, as the count for Ann Berg below shows.
    EXPECT_FALSE(fresh->existingObjectWithID(keptRole->objectID()));
    EXPECT_FALSE(fresh->existingObjectWithID(untitled->objectID()));
    EXPECT_TRUE(fresh->existingObjectWithID(elsewhere->objectID()));
    EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Tom Reed"), fresh.get()), 1);
    EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Ann Berg"), fresh.get()), 1);
    CBFetchRequest tracks(QStringLiteral("Track"));
    tracks.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {QStringLiteral("Dropped")}));
    EXPECT_EQ(fresh->countForFetchRequest(tracks), 0);

    // The collection's own context was not touched: it learns of the change by merging.
    EXPECT_FALSE(context->hasChanges());
    // Still the three discs from before, while the store by now has two.
    EXPECT_EQ(local->Discs().size(), 3);
    EXPECT_FALSE(a->isDeleted() || c->isDeleted());
}

TEST_F(CBCloudItemTest, ADiscNeverToBeLinkedStaysSoThroughTheCloud)
{
    // The cloud form sends "-999" as "0"; reading it back must not relink the disc.
    const struct
    {
        // Stored id, the element in the item, and the id after the load. A "0" or a missing
        // element leaves "-999" standing, while a real id such as 77 replaces it. For a disc with
        // another id, 55 here, the "0" counts and is taken over.
        const char* before;
        const char* element;
        const char* after;
    } cases[] = {
        {"-999", "<bpdiscid>0</bpdiscid>", "-999"},
        {"-999", "", "-999"},
        {"-999", "<bpdiscid>77</bpdiscid>", "77"},
        {"55", "<bpdiscid>0</bpdiscid>", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        CBAlbum* a = album(QStringLiteral("Linked"));
        CBDisc* d = disc(a);
        d->setConnectHash(QStringLiteral("x"));
        d->setTAVDiscID(QString::fromLatin1(c.before));
        EXPECT_TRUE(a->loadFromXML(wrapped(QStringLiteral("<music><title>Linked</title><discs><disc><hash>X</hash>%1"
                                                          "</disc></discs></music>")
                                               .arg(QString::fromLatin1(c.element))),
                                   30, true));
        // The stored hash "x" and the item's "X" must lead to the same disc object. Had the disc
        // been replaced, the check on its id below would look at the wrong one.
        ASSERT_EQ(a->Discs(), QList<CBDisc*>{d});
        EXPECT_EQ(s(d->TAVDiscID()), c.after);
    }
}

TEST_F(CBCloudItemTest, AnItemWithoutDiscsLeavesOneEmptyDisc)
{
    // Runs once with a title and once without, because the title of the disc left over is made
    // from the album's title.
    for (const QString& title : {QStringLiteral("Solo"), QString()}) {
        CBAlbum* a = album(QStringLiteral("Solo"));
        CBDisc* first = disc(a, 1);
        CBDisc* second = disc(a, 2);
        ASSERT_TRUE(save());
        // The ids are copied before the load, which removes both discs; afterwards they are looked
        // up by id and not through the old pointers.
        const CBManagedObjectID old1 = first->objectID();
        const CBManagedObjectID old2 = second->objectID();
        const QString item = title.isEmpty() ? QStringLiteral("<music><title></title></music>")
                                             : QStringLiteral("<music><title>Solo</title></music>");
        EXPECT_TRUE(a->loadFromXML(wrapped(item), 30, true));
        const QList<CBDisc*> discs = a->Discs();
        ASSERT_EQ(discs.size(), 1);
        EXPECT_EQ(discs[0]->Rank(), 1);
        // The album was called "Solo" in both rounds. The plain "Disc 1" of the second round shows
        // that the item's empty title had replaced it before the disc was named.
        EXPECT_EQ(s(discs[0]->Title()), title.isEmpty() ? "Disc 1" : "Solo - Disc 1");
        // Deleted and saved in the album's context.
        EXPECT_FALSE(context->existingObjectWithID(old1));
        EXPECT_FALSE(context->existingObjectWithID(old2));
    }
}

TEST_F(CBCloudItemTest, CloudArtistsUpdateThePeopleTheAlbumNamesAndAddTheOthers)
{
    // The album names "ELLA FITZGERALD"; another album names a person written exactly as the
    // cloud writes her.
    CBAlbum* a = album(QStringLiteral("Songbook"));
    CBArtist* shouting = artist(a, QStringLiteral("ELLA FITZGERALD"));
    CBArtist* other = artist(album(QStringLiteral("Other")), QStringLiteral("Ella Fitzgerald"));
    // The starting point the test relies on: names differing in letter case belong to two people.
    // If they were one, updating her could not be told from taking over the other album's person.
    ASSERT_NE(shouting->person(), other->person());
    ASSERT_TRUE(save());

    const ParsedXML cloud(QStringLiteral(
        "<artists><artist><displayname>Ella Fitzgerald</displayname><firstname>Ella</firstname>"
        "<lastname>Fitzgerald</lastname></artist>"
        "<artist><displayname>Louis Armstrong</displayname></artist>"
        "<artist><displayname>Louis Armstrong</displayname></artist></artists>"));
    // connectArtists: is called directly here, without loadFromXML() and its override argument, so
    // the flag is set by hand.
    a->setShouldOverrideExistingValues(true);
    a->performSelector(QStringLiteral("connectArtists:"), {CBItem::variantFromXMLNode(cloud.root())});

    const QList<CBArtist*> roles = CBLevelTexts::byRank(a->Artists());
    // Three artists in the item but two roles: Louis Armstrong is listed twice and added once.
    ASSERT_EQ(roles.size(), 2);
    // The role object is the one from before; the match with the cloud's spelling ignores letter
    // case, and name and first name are then updated on the person it points to.
    EXPECT_EQ(roles[0], shouting);
    EXPECT_EQ(s(roles[0]->person()->DisplayName()), "Ella Fitzgerald");
    EXPECT_EQ(s(roles[0]->person()->FirstName()), "Ella");
    EXPECT_EQ(s(roles[1]->person()->DisplayName()), "Louis Armstrong");
    // The added role is ranked behind the one already there.
    EXPECT_EQ(roles[1]->Rank(), 2);
    EXPECT_EQ(s(roles[1]->artistPersonString()), "Louis Armstrong");
    // The other album's person is neither deleted nor taken over.
    EXPECT_FALSE(other->person()->isDeleted());
    EXPECT_EQ(other->Album()->Title(), QStringLiteral("Other"));
    EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Louis Armstrong")), 1);
    EXPECT_TRUE(save());

    // A person already on file is found, not made twice; without overriding, an album that has
    // artists keeps them.
    CBAlbum* b = album(QStringLiteral("Second"));
    b->setShouldOverrideExistingValues(true);
    const ParsedXML louis(QStringLiteral("<artists><artist><displayname>Louis Armstrong</displayname></artist></artists>"));
    b->performSelector(QStringLiteral("connectArtists:"), {CBItem::variantFromXMLNode(louis.root())});
    ASSERT_EQ(b->Artists().size(), 1);
    // The second album gets a role of its own that points to the same person object as the first
    // album's.
    EXPECT_EQ(b->Artists()[0]->person(), roles[1]->person());
    a->setShouldOverrideExistingValues(false);
    const ParsedXML more(QStringLiteral("<artists><artist><displayname>Nat King Cole</displayname></artist></artists>"));
    a->performSelector(QStringLiteral("connectArtists:"), {CBItem::variantFromXMLNode(more.root())});
    EXPECT_EQ(a->Artists().size(), 2);
    // The artist is turned away before a person is made for him, so no unused person is left
    // behind.
    EXPECT_EQ(personsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Nat King Cole")), 0);
}

TEST_F(CBCloudItemTest, CloudComposersReplaceTheRolesNotThePeople)
{
    CBAlbum* a = album(QStringLiteral("Songbook"));
    auto* porter = person<CBComposerPerson>("ComposerPerson", QStringLiteral("Cole Porter"));
    auto* composer = role<CBComposer>("Composer", "ComposerPerson", porter, a, "Composers");
    ASSERT_TRUE(save());
    // An empty list is a statement too: it removes the composers the album has, rather than
    // leaving them as they are.
    const ParsedXML cloud(QStringLiteral("<composers></composers>"));
    a->performSelector(QStringLiteral("connectComposers:"), {CBItem::variantFromXMLNode(cloud.root())});
    EXPECT_TRUE(a->Composers().isEmpty());
    EXPECT_TRUE(composer->isDeleted());
    EXPECT_FALSE(porter->isDeleted());
    EXPECT_TRUE(save());
    // Asked again after the save, so that the person is known to survive the deletion of the role
    // in the store as well.
    EXPECT_EQ(personsNamed(QStringLiteral("ComposerPerson"), QStringLiteral("Cole Porter")), 1);
}

} // namespace
