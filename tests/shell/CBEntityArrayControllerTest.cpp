#include "platform/CBArrangement.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBControllerArrangement.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBThreadedArrayController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// Entity mode on a real store: six albums saved in the order Aja, Blue, Crest, Dark, Exile, Fame;
// Blue and Exile share a year, Crest and Fame have none.

namespace {

CBManagedObjectModelPtr albumModel()
{
    static CBManagedObjectModelPtr model = [] {
        auto m = std::make_shared<CBManagedObjectModel>(QStringLiteral("Controllers 1"), 1);
        auto& album = m->addEntity(QStringLiteral("Album"));
        album.addAttribute(QStringLiteral("Title"), CBAttributeType::String);
        album.addAttribute(QStringLiteral("Year"), CBAttributeType::Integer32);
        QString error;
        EXPECT_TRUE(m->validate(&error)) << error.toStdString();
        return CBManagedObjectModelPtr(m);
    }();
    return model;
}

class CBEntityArrayControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coordinator = std::make_shared<CBPersistentStoreCoordinator>(albumModel());
        QString error;
        ASSERT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("Music_data")), &error))
            << error.toStdString();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        const std::pair<const char*, QVariant> albums[] = {{"Aja", 1977}, {"Blue", 1971}, {"Crest", {}},
                                                           {"Dark", 1973}, {"Exile", 1971}, {"Fame", {}}};
        for (const auto& [title, year] : albums)
            insert(context.get(), QString::fromLatin1(title), year);
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        // Start from a context that has read nothing.
        context = std::make_unique<CBManagedObjectContext>(coordinator);
    }

    static CBManagedObject* insert(CBManagedObjectContext* in, const QString& title, const QVariant& year)
    {
        CBManagedObject* album = in->insertNewObject(QStringLiteral("Album"));
        album->setValueForKey(title, QStringLiteral("Title"));
        album->setValueForKey(year, QStringLiteral("Year"));
        return album;
    }

    CBManagedObject* album(CBManagedObjectContext* in, const QString& title)
    {
        CBFetchRequest request(QStringLiteral("Album"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Title == %@"), {title}));
        const auto found = in->executeFetchRequest(request);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Saves another context and merges its save into the main one, as the main thread does.
    void saveAndMerge(CBManagedObjectContext* other)
    {
        CBNotification saved;
        int token = CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextDidSaveNotification, other,
                                                                      [&](const CBNotification& n) { saved = n; });
        QString error;
        EXPECT_TRUE(other->save(&error)) << error.toStdString();
        CBNotificationCenter::defaultCenter().removeObserver(token);
        context->mergeChangesFromContextDidSaveNotification(saved);
    }

    // Joined, so that a failure shows them.
    static std::string titles(const QList<CBObject*>& objects)
    {
        QStringList out;
        for (CBObject* o : objects)
            out.append(o->valueForKey(QStringLiteral("Title")).toString());
        return out.join(u' ').toStdString();
    }

    void followsTheContext(const QString& className);

    QTemporaryDir dir;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    std::unique_ptr<CBManagedObjectContext> context;
};

QList<CBSortDescriptor> byKey(const char* key, bool ascending = true, const char* selector = "compare:")
{
    return {CBSortDescriptor(QString::fromLatin1(key), ascending, QString::fromLatin1(selector))};
}

CBPredicatePtr predicate(const char* format)
{
    return format ? CBPredicate::predicateWithFormat(QString::fromLatin1(format)) : nullptr;
}

} // namespace

