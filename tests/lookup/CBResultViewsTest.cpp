// The result list views: the outline's retry that runs once at a time, its spinner, context menu
// and focus flag; the reload cell's and the badged cell's geometry as values; where the reload
// cell shows its spinner; the instant-search tile.

#include "CBDebugLogCatcher.h"

#include "lookup/CBBadgedTextCell.h"
#include "lookup/CBInstantSearchResult.h"
#include "lookup/CBInstantViewItem.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBReloadCell.h"
#include "lookup/CBSearchResult.h"
#include "lookup/CBSearchResultsModel.h"
#include "lookup/CBSearchTab.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// A failed row that counts its retries instead of searching.
class CountingResult : public CBSearchResult
{
public:
    // Counting is all a retry does here: the return code stays as it is, so the row goes on
    // counting as failed and a second click could retry it again if nothing else held it back.
    void retrySearch() override { ++retries; }
    int retries = 0;
};

QMouseEvent press(const QPoint& at)
{
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(at), QPointF(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
}

// Writes a rectangle as "x,y widthxheight", so one comparison checks all four numbers and a
// failure shows them together.
std::string rect(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(CBResultViewsTest, TheReloadIconAndTextSitInTheCellAsDrawn)
{
    // The cell starts away from 0,0 so that a forgotten offset would show. The icon is 14 square
    // at the cell's left edge, one down (20 + 1 = 21). The text starts 16 further right (10 + 14 +
    // 2 = 26) and keeps the rest of the width, 100 - 16 = 84.
    const QRect cell(10, 20, 100, 18);
    EXPECT_EQ(CBReloadCell::iconRect(cell), QRect(10, 21, 14, 14));
    EXPECT_EQ(CBReloadCell::textRect(cell), QRect(26, 20, 84, 18));
}

TEST(CBResultViewsTest, TheBadgeIsSizedToItsNumberAndMoreDigitsTakeTheRoomFromTheText)
{
    // The badge is the number's width plus 10 and ends 5 short of the cell's right edge: 7 + 10 =
    // 17, and 100 - 5 - 17 = 78. Its height is the number's, centred: (20 - 13) / 2 = 3.5. The
    // number starts 6 inside the badge, at 84, and the text runs up to the badge.
    const QRectF cell(0, 0, 100, 20);
    const CBBadgedTextCell::Geometry one = CBBadgedTextCell::geometry(cell, QSizeF(7, 13));
    EXPECT_EQ(rect(one.badge), "78,3.5 17x13");
    EXPECT_EQ(rect(one.text), "0,0 78x20");
    EXPECT_EQ(one.number, QPointF(84, 3.5));
    EXPECT_EQ(one.radius, 9);

    // Three digits of the same width: 21 + 10 = 31 wide, starting at 100 - 5 - 31 = 64, so the
    // text shrinks from 78 to 64 while the badge's right edge stays at 95.
    const CBBadgedTextCell::Geometry three = CBBadgedTextCell::geometry(cell, QSizeF(21, 13));
    EXPECT_EQ(rect(three.badge), "64,3.5 31x13");
    EXPECT_EQ(rect(three.text), "0,0 64x20");
    EXPECT_EQ(three.number, QPointF(70, 3.5));

    // With the real font: the badge of 123 starts left of the badge of 3 by as much as it is
    // wider, and the text loses just that.
    const QSizeF small = CBBadgedTextCell::numberSize(3);
    const QSizeF large = CBBadgedTextCell::numberSize(123);
    ASSERT_GT(large.width(), small.width());
    const auto a = CBBadgedTextCell::geometry(cell, small);
    const auto b = CBBadgedTextCell::geometry(cell, large);
    // Digit widths depend on the fonts installed, so the differences between the two badges are
    // compared, not fixed positions.
    const qreal grown = large.width() - small.width();
    EXPECT_DOUBLE_EQ(a.badge.x() - b.badge.x(), grown);
    EXPECT_DOUBLE_EQ(b.badge.width() - a.badge.width(), grown);
    EXPECT_DOUBLE_EQ(a.text.width() - b.text.width(), grown);
    EXPECT_TRUE(CBBadgedTextCell::badgeFont().bold());
    // A font whose size was set in pixels reports -1 here, so this also holds the badge font to a
    // size in points.
    EXPECT_EQ(CBBadgedTextCell::badgeFont().pointSizeF(), 11);
    EXPECT_GT(CBBadgedTextCell::numberSize(0).width(), 0) << "a badge of 0 is drawn as \"0\"";
}

TEST(CBResultViewsTest, TheBadgeColoursFollowHighlightAndKeyWindow)
{
    // A colour found nowhere else in the table, so the first case passes only if the number takes
    // the focus colour handed in.
    const QColor focus(10, 20, 200);
    struct Case
    {
        bool highlighted;
        bool key;
        QColor fill;
        QColor number;
    };
    // Highlighting swaps the roles: a highlighted badge is white with a coloured number, any other
    // is coloured with a white number. The key flag then picks which colour. The expected values
    // are built from the same fractions because QColor compares 16-bit components: 0.663 is kept
    // as 43450, while the 8-bit 169 would become 43433.
    const Case cases[] = {
        {true, true, Qt::white, focus},
        {true, false, Qt::white, QColor::fromRgbF(0.6f, 0.663f, 0.796f)},
        {false, true, QColor::fromRgbF(0.596f, 0.659f, 0.792f), Qt::white},
        {false, false, QColor::fromRgbF(0.706f, 0.706f, 0.706f), Qt::white},
    };
    for (const Case& c : cases) {
        const CBBadgedTextCell::Colors colours = CBBadgedTextCell::colors(c.highlighted, c.key, focus);
        EXPECT_EQ(colours.fill, c.fill) << c.highlighted << c.key;
        EXPECT_EQ(colours.number, c.number) << c.highlighted << c.key;
        EXPECT_EQ(colours.fill.alphaF(), 1.0);
    }
}

TEST(CBResultViewsTest, TwoClicksOnTheReloadIconStartOneRetryUntilTheRowIsReloaded)
{
    CBSearchTab tab;
    auto failed = std::make_shared<CountingResult>();
    // Any code but 0 would not do as a stand for success: the end of this test sets 0, and the
    // cell then no longer hands out the row.
    failed->setReturnCode(5);
    failed->shouldHideCheckBox = true;
    failed->details().insert(QStringLiteral("seriesIssue"), QStringLiteral("Search failed (Server error)"));
    tab.setSearchResults({failed});
    // Made without a parent, so the pane belongs to the test. Being declared after the tab, it is
    // destroyed before it.
    std::unique_ptr<QWidget> pane(tab.makeResultsPane(nullptr, false));
    pane->resize(600, 300);
    CBOutlineView* outline = tab.resultOutlineView();
    CBSearchResultsModel* model = tab.resultsModel();
    const int titleColumn = model->columnOfIdentifier(QStringLiteral("title"));
    ASSERT_GE(titleColumn, 0);
    const QModelIndex title = model->index(0, titleColumn);
    auto* cell = dynamic_cast<CBReloadCell*>(outline->itemDelegateForColumn(titleColumn));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->searchResult(title), failed.get());

    // The option stands in for what the view passes to its delegate: the rectangle the click is
    // measured against and the outline whose searching flag is raised. The icon lies at 40,1 and
    // is 14 square, so its centre is 46,7.
    QStyleOptionViewItem option;
    option.rect = QRect(40, 0, 120, 18);
    option.widget = outline;
    QMouseEvent onIcon = press(CBReloadCell::iconRect(option.rect).center());
    cell->editorEvent(&onIcon, model, option, title);
    // The same press again with no reload between: the first one has raised the outline's
    // searching flag, and while that is up no second retry may start.
    cell->editorEvent(&onIcon, model, option, title);
    EXPECT_EQ(failed->retries, 1);
    EXPECT_TRUE(outline->isSearching());

    // A click beside the icon is no retry.
    outline->setIsSearching(false);
    // The flag had to be lowered first, or it would stop the retry by itself and the click's
    // position would go untested. The text area starts at x 56, well clear of the icon.
    QMouseEvent onText = press(CBReloadCell::textRect(option.rect).center());
    cell->editorEvent(&onText, model, option, title);
    EXPECT_EQ(failed->retries, 1);

    // Once the row is reloaded a retry may run again.
    outline->setIsSearching(true);
    // Reloading the row is what lowers the flag. Without that, one retry would block the icon for
    // good.
    tab.reloadOutlineviewForItem(failed.get(), false);
    EXPECT_FALSE(outline->isSearching());
    cell->editorEvent(&onIcon, model, option, title);
    EXPECT_EQ(failed->retries, 2);

    // A row that did not fail draws as a plain cell and has nothing to retry.
    failed->setReturnCode(0);
    EXPECT_EQ(cell->searchResult(title), nullptr);
}

TEST(CBResultViewsTest, TheSpinnerShowsOnlyInTheResultsOutlineWhileTheRowLoads)
{
    CBSearchTab tab;
    auto loading = std::make_shared<CBSearchResult>();
    loading->isLoadingCell = true;
    tab.setSearchResults({loading});
    std::unique_ptr<QWidget> pane(tab.makeResultsPane(nullptr, false));
    CBOutlineView* outline = tab.resultOutlineView();
    const int titleColumn = tab.resultsModel()->columnOfIdentifier(QStringLiteral("title"));
    auto* cell = dynamic_cast<CBReloadCell*>(outline->itemDelegateForColumn(titleColumn));
    ASSERT_TRUE(cell);
    // The format needs an alpha channel: after a transparent fill, any pixel with alpha above 0
    // was painted by the cell. The fill matters because a new QImage holds undefined pixels.
    QImage canvas(200, 20, QImage::Format_ARGB32);
    QStyleOptionViewItem option;
    option.rect = QRect(30, 2, 150, 18);

    // Into a plain outline: neither spinner nor icon.
    QTreeView plain;
    // The cell learns from the option's widget which view it paints into, so a plain tree view
    // with the same loading row tests that choice alone.
    option.widget = &plain;
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        cell->paint(&painter, option, tab.resultsModel()->index(0, titleColumn));
    }
    EXPECT_FALSE(outline->isProgressIndicatorShown());
    const QRect icon = CBReloadCell::iconRect(option.rect);
    bool iconDrawn = false;
    // QRect's bottom and right are the last pixels inside, hence the <=. The icon covers columns
    // 30 to 43 and rows 3 to 16.
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            iconDrawn = iconDrawn || qAlpha(canvas.pixel(x, y)) != 0;
    EXPECT_FALSE(iconDrawn);

    option.widget = outline;
    {
        QPainter painter(&canvas);
        // Painting has a side effect here: it brings up the outline's spinner, a widget of its own
        // laid over the icon's place, which is why its geometry is checked and not the canvas.
        cell->paint(&painter, option, tab.resultsModel()->index(0, titleColumn));
    }
    ASSERT_TRUE(outline->progressIndicator());
    EXPECT_TRUE(outline->isProgressIndicatorShown());
    EXPECT_EQ(outline->progressIndicator()->geometry(), icon);
    outline->hideProgressIndicator();
    EXPECT_FALSE(outline->isProgressIndicatorShown());
}

