// The add window as the person and the document meet it: its pages, status line, scanner and
// phone-link texts, saved frames, the connection test, scanned codes before and after loading,
// the Add button, the criteria sheet, what a close stores, and the wrong-disc report.

#include "CBLookupFixture.h"
#include "CBSupportFolderScope.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddAutomaticallyMusic.h"
#include "mainwindow/CBEditControls.h"
#include "lookup/CBDiscWatcher.h"
#include "lookup/CBMusicSearchController.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearchMusic.h"
#include "lookup/CBSearchResultMusic.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolBar>

namespace {

// Hands back a reference to the shared defaults, so a value a case sets here is the one the window
// code reads afterwards. Values outlive a single statement, which is why cases set or remove a key
// before relying on it.
CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// Builds the window through the factory by class name, as `unique_ptr<CBWindowController>`, and
// narrows it to the concrete class. The controller comes back unloaded; its widgets exist only
// after the first call of `window()`. A null result means that the factory made nothing or an
// object of another class, and the caller has to check for it.
std::unique_ptr<CBAddAutomaticallyMusic> makeAddWindow()
{
    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBAddAutomaticallyMusic"));
    // The cast looks at the pointer without taking it: if it fails, `made` still owns the object
    // and destroys it on return.
    auto* window = dynamic_cast<CBAddAutomaticallyMusic*>(made.get());
    if (!window)
        return nullptr;
    // Ownership is given up only after the cast succeeded. From here to the return the raw pointer
    // is the sole owner, so an early return in between would leak the window.
    made.release();
    // The drives are looked at only when a test says so.
    window->discWatcher().stop();
    // An empty drive list keeps a poll from finding a disc of the machine that runs the tests.
    window->discWatcher().setProbe([] { return QStringList(); });
    return std::unique_ptr<CBAddAutomaticallyMusic>(window);
}

} // namespace

// Gives each case a new add window that is created but not yet loaded. Cases that touch widgets
// call `window->window()` first; the one about early barcodes depends on the window still being
// unloaded.
class CBAddWindowTest : public CBLookupFixture
{
protected:
    // Queues are saved to and read from a folder of the test's own.
    CBSupportFolderScope supportFolder;

    // The base fixture is set up first because the window is built on what it provides, and the
    // metadata is registered before a window exists that could parse a reply.
    void SetUp() override
    {
        CBLookupFixture::SetUp();
        // The replies are read through the product's parsing rows.
        delegate.registerMetadata();
        window = makeAddWindow();
        ASSERT_TRUE(window);
    }
    // The window is destroyed while the base fixture is still in place. The check for script
    // problems comes after that, so it also covers whatever the window's destruction reports to
    // the modal runner.
    void TearDown() override
    {
        window.reset();
        EXPECT_EQ(CBModalRunner::shared().scriptProblems(), QString()) << CBModalRunner::shared().scriptProblems().toStdString();
        CBLookupFixture::TearDown();
    }

    std::unique_ptr<CBAddAutomaticallyMusic> window;
};

// ---- The window's frame and the resize of a page switch ----

TEST(CBSwitchableWindowControllerTest, APageSwitchKeepsTheTopEdgeAndCentreAndTheMinimumSize)
{
    // The window changes by the difference between the two pages, limited by the minimum size; the
    // top edge stays and the left edge moves by half the change in width. For "grows", 400x300 to
    // 600x500 adds 200 both ways: 800x600 becomes 1000x800 and x goes from 100 to 0. For "shrinks
    // to the minimum", 600x400 would result, but 700x550 is the floor, so the width loses only 100
    // and x moves by 50 to 150.
    struct Case
    {
        const char* what;
        QSize oldPage, newPage;
        QRect window;
        QSize minimum;
        QRect expected;
    } const cases[] = {
        {"grows", {400, 300}, {600, 500}, {100, 100, 800, 600}, {300, 200}, {0, 100, 1000, 800}},
        {"shrinks freely", {600, 500}, {400, 300}, {100, 100, 800, 600}, {300, 200}, {200, 100, 600, 400}},
        {"shrinks to the minimum", {600, 500}, {400, 300}, {100, 100, 800, 600}, {700, 550}, {150, 100, 700, 550}},
        {"same size", {400, 300}, {400, 300}, {10, 20, 500, 400}, {0, 0}, {10, 20, 500, 400}},
        {"an odd change moves the origin by its half", {400, 300}, {501, 300}, {100, 100, 800, 600}, {0, 0}, {50, 100, 901, 600}},
    };
    // The function is static and works on plain rectangles, so no window is needed. In the odd
    // case the width grows by 101 and x moves by 50 whole pixels.
    for (const Case& c : cases)
        EXPECT_EQ(CBSwitchableWindowController::switchedWindowFrame(c.oldPage, c.newPage, c.window, c.minimum), c.expected)
            << c.what;
}

