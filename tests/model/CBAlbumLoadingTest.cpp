// Albums filled from an online details reply, a record of the collection file and an update
// reply, down to their sub-tracks, checked against tables of the values they must store.

#include "CBMusicFixture.h"

#include "../common/CBWarningCatcher.h"
#include "../foundation/CBTestImages.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBSearchResultSource.h"
#include "model/CBBoxset.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBInstrument.h"
#include "model/CBLinkAlbum.h"
#include "CBTestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kAlbumDetails = 5;
constexpr int kAlbumUpdate = 6;
constexpr int kAlbumRecord = 12;

QByteArray fixture(const char* name)
{
    QFile file(CBTestPaths::fixtures("/music/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// "rank:name" of each member of the set by Rank; the name at `nameKeyPath` of the member.
QStringList ranked(const CBObject* owner, const char* set, const char* nameKeyPath)
{
    QList<CBManagedObject*> members;
    for (const QVariant& member : owner->valueForKey(QString::fromLatin1(set)).toList())
        members.append(static_cast<CBManagedObject*>(CBObjectFromVariant(member)));
    std::stable_sort(members.begin(), members.end(), [](const CBManagedObject* a, const CBManagedObject* b) {
        return a->valueForKey(QStringLiteral("Rank")).toInt() < b->valueForKey(QStringLiteral("Rank")).toInt();
    });
    QStringList names;
    for (const CBManagedObject* member : members)
        names << QStringLiteral("%1:%2").arg(member->valueForKey(QStringLiteral("Rank")).toInt())
                     .arg(member->valueForKeyPath(QString::fromLatin1(nameKeyPath)).toString());
    return names;
}

// The display names of a pick-list set, sorted.
QStringList names(const CBObject* owner, const char* set)
{
    QStringList list = owner->valueForKeyPath(QString::fromLatin1(set) + QStringLiteral(".DisplayName")).toStringList();
    list.sort();
    return list;
}

struct Expected
{
    const char* keyPath;
    const char* text;
};

void expectValues(const CBObject* object, std::initializer_list<Expected> table)
{
    for (const Expected& row : table)
        EXPECT_EQ(s(object->valueForKeyPath(QString::fromLatin1(row.keyPath)).toString()), row.text) << row.keyPath;
}

class CBAlbumLoadingTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.initXMLParsingMetadata();
        for (const char* key : {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesDownloadPriceData",
                                "kSearchPreferencesDownloadGenreData", "kSearchPreferencesIncludeLinksFromStashworksConnect"})
            setDefault(key, 1);
    }

    // The album as the adding queue makes it from a details reply.
    CBAlbum* albumFromDetails(const QString& toc = QString())
    {
        CBAlbum* item = album();
        CBSearchResultSource result;
        result.queryType = kAlbumDetails;
        result.detailXML = fixture("album_details.xml");
        result.toc = toc;
        EXPECT_TRUE(item->loadWithSearchResult(result, true));
        return item;
    }

    // Objects of every entity, by entity name.
    QMap<QString, qint64> counts()
    {
        QMap<QString, qint64> all;
        for (const auto& entity : CBMusicModel::sharedModel()->entities())
            all.insert(entity->name(), context->countForFetchRequest(CBFetchRequest(entity->name())));
        return all;
    }

    // "Entity: before -> after" for every entity whose count changed since `before`.
    std::string changedCounts(const QMap<QString, qint64>& before)
    {
        QStringList changed;
        const QMap<QString, qint64> now = counts();
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (before.value(it.key()) != it.value())
                changed << QStringLiteral("%1: %2 -> %3").arg(it.key()).arg(before.value(it.key())).arg(it.value());
        }
        return s(changed.join(QStringLiteral(", ")));
    }

    qint64 count(const char* entity) { return context->countForFetchRequest(CBFetchRequest(QString::fromLatin1(entity))); }
};

// ---- Online details ----

