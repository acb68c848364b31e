// The application's menu commands on the fixture collection: the menu validation of the selection,
// the text size, lending and taking back through the loan window, duplicating, the
// cover search window against the service emulator, the template menu and the image popup.

#include "CBMainWindowFixture.h"
#include "CBCoverSearchScript.h"
#include "CBServiceEmulator.h"

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBMainMenuBar.h"
#include "mainwindow/CBTemplateManager.h"
#include "platform/CBUndoManager.h"
#include "scanners/CBCueCatScanner.h"
#include "scanners/CBOpticonScanner.h"
#include "scanners/CBScannerManager.h"
#include "shell/CBMenuItem.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>

namespace {

// What the loan window was seen with.
struct WindowLog
{
    // Rises by one each time a scripted loan window runs, so 0 after a command shows that no loan
    // window was answered.
    int made = 0;
    CBDocument* document = nullptr;
    QString loanTitle; // the title the loan window showed
};

// One log for the whole process, because the window script runs outside the test body and needs
// somewhere to write. SetUp assigns a fresh WindowLog, so counts and titles don't carry over from
// one test to the next.
WindowLog& windowLog()
{
    static WindowLog log;
    return log;
}

} // namespace

// Each test starts with the fixture collection open, its window at a fixed size and the ordered
// folder selected in the tree. Tests then pick albums with select(), queue an answer for the
// window a command will open, call the command on the delegate, and check the document, the undo
// manager and the log.
class CBMenuCommandsTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        windowLog() = WindowLog();
        // Saved before the first ASSERT: when SetUp fails, the test body is skipped but TearDown
        // still runs, and it sets this font again.
        font = CBApplication::sharedApplication()->defaultFont();
        document = open(makeCollection());
        ASSERT_TRUE(document);
        window = windowOf(document);
        ASSERT_TRUE(window);
        window->window()->resize(1200, 800);
        runFollowUpSteps();
        ASSERT_TRUE(window->orderedFolder);
        window->selectTreeFolder(window->orderedFolder.get());
        runFollowUpSteps();
    }

    void TearDown() override
    {
        // An empty function takes away a clock set by a test. It is done here rather than in the
        // test so that it also happens after a failed ASSERT.
        CBApplicationDelegate::setClockForTesting({});
        CBApplication::sharedApplication()->setDefaultFont(font);
        CBMainWindowFixture::TearDown();
    }

    // Returns the first root object with exactly this title. An unknown title records a failure
    // and gives null, and the test goes on. After a duplicate two objects share a title, so fetch
    // the original before running that command.
    CBAlbum* album(const QString& title) const
    {
        for (CBCollectible* item : document->allRootObjects())
            if (item->Title() == title)
                return dynamic_cast<CBAlbum*>(item);
        ADD_FAILURE() << "no album " << title.toStdString();
        return nullptr;
    }

    // Selects the named albums through the items list and checks that the window reports the same
    // ones. The ASSERT leaves only this helper when it fails; the calling test continues.
    void select(const QStringList& titles)
    {
        QList<CBObject*> albums;
        for (const QString& title : titles)
            albums.append(album(title));
        window->itemsTreeController()->setSelectedObjects(albums);
        runFollowUpSteps();
        // The window keeps the list's order.
        QList<CBObject*> selected = window->selectedItems();
        // Both lists are sorted by pointer so that only membership is compared. Selecting Goldberg
        // Variations and then Abbey Road passes whichever of the two the window lists first.
        std::sort(selected.begin(), selected.end());
        std::sort(albums.begin(), albums.end());
        ASSERT_EQ(selected, albums);
    }

    // Counts loans in the object context, not through an album, so a loan that was cut off from
    // its album but not deleted would still be counted.
    qint64 loanCount() const { return document->managedObjectContext()->countForFetchRequest(CBFetchRequest(QStringLiteral("Loan"))); }
    CBUndoManager* undo() const { return document->undoManager(); }

    // The loan window's answer: OK (which ends the command's undo group) or its close box, which
    // gives the loan up without the discard question.
    void answerLoanWindow(bool keep)
    {
        // Call this before the command, since the command waits on the window and the answer has
        // to be queued by then. The flag is captured by value because the script runs after this
        // function has returned.
        CBModalRunner::shared().answerWindow([keep](QWidget* loanWindow) {
            ++windowLog().made;
            // Read before the window is closed below. Without such a label the log keeps the title
            // it had.
            if (auto* title = loanWindow->findChild<QLabel*>(QStringLiteral("loanTitle")))
                windowLog().loanTitle = title->text();
            if (keep) {
                if (auto* ok = loanWindow->findChild<QPushButton*>(QStringLiteral("OKButton")))
                    ok->click();
            } else {
                loanWindow->close();
            }
            // The response is the same for both answers: what tells them apart is the OK click or
            // the close, not this value.
            return CBModalResponseClosed;
        });
    }

    QFont font;
    // Set in SetUp. Tests use both pointers unchecked, because a failed ASSERT there keeps the
    // test body from running.
    CBDocument* document = nullptr;
    CBLayoutWindowControllerMusic* window = nullptr;
};