// Checks the same arithmetic on a live dialog: the frame calculation, the exchange of the content
// view and the new page's parent have to agree.
TEST_F(CBAddWindowTest, APageSwitchResizesTheWindowAndShowsTheNewPage)
{
    QDialog* dialog = window->window();
    // A low minimum keeps the size limit out of the result, so that only the page difference
    // decides the new geometry.
    dialog->setMinimumSize(100, 100);
    dialog->setGeometry(200, 50, 1000, 700);
    auto* small = new QWidget;
    small->resize(300, 200);
    // This makes the small widget the current page; its 300x200 is the old size that the switch
    // compares with.
    window->setContentView(small);
    auto* large = new QWidget;
    large->resize(500, 260);
    window->animateViewSwitchWithNewView(large);
    // From 300x200 to 500x260 the page gains 200 by 60. The dialog goes from 1000x700 to 1200x760,
    // x moves left by half of 200 to 100, and y stays at 50.
    EXPECT_EQ(dialog->geometry(), QRect(100, 50, 1200, 760));
    EXPECT_EQ(window->contentView(), large);
    EXPECT_EQ(large->parentWidget(), window->contentBox);
    EXPECT_FALSE(small->isVisibleTo(dialog));
    // The old page is no longer shown and the test disposes of it. Deleting a QWidget also removes
    // it from a parent it may still have. The large page is a child of `contentBox` and goes with
    // that.
    delete small;
}

