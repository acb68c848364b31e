/*
 * Counts which rows a Qt item view asks for when it paints over a controller-backed item model.
 * Every row object records its number in a shared set when its label is read, so the test clears
 * that set, forces a repaint and inspects what was added. The same steps run against a flat table
 * and an outline, first at the top of the list and then scrolled to the middle.
 */
#include "CBTestEventLoop.h"

#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A view over 50,000 rows reads the rows it shows, not the list.

namespace {

class ViewTestRow : public CBObject
{
    CB_OBJECT(ViewTestRow)
public:
    explicit ViewTestRow(int number = 0) : m_number(number) {}
    int number() const { return m_number; }
    QString label() const
    {
        // A set rather than a counter, so a row read several times in one paint counts once;
        // static, so this const getter can still record.
        readRows.insert(m_number);
        return QStringLiteral("Row %1").arg(m_number);
    }
    static inline QSet<int> readRows;

private:
    int m_number;
};

constexpr int kRows = 50000;
constexpr int kVisible = 30;
constexpr int kRowHeight = 20;

} // namespace

CB_REGISTER_CLASS(ViewTestRow, CBObject)
{
    cls.addKey(QStringLiteral("label"), &ViewTestRow::label);
}

TEST(CBControllerItemModelView, AViewOf30RowsReadsAbout30)
{
    // Owns the rows, while objects holds plain pointers to them. Declared before both controllers,
    // it is destroyed after them.
    std::vector<std::unique_ptr<ViewTestRow>> rows;
    QList<CBObject*> objects;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(std::make_unique<ViewTestRow>(i));
        objects.append(rows.back().get());
    }
    const QList<CBItemModelColumn> columns = {{QStringLiteral("label"), {}, QStringLiteral("Label"), false}};

    struct Case
    {
        const char* name;
        std::function<std::pair<std::unique_ptr<QAbstractItemModel>, std::unique_ptr<QAbstractItemView>>()> make;
    };
    CBArrayController arrayController;
    arrayController.setContent(objects);
    CBTreeController treeController;
    treeController.setContent(objects);
    const Case cases[] = {
        {"a table over an array controller",
         [&] {
             auto model = std::make_unique<CBArrayItemModel>(&arrayController, columns);
             auto view = std::make_unique<QTableView>();
             view->verticalHeader()->setDefaultSectionSize(kRowHeight);
             view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
             view->setModel(model.get());
             // A pair destroys its second member first, so the view goes before the model it
             // points at.
             return std::pair<std::unique_ptr<QAbstractItemModel>, std::unique_ptr<QAbstractItemView>>(std::move(model),
                                                                                                        std::move(view));
         }},
        {"an outline over a tree controller",
         [&] {
             auto model = std::make_unique<CBTreeItemModel>(&treeController, columns);
             auto view = std::make_unique<QTreeView>();
             // The tree view then measures one row and applies that height to the rest, instead of
             // asking all 50,000 for a size.
             view->setUniformRowHeights(true);
             view->setModel(model.get());
             return std::pair<std::unique_ptr<QAbstractItemModel>, std::unique_ptr<QAbstractItemView>>(std::move(model),
                                                                                                        std::move(view));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [model, view] = c.make();
        ASSERT_EQ(model->rowCount(), kRows);
        ViewTestRow::readRows.clear();
        // Fixed scroll bar policies keep a bar from appearing or vanishing during the resize,
        // which would upset the height sum below.
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(400, 200);
        view->show();
        processEventsUntil([&] { return !ViewTestRow::readRows.isEmpty(); });
        // Make the viewport exactly kVisible rows tall, whatever the style's row height.
        const int rowHeight = view->visualRect(model->index(0, 0)).height();
        ASSERT_GT(rowHeight, 0);
        // View height less viewport height is what the header and frame take up. With 20-pixel
        // rows the table's viewport becomes 600 pixels.
        view->resize(400, view->height() - view->viewport()->height() + kVisible * rowHeight);
        ViewTestRow::readRows.clear();
        view->viewport()->repaint();
        QCoreApplication::processEvents();

        const QList<int> top = ViewTestRow::readRows.values();
        // From 28 to 35 distinct rows pass, which leaves room for partly shown rows at the edges.
        EXPECT_GE(top.size(), kVisible - 2);
        EXPECT_LE(top.size(), kVisible + 5);
        for (int row : top)
            EXPECT_LT(row, kVisible + 5);

        // Scrolled to the middle, it reads the rows shown there and nothing between.
        ViewTestRow::readRows.clear();
        view->scrollTo(model->index(kRows / 2, 0), QAbstractItemView::PositionAtTop);
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        const QList<int> middle = ViewTestRow::readRows.values();
        EXPECT_GE(middle.size(), kVisible - 2);
        EXPECT_LE(middle.size(), kVisible + 5);
        for (int row : middle) {
            // With kRows / 2 at 25000, rows 24995 to 25034 are accepted.
            EXPECT_GE(row, kRows / 2 - 5);
            EXPECT_LT(row, kRows / 2 + kVisible + 5);
        }
    }
}
