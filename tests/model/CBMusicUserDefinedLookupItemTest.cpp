// A user pick-list value counts the items that use it, each once, and ignores objects that are
// not items of a level.

#include "CBMusicFixture.h"

#include "foundation/CBLookupItemMusic.h"
#include "model/CBMusicUserDefinedLookupItem.h"

namespace {

class CBMusicUserDefinedLookupItemTest : public CBMusicFixture
{
};

TEST_F(CBMusicUserDefinedLookupItemTest, UsedCountsEachLinkedItemOnce)
{
    auto* entry = insert<CBMusicUserDefinedLookupItem>("UserDefinedLookupItem");
    ASSERT_TRUE(entry);
    CBAlbum* a = album(QStringLiteral("A"));
    CBTrack* t = track(disc(a));
    auto* genre = person<CBLookupItemMusic>("Genre", QStringLiteral("Jazz"));
    auto* otherEntry = insert<CBMusicUserDefinedLookupItem>("UserDefinedLookupItem");

    const struct
    {
        const char* step;
        std::function<void()> run;
        int used;
    } steps[] = {
        {"nothing linked", [] {}, 0},
        {"an album", [&] { entry->addItemsObject(a); }, 1},
        {"the same album again", [&] { entry->addItemsObject(a); }, 1},
        {"a pick-list value", [&] { entry->addItemsObject(genre); }, 1},
        {"another user pick-list value", [&] { entry->addItemsObject(otherEntry); }, 1},
        {"nothing", [&] { entry->addItemsObject(nullptr); }, 1},
        {"a track, by selector", [&] { entry->performSelector(QStringLiteral("addItemsObject:"), {CBVariant(t)}); }, 2},
        {"a value that is no item, by selector",
         [&] { entry->performSelector(QStringLiteral("addItemsObject:"), {QStringLiteral("Jazz")}); }, 2},
        {"removing a value never linked", [&] { entry->removeItemsObject(genre); }, 2},
        {"removing the album", [&] { entry->removeItemsObject(a); }, 1},
        {"removing it again", [&] { entry->removeItemsObject(a); }, 1},
    };
    for (const auto& step : steps) {
        step.run();
        EXPECT_EQ(entry->used(), step.used) << step.step;
        EXPECT_EQ(entry->valueForKey(QStringLiteral("used")).toInt(), step.used) << step.step;
    }
    EXPECT_EQ(entry->Collectibles(), QList<CBManagedObject*>{t});
    EXPECT_EQ(otherEntry->used(), 0);
}

} // namespace
