// The document's tool windows, made by class name (doubles here), with what the main window is
// told after each; the pick-list manager one at a time with its handed-over values cleared; the
// albums renumbered in the list's order only after a confirmed choice.

#include "CBDocumentFixture.h"

#include "foundation/CBPreferenceKeys.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBWindowController.h"

#include <QDialog>

namespace {

// Refresh selectors in the order they were asked for. A function-local static lets the operations
// registered below reach the log without a fixture. It outlives a single test, so exact
// comparisons hold only because SetUp and openTools clear it.
QStringList& windowCalls()
{
    static QStringList list;
    return list;
}

// What each tool double was handed, "<class> <selector> <argument>", in order.
QStringList& toolCalls()
{
    static QStringList list;
    return list;
}

// Gives one argument as the text the expectations compare: an object becomes its class name, a
// bool reads "false" and the integer 0 reads "0".
QString describe(const QVariant& value)
{
    if (CBObject* object = CBObjectFromVariant(value))
        return object->className();
    // Nil needs its own word: an invalid QVariant's toString is empty, so the pair 0 and nil would
    // read "0," instead of "0,nil".
    if (CBIsNil(value))
        return QStringLiteral("nil");
    return value.toString();
}

// Every refresh the tools ask of the main window.
const char* const kWindowRefreshes[] = {
    "reloadOutlineView", "refreshDetailView", "saveSelectedTableViewIDs", "setupTableColumns",
    "applyPrefsSorting", "updateStatisticsMenu", "removeAllColumnsFromListTable", "addColumnsToListTable",
    "updateCustomColumnFieldsMenu", "imagesNeedReload", "sortFieldDidChange", "updateCustomSortMenu",
    "updateCollectionView", "selectAllItems", "refreshList",
};

// Has no refresh methods in C++. Its registration below adds them as operations by selector name,
// which is how they reach windowCalls().
class CBToolsRecordingWindow : public CBObject
{
    CB_OBJECT(CBToolsRecordingWindow)
};

// Changes one thing in the music document: the class name of its main window controller, so that
// refreshes land in the recording window.
class CBToolsDocument : public CBMusicDocument
{
    CB_OBJECT(CBToolsDocument)

public:
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBToolsRecordingWindow"); }
};

// Doubles of the tool windows, recording what they are handed.
#define CB_TOOL_DOUBLE(Name)                                                                                   \
    class Name : public CBWindowController                                                                     \
    {                                                                                                          \
        CB_OBJECT(Name)                                                                                        \
    public:                                                                                                    \
        void setRootDocument(CBDocument* document) override                                                    \
        {                                                                                                      \
            CBWindowController::setRootDocument(document);                                                     \
            toolCalls().append(QStringLiteral(#Name " setRootDocument: %1").arg(document ? "document" : "nil")); \
        }                                                                                                      \
    };
// The macro's setRootDocument override calls the base class first and then logs, so the double
// still holds its document. Other selectors are logged only where recordTool adds them. The class
// names must stay exactly as the tests expect them, because the logged text is built from them.
CB_TOOL_DOUBLE(CBLookupItemListChild)
CB_TOOL_DOUBLE(CBUserDefinedFieldsWindowController)
CB_TOOL_DOUBLE(CBFieldSelection)
CB_TOOL_DOUBLE(CBUpdateFileLinksController)
CB_TOOL_DOUBLE(CBMoveFilesController)
CB_TOOL_DOUBLE(CBToolsEditSheet)
#undef CB_TOOL_DOUBLE

void recordTool(CBClass& cls, const char* className, std::initializer_list<const char*> selectors)
{
    // The lambda keeps the bare char pointers, not copies of the text. Callers must therefore pass
    // string literals or other static storage, since the operations outlive this call.
    for (const char* selector : selectors)
        cls.addOperation(QLatin1String(selector), [className, selector](CBObject*, const QVariantList& a) {
            // Arguments are joined by commas into one entry, so type 0 with a nil second argument
            // gives "CBFieldSelection initWithType:andPrefPostFix: 0,nil".
            QStringList arguments;
            for (const QVariant& argument : a)
                arguments.append(describe(argument));
            toolCalls().append(QStringLiteral("%1 %2 %3").arg(QLatin1String(className), QLatin1String(selector),
                                                             arguments.join(QLatin1Char(','))));
            // Operations answer an invalid QVariant, the init selector included. The tests still
            // expect setRootDocument: to follow it.
            return QVariant();
        });
}

// The list's order as the main window gives it: by title.
class TitleOrderWindow : public CBMainWindowAccess
{
public:
    int treeType() const override { return 0; }
    QList<CBObject*> selectedItems() const override { return {}; }
    CBObject* currentSelectedCollectible() const override { return nullptr; }
    CBObject* document() const override { return nullptr; }
    bool performCommand(const QString&) override { return false; }
    // The one answer here that matters to renumbering. Ascending by title turns the stored Echoes,
    // Aja, Drift, Blue Hour, Caravan into Aja, Blue Hour, Caravan, Drift, Echoes.
    QList<CBSortDescriptor> getCurrentSortDescriptors() const override
    {
        return {CBSortDescriptor(QStringLiteral("Title"), true)};
    }
};

} // namespace

CB_REGISTER_CLASS(CBToolsRecordingWindow, CBObject)
{
    // Each listed selector becomes an operation that logs its own name. A refresh added to an
    // expectation must also be in kWindowRefreshes, or it is not recorded.
    for (const char* selector : kWindowRefreshes)
        cls.addOperation(QLatin1String(selector), [selector](CBObject*, const QVariantList&) {
            windowCalls().append(QLatin1String(selector));
            return QVariant();
        });
}
CB_REGISTER_CLASS(CBToolsDocument, CBMusicDocument) {}
CB_REGISTER_CLASS(CBLookupItemListChild, CBWindowController)
{
    // setRootDocument: is left out of this list because the double's C++ override already records
    // it.
    recordTool(cls, "CBLookupItemListChild",
               {"setLoadCategory:", "setLookupItemToEdit:", "setDisplayNameOfItemToEdit:", "setAllowLookupItemMerge:"});
}
CB_REGISTER_CLASS(CBUserDefinedFieldsWindowController, CBWindowController) {}
CB_REGISTER_CLASS(CBFieldSelection, CBWindowController)
{
    recordTool(cls, "CBFieldSelection", {"initWithType:andPrefPostFix:"});
}
CB_REGISTER_CLASS(CBUpdateFileLinksController, CBWindowController) {}
CB_REGISTER_CLASS(CBMoveFilesController, CBWindowController) {}
CB_REGISTER_CLASS(CBToolsEditSheet, CBWindowController) {}

namespace {

// Deliberately not in title order, so numbering by stored order would give Echoes 1, while
// numbering by the list's order gives it 5.
const QStringList kShuffledTitles = {QStringLiteral("Echoes"), QStringLiteral("Aja"), QStringLiteral("Drift"),
                                     QStringLiteral("Blue Hour"), QStringLiteral("Caravan")};

class CBDocumentToolsTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        // Both logs are shared by the whole process, so entries from an earlier test must go
        // before this one starts.
        windowCalls().clear();
        toolCalls().clear();
        delegate.setMainWindowAccess(&orderWindow);
    }

