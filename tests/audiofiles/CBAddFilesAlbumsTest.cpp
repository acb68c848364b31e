/*
 * Checks how a tree of file nodes is written into album, disc and track records. Small builders
 * make the tree in memory, CBAddFilesAlbums carries it into records from the music fixture, and
 * sorting helpers read the result back in a fixed order. The last argument of
 * setValuesForCollectible() matters: the tests that build discs and tracks pass true, the one that
 * updates existing ones passes false. Later tests compare pointers and count records and file
 * writes to show what is shared within an album or a batch. Tests that redirect image storage or
 * hook file writing set static state and have to reset it themselves.
 */
#include "audiofiles/CBAddFilesAlbums.h"

#include "../model/CBMusicFixture.h"

#include "CBWarningCatcher.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItemMusic.h"
#include "model/CBLabel.h"
#include "platform/CBWholeFile.h"
#include "store/CBFetchRequest.h"

#include <gtest/gtest.h>

namespace {

// Makes a leaf node. The path is only text and no such file has to exist: "/m/A/1.mp3" gives the
// file name "1.mp3". Without a number the node has just its place in the list, which the updating
// test relies on.
std::shared_ptr<CBAddFilesMusicItem> albumsTrack(const QString& title, const QString& path, const QString& number = QString())
{
    auto node = std::make_shared<CBAddFilesMusicItem>(title, QFileInfo(path).fileName());
    node->setTrackPath(path);
    node->setNumber(number);
    return node;
}

// Serves for albums and discs alike, since neither has a file name. Nesting tells them apart: a
// group inside a group stands for a disc.
std::shared_ptr<CBAddFilesMusicItem> albumsGroup(const QString& title, const CBAddFilesItemList& children)
{
    return std::make_shared<CBAddFilesMusicItem>(title, QString(), children);
}

// Sorted by rank, so the expected lists state the stored track order and not the order in which
// the relation happens to answer.
QStringList albumsTrackTitles(const CBDisc* disc)
{
    QList<CBTrack*> tracks = disc->Tracks();
    std::sort(tracks.begin(), tracks.end(), [](CBTrack* a, CBTrack* b) { return a->Rank() < b->Rank(); });
    QStringList titles;
    for (const CBTrack* track : tracks)
        titles.append(track->Title());
    return titles;
}

QList<CBDisc*> albumsDiscs(const CBAlbum* album)
{
    QList<CBDisc*> discs = album->Discs();
    std::sort(discs.begin(), discs.end(), [](CBDisc* a, CBDisc* b) { return a->Rank() < b->Rank(); });
    return discs;
}

QStringList albumsPersons(const CBMusicCollectible* record)
{
    QStringList names;
    for (const CBArtist* credit : record->Artists()) {
        auto* person = dynamic_cast<CBPerson*>(credit->person());
        names.append(person ? QString(person->DisplayName() + "|" + person->SortName()) : QStringLiteral("<none>"));
    }
    names.sort();
    return names;
}

// Adds nothing to the base; it gives these tests a suite name of their own.
class CBAddFilesAlbumsTest : public CBMusicFixture
{
};

} // namespace

