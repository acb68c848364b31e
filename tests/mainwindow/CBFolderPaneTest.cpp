/*
 * Checks how the folder tree is presented and how a list is sorted. The tree tests share one
 * route: buildStore() fills the collection, albumTree() makes a root for the given levels, child()
 * picks a node by its title, and setRootFolder() hands the root to a model, whose indexes then
 * stand for nodes. Badge and icon answers follow preferences at the time of asking, so tests
 * switch a default and ask again with the same nodes. The sort tests need no tree: they compare
 * probes, texts, folders and missing values, first pair by pair and then as whole lists.
 */
#include "CBFolderFixture.h"

#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBFolderTreeDelegate.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBPathControl.h"
#include "mainwindow/CBStoredListSort.h"

#include "foundation/CBImageStorage.h"

#include <QFont>
#include <QIcon>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QCoreApplication>
#include <QTreeView>

// The folder pane's pieces on the collection of CBFolderFixture: badges and icons, the lazy
// building of rows on fetch and expand, the path bar, and the list's stored sort order.

namespace {

// A row of a list: a value at "Year" and a "Title", either of which may be missing.
class CBSortProbe : public CBObject
{
    CB_OBJECT(CBSortProbe)

public:
    std::optional<int> year;
    std::optional<QString> title;
    std::optional<int> Year() const { return year; }
    std::optional<QString> Title() const { return title; }
    // As list items do: a column key answers the row itself.
    QVariant valueForUndefinedKey(const QString& key) const override
    {
        // Asked for "Year_columnKey", a probe returns itself, so a comparison receives the whole
        // row and takes the year from it through the column's key path. The variant holds a plain
        // pointer and keeps nothing alive; the const_cast is there because this method is const
        // while the variant takes a mutable object.
        return key.endsWith(QStringLiteral("_columnKey")) ? CBVariant(const_cast<CBSortProbe*>(this)) : QVariant();
    }
};

CB_REGISTER_CLASS(CBSortProbe, CBObject)
{
    // These entries make the getters reachable by name. The sort looks up "Year" as a key path, so
    // the spelling here has to match the one in the column records below.
    cls.addKey(QStringLiteral("Year"), &CBSortProbe::Year);
    cls.addKey(QStringLiteral("Title"), &CBSortProbe::Title);
}

} // namespace

class CBFolderPaneTest : public CBFolderFixture
{
protected:
    // Looks the index up anew for each check, since a plain QModelIndex taken before rows are
    // inserted or reordered may no longer match its node.
    static QModelIndex rowOf(const CBFolderTreeModel& model, const CBFolder* folder)
    {
        return model.indexForFolder(folder);
    }
};

TEST_F(CBFolderPaneTest, BadgesFollowTheCountersPreferenceAndTheKindOfNode)
{
    buildStore();
    const auto root = albumTree({QStringLiteral("Genre")});
    CBFolder* rock = child(root.get(), QStringLiteral("Rock"));
    ASSERT_TRUE(rock);
    // A node standing for one album, as an album makes its own node.
    CBFolder* single = rock->addChildFolder(QVariant(), CBFolderMetadataNull, 2, context.get());
    single->setIsCollectible(true);

    // The rules these cases pin: the root has a badge whatever the preference says, an ordinary
    // folder only with counters on, a collectible in neither state, and the never-show flag
    // overrides both the root's privilege and the preference.
    struct Case
    {
        const char* what;
        int counters;
        CBFolder* node;
        bool neverShow;
        bool badge;
    } cases[] = {
        {"root, counters off", 0, root.get(), false, true},
        {"folder, counters off", 0, rock, false, false},
        {"folder, counters on", 1, rock, false, true},
        {"collectible, counters on", 1, single, false, false},
        {"collectible, counters off", 0, single, false, false},
        {"root that never shows one", 0, root.get(), true, false},
        {"folder that never shows one, counters on", 1, rock, true, false},
    };
    for (const Case& c : cases) {
        setDefault("kPreferencesCounterInTreeFolders", c.counters);
        c.node->setNeverShowBadge(c.neverShow);
        EXPECT_EQ(CBFolderTreeModel::itemHasBadge(c.node), c.badge) << c.what;
        // The cases reuse the same few nodes, and the model checks further down expect a badge on
        // the root again, so the flag must not outlast its case.
        c.node->setNeverShowBadge(false);
    }
    EXPECT_EQ(CBFolderTreeModel::badgeValue(root.get()), 6);
    EXPECT_EQ(CBFolderTreeModel::badgeValue(rock), 2);

    // The model hands the delegate the same answers.
    CBFolderTreeModel model;
    model.setRootFolder(root.get());
    setDefault("kPreferencesCounterInTreeFolders", 0);
    EXPECT_EQ(model.data(rowOf(model, root.get()), CBFolderTreeModel::BadgeRole), QVariant(6));
    // No badge is an invalid variant, not a zero. The delegate checks below depend on that
    // difference: an empty rectangle for Rock, a real one for the root.
    EXPECT_FALSE(model.data(rowOf(model, rock), CBFolderTreeModel::BadgeRole).isValid());
    // badgeRect() works from the option alone, so a hand-made row of 200 by 20 pixels is enough
    // and nothing has to be painted.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    option.font = QFont();
    EXPECT_FALSE(CBFolderTreeDelegate::badgeRect(option, rowOf(model, root.get())).isEmpty());
    EXPECT_TRUE(CBFolderTreeDelegate::badgeRect(option, rowOf(model, rock)).isEmpty());
    setDefault("kPreferencesCounterInTreeFolders", 1);
    EXPECT_EQ(model.data(rowOf(model, rock), CBFolderTreeModel::BadgeRole), QVariant(2));
    // QRect::right() is left + width - 1, so for this row the badge may reach 199 at most.
    EXPECT_LE(CBFolderTreeDelegate::badgeRect(option, rowOf(model, rock)).right(), option.rect.right());
}