// ---- Validation ----

TEST_F(CBMenuCommandsTest, TheSelectionDecidesWhichItemCommandsAreEnabledAndWhichReportItemsShow)
{
    // Selections, in this order: nothing; one plain album; two albums; the lent album; the linked one.
    const QList<QStringList> selections = {
        {},
        {QStringLiteral("Abbey Road")},
        {QStringLiteral("Abbey Road"), QStringLiteral("Homework")},
        {QStringLiteral("Goldberg Variations")},
        {QStringLiteral("Kind of Blue")},
    };
    // Each string has one character per selection, in the order of the list above. "-+-++" for
    // editItem: reads: off for nothing, on for Abbey Road, off for the two albums, on for Goldberg
    // Variations and on for Kind of Blue.
    const struct
    {
        const char* action;
        const char* enabled; // "+" enabled, "-" disabled, per selection
        const char* hidden;  // "h" hidden, "." shown, per selection
    } cases[] = {
        {"editItem:", "-+-++", "....."},
        {"editItems:", "--+--", "....."},
        {"updateItemAutomatically:", "-++++", "....."},
        {"removeItem:", "-++++", "....."},
        {"submitToAtlas:", "-+-++", "....."},
        {"duplicateItem:", "-+-++", "....."},
        {"searchImages:", "-+-++", "....."},
        {"uploadCoverSelectedItem:", "-+-++", "....."},
        // Shown only for a linked album, and only for an unlinked one.
        {"reportErrorToAtlas:", "-+-++", "hhhh."},
        {"reportMissingMovie:", "-+-++", "h...h"},
        // The music answer per disc: Kind of Blue's disc is linked, the others' are not.
        {"linkItems:", "-+++-", "....."},
        {"unlinkItems:", "----+", "....."},
        // Goldberg Variations is lent.
        {"loanItem:", "-+--+", "....."},
        {"returnItem:", "---+-", "....."},
        {"selectAll:", "+++++", "....."},
        {"makeTextLarger:", "+++++", "....."},
    };
    // One pattern per command, grown by a character for each selection, so a failure shows the
    // whole row and not a single cell.
    QList<std::string> enabled(std::size(cases)), hidden(std::size(cases));
    for (const QStringList& selection : selections) {
        // Selecting is the outer loop, so the window changes its selection 5 times instead of once
        // for each of the 80 combinations.
        select(selection);
        for (size_t i = 0; i < std::size(cases); ++i) {
            // A new item for every check: validation can change the item's hidden flag, and a flag
            // left from the previous selection would spoil the pattern.
            CBMenuItem item{QString::fromLatin1(cases[i].action)};
            // Must come before the hidden flag is read, since this call is what sets it.
            enabled[i] += delegate.selectionAllows(item) ? '+' : '-';
            hidden[i] += item.hidden ? 'h' : '.';
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(enabled[i], cases[i].enabled) << cases[i].action;
        EXPECT_EQ(hidden[i], cases[i].hidden) << cases[i].action;
    }

    // Select all is off while the cover flow shows, whatever is selected.
    window->setSelectedItemView(2);
    for (const QStringList& selection : selections) {
        select(selection);
        CBMenuItem item{QStringLiteral("selectAll:")};
        EXPECT_FALSE(delegate.selectionAllows(item)) << selection.join(u',').toStdString();
    }
    window->setSelectedItemView(0);
}

// Asks validateMenuItem, where the test above asks selectionAllows. With a lent and an unlent
// album selected together, both lending and taking back are off.
TEST_F(CBMenuCommandsTest, LendingTakingBackAndTheWindowCommandsFollowTheSelectionAndTheirWindows)
{
    const struct
    {
        QStringList selection;
        const char* action;
        bool enabled;
    } cases[] = {
        {{QStringLiteral("Abbey Road")}, "loanItem:", true},
        {{QStringLiteral("Abbey Road")}, "returnItem:", false},
        {{QStringLiteral("Goldberg Variations")}, "loanItem:", false},
        {{QStringLiteral("Goldberg Variations")}, "returnItem:", true},
        {{QStringLiteral("Goldberg Variations"), QStringLiteral("Abbey Road")}, "loanItem:", false},
        {{QStringLiteral("Goldberg Variations"), QStringLiteral("Abbey Road")}, "returnItem:", false},
        {{QStringLiteral("Homework")}, "searchImages:", true},
        {{QStringLiteral("Homework")}, "duplicateItem:", true},
        {{}, "duplicateItem:", false},
        // Finding a scanner needs the scanner manager, which the program installs.
        {{QStringLiteral("Homework")}, "findScanner:", true},
    };
    // Each row makes its own selection, so the rows don't depend on their order.
    for (const auto& c : cases) {
        select(c.selection);
        CBMenuItem item{QString::fromLatin1(c.action)};
        EXPECT_EQ(delegate.validateMenuItem(item), c.enabled) << c.action << " " << c.selection.join(u',').toStdString();
    }
}

// Collection > Maintenance > Find Barcode Scanner… answers in the scanner dialog: the scanner
// found, or that there is none. (The manager shows its dialog only when something sent the
// command; the menu must count as that.)
TEST_F(CBMenuCommandsTest, FindBarcodeScannerAnswersWhichScannerIsActiveOrThatNoneWasFound)
{
    CBScannerManager* manager = CBScannerManager::sharedManager();
    CBScanner* present = nullptr;
    // The first function captures the variable by reference, so assigning to it in the loop
    // changes which scanner the manager finds without installing the functions again. The second
    // one finds nothing throughout.
    manager->setScanners([&present] { return present; }, [] { return nullptr; });
    auto* bar = dynamic_cast<CBMainMenuBar*>(window->window()->menuBar());
    ASSERT_TRUE(bar);
    QAction* item = bar->itemForAction(QStringLiteral("findScanner:"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("Find Barcode Scanner…"));

    CBCueCatScanner wedge(nullptr);
    wedge.setConnected(true);
    // The round without a scanner comes first, then the connected one. The casts give both list
    // entries the same pointer type, which the braced list needs.
    for (CBScanner* scanner : {static_cast<CBScanner*>(nullptr), static_cast<CBScanner*>(&wedge)}) {
        present = scanner;
        QString shown;
        // The text is copied out before the button is clicked, while the dialog is still showing
        // its answer.
        CBModalRunner::shared().answerWindow([&shown](QWidget* dialog) {
            if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("scannerDialogText")))
                shown = text->text();
            if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton")))
                close->click();
            return CBModalResponseCancelled;
        });
        bar->sendItem(item);
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString());
        EXPECT_EQ(shown, scanner ? QStringLiteral("Found: CueCat Scanner") : QStringLiteral("No Scanner Found"));
    }
    // The manager is shared beyond this test, and the first function installed above refers to a
    // local variable, so both have to be replaced before the test returns.
    manager->setScanners([] { return CBCueCatScanner::sharedScanner(); }, [] { return CBOpticonScanner::sharedScanner(); });
}

