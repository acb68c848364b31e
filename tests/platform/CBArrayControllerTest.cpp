/*
 * Drives an array controller over six known records and compares the titles it arranges and
 * selects with lists written out by hand. The table-driven tests build a new shelf and controller
 * per case, so a change made in one case cannot reach the next. Records are changed through
 * setValueForKey, which observers hear, and the controller answers by rearranging and moving its
 * selection. Where announcements are counted, a Heard is attached after the setup, so its counts
 * cover the step under test alone. Records are declared before the controller that points at them
 * and so outlive it.
 */
#include "CBControllerTestClasses.h"

#include "platform/CBArrayController.h"
#include "platform/CBSelectionMarkers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The shelf: six records in content order Aja, Blue, Crest, Dark, Exile, Fame; Blue and Exile
// share a year (1971), Crest and Fame have none.

namespace {

// Both lists hold the addresses of the shelf's own members, so a shelf has to stay where it was
// built for as long as a controller uses them.
struct Shelf
{
    Shelf()
    {
        records = {&aja, &blue, &crest, &dark, &exile, &fame};
        for (CtlTestRecord* r : records)
            list.append(r);
    }
    // The arguments are title, year and rating; {} as the year leaves it missing. Blue and Exile
    // also tie on rating 5, so sorting by either key shows whether ties keep content order.
    CtlTestRecord aja{QStringLiteral("Aja"), 1977, 2};
    CtlTestRecord blue{QStringLiteral("Blue"), 1971, 5};
    CtlTestRecord crest{QStringLiteral("Crest"), {}, 3};
    CtlTestRecord dark{QStringLiteral("Dark"), 1973, 4};
    CtlTestRecord exile{QStringLiteral("Exile"), 1971, 5};
    CtlTestRecord fame{QStringLiteral("Fame"), {}, 1};
    QList<CtlTestRecord*> records;
    QList<CBObject*> list;

    // Looks at the present titles, so a renamed record is no longer found under its old one. An
    // unknown title gives null, which objectsNamed puts into its list unchecked.
    CtlTestRecord* named(const QString& title)
    {
        for (CtlTestRecord* r : records)
            if (r->title() == title)
                return r;
        return nullptr;
    }
};

// Skipping empty parts makes "" an empty list instead of a list holding one empty string, so a
// case can write "" for nothing arranged or nothing selected. Titles must be single words for this
// to work.
QStringList split(const char* titles)
{
    return QString::fromLatin1(titles).split(u' ', Qt::SkipEmptyParts);
}

QList<CBObject*> objectsNamed(Shelf& shelf, const char* titles)
{
    QList<CBObject*> objects;
    for (const QString& t : split(titles))
        objects.append(shelf.named(t));
    return objects;
}

bool hasYear(const QVariant& v)
{
    return !CBIsNil(v);
}

// Counts what the controller announces.
struct Heard
{
    // The observers capture this, so a Heard must stay in place while it is registered. Each call
    // is counted under the key it reports, and what happened before construction is not counted.
    explicit Heard(CBObject& controller) : controller(controller)
    {
        for (const char* key : {"arrangedObjects", "selectionIndexes", "content"})
            tokens.append(controller.addObserver(QString::fromLatin1(key), [this](CBObject*, const QString& k) { ++count[k]; }));
    }
    // Needs the controller alive. Declaring the Heard after the controller ensures that, since
    // locals are destroyed in reverse order.
    ~Heard()
    {
        for (int t : tokens)
            controller.removeObserver(t);
    }
    // A key that was never announced reads as 0, and value() adds no entry for it.
    int operator[](const char* key) const { return count.value(QString::fromLatin1(key)); }
    CBObject& controller;
    QList<int> tokens;
    QHash<QString, int> count;
};

} // namespace