    void TearDown() override
    {
        // The delegate was given the address of a member of this fixture. That member is destroyed
        // before the base class is, so the pointer is withdrawn here first.
        delegate.setMainWindowAccess(nullptr);
        CBDocumentFixture::TearDown();
    }

    // The collection of five albums open with the recording main window; `autoNumbering` is the
    // collection's automatic index numbering.
    CBToolsDocument* openTools(bool autoNumbering = true)
    {
        PackageContents contents;
        contents.albumTitles = kShuffledTitles;
        // The next index number starts at 40, far from the five albums' 1 to 5, so a confirmed
        // renumbering (6) and a cancelled one (40) cannot be confused.
        contents.preferences = QVariantMap{{QStringLiteral("kPreferencesAutoIncrementIndexNumber"), autoNumbering},
                                           {QStringLiteral("kCheckForOldSearchStrings"), true},
                                           {QStringLiteral("kPreferencesIndexNumber"), 40}};
        // The counter gives each opening its own package, Tools1.music, then Tools2.music, so a
        // test that opens twice does not meet the numbers saved by its first round.
        document = openAs<CBToolsDocument>(makePackage(QStringLiteral("Tools%1.music").arg(++packages), contents), true);
        // Opening completes through the event loop, so the albums and windows are not used before
        // the document reports that it has finished.
        processEventsUntil([this] { return document->hasFinishedOpening(); });
        // Window controllers are made here only if opening has not already made them; a second
        // call would otherwise follow the first.
        if (!document->layoutController())
            document->makeWindowControllers();
        // Opening may itself ask for refreshes. Clearing after it leaves only what the test
        // causes.
        windowCalls().clear();
        toolCalls().clear();
        // The fixture keeps ownership. The returned pointer is good until document is reset or
        // openTools is called again.
        return document.get();
    }

