/*
 * Puts the array and tree item models on top of their controllers and checks that cell text, row
 * signals, persistent indexes and selections follow the records, and that edits made through a
 * model reach them. A change goes in on one side, through the model, the view's selection, the
 * controller or a record, and the checks read the other side. Signals, callbacks and child reads
 * are recorded, so that work done twice fails a test as surely as work not done. The shared column
 * table refers to two value transformers by class name.
 */
#include "CBControllerTestClasses.h"

#include "platform/CBArrayController.h"
#include "platform/CBArrayItemModel.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBValueTransformer.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Shows a year as text, and turns text back into a year.
class CtlYearText : public CBValueTransformer
{
    CB_OBJECT(CtlYearText)
public:
    QVariant transformedValue(const QVariant& value) const override
    {
        // Keeps the last two digits, padded to two places: 1971 % 100 is 71 and gives '71, while
        // 1905 gives '05. A missing year gives a dash, so it can't be taken for '00.
        return CBIsNil(value) ? QStringLiteral("-") : QStringLiteral("'%1").arg(value.toInt() % 100, 2, 10, QLatin1Char('0'));
    }
    bool allowsReverseTransformation() const override { return true; }
    // Skips the leading apostrophe and adds the century: "'64" becomes 64, then 1964. The two
    // directions agree for 1900 to 1999, which covers the years in Records.
    QVariant reverseTransformedValue(const QVariant& value) const override { return 1900 + value.toString().mid(1).toInt(); }
};

// Overrides nothing, so the base class decides how values are shown and whether they can be turned
// back. Its column is expected to refuse edits.
class CtlOneWay : public CBValueTransformer
{
    CB_OBJECT(CtlOneWay)
};

// Owns the records, while the controllers get raw pointers through list, so a Records must be
// declared before the controller that uses it. The titles are in alphabetical order and the years
// are not, so sorting by year really moves rows: Blue, Exile, Dark, Fame, Aja, Crest.
struct Records
{
    Records()
    {
        const char* titles[] = {"Aja", "Blue", "Crest", "Dark", "Exile", "Fame"};
        const int years[] = {1977, 1971, 1980, 1973, 1972, 1975};
        for (int i = 0; i < 6; ++i) {
            // Each record is allocated on its own, so the pointers in list stay valid when the
            // vector grows.
            records.push_back(std::make_unique<CtlTestRecord>(QString::fromLatin1(titles[i]), years[i]));
            list.append(records.back().get());
        }
    }
    CtlTestRecord* at(int i) { return records[size_t(i)].get(); }
    std::vector<std::unique_ptr<CtlTestRecord>> records;
    // Not in the list: one to add.
    CtlTestRecord gold{QStringLiteral("Gold"), 1974};
    QList<CBObject*> list;
};

// The last two columns read the same year key and differ in their transformer, so the tests can
// tell an editable column from a read-only one on the same value.
const QList<CBItemModelColumn> kColumns = {
    {QStringLiteral("title"), {}, QStringLiteral("Title"), true},
    {QStringLiteral("year"), QStringLiteral("CtlYearText"), QStringLiteral("Year"), true},
    {QStringLiteral("year"), QStringLiteral("CtlOneWay"), QStringLiteral("Raw"), true},
};

// Reads one level only. The default parent is the invalid index, which stands for the top-level
// rows.
QStringList column0(QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList out;
    for (int r = 0; r < model.rowCount(parent); ++r)
        out.append(model.index(r, 0, parent).data().toString());
    return out;
}

// Row numbers drop the parent, so this suits a flat model only.
QList<int> selectedRows(QItemSelectionModel& selection)
{
    QList<int> rows;
    // Qt reports a row here only when all its columns are selected, which is why the tests select
    // ranges from column 0 to column 2.
    for (const QModelIndex& i : selection.selectedRows())
        rows.append(i.row());
    // The selection model promises no order, so the rows are sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// There are no keys to add; the registration makes the class known under the name used in
// kColumns.
CB_REGISTER_CLASS(CtlYearText, CBValueTransformer)
{
}

CB_REGISTER_CLASS(CtlOneWay, CBValueTransformer)
{
}

TEST(CBArrayItemModel, ShowsAndEditsColumnsThroughTheirTransformers)
{
    Records r;
    CBArrayController controller;
    // No order is set, so rows follow the list: row 1 is Blue, from 1971.
    controller.setContent(r.list);
    CBArrayItemModel model(&controller, kColumns);
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Year"));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Blue"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("'71"));

    // Written back through the reverse transformation.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("'64")));
    // The edit has to land in the record itself, not just in what the model shows.
    EXPECT_EQ(r.at(1)->year(), 1964);
    // A one-way transformer makes the column read-only.
    EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(1, 2), 2000));
    // Still 1964, so the refused write of 2000 left the record alone.
    EXPECT_EQ(r.at(1)->year(), 1964);
    EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
}