TEST(CBResultViewsTest, TheContextMenuHidesItsItemsWhileNotEnabled)
{
    CBOutlineView outline;
    QMenu menu(QStringLiteral("Favorites"));
    menu.addAction(QStringLiteral("One"));
    menu.addAction(QStringLiteral("Two"));
    outline.setMenuEnabled(false);
    // Called by hand, as no menu is popped up. The same menu is opened again below with the flag
    // on, so items hidden once must be made visible again.
    outline.menuWillOpen(&menu);
    for (QAction* action : menu.actions())
        EXPECT_FALSE(action->isVisible());
    outline.setMenuEnabled(true);
    outline.menuWillOpen(&menu);
    for (QAction* action : menu.actions())
        EXPECT_TRUE(action->isVisible());
}

TEST(CBResultViewsTest, SelectingAResultEnablesTheMenuOnlyForAnAlbumWithVersions)
{
    CBSearchTab tab;
    auto single = std::make_shared<CBSearchResult>();
    auto album = std::make_shared<CBSearchResult>();
    CBSearchResult::Results children;
    children.push_back(std::make_unique<CBSearchResult>());
    // The album owns its versions through unique pointers, so the list has to be moved in. The tab
    // shares ownership of the top rows instead.
    album->setChildren(std::move(children));
    album->hasChildren = true;
    album->isLoaded = true;
    tab.setSearchResults({single, album});
    std::unique_ptr<QWidget> pane(tab.makeResultsPane(nullptr, false));
    CBOutlineView* outline = tab.resultOutlineView();
    outline->selectRow(0);
    EXPECT_EQ(tab.selectedSearchResult(), single.get());
    EXPECT_FALSE(outline->menuEnabled());
    outline->selectRow(1);
    EXPECT_EQ(tab.selectedSearchResult(), album.get());
    EXPECT_TRUE(outline->menuEnabled());
    // Rows are counted across levels as they are seen: the single is 0, the album 1, and its one
    // version becomes row 2 once the album is open.
    outline->expand(tab.resultsModel()->indexOfResult(album.get()));
    EXPECT_EQ(outline->numberOfRows(), 3);
    EXPECT_EQ(outline->rowOfIndex(tab.resultsModel()->indexOfResult(album->children().first())), 2);
}