// Counted before use, fetched on first use as faults, arranged by the store exactly as the
// in-memory functions arrange the content.
TEST_F(CBEntityArrayControllerTest, PreparesOnFirstUseAsTheInMemoryArrangementWould)
{
    struct Case
    {
        const char* name;
        const char* fetch;
        const char* filter;
        QList<CBSortDescriptor> sort;
        const char* arranged;
        bool staysFaults; // the store filtered and sorted alone
    };
    const Case cases[] = {
        {"everything in store order", nullptr, nullptr, {}, "Aja Blue Crest Dark Exile Fame", true},
        {"by year: missing first, ties in store order", nullptr, nullptr, byKey("Year"), "Crest Fame Blue Exile Dark Aja", true},
        {"by year descending", nullptr, nullptr, byKey("Year", false), "Aja Dark Blue Exile Crest Fame", true},
        {"a filter", nullptr, "Year >= 1972", {}, "Aja Dark", true},
        {"a fetch predicate with a sort", "Year != nil", nullptr, byKey("Title", false), "Exile Dark Blue Aja", true},
        {"both predicates", "Year != nil", "Year < 1975", byKey("Year"), "Blue Exile Dark", true},
        {"a filter only memory answers", nullptr, "Title BEGINSWITH 'B' OR Year == nil", byKey("Title"), "Blue Crest Fame",
         false},
        {"a sort only memory answers", nullptr, nullptr, byKey("Title", false, "caseInsensitiveCompare:"),
         "Fame Exile Dark Crest Blue Aja", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto configure = [&](CBEntityArrayController& controller) {
            controller.setManagedObjectContext(context.get());
            controller.setEntityName(QStringLiteral("Album"));
            controller.setFetchPredicate(predicate(c.fetch));
            controller.setFilterPredicate(predicate(c.filter));
            controller.setSortDescriptors(c.sort);
        };
        const std::string expected = c.arranged;
        const qsizetype expectedCount = QString::fromLatin1(c.arranged).split(u' ').size();

        // Read by index before preparation: a first batch with its rows, then twice as many.
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        {
            CBEntityArrayController controller;
            configure(controller);
            controller.setFetchBatchSize(2);
            ASSERT_TRUE(controller.objectAtArrangedObjectIndex(0));
            if (c.staysFaults)
                EXPECT_EQ(context->registeredObjects().size(), 2);
            QList<CBObject*> read;
            for (qsizetype i = 0; CBObject* o = controller.objectAtArrangedObjectIndex(i); ++i) {
                EXPECT_FALSE(static_cast<CBManagedObject*>(o)->isFault());
                read.append(o);
            }
            EXPECT_EQ(controller.objectAtArrangedObjectIndex(-1), nullptr);
            EXPECT_FALSE(controller.isContentPrepared());
            EXPECT_EQ(titles(read), expected);
            EXPECT_EQ(controller.arrangedObjectsCount(), expectedCount);
            EXPECT_EQ(controller.arrangedObjects(), read);
            EXPECT_EQ(controller.objectAtArrangedObjectIndex(1), read.value(1));
        }

        context = std::make_unique<CBManagedObjectContext>(coordinator);
        CBEntityArrayController controller;
        configure(controller);

        EXPECT_EQ(controller.arrangedObjectsCount(), expectedCount);
        EXPECT_FALSE(controller.isContentPrepared());
        // One COUNT query, unless the store must read the rows to evaluate the filter.
        if (c.staysFaults)
            EXPECT_TRUE(context->registeredObjects().isEmpty());

        const QList<CBObject*> arranged = controller.arrangedObjects();
        EXPECT_TRUE(controller.isContentPrepared());
        if (c.staysFaults)
            for (CBObject* o : arranged)
                EXPECT_TRUE(static_cast<CBManagedObject*>(o)->isFault());
        EXPECT_EQ(titles(arranged), expected);
        EXPECT_EQ(arranged, CBArrangement::arrange(controller.content(), CBFilterForPredicate(predicate(c.filter)),
                                                   CBOrderForSortDescriptors(c.sort)));
        EXPECT_EQ(controller.arrangedObjectsCount(), expectedCount);
    }
}

// Another context saves and the main one merges; the controller follows without fetching again.
void CBEntityArrayControllerTest::followsTheContext(const QString& className)
{
    std::unique_ptr<CBEntityArrayController> controller(
        dynamic_cast<CBEntityArrayController*>(CBClass::instantiate(className)));
    ASSERT_TRUE(controller);
    controller->setManagedObjectContext(context.get());
    controller->setEntityName(QStringLiteral("Album"));
    controller->setSortDescriptors(byKey("Year"));
    controller->setFetchPredicate(predicate("Year != 1900"));
    // Missing years are not 1900: they stay, first.
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Blue Exile Dark Aja");
    CBObject* dark = album(context.get(), QStringLiteral("Dark"));
    controller->setSelectedObjects({dark});

    // Another context adds albums and saves: the merge brings the row in at its place.
    auto other = std::make_unique<CBManagedObjectContext>(coordinator);
    insert(other.get(), QStringLiteral("Gold"), 1972);
    insert(other.get(), QStringLiteral("Hidden"), 1900); // the fetch predicate keeps it out
    saveAndMerge(other.get());
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Blue Exile Gold Dark Aja");
    EXPECT_EQ(controller->selectedObjects(), QList<CBObject*>{dark});
    EXPECT_EQ(controller->selectionIndexes(), QList<int>{5});

    // A change saved elsewhere to an album this context never read moves it.
    album(other.get(), QStringLiteral("Blue"))->setValueForKey(1999, QStringLiteral("Year"));
    saveAndMerge(other.get());
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Exile Gold Dark Aja Blue");

    // Deleted elsewhere: the row goes, and the selection with it.
    other->deleteObject(album(other.get(), QStringLiteral("Dark")));
    saveAndMerge(other.get());
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Exile Gold Aja Blue");
    EXPECT_FALSE(controller->selectedObjects().contains(dark));
    EXPECT_EQ(controller->content().size(), 6);

    // This context's own insert, announced at the end of its turn.
    CBManagedObject* local = insert(context.get(), QStringLiteral("Local"), 1975);
    context->processPendingChanges();
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Exile Gold Local Aja Blue");

    // A sort key changed here: the album moves when the context announces the change, and the
    // selection goes with it.
    controller->setSelectedObjects({local});
    album(context.get(), QStringLiteral("Aja"))->setValueForKey(1960, QStringLiteral("Year"));
    local->setValueForKey(1930, QStringLiteral("Year"));
    context->processPendingChanges();
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Local Aja Exile Gold Blue");
    EXPECT_EQ(controller->selectionIndexes(), QList<int>{2});

    // Removing through the controller deletes the object from the context.
    controller->remove();
    EXPECT_TRUE(local->isDeleted() || !local->managedObjectContext());
    EXPECT_EQ(titles(controller->arrangedObjects()), "Crest Fame Aja Exile Gold Blue");
    context->processPendingChanges();
    EXPECT_EQ(controller->arrangedObjectsCount(), 6);

    // Adding inserts a new object into the context and selects it.
    controller->add();
    ASSERT_EQ(controller->selectedObjects().size(), 1);
    auto* made = dynamic_cast<CBManagedObject*>(controller->selectedObjects().first());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isInserted());
    EXPECT_EQ(made->managedObjectContext(), context.get());
    EXPECT_EQ(controller->arrangedObjectsCount(), 7);
}

