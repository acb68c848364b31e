/*
 * Checks list cells, thumbnails, the cover flow and some small views at three levels: the values a
 * cell takes in, the rectangles it computes, and the pixels it paints. Geometry is compared with
 * worked numbers. Painting is checked by drawing into an image or grabbing a widget, then sampling
 * points that come mostly from the same geometry methods, so a wrong rectangle can upset both
 * kinds of check. Pictures are solid colours written to a temporary directory, which lets one
 * pixel tell which picture lies there. Mouse, key and menu events are sent directly to the
 * widgets, and their effect is read at once from the model, the selection or a recording handler.
 */
#include "mainwindow/CBCoverFlowView.h"
#include "mainwindow/CBEditControls.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBImageCache.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBSmallViews.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

// The cells of the list and the thumbnails: values, geometry and what they paint.

namespace {

// Saves a picture of one colour in the format its suffix names and returns the full path. A failed
// save is recorded as a test failure but the path is still returned. The directory object must
// outlive each use of the path, since it deletes its files when destroyed.
QString writeImage(const QTemporaryDir& dir, const QString& name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

QVariantList value(const QVariant& icon1, const QString& text)
{
    return {icon1, text};
}

// Compares each channel on its own and ignores alpha. Scaled or smoothed pictures need the
// tolerance: with 40, a red of 220 matches 180 to 255.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// One cell is reused for the whole table, so each row's expectations include what earlier rows
// left behind. The order of the cases matters: "lp.png" stays through three rows because none of
// them carries a first icon.
TEST(CBMainViewCellTest, ValuesKeepWhatAShorterListLeavesOut)
{
    CBObject item;
    CBMainViewCell cell;
    cell.setObjectValue(QVariantList{QStringLiteral("cd.png"), QStringLiteral("Abbey Road"), QStringLiteral("status.png"),
                                     CBVariant(&item)});
    EXPECT_EQ(cell.icon1(), QStringLiteral("cd.png"));
    EXPECT_EQ(cell.text(), QStringLiteral("Abbey Road"));
    EXPECT_EQ(cell.icon2(), QStringLiteral("status.png"));
    EXPECT_EQ(cell.itemRef(), &item);

    struct Case
    {
        const char* name;
        QVariant value;
        QString icon1, text, icon2;
        CBObject* itemRef;
    };
    // A list replaces only the positions it reaches, and a value of the wrong type in such a
    // position clears it. With two elements, the 7 clears icon 1 while icon 2 and the item stay.
    // With three, the 5 clears icon 2, and here the item goes as well.
    const QList<Case> cases = {
        {"two elements keep icon 2 and the item", value(QStringLiteral("lp.png"), QStringLiteral("Help")), "lp.png", "Help",
         "status.png", &item},
        {"a text sets the text alone", QStringLiteral("Plain"), "lp.png", "Plain", "status.png", &item},
        {"a number is ignored", 42, "lp.png", "Plain", "status.png", &item},
        {"an empty list is ignored", QVariantList(), "lp.png", "Plain", "status.png", &item},
        {"a first element that is no image clears icon 1", value(7, QStringLiteral("Seven")), "", "Seven", "status.png", &item},
        {"three elements clear the item", QVariantList{QString(), QStringLiteral("Three"), 5}, "", "Three", "", nullptr},
    };
    for (const Case& c : cases) {
        cell.setObjectValue(c.value);
        EXPECT_EQ(cell.icon1(), c.icon1) << c.name;
        EXPECT_EQ(cell.text(), c.text) << c.name;
        EXPECT_EQ(cell.icon2(), c.icon2) << c.name;
        EXPECT_EQ(cell.itemRef(), c.itemRef) << c.name;
    }
}

TEST(CBMainViewCellTest, TextPlaceLeavesRoomForTheIcons)
{
    struct Case
    {
        const char* name;
        QString icon1, icon2;
        double x;
        double textX, textWidth;
    };
    // Frame 200 wide; the text's width is the frame's less its offset, plus 20.
    const QList<Case> cases = {
        {"no icons: room for a second icon all the same", "", "", 0, 29, 191},
        {"transparent second icon: no room for it", "", "/images/transp.png", 0, 10, 210},
        {"first icon and transparent second", "cd.png", "/images/transp.png", 0, 29, 191},
        {"both icons", "cd.png", "status.png", 0, 48, 172},
        {"an indented row keeps the same width", "cd.png", "status.png", 40, 88, 172},
        {"a fractional indent is cut to a whole point", "", "", 12.5, 41, 191.5},
    };
    for (const Case& c : cases) {
        CBMainViewCell cell;
        cell.setObjectValue(QVariantList{c.icon1, QStringLiteral("T"), c.icon2});
        const QRectF text = cell.textRect(QRectF(c.x, 4, 200, 18));
        EXPECT_DOUBLE_EQ(text.x(), c.textX) << c.name;
        EXPECT_DOUBLE_EQ(text.width(), c.textWidth) << c.name;
        EXPECT_DOUBLE_EQ(text.y(), 4) << c.name;
    }
    CBMainViewCell cell;
    cell.setObjectValue(QVariantList{QStringLiteral("a.png"), QStringLiteral("T"), QStringLiteral("b.png")});
    // Icon 1 sits 5 points in and is 16 wide, and icon 2 follows 5 points after it: 10 + 5 + 16 +
    // 5 = 36. Without a first icon, icon 2 moves up to 6 points in, at 16.
    EXPECT_EQ(cell.icon1Rect(QRectF(10, 0, 100, 18)), QRectF(15, 0, 16, 16));
    EXPECT_EQ(cell.icon2Rect(QRectF(10, 0, 100, 18)), QRectF(36, 0, 16, 16));
    cell.setObjectValue(QVariantList{QString(), QStringLiteral("T"), QStringLiteral("b.png")});
    EXPECT_EQ(cell.icon2Rect(QRectF(10, 0, 100, 18)), QRectF(16, 0, 16, 16));
}

TEST(CBMainViewCellTest, PaintsIconsWhereTheyBelong)
{
    QTemporaryDir dir;
    const QString red = writeImage(dir, QStringLiteral("red.png"), {16, 16}, Qt::red);
    // Twice the size of an icon's place, so the cell has to scale it down to 16. That is why the
    // blue is compared with a tolerance and the red exactly.
    const QString blue = writeImage(dir, QStringLiteral("blue.png"), {32, 32}, Qt::blue);
    CBMainViewCell cell;
    cell.setObjectValue(QVariantList{red, QString(), blue});
    QImage canvas(120, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        cell.drawWithFrame(&painter, QRectF(20, 2, 100, 18), false);
    }
    // The frame starts at (20, 2), and 8 is half an icon: the points are the middle of icon 1, the
    // middle of icon 2 and a spot in the 5 point margin before icon 1, which must stay white.
    EXPECT_EQ(canvas.pixelColor(20 + 5 + 8, 2 + 8), QColor(Qt::red));
    EXPECT_TRUE(near(canvas.pixelColor(20 + 26 + 8, 2 + 8), Qt::blue));
    EXPECT_EQ(canvas.pixelColor(20 + 2, 2 + 8), QColor(Qt::white));
}

TEST(CBLevelIndicatorCellTest, TheDelegateDecidesEditing)
{
    // Allows editing in one row and records each row it is asked about, so the test sees both the
    // answer's effect and how often the question is put.
    struct Delegate : CBLevelIndicatorCellDelegate
    {
        int editableRow = -1;
        QList<int> asked;
        bool levelIndicatorCellIsEditable(CBLevelIndicatorCell*, const QModelIndex& row) override
        {
            asked << row.row();
            return row.row() == editableRow;
        }
    };
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row, 0), 1);
    CBLevelIndicatorCell cell;
    EXPECT_TRUE(cell.isHighlighted(false)); // without a delegate, always
    EXPECT_TRUE(cell.isEditable(QModelIndex()));