TEST(CBArrayController, ArrangesFilteredAndStablySorted)
{
    struct Case
    {
        const char* name;
        CBObjectFilter filter;
        CBObjectOrder order;
        const char* arranged;
    };
    // By year, Crest and Fame have none, then come Blue and Exile with 1971, Dark with 1973 and
    // Aja with 1977. Descending is not that list read backwards: the ties would then come out as
    // Exile Blue and Fame Crest, while stable sorting keeps Blue before Exile and Crest before
    // Fame.
    const Case cases[] = {
        {"content order", {}, {}, "Aja Blue Crest Dark Exile Fame"},
        {"ascending: missing years first, ties in content order", {}, ctlOrderByKey("year"), "Crest Fame Blue Exile Dark Aja"},
        {"descending: missing years last, ties still in content order", {}, ctlOrderByKey("year", false),
         "Aja Dark Blue Exile Crest Fame"},
        {"a filter that a missing value fails", ctlFilter("year", [](const QVariant& v) { return hasYear(v) && v.toInt() >= 1972; }),
         {}, "Aja Dark"},
        {"filtered and sorted", ctlFilter("year", hasYear), ctlOrderByKey("year"), "Blue Exile Dark Aja"},
        {"by a key with ties, descending", {}, ctlOrderByKey("rating", false), "Blue Exile Dark Crest Aja Fame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        CBArrayController controller;
        controller.setFilter(c.filter);
        controller.setOrder(c.order);
        controller.setContent(shelf.list);
        EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split(c.arranged));
        // Filter and order act on the arrangement alone; the content keeps its own order and its
        // filtered-out records.
        EXPECT_EQ(ctlTitles(controller.content()), split("Aja Blue Crest Dark Exile Fame"));
        // Setting the order after the content arranges the same way.
        CBArrayController late;
        late.setContent(shelf.list);
        late.setFilter(c.filter);
        late.setOrder(c.order);
        EXPECT_EQ(ctlTitles(late.arrangedObjects()), split(c.arranged));
    }
}

TEST(CBArrayController, KeepsTheSelectionThroughAChangeOfASortKey)
{
    // The select column is applied before the change, and the two heard columns are exact counts
    // of what the change announces.
    struct Case
    {
        const char* name;
        bool filtered; // only records with a year
        const char* select;
        std::function<void(Shelf&)> change;
        const char* arranged;
        const char* selected;
        QList<int> indexes;
        int heardArranged;
        int heardSelection;
    };
    // The unfiltered cases start from Crest Fame Blue Exile Dark Aja. With Exile selected at index
    // 3, giving Fame the year 1971 puts it behind Exile in the tie, as in the content, and Exile
    // slides to 2. In the filtered case that starts from Blue Exile Dark Aja, dropping Dark leaves
    // Aja at index 2: the index list reads the same as before, yet the selection is announced
    // because it now means another object.
    const Case cases[] = {
        {"the selected record moves", false, "Exile",
         [](Shelf& s) { s.exile.setValueForKey(1980, QStringLiteral("year")); }, "Crest Fame Blue Dark Aja Exile", "Exile",
         {5}, 1, 1},
        {"another record moves past it", false, "Dark",
         [](Shelf& s) { s.crest.setValueForKey(1999, QStringLiteral("year")); }, "Fame Blue Exile Dark Aja Crest", "Dark",
         {3}, 1, 1},
        {"a record joins a tie in its content place", false, "Exile",
         [](Shelf& s) { s.fame.setValueForKey(1971, QStringLiteral("year")); }, "Crest Blue Exile Fame Dark Aja", "Exile",
         {2}, 1, 1},
        {"a change that keeps the order moves nothing", false, "Blue",
         [](Shelf& s) { s.blue.setValueForKey(1970, QStringLiteral("year")); }, "Crest Fame Blue Exile Dark Aja", "Blue",
         {2}, 0, 0},
        {"a key the controller does not read", false, "Blue",
         [](Shelf& s) { s.blue.setValueForKey(QStringLiteral("Bleu"), QStringLiteral("title")); },
         "Crest Fame Bleu Exile Dark Aja", "Bleu", {2}, 0, 0},
        {"the filter drops the selected record: its neighbour takes the place", true, "Dark",
         [](Shelf& s) { s.dark.setValueForKey(QVariant(), QStringLiteral("year")); }, "Blue Exile Aja", "Aja", {2}, 1, 1},
        {"the filter takes a record in", true, "Blue",
         [](Shelf& s) { s.fame.setValueForKey(1972, QStringLiteral("year")); }, "Blue Exile Fame Dark Aja", "Blue", {0}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        CBArrayController controller;
        if (c.filtered)
            controller.setFilter(ctlFilter("year", hasYear));
        // The year is the one key that order and filter read here, which is why changing a title
        // rearranges and announces nothing.
        controller.setOrder(ctlOrderByKey("year"));
        controller.setContent(shelf.list);
        controller.setSelectedObjects(objectsNamed(shelf, c.select));
        // Attached after content and selection are set, as those steps could announce changes too
        // and spoil the exact counts.
        Heard heard(controller);
        c.change(shelf);
        EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split(c.arranged));
        EXPECT_EQ(ctlTitles(controller.selectedObjects()), split(c.selected));
        EXPECT_EQ(controller.selectionIndexes(), c.indexes);
        EXPECT_EQ(heard["arrangedObjects"], c.heardArranged);
        EXPECT_EQ(heard["selectionIndexes"], c.heardSelection);
        // Changing a record's value may move it in the arrangement but never alters which objects
        // the content holds.
        EXPECT_EQ(heard["content"], 0);
    }
}