// Another order or filter after the content was fetched comes from the store too: no row read.
TEST_F(CBEntityArrayControllerTest, FetchesANewArrangementWithoutReadingRows)
{
    CBEntityArrayController controller;
    controller.setManagedObjectContext(context.get());
    controller.setEntityName(QStringLiteral("Album"));
    controller.setSortDescriptors(byKey("Year"));
    controller.setSelectedObjects({controller.arrangedObjects().at(4)});
    controller.setSortDescriptors(byKey("Title", false));
    controller.setFilterPredicate(predicate("Year < 1975"));
    const QList<CBObject*> arranged = controller.arrangedObjects();
    for (CBObject* o : arranged)
        EXPECT_TRUE(static_cast<CBManagedObject*>(o)->isFault());
    EXPECT_EQ(titles(arranged), "Exile Dark Blue");
    EXPECT_EQ(titles(controller.selectedObjects()), "Dark");
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{1});
}

// The objects read by index before preparation are dropped when the entity's objects change,
// and observers of the arranged objects hear it; forgetting the content before a reset leaves
// nothing of the destroyed objects behind.
TEST_F(CBEntityArrayControllerTest, ObjectsReadByIndexFollowTheContextAndAResetIsForgotten)
{
    CBEntityArrayController controller;
    controller.setManagedObjectContext(context.get());
    controller.setEntityName(QStringLiteral("Album"));
    controller.setFetchBatchSize(2);
    int announced = 0;
    controller.addObserver(QStringLiteral("arrangedObjects"), [&](CBObject*, const QString&) { ++announced; });
    auto readAll = [&] {
        QList<CBObject*> read;
        for (qsizetype i = 0; CBObject* o = controller.objectAtArrangedObjectIndex(i); ++i)
            read.append(o);
        return read;
    };
    EXPECT_EQ(titles({controller.objectAtArrangedObjectIndex(0)}), "Aja");

    auto other = std::make_unique<CBManagedObjectContext>(coordinator);
    insert(other.get(), QStringLiteral("Gold"), 1972);
    other->deleteObject(album(other.get(), QStringLiteral("Aja")));
    saveAndMerge(other.get());
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(titles(readAll()), "Blue Crest Dark Exile Fame Gold");
    EXPECT_EQ(controller.arrangedObjectsCount(), 6);

    // Without an order or a predicate, a changed value moves nothing.
    album(context.get(), QStringLiteral("Blue"))->setValueForKey(2001, QStringLiteral("Year"));
    context->processPendingChanges();
    EXPECT_EQ(announced, 1);
    // With an order, it may.
    controller.setSortDescriptors(byKey("Year", false));
    EXPECT_EQ(titles(readAll()), "Blue Dark Gold Exile Crest Fame");
    album(context.get(), QStringLiteral("Crest"))->setValueForKey(2010, QStringLiteral("Year"));
    context->processPendingChanges();
    EXPECT_EQ(titles(readAll()), "Crest Blue Dark Gold Exile Fame");

    // An unsaved insert is read, in its place, until the context is reset.
    insert(context.get(), QStringLiteral("Local"), 2005);
    context->processPendingChanges();
    EXPECT_EQ(titles(readAll()), "Crest Local Blue Dark Gold Exile Fame");
    controller.forgetContent();
    context->reset();
    // The years changed here were never saved.
    EXPECT_EQ(titles(readAll()), "Dark Gold Blue Exile Crest Fame");

    // The same for a prepared content, with a selection.
    EXPECT_EQ(titles(controller.arrangedObjects()), "Dark Gold Blue Exile Crest Fame");
    controller.setSelectionIndex(1);
    announced = 0;
    controller.forgetContent();
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(controller.isContentPrepared());
    context->reset();
    EXPECT_EQ(titles(controller.arrangedObjects()), "Dark Gold Blue Exile Crest Fame");
    EXPECT_EQ(controller.selectedObjects(), QList<CBObject*>{controller.arrangedObjects().first()});
}

TEST_F(CBEntityArrayControllerTest, FollowsInsertsAndDeletesOfTheContext)
{
    followsTheContext(QStringLiteral("CBEntityArrayController"));
}

// The threaded controller prepares through its own step and then behaves alike.
TEST_F(CBEntityArrayControllerTest, ThreadedControllerFollowsTheContextAlike)
{
    followsTheContext(QStringLiteral("CBThreadedArrayController"));
}