// How a change of the arranged objects reaches the views: removals and insertions as such, a
// move as a layout change that keeps persistent indexes on their objects.
TEST(CBArrayItemModel, PassesChangesOnAsRowsOrLayout)
{
    struct Case
    {
        const char* name;
        // Gets both the records and the controller, so a case can act through the controller or
        // change a record behind it.
        std::function<void(Records&, CBArrayController&)> change;
        // The one kind of signal the change may cause.
        const char* signal;
        const char* rows;
        // Where a persistent index on Dark ends up (-1: gone).
        int darkRow;
    };
    // Sorted by year, the rows start as Blue Exile Dark Fame Aja Crest, with Dark at row 2.
    // Removing Blue, ahead of it, moves Dark to row 1. Gold (1974) goes in after Dark (1973) and
    // before Fame (1975), so Dark stays at 2. The year 1990 takes Dark past Crest (1980) to row 5.
    const Case cases[] = {
        {"two removed", [](Records& r, CBArrayController& c) { c.removeObjects({r.at(1), r.at(5)}); }, "removed",
         "Exile Dark Aja Crest", 1},
        {"one added", [](Records& r, CBArrayController& c) { c.addObject(&r.gold); },
         "inserted", "Blue Exile Dark Gold Fame Aja Crest", 2},
        {"a year changed", [](Records& r, CBArrayController&) { r.at(3)->setValueForKey(1990, QStringLiteral("year")); },
         "layout", "Blue Exile Fame Aja Crest Dark", 5},
        {"the arranged object removed", [](Records& r, CBArrayController& c) { c.removeObject(r.at(3)); }, "removed",
         "Blue Exile Fame Aja Crest", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        CBArrayController controller;
        // Order and content are set before the signals are connected, so the recorded list holds
        // only what the case's change causes.
        controller.setOrder(ctlOrderByKey(QStringLiteral("year")));
        controller.setContent(r.list);
        CBArrayItemModel model(&controller, kColumns);
        QStringList signals;
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { signals.append(QStringLiteral("removed")); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { signals.append(QStringLiteral("inserted")); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { signals.append(QStringLiteral("layout")); });
        // No case expects a reset; it is recorded so that one would fail the check on signals.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { signals.append(QStringLiteral("reset")); });
        // Unlike a plain index, a persistent one is updated as rows move and turns invalid when
        // its row goes.
        QPersistentModelIndex dark(model.index(2, 0));
        ASSERT_EQ(dark.data().toString(), QStringLiteral("Dark"));
        c.change(r, controller);
        EXPECT_EQ(column0(model), QString::fromLatin1(c.rows).split(u' '));
        // The number of signals is left open, because removing Blue and Fame takes out two rows
        // that aren't adjacent and can need two signals. At least one must come, and none of
        // another kind.
        EXPECT_TRUE(!signals.isEmpty() && signals.count(QString::fromLatin1(c.signal)) == signals.size())
            << signals.join(u',').toStdString();
        EXPECT_EQ(dark.isValid() ? dark.row() : -1, c.darkRow);
    }
}

TEST(CBSelectionModelAdaptor, KeepsViewAndControllerInStepWithoutEcho)
{
    Records r;
    CBArrayController controller;
    controller.setContent(r.list);
    CBArrayItemModel model(&controller, kColumns);
    QItemSelectionModel view(&model);
    CBSelectionModelAdaptor adaptor(&view, &model);
    // The controller's first selection (avoiding an empty one) is the view's from the start.
    EXPECT_EQ(selectedRows(view), QList<int>{0});

    // An echo would show up as a second call on the side where the change began.
    int controllerHeard = 0, viewHeard = 0;
    int token = controller.addObserver(QStringLiteral("selectionIndexes"), [&](CBObject*, const QString&) { ++controllerHeard; });
    QObject::connect(&view, &QItemSelectionModel::selectionChanged, [&] { ++viewHeard; });

    // View to controller: one change each side, nothing sent back.
    view.select(QItemSelection(model.index(2, 0), model.index(3, 2)), QItemSelectionModel::ClearAndSelect);
    // The selected range runs over rows 2 and 3 and all three columns, so both count as whole
    // rows.
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{2, 3}));
    EXPECT_EQ(controllerHeard, 1);
    EXPECT_EQ(viewHeard, 1);

    // Controller to view.
    controllerHeard = viewHeard = 0;
    controller.setSelectionIndexes({4});
    EXPECT_EQ(selectedRows(view), QList<int>{4});
    // The current index has to move along with the selection.
    EXPECT_EQ(view.currentIndex().row(), 4);
    EXPECT_EQ(controllerHeard, 1);
    EXPECT_EQ(viewHeard, 1);

    // The controller removes the selected row and selects the next: the view shows that, and
    // its own passing selection while the row went never reached the controller.
    controllerHeard = 0;
    // Takes out Exile at row 4, and Fame moves up from 5 to 4. The row number stays the same while
    // the object changes, so the title is checked as well.
    controller.remove();
    EXPECT_EQ(ctlTitles(controller.selectedObjects()), QStringList{QStringLiteral("Fame")});
    EXPECT_EQ(selectedRows(view), QList<int>{4});
    EXPECT_EQ(controllerHeard, 1);

    // A sort moves the selected object; the view's selection moves with it.
    controller.setOrder(ctlOrderByKey(QStringLiteral("year")));
    // The five records left sort as Blue, Dark, Fame, Aja, Crest, which puts Fame at row 2.
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{2});
    EXPECT_EQ(selectedRows(view), QList<int>{2});
    // The callback refers to a local counter that is destroyed before the controller, so it is
    // taken off first.
    controller.removeObserver(token);
}