// ---- Text size ----

TEST_F(CBMenuCommandsTest, TextSizeStepsByThreeBetweenFourAndThirtyOneAndTheDefaultIsTheDesktopFontAtThirteen)
{
    CBApplication* application = CBApplication::sharedApplication();
    const QString family = application->defaultFont().family();
    // Starts each case from a new font of the same family, so a size left by the previous case has
    // no influence.
    auto setSize = [&](double points) {
        QFont start(family);
        start.setPointSizeF(points);
        application->setDefaultFont(start);
    };
    // The steps are 3 points, held within 4 and 31. From 29, 32 is cut to 31 and a second step
    // stays there; from 6, 3 is raised to 4. The cases from 13 stay inside the range: 16 then 19,
    // and 10 then 7.
    const struct
    {
        double from;
        // A pointer to member lets one loop run both the larger and the smaller command.
        void (CBApplicationDelegate::*command)(CBObject*);
        double once;
        double twice;
    } cases[] = {
        {29, &CBApplicationDelegate::makeTextLarger, 31, 31},
        {13, &CBApplicationDelegate::makeTextLarger, 16, 19},
        {6, &CBApplicationDelegate::makeTextSmaller, 4, 4},
        {13, &CBApplicationDelegate::makeTextSmaller, 10, 7},
    };
    for (const auto& c : cases) {
        setSize(c.from);
        (delegate.*c.command)(nullptr);
        EXPECT_EQ(application->defaultFont().pointSizeF(), c.once) << c.from;
        EXPECT_EQ(application->defaultFont().family(), family);
        (delegate.*c.command)(nullptr);
        EXPECT_EQ(application->defaultFont().pointSizeF(), c.twice) << c.from;
    }

    // Starts away from 13, so the size checked below can only come from the command.
    setSize(20);
    delegate.makeTextDefault(nullptr);
    EXPECT_EQ(application->defaultFont().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(application->defaultFont().pointSizeF(), 13.0);
    // With a collection open the font is kept for the next start.
    EXPECT_EQ(document->applicationPreferenceForKey(kCBPreferencesFontPointSize).toDouble(), 13.0);
    EXPECT_EQ(document->applicationPreferenceForKey(kCBPreferencesFontName).toString(), application->defaultFont().family());
}

// ---- Lending and taking back ----

TEST_F(CBMenuCommandsTest, ALoanIsDueAfterTheCollectionsLoanPeriodFromTheMomentTheCommandRan)
{
    // A fixed moment with seconds, so the loan date can be compared exactly and a date taken from
    // the real clock would fail.
    const QDateTime moment(QDate(2026, 3, 1), QTime(10, 30, 15));
    CBApplicationDelegate::setClockForTesting([moment] { return moment; });
    // Set before the command runs, since the due date is worked out from it when the loan is made.
    document->setPreference(14, kPreferencesLoansNrDays);
    select({QStringLiteral("Abbey Road")});
    CBAlbum* abbey = album(QStringLiteral("Abbey Road"));

    answerLoanWindow(true);
    delegate.loanItem(nullptr);

    auto* loan = abbey->LastLoan();
    ASSERT_TRUE(loan);
    EXPECT_EQ(windowLog().made, 1);
    EXPECT_EQ(windowLog().loanTitle, abbey->outlineTitle());
    EXPECT_EQ(abbey->LoanHistory(), QList<CBLoan*>{loan});
    EXPECT_EQ(loan->LoanDate(), moment);
    // 14 days are counted as 1,209,600 elapsed seconds. Where the clocks go forward between 1 and
    // 15 March, the local time of day on the due date is therefore an hour later than 10:30:15.
    EXPECT_EQ(loan->DueDate(), moment.addSecs(14 * 86400));
    EXPECT_EQ(moment.secsTo(loan->DueDate()), 14 * 86400);
    EXPECT_EQ(loan->Title(), abbey->outlineTitle());
    EXPECT_GT(loan->UniqueID(), 0);
    // Kept and saved; nothing left to undo, and registration is off again.
    EXPECT_FALSE(document->isDocumentEdited());
    // Zero means that the undo group opened for the command was closed again; an open group would
    // take in whatever is registered next.
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}

TEST_F(CBMenuCommandsTest, ACancelledLoanLeavesNoLoanAndNoUndoStep)
{
    select({QStringLiteral("Abbey Road")});
    CBAlbum* abbey = album(QStringLiteral("Abbey Road"));
    // Taken before the command because the collection already holds a loan, that of Goldberg
    // Variations; the check is that the number is unchanged, not that it is zero.
    const qint64 loans = loanCount();

    answerLoanWindow(false);
    delegate.loanItem(nullptr);

    EXPECT_EQ(windowLog().made, 1);
    EXPECT_EQ(abbey->LastLoan(), nullptr);
    EXPECT_TRUE(abbey->LoanHistory().isEmpty());
    EXPECT_EQ(loanCount(), loans);
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    // Redo is checked as well: giving up the loan by undoing it would otherwise leave a step that
    // could bring it back.
    EXPECT_FALSE(undo()->canRedo());
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}

TEST_F(CBMenuCommandsTest, TakingBackReturnsTheLoanOrLeavesEverythingAsItWas)
{
    // An album without a loan: no window, no undo group, registration stays off.
    select({QStringLiteral("Abbey Road")});
    // No window answer is queued for this call, as the command should return before it opens one.
    delegate.returnItem(nullptr);
    EXPECT_EQ(windowLog().made, 0);
    EXPECT_EQ(undo()->groupingLevel(), 0);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());

    CBAlbum* abbey = album(QStringLiteral("Abbey Road"));
    answerLoanWindow(true);
    delegate.loanItem(nullptr);
    // The pointer is kept for the checks below, because LastLoan gives null once the loan is
    // returned, although the history still holds it.
    CBLoan* loan = abbey->LastLoan();
    ASSERT_TRUE(loan);
    ASSERT_FALSE(loan->isReturned());

    // Cancelled: still lent.
    answerLoanWindow(false);
    delegate.returnItem(nullptr);
    // The log is not reset within a test: the first window lent the album, the second is the
    // cancelled return.
    EXPECT_EQ(windowLog().made, 2);
    EXPECT_EQ(windowLog().loanTitle, abbey->outlineTitle());
    EXPECT_EQ(abbey->LastLoan(), loan);
    EXPECT_FALSE(loan->isReturned());
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());

    // Kept: returned, and still in the history.
    answerLoanWindow(true);
    delegate.returnItem(nullptr);
    EXPECT_EQ(abbey->LastLoan(), nullptr);
    EXPECT_TRUE(loan->isReturned());
    EXPECT_EQ(abbey->LoanHistory(), QList<CBLoan*>{loan});
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
    EXPECT_FALSE(document->isDocumentEdited());

    // The overdue loan of the collection goes back the same way.
    select({QStringLiteral("Goldberg Variations")});
    CBAlbum* goldberg = album(QStringLiteral("Goldberg Variations"));
    // Fetched before the return for the same reason as above: afterwards LastLoan no longer gives
    // it.
    CBLoan* overdue = goldberg->LastLoan();
    ASSERT_TRUE(overdue);
    answerLoanWindow(true);
    delegate.returnItem(nullptr);
    EXPECT_EQ(goldberg->LastLoan(), nullptr);
    EXPECT_TRUE(overdue->isReturned());
}

