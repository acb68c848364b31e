// The main window's menu bar: walked whole (every item answered or disabled), its standard
// shortcuts and ticks, and the collection files, backups and quitting run through it with the
// scripted modal runner on real packages.

#include "CBMainWindowFixture.h"
#include "../shell/CBBackupFixture.h"
#include "CBMemoryCredentials.h"

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBMainMenuBar.h"
#include "shell/CBBackups.h"
#include "shell/CBWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QMainWindow>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CBMainMenuBarTest : public CBMainWindowFixture
{
protected:
    void SetUp() override
    {
        CBMainWindowFixture::SetUp();
        home = std::make_unique<CBEmptyHome>(folder.filePath(QStringLiteral("home")));
    }

    void TearDown() override
    {
        CBMainWindowFixture::TearDown();
        CBApplicationDelegate::setTerminateHandlerForTesting({});
        home.reset();
    }

    static CBMainMenuBar* barOf(CBDocument* document)
    {
        CBLayoutWindowControllerMusic* window = windowOf(document);
        return window ? dynamic_cast<CBMainMenuBar*>(window->window()->menuBar()) : nullptr;
    }

    static CBDocument* openCollection() { return CBApplication::sharedApplication()->mainWindowDocument(); }

    // A collection opened, its first album selected in the list; that album, not lent (null
    // when any of it failed).
    CBCollectible* openWithAnUnlentAlbumSelected(CBLayoutWindowControllerMusic*& window)
    {
        CBDocument* document = open(makeCollection());
        window = windowOf(document);
        auto* album = window ? dynamic_cast<CBCollectible*>(albumsByTitle(document).value(0)) : nullptr;
        if (!album || album->LastLoan())
            return nullptr;
        window->selectItem(album);
        runFollowUpSteps();
        return album;
    }

    // Opens every menu down to the item, as a person does on the way to it.
    static void openMenusOf(QAction* item)
    {
        QList<QMenu*> path;
        for (QObject* parent = item->parent(); auto* menu = qobject_cast<QMenu*>(parent); parent = parent->parent())
            path.prepend(menu);
        for (QMenu* menu : path)
            Q_EMIT menu->aboutToShow();
    }

    // Chooses the item of the bar of the open collection; false when it is missing or disabled.
    static bool choose(const QString& selector, int tag = -1)
    {
        CBMainMenuBar* bar = barOf(openCollection());
        QAction* item = bar ? bar->itemForAction(selector, tag) : nullptr;
        if (!item)
            return false;
        openMenusOf(item);
        if (!item->isEnabled() || !item->isVisible())
            return false;
        item->trigger();
        runQueuedCommands();
        return true;
    }

    // Runs what a chosen item queued: a call queued after it runs after it.
    static void runQueuedCommands()
    {
        bool reached = false;
        QTimer::singleShot(0, qApp, [&reached] { reached = true; });
        processEventsUntil([&reached] { return reached; });
    }

    // The menus down to the item, the bar's own first.
    static QList<QMenu*> menusOf(const QAction* item)
    {
        QList<QMenu*> path;
        for (QObject* parent = item->parent(); auto* menu = qobject_cast<QMenu*>(parent); parent = parent->parent())
            path.prepend(menu);
        return path;
    }

    // Clicks the item titled `title` with the mouse in the last menu of `path`, the menus on its
    // way opened by clicks as a person opens them: the bar's title, then each submenu's entry.
    // A menu may refill itself as it opens, so the item is looked for once it is open.
    static void clickInMenu(QMenuBar* bar, const QList<QMenu*>& path, const QString& title)
    {
        ASSERT_FALSE(path.isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(path.first()->menuAction()).center());
        ASSERT_TRUE(processEventsUntil([&path] { return path.first()->isVisible(); }));
        for (int i = 1; i < path.size(); ++i) {
            QTest::mouseClick(path[i - 1], Qt::LeftButton, {}, path[i - 1]->actionGeometry(path[i]->menuAction()).center());
            ASSERT_TRUE(processEventsUntil([&path, i] { return path[i]->isVisible(); }));
        }
        QAction* item = nullptr;
        for (QAction* action : path.last()->actions())
            if (action->text() == title)
                item = action;
        ASSERT_TRUE(item && item->isEnabled() && item->isVisible()) << title.toStdString();
        QTest::mouseClick(path.last(), Qt::LeftButton, {}, path.last()->actionGeometry(item).center());
    }

    // Every menu of the bar, submenus included, in menu order.
    static QList<QMenu*> allMenus(QMenuBar* bar)
    {
        QList<QMenu*> menus;
        std::function<void(QWidget*)> walk = [&](QWidget* owner) {
            for (QAction* item : owner->actions())
                if (QMenu* menu = item->menu()) {
                    menus.append(menu);
                    walk(menu);
                }
        };
        walk(bar);
        return menus;
    }

    std::unique_ptr<CBEmptyHome> home;
};