TEST(CBArrayController, SelectsWhatItInserts)
{
    struct Case
    {
        const char* name;
        CBObjectFilter filter;
        CBObjectOrder order;
        bool selectsInserted;
        // Inserts the new record "Gold" (1972).
        std::function<void(CBArrayController&, CBObject*)> insert;
        const char* arranged;
        const char* selected;
    };
    // Shared by the cases that leave the place to the controller: the end without an order, or the
    // sorted place with one, where Gold's 1972 falls between Exile's 1971 and Dark's 1973.
    const auto add = [](CBArrayController& c, CBObject* o) { c.addObject(o); };
    // Where Gold is not to be selected, Aja is expected because setting the content has already
    // selected the first record. In the last case the filter lets through years above 1975, so
    // just Aja shows at first; adding Gold with 1972 clears the filter and seven records appear.
    const Case cases[] = {
        {"added at the end", {}, {}, true, add, "Aja Blue Crest Dark Exile Fame Gold", "Gold"},
        {"added where the order puts it", {}, ctlOrderByKey("year"), true, add, "Crest Fame Blue Exile Gold Dark Aja", "Gold"},
        {"inserted before an arranged index", {}, {}, true,
         [](CBArrayController& c, CBObject* o) { c.insertObject(o, 2); }, "Aja Blue Gold Crest Dark Exile Fame", "Gold"},
        {"inserted before the selection", {}, {}, true,
         [](CBArrayController& c, CBObject* o) {
             // Index 3 is Dark, so inserting at the selection's index puts Gold before Dark and
             // pushes Dark to 4.
             c.setSelectionIndex(3);
             c.insertObject(o, c.selectionIndex());
         },
         "Aja Blue Crest Gold Dark Exile Fame", "Gold"},
        {"not selected when told so", {}, {}, false, add, "Aja Blue Crest Dark Exile Fame Gold", "Aja"},
        {"a filter that would hide it is cleared", ctlFilter("year", [](const QVariant& v) { return v.toInt() > 1975; }), {},
         true, add, "Aja Blue Crest Dark Exile Fame Gold", "Gold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        // Declared ahead of the controller, so the controller goes first and never points at a
        // dead record.
        CtlTestRecord gold(QStringLiteral("Gold"), 1972);
        CBArrayController controller;
        controller.setSelectsInsertedObjects(c.selectsInserted);
        controller.setFilter(c.filter);
        controller.setOrder(c.order);
        controller.setContent(shelf.list);
        Heard heard(controller);
        c.insert(controller, &gold);
        EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split(c.arranged));
        EXPECT_EQ(ctlTitles(controller.selectedObjects()), split(c.selected));
        EXPECT_EQ(controller.content().size(), 7);
        // A lower bound, so the number of announcements per insertion is left open, for instance
        // when a filter is cleared as well.
        EXPECT_GE(heard["arrangedObjects"], 1);
    }
}