// ---- Duplicate and cover ----

TEST_F(CBMenuCommandsTest, DuplicatingAddsASavedCopyThatIsSelectedOnceTheTreeReloads)
{
    select({QStringLiteral("Homework")});
    CBAlbum* homework = album(QStringLiteral("Homework"));

    delegate.duplicateItem(nullptr);
    // The copy becomes selected only when the tree has reloaded, so the pending steps must run
    // before the selection is checked.
    runFollowUpSteps();

    QList<CBAlbum*> copies;
    // The original has the same title as its copy, so it is left out by pointer.
    for (CBCollectible* item : document->allRootObjects())
        if (item->Title() == u"Homework" && item != homework)
            copies.append(dynamic_cast<CBAlbum*>(item));
    ASSERT_EQ(copies.size(), 1);
    CBAlbum* copy = copies.first();
    // The five albums of the fixture collection and the one copy.
    EXPECT_EQ(document->allRootObjects().size(), 6);
    EXPECT_EQ(copy->allArtistsString(), homework->allArtistsString());
    EXPECT_EQ(copy->valueForKey(QStringLiteral("ReleaseYear")), homework->valueForKey(QStringLiteral("ReleaseYear")));
    EXPECT_NE(copy->UniqueID(), homework->UniqueID());
    EXPECT_FALSE(copy->SearchString() == nullptr);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(window->selectedItems(), QList<CBObject*>{copy});
}

