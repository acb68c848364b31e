// Music pick-list values count the levels that use them and list the tracks they stand for,
// whichever of the level sets their entity has.

#include "CBMusicFixture.h"

#include "../common/CBWarningCatcher.h"
#include "foundation/CBLookupItemMusic.h"
#include "model/CBComposition.h"

namespace {

class CBLookupItemMusicTest : public CBMusicFixture
{
protected:
    CBLookupItemMusic* value(const char* entity, const QString& name)
    {
        auto* v = dynamic_cast<CBLookupItemMusic*>(
            CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), name, context.get()));
        EXPECT_TRUE(v) << entity;
        return v;
    }

    static QSet<CBManagedObject*> asSet(const QList<CBManagedObject*>& list) { return {list.begin(), list.end()}; }

    static QSet<CBManagedObject*> objectsOf(const QVariant& list)
    {
        QSet<CBManagedObject*> set;
        for (const QVariant& v : list.toList())
            set.insert(CBCast<CBManagedObject>(v));
        return set;
    }

    // The tracks of allTracks, each checked to appear once.
    static QSet<CBManagedObject*> tracksOf(const CBLookupItemMusic* v)
    {
        const QList<CBManagedObject*> list = v->allTracks();
        const QSet<CBManagedObject*> set = asSet(list);
        EXPECT_EQ(set.size(), list.size()) << "a track listed twice";
        return set;
    }
};

TEST_F(CBLookupItemMusicTest, GenreOnAnAlbumAndATrackCountsTwoAndListsEveryTrackOfTheAlbum)
{
    CBAlbum* a = album(QStringLiteral("Album"));
    CBDisc* d1 = disc(a, 1);
    CBTrack* t1 = track(d1);
    CBTrack* t2 = track(d1);
    CBDisc* d2 = disc(a, 2);
    CBHeader* h = header(d2);
    CBTrack* h1 = track(h);
    CBTrack* h2 = track(h);
    CBTrack* h3 = track(h);
    CBTrack* single = track(disc(album(QStringLiteral("Other"))));
    track(single->Disc()); // a neighbour without the genre

    CBLookupItemMusic* rock = value("Genre", QStringLiteral("Rock"));
    rock->addAlbumsObject(a);
    rock->addTracksObject(single);

    EXPECT_EQ(rock->used(), 2);
    EXPECT_EQ(rock->valueForKey(QStringLiteral("used")).toInt(), 2);
    const QSet<CBManagedObject*> expected{t1, t2, h1, h2, h3, single};
    EXPECT_EQ(tracksOf(rock), expected);
    EXPECT_EQ(objectsOf(rock->valueForKey(QStringLiteral("allTracks"))), expected);
}

TEST_F(CBLookupItemMusicTest, EveryLevelSetAddsItsTracksOnceWhenTheyOverlap)
{
    CBAlbum* a = album();
    CBDisc* d = disc(a);
    CBHeader* h = header(d);
    CBTrack* underHeader = track(h);
    CBTrack* onDisc = track(d);
    CBDisc* other = disc(album());
    CBTrack* elsewhere = track(other);
    CBTrack* withSubTrack = track(other);
    CBSubTrack* sub = subTrack(withSubTrack);

    CBLookupItemMusic* jazz = value("Genre", QStringLiteral("Jazz"));
    jazz->addHeadersObject(h);        // the header's tracks
    jazz->addDiscsObject(d);          // the same again, and the disc's own
    jazz->addTracksObject(onDisc);    // already there through the disc
    jazz->addSubTracksObject(sub);    // a sub-track stands for no track
    jazz->addTracksObject(elsewhere);

    EXPECT_EQ(jazz->used(), 5);
    EXPECT_EQ(tracksOf(jazz), (QSet<CBManagedObject*>{underHeader, onDisc, elsewhere}));
}

// Format has only Albums and Discs, Country only Albums: the other steps are passed over quietly.
TEST_F(CBLookupItemMusicTest, EntitiesWithoutSomeSetsSkipThem)
{
    CBWarningCatcher warnings;
    CBAlbum* a = album();
    CBDisc* d1 = disc(a);
    CBTrack* t1 = track(d1);
    CBTrack* t2 = track(header(d1));
    CBDisc* loose = disc(album());
    CBTrack* t3 = track(loose);

    CBLookupItemMusic* cd = value("Format", QStringLiteral("CD"));
    cd->addAlbumsObject(a);
    cd->addDiscsObject(loose);
    CBLookupItemMusic* country = value("Country", QStringLiteral("Norway"));
    country->addAlbumsObject(a);

    EXPECT_EQ(cd->used(), 2);
    EXPECT_EQ(tracksOf(cd), (QSet<CBManagedObject*>{t1, t2, t3}));
    EXPECT_EQ(country->used(), 1);
    EXPECT_EQ(tracksOf(country), (QSet<CBManagedObject*>{t1, t2}));
    EXPECT_TRUE(value("Spars", QStringLiteral("DDD"))->allTracks().isEmpty());
    EXPECT_EQ(warnings.all(), QString());
}

// The pick-list manager asks each class for its columns and keys by selector.
TEST_F(CBLookupItemMusicTest, EditorListsPerClass)
{
    struct Row
    {
        const char* entity;
        QStringList columns;
        QStringList keys;
    };
    const QStringList tail{QStringLiteral("Image"), QStringLiteral("TemplateImage"), QStringLiteral("ImageProcessedPath"),
                           QStringLiteral("TemplateImageProcessedPath")};
    const Row rows[] = {
        {"Genre",
         {"Sort Name", "Display Name", "Name", "The", "Used", "ID"},
         QStringList{"SortName", "DisplayName", "Name", "The", "used", "UniqueID"} + tail},
        {"Composition",
         {"Title", "Opus", "Day", "Month", "Year", "Key", "Composer", "Used", "ID"},
         QStringList{"DisplayName", "Opus", "CompositionDay", "CompositionMonth", "CompositionYear", "keyString",
                     "composerString", "used", "UniqueID"}
             + tail},
    };
    for (const Row& row : rows) {
        CBLookupItemMusic* v = value(row.entity, QStringLiteral("x"));
        EXPECT_EQ(v->performSelector(QStringLiteral("editLookupColumns")).toStringList(), row.columns) << row.entity;
        EXPECT_EQ(v->performSelector(QStringLiteral("editLookupKeys")).toStringList(), row.keys) << row.entity;
        // Every key a column or the manager reads must resolve on the value.
        for (const QString& key : row.keys)
            EXPECT_TRUE(v->objectClass()->getter(key) || v->entity()->propertyNamed(key)) << row.entity << " " << s(key);
    }
}

} // namespace