TEST_F(CBAlbumLoadingTest, DetailsReplyFillsTheAlbum)
{
    CBWarningCatcher log;
    CBAlbum* a = albumFromDetails();
    expectValues(a, {
                        {"Title", "Blue Hour"},
                        {"TitleSort", "Blue Hour"},
                        {"SubTitle", "Deluxe Edition"},
                        {"TAVID", "4711"},
                        {"UPC", "0123456789012"},
                        {"CatNr", "NR 1999"},
                        {"ReleaseYear", "1999"},
                        {"ReleaseMonth", "4"},
                        {"ReleaseDay", "12"},
                        {"OrigReleaseYear", "1998"},
                        {"Notes", "Recorded live & mixed later"},
                        {"NrDiscs", "2"},
                        {"Format.DisplayName", "CD"},
                        {"Label.DisplayName", "Night Records"},
                        {"Country.DisplayName", "Netherlands"},
                        {"Packaging.DisplayName", "Digipak"},
                        {"Live", "1"},
                        {"Rare", "true"},
                    });
    EXPECT_EQ(names(a, "Genres"), (QStringList{"Fusion", "Jazz"}));
    EXPECT_EQ(names(a, "Studios"), QStringList{"Studio One"});
    EXPECT_EQ(names(a, "Extras"), QStringList{"Booklet"});
    EXPECT_EQ(names(a, "Sounds"), QStringList{"Stereo"});

    // The second artist is the first one in other letters; persons on several levels.
    EXPECT_EQ(ranked(a, "Artists", "ArtistPerson.DisplayName"), (QStringList{"1:Ann Berg", "2:Tom Reed"}));
    EXPECT_EQ(ranked(a, "Composers", "ComposerPerson.DisplayName"), QStringList{"1:Clara Holm"});
    EXPECT_EQ(ranked(a, "Musicians", "MusicianPerson.DisplayName"), (QStringList{"1:Tom Reed", "2:Ida Sand"}));
    EXPECT_EQ(ranked(a, "Musicians", "Instrument.DisplayName"), (QStringList{"1:Trumpet", "2:"}));
    EXPECT_EQ(ranked(a, "Conductors", "ConductorPerson.DisplayName"), QStringList{"1:Lena Falk"});
    EXPECT_EQ(ranked(a, "Orchestras", "OrchestraPerson.DisplayName"), QStringList{"1:City Orchestra"});
    EXPECT_EQ(ranked(a, "Choruses", "ChorusPerson.DisplayName"), QStringList{"1:Youth Choir"});
    EXPECT_EQ(ranked(a, "Compositions", "Composition.DisplayName"),
              (QStringList{"1:Dawn Suite", "2:Night Song", "3:Coda in Blue"}));
    EXPECT_EQ(ranked(a, "Compositions", "Composition.Opus"), (QStringList{"1:", "2:Op. 7", "3:"}));
    // Credits: the role text in capitals is the producer, "mixer" is no role, and EVA LIND is
    // credited already whatever the role.
    EXPECT_EQ(ranked(a, "Credits", "CreditPerson.DisplayName"), (QStringList{"1:Eva Lind", "2:EVA LIND", "3:Clara Holm"}));
    EXPECT_EQ(ranked(a, "Credits", "RoleID"), (QStringList{"1:2", "2:1", "3:3"}));
    EXPECT_TRUE(log.all().contains(QStringLiteral("Unknown role: <credit><role id=\"mixer\">Mixer</role>"))) << s(log.all());
    // Eva Lind, EVA LIND, Clara Holm and Ida Sand of a track: Max Ode never became one.
    EXPECT_EQ(count("CreditPerson"), 4);
    // The refused person stays a pick-list value of its own.
    EXPECT_EQ(count("ArtistPerson"), 4);
    EXPECT_EQ(s(a->allArtistsString()), "Ann Berg; Tom Reed");

    EXPECT_EQ(ranked(a, "OnlineLinks", "URL"), QStringList{"1:http://www.example.org/blue-hour"});
    EXPECT_EQ(ranked(a, "OnlineLinks", "Description"), QStringList{"1:Album page"});
    EXPECT_EQ(ranked(a, "LocalLinks", "TypeID"), QStringList{"1:7"});
    const CBUserDefinedField* text1 = fields().findUserDefinedFieldByFieldName(QStringLiteral("AlbumText1"));
    ASSERT_TRUE(text1);
    EXPECT_EQ(text1->TableViewTypes(), QStringLiteral("1"));
    EXPECT_EQ(a->getUserDefinedValueForField(text1)->stringValue(), QStringLiteral("Signed copy"));
    EXPECT_TRUE(save());
}

