#include "foundation/CBArray.h"

#include "platform/CBObject.h"
#include "store/CBSortDescriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An object with stored values, reached only through key-value coding, as stored objects are.
class ArrayTestItem : public CBObject
{
public:
    explicit ArrayTestItem(QString name) { m_values.insert(QStringLiteral("name"), name); }
    QVariant valueForKey(const QString& key) const override { return m_values.value(key); }
    void setValueForKey(const QVariant& value, const QString& key) override { m_values.insert(key, value); }

private:
    // A key that was never set reads as an invalid QVariant, which is what the checks for missing
    // values and unwritten ranks rely on.
    QVariantMap m_values;
};

class CBArrayTest : public ::testing::Test
{
protected:
    // May be called several times in one test: the objects live on the heap, so growing m_items
    // moves only the owning pointers and earlier lists stay usable. Equal names still give
    // separate objects.
    QVariantList makeItems(const QStringList& names)
    {
        QVariantList list;
        for (const QString& name : names) {
            m_items.push_back(std::make_unique<ArrayTestItem>(name));
            list.append(CBVariant(m_items.back().get()));
        }
        return list;
    }
    static QStringList names(const QVariantList& items)
    {
        QStringList result;
        for (const QVariant& item : items)
            result.append(CBValueForKey(item, QStringLiteral("name")).toString());
        return result;
    }
    static QVariantList values(const QVariantList& items, const QString& key)
    {
        QVariantList result;
        for (const QVariant& item : items)
            result.append(CBValueForKey(item, key));
        return result;
    }

private:
    std::vector<std::unique_ptr<ArrayTestItem>> m_items;
};

TEST_F(CBArrayTest, MembershipThroughToManyValuesGivesTheCheckBoxState)
{
    const QVariantList genres = makeItems({QStringLiteral("Jazz"), QStringLiteral("Blues")});
    const QVariant jazz = genres[0];
    const QVariant blues = genres[1];
    const QVariantList albums = makeItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    const QString key = QStringLiteral("Genres");
    // Jazz is held by A and C, blues by A and B, so neither genre is in all three albums.
    CBSetValueForKeyPath(albums[0], QVariantList{jazz, blues}, key);
    CBSetValueForKeyPath(albums[1], QVariantList{blues}, key);
    CBSetValueForKeyPath(albums[2], QVariantList{jazz}, key);

    // The result has three states: 1 when every item holds the object, 0 when none does and -1
    // when only some do. Here B lacks jazz.
    EXPECT_EQ(CBArray::containsObject(albums, jazz, key), -1);
    EXPECT_EQ(names(CBArray::arrayOfObjectsContainingObject(albums, jazz, key)),
              QStringList({QStringLiteral("A"), QStringLiteral("C")}));
    // A and B both hold blues; the first in list order is returned.
    EXPECT_EQ(CBArray::objectContainingObject(albums, blues, key), albums[0]);

    // Replaces B's whole list, so now all three albums hold jazz and the state moves from -1 to 1.
    CBSetValueForKeyPath(albums[1], QVariantList{jazz}, key);
    EXPECT_EQ(CBArray::containsObject(albums, jazz, key), 1);

    // An equal name is not the same stored object.
    const QVariant otherJazz = makeItems({QStringLiteral("Jazz")})[0];
    EXPECT_EQ(CBArray::containsObject(albums, otherJazz, key), 0);
    EXPECT_TRUE(CBIsNil(CBArray::objectContainingObject(albums, otherJazz, key)));

    // An empty list gives 0, not 1, although no item in it lacks the object. A nil object or an
    // empty key also matches nothing.
    EXPECT_EQ(CBArray::containsObject({}, jazz, key), 0);
    EXPECT_EQ(CBArray::containsObject(albums, QVariant(), key), 0);
    EXPECT_EQ(CBArray::containsObject(albums, jazz, QString()), 0);
    EXPECT_TRUE(CBArray::arrayOfObjectsContainingObject(albums, QVariant(), key).isEmpty());
}

TEST_F(CBArrayTest, PlainValuesMatchByEqualityAndPathsGoThroughObjects)
{
    // The two Intro tracks are different objects. The key path ends at their name, so the
    // comparison is between strings and discs 1 and 3 both match.
    const QVariantList tracks = makeItems({QStringLiteral("Intro"), QStringLiteral("Outro"), QStringLiteral("Intro")});
    const QVariantList discs = makeItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    for (int i = 0; i < 3; ++i)
        CBSetValueForKeyPath(discs[i], tracks[i], QStringLiteral("firstTrack"));

    // Through a key path to a related object, equal strings match.
    EXPECT_EQ(CBArray::objectContainingObject(discs, QStringLiteral("Outro"), QStringLiteral("firstTrack.name")),
              discs[1]);
    EXPECT_EQ(CBArray::containsObject(discs, QStringLiteral("Intro"), QStringLiteral("firstTrack.name")), -1);
    EXPECT_EQ(names(CBArray::arrayOfObjectsContainingObject(discs, QStringLiteral("Intro"),
                                                             QStringLiteral("firstTrack.name"))),
              QStringList({QStringLiteral("1"), QStringLiteral("3")}));
    // Items without a value simply do not hold it.
    EXPECT_EQ(CBArray::containsObject(discs, QStringLiteral("Intro"), QStringLiteral("missing.name")), 0);
}

