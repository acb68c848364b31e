// The document makes the check-list rows of the edit screens by the class names of its proxy table.

#include "../shell/CBDocumentFixture.h"

#include "edit/CBProxyRows.h"

// Checks the rows a document builds for a proxy key: their class, their order, the value each one
// wraps and the state it starts in. The test first walks a table of keys, then follows one
// single-edit and one multiple-edit row until their ticks reach the album's Genres.
class CBProxyRowsDocumentTest : public CBDocumentFixture
{
};

TEST_F(CBProxyRowsDocumentTest, TheProxyTableMakesRowsOfItsClassesOnePerValueByName)
{
    auto document = openAs<CBMusicDocument>(makePackage(QStringLiteral("Rows.qdbx")), false);
    CBManagedObjectContext* context = document->managedObjectContext();
    // Rock is created before Jazz while the expected lists put Jazz first, so creation order
    // cannot pass for name order.
    CBManagedObject* rock = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Rock"), context);
    CBManagedObject* jazz = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Jazz"), context);
    CBManagedObject* live = CBItem::newObjectWithEntityName(QStringLiteral("Tag"), QStringLiteral("Live"), context);
    ASSERT_TRUE(context->save());
    CBAlbum* album = albumTitled(document.get(), QStringLiteral("Blue Hour"));
    ASSERT_TRUE(album);
    album->addObject(QStringLiteral("Genres"), rock);

    struct Case
    {
        const char* key;
        const char* rowClass;
        QList<CBManagedObject*> values;
        int freshState; // before any selection
    };
    // The Studio keys expect a present but empty list, so the row loop has nothing to visit for
    // them.
    const std::vector<Case> cases = {
        {"Genre", "CBAlbumProxyGenre", {jazz, rock}, 0},
        {"GenreMultipleEdit", "CBAlbumProxyGenreMultipleEdit", {jazz, rock}, -1},
        {"Tag", "CBAlbumProxyTag", {live}, 0},
        {"TagMultipleEdit", "CBAlbumProxyTagMultipleEdit", {live}, -1},
        {"Studio", "CBAlbumProxyStudio", {}, 0},
        {"StudioMultipleEdit", "CBAlbumProxyStudioMultipleEdit", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<CBProxyList> rows = document->proxiesForKey(QLatin1String(c.key));
        ASSERT_TRUE(rows);
        // Stops here on a size mismatch, because the loop indexes c.values with the row number.
        ASSERT_EQ(rows->size(), c.values.size());
        for (qsizetype i = 0; i < rows->size(); ++i) {
            auto* row = dynamic_cast<CBProxyItem*>(rows->at(i).get());
            ASSERT_TRUE(row);
            EXPECT_EQ(row->className(), QLatin1String(c.rowClass));
            EXPECT_EQ(row->managedItems(), QList<CBManagedObject*>{c.values[i]});
            EXPECT_TRUE(row->managedCollectibles().isEmpty());
            EXPECT_EQ(row->isChecked(), c.freshState);
        }
    }

    // A single-edit genre row handed the album ticks Jazz on it at once; the multiple-edit row
    // only when applied.
    const std::optional<CBProxyList> single = document->proxiesForKey(QStringLiteral("Genre"));
    auto* jazzRow = dynamic_cast<CBProxyItem*>(single->at(0).get());
    // The selection is handed over before prepareItemForBeginEdit; with the album holding only
    // Rock, the Jazz row then reads 0.
    jazzRow->setSelectedCollectibles({album});
    jazzRow->prepareItemForBeginEdit();
    EXPECT_EQ(jazzRow->isChecked(), 0);
    jazzRow->setValueForKey(1, QStringLiteral("isChecked"));
    EXPECT_TRUE(album->objectsForKey(QStringLiteral("Genres")).contains(jazz));
    // Unticking takes Jazz off the album again; otherwise the final check for empty Genres would
    // fail.
    jazzRow->setValueForKey(0, QStringLiteral("isChecked"));

    const std::optional<CBProxyList> multiple = document->proxiesForKey(QStringLiteral("GenreMultipleEdit"));
    // Raw pointer into the list, which must stay alive while the row is used; index 1 is Rock by
    // name order.
    auto* rockRow = dynamic_cast<CBProxyItem*>(multiple->at(1).get());
    rockRow->setValueForKey(0, QStringLiteral("isChecked"));
    EXPECT_TRUE(album->objectsForKey(QStringLiteral("Genres")).contains(rock));
    rockRow->applyToSelectedCollectibles({album});
    EXPECT_TRUE(album->objectsForKey(QStringLiteral("Genres")).isEmpty());
}