// Loose tracks beside disc nodes join the first disc, after its own tracks; each further disc node
// gets a disc of its own.
TEST_F(CBAddFilesAlbumsTest, AddingBuildsDiscsAndTracksLinkedToTheirFiles)
{
    auto loose = albumsTrack("Loose", "/m/A/loose.mp3", "09");
    // The loose track stands first among the children on purpose: the expected order One, Two,
    // Loose then shows that the disc node's tracks go before it.
    auto node = albumsGroup("Album", {loose,
                                      albumsGroup(QString(), {albumsTrack("One", "/m/A/1.mp3", "01"), albumsTrack("Two", "/m/A/2.mp3", "02")}),
                                      albumsGroup(QString(), {albumsTrack("Three", "/m/A/3.mp3", "01")})});
    CBAlbum* record = album();
    CBAddFilesAlbums::setValuesForCollectible(record, *node, true);
    EXPECT_EQ(record->Title(), QStringLiteral("Album"));
    const QList<CBDisc*> discs = albumsDiscs(record);
    ASSERT_EQ(discs.size(), 2);
    EXPECT_EQ(albumsTrackTitles(discs.at(0)), QStringList({"One", "Two", "Loose"}));
    EXPECT_EQ(albumsTrackTitles(discs.at(1)), QStringList({"Three"}));
    EXPECT_EQ(discs.at(1)->Rank(), 2);
    CBTrack* third = nullptr;
    for (CBTrack* track : discs.at(0)->Tracks())
        if (track->Title() == QLatin1String("Loose"))
            third = track;
    ASSERT_TRUE(third);
    EXPECT_EQ(third->MusicFile(), QStringLiteral("/m/A/loose.mp3"));
    // Rank, position and original order follow from the place on the finished disc, not from the
    // node's number: "09" becomes 3, after the two tracks of the disc node.
    EXPECT_EQ(third->Rank(), 3);
    EXPECT_EQ(third->Position(), 3);
    EXPECT_EQ(third->OriginalOrder(), 3);
    ASSERT_TRUE(record->Format());
    // No node sets a format, so "Files" comes from the adding itself.
    EXPECT_EQ(record->Format()->DisplayName(), QStringLiteral("Files"));
}

// With no group among the children, the tracks go straight onto a single disc, which takes over
// the album node's title and artist. The artist is credited on the album too, and a person made
// from a file gets the display name as sort name, hence "Band|Band".
TEST_F(CBAddFilesAlbumsTest, AnAlbumWithoutDiscNodesNamesItsFirstDisc)
{
    auto node = albumsGroup("Plain", {albumsTrack("One", "/m/B/1.mp3", "01")});
    node->setArtist(QStringLiteral("Band"));
    CBAlbum* record = album();
    CBAddFilesAlbums::setValuesForCollectible(record, *node, true);
    const QList<CBDisc*> discs = albumsDiscs(record);
    ASSERT_EQ(discs.size(), 1);
    EXPECT_EQ(discs.at(0)->Title(), QStringLiteral("Plain"));
    EXPECT_EQ(albumsPersons(discs.at(0)), QStringList({"Band|Band"}));
    EXPECT_EQ(albumsPersons(record), QStringList({"Band|Band"}));
}

// Node value -> stored value, on a track.
TEST_F(CBAddFilesAlbumsTest, ValuesOfATrack)
{
    // The three cases fit whole steps of 20 that count 2 each: 100 holds five and gives 10, 90
    // holds four and gives 8, and 19 holds none and gives 0. Both 90 and 19 show that the value is
    // not rounded up.
    struct Case
    {
        const char* rating;
        int stored;
    } ratings[] = {{"100", 10}, {"90", 8}, {"19", 0}};
    CBDisc* owner = disc(album("x"));
    for (const Case& c : ratings) {
        CBAddFilesMusicItem node(QStringLiteral("Song"), QStringLiteral("s.mp3"));
        node.setRating(QLatin1String(c.rating));
        node.setLength(QStringLiteral("245"));
        node.setBPM(QStringLiteral("120"));
        node.setBitRate(QStringLiteral("320"));
        node.setFileSize(QStringLiteral("1234"));
        node.setReleaseYear(QStringLiteral("2004"));
        node.setLabel(QStringLiteral("Rock & Roll Records"));
        node.setNotes(QStringLiteral("a <note>"));
        node.setComposer(QStringLiteral("Comp A; Comp B"));
        node.setConductor(QStringLiteral("Cond"));
        // A new track for every case, so no value can be left over from the case before.
        CBTrack* record = track(owner);
        CBAddFilesAlbums::setValuesForCollectible(record, node, true);
        EXPECT_EQ(record->MyRating(), c.stored) << c.rating;
        // 245 seconds are 4 times 60 plus 5, stored as two texts of two digits each, "04" and
        // "05".
        EXPECT_EQ(record->LengthMins(), QStringLiteral("04"));
        EXPECT_EQ(record->LengthSecs(), QStringLiteral("05"));
        EXPECT_EQ(record->BPM(), 120);
        EXPECT_EQ(record->Bitrate(), QStringLiteral("320"));
        EXPECT_EQ(record->FileSize(), QStringLiteral("1234"));
        EXPECT_EQ(record->ReleaseYear(), QStringLiteral("2004"));
        ASSERT_TRUE(record->Label());
        EXPECT_EQ(record->Label()->DisplayName(), QStringLiteral("Rock & Roll Records")); // plain, not "&amp;"
        EXPECT_EQ(record->Notes(), QStringLiteral("a <note>"));
        // "Comp A; Comp B" is split at the semicolon into two credits.
        EXPECT_EQ(record->Composers().size(), 2);
        EXPECT_EQ(record->Conductors().size(), 1);
    }
}