// Walked whole with one album selected: an enabled item's command exists, and the commands of the
// program's windows are enabled.
TEST_F(CBMainMenuBarTest, EveryItemAnswersOrIsDisabled)
{
    CBDocument* document = open(makeCollection());
    ASSERT_TRUE(document);
    CBLayoutWindowControllerMusic* window = windowOf(document);
    window->selectItem(albumsByTitle(document).first());
    runFollowUpSteps();
    CBMainMenuBar* bar = barOf(document);
    ASSERT_TRUE(bar);

    QStringList titles;
    for (QAction* item : bar->actions())
        titles.append(item->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                   QStringLiteral("Collection"), QStringLiteral("Window"), QStringLiteral("Help")}));

    for (QMenu* menu : allMenus(bar))
        Q_EMIT menu->aboutToShow();
    QSet<QString> enabled;
    for (QAction* item : bar->tableItems()) {
        const QString selector = item->property("action").toString();
        SCOPED_TRACE(selector.toStdString() + " " + item->text().toStdString());
        if (item->isEnabled()) {
            enabled.insert(selector);
            EXPECT_TRUE(bar->commandExists(item));
            CBObject* target = bar->targetOf(item);
            // The bar's own commands have no target object.
            if (target)
                EXPECT_TRUE(target->respondsToSelector(selector));
        }
    }
    // The text and XML import and export windows are there, the phone export, the account sheet,
    // the cloud sync window the sync command opens, and the linked-file windows.
    for (const char* selector : {"runTxtImport:", "runXMLImport:", "runXMLExport:", "runTxtExport:", "runMobileExport:",
                                 "showMyTAVAccount:", "syncWithConnect:", "updateFileLinks:", "moveImages:"})
        EXPECT_TRUE(enabled.contains(QLatin1String(selector))) << selector;
    // The add window is there: adding by search and the connection test it answers; so is the
    // add and link files window.
    for (const char* selector : {"addItemAutomatically:", "testConnection:", "showAddLinkFilesWindow:"})
        EXPECT_TRUE(enabled.contains(QLatin1String(selector))) << selector;
    // The link window is there: linking the selected (unlinked) album and the whole collection.
    for (const char* selector : {"linkItems:", "linkAllItems:"})
        EXPECT_TRUE(enabled.contains(QLatin1String(selector))) << selector;
    // The field names and field defaults windows are there.
    for (const char* selector : {"fieldNames:", "fieldDefaults:"})
        EXPECT_TRUE(enabled.contains(QLatin1String(selector))) << selector;
    // The pick-list manager and the user-defined fields editor are there.
    EXPECT_TRUE(enabled.contains(QStringLiteral("editItemLookupLists:")));
    EXPECT_TRUE(enabled.contains(QStringLiteral("manageUserDefinedFields:")));
    // The loan manager is there.
    EXPECT_TRUE(enabled.contains(QStringLiteral("manageLoans:")));
    // The field-set chooser is there: the sort fields.
    EXPECT_TRUE(enabled.contains(QStringLiteral("showSortFieldEditor:")));
    // The update window is there.
    EXPECT_TRUE(enabled.contains(QStringLiteral("updateItemAutomatically:")));
    // The preferences window is there, with its pages.
    for (const char* selector : {"showPreferences:", "showOnlineSearch:", "showAutoCapitalization:", "showRecognizedArticles:",
                                 "showFolders:"})
        EXPECT_TRUE(enabled.contains(QLatin1String(selector))) << selector;
    // Lending and the cover search follow their windows' classes (doubles of this suite may
    // stand in); the selected album is not lent, so there is nothing to take back.
    EXPECT_EQ(enabled.contains(QStringLiteral("loanItem:")), CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLoanItemController")));
    EXPECT_EQ(enabled.contains(QStringLiteral("submitToAtlas:")),
              CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBMusicSubmitController")));
    EXPECT_EQ(enabled.contains(QStringLiteral("searchImages:")),
              CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBSearchImagesController")));
    EXPECT_FALSE(enabled.contains(QStringLiteral("returnItem:")));
    // The bar's own commands, the help pages and web links among them.
    for (const char* selector : {"newDocument:", "openDocument:", "closeMainWindowDocument:", "saveDocumentAs:", "backUpNow:",
                                 "terminate:", "findInCollection:", "editColumns:", "modifyFont:", "orderFrontStandardAboutPanel:",
                                 "minimizeWindow:", "showMainWindow:", "showHelp:", "showHelpManual:", "website:", "support:",
                                 "openConnectSite:"})
        EXPECT_TRUE(enabled.contains(QLatin1String(selector))) << selector;
    // Nothing was done to undo.
    EXPECT_FALSE(bar->itemForAction(QStringLiteral("undo:"))->isEnabled());
}

TEST_F(CBMainMenuBarTest, StandardShortcutsAndNoKeyTwice)
{
    CBDocument* document = open(makeCollection());
    CBMainMenuBar* bar = barOf(document);
    ASSERT_TRUE(bar);
    const struct
    {
        const char* selector;
        QKeySequence::StandardKey key;
    } table[] = {
        {"newDocument:", QKeySequence::New},         {"openDocument:", QKeySequence::Open},
        {"closeMainWindowDocument:", QKeySequence::Close}, {"saveDocumentAs:", QKeySequence::SaveAs},
        {"printCollection:", QKeySequence::Print},   {"terminate:", QKeySequence::Quit},
        {"undo:", QKeySequence::Undo},               {"redo:", QKeySequence::Redo},
        {"selectAll:", QKeySequence::SelectAll},     {"findInCollection:", QKeySequence::Find},
        {"showPreferences:", QKeySequence::Preferences}, {"makeTextLarger:", QKeySequence::ZoomIn},
        {"makeTextSmaller:", QKeySequence::ZoomOut},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.selector);
        QAction* item = bar->itemForAction(QLatin1String(row.selector));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->shortcuts(), QKeySequence::keyBindings(row.key));
    }
    QHash<QKeySequence, QString> owners;
    for (QAction* item : bar->tableItems())
        for (const QKeySequence& key : item->shortcuts()) {
            EXPECT_FALSE(owners.contains(key)) << key.toString().toStdString() << " on " << item->text().toStdString()
                                               << " and " << owners.value(key).toStdString();
            owners.insert(key, item->text());
        }
}