    // Index of each album, by title.
    QMap<QString, QVariant> indexes() const
    {
        QMap<QString, QVariant> byTitle;
        // An album without an index maps to an invalid QVariant, which stays distinct from a
        // number 0. Titles are the keys, so two albums with the same title would collapse into one
        // entry; the five used here differ.
        for (CBCollectible* album : document->allRootObjects())
            byTitle.insert(album->Title(), album->Index() ? QVariant(*album->Index()) : QVariant());
        return byTitle;
    }

    TitleOrderWindow orderWindow;
    std::shared_ptr<CBToolsDocument> document;
    int packages = 0;
};

// ---- Pick-list manager ----

TEST_F(CBDocumentToolsTest, PickListManagerIsSingleAndTakesTheHandedOverValuesOnce)
{
    CBToolsDocument* tools = openTools();
    CBCollectible* value = tools->allRootObjects().first();
    // These three values wait on the document until the next opening of the manager, which passes
    // them on and then clears them.
    tools->setLookupItemToEdit(value);
    tools->setDisplayNameOfItemToEdit(QStringLiteral("Aja"));
    tools->setAllowLookupItemMerge(false);

    int runs = 0;
    // The handler runs while the manager is up, which is the only time the repeated menu choice
    // can be tried. No second answer is queued for that inner call.
    CBModalRunner::shared().answerWindow([&](QWidget*) {
        ++runs;
        // Chosen again from the menu while it is open: nothing more opens.
        tools->editLookupLists(QVariant());
        EXPECT_TRUE(tools->newListWindow());
        return 1;
    });
    tools->editLookupLists(QStringLiteral("Genre"));
    EXPECT_EQ(runs, 1);
    // The exact list also covers the repeated call: a second manager would have added its own
    // setRootDocument: entry.
    EXPECT_EQ(toolCalls(), QStringList({"CBLookupItemListChild setRootDocument: document",
                                        "CBLookupItemListChild setLoadCategory: Genre",
                                        QStringLiteral("CBLookupItemListChild setLookupItemToEdit: %1").arg(value->className()),
                                        "CBLookupItemListChild setDisplayNameOfItemToEdit: Aja",
                                        "CBLookupItemListChild setAllowLookupItemMerge: false"}));
    // Opened with a list name (from an edit screen or a folder): the window is left as it is.
    EXPECT_EQ(windowCalls(), QStringList());
    EXPECT_FALSE(tools->newListWindow());
    EXPECT_FALSE(tools->lookupItemToEdit());
    EXPECT_TRUE(tools->displayNameOfItemToEdit().isEmpty());
    // Cleared means back to true for this flag, not false: merging is allowed unless a caller
    // forbids it for one opening.
    EXPECT_TRUE(tools->allowLookupItemMerge());

    // The next opening, from the menu, preselects nothing and refreshes the tree and details.
    toolCalls().clear();
    CBModalRunner::shared().answerWindow([](QWidget*) { return 1; });
    tools->editLookupLists(QVariant());
    // With nothing handed over, the category, item and display name setters are skipped altogether
    // rather than called with nil. The merge flag is still passed.
    EXPECT_EQ(toolCalls(), QStringList({"CBLookupItemListChild setRootDocument: document",
                                        "CBLookupItemListChild setAllowLookupItemMerge: true"}));
    EXPECT_EQ(windowCalls(), QStringList({"reloadOutlineView", "refreshDetailView"}));
}

TEST_F(CBDocumentToolsTest, PickListManagerOpensAboveTheEditSheetItCameFrom)
{
    CBToolsDocument* tools = openTools();
    CBCollectible* album = tools->allRootObjects().first();
    QWidget* sheetWindow = nullptr;
    QWidget* parentDuringRun = nullptr;
    // The sheet's pick-list button while the sheet is up.
    CBModalRunner::shared().answerWindow([&](QWidget* sheet) {
        sheetWindow = sheet;
        // Queued from inside the sheet's handler, so this answer serves the manager opened next
        // and not the sheet already running.
        CBModalRunner::shared().answerWindow([&](QWidget* manager) {
            parentDuringRun = manager->parentWidget();
            return 1;
        });
        tools->editLookupLists(QStringLiteral("Artist"));
        EXPECT_TRUE(tools->editController()) << "the sheet stays up under the manager";
        return 0;
    });
    ASSERT_TRUE(tools->editItems({album}, {album}, QStringLiteral("CBToolsEditSheet")));
    // editItems only leaves the sheet pending; its handler, and with it the nested manager, runs
    // here.
    CBModalRunner::shared().deliverPendingSheets();
    // Without this check a sheet that never ran would leave both pointers null, and the comparison
    // of parents would pass.
    ASSERT_TRUE(sheetWindow);
    EXPECT_EQ(parentDuringRun, sheetWindow);
    EXPECT_FALSE(tools->editController());
}

// ---- The other tools: what they are handed and what the window is told afterwards ----

struct ToolCase
{
    const char* command;
    int answer;
    // An empty list also means that the command opens no window: the loop then queues no answer
    // and expects zero runs.
    QStringList handed;
    QStringList refreshes;
};

TEST_F(CBDocumentToolsTest, EachToolIsHandedItsSetAndTheWindowRefreshedInOrderWhateverTheAnswer)
{
    CBToolsDocument* tools = openTools();
    const QString root = QStringLiteral(" setRootDocument: document");
    const QStringList columns = {"saveSelectedTableViewIDs", "removeAllColumnsFromListTable", "addColumnsToListTable",
                                 "setupTableColumns", "updateCustomColumnFieldsMenu", "applyPrefsSorting"};
    const QStringList sorts = {"imagesNeedReload", "saveSelectedTableViewIDs", "sortFieldDidChange",
                               "updateCustomSortMenu", "updateCollectionView"};
    const QStringList fields = {"saveSelectedTableViewIDs", "reloadOutlineView", "setupTableColumns",
                                "applyPrefsSorting", "refreshDetailView", "updateStatisticsMenu"};
    // Commands with both answers listed share one refresh list, which shows that Cancel refreshes
    // as a commit does. The two field editors use the same class and differ in the type they pass:
    // 0 for table columns, 1 for sort fields.
    const ToolCase cases[] = {
        {"manageUserDefinedFields:", 1, {"CBUserDefinedFieldsWindowController" + root}, fields},
        {"manageUserDefinedFields:", 0, {"CBUserDefinedFieldsWindowController" + root}, fields},
        {"showTableColumnEditor:", 1, {"CBFieldSelection initWithType:andPrefPostFix: 0,nil", "CBFieldSelection" + root}, columns},
        // A Cancel still shows the columns of the current set.
        {"showTableColumnEditor:", 0, {"CBFieldSelection initWithType:andPrefPostFix: 0,nil", "CBFieldSelection" + root}, columns},
        {"showSortFieldEditor:", 1, {"CBFieldSelection initWithType:andPrefPostFix: 1,nil", "CBFieldSelection" + root}, sorts},
        {"showSortFieldEditor:", 0, {"CBFieldSelection initWithType:andPrefPostFix: 1,nil", "CBFieldSelection" + root}, sorts},
        {"updateFileLinks:", 1, {"CBUpdateFileLinksController" + root}, {}},
        {"moveImages:", 1, {"CBMoveFilesController" + root}, {}},
        {"selectAllItems:", 1, {}, {"selectAllItems"}},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " answered " + std::to_string(c.answer));
        // All cases run on one open document, so the logs are emptied for each or they would add
        // up.
        windowCalls().clear();
        toolCalls().clear();
        int runs = 0;
        if (!c.handed.isEmpty())
            CBModalRunner::shared().answerWindow([&runs, &c](QWidget*) {
                ++runs;
                return c.answer;
            });
        // canRunTool is checked just for commands that open a tool window; selectAllItems: passes
        // straight to the main window.
        EXPECT_TRUE(c.handed.isEmpty() || CBDocument::canRunTool(QLatin1String(c.command)));
        tools->performSelector(QLatin1String(c.command), {QVariant()});
        EXPECT_EQ(runs, c.handed.isEmpty() ? 0 : 1);
        EXPECT_EQ(toolCalls(), c.handed);
        EXPECT_EQ(windowCalls(), c.refreshes);
    }
}