    Delegate delegate;
    delegate.editableRow = 1;
    cell.setDelegate(&delegate);
    // Once a delegate is set, the flag passed in decides, where without one the answer was true
    // even for false.
    EXPECT_FALSE(cell.isHighlighted(false));
    EXPECT_TRUE(cell.isHighlighted(true));

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 18);
    // A click on the fourth star.
    const double x = cell.starRect(QRectF(option.rect), 3).center().x();
    for (int row : {0, 1}) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 9), QPointF(x, 9), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        cell.editorEvent(&release, &model, option, model.index(row, 0));
    }
    // One question for each click, in order. Row 0 is refused and keeps its 1, and row 1 is
    // allowed and becomes 4.
    EXPECT_EQ(delegate.asked, QList<int>({0, 1}));
    EXPECT_EQ(model.index(0, 0).data().toInt(), 1);
    EXPECT_EQ(model.index(1, 0).data().toInt(), 4);
    // Two of five stars: the first filled, the last an empty place.
    QImage canvas(100, 18, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        QStyleOptionViewItem paintOption = option;
        model.setData(model.index(2, 0), 2);
        cell.paint(&painter, paintOption, model.index(2, 0));
    }
    // Lightness runs from 0 to 255 on a white canvas: a filled star must be clearly darker at its
    // middle, while the empty place, sampled 3 points off its middle, must stay nearly white.
    EXPECT_LT(canvas.pixelColor(cell.starRect(QRectF(option.rect), 0).center().toPoint()).lightness(), 160);
    EXPECT_GT(canvas.pixelColor(cell.starRect(QRectF(option.rect), 4).center().toPoint() + QPoint(3, 3)).lightness(), 200);
    // Positions outside the stars are held to the range 0 to 5: 1000 in a cell 100 wide still
    // gives 5.
    EXPECT_EQ(cell.valueAtX(0, 100), 0);
    EXPECT_EQ(cell.valueAtX(1000, 100), 5);
}

