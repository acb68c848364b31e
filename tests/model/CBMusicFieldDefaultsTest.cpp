// The music field-default table on a new album: every row's user default reaches its field,
// whether the row's setter is an operation, a class key's setter or a stored relationship's.

#include "CBMusicFixture.h"

namespace {

class CBMusicFieldDefaultsTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        delegate.initFieldDefaultMetadata();
    }

    static QString shown(const QVariant& value)
    {
        if (CBIsObjectVariant(value)) {
            const CBObject* object = CBObjectFromVariant(value);
            return object ? object->valueForKey(QStringLiteral("DisplayName")).toString() : QStringLiteral("<none>");
        }
        return value.toString();
    }
};

} // namespace

TEST_F(CBMusicFieldDefaultsTest, EveryRowReachesItsField)
{
    struct Case
    {
        const char* preference;
        QVariant value;
        const char* keyPath; // read back on the album
        QString expected;
    };
    const Case cases[] = {
        {"kFieldDefaultReleaseYear", 1999, "ReleaseYear", "1999"},
        {"kFieldDefaultFormat", QStringLiteral("Vinyl"), "Format", "Vinyl"},
        {"kFieldDefaultPackaging", QStringLiteral("Digipak"), "Packaging", "Digipak"},
        {"kFieldDefaultCollectionStatus", 2, "CollectionStatus", "2"},
        {"kFieldDefaultSpars", QStringLiteral("DDD"), "Spars", "DDD"},
        {"kFieldDefaultCountry", QStringLiteral("Norway"), "Country", "Norway"},
        {"kFieldDefaultSetLive", 1, "Live", "1"},
        {"kFieldDefaultOwner", QStringLiteral("Kim"), "Owner", "Kim"},
        // Typed as text, as the preferences keep it; the price keeps its fraction.
        {"kFieldDefaultPrice", QStringLiteral("12.50"), "PurchasePrice", "12.5"},
        {"kFieldDefaultStore", QStringLiteral("Corner Records"), "Store", "Corner Records"},
        {"kFieldDefaultRating", 8, "MyRating", "8"},
    };
    for (const Case& c : cases)
        setDefault(c.preference, c.value);
    setDefault("kFieldDefaultGenre", QStringLiteral("Jazz"));
    setDefault("kFieldDefaultSound", QStringLiteral("Stereo"));

    CBAlbum* fresh = album(QStringLiteral("Fresh"));
    fresh->setFieldDefaults();

    for (const Case& c : cases)
        EXPECT_EQ(shown(fresh->valueForKeyPath(QString::fromLatin1(c.keyPath))), c.expected) << c.preference;
    const QList<CBManagedObject*> genres = fresh->objectsForKey(QStringLiteral("Genres"));
    ASSERT_EQ(genres.size(), 1);
    EXPECT_EQ(shown(CBVariant(genres.first())), QStringLiteral("Jazz"));
    const QList<CBManagedObject*> sounds = fresh->objectsForKey(QStringLiteral("Sounds"));
    ASSERT_EQ(sounds.size(), 1);
    EXPECT_EQ(shown(CBVariant(sounds.first())), QStringLiteral("Stereo"));
}

// Defaults fill only what is empty: a genre of the album's own stays the only one.
TEST_F(CBMusicFieldDefaultsTest, AnAlbumWithAGenreKeepsItsGenres)
{
    setDefault("kFieldDefaultGenre", QStringLiteral("Jazz"));
    CBAlbum* own = album(QStringLiteral("Own"));
    CBManagedObject* blues = CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"),
                                                          QStringLiteral("Blues"), context.get());
    own->addObject(QStringLiteral("Genres"), blues);

    own->setFieldDefaults();

    EXPECT_EQ(own->objectsForKey(QStringLiteral("Genres")), QList<CBManagedObject*>{blues});
}

// None of the table's setters is a class key's setter today, but a row may name one: respondsTo
// answers for "setSyncingWithCloud:" while performSelector runs only operations, so the default
// was lost.
TEST_F(CBMusicFieldDefaultsTest, ASetterThatIsAClassKeyIsReached)
{
    const _CBFieldDefaultMetadata rows[] = {{"kTestDefaultSyncing", "syncingWithCloud", "setSyncingWithCloud:", {}}};
    delegate.initFieldDefaultMetadata(rows, 1);
    setDefault("kTestDefaultSyncing", true);

    CBAlbum* fresh = album(QStringLiteral("Fresh"));
    fresh->setFieldDefaults();

    EXPECT_TRUE(fresh->syncingWithCloud());
}