TEST_F(CBFolderPaneTest, ACollectibleShowsItsStatusAsASecondIconWhenAskedTo)
{
    buildStore();
    const auto root = albumTree({QStringLiteral("Genre")});
    CBFolder* rock = child(root.get(), QStringLiteral("Rock"));
    CBFolder* single = rock->addChildFolder(QVariant(), CBFolderMetadataNull, 2, context.get());
    single->setIsCollectible(true);
    // Off comes before on, so the collectible goes from one icon to two, while Rock stays at one
    // and shows that the preference touches collectibles only.
    for (const bool indicator : {false, true}) {
        setDefault("kPreferencesShowInCollectionIndicator", indicator);
        EXPECT_EQ(CBFolderTreeModel::numberOfIcons(single), indicator ? 2 : 1) << indicator;
        EXPECT_EQ(CBFolderTreeModel::numberOfIcons(rock), 1) << indicator;
    }
    // Every row has an icon: the folder's own, else the desktop's folder.
    EXPECT_FALSE(CBFolderTreeModel::iconForFolder(root.get()).isNull());
    EXPECT_FALSE(CBFolderTreeModel::iconForImage(CBImageStorage::bundleImagePath(QStringLiteral("icon_home.png"))).isNull());
    // No image gives a null icon here. The fallback to the desktop's folder therefore belongs to
    // iconForFolder(), and a caller of iconForImage() has to handle null itself.
    EXPECT_TRUE(CBFolderTreeModel::iconForImage(QVariant()).isNull());
}