TEST(CBPaddedTextCellTest, TwelvePointsWiderAndTheNoTypeCellIsNotEditable)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("Some text"));
    QStyleOptionViewItem option;
    QStyledItemDelegate plain;
    CBPaddedTextCell padded;
    // Measured against Qt's own delegate with the same option and index, so the 12 points hold
    // whatever font the machine uses.
    EXPECT_EQ(padded.sizeHint(option, model.index(0, 0)).width(), plain.sizeHint(option, model.index(0, 0)).width() + 12);
    QWidget parent;
    CBPaddedTextNoTypeCell noType;
    EXPECT_EQ(noType.createEditor(&parent, option, model.index(0, 0)), nullptr);
    QWidget* editor = padded.createEditor(&parent, option, model.index(0, 0));
    EXPECT_NE(editor, nullptr);
}

TEST(CBPaddedTextCellTest, EscapeInACellPutsTheOldTextBack)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("Abbey Road"));
    QTableView view;
    CBPaddedTextCell cell(true);
    view.setItemDelegate(&cell);
    view.setModel(&model);
    view.show();
    view.edit(model.index(0, 0));
    // The cell creates its editor as a child of the view, so the field can be found there once
    // editing has begun. Opening it must also have stored the cell's text as the old text.
    auto* field = view.findChild<CBAutocompleteTextField*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->oldText(), QStringLiteral("Abbey Road"));
    QTest::keyClicks(field, QStringLiteral("xyz"));
    QTest::keyClick(field, Qt::Key_Escape);
    // The typed letters never reach the model: Escape ends the edit without committing it.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("Abbey Road"));

    // On its own (no view to revert it) the field itself puts the text back.
    CBAutocompleteTextField alone(false);
    alone.setText(QStringLiteral("Let It Be"));
    // No cell fills in the old text here, so the test does. Without it the field would have
    // nothing to go back to.
    alone.setOldText(QStringLiteral("Let It Be"));
    QTest::keyClicks(&alone, QStringLiteral(" Naked"));
    QTest::keyClick(&alone, Qt::Key_Escape);
    EXPECT_EQ(alone.text(), QStringLiteral("Let It Be"));
}

