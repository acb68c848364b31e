/*
 * Tests moving one row and dropping several rows in an array controller sorted by a rank value.
 * Rows builds lettered records with given ranks, the ordering functions rewrite the ranks, and
 * shown prints the arranged result. Letters stay with their records, so one string shows both the
 * new order and the ranks written.
 */
#include "CBEditTestControls.h"
#include "edit/CBArrayControllerOrdering.h"
#include "platform/CBArrayController.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QString kRank = QStringLiteral("Rank");

// Rows named A, B, ... with the ranks given, in a controller sorted by rank.
struct Rows
{
    explicit Rows(const QList<int>& ranks)
    {
        QList<CBObject*> content;
        for (int i = 0; i < ranks.size(); ++i) {
            auto row = std::make_unique<CBTestRecord>();
            row->values.insert(QStringLiteral("name"), QString(QChar(u'A' + i)));
            row->values.insert(kRank, ranks[i]);
            content.append(row.get());
            rows.push_back(std::move(row));
        }
        controller.setContent(content);
        CBObjectOrder order;
        // Equal ranks compare as 0, so expected strings with repeated ranks, such as A0 B0 C1,
        // count on tied rows keeping their content order.
        order.compare = [](CBObject* a, CBObject* b) { return a->valueForKey(kRank).toInt() - b->valueForKey(kRank).toInt(); };
        order.keyPaths = {kRank};
        controller.setOrder(order);
    }
    // "A0 B1 ..." in arranged order.
    QString shown()
    {
        QStringList parts;
        for (CBObject* row : controller.arrangedObjects())
            parts.append(row->valueForKey(QStringLiteral("name")).toString() + row->valueForKey(kRank).toString());
        return parts.join(u' ');
    }
    // Declared before the controller so that it is destroyed after it: the controller was given
    // raw pointers to these records.
    std::vector<std::unique_ptr<CBTestRecord>> rows;
    CBArrayController controller;
};

} // namespace

// Moves by row: first and last are told by the row, so ranks with a gap (1, 2, 3) or a repeat
// (0, 0, 1) move the right neighbour and never read past either end.
TEST(CBRowOrderingTest, MovingOneRowUpOrDown)
{
    struct Case
    {
        QList<int> ranks;
        int row;
        bool up;
        const char* expected;
    };
    // The two rows that change places get their new position as rank and the others keep theirs:
    // with 1, 2, 3, moving row 1 up gives B 0 and A 1 while C stays 3. A row index past the end,
    // such as 5 of 3 rows, changes nothing.
    const Case cases[] = {
        {{0, 1, 2, 3}, 2, true, "A0 C1 B2 D3"},
        {{0, 1, 2, 3}, 1, false, "A0 C1 B2 D3"},
        {{0, 1, 2, 3}, 0, true, "A0 B1 C2 D3"},
        {{0, 1, 2, 3}, 3, false, "A0 B1 C2 D3"},
        {{0}, 0, false, "A0"},
        {{1, 2, 3}, 0, true, "A1 B2 C3"},
        {{1, 2, 3}, 2, false, "A1 B2 C3"},
        {{1, 2, 3}, 1, true, "B0 A1 C3"},
        {{1, 2, 3}, 1, false, "A1 C1 B2"},
        {{0, 0, 1}, 0, true, "A0 B0 C1"},
        {{0, 0, 1}, 2, false, "A0 B0 C1"},
        {{0, 0, 1}, 2, true, "A0 C1 B2"},
        {{0, 0, 1}, 1, true, "B0 A1 C1"},
        {{0, 1, 2}, 5, true, "A0 B1 C2"},
    };
    for (const Case& c : cases) {
        Rows rows(c.ranks);
        CBArrayControllerOrdering::moveItemInArrayController(&rows.controller, c.row, c.up, kRank);
        EXPECT_EQ(rows.shown().toStdString(), c.expected) << "row " << c.row << (c.up ? " up" : " down");
    }
    // A minimal rank other than 0.
    Rows discs({1, 2, 3});
    // The minimum is added to the position: C lands at index 1 and gets 2, B at index 2 gets 3.
    CBArrayControllerOrdering::moveItemInArrayController(&discs.controller, 2, true, kRank, 1);
    EXPECT_EQ(discs.shown(), QStringLiteral("A1 C2 B3"));
}

TEST(CBRowOrderingTest, ReorderingAfterADrop)
{
    struct Case
    {
        QList<int> dragged;
        int dropRow;
        const char* expected;
    };
    // The drop row counts in the order before the move: dragging rows 1 and 3 to 4 places B and D
    // just before E. Dragged rows keep their arranged order, so 3, 1 gives the same result as 1,
    // 3.
    const Case cases[] = {
        {{1, 3}, 4, "A0 C1 B2 D3 E4"},
        {{3, 1}, 4, "A0 C1 B2 D3 E4"},
        {{2, 4}, 0, "C0 E1 A2 B3 D4"},
        {{0, 1}, 5, "C0 D1 E2 A3 B4"},
        {{}, 2, "A0 B1 C2 D3 E4"},
    };
    for (const Case& c : cases) {
        Rows ordered({0, 1, 2, 3, 4});
        CBArrayControllerOrdering::reorderItemsInArrayController(&ordered.controller, c.dragged, c.dropRow, kRank);
        ordered.controller.rearrangeObjects();
        EXPECT_EQ(ordered.shown().toStdString(), c.expected) << "drop at " << c.dropRow;
    }
}