TEST(CBResultViewsTest, TheFocusFlagFollowsTheKeyboardFocus)
{
    CBOutlineView outline;
    EXPECT_FALSE(outline.isFirstResponder());
    // The events are sent straight to the outline, which is not shown and so could not get the
    // real keyboard focus. sendEvent returns after delivery, so the flag can be read at once.
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(&outline, &in);
    EXPECT_TRUE(outline.isFirstResponder());
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&outline, &out);
    EXPECT_FALSE(outline.isFirstResponder());
}

TEST(CBResultViewsTest, AnInstantTileShowsItsCoverAndGreysWhileSelected)
{
    CBInstantViewItem tile;
    EXPECT_EQ(tile.box()->objectName(), QStringLiteral("box"));
    EXPECT_EQ(tile.boxColor(), QColor(Qt::white));
    tile.setSelected(true);
    EXPECT_EQ(tile.boxColor(), QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    tile.setSelected(false);
    EXPECT_EQ(tile.boxColor(), QColor(Qt::white));

    auto suggestion = std::make_shared<CBInstantSearchResult>();
    suggestion->setConnectName(QStringLiteral("Blue Hour"));
    suggestion->setBPID(QStringLiteral("77"));
    tile.setSearchResult(suggestion);
    {
        // The catcher lives for this one update, so the text found must come from it. Name and
        // BPID of the suggestion both appear in the message.
        CBDebugLogCatcher log;
        tile.updateItem();
        EXPECT_TRUE(log.text().contains(QStringLiteral("NO COVER DATA *** Blue Hour [77]")));
    }
    EXPECT_TRUE(tile.coverView()->pixmap().isNull());

    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    suggestion->setCoverData(png);
    // The tile still holds the same suggestion, so new cover data needs another updateItem but no
    // second setSearchResult.
    tile.updateItem();
    EXPECT_FALSE(tile.coverView()->pixmap().isNull());

    // Any other object shows nothing.
    CBInstantViewItem other;
    other.setSearchResult(std::make_shared<CBSearchResult>());
    other.updateItem();
    EXPECT_TRUE(other.coverView()->pixmap().isNull());
}

TEST(CBResultViewsTest, TheLoadingRowGivesWayToTheVersionsInAnOpenAlbum)
{
    CBSearchTab tab;
    auto album = std::make_shared<CBSearchResult>();
    album->hasChildren = true;
    album->details().insert(QStringLiteral("title"), QStringLiteral("A"));
    auto loading = std::make_unique<CBSearchResult>();
    loading->isLoadingCell = true;
    // Taken before the move, which leaves the unique pointer empty; the row is needed below to
    // recognise it in the outline.
    CBSearchResult* loadingRow = loading.get();
    album->setLoadingChild(std::move(loading));
    auto other = std::make_shared<CBSearchResult>();
    tab.setSearchResults({album, other});
    std::unique_ptr<QWidget> pane(tab.makeResultsPane(nullptr, false));
    CBOutlineView* outline = tab.resultOutlineView();
    CBSearchResultsModel* model = tab.resultsModel();
    // Opened while it has just the loading row: album, loading row and the other result make 3
    // rows.
    outline->expand(model->indexOfResult(album.get()));
    ASSERT_EQ(outline->numberOfRows(), 3);
    EXPECT_EQ(model->resultOfIndex(outline->indexOfRow(1)), loadingRow);
    EXPECT_TRUE(tab.usesReloadCell(QStringLiteral("title"), loadingRow));

    CBSearchResult::Results versions;
    for (int i = 0; i < 3; ++i)
        versions.push_back(std::make_unique<CBSearchResult>());
    album->setChildren(std::move(versions));
    album->isLoaded = true;
    // The versions and the loaded mark are both in place before the reload, which has to swap the
    // rows without closing the album the user opened.
    tab.reloadOutlineviewForItem(album.get(), false);
    EXPECT_TRUE(outline->isExpanded(model->indexOfResult(album.get())));
    // The album, its 3 versions and the other result. Row 1, where the loading row was, now holds
    // the first version, and the other result has moved from row 2 to row 4.
    ASSERT_EQ(outline->numberOfRows(), 5);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(model->resultOfIndex(outline->indexOfRow(row)), album->children().at(row - 1));
    EXPECT_EQ(model->resultOfIndex(outline->indexOfRow(4)), other.get());
}