TEST_F(CBAddFilesAlbumsTest, GenresOnlyOnARecordWithoutOne)
{
    CBAddFilesMusicItem node(QStringLiteral("Album"), QString());
    node.setGenre(QStringLiteral("Rock; Pop"));
    CBAlbum* fresh = album();
    // Passing false does not hold the genres back: a record that has none gets them in an update
    // too.
    CBAddFilesAlbums::setValuesForCollectible(fresh, node, false);
    QStringList names;
    for (const CBLookupItemMusic* genre : fresh->Genres())
        names.append(genre->DisplayName());
    names.sort();
    EXPECT_EQ(names, QStringList({"Pop", "Rock"}));

    // "Jazz" is neither of the two genres named by the node, yet nothing is added. One existing
    // genre blocks the whole list, not just a repeat of itself.
    CBAlbum* withGenre = album();
    withGenre->addGenresObject(person<CBLookupItemMusic>("Genre", "Jazz"));
    CBAddFilesAlbums::setValuesForCollectible(withGenre, node, false);
    ASSERT_EQ(withGenre->Genres().size(), 1);
    EXPECT_EQ(withGenre->Genres().first()->DisplayName(), QStringLiteral("Jazz"));
}

// Each name once per role; a person already in the collection keeps its sort name.
TEST_F(CBAddFilesAlbumsTest, PersonsFromFiles)
{
    auto* beatles = person<CBArtistPerson>("ArtistPerson", "The Beatles");
    beatles->setSortName(QStringLiteral("Beatles, The (mine)"));
    CBAlbum* record = album();
    // The text is split at semicolons and trimmed, so "A; B ;A" gives A and B, and the second A is
    // dropped.
    CBAddFilesAlbums::addEntityPerson(QStringLiteral("Artist"), QStringLiteral("A; B ;A"), record);
    // A second call for the same role adds to the credits: B is already there and is skipped,
    // while "The Beatles" is found by its display name and becomes the third.
    CBAddFilesAlbums::addEntityPerson(QStringLiteral("Artist"), QStringLiteral("B; The Beatles"), record);
    EXPECT_EQ(albumsPersons(record), QStringList({"A|A", "B|B", "The Beatles|Beatles, The (mine)"}));
    // Ranks have to run on without a gap over both calls. A credit that has no rank counts as 0
    // and so fails the comparison.
    QList<int> ranks;
    for (const CBArtist* credit : record->Artists())
        ranks.append(credit->Rank().value_or(0));
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, QList<int>({1, 2, 3}));
}

