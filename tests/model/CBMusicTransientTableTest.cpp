// The music transient table end to end: an edit screen's display string, saved, finds or creates
// the pick-list value of that name and sets it on the relationship the table names.

#include "CBMusicFixture.h"

#include "model/CBBoxset.h"
#include "model/CBComposition.h"

namespace {

class CBMusicTransientTableTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.initTransientMetadata();
    }

    // Edits the display string as an edit screen does and saves the edit.
    static void edit(CBItem* item, const QList<std::pair<const char*, QString>>& changes)
    {
        ASSERT_TRUE(item->prepareItemForBeginEdit());
        for (const auto& [key, text] : changes)
            item->setValueForKey(text, QString::fromLatin1(key));
        item->processTransientChanges();
        item->prepareItemForEndEdit();
    }

    static CBManagedObject* related(const CBObject* owner, const char* key)
    {
        return CBCast<CBManagedObject>(owner->valueForKey(QString::fromLatin1(key)));
    }

    static QString nameOf(const CBManagedObject* value)
    {
        return value ? value->valueForKey(QStringLiteral("DisplayName")).toString() : QStringLiteral("<none>");
    }
};

} // namespace

// A track's artist renamed to a new name gets a new artist person; renamed to a known name it
// takes the person that exists, and no second one of that name is made.
TEST_F(CBMusicTransientTableTest, TrackArtistStringFindsOrCreatesThePerson)
{
    CBAlbum* album = this->album(QStringLiteral("Night Drive"));
    CBTrack* song = track(disc(album), QStringLiteral("Tunnel"));
    CBArtist* role = artist(song, QStringLiteral("Ann Berg"));
    CBArtistPerson* known = person<CBArtistPerson>("ArtistPerson", QStringLiteral("Tom Reed"));
    role->loadTransients();

    edit(role, {{"artistPersonString", QStringLiteral("Mia Holt")}});
    CBManagedObject* created = related(role, "ArtistPerson");
    EXPECT_EQ(nameOf(created), QStringLiteral("Mia Holt"));
    EXPECT_NE(created, known);

    edit(role, {{"artistPersonString", QStringLiteral("Tom Reed")}});
    EXPECT_EQ(related(role, "ArtistPerson"), known);
    EXPECT_EQ(person<CBArtistPerson>("ArtistPerson", QStringLiteral("Tom Reed")), known);
}

// Both display strings of a composition, saved in one edit, reach their own relationships.
TEST_F(CBMusicTransientTableTest, CompositionKeyAndComposerStrings)
{
    auto* piece = insert<CBComposition>("Composition");
    CBComposerPerson* bach = person<CBComposerPerson>("ComposerPerson", QStringLiteral("Johann Sebastian Bach"));

    edit(piece, {{"keyString", QStringLiteral("D minor")}, {"composerString", QStringLiteral("Johann Sebastian Bach")}});

    EXPECT_EQ(nameOf(related(piece, "Key")), QStringLiteral("D minor"));
    EXPECT_EQ(related(piece, "Composer"), bach);
}

// A box set's store is the box-set store pick list, not another entity's.
TEST_F(CBMusicTransientTableTest, BoxsetStoreString)
{
    auto* box = insert<CBBoxset>("Boxset");

    edit(box, {{"storeString", QStringLiteral("Corner Records")}});

    CBManagedObject* store = related(box, "Store");
    EXPECT_EQ(nameOf(store), QStringLiteral("Corner Records"));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->entity()->name(), QStringLiteral("Store"));
}
