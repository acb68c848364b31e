#include "mainwindow/CBCollectionView.h"
#include "mainwindow/CBCollectionViewItemMusic.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <deque>
#include <gtest/gtest.h>

// The card view: items made per object through initItem, selection changes told to the delegate,
// double clicks, and the context menu that leaves the selection alone.

namespace {

struct SelectionDelegate : CBCollectionViewDelegate
{
    int changes = 0;
    int doubleClicks = 0;
    void collectionViewSelectionDidChange(CBCollectionView*) override { ++changes; }
    void collectionViewSelectionDoubleClick(CBCollectionView*) override { ++doubleClicks; }
};

// A view as the instant card view is one: it sets up more per item.
class TaggingView : public CBCollectionView
{
protected:
    void initItem(CBCollectionViewItem* item, CBObject* object) override
    {
        CBCollectionView::initItem(item, object);
        item->setObjectName(QStringLiteral("card %1").arg(content().indexOf(object)));
    }
};

void click(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QEvent::Type type = QEvent::MouseButtonPress)
{
    const QPointF local(5, 5);
    QMouseEvent press(type, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(target, &release);
}

class CBCollectionViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            objects.append(&pool.emplace_back());
        view.resize(600, 400);
        view.setDelegate(&delegate);
        view.setContent(objects);
        view.show();
    }

    std::deque<CBObject> pool;
    QList<CBObject*> objects;
    TaggingView view;
    SelectionDelegate delegate;
};

TEST_F(CBCollectionViewTest, EveryItemIsMadeForItsObject)
{
    for (int i = 0; i < 3; ++i) {
        CBCollectionViewItem* item = view.itemAtIndex(i);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->collectible(), objects[i]);
        EXPECT_EQ(item->objectName(), QStringLiteral("card %1").arg(i));
    }
    EXPECT_EQ(view.itemAtIndex(3), nullptr);
}

TEST_F(CBCollectionViewTest, SelectionChangesReachTheDelegate)
{
    struct Case
    {
        const char* name;
        std::function<void(CBCollectionView&)> act;
        QList<int> selection;
        int changes;
    };
    const Case cases[] = {
        {"set in code", [](CBCollectionView& v) { v.setSelectionIndexes({2, 0, 7}); }, {0, 2}, 1},
        {"a click", [](CBCollectionView& v) { click(v.itemAtIndex(1)); }, {1}, 1},
        {"shift-click adds", [](CBCollectionView& v) { click(v.itemAtIndex(1)); click(v.itemAtIndex(2), Qt::ShiftModifier); }, {1, 2}, 2},
        {"shorter content keeps what is left", [](CBCollectionView& v) {
             v.setSelectionIndexes({0, 2});
             v.setContent(v.content().mid(0, 2));
         }, {0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.setContent(objects);
        view.setSelectionIndexes({});
        delegate.changes = 0;
        c.act(view);
        EXPECT_EQ(view.selectionIndexes(), c.selection);
        EXPECT_EQ(delegate.changes, c.changes);
        for (int i = 0; i < view.content().size(); ++i)
            EXPECT_EQ(view.itemAtIndex(i)->isSelected(), c.selection.contains(i)) << i;
    }
}

TEST_F(CBCollectionViewTest, AControlClickOpensTheMenuAndKeepsTheSelection)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Edit"));
    view.setMenu(&menu);
    view.setSelectionIndexes({0});
    delegate.changes = 0;

    click(view.itemAtIndex(2), Qt::ControlModifier);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(view.selectionIndexes(), QList<int>{0});
    EXPECT_EQ(delegate.changes, 0);
    menu.hide();

    click(view.itemAtIndex(2), Qt::NoModifier, QEvent::MouseButtonDblClick);
    EXPECT_EQ(delegate.doubleClicks, 1);
}

// A collection of thousands: the view makes cards for the rows in sight only, hands them on as
// it scrolls, and a hidden view makes none. Each card shows its own object and selection.
TEST(CBCollectionViewScrolling, MakesCardsForTheRowsInSightOnly)
{
    std::deque<CBObject> many(5000);
    QList<CBObject*> objects;
    for (CBObject& object : many)
        objects.append(&object);
    TaggingView view;
    view.resize(600, 400);
    view.setContent(objects);
    EXPECT_EQ(view.itemCount(), 0) << "a hidden view makes no cards";
    view.show();
    // Cards of 150 x 150: four to a row, three rows in sight.
    const int inSight = view.itemCount();
    EXPECT_GT(inSight, 0);
    EXPECT_LE(inSight, 16);
    view.setSelectionIndexes({4999});
    struct Case
    {
        const char* name;
        int scrollTo;
        int index;
    };
    const Case cases[] = {{"the middle", 2600, 2600}, {"the end", 4999, 4999}, {"back to the top", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.scrollToIndex(c.scrollTo);
        EXPECT_LE(view.itemCount(), inSight + 4);
        CBCollectionViewItem* card = view.itemAtIndex(c.index);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->collectible(), objects[c.index]);
        EXPECT_EQ(card->objectName(), QStringLiteral("card %1").arg(c.index));
        EXPECT_EQ(card->isSelected(), c.index == 4999);
        EXPECT_TRUE(view.viewport()->rect().intersects(card->geometry()));
    }
    view.setContent(objects.mid(0, 2));
    EXPECT_EQ(view.itemCount(), 2);
    EXPECT_TRUE(view.selectionIndexes().isEmpty());
}

// Cards in the view paint their own box, grey, darker while selected, over the view's base
// colour (a box that took its parent's role was painted white, selected or not).
TEST(CBCollectionViewCards, CardsShowTheirBoxAndTheSelection)
{
    std::deque<CBObject> objects(2);
    CBCollectionView view;
    view.setItemFactory([] { return new CBCollectionViewItemCard(); });
    view.resize(700, 300);
    view.setContent({&objects[0], &objects[1]});
    view.show();
    view.setSelectionIndexes({1});
    const auto boxColour = [&view](int index) {
        CBCollectionViewItem* card = view.itemAtIndex(index);
        return card ? card->grab().toImage().pixel(8, 108) : QRgb(0);
    };
    EXPECT_EQ(boxColour(0), QColor::fromRgbF(0.9, 0.9, 0.9).rgb());
    EXPECT_EQ(boxColour(1), QColor::fromRgbF(0.7, 0.7, 0.7).rgb());
}

} // namespace