// The layout, item-view and collection-status items are ticked after the window, whichever way
// it changed.
TEST_F(CBMainMenuBarTest, TicksFollowTheWindow)
{
    CBDocument* document = open(makeCollection());
    CBLayoutWindowControllerMusic* window = windowOf(document);
    CBMainMenuBar* bar = barOf(document);
    ASSERT_TRUE(bar);
    window->switchLayout(2);
    window->setSelectedItemView(1);
    window->setCollectionStatusGroup(2);
    runFollowUpSteps();
    const struct
    {
        const char* selector;
        int ticked;
        int count;
    } table[] = {{"switchLayout:", 2, 7}, {"setSelectedItemView:", 1, 4}, {"filterCollectionStatus:", 2, 3}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.selector);
        for (int tag = 0; tag < row.count; ++tag) {
            QAction* item = bar->itemForAction(QLatin1String(row.selector), tag);
            ASSERT_TRUE(item);
            openMenusOf(item);
            EXPECT_EQ(item->isChecked(), tag == row.ticked) << tag;
        }
    }
    QAction* albums = bar->itemForAction(QStringLiteral("albumView:"));
    openMenusOf(albums);
    EXPECT_TRUE(albums->isChecked());
    EXPECT_FALSE(bar->itemForAction(QStringLiteral("trackView:"))->isChecked());
}

