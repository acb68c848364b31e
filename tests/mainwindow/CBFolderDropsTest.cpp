#include "CBFolderFixture.h"

#include "foundation/CBUserDefinedValue.h"
#include "mainwindow/CBFolderDrops.h"

// Items dropped onto folders take the folder's value, on the small browsing collection with two
// labels and two more user-field entries:
//   Goldberg: label Blue Note, Mood Wild, Places Red;   Bloody Tourist: label Sony, Places Blue.

class CBFolderDropsTest : public CBFolderFixture
{
protected:
    void SetUp() override
    {
        CBFolderFixture::SetUp();
        s = buildStore();
        blueNote = person<CBManagedObject>("Label", QStringLiteral("Blue Note"));
        sony = person<CBManagedObject>("Label", QStringLiteral("Sony"));
        s.goldberg->setValueForKey(CBVariant(blueNote), QStringLiteral("Label"));
        s.tourist->setValueForKey(CBVariant(sony), QStringLiteral("Label"));
        s.goldberg->addUserDefinedValueFromString(QStringLiteral("Wild"), s.mood);
        s.goldberg->addUserDefinedValueFromString(QStringLiteral("Red"), s.places);
        s.tourist->addUserDefinedValueFromString(QStringLiteral("Blue"), s.places);
        save();
    }

    // The folder at "Title/Title" below the root of a tree of every level.
    static CBFolder* at(CBFolder* root, const QString& path)
    {
        CBFolder* folder = root;
        for (const QString& title : path.split(u'/'))
            folder = folder ? child(folder, title) : nullptr;
        return folder;
    }

    static QString names(const CBManagedObject* album, const char* key, const char* nameKey = "DisplayName")
    {
        QStringList list;
        for (const QVariant& value : album->valueForKey(QString::fromLatin1(key)).toList())
            list.append(CBObjectFromVariant(value)->valueForKeyPath(QString::fromLatin1(nameKey)).toString());
        std::sort(list.begin(), list.end());
        return list.join(u',');
    }

    static QString label(const CBManagedObject* album) { return album->valueForKeyPath(QStringLiteral("Label.DisplayName")).toString(); }

    static QString userValue(CBAlbum* album, const CBUserDefinedField* field)
    {
        const CBUserDefinedValue* value = album->getUserDefinedValueForMetaKey(field->MetaKey());
        return value ? value->stringValue() : QString();
    }

    Store s{};
    CBManagedObject* blueNote = nullptr;
    CBManagedObject* sony = nullptr;
};

