/*
 * Checks the nodes of the add-files tree: CBAddFilesItem with its title, filename and children,
 * and CBAddFilesMusicItem, which adds the music fields. Much of it turns on the difference between
 * a null and an empty value, which decides whether a node is a group and whether two albums match.
 * Values are set through the setters or by key, and both ways normalise them before isSameAlbum or
 * fillEmptyfieldsWithItem reads them.
 */
#include "audiofiles/CBAddFilesMusicItem.h"

#include <gtest/gtest.h>

TEST(CBAddFilesItemTest, InitialisersKeepNilChildrenApartFromAnEmptyList)
{
    CBAddFilesItem file(QStringLiteral("Song"), QStringLiteral("Album/01 Song.mp3"));
    EXPECT_FALSE(file.isChecked());
    EXPECT_FALSE(file.hasChildrenList());
    // path() is the folder part of the filename, here "Album" out of "Album/01 Song.mp3".
    EXPECT_EQ(file.path(), QStringLiteral("Album"));
    EXPECT_EQ(file.description(), QStringLiteral("checked: 0, title: Song, filename: Album/01 Song.mp3"));

    auto child = std::make_shared<CBAddFilesItem>(QStringLiteral("a"), QStringLiteral("b"));
    CBAddFilesItemList given{child};
    CBAddFilesItem group(QStringLiteral("Album"), QStringLiteral("Album"), given);
    // Clearing the caller's list after construction shows whether the group still depends on it.
    given.clear();
    ASSERT_TRUE(group.hasChildrenList());
    EXPECT_EQ(group.children().size(), 1); // a copy of its own
    // An empty list still counts as a children list. This keeps a group that has lost its files
    // apart from a file, which was given no list.
    EXPECT_TRUE(CBAddFilesItem(QString(), QString(), {}).hasChildrenList());
}

TEST(CBAddFilesItemTest, RegisteredByNameWithItsKeys)
{
    // The class is looked up by its name as text, and the unique_ptr takes over the new object.
    std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral("CBAddFilesMusicItem")));
    ASSERT_TRUE(made);
    // The value comes first and the key second. Setting by key trims just as the setter does.
    made->setValueForKey(QStringLiteral("  Artist  "), QStringLiteral("artist"));
    made->setValueForKey(QStringLiteral(" T "), QStringLiteral("title"));
    EXPECT_EQ(made->valueForKey(QStringLiteral("artist")).toString(), QStringLiteral("Artist"));
    EXPECT_EQ(made->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("T"));
}

// Setter x input -> stored value. Label, genre, conductor and notes stay plain: "&" is no "&amp;".
TEST(CBAddFilesMusicItemTest, SettersNormaliseWhatTheyStore)
{
    using Setter = void (CBAddFilesMusicItem::*)(const QString&);
    using Getter = QString (CBAddFilesMusicItem::*)() const;
    // Member pointers let one loop run each setter with its getter; the field name labels a
    // failure.
    struct Case
    {
        const char* field;
        Setter set;
        Getter get;
        QString input;
        QString stored;
    } cases[] = {
        {"artist", &CBAddFilesMusicItem::setArtist, &CBAddFilesMusicItem::artist, QStringLiteral("  AC&amp;DC \n"), QStringLiteral("AC&DC")},
        {"albumArtist", &CBAddFilesMusicItem::setAlbumArtist, &CBAddFilesMusicItem::albumArtist, QStringLiteral(" S&#233;b "), QStringLiteral("Séb")},
        {"releaseYear", &CBAddFilesMusicItem::setReleaseYear, &CBAddFilesMusicItem::releaseYear, QStringLiteral(" 1999\t"), QStringLiteral("1999")},
        {"belongsToDiscNr", &CBAddFilesMusicItem::setBelongsToDiscNr, &CBAddFilesMusicItem::belongsToDiscNr, QStringLiteral(" 02 "), QStringLiteral("02")},
        {"label", &CBAddFilesMusicItem::setLabel, &CBAddFilesMusicItem::label, QStringLiteral(" Rock & Roll "), QStringLiteral("Rock & Roll")},
        {"genre", &CBAddFilesMusicItem::setGenre, &CBAddFilesMusicItem::genre, QStringLiteral("Rock & Roll"), QStringLiteral("Rock & Roll")},
        {"conductor", &CBAddFilesMusicItem::setConductor, &CBAddFilesMusicItem::conductor, QStringLiteral(" <Karl> "), QStringLiteral("<Karl>")},
        {"notes", &CBAddFilesMusicItem::setNotes, &CBAddFilesMusicItem::notes, QStringLiteral(" \"Live\" ? "), QStringLiteral("\"Live\" ?")},
        {"composer", &CBAddFilesMusicItem::setComposer, &CBAddFilesMusicItem::composer, QStringLiteral(" kept "), QStringLiteral(" kept ")},
    };
    for (const Case& c : cases) {
        // A fresh item for each row keeps a value of an earlier row from showing through.
        CBAddFilesMusicItem item;
        (item.*c.set)(c.input);
        EXPECT_EQ((item.*c.get)(), c.stored) << c.field;
    }
    // A null input stays null and does not turn into an empty text, which the album matching below
    // tells apart.
    CBAddFilesMusicItem item;
    item.setArtist(QString());
    EXPECT_TRUE(item.artist().isNull());
    item.setTitle(QString());
    EXPECT_TRUE(item.title().isNull());
}