// View > Folders holds the grouping pop-up's entries (its title left out), made anew each time it
// opens; a click on one of them, with the mouse on the open menu, groups the folders as the
// pop-up's own entry does.
TEST_F(CBMainMenuBarTest, ViewFoldersHoldsTheGroupingEntries)
{
    CBDocument* document = open(makeCollection());
    ASSERT_TRUE(document);
    CBLayoutWindowControllerMusic* window = windowOf(document);
    CBMainMenuBar* bar = barOf(document);
    ASSERT_TRUE(bar);
    ASSERT_FALSE(window->orderedFolder->folderStructure().isEmpty()) << "the collection starts grouped";
    const auto textsOf = [](const QList<QAction*>& items) {
        QStringList texts;
        for (QAction* item : items)
            texts.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return texts;
    };
    QMenu* folders = nullptr;
    QMenu* view = nullptr;
    for (QAction* item : bar->actions())
        if (item->text() == QLatin1String("View"))
            view = item->menu();
    ASSERT_TRUE(view);
    for (QAction* item : view->actions())
        if (item->menu() && item->text() == QLatin1String("Folders"))
            folders = item->menu();
    ASSERT_TRUE(folders);

    window->updateCustomFoldersMenu();
    Q_EMIT view->aboutToShow();
    Q_EMIT folders->aboutToShow();
    const QList<QAction*> popup = window->folderGroupingButton->menu()->actions();
    ASSERT_GT(popup.size(), 1);
    EXPECT_EQ(textsOf(folders->actions()), textsOf(popup.mid(1)));

    // Opening the menu makes its entries anew: the one clicked is found on the open menu.
    folders->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(folders));
    QAction* none = nullptr;
    for (QAction* item : folders->actions())
        if (item->text() == QLatin1String("No Folders"))
            none = item;
    ASSERT_TRUE(none);
    ASSERT_TRUE(none->isEnabled());
    QTest::mouseClick(folders, Qt::LeftButton, {}, folders->actionGeometry(none).center());
    runFollowUpSteps();
    EXPECT_TRUE(window->orderedFolder->folderStructure().isEmpty());
    EXPECT_EQ(window->folderGroupingButton->text(), QStringLiteral("No Folders"));
    // Opened again, the menu follows the pop-up: "No Folders" is now the ticked entry.
    Q_EMIT folders->aboutToShow();
    EXPECT_EQ(textsOf(folders->actions()), textsOf(window->folderGroupingButton->menu()->actions().mid(1)));
    for (QAction* item : folders->actions())
        if (item->text() == QLatin1String("No Folders"))
            EXPECT_TRUE(item->isChecked());
}

// The toolbar's loan items send the delegate's commands (a loan made, then taken back, each
// through the loan window); the loan manager's item is on with its window.
TEST_F(CBMainMenuBarTest, ToolbarLoanItemsGoThroughTheDelegate)
{
    ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLoanItemController")));
    CBLayoutWindowControllerMusic* window = nullptr;
    CBCollectible* album = openWithAnUnlentAlbumSelected(window);
    ASSERT_TRUE(album);
    EXPECT_TRUE(window->isToolbarItemAvailable(QStringLiteral("loanManager")));
    EXPECT_TRUE(window->isToolbarItemAvailable(QStringLiteral("addAutomatically")));

    const auto pressOK = [](QWidget* loanWindow) {
        if (auto* ok = loanWindow->findChild<QPushButton*>(QStringLiteral("OKButton")))
            ok->click();
        return CBModalResponseClosed;
    };
    CBModalRunner::shared().answerWindow(pressOK);
    window->runToolbarItem(QStringLiteral("loanItem"));
    ASSERT_TRUE(album->LastLoan());
    EXPECT_EQ(album->LoanHistory().size(), 1);

    CBModalRunner::shared().answerWindow(pressOK);
    window->runToolbarItem(QStringLiteral("returnItem"));
    EXPECT_FALSE(album->LastLoan());
    ASSERT_EQ(album->LoanHistory().size(), 1);
    EXPECT_TRUE(album->LoanHistory().first()->isReturned());
}

