// The main window's quick search (a second's pause in typing rebuilds once) and its alphabet bar.

#include "CBDetailsWindowFixture.h"
#include "CBDebugLogCatcher.h"

#include "mainwindow/CBAlphabetBar.h"
#include "mainwindow/CBOutlineMainList.h"
#include "model/CBAlbum.h"
#include "platform/CBTreeController.h"
#include "shell/CBLinkLabel.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>

class CBQuickSearchTest : public CBDetailsWindowFixture
{
protected:
    // Reads the text a completed search has stored in the document's preferences.
    // currentSearchString() follows every key at once while this changes only when the search
    // runs, so comparing them tells a waiting search from a finished one.
    QVariant storedSearch() const
    {
        return document->applicationPreferenceForKey(QStringLiteral("kPreferencesSearchString"));
    }
};

TEST_F(CBQuickSearchTest, FiveKeysWithinNineTenthsOfASecondSearchOnceASecondAfterTheLast)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    QLineEdit* field = window->searchField();
    ASSERT_TRUE(field);
    // Each key starts the pause anew; the keys come well within a second of each other (no
    // waiting between them, so a loaded machine cannot stretch the gaps past the pause).
    int fired = 0;
    // Guarded pointers, because a replaced timer may be deleted while the test still holds it;
    // they turn null instead of dangling.
    QList<QPointer<QTimer>> timers;
    for (const char key : {'g', 'r', 'e', 'e', 'n'}) {
        QTest::keyClick(field, key);
        ASSERT_TRUE(window->searchTimer());
        timers.append(window->searchTimer());
        // Connected once per key. If the window restarted a single timer, its one timeout would
        // call all five connections and fired would be 5, so the count of 1 checked later also
        // proves that each key gets a timer of its own.
        QObject::connect(window->searchTimer(), &QTimer::timeout, [&fired] { ++fired; });
        QCoreApplication::processEvents();
        EXPECT_TRUE(CBIsNil(storedSearch()));
    }
    EXPECT_EQ(window->currentSearchString(), QStringLiteral("green"));
    // Until the last timer has fired and none of the five can fire any more.
    processEventsUntil([&] {
        // An empty searchTimer() alone would not prove that the four earlier timers were stopped.
        // Each must be gone or inactive, or a late one could still raise fired after the check.
        return !window->searchTimer()
            && std::all_of(timers.begin(), timers.end(), [](const QPointer<QTimer>& timer) { return !timer || !timer->isActive(); });
    });
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(storedSearch().toString(), QStringLiteral("green"));

    // Clearing the field drops the stored text after the pause.
    field->clear();
    // Clearing goes through the same pause as typing, so the stored text is still there until this
    // timer has run.
    processEventsUntil([&] { return !window->searchTimer(); });
    EXPECT_TRUE(CBIsNil(storedSearch()));
}

// Ctrl+F (the Command key here) in the focused list puts the typing into the search field.
TEST_F(CBQuickSearchTest, CommandFInTheFocusedListFocusesTheSearchField)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBDebugLogCatcher log;
    QLineEdit* field = window->searchField();
    ASSERT_TRUE(field);
    window->window()->activateWindow();
    // Activation arrives later through the event loop, and hasFocus() is true only inside the
    // active window. Without this wait the focus checks below would depend on timing.
    ASSERT_TRUE(processEventsUntil([this] { return window->window()->isActiveWindow(); }));
    window->listTableView->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(window->listTableView->hasFocus());
    QTest::keyClick(window->listTableView, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(log.text().contains(QStringLiteral("cmd + F")));
    // What is typed next searches.
    QTest::keyClick(QApplication::focusWidget(), 'b');
    EXPECT_EQ(window->currentSearchString(), QStringLiteral("b"));
}

TEST_F(CBQuickSearchTest, ASupersededTimerDoesNothing)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    window->setCurrentSearchString(QStringLiteral("blu"));
    QTimer* superseded = window->searchTimer();
    window->setCurrentSearchString(QStringLiteral("blue"));
    QTimer* pending = window->searchTimer();
    ASSERT_NE(superseded, pending);
    // performQuickSearch has to compare the timer it is given with the current one. Handed an old
    // timer, it must neither store the text nor touch the pending timer, which later stores "blue"
    // by itself.
    window->performQuickSearch(superseded);
    EXPECT_TRUE(CBIsNil(storedSearch()));
    EXPECT_EQ(window->searchTimer(), pending);
    processEventsUntil([&] { return !window->searchTimer(); });
    EXPECT_EQ(storedSearch().toString(), QStringLiteral("blue"));
}