TEST_F(CBAddFilesAlbumsTest, UpdatingPairsRecordsWithNodesByRank)
{
    CBAlbum* record = album("Old");
    CBDisc* first = disc(record, 1);
    track(first, "t1")->setRank(1);
    track(first, "t2")->setRank(2);
    track(first, "t3")->setRank(3);
    // Two nodes without numbers meet three stored tracks: n1 goes to rank 1 and n2 to rank 2,
    // which leaves nothing for rank 3.
    auto node = albumsGroup("New", {albumsGroup("Disc", {albumsTrack("n1", "/m/1.mp3"), albumsTrack("n2", "/m/2.mp3")})});
    CBWarningCatcher warnings;
    CBAddFilesAlbums::setValuesForCollectible(record, *node, false);
    EXPECT_EQ(record->Title(), QStringLiteral("New"));
    EXPECT_EQ(first->Title(), QStringLiteral("Disc"));
    EXPECT_EQ(albumsTrackTitles(first), QStringList({"n1", "n2", "t3"})); // the third is left as it was
    // The unequal counts are reported by a warning only; the update goes on and removes no record.
    EXPECT_TRUE(warnings.all().contains("Something wrong!!!"));
    // The disc node was written into the existing disc, so no second one was made.
    EXPECT_EQ(record->Discs().size(), 1);
}

TEST_F(CBAddFilesAlbumsTest, AlreadyInCollectionAnswers)
{
    CBAlbum* withArtist = album("Same");
    CBAddFilesAlbums::addEntityPerson(QStringLiteral("Artist"), QStringLiteral("Band"), withArtist);
    withArtist->loadTransients();
    CBAlbum* withoutArtist = album("Same");
    // Both albums have the node's title, so the artist alone decides. A node without an artist
    // keeps only the album without one, "Band" keeps only the album credited to Band, and "Other"
    // keeps neither: an equal title under another artist is not taken for the same album.
    struct Case
    {
        QString nodeArtist;
        QList<CBAlbum*> kept;
    } cases[] = {
        {"", {withoutArtist}},
        {"Band", {withArtist}},
        {"Other", {}},
    };
    for (const Case& c : cases) {
        CBAddFilesMusicItem node(QStringLiteral("Same"), QString());
        node.setArtist(c.nodeArtist);
        EXPECT_EQ(CBAddFilesAlbums::filterMoreAlreadyInCollection({withArtist, withoutArtist}, node), c.kept)
            << qPrintable(c.nodeArtist);
    }
    CBAddFilesMusicItem node(QStringLiteral("Title"), QString());
    // The text keeps its spacing when parts are absent: a title alone has a space on either side,
    // and with artist and year the trailing space remains.
    EXPECT_EQ(CBAddFilesAlbums::alreadyInCollectionItem(node), QStringLiteral(" Title "));
    node.setArtist(QStringLiteral("Band"));
    node.setReleaseYear(QStringLiteral("1999"));
    EXPECT_EQ(CBAddFilesAlbums::alreadyInCollectionItem(node), QStringLiteral("Band - Title (1999) "));
}

// The album's cover goes where new images go; the track that carried it saves the same picture
// through its album once more, under the same name.
TEST_F(CBAddFilesAlbumsTest, TheCoverIsStoredThroughTheAlbum)
{
    QTemporaryDir images;
    // The lambda holds its own copy of the path, so it does not refer to the local directory
    // object.
    CBImageStorage::setInternalImageFolderProvider([folder = images.path()] { return folder; });
    // The bytes only have to come back unchanged, so they need not form a real image.
    const QByteArray picture("\x89PNG not decoded here");
    auto carrier = albumsTrack("One", "/m/C/1.mp3", "01");
    carrier->setCover(picture);
    auto node = albumsGroup("Covered", {carrier});
    node->setCover(picture);
    CBAlbum* record = album();
    CBAddFilesAlbums::setValuesForCollectible(record, *node, true);
    // Reset before the first ASSERT, because a failed one leaves the test at once and later tests
    // would then store images in a folder that is gone.
    CBImageStorage::setInternalImageFolderProvider({});
    ASSERT_FALSE(record->FrontCover().isEmpty());
    EXPECT_FALSE(record->FrontCover().contains(QLatin1Char('/'))); // a bare name: internal storage
    QFile stored(images.filePath(record->FrontCover()));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), picture);
    // Album and track both carry the picture, so a second name would show up here as a second
    // file.
    EXPECT_EQ(QDir(images.path()).entryList(QDir::Files).size(), 1);
}