TEST(CBArrayController, AddMakesAnObjectOfItsClass)
{
    Shelf shelf;
    CBArrayController controller;
    controller.setContent(shelf.list);
    // add() creates its object from this class name, so the class has to be registered under
    // exactly this spelling.
    controller.setObjectClassName(QStringLiteral("CtlTestRecord"));
    controller.add();
    ASSERT_EQ(controller.arrangedObjects().size(), 7);
    // With no order set, the new object stands at the end of the arrangement.
    CBObject* made = controller.arrangedObjects().last();
    EXPECT_EQ(made->className(), QStringLiteral("CtlTestRecord"));
    EXPECT_EQ(controller.selectedObjects(), QList<CBObject*>{made});

    // An unknown class makes nothing and adds nothing.
    controller.setObjectClassName(QStringLiteral("NoSuchClass"));
    controller.add();
    EXPECT_EQ(controller.arrangedObjects().size(), 7);
}

TEST(CBArrayController, RemovesTheSelection)
{
    struct Case
    {
        const char* name;
        QList<int> select;
        bool avoidsEmpty;
        const char* arranged;
        const char* selected;
    };
    // The selection lands on the index where the removed ones began. Taking out {1, 2} moves Dark
    // to index 1, and {0, 2} leaves Blue at index 0. Removing {5} leaves five records, so index 5
    // no longer exists and the last one, Exile at 4, is taken. With everything removed the
    // selection is empty even though empty selections are avoided.
    const Case cases[] = {
        {"the record after the removed ones is selected", {1, 2}, true, "Aja Dark Exile Fame", "Dark"},
        {"removing the last selects the one before", {5}, true, "Aja Blue Crest Dark Exile", "Exile"},
        {"a gap in the selection", {0, 2}, true, "Blue Dark Exile Fame", "Blue"},
        {"everything", {0, 1, 2, 3, 4, 5}, true, "", ""},
        {"an empty selection allowed", {1}, false, "Aja Crest Dark Exile Fame", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        CBArrayController controller;
        controller.setAvoidsEmptySelection(c.avoidsEmpty);
        controller.setContent(shelf.list);
        controller.setSelectionIndexes(c.select);
        EXPECT_TRUE(controller.canRemove());
        // Taken before remove(), since afterwards the controller reports the new selection and the
        // removed objects could no longer be asked for.
        const QList<CBObject*> removed = controller.selectedObjects();
        controller.remove();
        EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split(c.arranged));
        EXPECT_EQ(ctlTitles(controller.content()), split(c.arranged));
        EXPECT_EQ(ctlTitles(controller.selectedObjects()), split(c.selected));
        // Removing is possible exactly while something is selected, so this follows from the
        // expected selection.
        EXPECT_EQ(controller.canRemove(), !QString::fromLatin1(c.selected).isEmpty());
        for (CBObject* gone : removed)
            EXPECT_FALSE(controller.selectedObjects().contains(gone));
    }
}

TEST(CBArrayController, StepsThroughTheSelectionAndStopsAtTheEnds)
{
    struct Case
    {
        const char* name;
        QList<int> select;
        bool next;
        QList<int> after;
        bool couldMove;
    };
    // A block is left from the side one is heading for: from {1, 2, 3} next goes to 4 and previous
    // to 0, and the block shrinks to a single record. The empty case needs its explicit {},
    // because setting the content selects the first record.
    const Case cases[] = {
        {"next in the middle", {2}, true, {3}, true},
        {"next at the end stays", {5}, true, {5}, false},
        {"previous at the start stays", {0}, false, {0}, false},
        {"previous in the middle", {3}, false, {2}, true},
        {"next after a block of several", {1, 2, 3}, true, {4}, true},
        {"previous before a block of several", {1, 2, 3}, false, {0}, true},
        {"nothing selected: nothing to step from", {}, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        CBArrayController controller;
        controller.setContent(shelf.list);
        controller.setSelectionIndexes(c.select);
        EXPECT_EQ(c.next ? controller.canSelectNext() : controller.canSelectPrevious(), c.couldMove);
        Heard heard(controller);
        if (c.next)
            controller.selectNext();
        else
            controller.selectPrevious();
        EXPECT_EQ(controller.selectionIndexes(), c.after);
        // A step that cannot move is silent, so observers are not told of a selection that stayed
        // the same.
        EXPECT_EQ(heard["selectionIndexes"], c.couldMove ? 1 : 0);
    }
    // The same through the actions' selectors, as menus send them.
    Shelf shelf;
    CBArrayController controller;
    controller.setContent(shelf.list);
    controller.setSelectionIndex(4);
    // The colon in the selector stands for one argument, the sender, given here as an empty value.
    // The first call goes from 4 to 5, the second stays at the end.
    controller.performSelector(QStringLiteral("selectNext:"), {QVariant()});
    controller.performSelector(QStringLiteral("selectNext:"), {QVariant()});
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{5});
}