// A search narrows the list and the status line; clearing it shows the whole collection again,
// in order. What was shown before the search may be taken back, but never after the collection
// changed meanwhile: a renamed album takes its new place, a new one is there.
TEST_F(CBQuickSearchTest, AClearedSearchShowsTheCollectionAsItIsNow)
{
    // Set before the window opens so that the alphabet bar takes its letters from the titles,
    // which the letters expected in each case rely on.
    defaults().setObject(QStringLiteral("Title"), QStringLiteral("kPreferencesFirstLetterField"));
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green"), QStringLiteral("Green Onions"),
                            QStringLiteral("Abbey Road")}));
    // The titles of the top-level nodes in the order the list shows them, so comparing the result
    // checks both content and sorting.
    const auto listed = [this] {
        QStringList titles;
        for (CBTreeNode* node : window->itemsTreeController()->arrangedObjects()->childNodes())
            titles.append(node->representedObject()->valueForKey(QStringLiteral("Title")).toString());
        return titles;
    };
    // The pause in typing is another test's: the timer fires at once here.
    const auto search = [this, &listed](const QString& text, qsizetype rows) {
        window->setCurrentSearchString(text);
        window->performQuickSearch(window->searchTimer());
        // The row count alone is not enough to wait for: the status line and the bar are checked
        // right after a search, so the window's delayed steps must be done as well.
        processEventsUntil([&] { return listed().size() == rows && !CBLayoutWindowController::hasPendingDelayedSteps(0); });
    };
    // The bar's letters that answer clicks, "All" aside.
    const auto letters = [this] {
        QString present;
        // The tag is the label's character code, with 0 for "All". The labels are visited in bar
        // order, so the result reads from left to right, such as "ABGK".
        for (CBLinkLabel* label : window->alphabetBarView()->labels())
            if (const int tag = label->property("tag").toInt(); tag != 0 && window->alphabetBarView()->isLabelClickable(tag))
                present += label->text();
        return present;
    };
    // The list sorted by title.
    document->setApplicationPreference(QStringLiteral("Title"), QStringLiteral("kPreferencesListTableSort"));
    document->setApplicationPreference(true, QStringLiteral("kPreferencesListTableSortAsc"));
    document->setApplicationPreference(QStringLiteral("Title"), QStringLiteral("kPreferencesListTableSortHeader"));
    // The three preferences only describe the sorting; this call applies it to the open list.
    window->applyPrefsSorting();
    const QStringList all{QStringLiteral("Abbey Road"), QStringLiteral("Blue Hour"), QStringLiteral("Green Onions"),
                          QStringLiteral("Kind of Green")};
    // The albums were created in another order, so this confirms the sorting before the cases rely
    // on it.
    ASSERT_EQ(listed(), all);

    struct Case
    {
        const char* name;
        // Runs between narrowing the list to "green" and clearing the search, the moment when rows
        // remembered from before the search can go out of date.
        std::function<void()> whileNarrowed;
        QStringList cleared;
        QString letters;
    };
    // The cases share one window and build on each other, so their order matters. The album
    // renamed in the third case is still Zebra Road in the fourth, where Moanin joins it: A is
    // gone from the letters for good and the total grows from 4 to 5.
    const Case cases[] = {
        {"nothing changed", [] {}, all, QStringLiteral("ABGK")},
        {"searched again before clearing", [&search] { search(QStringLiteral("onions"), 1); }, all, QStringLiteral("ABGK")},
        {"an album renamed",
         [this] {
             albumTitled(document, QStringLiteral("Abbey Road"))->setTitle(QStringLiteral("Zebra Road"));
             // Has the pending change processed now, while the list is still narrowed, so that it
             // comes before the search is cleared.
             context()->processPendingChanges();
         },
         {QStringLiteral("Blue Hour"), QStringLiteral("Green Onions"), QStringLiteral("Kind of Green"), QStringLiteral("Zebra Road")},
         QStringLiteral("BGKZ")},
        {"an album added",
         [this] {
             insert<CBAlbum>("Album")->setTitle(QStringLiteral("Moanin"));
             context()->processPendingChanges();
         },
         {QStringLiteral("Blue Hour"), QStringLiteral("Green Onions"), QStringLiteral("Kind of Green"), QStringLiteral("Moanin"),
          QStringLiteral("Zebra Road")},
         QStringLiteral("BGKMZ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search(QStringLiteral("green"), 2);
        // The match ignores case and may lie anywhere in the title: "green" finds both Green
        // Onions and Kind of Green.
        EXPECT_EQ(listed(), (QStringList{QStringLiteral("Green Onions"), QStringLiteral("Kind of Green")}));
        EXPECT_TRUE(window->bottomTextField->text().startsWith(QStringLiteral("Total: 2 Albums")));
        EXPECT_EQ(letters(), QStringLiteral("GK"));
        c.whileNarrowed();
        search(QString(), c.cleared.size());
        EXPECT_EQ(listed(), c.cleared);
        EXPECT_TRUE(window->bottomTextField->text().startsWith(QStringLiteral("Total: %1 Albums").arg(c.cleared.size())));
        EXPECT_EQ(letters(), c.letters);
    }
}

TEST_F(CBQuickSearchTest, PresentFirstLettersAreTheOnlyClickableLabels)
{
    // Three items whose first letters are B, a digit, and B and Z.
    EXPECT_EQ(CBAlphabetBar::presentLetters({QStringLiteral("B"), QStringLiteral("0"), QStringLiteral("B;Z")}),
              (QSet<QString>{QStringLiteral("B"), QStringLiteral("#"), QStringLiteral("Z")}));
    // Values are split at semicolons, and each piece is trimmed and put in upper case. " ; b "
    // therefore gives a blank piece, which is skipped, and B. Anything that is not a letter, like
    // the hyphen, counts as #, and an empty string adds nothing.
    EXPECT_EQ(CBAlphabetBar::presentLetters({QStringLiteral(" ; b "), QStringLiteral("-"), QString()}),
              (QSet<QString>{QStringLiteral("B"), QStringLiteral("#")}));

    CBAlphabetBar bar;
    // No label has this tag, so it still being -1 later proves that the action has not run.
    int clicked = -1;
    bar.setAction([&](int tag) { clicked = tag; });
    ASSERT_TRUE(bar.createLabels());
    // A second call reports false and must not add labels: the count stays at 28, made up of
    // "All", "#" and the 26 letters.
    EXPECT_FALSE(bar.createLabels());
    ASSERT_EQ(bar.labels().size(), 28);
    // The second argument is the tag of the selected label, here 0 for "All".
    bar.paint(CBAlphabetBar::presentLetters({QStringLiteral("B"), QStringLiteral("0"), QStringLiteral("B;Z")}), 0);
    QStringList clickable;
    for (CBLinkLabel* label : bar.labels())
        if (bar.isLabelClickable(label->property("tag").toInt()))
            clickable.append(label->text());
    EXPECT_EQ(clickable, (QStringList{QStringLiteral("All"), QStringLiteral("#"), QStringLiteral("B"), QStringLiteral("Z")}));
    // A label is selected, present or inactive, and its colours follow from that. Here 0 is
    // selected and shown white on blue, B is present with grey text on white, and A is inactive
    // with pale text.
    EXPECT_EQ(bar.stateOfLabel(0), CBAlphabetBar::Selected);
    EXPECT_EQ(bar.stateOfLabel('A'), CBAlphabetBar::Inactive);
    EXPECT_EQ(bar.textColorOfLabel('A'), QColor(191, 205, 219));
    EXPECT_EQ(bar.textColorOfLabel('B'), QColor(99, 99, 99));
    EXPECT_EQ(bar.backgroundColorOfLabel('B'), QColor(Qt::white));
    EXPECT_EQ(bar.textColorOfLabel(0), QColor(Qt::white));
    EXPECT_EQ(bar.backgroundColorOfLabel(0), QColor(10, 112, 150));

    // A pale letter does not answer a click; a present one does.
    QTest::mouseClick(bar.labelWithTag('A'), Qt::LeftButton);
    EXPECT_EQ(clicked, -1);
    QTest::mouseClick(bar.labelWithTag('Z'), Qt::LeftButton);
    EXPECT_EQ(clicked, int('Z'));
}

TEST_F(CBQuickSearchTest, NineHundredWideTheAllLabelIs32AndEveryOther28)
{
    EXPECT_EQ(CBAlphabetBar::labelWidths(900), std::make_pair(32, 28));
    // The widths stop shrinking here: 30 + 27 × 18 = 516 is already more than the 300 available.
    EXPECT_EQ(CBAlphabetBar::labelWidths(300), std::make_pair(30, 18));
    CBAlphabetBar bar;
    bar.createLabels();
    bar.resize(900, 26);
    // Called directly because the bar is never shown, and Qt holds back the resize event of a
    // hidden widget.
    bar.layoutLabels();
    const QList<CBLinkLabel*> labels = bar.labels();
    EXPECT_EQ(labels[0]->geometry(), QRect(5, 4, 32, 18));
    EXPECT_EQ(labels[1]->geometry(), QRect(39, 4, 28, 18));
    // Each label after "All" starts 30 further on, its width of 28 and a gap of 2. The last one is
    // 26 steps after the second: 39 + 780 = 819, and it ends at 847, inside the 900.
    EXPECT_EQ(labels[27]->x(), 39 + 26 * 30);
}

TEST_F(CBQuickSearchTest, TheWindowsBarShowsTheLettersOfItsItemsAndHidingItWithKSelectedShowsAll)
{
    defaults().setObject(QStringLiteral("Title"), QStringLiteral("kPreferencesFirstLetterField"));
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("99 Red"), QStringLiteral("Zebra")}));
    CBAlphabetBar* bar = window->alphabetBarView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(window->alphabetBar, bar);
    QList<CBObject*> items;
    for (CBCollectible* album : document->allRootObjects())
        items.append(album);
    // The bar works from the list handed over here, and updateAlphabetBar then repaints it from
    // that list. "99 Red" is what makes # clickable.
    window->setAlphabetBarCollectibles(items);
    window->updateAlphabetBar();
    EXPECT_TRUE(bar->isLabelClickable('B'));
    EXPECT_TRUE(bar->isLabelClickable('Z'));
    EXPECT_TRUE(bar->isLabelClickable('#'));
    EXPECT_FALSE(bar->isLabelClickable('K'));
    EXPECT_EQ(bar->stateOfLabel(0), CBAlphabetBar::Selected);

    // Calls the window's handler directly. A click on the label would be ignored, since no title
    // starts with K, but the test needs a letter selected that hiding the bar must reset.
    window->letterClicked('K');
    EXPECT_EQ(window->currentAlphabetSelection(), int('K'));
    EXPECT_EQ(bar->stateOfLabel('K'), CBAlphabetBar::Selected);
    // This call toggles: the first one hides the bar, drops the letter and stores the preference,
    // the second one reverses the hiding. The selection stays at "All" and does not go back to K.
    window->showAlphabetBar();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(window->currentAlphabetSelection(), 0);
    EXPECT_TRUE(document->applicationPreferenceForKey(QStringLiteral("kPreferencesHideAlphabetBar")).toBool());
    window->showAlphabetBar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(document->applicationPreferenceForKey(QStringLiteral("kPreferencesHideAlphabetBar")).toBool());
    EXPECT_EQ(bar->stateOfLabel(0), CBAlphabetBar::Selected);
}