namespace {

// Answers null for no credit and also for more than one, so a caller's ASSERT_TRUE checks that
// there is exactly one.
CBPerson* albumsCreditedPerson(const CBMusicCollectible* record)
{
    const QList<CBArtist*> credits = record->Artists();
    return credits.size() == 1 ? dynamic_cast<CBPerson*>(credits.first()->person()) : nullptr;
}

} // namespace

// The tracks of one album name the same person, genre, label and cover: each is found or made once
// and shared, a name stored twice is the later one for every track (as a single look-up answers),
// and the cover the album and its carrying track both hold is written once.
TEST_F(CBAddFilesAlbumsTest, TracksOfAnAlbumShareWhatTheyName)
{
    QTemporaryDir images;
    CBImageStorage::setInternalImageFolderProvider([folder = images.path()] { return folder; });
    CBItem::newObjectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("Twice"), context.get());
    // Only the second of the two equal names is kept in a variable, since it is the one the third
    // track is expected to get.
    auto* later = dynamic_cast<CBPerson*>(
        CBItem::newObjectWithEntityName(QStringLiteral("ArtistPerson"), QStringLiteral("Twice"), context.get()));
    ASSERT_TRUE(later);
    const QByteArray picture("\x89PNG shared");
    CBAddFilesItemList tracks;
    for (const char* name : {"1", "2", "3"}) {
        auto track = albumsTrack(QString::fromLatin1(name), QStringLiteral("/m/S/%1.mp3").arg(QLatin1String(name)),
                                 QStringLiteral("0%1").arg(QLatin1String(name)));
        // Tracks 1 and 2 name "Once", which has to be made; track 3 names "Twice", which is
        // already stored two times.
        track->setArtist(QLatin1String(name[0] == '3' ? "Twice" : "Once"));
        track->setGenre(QStringLiteral("Rock"));
        track->setLabel(QStringLiteral("Label S"));
        tracks.append(track);
    }
    // Index 1 is the second track, so the carrier of the cover is not simply the first one
    // written.
    CBAddFilesMusicItem::from(tracks.at(1))->setCover(picture);
    auto node = albumsGroup("Shared", tracks);
    node->setCover(picture);
    int writes = 0;
    // Counts how often a file is opened for writing. Returning 0 lets the write go on, as the
    // stored picture shows at the end. The counter is captured by reference, so the hook must be
    // removed before this test ends.
    CBWholeFile::setFaultHookForTesting([&writes](CBWholeFile::Step step, int) {
        if (step == CBWholeFile::Step::Open)
            ++writes;
        return 0;
    });
    CBAlbum* record = album();
    CBAddFilesAlbums::setValuesForCollectible(record, *node, true);
    CBWholeFile::setFaultHookForTesting({});
    CBImageStorage::setInternalImageFolderProvider({});

    const QList<CBDisc*> discs = albumsDiscs(record);
    ASSERT_EQ(discs.size(), 1);
    QList<CBTrack*> made = discs.first()->Tracks();
    std::sort(made.begin(), made.end(), [](CBTrack* a, CBTrack* b) { return a->Rank() < b->Rank(); });
    ASSERT_EQ(made.size(), 3);
    CBPerson* once = albumsCreditedPerson(made.at(0));
    ASSERT_TRUE(once);
    EXPECT_EQ(once->DisplayName(), QStringLiteral("Once"));
    // Pointers are compared, not names: two separate persons both called "Once" would pass a
    // comparison by name.
    EXPECT_EQ(albumsCreditedPerson(made.at(1)), once);
    EXPECT_EQ(albumsCreditedPerson(made.at(2)), later);
    for (CBTrack* track : made) {
        ASSERT_EQ(track->Genres().size(), 1);
        EXPECT_EQ(track->Genres().first(), made.first()->Genres().first());
        ASSERT_TRUE(track->Label());
        EXPECT_EQ(track->Label(), made.first()->Label());
    }
    // Counts over the whole context, so a record made a second time and then left unused would
    // show as well.
    const auto count = [this](const char* entity) {
        return context->countForFetchRequest(CBFetchRequest(QLatin1String(entity)));
    };
    EXPECT_EQ(count("ArtistPerson"), 3); // "Once" made, "Twice" twice as before
    EXPECT_EQ(count("Genre"), 1);
    EXPECT_EQ(count("Label"), 1);
    ASSERT_FALSE(record->FrontCover().isEmpty());
    QFile stored(images.filePath(record->FrontCover()));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), picture);
    // Writing the same bytes twice under one name would leave the folder and the contents looking
    // the same; only the counter can tell.
    EXPECT_EQ(writes, 1);
}