TEST(CBTreeItemModel, FollowsTheTreeAndItsSelection)
{
    CtlTestRecord a1(QStringLiteral("a1")), g1(QStringLiteral("g1")), g2(QStringLiteral("g2"));
    CtlTestRecord alpha(QStringLiteral("Alpha")), beta(QStringLiteral("Beta")), gamma(QStringLiteral("Gamma"));
    alpha.setChildren({&a1});
    // Given out of order, like the content below, to show that the sort order applies on each
    // level.
    gamma.setChildren({&g2, &g1});
    CBTreeController controller;
    controller.setChildrenKeyPaths({QStringLiteral("children")});
    controller.setSortOrders({ctlOrderByKey(QStringLiteral("title"))});
    controller.setContent({&gamma, &beta, &alpha});
    CBTreeItemModel model(&controller, kColumns);

    EXPECT_EQ(column0(model), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    const QModelIndex gammaIndex = model.index(2, 0);
    EXPECT_EQ(column0(model, gammaIndex), (QStringList{QStringLiteral("g1"), QStringLiteral("g2")}));
    EXPECT_FALSE(model.hasChildren(model.index(1, 0)));
    // Taken in column 1 on purpose: the parent is still the column 0 index, the path {2, 0}
    // carries no column, and the way back from the path lands in column 0.
    const QModelIndex g1Index = model.index(0, 1, gammaIndex);
    EXPECT_EQ(model.parent(g1Index), gammaIndex);
    EXPECT_EQ(model.indexPathForIndex(g1Index), (CBIndexPath{2, 0}));
    EXPECT_EQ(model.indexForIndexPath({2, 0}), g1Index.siblingAtColumn(0));

    QItemSelectionModel view(&model);
    CBSelectionModelAdaptor adaptor(&view, &model);
    // Third root, second child: Gamma, then g2.
    controller.setSelectionIndexPath({2, 1});
    ASSERT_EQ(view.selectedRows().size(), 1);
    EXPECT_EQ(view.selectedRows().first().data().toString(), QStringLiteral("g2"));
    view.select(QItemSelection(model.index(0, 0, model.index(0, 0)), model.index(0, 2, model.index(0, 0))),
                QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(controller.selectedObjects(), QList<CBObject*>{&a1});

    // A rebuild resets the model; the selection comes back to the view on its object.
    CtlTestRecord aardvark(QStringLiteral("Aardvark"));
    controller.setContent({&gamma, &beta, &alpha, &aardvark});
    // Aardvark sorts ahead of Alpha, so the path of a1 goes from {0, 0} to {1, 0} while the
    // selected object stays the same.
    EXPECT_EQ(controller.selectionIndexPaths(), (QList<CBIndexPath>{{1, 0}}));
    ASSERT_EQ(view.selectedRows().size(), 1);
    EXPECT_EQ(view.selectedRows().first().data().toString(), QStringLiteral("a1"));
}

TEST(CBTreeItemModel, AnswersExpandArrowsFromTheLeafKeyPathWithoutReadingChildren)
{
    // The same tree with and without a leaf key path: the arrows agree, and with one the rows'
    // children are not read until a row is opened.
    CtlTestRecord a1(QStringLiteral("a1")), a2(QStringLiteral("a2")), g1(QStringLiteral("g1"));
    CtlTestRecord alpha(QStringLiteral("Alpha")), beta(QStringLiteral("Beta")), gamma(QStringLiteral("Gamma"));
    alpha.setChildren({&a1});
    gamma.setChildren({&g1});
    g1.setChildren({&a2});
    for (const QString& leaf : {QString(), QStringLiteral("isLeafNode")}) {
        SCOPED_TRACE(leaf.toStdString());
        CBTreeController controller;
        controller.setChildrenKeyPaths({QStringLiteral("children")});
        controller.setLeafKeyPath(leaf);
        controller.setSortOrders({ctlOrderByKey(QStringLiteral("title"))});
        controller.setContent({&gamma, &beta, &alpha});
        CBTreeItemModel model(&controller, kColumns);
        // The counter is static and keeps running across tests, so only the difference counts. It
        // is taken after the model is built, which leaves out reads made while building.
        const int readsBefore = CtlTestRecord::childReads;
        QList<bool> arrows;
        for (int row = 0; row < model.rowCount(); ++row)
            arrows.append(model.hasChildren(model.index(row, 0)));
        EXPECT_EQ(arrows, (QList<bool>{true, false, true}));
        // Row 0 is Alpha, which has a child, so the answer comes from the column: only column 0
        // carries children.
        EXPECT_FALSE(model.hasChildren(model.index(0, 1)));
        // Without a leaf key path each of the three rows costs one read, and asking about column 1
        // adds none. With one, isLeafNode looks at the member directly and leaves the counter
        // alone.
        EXPECT_EQ(CtlTestRecord::childReads - readsBefore, leaf.isEmpty() ? 3 : 0);

        // Opened, a row's own children decide, also when the record changed since.
        const QModelIndex gammaIndex = model.index(2, 0);
        EXPECT_TRUE(model.hasChildren(model.index(0, 0, gammaIndex)));
        // The plain setter only assigns the list and tells nobody, so the opened row must keep the
        // one child it already has.
        gamma.setChildren({});
        EXPECT_TRUE(model.hasChildren(gammaIndex));
        EXPECT_EQ(model.rowCount(gammaIndex), 1);
        // Put back for the second pass of the loop, which uses the same records.
        gamma.setChildren({&g1});
    }
}

TEST(CBTreeItemModel, ReadsAheadTheRowsShownABlockAtATime)
{
    // 150 rows: blocks of 64, 64 and 22, each handed over once, before its first value is read,
    // and again after a rebuild; a row's children make blocks of their own.
    std::vector<std::unique_ptr<CtlTestRecord>> records;
    QList<CBObject*> content;
    for (int i = 0; i < 150; ++i) {
        // Zero padding makes title order equal number order, so row 70 holds r070.
        records.push_back(std::make_unique<CtlTestRecord>(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0'))));
        content.append(records.back().get());
    }
    CtlTestRecord child(QStringLiteral("child"));
    records[70]->setChildren({&child});
    CBTreeController controller;
    controller.setChildrenKeyPaths({QStringLiteral("children")});
    controller.setSortOrders({ctlOrderByKey(QStringLiteral("title"))});
    controller.setContent(content);
    CBTreeItemModel model(&controller, kColumns);
    QStringList blocks;
    // Titles are read from the objects and not through the model, so the callback can't set off
    // another block.
    model.setRowReadAhead([&](const QList<CBObject*>& rows) {
        QStringList titles;
        for (CBObject* row : rows)
            titles.append(row->valueForKey(QStringLiteral("title")).toString());
        blocks.append(QStringLiteral("%1..%2 (%3)").arg(titles.first(), titles.last()).arg(rows.size()));
    });
    // Reads each column of a row, as a view would; the extra columns must not hand the block over
    // again.
    auto show = [&](int row, const QModelIndex& parent = {}) {
        for (int column = 0; column < model.columnCount(); ++column)
            model.index(row, column, parent).data();
    };
    // Row 70 brings in rows 64 to 127, row 3 brings in 0 to 63, and row 149 brings in 128 to 149.
    // Rows 0, 63, 64 and 71 fall in blocks already handed over and add nothing.
    for (int row : {70, 3, 0, 63, 64, 149, 71})
        show(row);
    show(0, model.index(70, 0));
    EXPECT_EQ(blocks, (QStringList{"r064..r127 (64)", "r000..r063 (64)", "r128..r149 (22)", "child..child (1)"}));

    blocks.clear();
    // With 100 rows the second block ends at row 99 and has 36 rows. Row 99 asks for it, and row
    // 98 then finds it there.
    controller.setContent(content.mid(0, 100));
    show(99);
    show(98);
    EXPECT_EQ(blocks, QStringList{"r064..r099 (36)"});
}