namespace {

// What a search or report carried as the emulator read it: "type:value" per keyword, the other
// elements by name.
QStringList sentKeywords(const QJsonObject& request)
{
    // Keeps the order in which the keywords were sent. A request without keywords gives an empty
    // list, since a missing value turns into an empty array.
    QStringList sent;
    for (const QJsonValue& entry : request.value(QStringLiteral("keywords")).toArray())
        sent.append(entry[QStringLiteral("type")].toString() + u':' + entry[QStringLiteral("value")].toString());
    return sent;
}

} // namespace

TEST_F(CBMenuCommandsTest, TheCoverSearchGetsTheItemsInputsAndTheChosenFileBecomesItsFrontCover)
{
    // Started before either search, so that it also records anything the cancelled one would send.
    CBServiceEmulator emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    select({QStringLiteral("Untitled Demo")});
    CBAlbum* demo = album(QStringLiteral("Untitled Demo"));
    // The front cover has to be missing at the start, or finding one at the end would prove
    // nothing.
    ASSERT_TRUE(demo->frontCoverImageLocation().isEmpty());

    // Closed without a choice: nothing changes.
    CBModalRunner::shared().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
    delegate.searchImages(nullptr);
    ASSERT_FALSE(CBModalRunner::shared().waits().isEmpty());
    EXPECT_EQ(CBModalRunner::shared().waits().last().title.toStdString(), "Find Cover Image");
    EXPECT_TRUE(demo->frontCoverImageLocation().isEmpty());

    // Searched and taken as a person does: the album's ticked keywords and its parameters go with
    // the search, the report names the picture, and the picture becomes the front cover.
    CBModalRunner::shared().answerWindow(CBTakeFirstCoverPicture());
    delegate.searchImages(nullptr);
    const auto searches = emulator.requestsTo(QStringLiteral("findcover_v2.php"));
    // Exactly one request, counted over both rounds: the window that was closed without a choice
    // sent no search. The result is tested for presence before its size is read.
    ASSERT_TRUE(searches && searches->size() == 1) << emulator.errorString().toStdString();
    // Rebuilds the expected keywords from the album itself: values are trimmed and put in lower
    // case, blank ones are dropped, and an entry without a defaultChecked flag counts as ticked. A
    // value " Demo " would be expected as "demo".
    QStringList ticked;
    for (const QVariant& entry : demo->getImageKeywords().toList()) {
        const QVariantMap keyword = entry.toMap();
        const QString value = keyword.value(QStringLiteral("keywordValue")).toString().toLower().trimmed();
        if (keyword.value(QStringLiteral("defaultChecked"), true).toBool() && !value.isEmpty())
            ticked.append(keyword.value(QStringLiteral("keywordType")).toString() + u':' + value);
    }
    // Joined into one string, so the order of the keywords has to match as well as their content.
    EXPECT_EQ(sentKeywords(searches->first()).join(u'|').toStdString(), ticked.join(u'|').toStdString());
    const QJsonObject searchParams = searches->first().value(QStringLiteral("params")).toObject();
    // Parameters with an empty value are passed over, and additional ones in the request are not
    // objected to.
    for (const QVariant& entry : demo->getImageParams().toList()) {
        const QVariantMap param = entry.toMap();
        if (!param.value(QStringLiteral("paramValue")).toString().isEmpty())
            EXPECT_EQ(searchParams.value(param.value(QStringLiteral("paramName")).toString()).toString(),
                      param.value(QStringLiteral("paramValue")).toString());
    }
    // Has to hold before the reports are read, because the code below takes the first one without
    // checking that it exists.
    ASSERT_EQ(CBCoverReportsReceived(emulator, 1), 1);
    const auto reports = emulator.requestsTo(QStringLiteral("find-cover-notify.php"));
    const QJsonObject reported = reports->first().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(reported.value(QStringLiteral("title")).toString(), demo->Title());
    EXPECT_EQ(reported.value(QStringLiteral("imageurl")).toString(), emulator.url(QStringLiteral("/images/front.jpg")).toString());
    EXPECT_EQ(reported.value(QStringLiteral("croparea")).toString().toStdString(), "0 0 0 0");
    const QString cover = demo->frontCoverImageLocation();
    ASSERT_FALSE(cover.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(cover));
    // Loaded back from the stored file, so this shows a readable picture of 60 by 40 and not just
    // a path that was set.
    EXPECT_EQ(QImage(cover).size(), QSize(60, 40));
    EXPECT_FALSE(document->isDocumentEdited());
}