TEST_F(CBFolderPaneTest, RowsAreBuiltWhenFetchedOrExpandedAndNoSooner)
{
    buildStore();
    // Two levels, so that the genre rows have something beneath them that can be left unbuilt.
    const auto root = albumTree({QStringLiteral("Genre"), QStringLiteral("Artist")});
    CBFolderTreeModel model;
    QTreeView view;
    view.setModel(&model);
    model.setRootFolder(root.get());
    int inserted = 0;
    // Connected after setRootFolder(), so the rows present from the start are not counted. The
    // signal's range includes both ends: first 0 and last 1 add 2.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });

    const QModelIndex top = model.index(0, 0);
    ASSERT_EQ(model.folderForIndex(top), root.get());
    ASSERT_EQ(model.rowCount(top), children(root.get()).size());
    // Each genre knows its artists (its parent's lazy step made them) but shows none yet.
    for (CBFolder* genre : children(root.get())) {
        const QModelIndex index = rowOf(model, genre);
        EXPECT_FALSE(genre->parsedSubFolders()) << genre->folderDisplayName().toStdString();
        EXPECT_EQ(model.rowCount(index), 0) << genre->folderDisplayName().toStdString();
        // A row can have children while its row count is still 0. The view needs this to offer an
        // expander, and canFetchMore() has to agree with it, or the row would open onto nothing.
        EXPECT_EQ(model.hasChildren(index), !children(genre).isEmpty()) << genre->folderDisplayName().toStdString();
        EXPECT_EQ(model.canFetchMore(index), model.hasChildren(index)) << genre->folderDisplayName().toStdString();
    }

    // Expanding Rock fetches its rows when the view lays them out: its lazy step runs, its
    // siblings' do not.
    CBFolder* rock = child(root.get(), QStringLiteral("Rock"));
    view.resize(300, 400);
    view.show();
    // The root is expanded first because a row under a collapsed parent is not laid out, and so
    // would not be fetched.
    view.expand(top);
    view.expand(rowOf(model, rock));
    // The view puts its layout off to the event loop. Without this call the checks below could run
    // before Rock has been fetched.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rock->parsedSubFolders());
    EXPECT_EQ(titles(rock), (QStringList{QStringLiteral("10cc"), QStringLiteral("Beatles")}));
    EXPECT_EQ(model.rowCount(rowOf(model, rock)), 2);
    // Exactly the rows for 10cc and Beatles. A larger number would mean that a sibling had been
    // built as well.
    EXPECT_EQ(inserted, 2);
    for (CBFolder* genre : children(root.get()))
        EXPECT_EQ(genre->parsedSubFolders(), genre == rock) << genre->folderDisplayName().toStdString();
    // The deepest folders hold albums, not rows.
    for (CBFolder* artist : children(rock)) {
                EXPECT_FALSE(model.hasChildren(rowOf(model, artist))) << artist->folderDisplayName().toStdString();
        EXPECT_FALSE(model.canFetchMore(rowOf(model, artist))) << artist->folderDisplayName().toStdString();
    }

    // Selecting a folder builds it too: its rows appear, collapsed.
    CBFolder* discNine = child(root.get(), QStringLiteral("Disc 9"));
    // Building goes through the model, not the folder, so that the view is told of the new rows;
    // the counter checks this.
    model.buildFolder(rowOf(model, discNine));
    EXPECT_TRUE(discNine->parsedSubFolders());
    EXPECT_EQ(model.rowCount(rowOf(model, discNine)), children(discNine).size());
    EXPECT_EQ(inserted, 2 + children(discNine).size());
    EXPECT_FALSE(view.isExpanded(rowOf(model, discNine)));
    // A second fetch adds nothing.
    model.buildFolder(rowOf(model, discNine));
    EXPECT_EQ(inserted, 2 + children(discNine).size());

    // A node of the tree not yet shown is reached through its parents' rows.
    CBFolder* bach = children(child(root.get(), QStringLiteral("Classical"))).value(0);
    ASSERT_TRUE(bach);
    // Classical has not been fetched yet, so its child has no row. This has to be checked before
    // revealFolder(), which fetches the parents on the way and would make the index valid.
    EXPECT_FALSE(rowOf(model, bach).isValid());
    EXPECT_EQ(model.folderForIndex(model.revealFolder(bach)), bach);

    // Drops onto folders are refused.
    EXPECT_FALSE(model.flags(rowOf(model, rock)).testFlag(Qt::ItemIsDropEnabled));
    // In Qt a row and column of -1 mean a drop right on the parent item, not between its children.
    // The null data shows that the refusal does not depend on what is dragged.
    EXPECT_FALSE(model.canDropMimeData(nullptr, Qt::MoveAction, -1, -1, rowOf(model, rock)));
}