// A toolbar item clicked with the mouse runs its command once the click has returned, as the
// menus' items do: the loan window comes after the click, and the loan is made.
TEST_F(CBMainMenuBarTest, AToolbarItemClickedRunsItsCommandAfterTheClick)
{
    ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLoanItemController")));
    CBLayoutWindowControllerMusic* window = nullptr;
    CBCollectible* album = openWithAnUnlentAlbumSelected(window);
    ASSERT_TRUE(album);
    QWidget* button = window->mainToolBar->widgetForAction(window->toolbarItem(QStringLiteral("loanItem")));
    ASSERT_TRUE(button && button->isEnabled());

    bool asked = false;
    CBModalRunner::shared().answerWindow([&asked](QWidget* loanWindow) {
        asked = true;
        if (auto* ok = loanWindow->findChild<QPushButton*>(QStringLiteral("OKButton")))
            ok->click();
        return CBModalResponseClosed;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(asked);
    ASSERT_TRUE(processEventsUntil([&asked] { return asked; }));
    EXPECT_TRUE(album->LastLoan());
}

// The Help menu's web-collection item, opened by a click on the bar, reads what the account stored
// at that moment asks for: signing in or out between two openings changes it.
TEST_F(CBMainMenuBarTest, WebCollectionItemFollowsTheStoredAccount)
{
    CBMemoryCredentials credentials;
    const auto restore =
        qScopeGuard([previous = CBCredentialLookup::install(&credentials)] { CBCredentialLookup::install(previous); });
    CBDocument* document = open(makeCollection());
    ASSERT_TRUE(document);
    CBMainMenuBar* bar = barOf(document);
    ASSERT_TRUE(bar);
    bar->window()->show();
    QAction* item = bar->itemForAction(QStringLiteral("openConnectSite:"));
    ASSERT_TRUE(item);
    QMenu* help = menusOf(item).first();
    const QString service = delegate.connectKeychainServiceName();
    const auto titleWhenOpened = [&]() {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help->menuAction()).center());
        EXPECT_TRUE(processEventsUntil([help] { return help->isVisible(); }));
        const QString title = item->text();
        QTest::keyClick(help, Qt::Key_Escape);
        processEventsUntil([help] { return !help->isVisible(); });
        return title;
    };

    EXPECT_EQ(titleWhenOpened(), QStringLiteral("What is TAV Cloud?"));
    // Signed in: the account's name and its keychain item.
    delegate.setApplicationPreference(QStringLiteral("ella"), QStringLiteral("ConnectUserName"));
    ASSERT_TRUE(credentials.addPassword(service, QStringLiteral("ella"), QStringLiteral("secret")));
    EXPECT_EQ(titleWhenOpened(), QStringLiteral("View My Collection"));
    // Signed out: the item is gone.
    credentials.items.clear();
    EXPECT_EQ(titleWhenOpened(), QStringLiteral("What is TAV Cloud?"));
}

// Loan and Return, clicked with the mouse, follow the album's loan as soon as the command has run,
// with the same album still selected: lent, only Return is on; taken back, only Loan; a loan
// window cancelled changes nothing.
TEST_F(CBMainMenuBarTest, TheLoanItemsFollowTheAlbumAtOnce)
{
    ASSERT_TRUE(CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLoanItemController")));
    CBLayoutWindowControllerMusic* window = nullptr;
    CBCollectible* album = openWithAnUnlentAlbumSelected(window);
    ASSERT_TRUE(album);
    QWidget* loan = window->mainToolBar->widgetForAction(window->toolbarItem(QStringLiteral("loanItem")));
    QWidget* back = window->mainToolBar->widgetForAction(window->toolbarItem(QStringLiteral("returnItem")));
    ASSERT_TRUE(loan && back);
    ASSERT_TRUE(loan->isEnabled());
    ASSERT_FALSE(back->isEnabled());

    const struct
    {
        const char* name;
        QWidget* button;
        const char* pressed;
        bool asks; // Cancel on a return asks whether to discard it
        bool lentAfter;
    } steps[] = {
        {"loan cancelled", loan, "cancelButton", false, false},
        {"lent", loan, "OKButton", false, true},
        {"return cancelled", back, "cancelButton", true, true},
        {"taken back", back, "OKButton", false, false},
    };
    CBModalRunner& runner = CBModalRunner::shared();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        int answered = 0;
        runner.answerWindow([&](QWidget* loanWindow) {
            ++answered;
            auto* button = loanWindow->findChild<QPushButton*>(QLatin1String(step.pressed));
            EXPECT_TRUE(button);
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            runner.deliverPendingSheets();
            return CBModalResponseClosed;
        });
        if (step.asks)
            runner.answerAlert(CBAlertSecondButtonReturn);
        QTest::mouseClick(step.button, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return answered == 1 && runner.pendingAnswerCount() == 0; }));
        EXPECT_EQ(album->LastLoan() != nullptr, step.lentAfter);
        EXPECT_EQ(window->selectedItems(), QList<CBObject*>{album});
        EXPECT_TRUE(processEventsUntil([&] { return loan->isEnabled() != step.lentAfter; }));
        EXPECT_EQ(back->isEnabled(), step.lentAfter);
    }
    EXPECT_EQ(runner.scriptProblems(), QString());
}