// ---- Menus ----

TEST_F(CBMenuCommandsTest, TheTemplateMenuHoldsTheCataloguesViewTemplatesWithTheChosenOneTicked)
{
    QMenu menu;
    delegate.setToolbarTemplateMenu(&menu);
    // The template and its variant differ only in the case of one letter, and the comparisons
    // below are case-sensitive. Both defaults must be set before the menu is filled, as they
    // decide what is ticked.
    defaults().setObject(QStringLiteral("Lodestone"), kPreferencesDefaultDetailTemplate);
    defaults().setObject(QStringLiteral("LodeStone"), kPreferencesDefaultDetailTemplateVariant);

    QStringList expected;
    for (CBTemplateItem* item : CBTemplateManager::sharedManager()->templateList())
        if (item->itemType() == u"view")
            expected.append(item->defaultDescription());
    // Without this entry the tick checks in the loop would pass with nothing ticked at all.
    ASSERT_TRUE(expected.contains(QStringLiteral("Lodestone")));

    // Filled twice: refilled, not doubled.
    for (int round = 0; round < 2; ++round) {
        delegate.performSelector(QStringLiteral("showMainMenuTemplateMenu:"), {QVariant()});
        // Objects given to deleteLater go away only when this event is delivered, and no event
        // loop is running here. Submenus from the previous round would otherwise still be children
        // of the menu and be counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList titles;
        for (QAction* action : menu.actions()) {
            titles.append(action->text());
            ASSERT_TRUE(action->menu());
            EXPECT_EQ(action->isChecked(), action->text() == u"Lodestone") << action->text().toStdString();
            // The variant's name alone is not enough: one called the same under another template
            // must stay unticked.
            for (QAction* variant : action->menu()->actions())
                EXPECT_EQ(variant->isChecked(), action->text() == u"Lodestone" && variant->text() == u"LodeStone");
        }
        EXPECT_EQ(titles, expected);
        // Counts the submenu objects and not the entries, so a submenu that lost its entry but was
        // never deleted shows up here.
        EXPECT_EQ(menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), expected.size());
    }

    // A variant chosen in the menu goes to the main window, which refills the menu.
    QAction* other = nullptr;
    // Ends with the last variant of the chosen template that is not ticked now; the template needs
    // at least two variants for the test to go on.
    for (QAction* action : menu.actions())
        if (action->text() == u"Lodestone")
            for (QAction* variant : action->menu()->actions())
                if (variant->text() != u"LodeStone")
                    other = variant;
    ASSERT_TRUE(other);
    // Copied before the trigger, because the refill it causes can delete the action.
    const QString otherName = other->text();
    other->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(defaults().stringForKey(kPreferencesDefaultDetailTemplateVariant), otherName);
    bool ticked = false;
    for (QAction* action : menu.actions())
        for (QAction* variant : action->menu()->actions())
            ticked = ticked || (variant->isChecked() && variant->text() == otherName);
    EXPECT_TRUE(ticked);

    delegate.removeTemplateMenuItems();
    EXPECT_TRUE(menu.actions().isEmpty());
    // The menu is a local variable, so the delegate must let go of it before the test ends.
    delegate.setToolbarTemplateMenu(nullptr);
}