TEST_F(CBFolderDropsTest, EachRowOfTheTableGivesTheDroppedAlbumsTheFoldersValue)
{
    struct Case
    {
        const char* what;
        QStringList structure;
        QString target;
        QString source; // empty: no source folder
        std::function<QList<CBObject*>()> dropped;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"to-many value: added, the other genres kept", {"Genre"}, "Classical", "Rock", [&] { return QList<CBObject*>{s.abbey, s.tourist}; },
         [&] {
             EXPECT_EQ(names(s.abbey, "Genres"), "Classical,Rock");
             EXPECT_EQ(names(s.tourist, "Genres"), "Classical,Disc 9,Rock");
         }},
        {"to-many [None]: every value removed", {"Genre"}, "[None]", "Rock", [&] { return QList<CBObject*>{s.tourist}; },
         [&] {
             EXPECT_EQ(names(s.tourist, "Genres"), "");
             EXPECT_EQ(names(s.abbey, "Genres"), "Rock");
         }},
        {"to-many with a drop operation: the operation adds the person", {"Artist"}, "Beatles", "", [&] { return QList<CBObject*>{s.goldberg}; },
         [&] { EXPECT_EQ(names(s.goldberg, "Artists", "ArtistPerson.DisplayName"), "Beatles,bach; Byrd"); }},
        // A check list keeps its names in ascending order.
        {"check list: the name joins the others", {"Places"}, "Blue", "Red", [&] { return QList<CBObject*>{s.goldberg}; },
         [&] { EXPECT_EQ(userValue(s.goldberg, s.places), "Blue;Red"); }},
        {"pick list: the name replaces the other", {"Mood"}, "Calm", "Wild", [&] { return QList<CBObject*>{s.goldberg}; },
         [&] { EXPECT_EQ(userValue(s.goldberg, s.mood), "Calm"); }},
        {"pick list [None]: the album leaves the source's entry", {"Mood"}, "[None]", "Calm", [&] { return QList<CBObject*>{s.abbey}; },
         [&] { EXPECT_EQ(userValue(s.abbey, s.mood), ""); }},
        {"to-one value: set, and gone from the old value", {"Label"}, "Blue Note", "Sony", [&] { return QList<CBObject*>{s.tourist}; },
         [&] {
             EXPECT_EQ(label(s.tourist), "Blue Note");
             EXPECT_TRUE(sony->valueForKey(QStringLiteral("Albums")).toList().isEmpty());
         }},
        {"to-one [None]: cleared", {"Label"}, "[None]", "Sony", [&] { return QList<CBObject*>{s.tourist}; },
         [&] { EXPECT_EQ(label(s.tourist), ""); }},
        // An album without a label stopped the whole drop, unsaved, with the albums before it changed.
        {"to-one value on albums without one", {"Label"}, "Blue Note", "", [&] { return QList<CBObject*>{s.abbey, s.eyez, s.tourist}; },
         [&] {
             EXPECT_EQ(label(s.abbey), "Blue Note");
             EXPECT_EQ(label(s.eyez), "Blue Note");
             EXPECT_EQ(label(s.tourist), "Blue Note");
         }},
        // A label's "[None]" reached from a genre folder cleared the genres and kept the label.
        {"to-one [None] below another level: that level's values kept", {"Genre", "Label"}, "Rock/[None]", "Rock",
         [&] { return QList<CBObject*>{s.tourist}; },
         [&] {
             EXPECT_EQ(label(s.tourist), "");
             EXPECT_EQ(names(s.tourist, "Genres"), "Disc 9,Rock");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<CBFolder> root = builtTree(c.structure);
        CBFolder* target = at(root.get(), c.target);
        ASSERT_TRUE(target) << c.target.toStdString();
        CBFolder* source = c.source.isEmpty() ? nullptr : at(root.get(), c.source);
        ASSERT_TRUE(c.source.isEmpty() || source) << c.source.toStdString();
        const QList<CBObject*> items = c.dropped();
        EXPECT_EQ(CBFolderDrops::assign(CBDropFolder::of(target), CBDropFolder::of(source), items), items.size());
        c.check();
        // User-field values live on the albums, not in the context: the cases touching them
        // come in an order that needs none of them back.
        context->rollback();
    }
}

TEST_F(CBFolderDropsTest, ToOneNoneFromAFolderWithADropOperationCallsItWithNilAndNothingElse)
{
    const std::unique_ptr<CBFolder> root = builtTree({QStringLiteral("Label")});
    CBDropFolder source = CBDropFolder::of(child(root.get(), QStringLiteral("Sony")));
    source.record.dropSelector = QStringLiteral("updateArtistPerson:");
    EXPECT_EQ(CBFolderDrops::assign(CBDropFolder::of(child(root.get(), QStringLiteral("[None]"))), source, {s.tourist}), 1);
    // The operation with nil takes the artists away; the label stays.
    EXPECT_EQ(names(s.tourist, "Artists", "ArtistPerson.DisplayName"), "");
    EXPECT_EQ(label(s.tourist), "Sony");
}

TEST_F(CBFolderDropsTest, AnItemWithoutTheRelationIsSkippedAndTheOthersStillTakeTheValue)
{
    const std::unique_ptr<CBFolder> root = builtTree({QStringLiteral("Label")});
    CBFolder* blue = child(root.get(), QStringLiteral("Blue Note"));
    // A genre folder dragged gives its genre, which has no label; a folder of no object gives nothing.
    const std::unique_ptr<CBFolder> genres = builtTree({QStringLiteral("Genre"), QStringLiteral("Release Year")});
    CBObject* rock = CBFolderDrops::droppedObject(child(genres.get(), QStringLiteral("Rock")));
    EXPECT_EQ(rock, s.rock);
    EXPECT_EQ(CBFolderDrops::droppedObject(at(genres.get(), QStringLiteral("Classical/Early"))), nullptr);
    EXPECT_EQ(CBFolderDrops::droppedObject(s.abbey), s.abbey);

    EXPECT_EQ(CBFolderDrops::assign(CBDropFolder::of(blue), {}, {rock, s.abbey}), 1);
    EXPECT_EQ(label(s.abbey), "Blue Note");
    // Not a folder: no target.
    EXPECT_FALSE(CBDropFolder::of(s.abbey).isFolder);
    EXPECT_FALSE(CBDropFolder::of(nullptr).isFolder);
}

TEST_F(CBFolderDropsTest, AFolderIsFoundAgainByItsValuesInARebuiltTreeWhereItsPlaceMoved)
{
    std::unique_ptr<CBFolder> root = builtTree({QStringLiteral("Label")});
    const CBDropFolder blue = CBDropFolder::of(child(root.get(), QStringLiteral("Blue Note")));
    const CBDropFolder none = CBDropFolder::of(child(root.get(), QStringLiteral("[None]")));
    // A new first label moves Blue Note one place on.
    s.abbey->setValueForKey(CBVariant(person<CBManagedObject>("Label", QStringLiteral("Apple"))), QStringLiteral("Label"));
    root = builtTree({QStringLiteral("Label")});
    ASSERT_EQ(titles(root.get()), (QStringList{"[None]", "Apple", "Blue Note", "Sony"}));
    CBFolder* again = CBFolderDrops::findAgain(root.get(), blue.path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->folderDisplayName(), "Blue Note");
    ASSERT_TRUE(CBFolderDrops::findAgain(root.get(), none.path));
    EXPECT_EQ(CBFolderDrops::findAgain(root.get(), none.path)->folderDisplayName(), "[None]");
    EXPECT_EQ(CBFolderDrops::findAgain(root.get(), {QStringLiteral("no such value")}), nullptr);
}