TEST_F(CBFolderPaneTest, AResortedFolderKeepsItsRowsExpansionAndSelectionOnTheirNodes)
{
    // Rock is expanded and Classical selected before the reorder, so that expansion and selection
    // can be followed separately on two different nodes.
    buildStore();
    const auto root = albumTree({QStringLiteral("Genre"), QStringLiteral("Artist")});
    CBFolderTreeModel model;
    QTreeView view;
    view.setModel(&model);
    model.setRootFolder(root.get());
    const QModelIndex top = model.index(0, 0);
    view.expand(top);
    CBFolder* rock = child(root.get(), QStringLiteral("Rock"));
    CBFolder* jazzless = child(root.get(), QStringLiteral("Classical"));
    view.expand(rowOf(model, rock));
    view.selectionModel()->select(rowOf(model, jazzless), QItemSelectionModel::ClearAndSelect);

    // The children in reverse order, as a re-sort would leave them.
    QList<CBFolder*> reversed = children(root.get());
    std::reverse(reversed.begin(), reversed.end());
    // The nodes stay the same objects and only their order changes. The model does not learn of it
    // from this call, so reloadFolder() has to come next.
    root->setChildFolderList(reversed);
    model.reloadFolder(root.get());

    for (int row = 0; row < reversed.size(); ++row)
        EXPECT_EQ(model.folderForIndex(model.index(row, 0, top)), reversed.at(row)) << row;
    // The view remembers expansion and selection by persistent indexes, which the model must move
    // along with their nodes. With n genres, the node at row r is now at n - 1 - r; keeping the
    // old row numbers would leave another genre expanded, and a full model reset would lose both
    // states.
    EXPECT_TRUE(view.isExpanded(rowOf(model, rock)));
    EXPECT_FALSE(view.isExpanded(rowOf(model, jazzless)));
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model.folderForIndex(selected.first()), jazzless);
}

TEST_F(CBFolderPaneTest, ThePathBarHasAButtonPerLevelAndEachLeadsBackToItsFolder)
{
    buildStore();
    const auto root = albumTree({QStringLiteral("Genre"), QStringLiteral("Artist")});
    CBFolder* rock = child(root.get(), QStringLiteral("Rock"));
    rock->buildSubFoldersIfNeeded();
    CBFolder* beatles = child(rock, QStringLiteral("Beatles"));
    ASSERT_TRUE(beatles);

    CBPathControl bar;
    QStringList clicked;
    // The action only records the URL, so a click can be checked without anything navigating.
    bar.setAction([&](const QString& url) { clicked.append(url); });
    bar.setPathCells(beatles->pathCells());
    // One button each for the root, Rock and Beatles. An assertion, because the loop below indexes
    // the buttons directly.
    ASSERT_EQ(bar.buttons().size(), 3);

    struct Case
    {
        int button;
        CBFolder* folder;
        QString text;
    } cases[] = {
        {0, root.get(), QString()},
        {1, rock, QStringLiteral("Rock")},
        {2, beatles, QStringLiteral("Beatles")},
    };
    for (const Case& c : cases) {
        QToolButton* button = bar.buttons().at(c.button);
        EXPECT_EQ(button->text(), c.text) << c.button;
        // The two sides agree when only button 0 has an icon: for it both are false, for the
        // others both are true. The root in turn has no text, so a button shows either an image or
        // a name.
        EXPECT_EQ(button->icon().isNull(), c.button != 0) << "the root shows the home image";
        button->click();
        ASSERT_FALSE(clicked.isEmpty());
        // Follows the whole way back: the clicked URL gives an identifier, and the root finds the
        // folder by it. If either step lost information, a click would lead to the wrong level.
        const QString identifier = CBPathControl::identifierForURL(clicked.last());
        EXPECT_EQ(identifier, c.folder->identifier()) << c.button;
        EXPECT_EQ(root->folderWithIdentifier(identifier), c.folder) << c.button;
    }
    EXPECT_EQ(clicked.size(), 3);
    // First, middle and last of several.
    EXPECT_EQ(bar.positionForPathComponent(bar.buttons().at(0)), 1);
    EXPECT_EQ(bar.positionForPathComponent(bar.buttons().at(1)), 2);
    EXPECT_EQ(bar.positionForPathComponent(bar.buttons().at(2)), 3);
    QToolButton stranger;
    // A button that is not in this bar gets an answer of its own, different from the three
    // positions above.
    EXPECT_EQ(bar.positionForPathComponent(&stranger), 4);

    // A shorter path replaces the buttons; the one left is the only one.
    bar.setPathCells(root->pathCells());
    EXPECT_EQ(bar.buttons().size(), 1);
    EXPECT_EQ(bar.positionForPathComponent(bar.buttons().at(0)), 0);
}

// ---- The list's stored sort ----

namespace {

// probes and folders own the objects, while values holds plain pointers to them, so the table must
// outlive each comparison. Entries in names and values share an index. The probes sit behind
// unique_ptr, so their addresses stay good when the vector grows.
struct SortTable
{
    std::vector<std::unique_ptr<CBSortProbe>> probes;
    std::unique_ptr<CBFolder> folders[2];
    QVariantList values;
    QStringList names;