TEST_F(CBMenuCommandsTest, TheCollectionStatusMenuTicksTheItemsOfTheState)
{
    QMenu menu;
    // Each entry carries its status number as data, which is what a state can be matched against;
    // the separator added below carries none.
    for (int status = 0; status <= 4; ++status)
        menu.addAction(QString::number(status))->setData(status);
    menu.addSeparator();
    delegate.setCollectionStatusMenu(&menu);
    // Going from 2 to 4 also shows that the earlier tick is cleared, and 9 matches no entry. The
    // expected strings are "..x..|", "....x|" and ".....|".
    for (int state : {2, 4, 9}) {
        delegate.setCollectionMenuSelectedState(state);
        QString ticks;
        for (QAction* action : menu.actions())
            ticks += action->isSeparator() ? QLatin1Char('|') : action->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
        QString expected = QStringLiteral(".....|");
        if (state <= 4)
            expected[state] = QLatin1Char('x');
        EXPECT_EQ(ticks, expected) << state;
    }
    delegate.setCollectionStatusMenu(nullptr);
}

TEST_F(CBMenuCommandsTest, TheImagePopupIsMadeOnceAndShowsEachPicture)
{
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    const QString file = folder.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(file));

    QList<QWidget*> windows;
    QList<QSize> shown;
    for (int round = 0; round < 2; ++round) {
        // The script records the window's address and the size of its picture; the captured lists
        // outlive it, as it runs within the same round.
        CBModalRunner::shared().answerWindow([&](QWidget* popup) {
            windows.append(popup);
            const QLabel* image = popup->findChild<QLabel*>();
            // A popup without a label gives an invalid size, so the test fails at the comparison
            // instead of following a null pointer.
            shown.append(image ? image->pixmap().size() : QSize());
            return CBModalResponseClosed;
        });
        // The selector takes two arguments, one for each colon: the file and an empty value for
        // the window.
        delegate.performSelector(QStringLiteral("showImagePopup:withWindow:"), {file, QVariant()});
    }
    ASSERT_EQ(windows.size(), 2);
    // The same address in both rounds means that the popup was used again and not built a second
    // time.
    EXPECT_EQ(windows[0], windows[1]);
    EXPECT_EQ(shown, (QList<QSize>{QSize(60, 30), QSize(60, 30)}));
}