// Folders and Search, put on the toolbar with Customize, work when clicked: Folders collapses the
// folder pane and shows it again, Search puts the typing into the quick-search field. In a
// two-panel layout, with no folder pane, Folders is off.
TEST_F(CBMainMenuBarTest, FoldersAndSearchPutOnTheToolbarWork)
{
    CBDocument* document = open(makeCollection());
    ASSERT_TRUE(document);
    CBLayoutWindowControllerMusic* window = windowOf(document);
    QMainWindow* mainWindow = window->window();
    mainWindow->show();
    mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
    window->switchToLayout(0, true, false);
    runFollowUpSteps();
    const auto button = [window](const char* identifier) {
        return window->mainToolBar->widgetForAction(window->toolbarItem(QLatin1String(identifier)));
    };
    EXPECT_FALSE(window->toolbarItem(QStringLiteral("viewFolders"))->isVisible());
    EXPECT_FALSE(window->toolbarItem(QStringLiteral("quickSearch"))->isVisible());

    CBModalRunner& runner = CBModalRunner::shared();
    runner.answerWindow([](QWidget* palette) {
        for (const char* identifier : {"viewFolders", "quickSearch"}) {
            auto* box = palette->findChild<QCheckBox*>(QLatin1String(identifier));
            EXPECT_TRUE(box) << identifier;
            if (box)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        auto* buttons = palette->findChild<QDialogButtonBox*>();
        EXPECT_TRUE(buttons);
        if (buttons)
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return CBModalResponseClosed;
    });
    QTest::mouseClick(button("customizeToolbar"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return runner.pendingAnswerCount() == 0; }));
    QWidget* folders = button("viewFolders");
    QWidget* search = button("quickSearch");
    ASSERT_TRUE(folders && search);
    ASSERT_TRUE(processEventsUntil([&] { return folders->isVisible() && search->isVisible(); }));
    EXPECT_TRUE(folders->isEnabled());
    EXPECT_TRUE(search->isEnabled());

    ASSERT_TRUE(window->folderPaneShown());
    QTest::mouseClick(folders, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !window->folderPaneShown(); }));
    QTest::mouseClick(folders, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return window->folderPaneShown(); }));
    // The panes laid out again, the list takes the focus.
    runFollowUpSteps();

    // The offscreen platform gives the activation back to no window when the palette closes.
    mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
    window->listTableView->setFocus();
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return window->searchField()->hasFocus(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Blue"));
    EXPECT_EQ(window->searchField()->text(), QStringLiteral("Blue"));

    window->switchToLayout(5, true, false);
    runFollowUpSteps();
    EXPECT_FALSE(folders->isEnabled());
    window->switchToLayout(0, true, false);
    runFollowUpSteps();
    EXPECT_TRUE(folders->isEnabled());
    EXPECT_EQ(runner.scriptProblems(), QString());
}