// ---- Renumbering ----

TEST_F(CBDocumentToolsTest, RenumberingAfterACommitGivesOneToFiveInListOrderAndKeepsSix)
{
    // The numbering is the same with the preference on or off, since the user asked for it
    // explicitly.
    for (const bool autoNumbering : {true, false}) {
        SCOPED_TRACE(autoNumbering ? "automatic numbering on" : "automatic numbering off");
        CBToolsDocument* tools = openTools(autoNumbering);
        CBModalRunner::shared().answerWindow([](QWidget*) { return 1; });
        tools->showReAssingIndexEditor();
        const QMap<QString, QVariant> expected = {{"Aja", 1}, {"Blue Hour", 2}, {"Caravan", 3}, {"Drift", 4}, {"Echoes", 5}};
        EXPECT_EQ(indexes(), expected);
        // Five albums take 1 to 5, so the next free number becomes 6 and replaces the 40 set at
        // opening.
        EXPECT_EQ(tools->preferenceForKey(kPreferencesIndexNumber).toInt(), 6);
        EXPECT_EQ(toolCalls().first(), QStringLiteral("CBFieldSelection initWithType:andPrefPostFix: 1,nil"));
        EXPECT_EQ(windowCalls(), QStringList({"saveSelectedTableViewIDs", "sortFieldDidChange", "updateCustomSortMenu",
                                              "reloadOutlineView", "refreshList"}));
        // Saved: the numbers are in the store, not only in memory.
        EXPECT_FALSE(tools->isDocumentEdited());
        tools->close();
        // The document is closed and released before the next round opens another; tools is
        // dangling from here on.
        document.reset();
    }
}

TEST_F(CBDocumentToolsTest, CancelledRenumberingChangesNoIndexAndKeepsTheNextNumber)
{
    CBToolsDocument* tools = openTools();
    // Taken after opening, so any numbers given while opening count as the starting state.
    const QMap<QString, QVariant> before = indexes();
    CBModalRunner::shared().answerWindow([](QWidget*) { return 0; });
    tools->showReAssingIndexEditor();
    EXPECT_EQ(indexes(), before);
    EXPECT_EQ(tools->preferenceForKey(kPreferencesIndexNumber).toInt(), 40);
    EXPECT_FALSE(tools->isDocumentEdited());
    // Saving the selection happens whatever the answer; the other four refreshes of a confirmed
    // renumbering stay away.
    EXPECT_EQ(windowCalls(), QStringList({"saveSelectedTableViewIDs"}));
}

} // namespace
