#include "CBControllerTestClasses.h"
#include "CBWarningCatcher.h"

#include "platform/CBTreeController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A tree of records: the top level sorted by title, and each level below sorted the same way.
//   Alpha (a2, a1)   Beta (b1)   Gamma (g2, g1)   Zeta
// given in the content order Gamma, Alpha, Zeta, Beta.

namespace {

struct Tree
{
    Tree()
    {
        alpha.setChildren({&a2, &a1});
        beta.setChildren({&b1});
        gamma.setChildren({&g2, &g1});
        controller.setChildrenKeyPaths({QStringLiteral("children")});
        controller.setSortOrders({ctlOrderByKey(QStringLiteral("title"))});
        controller.setContent({&gamma, &alpha, &zeta, &beta});
    }
    CtlTestRecord a1{QStringLiteral("a1")}, a2{QStringLiteral("a2")}, b1{QStringLiteral("b1")};
    CtlTestRecord g1{QStringLiteral("g1")}, g2{QStringLiteral("g2")};
    CtlTestRecord alpha{QStringLiteral("Alpha")}, beta{QStringLiteral("Beta")}, gamma{QStringLiteral("Gamma")},
        zeta{QStringLiteral("Zeta")};
    CBTreeController controller;
};

QString titleOf(CBObject* o)
{
    return o ? o->valueForKey(QStringLiteral("title")).toString() : QStringLiteral("<nil>");
}

// The title order, counting its comparisons: none means the list was not sorted again.
CBObjectOrder countedByTitle(int& comparisons)
{
    const CBObjectOrder byTitle = ctlOrderByKey(QStringLiteral("title"));
    return {[byTitle, &comparisons](CBObject* a, CBObject* b) {
        ++comparisons;
        return byTitle.compare(a, b);
    }};
}

} // namespace

TEST(CBTreeController, FindsObjectsByIndexPath)
{
    struct Case
    {
        CBIndexPath path;
        const char* title;
    };
    const Case cases[] = {
        {{2, 0}, "g1"}, {{2, 1}, "g2"}, {{0}, "Alpha"}, {{0, 1}, "a2"}, {{3}, "Zeta"},
        {{}, "<nil>"},  {{4}, "<nil>"}, {{1, 5}, "<nil>"}, {{3, 0}, "<nil>"}, {{0, 0, 0}, "<nil>"}, {{-1}, "<nil>"},
    };
    Tree tree;
    for (const Case& c : cases) {
        QStringList steps;
        for (int i : c.path)
            steps.append(QString::number(i));
        SCOPED_TRACE(steps.join(u',').toStdString());
        CBObject* object = tree.controller.objectAtIndexPath(c.path);
        EXPECT_EQ(titleOf(object), QString::fromLatin1(c.title));
        if (object) {
            EXPECT_EQ(tree.controller.indexPathForObject(object), c.path);
            EXPECT_EQ(tree.controller.arrangedObjects()->descendantNodeAtIndexPath(c.path)->representedObject(), object);
            EXPECT_EQ(tree.controller.arrangedObjects()->descendantNodeAtIndexPath(c.path)->indexPath(), c.path);
        }
    }
    // Through the runtime, as the program's tables call it.
    const QVariant found = tree.controller.performSelector(QStringLiteral("objectAtIndexPath:"),
                                                                QVariantList{QVariant(QVariantList{2, 0})});
    EXPECT_EQ(CBObjectFromVariant(found), &tree.g1);
}

TEST(CBTreeController, BuildsChildNodesWhenFirstAsked)
{
    CtlTestRecord::childReads = 0;
    Tree tree;
    EXPECT_EQ(tree.controller.arrangedObjects()->childCount(), 4);
    EXPECT_EQ(titleOf(tree.controller.objectAtIndexPath({1})), QStringLiteral("Beta"));
    EXPECT_EQ(CtlTestRecord::childReads, 0);
    EXPECT_EQ(titleOf(tree.controller.objectAtIndexPath({1, 0})), QStringLiteral("b1"));
    EXPECT_EQ(CtlTestRecord::childReads, 1);
    // Read once, then kept.
    tree.controller.objectAtIndexPath({1, 0});
    EXPECT_EQ(CtlTestRecord::childReads, 1);
}