TEST_F(CBQuickSearchTest, TheMusicWindowOffersArtistComposerAndTitleAndChoosingOneClearsTheLetter)
{
    // Set before the window opens, because it decides which menu entry starts out checked.
    defaults().setObject(QStringLiteral("Artist"), QStringLiteral("kPreferencesFirstLetterField"));
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    QMenu* menu = window->alphabetBarMenu;
    ASSERT_TRUE(menu);
    QStringList titles;
    QStringList checked;
    for (QAction* action : menu->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->isChecked())
            checked.append(action->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("-"), QStringLiteral("Artist"), QStringLiteral("Composer"), QStringLiteral("Title")}));
    EXPECT_EQ(checked, QStringList{QStringLiteral("Artist")});

    window->letterClicked('B');
    // Index 2, because the menu starts with a separator and Artist comes before Composer.
    QAction* composer = menu->actions().at(2);
    window->changeAlphabetBarField(composer);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("kPreferencesFirstLetterField")), QStringLiteral("Composer"));
    // A letter chosen for one field means nothing for another, so changing the field goes back to
    // "All".
    EXPECT_EQ(window->currentAlphabetSelection(), 0);
    checked.clear();
    for (QAction* action : menu->actions())
        if (action->isChecked())
            checked.append(action->text());
    EXPECT_EQ(checked, QStringList{QStringLiteral("Composer")});
}

TEST_F(CBQuickSearchTest, AHiddenBarStaysHiddenWhenTheCollectionOpensAgain)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    // Kept before closing, since the path is needed to open the collection again once this
    // document is gone.
    const QString package = document->filePath();
    window->showAlphabetBar();
    ASSERT_TRUE(window->alphabetBarView()->isHidden());
    document->close();
    // Closing finishes in the event loop. Opening the package before the old document has left the
    // list could meet the one still being closed.
    processEventsUntil([this] { return controller().documents().isEmpty(); });

    document = open(package);
    ASSERT_TRUE(document);
    // The fixture's pointers still refer to the closed document and its window, so both are
    // replaced before they are used again.
    window = dynamic_cast<CBLayoutWindowControllerMusic*>(document->layoutController());
    ASSERT_TRUE(window && window->alphabetBarView());
    EXPECT_TRUE(window->alphabetBarView()->isHidden());
    // One call must be enough to bring the bar back. If the reopened window had hidden it without
    // taking over the stored state, the toggle could go the wrong way.
    window->showAlphabetBar();
    EXPECT_FALSE(window->alphabetBarView()->isHidden());
}