TEST(CBArrayController, SelectionProxyAnswersForTheSelectedObjects)
{
    struct Case
    {
        const char* name;
        QList<int> select;
        const char* keyPath;
        QVariant expected; // a marker, or the common value
    };
    // Agreement is about values: Blue and Exile both give 1971, while Crest and Fame both give
    // nil, which counts as a shared nil and not as multiple values. Aja and Blue differ in title,
    // and asking for the length of that marker gives the marker again.
    const Case cases[] = {
        {"nothing selected", {}, "selection.year", CBNoSelectionMarker()},
        {"one selected", {3}, "selection.year", 1973},
        {"two that agree", {1, 4}, "selection.year", 1971},
        {"two that disagree", {0, 1}, "selection.year", CBMultipleValuesMarker()},
        {"two that both miss the value agree on nothing", {2, 5}, "selection.year", QVariant()},
        {"a longer path keeps the marker", {0, 1}, "selection.title.length", CBMultipleValuesMarker()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shelf shelf;
        CBArrayController controller;
        // Set before the content, so that the case with nothing selected is allowed to stay that
        // way.
        controller.setAvoidsEmptySelection(false);
        controller.setContent(shelf.list);
        controller.setSelectionIndexes(c.select);
        const QVariant value = controller.valueForKeyPath(QString::fromLatin1(c.keyPath));
        // Markers are told apart with their own predicates; checking both keeps one kind of marker
        // from passing for the other.
        if (CBIsSelectionMarker(c.expected)) {
            EXPECT_EQ(CBIsNoSelectionMarker(value), CBIsNoSelectionMarker(c.expected));
            EXPECT_EQ(CBIsMultipleValuesMarker(value), CBIsMultipleValuesMarker(c.expected));
        } else {
            EXPECT_FALSE(CBIsSelectionMarker(value));
            EXPECT_TRUE(CBValuesEqual(value, c.expected)) << value.toString().toStdString();
        }
    }
}

TEST(CBArrayController, SelectionProxyWritesToEverySelectedObjectAndIsHeard)
{
    Shelf shelf;
    CBArrayController controller;
    controller.setOrder(ctlOrderByKey("year"));
    controller.setContent(shelf.list);
    // Sorted by year these two stand at the far ends, Crest at 0 and Aja at 5. Writing the first
    // one already rearranges the list, and the write must still reach the second.
    controller.setSelectedObjects({&shelf.aja, &shelf.crest});
    int heard = 0;
    int token = controller.addObserver(QStringLiteral("selection.year"), [&](CBObject*, const QString&) { ++heard; });
    EXPECT_TRUE(CBIsMultipleValuesMarker(controller.valueForKeyPath(QStringLiteral("selection.year"))));

    controller.setValueForKeyPath(1990, QStringLiteral("selection.year"));
    EXPECT_EQ(shelf.aja.year(), 1990);
    EXPECT_EQ(shelf.crest.year(), 1990);
    EXPECT_EQ(shelf.dark.year(), 1973);
    EXPECT_EQ(controller.valueForKeyPath(QStringLiteral("selection.year")).toInt(), 1990);
    // Both moved to the end; the selection went with them.
    EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split("Fame Blue Exile Dark Aja Crest"));
    // Both now have 1990, so the tie falls back on content order and Aja comes before Crest.
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{4, 5}));
    EXPECT_GE(heard, 2);

    // A selected object's own change is heard through the proxy; an unselected one's is not.
    heard = 0;
    shelf.crest.setValueForKey(1991, QStringLiteral("year"));
    EXPECT_GE(heard, 1);
    heard = 0;
    // Fame stays first with 1960, ahead of Blue and Exile, so neither the arrangement nor the
    // selection shifts and nothing but a stray observer on Fame could raise the count.
    shelf.fame.setValueForKey(1960, QStringLiteral("year"));
    EXPECT_EQ(heard, 0);
    // A new selection is heard, and its objects are watched from then on.
    controller.setSelectedObjects({&shelf.blue});
    EXPECT_GE(heard, 1);
    heard = 0;
    shelf.blue.setValueForKey(1950, QStringLiteral("year"));
    EXPECT_GE(heard, 1);
    heard = 0;
    shelf.crest.setValueForKey(1992, QStringLiteral("year"));
    EXPECT_EQ(heard, 0);
    // The observer refers to the local counter, which is destroyed before the controller, so it is
    // taken off first.
    controller.removeObserver(token);
}