TEST(CBImageBrowserCellTest, ImageFrameGeometry)
{
    struct Case
    {
        const char* name;
        QRectF frame;
        QSizeF image;
        QRectF expected;
    };
    // Frame 120 square: inset (6, 6, 108, 103), area (10, 10, 100, 95).
    const QList<Case> cases = {
        // Limited by height: 95 × 0.87 = 82.65 high, 41.325 wide, centred across; 11.4 free below.
        {"portrait", {0, 0, 120, 120}, {100, 200}, {39, 10, 42, 83}},
        // Limited by width: 87 wide, 43.5 high, at the area's left.
        {"landscape", {0, 0, 120, 120}, {200, 100}, {10, 50, 87, 44}},
        {"square in a wide cell", {0, 0, 220, 120}, {50, 50}, {68, 10, 83, 83}},
        {"moved with the cell", {100, 200, 120, 120}, {200, 100}, {110, 250, 87, 44}},
        {"zero width", {0, 0, 120, 120}, {0, 100}, {}},
        {"zero height", {0, 0, 120, 120}, {100, 0}, {}},
        {"no room in the cell", {0, 0, 12, 16}, {100, 100}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBImageBrowserCell::imageFrame(c.frame, c.image), c.expected) << c.name;
    // The inset leaves 6 points at the left, top and right and 11 at the bottom.
    EXPECT_EQ(CBImageBrowserCell::imageInsetFrame(QRectF(0, 0, 120, 120)), QRectF(6, 6, 108, 103));
    // The shadow's frame is the image's frame grown by one point on each side.
    EXPECT_EQ(CBImageBrowserCell::shadowFrame(QRectF(0, 0, 120, 120), QRectF(10, 50, 87, 44)), QRectF(9, 49, 89, 46));
    EXPECT_EQ(CBImageBrowserView::tileSizeForScale(1.0), QSize(458, 120));
    // Fractions are cut: 458 × 1.337 = 612.3 gives 612. The height fits 100 times the scale plus a
    // fixed 20: 133.7 + 20 = 153.7 gives 153, and 120 at scale 1.
    EXPECT_EQ(CBImageBrowserView::tileSizeForScale(1.337), QSize(612, 153));
}

TEST(CBImageBrowserViewTest, PaintsShelfCoverAndShadow)
{
    QTemporaryDir dir;
    // The cache is shared by the whole process, so it is emptied to keep pictures loaded by
    // earlier tests out of this one.
    CBImageCache::clear();
    const QString cover = writeImage(dir, QStringLiteral("cover.png"), {200, 100}, QColor(220, 30, 30));
    const QString shelf = writeImage(dir, QStringLiteral("shelf.png"), {458, 100}, QColor(30, 160, 60));
    QStandardItemModel model(2, 2);
    // Column 0 holds the title and column 1 the path of the picture. The second row's file does
    // not exist, so painting also has to get past a cover that cannot be loaded.
    model.setData(model.index(0, 0), QStringLiteral("Wide"));
    model.setData(model.index(0, 1), cover);
    model.setData(model.index(1, 0), QStringLiteral("Missing"));
    model.setData(model.index(1, 1), dir.filePath(QStringLiteral("none.png")));

    CBImageBrowserView view;
    view.setModel(&model);
    view.setBackgroundImage(shelf);
    view.setBgImageSize(1.0);
    view.setShadowsOn(true);
    view.resize(400, 300);
    view.show();
    // Lets the pending show and layout events run, so that the grab and visualRect see the final
    // positions.
    QApplication::processEvents();
    const QImage shot = view.viewport()->grab().toImage();

    const QRect cell = view.visualRect(model.index(0, 0));
    ASSERT_EQ(cell.size(), QSize(120, 120));
    // Computed with the picture's true size, 200 by 100, and the cell's place in the view, so the
    // sample points follow the cell wherever the layout puts it.
    const QRectF image = CBImageBrowserCell::imageFrame(cell, QSizeF(200, 100));
    EXPECT_TRUE(near(shot.pixelColor(image.center().toPoint()), QColor(220, 30, 30)));
    // The dark frame shows just outside the image, the shadow below and right of it.
    EXPECT_TRUE(near(shot.pixelColor(int(image.left()) - 1, int(image.center().y())), Qt::black, 70));
    // The shelf's green is 160, so a lower value here means that something dark was painted over
    // it.
    const QColor shadow = shot.pixelColor(int(image.right()) + 2, int(image.bottom()) + 2);
    EXPECT_LT(shadow.green(), 160);
    // The shelf fills what no cover covers.
    EXPECT_TRUE(near(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(30, 160, 60)));
}

TEST(CBImageBrowserViewTest, RightClickSelectsThenShowsTheTableMenu)
{
    QStandardItemModel model(3, 2);
    CBImageBrowserView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QList<QPoint> menus;
    view.setTableMenuHandler([&](const QPoint& at) { menus << at; });
    const QPoint inThird = view.visualRect(model.index(2, 0)).center();

    // Sent to the viewport, where an item view receives its context menu events. While the view is
    // not the main browser, the click still selects the row but the handler stays silent.
    QContextMenuEvent notMain(QContextMenuEvent::Mouse, inThird, view.viewport()->mapToGlobal(inThird));
    QApplication::sendEvent(view.viewport(), &notMain);
    EXPECT_TRUE(menus.isEmpty());
    EXPECT_EQ(view.selectionIndexes(), QList<int>({2}));

    // The selection is moved away first, so that finding row 2 again proves the second click
    // selected it too.
    view.setSelectionIndexes({0});
    view.setIsMainBrowser(true);
    QContextMenuEvent main(QContextMenuEvent::Mouse, inThird, view.viewport()->mapToGlobal(inThird));
    QApplication::sendEvent(view.viewport(), &main);
    EXPECT_EQ(menus.size(), 1);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({2}));
}