TEST_F(CBAddFilesAlbumsTest, ABatchSharesWhatItsAlbumsNameUntilItChanges)
{
    // Makes an album of one track. The genre is the same each time, so albums differ in title and,
    // where wanted, in artist.
    const auto node = [](const char* title, const char* artist) {
        auto track = albumsTrack(QStringLiteral("1"), QStringLiteral("/m/%1/1.mp3").arg(QLatin1String(title)),
                                 QStringLiteral("01"));
        track->setArtist(QLatin1String(artist));
        track->setGenre(QStringLiteral("Rock"));
        return albumsGroup(title, {track});
    };
    // Answers null for an album without discs or with an empty first disc, instead of calling
    // first() on an empty list.
    const auto firstTrack = [](CBAlbum* record) {
        const QList<CBDisc*> discs = albumsDiscs(record);
        return discs.isEmpty() || discs.first()->Tracks().isEmpty() ? nullptr : discs.first()->Tracks().first();
    };
    // The scope needs a name: an unnamed temporary would end with this statement, while this one
    // spans all four albums below.
    const CBAddFilesAlbums::WriteScope batch(context.get());
    CBAlbum* first = album();
    CBAddFilesAlbums::setValuesForCollectible(first, *node("A", "Ann"), true);
    CBAlbum* second = album();
    CBAddFilesAlbums::setValuesForCollectible(second, *node("B", "Ann"), true);
    CBPerson* ann = albumsCreditedPerson(firstTrack(first));
    ASSERT_TRUE(ann);
    // The same person object across two separate calls, so sharing reaches beyond a single album
    // while the scope lasts.
    EXPECT_EQ(albumsCreditedPerson(firstTrack(second)), ann);
    EXPECT_EQ(firstTrack(second)->Genres().first(), firstTrack(first)->Genres().first());

    // Renamed meanwhile: the next album asks for "Ann" again and does not take the renamed person.
    ann->setValueForKey(QStringLiteral("Anna"), QStringLiteral("DisplayName"));
    CBAlbum* third = album();
    CBAddFilesAlbums::setValuesForCollectible(third, *node("C", "Ann"), true);
    CBPerson* again = albumsCreditedPerson(firstTrack(third));
    ASSERT_TRUE(again);
    // The first person is still alive but is now called "Anna", so remembering it under the old
    // name would credit the wrong person.
    EXPECT_NE(again, ann);
    EXPECT_EQ(again->DisplayName(), QStringLiteral("Ann"));

    // Deleted meanwhile: looked up (and made) again.
    context->deleteObject(again);
    CBAlbum* fourth = album();
    CBAddFilesAlbums::setValuesForCollectible(fourth, *node("D", "Ann"), true);
    CBPerson* made = albumsCreditedPerson(firstTrack(fourth));
    ASSERT_TRUE(made);
    // The deleted person was called "Ann" too, so the name alone would not tell the two apart.
    EXPECT_FALSE(made->isDeleted());
    EXPECT_EQ(made->DisplayName(), QStringLiteral("Ann"));
}
