// The pick-list manager's row: only the value class's editable keys pass, and each write renews
// the sort name.

#include "../model/CBMusicFixture.h"

#include "edit/CBProxyLookupListItem.h"

// Tests a row that stands in front of one managed value and lets through only that value's
// editable keys. Each test builds a row, registers observers through record, then writes or
// announces and compares the collected paths. The list of paths belongs to the fixture and record
// only appends to it, so tests clear it before registering.
class CBProxyLookupListItemTest : public CBMusicFixture
{
protected:
    // Every key announced on the row, in order.
    QStringList record(CBObject& row, const QStringList& keys)
    {
        // The lambda notes only the path, so announcements for several keys land in one list in
        // the order they were made.
        for (const QString& key : keys)
            row.addObserver(key, [this](CBObject*, const QString& path) { announced.append(path); });
        return keys;
    }
    QStringList announced;
};

TEST_F(CBProxyLookupListItemTest, OnlyEditableKeysAreReadAndWrittenAndEachWriteRenewsTheSortName)
{
    auto* genre = dynamic_cast<CBItem*>(
        CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"), QStringLiteral("The Blues"), context.get()));
    ASSERT_TRUE(genre);
    genre->performSelector(QStringLiteral("updateSortName"));
    auto* ann = person<CBArtistPerson>("ArtistPerson", QStringLiteral("Ann Berg"));

    struct Case
    {
        const char* name;
        CBItem* value;
        const char* key;
        QVariant written;
        bool passes;
    };
    // The cases share genre and ann and run in order, so a passing write stays in the value: after
    // the first case the genre's DisplayName is Delta Blues, which the sort name check after the
    // loop relies on.
    const std::vector<Case> cases = {
        {"pick-list value, its name", genre, "DisplayName", QStringLiteral("Delta Blues"), true},
        {"pick-list value, a key it has but does not offer", genre, "URL", QStringLiteral("http://x"), false},
        {"pick-list value, no such key", genre, "NoSuchKey", 1, false},
        {"person, its first name", ann, "FirstName", QStringLiteral("Anna"), true},
        {"person, a key only pick-list values offer", ann, "Name", QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QLatin1String(c.key);
        auto row = CBProxyLookupListItem::proxyLookupListItemWithItem(c.value);
        EXPECT_EQ(CBObjectFromVariant(row->valueForKey(QStringLiteral("item"))), c.value);
        // Read from the value itself before the write, so a refused write can be shown to have
        // left it unchanged.
        const QVariant before = c.value->valueForKey(key);
        if (c.passes)
            EXPECT_TRUE(CBValuesEqual(row->valueForKey(key), before));
        else
            EXPECT_FALSE(row->valueForKey(key).isValid());
        announced.clear();
        // Observers sit on the row, not on the value; the exact list expected below also fixes the
        // order, the written key first and then SortName, each once.
        record(*row, {key, QStringLiteral("SortName")});
        row->setValueForKey(c.written, key);
        if (c.passes) {
            EXPECT_EQ(announced, (QStringList{key, QStringLiteral("SortName")}));
            EXPECT_TRUE(CBValuesEqual(c.value->valueForKey(key), c.written));
        } else {
            EXPECT_TRUE(announced.isEmpty());
            EXPECT_TRUE(CBValuesEqual(c.value->valueForKey(key), before));
        }
    }
    // The sort names followed the new names.
    EXPECT_EQ(text(genre, "SortName"), QStringLiteral("Delta Blues"));
    // Only containment is checked, which leaves open how the person's sort name arranges its
    // parts.
    EXPECT_TRUE(text(ann, "SortName").contains(QStringLiteral("Anna"))) << s(text(ann, "SortName"));
}

TEST_F(CBProxyLookupListItemTest, ARowWithoutAValueAnswersNothingButItemAndIgnoresWrites)
{
    CBProxyLookupListItem row;
    announced.clear();
    record(row, {QStringLiteral("DisplayName"), QStringLiteral("SortName")});
    // Without a value even item gives an invalid QVariant.
    for (const char* key : {"item", "DisplayName", "SortName", "NoSuchKey"})
        EXPECT_FALSE(row.valueForKey(QLatin1String(key)).isValid()) << key;
    EXPECT_NO_THROW(row.setValueForKey(QStringLiteral("x"), QStringLiteral("DisplayName")));
    row.changeValuesForAllKeyPaths();
    // The list was cleared only at the start, so this covers both the ignored write and
    // changeValuesForAllKeyPaths.
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_FALSE(row.getImageKeywords().isValid());
    EXPECT_FALSE(CBProxyLookupListItem::arrayWithObjectOfKey(QStringLiteral("DisplayName")).isValid());
}

TEST_F(CBProxyLookupListItemTest, EveryEditableKeyIsAnnouncedAgainAndSearchQuestionsPassOn)
{
    CBManagedObject* genre =
        CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"), QStringLiteral("Jazz"), context.get());
    auto row = CBProxyLookupListItem::proxyLookupListItemWithItem(genre);
    const QStringList keys = genre->performSelector(QStringLiteral("editLookupKeys")).toStringList();
    // An empty key list would let the comparison below succeed without a single announcement.
    ASSERT_FALSE(keys.isEmpty());
    announced.clear();
    record(*row, keys);
    row->changeValuesForAllKeyPaths();
    EXPECT_EQ(announced, keys);

    // An album answers the image search's questions; a genre does not.
    CBAlbum* blue = album(QStringLiteral("Blue Hour"));
    artist(blue, QStringLiteral("Ann Berg"));
    auto albumRow = CBProxyLookupListItem::proxyLookupListItemWithItem(blue);
    EXPECT_TRUE(CBValuesEqual(albumRow->getImageKeywords(), blue->performSelector(QStringLiteral("getImageKeywords"))));
    // Equality alone would not show that the album gave an answer at all.
    EXPECT_TRUE(albumRow->getImageKeywords().isValid());
    EXPECT_FALSE(row->getImageKeywords().isValid());
    EXPECT_FALSE(row->getNotificationParams().isValid());
}