// New, Open, Save As and Quit from the menu bar, each panel scripted, on packages in a
// temporary folder.
TEST_F(CBMainMenuBarTest, NewOpenSaveAsAndQuitRunThroughTheBar)
{
    CBModalRunner& runner = CBModalRunner::shared();
    const QString first = makeCollection(QStringLiteral("First.qdbx"));
    CBDocument* document = open(first);
    ASSERT_TRUE(document);

    // New: a cancelled panel keeps the collection; a name makes and opens an empty one.
    runner.answerPanelCancel();
    ASSERT_TRUE(choose(QStringLiteral("newDocument:")));
    EXPECT_EQ(openCollection(), document);
    const QString fresh = folder.filePath(QStringLiteral("Fresh"));
    runner.answerPanel({fresh});
    ASSERT_TRUE(choose(QStringLiteral("newDocument:")));
    CBDocument* made = openCollection();
    ASSERT_TRUE(made);
    processEventsUntil([made] { return made->hasFinishedOpening(); });
    runFollowUpSteps();
    EXPECT_EQ(made->filePath(), fresh + QStringLiteral(".qdbx"));
    EXPECT_TRUE(made->allRootObjects().isEmpty());
    // The new collection's window has a bar of its own, and the backups go to it.
    ASSERT_TRUE(barOf(made));
    EXPECT_EQ(delegate.getBackupsMenu(), barOf(made)->backupsMenu());

    // Open: the first collection comes back with its five albums.
    runner.answerPanel({first});
    ASSERT_TRUE(choose(QStringLiteral("openDocument:")));
    CBDocument* reopened = openCollection();
    ASSERT_TRUE(reopened);
    processEventsUntil([reopened] { return reopened->hasFinishedOpening(); });
    runFollowUpSteps();
    EXPECT_EQ(reopened->filePath(), first);
    EXPECT_EQ(reopened->allRootObjects().size(), seedAlbums().size());

    // Save As: the copy is the open collection, the original stays on disk.
    const QString copy = folder.filePath(QStringLiteral("Copy"));
    runner.answerPanel({copy});
    ASSERT_TRUE(choose(QStringLiteral("saveDocumentAs:")));
    runner.deliverPendingSheets();
    CBDocument* copied = openCollection();
    ASSERT_TRUE(copied);
    processEventsUntil([copied] { return copied->hasFinishedOpening(); });
    runFollowUpSteps();
    EXPECT_EQ(copied->filePath(), copy + QStringLiteral(".qdbx"));
    EXPECT_EQ(copied->allRootObjects().size(), seedAlbums().size());
    EXPECT_TRUE(QFileInfo(first + QStringLiteral("/Music_data")).isFile());

    QList<CBModalWait> waits = runner.waits();
    ASSERT_EQ(waits.size(), 4);
    EXPECT_EQ(waits[0].title, QStringLiteral("New Music Database"));
    EXPECT_EQ(waits[2].kind, CBModalWaitKind::OpenPanel);
    EXPECT_EQ(waits[3].title, QStringLiteral("Save As"));

    // Quit saves and quits.
    int quits = 0;
    CBApplicationDelegate::setTerminateHandlerForTesting([&quits] { ++quits; });
    ASSERT_TRUE(choose(QStringLiteral("terminate:")));
    EXPECT_EQ(quits, 1);
}

// Back Up Now makes a copy the Restore menu lists; choosing it brings the collection back as it
// was then. A listed copy that is gone is told and changes nothing.
TEST_F(CBMainMenuBarTest, BackUpNowAndRestoreThroughTheBar)
{
    const QString backups = folder.filePath(QStringLiteral("Backups"));
    defaults().setObject(backups, kPreferencesBackupFolder);
    const QString package = makeCollection();
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    CBMainMenuBar* bar = barOf(document);
    ASSERT_TRUE(bar);
    QMenu* restore = bar->backupsMenu();
    QAction* restoreItem = restore->menuAction();
    openMenusOf(bar->itemForAction(QStringLiteral("backUpNow:")));
    EXPECT_FALSE(restoreItem->isEnabled());

    ASSERT_TRUE(choose(QStringLiteral("backUpNow:")));
    openMenusOf(bar->itemForAction(QStringLiteral("backUpNow:")));
    EXPECT_TRUE(restoreItem->isEnabled());
    ASSERT_EQ(restore->actions().size(), 1);
    const QString entry = restore->actions().first()->text();
    EXPECT_TRUE(entry.endsWith(QStringLiteral(" 5 Albums"))) << entry.toStdString();
    const QString copyName = entry.section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(QFileInfo(backups + QLatin1Char('/') + copyName).isFile());

    // A change after the copy, saved.
    CBCollectible* removed = document->allRootObjects().first();
    document->managedObjectContext()->deleteObject(removed);
    ASSERT_TRUE(document->saveDocument());
    ASSERT_EQ(document->allRootObjects().size(), 4);

    // The copy gone: told, and the collection, the index and the menu stay as they were.
    const QString copyPath = backups + QLatin1Char('/') + copyName;
    const QByteArray copyBytes = bytesOf(copyPath);
    ASSERT_TRUE(QFile::remove(copyPath));
    const QByteArray indexBefore = bytesOf(CBBackupIndex::defaultPath());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    openMenusOf(restore->actions().first());
    restore->actions().first()->trigger();
    processEventsUntil([] { return !CBModalRunner::shared().waits().isEmpty(); });
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].title, QStringLiteral("The backup could not be restored."));
    EXPECT_TRUE(waits[0].text.contains(QStringLiteral("missing"))) << waits[0].text.toStdString();
    EXPECT_EQ(openCollection(), document);
    EXPECT_EQ(document->allRootObjects().size(), 4);
    EXPECT_EQ(bytesOf(CBBackupIndex::defaultPath()), indexBefore);

    // Back again: the restore makes a copy of the present state first (a minute on, so it gets a
    // name of its own), then the collection opens with the five albums of the copy.
    {
        QFile copy(copyPath);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(copyBytes) == copyBytes.size());
    }
    CBBackups::setClockForTesting([] { return QDateTime::currentDateTime().addSecs(60); });
    struct ClockBack
    {
        ~ClockBack() { CBBackups::setClockForTesting({}); }
    } clockBack;
    openMenusOf(restore->actions().first());
    ASSERT_EQ(restore->actions().size(), 1);
    restore->actions().first()->trigger();
    processEventsUntil([document] { return openCollection() && openCollection() != document; });
    CBDocument* restored = openCollection();
    processEventsUntil([restored] { return restored->hasFinishedOpening(); });
    runFollowUpSteps();
    EXPECT_EQ(restored->filePath(), package);
    EXPECT_EQ(restored->allRootObjects().size(), 5);
    const QList<CBBackupEntry> entries = CBBackups::entries(restored->displayName(),
                                                            restored->documentPreferences()->value(kSyncPersistDBGUID).toString());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].fileName, entry + QStringLiteral("-RESTORED"));
    EXPECT_EQ(entries[1].itemCount, QStringLiteral("4"));
}