TEST_F(CBArrayTest, RanksAreRenumberedInListOrder)
{
    const QVariantList items = makeItems({"e", "d", "c", "b", "a"});
    CBArray::reassignRankToObjectsAtKeyPath(items, QStringLiteral("Rank"), 1);
    EXPECT_EQ(values(items, QStringLiteral("Rank")), QVariantList({1, 2, 3, 4, 5}));
    // mid(1) makes a new list of the same objects, so the new ranks are visible through items.
    // Without a start argument counting begins at 0; the first item is outside the slice and keeps
    // its 1.
    CBArray::reassignRankToObjectsAtKeyPath(items.mid(1), QStringLiteral("Rank"));
    EXPECT_EQ(values(items, QStringLiteral("Rank")), QVariantList({1, 0, 1, 2, 3}));
}

TEST_F(CBArrayTest, DroppedItemsTakeTheRowAndEveryItemANewRankText)
{
    // The row counts positions in the list before anything is taken out. Dropping index 0 on row 4
    // means "before e": once a is removed that gap lies at index 3, giving bcdaef. A row beyond
    // the end, such as 99, appends. Dropped items keep their list order whatever the order of the
    // indexes, so {5, 1, 3} lands as b, d, f. In the last case only index 4 is valid, since 6 is
    // one past the end.
    const struct
    {
        const char* name;
        QList<qsizetype> dropped;
        qsizetype row;
        int startRank;
        QString order;
    } cases[] = {
        {"two items up", {2, 3}, 1, 1, QStringLiteral("acdbef")},
        {"one item down", {0}, 4, 1, QStringLiteral("bcdaef")},
        {"to the end", {1, 2}, 6, 0, QStringLiteral("adefbc")},
        {"past the end", {1}, 99, 0, QStringLiteral("acdefb")},
        {"onto itself", {2}, 2, 1, QStringLiteral("abcdef")},
        {"scattered to the top", {5, 1, 3}, 0, 1, QStringLiteral("bdface")},
        {"indexes outside ignored", {-1, 4, 6}, 0, 1, QStringLiteral("eabcdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the reorder changes the list in place and writes ranks
        // into its objects.
        QVariantList items = makeItems({"a", "b", "c", "d", "e", "f"});
        CBMutableArray::reorderItemsInMutableArray(items, c.dropped, c.row, QStringLiteral("number"), c.startRank);
        EXPECT_EQ(names(items).join(QString()), c.order);
        QVariantList expectedRanks;
        // Ranks are text padded to two digits and cover the whole list, not just the moved items:
        // start 1 gives 01 to 06, start 0 gives 00 to 05. Even the drop onto itself, which moves
        // nothing, must write them.
        for (int i = 0; i < 6; ++i)
            expectedRanks.append(QString::asprintf("%02d", c.startRank + i));
        EXPECT_EQ(values(items, QStringLiteral("number")), expectedRanks);
    }
}

TEST_F(CBArrayTest, ReorderKeepsLongListsInOrderAndNeedsARankKey)
{
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many.append(QString::number(i));
    QVariantList items = makeItems(many);
    // Moving the last item to the front shifts the others down by one, so index 100 now holds
    // "99". Its rank is 1 + 100, stored as the text "101" with all three digits.
    CBMutableArray::reorderItemsInMutableArray(items, {119}, 0, QStringLiteral("number"), 1);
    EXPECT_EQ(names(items).first(), QStringLiteral("119"));
    EXPECT_EQ(names(items)[100], QStringLiteral("99"));
    EXPECT_EQ(CBValueForKey(items[100], QStringLiteral("number")), QVariant(QStringLiteral("101")));

    QVariantList untouched = makeItems({"a", "b"});
    // With an empty rank key the call does nothing at all: the move that would have given b, a is
    // not made, and no number is written.
    CBMutableArray::reorderItemsInMutableArray(untouched, {1}, 0, QString(), 1);
    EXPECT_EQ(names(untouched), QStringList({"a", "b"}));
    EXPECT_TRUE(CBIsNil(CBValueForKey(untouched[0], QStringLiteral("number"))));
}

TEST_F(CBArrayTest, SetsSortIntoNewListsAndDictionariesIgnoreNil)
{
    // The capital C tells the two orders apart: compared by character code it would come before a
    // and b, ignoring case it comes last. The source list must keep its own order.
    const QVariantList set = makeItems({"b", "C", "a"});
    const QVariantList sorted = CBSet::arraySortedByDescriptor(
        set, CBSortDescriptor(QStringLiteral("name"), true, QStringLiteral("caseInsensitiveCompare:")));
    EXPECT_EQ(names(sorted), QStringList({"a", "b", "C"}));
    EXPECT_EQ(names(set), QStringList({"b", "C", "a"}));

    QVariantMap dictionary{{QStringLiteral("kept"), 1}};
    // A nil value neither removes nor overwrites the existing entry, and an empty key adds none.
    // Only the later call with both a value and a key replaces the 1.
    CBDictionary::safeSetObject(dictionary, QVariant(), QStringLiteral("kept"));
    CBDictionary::safeSetObject(dictionary, 2, QString());
    EXPECT_EQ(dictionary, QVariantMap({{QStringLiteral("kept"), 1}}));
    CBDictionary::safeSetObject(dictionary, 3, QStringLiteral("kept"));
    EXPECT_EQ(dictionary.value(QStringLiteral("kept")), QVariant(3));
}

} // namespace