TEST(CBAddFilesMusicItemTest, SameAlbumByTitleAndArtistOrPath)
{
    // The titles must match first, after trimming; then either the artist or the folder has to
    // agree. In the third row artists A and B differ, but "/m" equals "/m". In the last row both
    // folders are null, and that does not count as the same folder.
    struct Case
    {
        QString nodeTitle, nodeArtist, nodeFilename;
        QString title, artist, path;
        bool same;
    } cases[] = {
        {"Album", "A", "/m", " Album ", "A ", "/x", true},
        {"Album", "A", "/m", "Album", "B", "/x", false},
        {"Album", "A", "/m", "Album", "B", "/m", true},   // same folder joins other artists
        {"Album", QString(), "/m", "Album", "", "/x", true}, // nil artist counts as ""
        {QString(), "A", "/m", QString(), "A", "/m", false}, // a nil title never matches
        {"", "A", "/m", QString(), "A", "/m", false},
        {"", "A", "/m", "", "A", "/x", true},              // empty album names group together
        {"Album", "A", QString(), "Album", "B", QString(), false},
    };
    for (const Case& c : cases) {
        CBAddFilesMusicItem node(c.nodeTitle, c.nodeFilename);
        node.setArtist(c.nodeArtist);
        // The third argument is the same filler in each row, so the result has to come from title,
        // artist and path.
        EXPECT_EQ(node.isSameAlbum(c.title, c.artist, QStringLiteral("ignored"), c.path), c.same)
            << qPrintable(c.title) << "/" << qPrintable(c.artist);
    }
}

TEST(CBAddFilesMusicItemTest, FillEmptyFieldsTakesOnlyWhatIsMissing)
{
    CBAddFilesMusicItem node;
    node.setArtist(QStringLiteral("Mine"));
    CBAddFilesMusicItem other;
    other.setArtist(QStringLiteral("Theirs"));
    other.setGenre(QStringLiteral("Jazz"));
    other.setCover(QByteArray("png"));
    other.setBelongsToDiscNr(QStringLiteral("02"));
    // Values flow from the argument into the node, and a field that is already set wins: the
    // artist stays "Mine" while the missing genre becomes "Jazz".
    node.fillEmptyfieldsWithItem(other);
    EXPECT_EQ(node.artist(), QStringLiteral("Mine"));
    EXPECT_EQ(node.genre(), QStringLiteral("Jazz"));
    EXPECT_EQ(node.cover(), QByteArray("png"));
    EXPECT_EQ(node.belongsToDiscNr(), QStringLiteral("02"));
    EXPECT_TRUE(node.title().isNull()); // the title is not among the copied fields
}