TEST(CBTreeController, KeepsItsSelectionAlongTheChainOfObjectsWhenRebuilt)
{
    Tree tree;
    tree.controller.setSelectionIndexPaths({{2, 0}, {1}});
    EXPECT_EQ(tree.controller.selectionIndexPaths(), (QList<CBIndexPath>{{1}, {2, 0}}));
    CtlTestRecord aardvark(QStringLiteral("Aardvark"));
    tree.controller.setContent({&tree.gamma, &aardvark, &tree.alpha, &tree.beta});
    EXPECT_EQ(tree.controller.selectionIndexPaths(), (QList<CBIndexPath>{{2}, {3, 0}}));
    QStringList selected;
    for (CBObject* o : tree.controller.selectedObjects())
        selected.append(titleOf(o));
    EXPECT_EQ(selected, (QStringList{QStringLiteral("Beta"), QStringLiteral("g1")}));
    // An object that left the tree leaves the selection.
    tree.controller.setContent({&tree.alpha, &tree.beta});
    EXPECT_EQ(tree.controller.selectionIndexPaths(), (QList<CBIndexPath>{{1}}));
}

// The list's road when a folder or a search changes what it shows: the selected objects are
// remembered, the selection cleared, the content replaced and the objects selected again. A
// selected object gone from the list must not be searched for through every other object's
// children (in a large collection that read every album's discs and tracks); one still there,
// even deep, is found again along the chain it lay under.
TEST(CBTreeController, ReselectsTheLastSelectionAlongItsChainsWithoutSearchingTheRest)
{
    Tree tree;
    // Every record is a stored item here: none is a folder whose children are cheap to read.
    tree.controller.setSearchReadsChildrenOf([](CBObject*) { return false; });
    struct Case
    {
        const char* name;
        QList<CBIndexPath> selected;
        QList<CtlTestRecord*> content;
        QList<CBIndexPath> reselected;
        int childReads;
    };
    const Case cases[] = {
        {"a top-level object gone", {{1}}, {&tree.gamma, &tree.zeta}, {}, 0},
        {"a top-level object still there", {{1}}, {&tree.beta, &tree.zeta}, {{0}}, 0},
        {"a child whose parent is still there", {{2, 0}}, {&tree.gamma, &tree.zeta}, {{0, 0}}, 1},
        {"a child whose parent is gone", {{2, 0}}, {&tree.alpha, &tree.zeta}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.controller.setContent({&tree.gamma, &tree.alpha, &tree.zeta, &tree.beta});
        tree.controller.setSelectionIndexPaths(c.selected);
        const QList<CBObject*> remembered = tree.controller.selectedObjects();
        tree.controller.setSelectionIndexPaths({});
        tree.controller.setContent(QList<CBObject*>(c.content.begin(), c.content.end()));
        CtlTestRecord::childReads = 0;
        tree.controller.setSelectedObjects(remembered);
        EXPECT_EQ(tree.controller.selectionIndexPaths(), c.reselected);
        EXPECT_EQ(CtlTestRecord::childReads, c.childReads);
    }
    // Any other object is looked for below the nodes read already, and below those the predicate
    // accepts; looking it up by its path reads what it takes.
    tree.controller.setContent({&tree.gamma, &tree.alpha, &tree.zeta, &tree.beta});
    CtlTestRecord::childReads = 0;
    tree.controller.setSelectedObjects({&tree.b1});
    EXPECT_TRUE(tree.controller.selectionIndexPaths().isEmpty());
    EXPECT_EQ(CtlTestRecord::childReads, 0);
    EXPECT_EQ(tree.controller.indexPathForObject(&tree.b1), (CBIndexPath{1, 0}));
    tree.controller.setSelectedObjects({&tree.b1, &tree.a1});
    EXPECT_EQ(tree.controller.selectionIndexPaths(), (QList<CBIndexPath>{{0, 0}, {1, 0}}));
    tree.controller.setSearchReadsChildrenOf([&tree](CBObject* o) { return o == &tree.gamma; });
    tree.controller.setSelectedObjects({&tree.g2});
    EXPECT_EQ(tree.controller.selectionIndexPaths(), (QList<CBIndexPath>{{2, 1}}));
}

// A list narrowed and then set back to what it showed (a quick search typed and cleared): the
// content set back takes the order it had, without sorting again, until something says the
// order may have changed.
TEST(CBTreeController, ContentSetBackTakesItsOrderAgainUntilToldOtherwise)
{
    Tree tree;
    int comparisons = 0;
    tree.controller.setSortOrders({countedByTitle(comparisons)});
    const QList<CBObject*> all{&tree.gamma, &tree.alpha, &tree.zeta, &tree.beta};
    const QList<CBObject*> narrowed{&tree.zeta, &tree.beta};
    struct Case
    {
        const char* name;
        std::function<void()> between;
        bool sortedAgain;
    };
    const Case cases[] = {
        {"set back", [] {}, false},
        {"after the objects may have changed", [&] { tree.controller.forgetPreviousArrangement(); }, true},
        {"after a new arrangement was asked for", [&] { tree.controller.rearrangeObjects(); }, true},
        {"after a further content", [&] { tree.controller.setContent({&tree.alpha}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.controller.setContent(all);
        tree.controller.arrangedObjects()->childCount();
        tree.controller.setContent(narrowed);
        tree.controller.arrangedObjects()->childCount();
        c.between();
        comparisons = 0;
        tree.controller.setContent(all);
        EXPECT_EQ(tree.controller.content(), all);
        QStringList titles;
        for (CBTreeNode* node : tree.controller.arrangedObjects()->childNodes())
            titles.append(titleOf(node->representedObject()));
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Zeta")}));
        EXPECT_EQ(comparisons > 0, c.sortedAgain);
    }
}

// A content kept on request comes back past any number of others; objects made anew (not
// stored) are never taken for the same ones again, since a new one may lie where an old one lay.
TEST(CBTreeController, AContentKeptForLaterComesBackPastOthersIfItsObjectsAreStored)
{
    CtlTestRecord a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    CtlTestRecord madeA(QStringLiteral("a"), {}, 0, false), madeB(QStringLiteral("b"), {}, 0, false);
    int comparisons = 0;
    CBTreeController controller;
    controller.setSortOrders({countedByTitle(comparisons)});
    for (const QList<CBObject*>& all : {QList<CBObject*>{&c, &b, &a}, QList<CBObject*>{&madeB, &madeA}}) {
        SCOPED_TRACE(all.size());
        controller.setContent(all);
        controller.arrangedObjects()->childCount();
        controller.keepContentForLater();
        for (CBObject* one : {&a, &b, &c}) {
            controller.setContent({one});
            controller.arrangedObjects()->childCount();
        }
        comparisons = 0;
        controller.setContent(all);
        EXPECT_EQ(controller.content(), all);
        EXPECT_EQ(titleOf(controller.objectAtIndexPath({0})), QStringLiteral("a"));
        EXPECT_EQ(comparisons > 0, all.size() == 2);
    }
}

// The nodes of a content set back are made again as they are asked for (a kept content keeps
// its order, not its nodes): whether it comes back as the one before or as the one kept for
// later, every node stands at its place under its parent, the levels below are read again and
// a selection made in a level below is found there.
TEST(CBTreeController, AContentSetBackMakesItsNodesAgainWhereTheyBelong)
{
    for (const bool keptForLater : {false, true}) {
        SCOPED_TRACE(keptForLater ? "kept for later" : "the one before");
        Tree tree;
        const QList<CBObject*> all = tree.controller.content();
        // Every node made, down to the second level.
        for (CBTreeNode* node : tree.controller.arrangedObjects()->childNodes())
            node->childNodes();
        tree.controller.setSelectedObjects({&tree.a1});
        if (keptForLater)
            tree.controller.keepContentForLater();
        tree.controller.setContent({&tree.zeta, &tree.gamma});
        for (CBTreeNode* node : tree.controller.arrangedObjects()->childNodes())
            node->childNodes();
        if (keptForLater)
            tree.controller.setContent({&tree.gamma});
        tree.controller.setSelectedObjects({&tree.g2});
        tree.controller.setContent(all);

        EXPECT_EQ(tree.controller.content(), all);
        EXPECT_EQ(tree.controller.selectionIndexPaths(), (QList<CBIndexPath>{{2, 1}}));
        EXPECT_EQ(tree.controller.selectedObjects(), (QList<CBObject*>{&tree.g2}));
        CBTreeNode* root = tree.controller.arrangedObjects();
        QStringList shape;
        for (qsizetype i = 0; i < root->childCount(); ++i) {
            CBTreeNode* node = root->childNode(i);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->parentNode(), root);
            EXPECT_EQ(node->index(), int(i));
            EXPECT_EQ(node->level(), 0);
            EXPECT_EQ(node->representedObject(), root->childObject(i));
            QString entry = titleOf(node->representedObject());
            for (qsizetype j = 0; j < node->childCount(); ++j) {
                CBTreeNode* below = node->childNode(j);
                ASSERT_NE(below, nullptr);
                EXPECT_EQ(below->parentNode(), node);
                EXPECT_EQ(below->indexPath(), (CBIndexPath{int(i), int(j)}));
                entry += u' ' + titleOf(below->representedObject());
            }
            shape.append(entry);
        }
        EXPECT_EQ(shape, (QStringList{QStringLiteral("Alpha a1 a2"), QStringLiteral("Beta b1"), QStringLiteral("Gamma g1 g2"),
                                      QStringLiteral("Zeta")}));
        EXPECT_EQ(tree.controller.objectAtIndexPath({2, 1}), &tree.g2);
    }
}

// A content that is part of one arranged before, in that one's order (a quick search narrowing
// the whole list, a longer term narrowing the last search's), takes that arrangement with the
// rest left out and compares nothing; any other content is sorted. Either way the order is the
// one sorting it gives: by title, ties in the content's order, so a part given in another order
// than the whole's has its ties in its own order. The leaf answers come along.
TEST(CBTreeController, APartOfAnArrangedContentIsArrangedAsSortingItWould)
{
    std::vector<std::unique_ptr<CtlTestRecord>> records;
    for (const char* title : {"b", "a", "b", "c", "a", "b", "d"})
        records.push_back(std::make_unique<CtlTestRecord>(QString::fromLatin1(title)));
    CtlTestRecord leafChild(QStringLiteral("x"));
    records[1]->setChildren({&leafChild});
    records[5]->setChildren({&leafChild});
    CtlTestRecord outsider(QStringLiteral("a")), madeA(QStringLiteral("a"), {}, 0, false);
    QList<CBObject*> whole;
    for (const auto& record : records)
        whole.append(record.get());
    const auto at = [&](std::initializer_list<int> places) {
        QList<CBObject*> part;
        for (int i : places)
            part.append(whole.at(i));
        return part;
    };
    int comparisons = 0;
    const CBObjectOrder counted = countedByTitle(comparisons);
    struct Case
    {
        const char* name;
        QList<CBObject*> part;
        // Between the whole and the part: 0 nothing, 1 kept for later and another content shown,
        // 2 the objects may have changed.
        int between;
        bool sorted;
    };
    const Case cases[] = {
        {"a subsequence of the content shown", at({0, 2, 3, 4, 5}), 0, false},
        {"a subsequence of the content kept", at({1, 2, 5, 6}), 1, false},
        {"the same objects in another order", at({5, 4, 3, 2, 0}), 0, true},
        {"after the objects may have changed", at({0, 2, 3, 4, 5}), 2, true},
        {"with an object the whole lacks", at({0, 1}) + QList<CBObject*>{&outsider}, 0, true},
        {"with an object twice", at({0, 1, 1}), 0, true},
        {"with an object made anew", at({0}) + QList<CBObject*>{&madeA}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBTreeController controller;
        controller.setChildrenKeyPaths({QStringLiteral("children")});
        controller.setLeafKeyPath(QStringLiteral("isLeafNode"));
        controller.setSortOrders({counted});
        controller.setContent(whole + (c.part.contains(&madeA) ? QList<CBObject*>{&madeA} : QList<CBObject*>{}));
        CBTreeNode* root = controller.arrangedObjects();
        for (qsizetype i = 0; i < root->childCount(); ++i)
            root->childIsLeaf(i);
        if (c.between == 1) {
            controller.keepContentForLater();
            controller.setContent(at({6, 3}));
            controller.arrangedObjects()->childCount();
        } else if (c.between == 2) {
            controller.forgetPreviousArrangement();
        }
        comparisons = 0;
        controller.setContent(c.part);
        root = controller.arrangedObjects();
        QList<CBObject*> shown;
        for (qsizetype i = 0; i < root->childCount(); ++i) {
            shown.append(root->childObject(i));
            EXPECT_EQ(root->childIsLeaf(i), static_cast<CtlTestRecord*>(root->childObject(i))->isLeafNode()) << i;
        }
        EXPECT_EQ(comparisons > 0, c.sorted);
        EXPECT_EQ(shown, CBArrangement::arrange(c.part, {}, ctlOrderByKey(QStringLiteral("title"))));
    }
}

// A children key that answers an ancestor's objects (a level inheriting its parent's children)
// makes the tree endless; a search through it ends, and finds what is there.
TEST(CBTreeController, ASearchThroughAnEndlessTreeEnds)
{
    CtlTestRecord top(QStringLiteral("top")), one(QStringLiteral("one")), two(QStringLiteral("two"));
    CtlTestRecord elsewhere(QStringLiteral("elsewhere"));
    top.setChildren({&one, &two});
    one.setChildren({&one, &two});
    two.setChildren({&one, &two});
    CBTreeController controller;
    controller.setChildrenKeyPaths({QStringLiteral("children")});
    controller.setContent({&top});
    EXPECT_EQ(controller.indexPathForObject(&elsewhere), CBIndexPath());
    EXPECT_EQ(controller.indexPathForObject(&two), (CBIndexPath{0, 1}));
}

// Re-selection after the list was rebuilt: folders are made anew, stored albums stay the same
// objects, and two albums share a title.
TEST(CBTreeController, ReselectsStoredObjectsByIdentityAndRebuiltFoldersByIdentifier)
{
    CtlTestRecord first(QStringLiteral("Same")), second(QStringLiteral("Same")), blue(QStringLiteral("Blue"));
    CtlTestRecord missing(QStringLiteral("Missing"));
    CtlTestRecord plainTwin(QStringLiteral("Same"), {}, 0, /*stored*/ false);
    // Before the rebuild.
    CtlTestFolder oldRock(QStringLiteral("1_1"), QStringLiteral("Rock")), oldJazz(QStringLiteral("1_2"), QStringLiteral("Rock"));
    // After it: the same folders made anew, listed in another order.
    CtlTestFolder rock(QStringLiteral("1_1"), QStringLiteral("Rock")), jazz(QStringLiteral("1_2"), QStringLiteral("Rock"));
    rock.setChildren({&first, &blue});
    jazz.setChildren({&second});

    CBTreeController controller;
    controller.setChildrenKeyPaths({QStringLiteral("children")});
    controller.setContent({&rock, &jazz});

    struct Case
    {
        const char* name;
        bool byTitle;
        QList<CBObject*> objects;
        QList<CBIndexPath> paths;
    };
    const Case cases[] = {
        {"the second of two same-titled albums, below the second folder", true, {&second}, {{1, 0}}},
        {"a rebuilt folder by its identifier, not the first folder of its title", true, {&oldJazz}, {{1}}},
        {"both, with an object that is gone", true, {&oldJazz, &missing, &second}, {{1}, {1, 0}}},
        {"an album at the second level by identity", true, {&blue}, {{0, 1}}},
        {"a plain object with the title but no identifier matches nothing", true, {&plainTwin}, {}},
        {"by identity an old folder is not the new one", false, {&oldRock, &first}, {{0, 0}}},
        {"an empty list clears the selection", true, {}, {}},
        {"an empty list clears it by identity too", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.setSelectionIndexPaths({{0}, {0, 1}});
        if (c.byTitle)
            controller.setSelectedObjectsByTitle(c.objects);
        else
            controller.setSelectedObjects(c.objects);
        EXPECT_EQ(controller.byTitle(), c.byTitle);
        EXPECT_EQ(controller.selectionIndexPaths(), c.paths);
    }
    controller.setSelectedObjectsByTitle({&oldJazz, &second});
    EXPECT_EQ(controller.selectedObjects(), (QList<CBObject*>{&jazz, &second}));
}

TEST(CBTreeController, LogsTheTreeParentsFirst)
{
    Tree tree;
    CBWarningCatcher catcher;
    tree.controller.logWithBlock([](CBTreeNode* node) { return titleOf(node->representedObject()); });
    QStringList lines;
    for (const QString& line : catcher.lines())
        lines.append(line.mid(line.indexOf(QStringLiteral("]: ")) + 3));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Alpha"), QStringLiteral("  a1"), QStringLiteral("  a2"),
                                  QStringLiteral("Beta"), QStringLiteral("  b1"), QStringLiteral("Gamma"),
                                  QStringLiteral("  g1"), QStringLiteral("  g2"), QStringLiteral("Zeta")}));
}

TEST(CBTreeController, RemovesATopLevelObject)
{
    Tree tree;
    tree.controller.setSelectionIndexPaths({{3}});
    tree.controller.performSelector(QStringLiteral("removeObject:"), {CBVariant(&tree.beta)});
    EXPECT_EQ(tree.controller.content().size(), 3);
    EXPECT_EQ(titleOf(tree.controller.objectAtIndexPath({1})), QStringLiteral("Gamma"));
    EXPECT_EQ(tree.controller.selectedObjects(), QList<CBObject*>{&tree.zeta});
}