// New, Close, Open and Restore clicked with the mouse in the open menu: each closes the window
// that holds the menu, so the command runs once the click has returned. The menu and the window
// are still there when the click is over, and the command then does its work.
TEST_F(CBMainMenuBarTest, CommandsClickedInTheMenuRunAfterTheClick)
{
    const QString backups = folder.filePath(QStringLiteral("Backups"));
    defaults().setObject(backups, kPreferencesBackupFolder);
    const QString first = makeCollection(QStringLiteral("First.qdbx"));
    const QString second = makeCollection(QStringLiteral("Second.qdbx"));
    CBModalRunner& runner = CBModalRunner::shared();
    const struct
    {
        const char* name;
        const char* selector; // null: the first entry of File > Backups > Restore
        QString answer;       // the panel's answer, when the command asks for a file
        QString opensAfter;   // the collection open at the end; empty: none
    } cases[] = {
        {"New", "newDocument:", folder.filePath(QStringLiteral("Fresh")), folder.filePath(QStringLiteral("Fresh.qdbx"))},
        {"Open", "openDocument:", second, second},
        {"Close", "closeMainWindowDocument:", QString(), QString()},
        {"Restore", nullptr, QString(), first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBDocument* document = open(first);
        ASSERT_TRUE(document);
        CBMainMenuBar* bar = barOf(document);
        ASSERT_TRUE(bar);
        QAction* item = nullptr;
        if (c.selector) {
            item = bar->itemForAction(QLatin1String(c.selector));
        } else {
            ASSERT_TRUE(choose(QStringLiteral("backUpNow:")));
            openMenusOf(bar->itemForAction(QStringLiteral("backUpNow:")));
            ASSERT_FALSE(bar->backupsMenu()->actions().isEmpty());
            item = bar->backupsMenu()->actions().first();
        }
        ASSERT_TRUE(item);
        if (!c.answer.isEmpty())
            runner.answerPanel({c.answer});
        const qsizetype waitsBefore = runner.waits().size();

        const QList<QMenu*> path = menusOf(item);
        const QPointer<QMenu> menu = path.last();
        const QPointer<QWidget> window = bar->window();
        // Moved and sized by the person: a collection opened in its place keeps where it was.
        const QRect frame(130, 90, 1010, 705);
        window->setGeometry(frame);
        clickInMenu(bar, path, item->text());
        if (HasFatalFailure())
            return;
        // The click is over: nothing of the window went inside it, and the command waits.
        EXPECT_TRUE(menu);
        EXPECT_TRUE(window);
        EXPECT_EQ(openCollection(), document);
        EXPECT_EQ(runner.waits().size(), waitsBefore);

        processEventsUntil([&window] { return !window; });
        CBDocument* now = openCollection();
        if (c.opensAfter.isEmpty()) {
            EXPECT_FALSE(now);
        } else {
            ASSERT_TRUE(now);
            processEventsUntil([now] { return now->hasFinishedOpening(); });
            runFollowUpSteps();
            EXPECT_EQ(now->filePath(), c.opensAfter);
            ASSERT_TRUE(barOf(now));
            EXPECT_TRUE(barOf(now)->window()->isVisible());
            EXPECT_EQ(barOf(now)->window()->geometry(), frame);
            now->close();
        }
    }
}

} // namespace