TEST(CBArrayController, FollowsAndWritesBackABoundKeyPath)
{
    Shelf shelf;
    CtlTestShelf owner;
    owner.setRecords({&shelf.aja, &shelf.blue, &shelf.crest});
    CBArrayController controller;
    // From here the owner's list is the source of the content, and no setContent call is needed.
    controller.bindContentArray(&owner, QStringLiteral("records"));
    EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split("Aja Blue Crest"));
    controller.setSelectedObjects({&shelf.blue});

    // The owner's list changes: the content follows and the selection stays on its object.
    owner.setValueForKey(CBVariantList(QList<CBObject*>{&shelf.dark, &shelf.blue}), QStringLiteral("records"));
    EXPECT_EQ(ctlTitles(controller.arrangedObjects()), split("Dark Blue"));
    EXPECT_EQ(ctlTitles(controller.selectedObjects()), split("Blue"));

    // Edits through the controller reach the owner.
    controller.addObject(&shelf.exile);
    controller.removeObject(&shelf.dark);
    EXPECT_EQ(ctlTitles(controller.content()), split("Blue Exile"));
    QStringList stored;
    for (CtlTestRecord* r : owner.records())
        stored.append(r->title());
    EXPECT_EQ(stored, split("Blue Exile"));
}

TEST(CBArrayController, LeavesNoObserverOnObjectsItLetGo)
{
    Shelf shelf;
    {
        // Lives in an inner block, so that its destructor has run before the final loop looks at
        // the records.
        CBArrayController controller;
        controller.setOrder(ctlOrderByKey("year"));
        // Lets everything through; it is here because a filter makes the controller watch the key
        // it reads.
        controller.setFilter(ctlFilter("title", [](const QVariant&) { return true; }));
        controller.setContent(shelf.list);
        controller.setSelectedObjects({&shelf.blue});
        // The value is not needed. Reading through the selection brings the proxy into use, so
        // that its observers have to be gone at the end too.
        controller.valueForKeyPath(QStringLiteral("selection.title"));
        for (CtlTestRecord* r : shelf.records)
            EXPECT_TRUE(r->hasObservers());
        controller.removeObject(&shelf.aja);
        EXPECT_FALSE(shelf.aja.hasObservers());
        // Without an order or filter nothing needs watching.
        controller.setOrder({});
        controller.setFilter({});
        // Dark is not selected, so order and filter are the only reasons to watch it. Blue would
        // not do here, as the selection concerns it.
        EXPECT_FALSE(shelf.dark.hasObservers());
        controller.setOrder(ctlOrderByKey("year"));
        EXPECT_TRUE(shelf.dark.hasObservers());
    }
    for (CtlTestRecord* r : shelf.records)
        EXPECT_FALSE(r->hasObservers()) << r->title().toStdString();
}