TEST_F(CBAddWindowTest, ASavedFrameIsUsedOnlyInItsNinePartForm)
{
    // The string is split at its spaces, so eight numbers and a trailing space give nine parts,
    // the last one empty. Without the trailing space there are eight parts, and with a ninth
    // number plus a space there are ten; both are refused and the window opens at its default size
    // of 1290x600.
    struct Case
    {
        const char* saved;
        QRect expected;
    } const cases[] = {
        {"40 60 1000 700 0 0 1920 1080 ", {40, 60, 1000, 700}},
        // Eight parts: the form without its trailing space.
        {"40 60 1000 700 0 0 1920 1080", {0, 0, 1290, 600}},
        {"40 60 1000 700 0 0 1920 1080 1 ", {0, 0, 1290, 600}},
        {"", {0, 0, 1290, 600}},
    };
    for (const Case& c : cases) {
        // The string has to be stored before the window is made and loaded, because loading is
        // when the saved frame is applied.
        defaults().setObject(QString::fromLatin1(c.saved), QStringLiteral("NSWindow Frame contentBox"));
        std::unique_ptr<CBAddAutomaticallyMusic> fresh = makeAddWindow();
        QDialog* dialog = fresh->window();
        // A top left of 0,0 in the table marks the default-size rows. Only the size is compared
        // there, since the string gave no position to expect.
        if (c.expected.topLeft() == QPoint(0, 0))
            EXPECT_EQ(dialog->size(), c.expected.size()) << c.saved;
        else
            EXPECT_EQ(dialog->geometry(), c.expected) << c.saved;
    }
    EXPECT_EQ(CBAddAutomatically::frameFromString(QStringLiteral("1.6 2 3 4 5 6 7 8 ")), QRect(2, 2, 3, 4));
    // The window's rectangle is written first, then the screen's, with a space after each number.
    // That last space is what makes the string readable again, as the round trip below shows.
    // Reading uses only the first four numbers and rounds them: 1.6 became 2 above.
    const QString written = CBAddAutomatically::frameString(QRect(7, 8, 900, 500), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(written, QStringLiteral("7 8 900 500 0 0 1920 1080 "));
    EXPECT_EQ(CBAddAutomatically::frameFromString(written), QRect(7, 8, 900, 500));
}

// Shows the dialog modally from several starting frames and looks at where it really is while it
// is up. Position, size limit and the wish to leave a good frame alone are checked separately.
TEST_F(CBAddWindowTest, AShownWindowStaysOnTheScreen)
{
    QDialog* dialog = window->window();
    dialog->setMinimumSize(100, 100);
    // A dialog need not have a screen yet, so the primary one stands in. The available geometry
    // leaves out areas such as a task bar, and the window has to fit into that smaller area.
    const QRect area = (dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // Half the area fits with room to spare, so the rows that use this size should only be moved
    // and not resized. The sizes follow the screen, which lets the case run on a display of any
    // usual size.
    const QSize small(area.width() / 2, area.height() / 2);
    struct Case
    {
        const char* what;
        QRect before;
    } const cases[] = {
        {"past the left and top edges", QRect(area.topLeft() - QPoint(200, 40), small)},
        {"past the right and bottom edges", QRect(area.bottomRight() - QPoint(100, 100), small)},
        {"inside", QRect(area.topLeft() + QPoint(10, 10), small)},
        {"larger than the screen", QRect(area.topLeft() - QPoint(10, 10), area.size() + QSize(300, 200))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->setGeometry(c.before);
        QRect shown;
        // The answer is registered before the window is shown, because `showModal` does not return
        // until the window has been answered. The geometry is taken inside the callback, while the
        // window is up; afterwards it would say nothing about the shown state.
        CBModalRunner::shared().answerWindow([&](QWidget* up) {
            shown = up->geometry();
            return CBModalResponseCancelled;
        });
        window->showModal();
        // The window system may add its frame to a window shown for the first time.
        if (c.before.size() == small)
            EXPECT_TRUE(area.contains(shown)) << shown.x() << " " << shown.y();
        // These three checks hold for the oversized row as well: its width and height are cut to
        // the area, and its top left corner, which started 10 pixels outside, lies within it.
        EXPECT_LE(shown.width(), area.width());
        EXPECT_LE(shown.height(), area.height());
        EXPECT_TRUE(area.contains(shown.topLeft()));
        // A window that fits keeps its size; being moved back onto the screen must not shrink it.
        if (c.before.size() == small)
            EXPECT_EQ(shown.size(), small);
        // A frame already inside the area has to stay exactly where it was, so the correction may
        // not centre or nudge windows that need none.
        if (area.contains(c.before))
            EXPECT_EQ(shown, c.before);
    }
}

// ---- Status line ----

TEST_F(CBAddWindowTest, TheStatusLineFollowsTheSearchAndItsReturnCode)
{
    // Loads the window, so that the status field exists before the first status arrives.
    window->window();
    // The description becomes the status text with three dots added, and the status line and the
    // spinning indicator are switched on together.
    window->searchDidStartSearching({{QStringLiteral("description"), QStringLiteral("Barcode 5099")}});
    EXPECT_TRUE(window->showStatus());
    EXPECT_TRUE(window->showIndicator());
    EXPECT_TRUE(window->isSpinning());
    EXPECT_EQ(window->statusField->text(), QStringLiteral("Barcode 5099..."));
    EXPECT_TRUE(window->statusField->isVisibleTo(window->window()));

    // Codes 1, 2, 3 and 5 have texts of their own. The others tried here, 0, 4 and the
    // out-of-range -1, fall back to "Idle".
    const std::pair<int, const char*> cases[] = {
        {0, "Idle"}, {1, "Search failed"}, {2, "Search timed out"}, {3, "Search cancelled"},
        {4, "Idle"}, {5, "Server error"}, {-1, "Idle"},
    };
    // Finishing sets the text and hides the line at the same time, so the value can be read
    // although nothing is shown.
    for (const auto& [code, text] : cases) {
        window->searchDidFinish({{QStringLiteral("returnCode"), code}});
        EXPECT_EQ(window->statusValue(), QString::fromLatin1(text)) << code;
        EXPECT_FALSE(window->showStatus());
        EXPECT_FALSE(window->isSpinning());
    }
    // The document's "Already in Collection".
    window->performSelector(QStringLiteral("setStatusMessage:"), {QStringLiteral("Already in Collection")});
    // The last finish left the line hidden, so it is the message itself that brings it back. A
    // message set this way is shown as it is, without the dots of a running search.
    EXPECT_TRUE(window->showStatus());
    EXPECT_EQ(window->statusField->text(), QStringLiteral("Already in Collection"));
}

// ---- Scanner and phone link ----

TEST(CBAddWindowScannerTest, TheScannerTextFollowsThePhoneLinkThenTheScanner)
{
    // Link states 1, 4 and 5 count as active and win over a scanner: link 5 with scanner type 2
    // still names TAV Pello. With another link state the scanner's name is used if its type is not
    // 0, so link 3 with type 2 gives the Opticon text, and type 0 gives "none active".
    struct Case
    {
        int link, type;
        const char* name;
        const char* text;
    } const cases[] = {
        {0, 0, "", "Scanner: none active"},
        {1, 0, "", "Scanner: TAV Pello active"},
        {2, 0, "", "Scanner: none active"},
        {3, 0, "", "Scanner: none active"},
        {4, 0, "", "Scanner: TAV Pello active"},
        {5, 2, "Opticon Scanner", "Scanner: TAV Pello active"},
        {1, 1, "CueCat Scanner", "Scanner: TAV Pello active"},
        {0, 1, "CueCat Scanner", "Scanner: CueCat Scanner active"},
        {3, 2, "Opticon Scanner", "Scanner: Opticon Scanner active"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBAddAutomatically::scannerStatusText(c.link, c.type, QString::fromLatin1(c.name)),
                  QString::fromLatin1(c.text))
            << c.link << " " << c.type;
}

TEST_F(CBAddWindowTest, ThePhoneLinkIconKeepsItsPictureForStatusFourAndFive)
{
    // The scanner label and the link button are filled in during loading, so the window is loaded
    // before they are read.
    window->window();
    // The program's scanner manager finds no scanner here, and is there to look for one.
    EXPECT_EQ(window->scannerStatus->text(), QStringLiteral("Scanner: none active"));
    EXPECT_TRUE(window->scannerStatus->isEnabled());
    // The phone-link window opens by its class name, when that class is there.
    EXPECT_EQ(window->TAVPelloButton->isEnabled(),
              CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBPelloWindowController")));

    // The order of the steps matters. Status 4 and 5 do not choose a picture but keep the one
    // before: 4 comes after 1 and stays full, 5 comes after 3 and stays half. Sorting the list by
    // number would change the expected icons.
    const std::pair<int, const char*> steps[] = {
        {1, "connection-full-16x16"}, {4, "connection-full-16x16"}, {3, "connection-half-16x16"},
        {5, "connection-half-16x16"}, {2, "connection-empty-16x16"}, {0, "connection-empty-16x16"},
    };
    // The link's status is heard from the show on.
    window->prepareItemForBeginEdit();
    // The status travels in the notification's user info under "object", as the real sender would
    // be heard; the window is not called directly.
    for (const auto& [status, icon] : steps) {
        CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("kPelloScannerChangeStatus"), nullptr,
                                                               {{QStringLiteral("object"), status}});
        EXPECT_EQ(window->pelloIconName(), QString::fromLatin1(icon)) << status;
        // The text does not keep its old value as the icon does. For status 5 the icon is still
        // the half one of status 3, while the text already says active.
        EXPECT_EQ(window->scannerStatus->text(), status == 1 || status > 3 ? QStringLiteral("Scanner: TAV Pello active")
                                                                           : QStringLiteral("Scanner: none active"))
            << status;
    }
}

// ---- The connection test ----

TEST_F(CBAddWindowTest, TheConnectionTestTellsAResolvedHostARefusedPortAndAnUnknownName)
{
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The server only
    // listens and never answers a request, so a connection that opens is enough for the good
    // result.
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    // This gets a port number on which nothing listens: the system assigns one, it is noted, and
    // the server is closed again. The first server still holds its own port meanwhile, so the two
    // numbers differ.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    // The three rows fail at different stages: the first connects, the second finds the host but
    // is refused at the port, and the third fails at name lookup. The top-level name "invalid" is
    // reserved and does not resolve.
    struct Case
    {
        QString host;
        QString answer;
    } const cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(listening.serverPort()), CBAddAutomatically::connectionOKText()},
        {QStringLiteral("127.0.0.1:%1").arg(closedPort), CBAddAutomatically::firewallText()},
        {QStringLiteral("no-such-host.invalid"), CBAddAutomatically::connectionFailedText()},
    };
    for (const Case& c : cases) {
        // The override is read anew for each test of the connection, so changing the preference is
        // enough to point it elsewhere.
        defaults().setObject(c.host, kPreferencesServiceHostOverride);
        EXPECT_EQ(CBAddAutomatically::testConnectionResult(), c.answer) << c.host.toStdString();
        // The application delegate's menu command asks the class by name.
        const std::unique_ptr<CBObject> probe(CBClass::instantiate(QStringLiteral("CBAddAutomaticallyMusic")));
        // The instance is made by name and has no loaded window, so the result must not depend on
        // any widget.
        EXPECT_EQ(probe->performSelector(QStringLiteral("testConnectionResult")).toString(), c.answer);
    }
    EXPECT_EQ(CBAddAutomatically::firewallText(),
              QStringLiteral("Could not connect. Check your firewall settings and allow the Stashworks application to connect."));

    // The button: a sheet for a good connection; otherwise the alert, whose first button opens
    // the troubleshooting page.
    defaults().setObject(QStringLiteral("127.0.0.1:%1").arg(listening.serverPort()), kPreferencesServiceHostOverride);
    // An answer has to be waiting before the button's method runs, because an alert without one
    // would have nobody to close it.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->testConnection();
    // A sheet does not hold up the caller as the alert does. Its answer is delivered here, before
    // the preference is changed for the second press.
    CBModalRunner::shared().deliverPendingSheets();
    defaults().setObject(QStringLiteral("127.0.0.1:%1").arg(closedPort), kPreferencesServiceHostOverride);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    window->testConnection();
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    // The waits are recorded in the order they came up, so index 0 is the sheet and index 1 the
    // alert.
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits[0].title, QStringLiteral("Test Connection"));
    EXPECT_EQ(waits[0].text, QStringLiteral("Connection OK"));
    EXPECT_TRUE(waits[0].sheet);
    EXPECT_EQ(waits[1].title, QStringLiteral("Internet Connection Error"));
    EXPECT_EQ(waits[1].text, QStringLiteral("Can't connect to the internet. Maybe a firewall is blocking this program's access?"));
    // Both prompts were answered with the first button, yet only one page was opened: the sheet
    // for a good connection leads nowhere, the alert leads to the help page.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/music/manual/mac/topic/connection-problems"));
    // The page's address is built on the overridden host too, which is why it carries the closed
    // port.
    EXPECT_EQ(opened[0].port(), int(closedPort));
}

// ---- Pages ----

TEST_F(CBAddWindowTest, EachPageShowsItsCriteriaGroupAndClearsTheOthers)
{
    window->window();
    CBMusicSearchController* controller = window->searchController();
    // Indexes 0, 2 and 5 end at 2, since the first and the last have no page of their own. `kept`
    // has one place per criterion, a letter if it survives the switch and a dash if it is cleared:
    // "--HT--" on the CDID page means that only disc ID and TOC remain.
    struct Case
    {
        int index;
        int shownIndex;
        const char* title;
        // A pointer to member lets the static table name a widget of a window that exists only at
        // run time; it is applied to the window with `->*` below.
        QWidget* CBAddAutomaticallyMusic::*group;
        // Which of title, artist, disc ID, TOC, barcode, catalogue number stay.
        const char* kept;
    } const cases[] = {
        {0, 2, "Add Albums Automatically - Artist/Title", &CBAddAutomaticallyMusic::byArtistTitleView, "TA----"},
        {1, 1, "Add Albums Automatically - CDID", &CBAddAutomaticallyMusic::byCDIDView, "--HT--"},
        {2, 2, "Add Albums Automatically - Artist/Title", &CBAddAutomaticallyMusic::byArtistTitleView, "TA----"},
        {3, 3, "Add Albums Automatically - Barcode", &CBAddAutomaticallyMusic::byBarcodeView, "----B-"},
        // The catalogue page keeps a barcode typed earlier.
        {4, 4, "Add Albums Automatically - Cat. Number", &CBAddAutomaticallyMusic::byCatalogNrView, "----BC"},
        {5, 2, "Add Albums Automatically - Artist/Title", &CBAddAutomaticallyMusic::byArtistTitleView, "TA----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The criteria are filled again in each round, because the switch before has cleared some
        // of them. Without this a later row could pass on values that were empty already. Two text
        // fields are filled directly as well, to see that they are cleared along with the
        // controller's values.
        controller->setMusicTitle(QStringLiteral("T"));
        controller->setArtist(QStringLiteral("A"));
        controller->setHexID(QStringLiteral("H"));
        controller->setTOC(QStringLiteral("T"));
        controller->setBarcode(QStringLiteral("B"));
        controller->setCatNumber(QStringLiteral("C"));
        controller->barcodeField()->setText(QStringLiteral("B"));
        controller->titleField()->setText(QStringLiteral("T"));
        window->setSelectedToolbarItemIndex(c.index);
        window->switchView();
        EXPECT_EQ(window->selectedToolbarItemIndex(), c.shownIndex);
        EXPECT_EQ(window->window()->windowTitle(), QString::fromLatin1(c.title));
        // Going through the four groups shows that the wanted one is visible and also that the
        // other three are hidden.
        for (QWidget* group : {window->byCDIDView, window->byArtistTitleView, window->byBarcodeView, window->byCatalogNrView})
            EXPECT_EQ(group->isVisibleTo(window->window()), group == window.get()->*c.group) << group->objectName().toStdString();
        // Rebuilds the six-place string from the controller, in the order of the table, so a
        // mismatch shows at once which criterion was kept or lost.
        const QString kept = QStringLiteral("%1%2%3%4%5%6")
                                 .arg(controller->musicTitle().isEmpty() ? QStringLiteral("-") : QStringLiteral("T"))
                                 .arg(controller->artist().isEmpty() ? QStringLiteral("-") : QStringLiteral("A"))
                                 .arg(controller->hexID().isEmpty() ? QStringLiteral("-") : QStringLiteral("H"))
                                 .arg(controller->TOC().isEmpty() ? QStringLiteral("-") : QStringLiteral("T"))
                                 .arg(controller->barcode().isEmpty() ? QStringLiteral("-") : QStringLiteral("B"))
                                 .arg(controller->catNumber().isEmpty() ? QStringLiteral("-") : QStringLiteral("C"));
        EXPECT_EQ(kept, QString::fromLatin1(c.kept));
        // The visible fields must agree with the stored criteria: place 4 is the barcode and place
        // 0 the title.
        EXPECT_EQ(controller->barcodeField()->text().isEmpty(), c.kept[4] == '-');
        EXPECT_EQ(controller->titleField()->text().isEmpty(), c.kept[0] == '-');
        // The pages differ only in which criteria group is shown; the content view itself remains
        // the search view.
        EXPECT_EQ(window->contentView(), window->searchView);
    }
    // At show time an index without an item shows the artist and title page, and the criteria
    // start empty.
    window->setSelectedToolbarItemIndex(5);
    controller->setBarcode(QStringLiteral("B"));
    window->prepareItemForBeginEdit();
    EXPECT_EQ(window->selectedToolbarItemIndex(), 2);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Add Albums Automatically - Artist/Title"));
    // Unlike a switch to the catalogue page, which keeps a barcode, preparing for show empties it.
    EXPECT_TRUE(controller->barcode().isEmpty());
    EXPECT_TRUE(window->shouldAnimate());
    // The toolbar's item switches the page.
    window->toolbarItemWithTag(3)->trigger();
    // Triggering the toolbar action does the whole switch: the index, the marked item and the
    // visible group change without a call of `switchView` here.
    EXPECT_EQ(window->selectedToolbarItemIndex(), 3);
    EXPECT_EQ(window->selectedToolbarItem()->objectName(), QStringLiteral("barcodeTab"));
    EXPECT_TRUE(window->byBarcodeView->isVisibleTo(window->window()));
}

// A keyboard-wedge scanner types its code and Return into whatever has the focus: switching to
// the barcode page puts the focus in its field, so a code typed at scanner speed lands there and
// is queued, whatever had the focus before. The other pages focus their own field.
TEST_F(CBAddWindowTest, ThePageSwitchFocusesItsFieldSoATypedScanIsQueued)
{
    QDialog* dialog = window->window();
    CBMusicSearchController* controller = window->searchController();
    // With the queue visible a typed code is added to it, which the count below relies on.
    controller->showQueue();
    // The dialog is shown without a modal loop, so the test can go on and send its key strokes.
    dialog->show();
    dialog->activateWindow();
    // Qt reports a focus widget only within an active window, and activation comes from the window
    // system some time after the request. Going on without waiting would leave the checks with a
    // null focus widget.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == dialog; }));
    // The barcode page is last on purpose: the focus it leaves behind is where the code is typed
    // after the loop.
    struct Case
    {
        int tag;
        QWidget* focused;
    } const cases[] = {
        {4, controller->catNumberField()},
        {2, controller->artistField()},
        {3, controller->barcodeField()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The results take the focus meanwhile, as a click on them would.
        controller->resultsTableView()->setFocus();
        window->toolbarItemWithTag(c.tag)->trigger();
        QWidget* focus = QApplication::focusWidget();
        // A field may be made of several widgets, with an inner editor holding the focus, so a
        // child of the expected field counts too.
        EXPECT_TRUE(focus == c.focused || (focus && c.focused->isAncestorOf(focus)));
    }
    // The keys go to whatever has the focus, not to the barcode field by name. A page switch that
    // left the focus elsewhere would therefore lose the code, and the queue would stay empty.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4006381333931"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(controller->searchQueueCount(), 1);
    EXPECT_EQ(static_cast<CBSearchMusic*>(controller->queuedSearches().first())->barcode(), QStringLiteral("4006381333931"));
    dialog->hide();
}

// ---- Codes in ----

TEST_F(CBAddWindowTest, CodesBeforeLoadingWaitWithoutSpacesAndGoOverInOneCall)
{
    // The case means something only while the window is unloaded, so an earlier load, for example
    // in SetUp, stops it here.
    ASSERT_FALSE(window->isWindowLoaded());
    window->performSelector(QStringLiteral("receiveBarcodes:"),
                            {QStringList{QStringLiteral("5012 3456 78900"), QStringLiteral("2000 0000 0001 5"),
                                         QStringLiteral("4006381333931")}});
    // A second delivery before loading is added behind the first one and does not replace it.
    window->receiveBarcodes({QStringLiteral("9 780201 379624"), QStringLiteral("0 74646 93852 9")});
    EXPECT_FALSE(window->isWindowLoaded());
    // Spaces are taken out and the order of arrival is kept. Codes stay text, so "0 74646 93852 9"
    // becomes "074646938529" with its leading zero.
    const QStringList expected{QStringLiteral("5012345678900"), QStringLiteral("2000000000015"), QStringLiteral("4006381333931"),
                               QStringLiteral("9780201379624"), QStringLiteral("074646938529")};
    EXPECT_EQ(window->barcodeList(), expected);
    // Loading is what hands the waiting codes to the controller, and it empties the waiting list
    // so that they cannot go over twice.
    window->window();
    EXPECT_TRUE(window->barcodeList().isEmpty());
    CBMusicSearchController* controller = window->searchController();
    ASSERT_EQ(controller->searchQueueCount(), 5);
    QStringList queued;
    for (CBSearch* search : controller->queuedSearches())
        queued.append(dynamic_cast<CBSearchMusic*>(search)->barcode());
    EXPECT_EQ(queued, expected);
    // Nothing is searched yet.
    EXPECT_EQ(server.requests().size(), 0);

    // Once loaded, codes go over at once, the queue shown; the toolbar's barcode marker follows
    // 0.1 s later.
    window->setSelectedToolbarItemIndex(2);
    window->switchView();
    // The window starts on the artist and title page with the queue hidden, so the shown queue and
    // the barcode page below can only come from the received codes.
    controller->hideQueue();
    // One code is new and one is among the five already queued, so the count rises from 5 to 6 and
    // not to 7.
    window->receiveBarcodes({QStringLiteral("7 501054 530107"), QStringLiteral("5012345678900")});
    EXPECT_FALSE(controller->searchAllHidden());
    // The queued barcode search brings the barcode page; a code queued already is refused.
    EXPECT_EQ(controller->searchQueueCount(), 6);
    EXPECT_EQ(window->selectedToolbarItemIndex(), 3);
    EXPECT_TRUE(window->byBarcodeView->isVisibleTo(window->window()));
    // The event loop has to run for the delayed marker to change. The selected item is tested for
    // null before its name is read.
    processEventsUntil([&] { return window->selectedToolbarItem() && window->selectedToolbarItem()->objectName() == QStringLiteral("barcodeTab"); });
}

// ---- Results, the Add button and the wrong-disc report ----

namespace {

// A search that found albums 1001, 1003 and 1005 (1003 with disc 88), as the add window shows it.
std::unique_ptr<CBSearchMusic> searchWithResults()
{
    // The search lives on the heap and only its owner pointer moves on return, so the addresses
    // that the results keep of it stay valid.
    auto search = std::make_unique<CBSearchMusic>();
    CBSearchResult::Results parsed = CBSearchResultMusic::searchResultsFromXML(
        QStringLiteral("<musicinfo><match><album_id>1001</album_id><title>First</title></match>"
                       "<match><album_id>1003</album_id><disc_id>88</disc_id><title>Second</title></match>"
                       "<match><album_id>1005</album_id><title>Third</title></match></musicinfo>")
            .toUtf8(),
        26, nullptr);
    CBSearch::Results results;
    for (std::unique_ptr<CBSearchResult>& result : parsed) {
        // The link back to the search is set while the unique pointer still holds the result;
        // after the move in the next line `result` is empty. The link is a plain pointer, so the
        // search has to outlive the use of its results.
        result->setTheSearch(search.get());
        results.append(std::shared_ptr<CBObject>(std::move(result)));
    }
    search->setSearchResults(results);
    return search;
}

// Gives a borrowed pointer, with the search's list still owning the object. The cast yields null
// for an object that is no search result.
CBSearchResult* resultAt(const CBSearch& search, int index)
{
    return dynamic_cast<CBSearchResult*>(search.searchResults().value(index).get());
}

} // namespace

TEST_F(CBAddWindowTest, TheAddButtonFollowsTheTicksAndTheSelection)
{
    window->window();
    CBMusicSearchController* controller = window->searchController();
    // Hiding the queue puts the window in single mode, where the results of one search are shown
    // and may be added directly.
    controller->hideQueue();
    const std::unique_ptr<CBSearchMusic> search = searchWithResults();
    ASSERT_EQ(search->searchResults().size(), 3);
    // The controller gets the search and its rows separately: the search is what the tick count is
    // about, and the rows fill the outline.
    controller->setTheSearch(search.get());
    controller->setSearchResults(search->searchResults());

    window->updateAddSelectedButton(search.get());
    EXPECT_EQ(window->addSelectedButton->text(), QStringLiteral("Add Selected"));
    EXPECT_EQ(window->nrCheckedResults(), 0);
    // Nothing selected, nothing ticked.
    EXPECT_FALSE(window->isAddSelectedButtonEnabled());

    // The outline's tick sets the result first and then tells the window.
    resultAt(*search, 1)->setIsChecked(true);
    // With a result as argument the window only brings the button up to date. If it toggled the
    // tick as well, the count below would be 0 instead of 1.
    window->performSelector(QStringLiteral("itemChecked:"), {CBVariant(resultAt(*search, 1))});
    EXPECT_EQ(window->addSelectedButton->text(), QStringLiteral("Add Checked"));
    EXPECT_EQ(window->nrCheckedResults(), 1);
    EXPECT_TRUE(window->isAddSelectedButtonEnabled());

    // The check-box action from the outline itself toggles every selected row.
    CBOutlineView* outline = controller->resultsTableView();
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->numberOfRows(), 3);
    // `Select` without `Clear` adds to the selection, so after the second call rows 0 and 1 are
    // both selected.
    outline->selectionModel()->select(outline->indexOfRow(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    outline->selectionModel()->select(outline->indexOfRow(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Without a result the call acts on the selection and flips each row for itself, not to a
    // common value: row 0 goes from off to on and row 1 from on to off. One tick remains, so the
    // title still says "Add Checked".
    window->itemChecked(nullptr);
    EXPECT_TRUE(resultAt(*search, 0)->isChecked());
    EXPECT_FALSE(resultAt(*search, 1)->isChecked());
    EXPECT_EQ(window->addSelectedButton->text(), QStringLiteral("Add Checked"));
    // Two more flips lead back to the same state: first row 0 off and row 1 on, then row 0 on and
    // row 1 off. The count is 1 again.
    window->itemChecked(nullptr);
    window->itemChecked(nullptr);
    EXPECT_EQ(window->nrCheckedResults(), 1);

    resultAt(*search, 0)->setIsChecked(false);
    resultAt(*search, 1)->setIsChecked(false);
    // Row 2 has no tick and the other two were just cleared, so the title falls back to the
    // wording for a selection.
    window->setTitleAddSelected(resultAt(*search, 2));
    EXPECT_EQ(window->addSelectedButton->text(), QStringLiteral("Add Selected"));
    // A selected row of a searched search, or of single mode, may be added.
    outline->selectRow(2);
    // The status marks the search as having been run, one of the conditions under which a selected
    // row can be added without a tick.
    search->setSearchStatus(QStringLiteral("3 Results"));
    EXPECT_TRUE(window->isAddSelectedButtonEnabled());
    // Not a row whose check box is hidden ("No match found").
    controller->setSelectedSearchResult(resultAt(*search, 2));
    // The row is still selected and only its check box is hidden, so the refusal below comes from
    // this flag alone.
    resultAt(*search, 2)->shouldHideCheckBox = true;
    EXPECT_FALSE(window->isAddSelectedButtonEnabled());
    // The button widget changes only when the window hears of a new selection; the notification
    // makes it take over the state that the method already reported.
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("resultsSelectionChanged"), controller);
    EXPECT_FALSE(window->addSelectedButton->isEnabled());
    controller->setSelectedSearchResult(nullptr);
    controller->setSearchResults({});
}

TEST_F(CBAddWindowTest, TheWrongDiscReportNeedsASelectedResultWithADiscID)
{
    window->window();
    CBMusicSearchController* controller = window->searchController();
    const std::unique_ptr<CBSearchMusic> search = searchWithResults();
    // The rows use results of the same search: index 0 is album 1001, which came without a disc
    // ID, and index 1 is album 1003 with disc 88.
    struct Case
    {
        const char* what;
        int result; // -1: none selected
        bool enabled;
    } const cases[] = {{"no result selected", -1, false}, {"a result without a disc ID", 0, false}, {"disc 88", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Addresses opened by an earlier row would spoil the count, so the list starts empty each
        // time.
        opened.clear();
        controller->setSelectedSearchResult(c.result < 0 ? nullptr : resultAt(*search, c.result));
        CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("resultsSelectionChanged"), controller);
        EXPECT_EQ(window->reportErrorButton->isEnabled(), c.enabled);
        // The action is also called while the button is disabled. The method has to refuse by
        // itself, since a disabled button does not stop a call by name.
        window->performSelector(QStringLiteral("reportErrorToAtlas:"), {QVariant()});
        if (!c.enabled) {
            // Never a report about disc "(null)".
            EXPECT_TRUE(opened.isEmpty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].path(), QStringLiteral("/music/report"));
        // The disc number comes from the selected result; the TOC parameter is present but empty.
        EXPECT_EQ(opened[0].query(), QStringLiteral("id=0&disc=88&toc="));
    }
    // The selected result belongs to the local search, so the controller lets go of it before the
    // search is destroyed.
    controller->setSelectedSearchResult(nullptr);
}

// ---- The criteria sheet ----

TEST_F(CBAddWindowTest, TheCriteriaSheetChangesOnlyWhatWasEdited)
{
    window->window();
    CBMusicSearchController* controller = window->searchController();
    controller->showQueue();

    // Without a selected search there is nothing to edit and no sheet.
    window->editSearchCriteriaClicked();
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());

    controller->addSearch(QString(), QStringLiteral("5012345678900"), QString(), QStringLiteral("Rivers, The"), QString());
    auto* queued = dynamic_cast<CBSearchMusic*>(controller->queuedSearches().value(0));
    ASSERT_TRUE(queued);
    controller->selectSearch(queued);
    // A status other than "Not Searched" is needed to see whether an update resets it: a real
    // change makes the old outcome invalid, while cancelling or changing nothing must leave it.
    queued->setSearchStatus(QStringLiteral("No Results"));

    // The second row presses Update with the title still empty, as it was. It shows that the
    // button alone does not count as a change.
    struct Case
    {
        const char* what;
        const char* button;
        const char* title;
        QString expectedTitle;
        QString expectedStatus;
    } const cases[] = {
        {"cancelled", "searchCriteriaCancelButton", "Typed but cancelled", QString(), QStringLiteral("No Results")},
        {"nothing changed", "searchCriteriaUpdateButton", "", QString(), QStringLiteral("No Results")},
        {"a title added", "searchCriteriaUpdateButton", "Blue Hour", QStringLiteral("Blue Hour"), QStringLiteral("Not Searched")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown;
        // The callback first notes what the sheet offers, then types and presses the named button.
        // The five fields are read before the typing, so they show the values taken from the
        // selected search.
        CBModalRunner::shared().answerWindow([&](QWidget* sheet) {
            for (const char* name : {"titleTextField", "artistTextField", "barcodeTextField", "catNumberTextField", "hexCddbIDTextField"})
                shown.append(sheet->findChild<QLineEdit*>(QLatin1String(name))->text());
            sheet->findChild<QLineEdit*>(QStringLiteral("titleTextField"))->setText(QString::fromLatin1(c.title));
            sheet->findChild<QPushButton*>(QLatin1String(c.button))->click();
            // The same value is returned for both buttons, so the difference between the rows
            // comes from the click and not from this response.
            return CBModalResponseCancelled;
        });
        window->performSelector(QStringLiteral("editSearchCriteriaClicked:"), {QVariant()});
        // The sheet's callback must have run before `shown` is compared, and before that list goes
        // out of scope at the end of the round.
        CBModalRunner::shared().deliverPendingSheets();
        // The same five values are expected in each round, also after "cancelled": a title typed
        // there must not turn up when the sheet opens again.
        EXPECT_EQ(shown, (QStringList{QString(), QStringLiteral("Rivers, The"), QStringLiteral("5012345678900"), QString(), QString()}));
        EXPECT_EQ(queued->title(), c.expectedTitle);
        EXPECT_EQ(queued->artist(), QStringLiteral("Rivers, The"));
        EXPECT_EQ(queued->barcode(), QStringLiteral("5012345678900"));
        EXPECT_EQ(queued->searchStatus(), c.expectedStatus);
        EXPECT_FALSE(window->criteriaPanel->isVisible());
        // Puts the search back to its starting state, so the rows do not depend on each other's
        // result.
        queued->setTitle(QString());
        queued->setSearchStatus(QStringLiteral("No Results"));
    }
}

// ---- Closing ----

TEST_F(CBAddWindowTest, ClosingStoresTheQueuePaneTheFramesAndResetsAddTo)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        // Each round closes its own window, with the fixture's window left alone for TearDown.
        std::unique_ptr<CBAddAutomaticallyMusic> fresh = makeAddWindow();
        fresh->window();
        if (shown)
            fresh->searchController()->showQueue();
        else
            fresh->searchController()->hideQueue();
        // The starting value is 1, so the 0 read after closing shows a reset and not a value that
        // was never set.
        defaults().setObject(1, kSearchPreferencesAddTo);
        // With the key removed, the value read later can only have been written by the close.
        defaults().removeObjectForKey(kSearchPreferencesShowQueue);
        fresh->window()->setGeometry(30, 40, 1100, 650);
        fresh->window()->close();
        EXPECT_EQ(defaults().objectForKey(kSearchPreferencesShowQueue).toInt(), shown ? 1 : 0);
        // A missing key would also read as 0, which is the expected value for the hidden queue.
        // This check tells a stored 0 from nothing stored.
        EXPECT_TRUE(defaults().objectForKey(kSearchPreferencesShowQueue).isValid());
        EXPECT_EQ(defaults().integerForKey(kSearchPreferencesAddTo), 0);
        // The frame is read back through the same parser that opening uses, so the stored string
        // must have the form with the trailing space.
        EXPECT_EQ(CBAddAutomatically::frameFromString(defaults().stringForKey(QStringLiteral("NSWindow Frame contentBox"))),
                  QRect(30, 40, 1100, 650));
        EXPECT_TRUE(CBAddAutomatically::frameFromString(defaults().stringForKey(QStringLiteral("NSWindow Frame searchTab"))));
    }
    // The next window opens where the last one closed.
    std::unique_ptr<CBAddAutomaticallyMusic> again = makeAddWindow();
    // A new controller has nothing but the stored string to go by, so equal geometry shows that
    // saving on close and restoring on load fit together.
    EXPECT_EQ(again->window()->geometry(), QRect(30, 40, 1100, 650));
}