TEST_F(CBAlbumLoadingTest, DetailsReplyBuildsDiscsHeadersTracksAndSubTracks)
{
    CBAlbum* a = albumFromDetails(QStringLiteral("150 18000 36000"));
    const QList<CBDisc*> discs = a->discsByRank();
    ASSERT_EQ(discs.size(), 2);
    CBDisc* first = discs[0];
    CBDisc* second = discs[1];
    expectValues(first, {{"Title", "Blue Hour (Evening)"},
                         {"Rank", "1"},
                         {"TAVDiscID", "88"},
                         {"ConnectHash", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                         {"NrTracks", "4"},
                         {"TOC", "150 18000 36000"}});
    // Untitled: named and numbered after the album's others.
    expectValues(second, {{"Title", "Blue Hour - Disc 2"}, {"Rank", "2"}, {"TAVDiscID", "0"}});
    EXPECT_FALSE(second->ConnectHash().isEmpty());
    EXPECT_NE(second->ConnectHash(), first->ConnectHash());
    EXPECT_EQ(ranked(first, "Artists", "ArtistPerson.DisplayName"), QStringList{"1:The Quiet Ones"});

    // Track, header, track: ranked across both kinds, positions counting the disc's own tracks.
    const QList<CBManagedObject*> items = first->children();
    ASSERT_EQ(items.size(), 3);
    auto* intro = dynamic_cast<CBTrack*>(items[0]);
    auto* suite = dynamic_cast<CBHeader*>(items[1]);
    auto* coda = dynamic_cast<CBTrack*>(items[2]);
    ASSERT_TRUE(intro && suite && coda);
    const struct
    {
        CBMusicCollectible* level;
        std::initializer_list<Expected> values;
    } levels[] = {
        {intro, {{"Title", "Intro"}, {"Rank", "1"}, {"Position", "1"}, {"OriginalOrder", "1"}, {"Length", "02:05"},
                 {"Live", "0"}, {"BPM", "120"}, {"TrackText1", ""}}},
        {suite, {{"Title", "Suite"}, {"Rank", "2"}, {"Disc.Title", "Blue Hour (Evening)"}}},
        {coda, {{"Title", "Coda"}, {"Rank", "3"}, {"Position", "2"}, {"OriginalOrder", "2"}, {"Length", "59:59"},
                {"Live", "1"}}},
    };
    for (const auto& level : levels)
        expectValues(level.level, level.values);
    EXPECT_EQ(ranked(intro, "Artists", "ArtistPerson.DisplayName"), QStringList{"1:Tom Reed"});
    EXPECT_EQ(ranked(suite, "Composers", "ComposerPerson.DisplayName"), QStringList{"1:Clara Holm"});
    EXPECT_EQ(ranked(coda, "Credits", "CreditPerson.DisplayName"), QStringList{"1:Ida Sand"});
    EXPECT_EQ(ranked(coda, "Credits", "RoleID"), QStringList{"1:4"});
    // The track-list text field of the track list, made for the value.
    const CBUserDefinedField* text1 = fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackText1"));
    ASSERT_TRUE(text1);
    EXPECT_EQ(text1->TableViewTypes(), QStringLiteral("8"));
    EXPECT_EQ(intro->getUserDefinedValueForField(text1)->stringValue(), QStringLiteral("First take"));

    EXPECT_EQ(ranked(suite, "Tracks", "Title"), (QStringList{"1:Part I", "2:Part II"}));
    EXPECT_EQ(ranked(suite, "Tracks", "OriginalOrder"), (QStringList{"1:1", "2:2"}));
    auto* part2 = dynamic_cast<CBTrack*>(suite->children().value(1));
    ASSERT_TRUE(part2);
    EXPECT_EQ(s(part2->Length()), "03:20");
    EXPECT_EQ(ranked(part2, "SubTracks", "Title"), (QStringList{"1:a", "2:b", "3:c"}));
    EXPECT_EQ(ranked(part2, "SubTracks", "OriginalOrder"), (QStringList{"1:1", "2:2", "3:3"}));
    EXPECT_EQ(ranked(part2, "SubTracks", "Position"), (QStringList{"1:1", "2:2", "3:3"}));
    EXPECT_EQ(ranked(second, "Tracks", "Title"), QStringList{"1:Outro"});

    const std::pair<const char*, qint64> totals[] = {{"Album", 1}, {"Disc", 2}, {"Header", 1}, {"Track", 5}, {"SubTrack", 3}};
    for (const auto& [entity, expected] : totals)
        EXPECT_EQ(count(entity), expected) << entity;
    EXPECT_TRUE(save());
}

// Without overriding, a level keeps what it has and takes no studios, extras, compositions,
// conductors, orchestras or choruses at all; a level without people takes every person of the
// list (not only the first), and genres come to one without genres.
TEST_F(CBAlbumLoadingTest, WithoutOverridingALevelKeepsWhatItHas)
{
    CBAlbum* a = album(QStringLiteral("Kept title"));
    ASSERT_TRUE(a->loadFromXML(fixture("album_details.xml"), kAlbumDetails, false));
    EXPECT_EQ(s(a->Title()), "Kept title");
    EXPECT_EQ(ranked(a, "Artists", "ArtistPerson.DisplayName"), (QStringList{"1:Ann Berg", "2:Tom Reed"}));
    EXPECT_EQ(ranked(a, "Composers", "ComposerPerson.DisplayName"), QStringList{"1:Clara Holm"});
    EXPECT_EQ(ranked(a, "Credits", "CreditPerson.DisplayName"), (QStringList{"1:Eva Lind", "2:EVA LIND", "3:Clara Holm"}));
    EXPECT_EQ(names(a, "Genres"), (QStringList{"Fusion", "Jazz"}));
    EXPECT_EQ(names(a, "Sounds"), QStringList{"Stereo"});
    for (const char* set : {"Studios", "Extras", "Compositions", "Conductors", "Orchestras", "Choruses"})
        EXPECT_TRUE(a->valueForKey(QString::fromLatin1(set)).toList().isEmpty()) << set;
    EXPECT_FALSE(a->Rare().value_or(false));
    EXPECT_EQ(a->OnlineLinks().size(), 1);
    for (const char* entity : {"Composition", "ConductorPerson", "Studio", "Extra"})
        EXPECT_EQ(count(entity), 0) << entity;

    // A second load overriding nothing adds nothing to the sets it filled.
    ASSERT_TRUE(a->loadFromXML(fixture("album_details.xml"), kAlbumDetails, false));
    EXPECT_EQ(a->Artists().size(), 2);
    EXPECT_EQ(a->Credits().size(), 3);
    EXPECT_EQ(a->Genres().size(), 2);
    EXPECT_EQ(a->OnlineLinks().size(), 1);
}

// ---- The collection file ----

TEST_F(CBAlbumLoadingTest, CollectionFileRecordFillsTheAlbum)
{
    CBAlbum* a = album();
    ASSERT_TRUE(a->loadFromXML(fixture("album_record.xml"), kAlbumRecord, true));
    expectValues(a, {
                        {"Title", "Harbour Lights"},
                        {"TitleSort", "Harbour Lights, The"},
                        {"Index", "42"},
                        {"ReleaseYear", "1987"},
                        {"PurchaseYear", "2001"},
                        {"PurchasePrice", "12.5"},
                        {"Quantity", "2"},
                        {"MyRating", "8"},
                        {"CollectionStatus", "2"},
                        {"TAVID", "0"},
                        {"RPM", "1"},
                        {"VinylWeight", "180"},
                        {"TourName", "Lights Tour"},
                        {"Rare", "false"},
                        {"Live", "0"},
                        {"Condition.DisplayName", "Mint"},
                        {"MediaCondition.DisplayName", "Near Mint"},
                        {"Store.DisplayName", "Corner Shop"},
                        {"VinylColor.DisplayName", "Blue"},
                        {"Boxset.DisplayName", "The Collected Works"},
                        {"Boxset.SortName", "Collected Works"},
                        {"Boxset.UPC", "5555"},
                        {"Boxset.FrontCover", "box_front.jpg"},
                        {"boxsetString", "The Collected Works"},
                    });
    EXPECT_EQ(names(a, "Tags"), QStringList{"signed"});
    EXPECT_EQ(ranked(a, "LocalLinks", "TypeID"), QStringList{"1:5"});
    const CBUserDefinedField* lookup1 = fields().findUserDefinedFieldByFieldName(QStringLiteral("AlbumLookup1"));
    ASSERT_TRUE(lookup1);
    EXPECT_EQ(lookup1->FieldType(), int(CBUserDefinedField::TypePickList));
    EXPECT_EQ(a->getUserDefinedValueForField(lookup1)->stringValue(), QStringLiteral("Shelf 3"));

    ASSERT_EQ(a->Discs().size(), 1);
    CBDisc* d = a->Discs().first();
    // A disc of the collection file keeps its table of contents, storage and never-link mark.
    expectValues(d, {{"Title", "Side A and B"},
                     {"Rank", "1"},
                     {"TAVDiscID", "-999"},
                     {"TOC", "150 15150"},
                     {"StorageDevice.DisplayName", "Shelf"},
                     {"Slot.DisplayName", "B2"}});
    ASSERT_EQ(d->Tracks().size(), 1);
    CBTrack* t = d->Tracks().first();
    expectValues(t, {{"Title", "Harbour Lights"}, {"Position", "1"}, {"Length", "03:20"}, {"Live", "1"}});
    const CBUserDefinedField* trackLookup = fields().findUserDefinedFieldByFieldName(QStringLiteral("TrackLookup1"));
    ASSERT_TRUE(trackLookup);
    EXPECT_EQ(trackLookup->TableViewTypes(), QStringLiteral("8"));
    EXPECT_EQ(t->getUserDefinedValueForField(trackLookup)->stringValue(), QStringLiteral("Single"));
    EXPECT_TRUE(save());
}

// The box set's covers named in the file are taken from the file's folder into the image store.
TEST_F(CBAlbumLoadingTest, BoxSetCoversComeFromTheFilesFolder)
{
    setDefault("kPreferencesSaveImageIn", 2);
    setDefault("kPreferencesSaveImageFolder", dir.filePath(QStringLiteral("covers")));
    const QString folder = dir.filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray image = testImage(Qt::red);
    {
        QFile file(folder + QStringLiteral("/box_front.jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }

    CBAlbum* a = album();
    ASSERT_TRUE(a->loadFromXML(fixture("album_record.xml"), kAlbumRecord, true));
    a->resolveImageFilePaths(folder);
    CBBoxset* box = a->Boxset();
    ASSERT_TRUE(box);
    const QString stored = box->frontCoverImageLocation();
    EXPECT_TRUE(QFileInfo(stored).fileName().contains(QStringLiteral("_bxf_"))) << s(stored);
    QFile copy(stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), image);
    // The back cover is not in the folder: its name stays as the file gave it.
    EXPECT_EQ(s(box->BackCover()), "box_back.jpg");
}

// ---- Updates ----

class CBAlbumUpdateTest : public CBAlbumLoadingTest
{
protected:
    // "Blue Hour": a disc never to be linked with tracks One and Two at positions 1 and 2, and a
    // linked disc with one track.
    void SetUp() override
    {
        CBAlbumLoadingTest::SetUp();
        a = album(QStringLiteral("Blue Hour"));
        a->setCatNr(QStringLiteral("NR 1999"));
        a->setTAVID(QStringLiteral("4711"));
        never = disc(a, 1);
        never->setTitle(QStringLiteral("Morning"));
        never->setTAVDiscID(QStringLiteral("-999"));
        for (int position : {1, 2}) {
            CBTrack* t = track(never, position == 1 ? QStringLiteral("One") : QStringLiteral("Two"));
            t->setPosition(position);
            t->setRank(position);
            t->setOriginalOrder(position);
        }
        linked = disc(a, 2);
        linked->setTAVDiscID(QStringLiteral("55"));
        track(linked, QStringLiteral("Solo"))->setPosition(1);
        a->updateSearchField();
        ASSERT_TRUE(save());
    }

    CBAlbum* a = nullptr;
    CBDisc* never = nullptr;
    CBDisc* linked = nullptr;
};

TEST_F(CBAlbumUpdateTest, KeepsWhatTheAlbumHasAndFindsDiscsByOnlineID)
{
    ASSERT_TRUE(a->loadFromXML(fixture("album_update.xml"), kAlbumUpdate, false));
    expectValues(a, {{"Title", "Blue Hour"}, {"CatNr", "NR 1999"}, {"SubTitle", "Remaster"}});
    // "0" found the never-link disc, which stays never-linked and keeps its title.
    expectValues(never, {{"Title", "Morning"}, {"TAVDiscID", "-999"}});
    // One at position 1 stays, the element's first track is dropped; Three takes its position as
    // rank, the header its position.
    EXPECT_EQ(ranked(never, "Tracks", "Title"), (QStringList{"1:One", "2:Two", "3:Three"}));
    EXPECT_EQ(ranked(never, "Tracks", "OriginalOrder"), (QStringList{"1:1", "2:2", "3:3"}));
    EXPECT_EQ(ranked(never, "Headers", "Title"), QStringList{"4:Suite"});
    EXPECT_EQ(never->Headers().first()->Tracks().size(), 1);
    EXPECT_EQ(count("Track"), 6); // One, Two, Three, Part I, Solo, Bonus: nothing was made for the dropped one

    EXPECT_EQ(ranked(linked, "Tracks", "Title"), QStringList{"0:Solo"});
    const QList<CBDisc*> discs = a->discsByRank();
    ASSERT_EQ(discs.size(), 3);
    expectValues(discs[2], {{"Title", "Blue Hour - Disc 3"},
                            {"Rank", "3"},
                            {"TAVDiscID", "77"},
                            {"ConnectHash", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}});
    EXPECT_EQ(ranked(discs[2], "Tracks", "Title"), QStringList{"1:Bonus"});
    EXPECT_TRUE(save());

    // Again: the disc keeps the header it has, and the header does not take its track twice.
    ASSERT_TRUE(a->loadFromXML(fixture("album_update.xml"), kAlbumUpdate, false));
    EXPECT_EQ(never->Headers().size(), 1);
    EXPECT_EQ(never->Headers().first()->Tracks().size(), 1);
    EXPECT_EQ(never->Tracks().size(), 3);
}

TEST_F(CBAlbumUpdateTest, OverridingReplacesValuesAndAddsEveryItemAtTheEnd)
{
    ASSERT_TRUE(a->loadFromXML(fixture("album_update.xml"), kAlbumUpdate, true));
    expectValues(a, {{"Title", "Blue Hour (Remastered)"}, {"CatNr", "NR 2009"}});
    expectValues(never, {{"Title", "Evening"}, {"TAVDiscID", "-999"}});
    EXPECT_EQ(ranked(never, "Tracks", "Title"), (QStringList{"1:One", "2:Two", "3:One (2009 mix)", "4:Three"}));
    EXPECT_EQ(ranked(never, "Tracks", "Position"), (QStringList{"1:1", "2:2", "3:3", "4:4"}));
    EXPECT_EQ(ranked(never, "Headers", "Title"), QStringList{"5:Suite"});
    EXPECT_EQ(a->Discs().size(), 3);
}

TEST_F(CBAlbumUpdateTest, NothingWhileTheCloudSyncWritesTheAlbum)
{
    const QMap<QString, qint64> before = counts();
    a->setSyncingWithCloud(true);
    ASSERT_TRUE(a->loadFromXML(fixture("album_update.xml"), kAlbumUpdate, true));
    EXPECT_EQ(s(a->Title()), "Blue Hour (Remastered)");
    EXPECT_EQ(changedCounts(before), "");
}

// A header is looked for among the updated disc's own headers only: one with the same values on
// another album stays there with its tracks. It used to be found in the whole store and moved.
TEST_F(CBAlbumUpdateTest, AHeaderOfAnotherAlbumStaysWhereItIs)
{
    CBDisc* elsewhere = disc(album(QStringLiteral("Other")));
    CBHeader* theirs = header(elsewhere, 1);
    theirs->setTitle(QStringLiteral("Suite"));
    theirs->setPosition(4);
    track(theirs, QStringLiteral("Their part"));
    ASSERT_TRUE(save());

    for (const bool overriding : {false, true}) {
        SCOPED_TRACE(overriding ? "overriding" : "keeping");
        ASSERT_TRUE(a->loadFromXML(fixture("album_update.xml"), kAlbumUpdate, overriding));
        EXPECT_EQ(theirs->Disc(), elsewhere);
        EXPECT_EQ(ranked(theirs, "Tracks", "Title"), QStringList{"0:Their part"});
        ASSERT_EQ(never->Headers().size(), 1);
        EXPECT_NE(never->Headers().first(), theirs);
    }
}

// The album's stored tree, one line per level below its discs:
// "Disc <rank> / <kind> <rank>:<title>@<position> / ...".
void describe(const CBManagedObject* level, const QString& path, QStringList& lines)
{
    const QString line = path.isEmpty()
        ? QStringLiteral("Disc %1").arg(level->valueForKey(QStringLiteral("Rank")).toInt())
        : QStringLiteral("%1 / %2 %3:%4@%5")
              .arg(path, level->entity()->name())
              .arg(level->valueForKey(QStringLiteral("Rank")).toInt())
              .arg(level->valueForKey(QStringLiteral("Title")).toString())
              .arg(level->valueForKey(QStringLiteral("Position")).toInt());
    lines << line;
    if (const auto* collectible = dynamic_cast<const CBCollectible*>(level)) {
        for (const CBManagedObject* child : collectible->children())
            describe(child, line, lines);
    }
}

QStringList tree(const CBAlbum* a)
{
    QStringList lines;
    for (const CBDisc* d : a->discsByRank())
        describe(d, QString(), lines);
    return lines;
}

// "+ line" for each line only `after` holds, "- line" for each only `before` holds, counting repeats.
QStringList treeDifference(QStringList before, QStringList after)
{
    before.sort();
    after.sort();
    QStringList gone;
    QStringList added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    QStringList lines;
    for (const QString& line : gone)
        lines << QStringLiteral("- ") + line;
    for (const QString& line : added)
        lines << QStringLiteral("+ ") + line;
    return lines;
}

// An album added from a details reply and then updated from it (or from it with one more track)
// once, twice and three times: what the album holds is merged once. Tracks without a position
// and the header's tracks used to be appended again at every update.
TEST_F(CBAlbumLoadingTest, UpdatingAgainFromTheSameDetailsAddsNothing)
{
    const QByteArray outro = QByteArrayLiteral("<detail type=\"track\"><title>Outro</title><lengthsecs>61</lengthsecs></detail>");
    // One track: counted under its entity's bases, and its companion.
    const char* oneTrack = "Collectible +1, ItemDelegate +1, MusicCollectible +1, Track +1";
    const struct
    {
        const char* name;
        QByteArray anchor; // the reply's text the extra goes after; empty: the reply as it is
        QByteArray extra;
        QStringList added; // tree lines the updates add to the added album
        const char* counts; // how the updates change the count of each entity
    } cases[] = {
        {"the same details", {}, {}, {}, ""},
        {"one more track without position", outro, "<detail type=\"track\"><title>Encore</title></detail>",
         {"Disc 2 / Track 2:Encore@2"}, oneTrack},
        {"the same title once more", outro, "<detail type=\"track\"><title>Outro</title></detail>",
         {"Disc 2 / Track 2:Outro@2"}, oneTrack},
        {"one more track at a free position", QByteArrayLiteral("<detail type=\"track\">"),
         "<title>Bonus</title><position>9</position></detail><detail type=\"track\">",
         {"Disc 1 / Track 9:Bonus@9"}, oneTrack},
    };
    for (const auto& c : cases) {
        for (const int times : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", merged " + std::to_string(times) + " times");
            CBAlbum* a = albumFromDetails();
            ASSERT_TRUE(save());
            const QStringList added = tree(a);
            const QMap<QString, qint64> before = counts();
            QByteArray reply = fixture("album_details.xml");
            if (!c.anchor.isEmpty()) {
                const qsizetype at = reply.indexOf(c.anchor);
                ASSERT_GE(at, 0);
                reply.insert(at + c.anchor.size(), c.extra);
            }
            for (int i = 0; i < times; ++i)
                ASSERT_TRUE(a->loadFromXML(reply, kAlbumUpdate, false));
            QStringList expected;
            for (const QString& line : c.added)
                expected << QStringLiteral("+ ") + line;
            EXPECT_EQ(s(treeDifference(added, tree(a)).join(u'\n')), s(expected.join(u'\n')));
            QStringList changed;
            const QMap<QString, qint64> now = counts();
            for (auto it = now.begin(); it != now.end(); ++it) {
                if (const qint64 change = it.value() - before.value(it.key()))
                    changed << QStringLiteral("%1 %2%3").arg(it.key(), change > 0 ? QStringLiteral("+") : QString()).arg(change);
            }
            EXPECT_EQ(s(changed.join(QStringLiteral(", "))), c.counts);
            ASSERT_TRUE(save());
        }
    }
}

// ---- Broken, missing and unknown ----

TEST_F(CBAlbumLoadingTest, BrokenXMLFailsAndMakesNothing)
{
    CBAlbum* a = album(QStringLiteral("Before"));
    ASSERT_TRUE(save());
    const QMap<QString, qint64> before = counts();
    QByteArray broken = fixture("album_details.xml");
    broken.chop(40);
    const QByteArray inputs[] = {broken, fixture("album_malformed.xml"), QByteArray("<musicinfo><musiclist/></musicinfo>"),
                                 QByteArray("<music><title>No list around it</title></music>"), QByteArray()};
    CBWarningCatcher log;
    for (const QByteArray& xml : inputs) {
        EXPECT_FALSE(a->loadFromXML(xml, kAlbumDetails, true)) << xml.left(60).constData();
        EXPECT_FALSE(a->loadFromXML(xml, kAlbumRecord, true)) << xml.left(60).constData();
    }
    EXPECT_TRUE(log.all().contains(QStringLiteral("Error parsing XML"))) << s(log.all());
    EXPECT_EQ(changedCounts(before), "");
    EXPECT_EQ(s(a->Title()), "Before");
}

// Details after a search and missing-CD queries have no rows: their XML reads and changes nothing.
TEST_F(CBAlbumLoadingTest, ContextsWithoutRowsChangeNothing)
{
    CBAlbum* a = album(QStringLiteral("Untouched"));
    a->updateSearchField();
    ASSERT_TRUE(save());
    const QMap<QString, qint64> before = counts();
    for (const int queryType : {8, 43}) {
        EXPECT_TRUE(a->loadFromXML(fixture("album_details.xml"), queryType, true)) << queryType;
        EXPECT_FALSE(a->hasChanges()) << queryType;
    }
    EXPECT_EQ(changedCounts(before), "");
    EXPECT_EQ(s(a->Title()), "Untouched");
}

// Elements without what their handler needs add nothing, not even a person or a pick-list value;
// elements no row reads are passed over.
TEST_F(CBAlbumLoadingTest, ElementsMissingWhatTheyNeedAddNothing)
{
    CBAlbum* a = album(QStringLiteral("Sparse"));
    a->setRare(false);
    a->updateSearchField();
    ASSERT_TRUE(save());
    const QMap<QString, qint64> before = counts();
    const QByteArray xml = "<musicinfo><musiclist><music>"
                           "<artists><artist><unknown>x</unknown></artist></artists>"
                           "<musicians><musician><instrument><displayname>Oboe</displayname></instrument></musician></musicians>"
                           "<credits><credit><roleid>dfProducer</roleid></credit>"
                           "<credit><person><displayname>No Role</displayname></person></credit></credits>"
                           "<compositions><composition><key>nothing read</key></composition></compositions>"
                           "<conductors><conductor/></conductors>"
                           "<genres><genre/></genres><studios><studio><name>x</name></studio></studios>"
                           "<links><link><description>No address</description></link></links>"
                           "<boxset><upc>1</upc></boxset><rpm>45</rpm><rare>Yes</rare>"
                           "<mystery><artists><artist><displayname>Hidden</displayname></artist></artists></mystery>"
                           "</music></musiclist></musicinfo>";
    CBWarningCatcher log;
    ASSERT_TRUE(a->loadFromXML(xml, kAlbumRecord, true));
    // Instrument "Oboe" is not looked up without a person to play it.
    EXPECT_EQ(changedCounts(before), "");
    EXPECT_FALSE(a->RPM().has_value());
    EXPECT_FALSE(a->Rare().value_or(true));
    EXPECT_TRUE(log.all().contains(QStringLiteral("Unknown role: <credit><person>"))) << s(log.all());
}

} // namespace