    // Makes and keeps a probe but does not list it among the values; the caller passes the pointer
    // to add() or uses it directly.
    CBSortProbe* probe(std::optional<int> year, std::optional<QString> title)
    {
        probes.push_back(std::make_unique<CBSortProbe>());
        probes.back()->year = year;
        probes.back()->title = std::move(title);
        return probes.back().get();
    }
    void add(const QString& name, const QVariant& value)
    {
        names.append(name);
        values.append(value);
    }
};

// A comparison may return any negative or positive number. Reduced to its sign, an answer of -5
// one way and 3 the other still counts as opposite.
int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Irreflexive, antisymmetric, transitive, with transitive equivalence: over every pair and triple.
void expectStrictWeakOrdering(const SortTable& t, const std::function<int(const QVariant&, const QVariant&)>& compare,
                              const char* what)
{
    // The standard sorts have undefined behaviour with an inconsistent comparison, so the whole
    // table is tried. Its cost grows with the cube of the size: 11 values make 1331 triples, and
    // four runs make 5324.
    const qsizetype n = t.values.size();
    for (qsizetype a = 0; a < n; ++a) {
        EXPECT_EQ(compare(t.values[a], t.values[a]), 0) << what << ": " << t.names[a].toStdString();
        for (qsizetype b = 0; b < n; ++b) {
            const int ab = sign(compare(t.values[a], t.values[b]));
            EXPECT_EQ(ab, -sign(compare(t.values[b], t.values[a])))
                << what << ": " << t.names[a].toStdString() << " / " << t.names[b].toStdString();
            for (qsizetype c = 0; c < n; ++c) {
                const int bc = sign(compare(t.values[b], t.values[c]));
                const int ac = sign(compare(t.values[a], t.values[c]));
                const std::string triple = t.names[a].toStdString() + " / " + t.names[b].toStdString() + " / "
                                           + t.names[c].toStdString();
                if (ab < 0 && bc < 0)
                    EXPECT_LT(ac, 0) << what << ": " << triple;
                // Catches a missing value treated as equal to everything: 1970 would equal nil and
                // nil would equal 1990, yet 1970 sorts before 1990. The pairwise checks alone
                // would let that pass.
                if (ab == 0 && bc == 0)
                    EXPECT_EQ(ac, 0) << what << ": " << triple;
            }
        }
    }
}

} // namespace