TEST(CBCoverFlowViewTest, TheSelectedCoverIsInFrontOnBlack)
{
    QTemporaryDir dir;
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    QStandardItemModel model(int(colours.size()), 2);
    for (int i = 0; i < colours.size(); ++i) {
        model.setData(model.index(i, 0), QStringLiteral("Album %1").arg(i));
        model.setData(model.index(i, 1), writeImage(dir, QStringLiteral("c%1.png").arg(i), {300, 300}, colours[i]));
    }
    CBCoverFlowView view;
    view.setModel(&model);
    view.resize(600, 300);
    view.setSelectedIndex(2);
    QList<int> chosen;
    // Set after the first selection, so the list starts empty and holds just what the click below
    // reports.
    view.setSelectionHandler([&](int index) { chosen << index; });

    QImage shot = view.grab().toImage();
    // A slot is the rectangle a cover takes in the view, and it is empty for a cover that is not
    // laid out. That is why emptiness is ruled out before sampling its middle.
    const QRect front = view.coverSlot(2);
    ASSERT_FALSE(front.isEmpty());
    EXPECT_TRUE(near(shot.pixelColor(front.center()), Qt::blue));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));
    // The front cover lies over its neighbours where they overlap.
    const QRect left = view.coverSlot(1);
    ASSERT_FALSE(left.isEmpty());
    EXPECT_TRUE(front.intersects(left) || left.right() < front.left());
    EXPECT_EQ(view.indexAt(front.center()), 2);

    // A click on a neighbour brings it to the front and tells the handler.
    const QPoint onRight = view.coverSlot(3).center() + QPoint(view.coverSlot(3).width() / 3, 0);
    QMouseEvent press(QEvent::MouseButtonPress, onRight, view.mapToGlobal(onRight), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(view.selectedIndex(), 3);
    EXPECT_EQ(chosen, QList<int>({3}));
    // Selecting moves the covers, so both the picture and the slot must be taken again.
    shot = view.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(view.coverSlot(3).center()), Qt::yellow));

    // Covers past the edge are not laid out at all.
    model.setRowCount(400);
    view.setSelectedIndex(0);
    EXPECT_TRUE(view.coverSlot(399).isEmpty());
}

TEST(CBSmallViewsTest, BackgroundsAndSplitView)
{
    CBBackgroundView background;
    background.resize(20, 20);
    EXPECT_EQ(background.grab().toImage().pixelColor(10, 10).rgb(), CBBackgroundView::defaultColor().rgb());
    EXPECT_EQ(background.bgColor(), CBBackgroundView::defaultColor());

    CBImageBackgroundView pattern;
    pattern.setBackgroundImage(QString());
    EXPECT_EQ(pattern.backgroundColor().color(), QColor(Qt::white));

    // Counts the resizes handed to it. Its answer of true offers to do the resizing, so a count of
    // 0 must come from the split view's ignore switch and not from the delegate declining.
    struct Delegate : CBSplitViewDelegate
    {
        bool answers = true;
        int resizes = 0;
        bool answersResizeSubviews() const override { return answers; }
        void splitViewResizeSubviewsWithOldSize(CBSplitView*, const QSize&) override { ++resizes; }
    };
    CBSplitView split(Qt::Horizontal);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(400, 100);
    split.setSizes({150, 245});
    split.show();
    QApplication::processEvents();
    Delegate delegate;
    // Set after the view is shown and its events have run, so the first layout is not counted.
    split.setTheDelegate(&delegate);
    split.setIgnoreDelegateResize(true);
    // Read back and not assumed to be 150, because a splitter may adjust the sizes it was given to
    // fit its width.
    const int first = split.sizes().first();
    split.resize(600, 100);
    QApplication::processEvents();
    // The 200 extra points went to the second pane, and the first kept its width without the
    // delegate's help.
    EXPECT_EQ(split.sizes().first(), first);
    EXPECT_EQ(delegate.resizes, 0);
    split.setIgnoreDelegateResize(false);
    split.resize(500, 100);
    // A visible widget gets its resize event within the call, so no event processing is needed.
    // Exactly one call is expected.
    EXPECT_EQ(delegate.resizes, 1);
    // The image starts 15 points right of the frame's left edge and 2 below its top: 0 + 15 and 10
    // + 2.
    EXPECT_EQ(CBPrefCell::imageOrigin(QRectF(0, 10, 100, 30)), QPointF(15, 12));
    // The title is the same in both calls, so the image name alone decides whether the cell is a
    // group heading.
    EXPECT_TRUE(CBPrefCell::isGroupCell(QString(), QStringLiteral("General")));
    EXPECT_FALSE(CBPrefCell::isGroupCell(QStringLiteral("a.png"), QStringLiteral("General")));
}