TEST_F(CBFolderPaneTest, TheStoredSortIsAStrictWeakOrderingWithFoldersFirstAndMissingValuesLast)
{
    SortTable t;
    t.folders[0] = CBFolder::createFolder(context.get());
    t.folders[1] = CBFolder::createFolder(context.get());
    // The expectations below refer to these entries by position: 0 and 1 are folders, 2 is nil, 3
    // to 5 are texts, 6 to 8 have years, and 9 and 10 have none. New entries belong at the end.
    t.add(QStringLiteral("folder A"), CBVariant(t.folders[0].get()));
    t.add(QStringLiteral("folder B"), CBVariant(t.folders[1].get()));
    t.add(QStringLiteral("nil"), QVariant());
    t.add(QStringLiteral("text a9"), QStringLiteral("a9"));
    // Compared character by character, A10 would come before a9, by its capital and also by 1
    // before 9. The expected order needs case ignored and digit runs read as numbers, 9 before 10.
    t.add(QStringLiteral("text A10"), QStringLiteral("A10"));
    t.add(QStringLiteral("text b"), QStringLiteral("b"));
    t.add(QStringLiteral("1990"), CBVariant(t.probe(1990, QStringLiteral("Zed"))));
    t.add(QStringLiteral("1970"), CBVariant(t.probe(1970, QStringLiteral("alpha"))));
    t.add(QStringLiteral("1970 again"), CBVariant(t.probe(1970, std::nullopt)));
    t.add(QStringLiteral("no year"), CBVariant(t.probe(std::nullopt, QStringLiteral("mid"))));
    t.add(QStringLiteral("no year, no title"), CBVariant(t.probe(std::nullopt, std::nullopt)));

    _CBTableColumnMetadata record;
    record.columnKey = QStringLiteral("Year");
    record.columnSortKeyPath = QStringLiteral("Year");
    record.columnSortSelector = QStringLiteral("compare:");
    for (const bool ascending : {true, false}) {
        expectStrictWeakOrdering(
            t, [&](const QVariant& a, const QVariant& b) { return CBStoredListSort::compareValues(a, b, &record, ascending); },
            ascending ? "column record, ascending" : "column record, descending");
        // A null record is a permitted input, and the order must hold up without a column to read
        // from.
        expectStrictWeakOrdering(
            t, [&](const QVariant& a, const QVariant& b) { return CBStoredListSort::compareValues(a, b, nullptr, ascending); },
            ascending ? "no record, ascending" : "no record, descending");
    }

    // What the order promises, by the column record, ascending and descending.
    auto c = [&](int a, int b, bool ascending) { return CBStoredListSort::compareValues(t.values[a], t.values[b], &record, ascending); };
    // Descending turns round the order among items but not the place of folders, which stay first.
    // Missing values do turn round: they follow the years ascending and come before them
    // descending, so comparing 1990 with no year gives -1 and then 1.
    struct Expect
    {
        int a, b;
        bool ascending;
        int result;
        const char* why;
    } expects[] = {
        {0, 1, true, 0, "two folders are equal"},
        {0, 6, true, -1, "folders before items"},
        {0, 6, false, -1, "folders before items, descending too"},
        {0, 2, true, -1, "folders before missing values"},
        {7, 6, true, -1, "1970 before 1990"},
        {7, 6, false, 1, "1990 before 1970 descending"},
        {7, 8, true, 0, "equal years"},
        {6, 9, true, -1, "a year before no year"},
        {6, 9, false, 1, "no year before a year descending"},
        {9, 10, true, 0, "two missing values are equal"},
        {2, 9, true, 0, "nil is missing too"},
        {3, 4, true, -1, "a9 before A10: texts alphanumerically"},
        {4, 5, true, -1, "A10 before b"},
    };
    for (const Expect& e : expects)
        EXPECT_EQ(sign(c(e.a, e.b, e.ascending)), e.result) << e.why;
}

TEST_F(CBFolderPaneTest, TheStoredSortOrdersListRowsStably)
{
    SortTable t;
    auto folder = CBFolder::createFolder(context.get());
    CBSortProbe* late = t.probe(1990, QStringLiteral("late"));
    CBSortProbe* earlyOne = t.probe(1970, QStringLiteral("early one"));
    CBSortProbe* noneOne = t.probe(std::nullopt, QStringLiteral("none one"));
    CBSortProbe* earlyTwo = t.probe(1970, QStringLiteral("early two"));
    CBSortProbe* noneTwo = t.probe(std::nullopt, QStringLiteral("none two"));
    // The equal rows are apart in the list, with each "one" ahead of its "two", so a sort that
    // swaps equals shows up in the result.
    const QList<CBObject*> rows{late, noneOne, earlyOne, folder.get(), noneTwo, earlyTwo};

    _CBTableColumnMetadata record;
    record.columnKey = QStringLiteral("Year");
    record.columnSortKeyPath = QStringLiteral("Year");
    // Descending is not the ascending list read backwards. The folder stays in front, and within
    // equal years and among rows without a year, "one" still precedes "two".
    struct Case
    {
        bool ascending;
        QList<CBObject*> expected;
    } cases[] = {
        {true, {folder.get(), earlyOne, earlyTwo, late, noneOne, noneTwo}},
        {false, {folder.get(), noneOne, noneTwo, late, earlyOne, earlyTwo}},
    };
    for (const Case& c : cases) {
        // The probes have no registered key of this name, so they answer it with themselves
        // through valueForUndefinedKey(), and the record then leads to the year.
        const CBObjectOrder order = CBStoredListSort::order(QStringLiteral("Year_columnKey"), c.ascending, record);
        QList<CBObject*> sorted = rows;
        order.sortList(sorted);
        EXPECT_EQ(sorted, c.expected) << c.ascending;
        // Pair by pair the same.
        QList<CBObject*> byPairs = rows;
        // Sorting with compare() alone must give what sortList() gives, so the two cannot drift
        // apart. The test is strictly below zero, because <= would call equal rows less than each
        // other and break the ordering.
        std::stable_sort(byPairs.begin(), byPairs.end(), [&](CBObject* a, CBObject* b) { return order.compare(a, b) < 0; });
        EXPECT_EQ(byPairs, c.expected) << c.ascending;
    }
}
