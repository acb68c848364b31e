/*
 * Runs the sub-item panel's role, genre and studio lists through the edit flow a person takes:
 * album sheet, track outline, edit button, panel, OK. A test gives withPanel one function that
 * picks the tracks and one that works in the open panel. Checks inside the second function see the
 * panel's rows and the track before OK; checks after withPanel returns see what the panel and the
 * sheet left behind. The table kNames lets one loop body serve every role list, with widget names
 * and store keys built from its entries.
 */
#include "CBEditFlowFixture.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditSubItemPanelWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBProxyRows.h"
#include "foundation/CBItem.h"
#include "mainwindow/CBClearableControls.h"
#include "mainwindow/CBEditControls.h"
#include "model/CBTrack.h"
#include "shell/CBLazyComboBox.h"
#include "store/CBFetchRequest.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QTest>
#include <QTreeView>

namespace {

// These numbers go to the panel's methods as the list argument and also index kNames, so a row of
// kNames must stand at the position its constant names: kNames[kCredits] is row 2. The tags on the
// move buttons are a separate numbering.
constexpr int kArtists = 0, kComposers = 1, kCredits = 2, kMusicians = 3, kChoruses = 4, kConductors = 5,
              kOrchestras = 6, kCompositions = 7;

using Panel = CBEditSubItemPanelWithOutlets;

// What one role list is called in the panel and in the store.
struct ListNames
{
    // The number that addRole, removeRole, roleController and roleRows take.
    int list;
    const char* editable; // the stem of editable…Table, …ComboBox, …Button; null for a plain list
    // The entity that holds the typed name as DisplayName. Null for the two plain lists, whose
    // rows are added without a name; SetUp skips those.
    const char* personEntity;
    // The key on the track that answers its role objects, and the label in the failure traces.
    const char* relation;
    // The key on a role object that leads to its person, or to the composition in the last row.
    // Read by personNames, which needs it non-null, so plain lists are not passed there.
    const char* personKey;
};
// Keep the rows in the order of the constants above; tests look rows up by subscript and not by
// searching for `list`.
const ListNames kNames[] = {
    {kArtists, "Artist", "ArtistPerson", "Artists", "ArtistPerson"},
    {kComposers, "Composer", "ComposerPerson", "Composers", "ComposerPerson"},
    {kCredits, "Credit", "CreditPerson", "Credits", "CreditPerson"},
    {kMusicians, "Musician", "MusicianPerson", "Musicians", "MusicianPerson"},
    {kChoruses, nullptr, nullptr, "Choruses", nullptr},
    {kConductors, "Conductor", "ConductorPerson", "Conductors", "ConductorPerson"},
    {kOrchestras, nullptr, nullptr, "Orchestras", nullptr},
    {kCompositions, "Composition", "Composition", "Compositions", "Composition"},
};

// Reads the rank from the managed object under each row, in the order shown. A result of 0, 1, 2
// therefore proves two things at once: the numbers have no gap or duplicate, and the rows stand in
// rank order.
QList<int> ranks(CBArrayController* controller)
{
    QList<int> list;
    for (CBObject* row : controller->arrangedObjects())
        list.append(dynamic_cast<CBProxyItem*>(row)->lastManagedItem()->valueForKey(QStringLiteral("Rank")).toInt());
    return list;
}

// The names in the order shown, duplicates included, so a comparison also checks order.
// personNames, by contrast, sorts.
QStringList displayNames(CBArrayController* controller)
{
    QStringList list;
    for (CBObject* row : controller->arrangedObjects())
        list.append(row->valueForKey(QStringLiteral("DisplayName")).toString());
    return list;
}

} // namespace

// Adds to the edit flow fixture a stored person for each named role list, and the helpers that
// open the panel, find its widgets and read back roles.
class CBSubItemPanelListsTest : public CBEditFlowFixture
{
protected:
    // Prepares the store before any sheet is open. The order matters: the people are made, then
    // saved, and only then is the `before` snapshot taken, so it already contains them.
    void SetUp() override
    {
        CBEditFlowFixture::SetUp();
        delegate.initFieldNameMetadata();
        // Each of the six named lists has an entity of its own, so each needs its own object with
        // this name. Tests use it as the person who exists already, next to names that have to be
        // made.
        for (const ListNames& names : kNames)
            if (names.personEntity)
                CBItem::objectWithEntityName(QLatin1String(names.personEntity), QStringLiteral("DisplayName"),
                                             QStringLiteral("Anna Lind"), context());
        ASSERT_TRUE(document->saveDocument());
        before = now();
    }

    // Opens the album sheet on the first album, selects the rows of the wrappers `pick` chooses
    // in its outline and opens the panel with its edit button, as a person would; `work` runs in
    // the panel, then OK ends it and the sheet.
    void withPanel(const std::function<QList<CBMusicCollectibleWrapper*>(CBEditItemWithOutlets*)>& pick,
                   const std::function<void(CBEditItemWithOutlets*, Panel*)>& work)
    {
        // The lambda runs while the sheet is open. An ASSERT in it leaves the lambda alone, so
        // code after withPanel still runs, with the failure recorded.
        editWith(QStringLiteral("CBEditItemWithOutlets"), {albums[0].album}, [&](CBEditItemWithOutletsBase* base) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(base);
            ASSERT_TRUE(sheet);
            sheet->tabView()->setCurrentWidget(sheet->outlet(QStringLiteral("tabTracks")));
            // The picked rows are gathered first and selected in one step, so that a pick of two
            // tracks reaches the panel as a multiple edit. `last` ends up as the index of the last
            // wrapper picked.
            QItemSelection selection;
            QModelIndex last;
            for (CBMusicCollectibleWrapper* wrapper : pick(sheet)) {
                last = sheet->outlineModel()->indexOf(wrapper);
                selection.select(last, last);
            }
            // Select first, then set the current index with NoUpdate. Making a row current with a
            // selecting flag could reduce a selection of two tracks to one.
            QItemSelectionModel* rows = sheet->discsTable()->selectionModel();
            rows->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            rows->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
            // The answer is registered before editSubItem asks for the panel, and
            // deliverPendingSheets comes after it. `work` is captured by reference, which holds
            // because withPanel is still on the stack while the panel is answered.
            runner().answerWindow([sheet, &work](QWidget*) {
                auto* panel = dynamic_cast<Panel*>(sheet->subItemPanel());
                // EXPECT and an explicit return, because ASSERT expands to a plain return and
                // cannot stand in a lambda that answers a value.
                EXPECT_TRUE(panel);
                if (!panel)
                    return CBModalResponseClosed;
                work(sheet, panel);
                // Submitting is the panel's OK. If `work` left the panel with no prepared item,
                // there is nothing to submit and the window is just closed.
                if (panel->itemPrepared())
                    panel->submitItem();
                return CBModalResponseClosed;
            });
            sheet->editSubItem();
            runner().deliverPendingSheets();
            // The sheet's own OK comes after the panel has ended, so that what the panel left goes
            // through the sheet's commit as well.
            sheet->commitWindow();
        });
    }
    // The first track on the first disc; tests that use it check the stored object through
    // albums[0].intro.
    static CBMusicCollectibleWrapper* intro(CBEditItemWithOutlets* sheet)
    {
        return sheet->discsArray[0]->TrackWrappers().value(0);
    }
    // The first track on the second disc, matched by albums[0].dawn. Picked together with intro,
    // it makes a selection that spans two discs.
    static CBMusicCollectibleWrapper* dawn(CBEditItemWithOutlets* sheet)
    {
        return sheet->discsArray[1]->TrackWrappers().value(0);
    }
    // Shows the panel's window with the keyboard and answers its tab view (null when it did not
    // come up); `clickTab` clicks a page's tab with the mouse.
    static QTabWidget* shownWithKeyboard(QWidget* window)
    {
        // Keys are sent to QApplication::focusWidget(), which is null while no window of the
        // application has the focus. So the window is shown, activated and waited for; if it does
        // not become active in time, the caller gets null and stops.
        window->show();
        window->activateWindow();
        if (!processEventsUntil([&] { return window->isActiveWindow(); }))
            return nullptr;
        return window->findChild<QTabWidget*>(QStringLiteral("mainTabView"));
    }
    static void clickTab(QTabWidget* tabs, const QString& page)
    {
        // The page is looked up by object name in the whole window, then turned into a tab number.
        // indexOf answers -1 for a page that is not in this tab widget, and the check below then
        // keeps the click from using an empty rectangle.
        const int index = tabs->indexOf(tabs->window()->findChild<QWidget*>(page));
        ASSERT_GE(index, 0) << page.toStdString();
        // tabRect is in the tab bar's coordinates, so the click has to be aimed at the tab bar and
        // not at the tab widget.
        clickOnScreen(tabs->tabBar(), tabs->tabBar()->tabRect(index).center());
    }
    // Answers an outlet as the wanted widget type. A missing outlet or another type records a
    // failure with the outlet's name and gives null, since a function with a result cannot use
    // ASSERT.
    template<typename W>
    static W* find(Panel* panel, const QString& name)
    {
        W* widget = dynamic_cast<W*>(panel->outlet(name));
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    // Adds a row as Return in the entry box does: the list's own button is the sender.
    static void addNamed(Panel* panel, const ListNames& names, const QString& name)
    {
        // Choruses and orchestras have no entry box: the row is added with no sender, and `name`
        // is ignored. Three calls with three names simply give three unnamed rows.
        if (!names.editable) {
            panel->addRole(names.list, nullptr);
            return;
        }
        // The text goes in before addRole, which takes the name from the box. With the stem
        // "Artist" the two outlets are editableArtistComboBox and editableArtistButton.
        find<QComboBox>(panel, QStringLiteral("editable%1ComboBox").arg(QLatin1String(names.editable)))->setEditText(name);
        panel->addRole(names.list, panel->outlet(QStringLiteral("editable%1Button").arg(QLatin1String(names.editable))));
    }
    // Counts the objects of one entity with this name. Tests expect 1: 0 would mean that the
    // person was not made, 2 that a second one was made beside an existing one.
    int objectsNamed(const QString& entity, const QString& name) const
    {
        CBFetchRequest request(entity);
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("DisplayName == %@"), {name}));
        return int(context()->executeFetchRequest(request).size());
    }
    // Follows track, role and person to the names, leaving out roles without a person. The result
    // is sorted so that the order of the relation does not matter; expected lists must therefore
    // be alphabetical, whatever order the panel shows.
    static QStringList personNames(CBObject* item, const ListNames& names)
    {
        QStringList list;
        for (const QVariant& role : item->valueForKey(QLatin1String(names.relation)).toList())
            if (CBObject* person = CBObjectFromVariant(CBObjectFromVariant(role)->valueForKey(QLatin1String(names.personKey))))
                list.append(person->valueForKey(QStringLiteral("DisplayName")).toString());
        list.sort();
        return list;
    }
    // A stored role on the track, ranked, with a person of that name.
    void addStoredRole(CBManagedObject* track, const char* entity, const char* personEntity, const char* personKey,
                       const char* relation, const QString& person, int rank, CBManagedObject* instrument = nullptr)
    {
        // The role is always a new object, while the person is found by name when there is one
        // already. Two tracks can so share one person, and an instrument set on a person
        // beforehand is seen through the role.
        CBManagedObject* role = CBItem::newObjectWithEntityName(QLatin1String(entity), context());
        role->setValueForKey(rank, QStringLiteral("Rank"));
        role->setValueForKey(CBVariant(CBItem::objectWithEntityName(QLatin1String(personEntity), QStringLiteral("DisplayName"),
                                                                    person, context())),
                             QLatin1String(personKey));
        // Without an instrument the role's own stays unset, a state the instrument test needs in
        // order to tell the role's instrument from the person's.
        if (instrument)
            role->setValueForKey(CBVariant(instrument), QStringLiteral("Instrument"));
        // Nothing is saved here. Callers add the roles they need and then save the document once,
        // before opening the panel.
        track->addObject(QLatin1String(relation), role);
    }
};

// Adds three rows to each of the eight lists in a single panel. Of the three names, one belongs to
// a person stored by SetUp and two are new, so linking and making are both covered.
TEST_F(CBSubItemPanelListsTest, AddingRanksRowsAfterThoseShownAndLinksTheTypedPerson)
{
    CBTrack* track = albums[0].intro;
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  for (const ListNames& names : kNames) {
                      SCOPED_TRACE(names.relation);
                      CBArrayController* controller = panel->roleController(names.list);
                      EXPECT_TRUE(controller->arrangedObjects().isEmpty());
                      // An empty entry box adds nothing where a person is needed.
                      if (names.editable) {
                          addNamed(panel, names, QString());
                          EXPECT_TRUE(controller->arrangedObjects().isEmpty());
                      }
                      for (const char* name : {"Nia Vale", "Anna Lind", "Otto Kern"})
                          addNamed(panel, names, QString::fromLatin1(name));
                      EXPECT_EQ(ranks(controller), (QList<int>{0, 1, 2})) << "the third row gets rank 2";
                      // Read from the track while the panel is still open: an added row reaches
                      // the track at once and does not wait for OK.
                      EXPECT_EQ(track->valueForKey(QLatin1String(names.relation)).toList().size(), 3);
                      if (!names.editable)
                          continue;
                      // The names were added in another order; personNames sorts them, and the
                      // order shown is covered by the ranks above.
                      EXPECT_EQ(personNames(track, names), (QStringList{"Anna Lind", "Nia Vale", "Otto Kern"}));
                      EXPECT_EQ(objectsNamed(QLatin1String(names.personEntity), QStringLiteral("Anna Lind")), 1)
                          << "an existing person is linked, not made again";
                      EXPECT_EQ(objectsNamed(QLatin1String(names.personEntity), QStringLiteral("Nia Vale")), 1);
                      // A successful add empties the entry box, so a second Return would not add
                      // the same name again.
                      EXPECT_EQ(find<QComboBox>(panel, QStringLiteral("editable%1ComboBox").arg(QLatin1String(names.editable)))
                                    ->currentText(),
                                QString());
                  }
                  // A new credit has role number 1.
                  for (CBObject* row : panel->roleController(kCredits)->arrangedObjects())
                      EXPECT_EQ(dynamic_cast<CBProxyItem*>(row)->lastManagedItem()->valueForKey(QStringLiteral("RoleID")).toInt(), 1);
              });
    // After the panel and the sheet have both ended, the artists are still on the track.
    EXPECT_EQ(personNames(track, kNames[kArtists]), (QStringList{"Anna Lind", "Nia Vale", "Otto Kern"}));
    // The dump of the objects in memory is compared with the dump of the file. An empty difference
    // means that nothing is left unsaved.
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "") << "what the panel left is what is stored";
}

// Typed and clicked as a person does, on the shown panel, the clicks going through the window
// system: the "+" takes no focus from the box, so the box keeps what was typed until the button
// reads it, and an open list of matches takes neither the keyboard nor the click.
TEST_F(CBSubItemPanelListsTest, ThePlusAddsWhatTheBoxHoldsWhenClicked)
{
    CBTrack* track = albums[0].intro;
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  // Two boxes of the same page are tried in one panel. The second pass finds the
                  // window already shown and the first list already filled, so the checks look at
                  // the current list's controller alone.
                  for (const ListNames& names : {kNames[kArtists], kNames[kConductors]}) {
                      SCOPED_TRACE(names.relation);
                      const QString stem = QLatin1String(names.editable);
                      auto* box = find<CBLazyComboBox>(panel, QStringLiteral("editable%1ComboBox").arg(stem));
                      auto* plus = find<QPushButton>(panel, QStringLiteral("editable%1Button").arg(stem));
                      QWidget* window = box->window();
                      QTabWidget* tabs = shownWithKeyboard(window);
                      // From here on a failed ASSERT leaves the work function; withPanel then
                      // still submits and closes the panel, so no window stays open.
                      ASSERT_TRUE(tabs);
                      clickTab(tabs, QStringLiteral("tabPersonsScroll"));
                      ASSERT_TRUE(box->isVisible());
                      // The lower boxes are below the fold; the scroll area brings them up.
                      window->findChild<QScrollArea*>(QStringLiteral("tabPersonsScroll"))->ensureWidgetVisible(box);
                      clickOnScreen(box->lineEdit());
                      // An editable combo box is the focus proxy of its line edit. A click on the
                      // line edit thus gives the focus to the box itself, and the box passes the
                      // keys on.
                      ASSERT_EQ(QApplication::focusWidget(), box);
                      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Plus Test"));
                      clickOnScreen(plus);
                      EXPECT_EQ(displayNames(panel->roleController(names.list)), QStringList{"Plus Test"});
                      EXPECT_EQ(personNames(track, names), QStringList{"Plus Test"});
                      EXPECT_EQ(box->currentText(), QString());

                      clickOnScreen(box->lineEdit());
                      // The start of a stored name, so that the list of matches opens and lies in
                      // the way when the button is clicked.
                      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Anna L"));
                      ASSERT_TRUE(box->isPopupShown()) << "the stored Anna Lind matches";
                      clickOnScreen(plus);
                      EXPECT_FALSE(box->isPopupShown());
                      // What was typed is added, not the match on offer: the shorter name becomes
                      // a person of its own. Rows stand in the order added, while the stored names
                      // in the next check are sorted.
                      EXPECT_EQ(displayNames(panel->roleController(names.list)), (QStringList{"Plus Test", "Anna L"}));
                      EXPECT_EQ(personNames(track, names), (QStringList{"Anna L", "Plus Test"}));

                      // Return ends the typing and adds what was typed, list or not.
                      clickOnScreen(box->lineEdit());
                      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Anna Lx"));
                      // Sent to the focus widget again, so it also shows that the earlier clicks
                      // on the button left the box able to take the keyboard.
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                      EXPECT_FALSE(box->isPopupShown());
                      EXPECT_EQ(displayNames(panel->roleController(names.list)), (QStringList{"Plus Test", "Anna L", "Anna Lx"}));

                      // Scrolling the tab takes the box away from under its list: the list goes.
                      clickOnScreen(box->lineEdit());
                      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("An"));
                      ASSERT_TRUE(box->isPopupShown());
                      QScrollBar* scroll = window->findChild<QScrollArea*>(QStringLiteral("tabPersonsScroll"))->verticalScrollBar();
                      // With nothing to scroll, the action below would not move the box, and the
                      // check that the list closes would test nothing.
                      ASSERT_GT(scroll->maximum(), 0) << "the tab scrolls";
                      // Bringing a low box into view may have scrolled the page to its end. A step
                      // down would then have no effect, so in that case the step goes up.
                      scroll->triggerAction(scroll->value() < scroll->maximum() ? QAbstractSlider::SliderPageStepAdd
                                                                                 : QAbstractSlider::SliderPageStepSub);
                      EXPECT_FALSE(box->isPopupShown());
                      // Three ways to leave the list differ here: the button and Return add the
                      // text, while scrolling closes the list and keeps the text in the box,
                      // neither added nor dropped.
                      EXPECT_EQ(box->currentText(), QStringLiteral("An")) << "scrolling is no click away";
                  }
              });
}

// As on the album sheet: a half-typed name with its list open is dropped by a click on the
// panel's "Track" tab, as by any click away; Tab typed in the box adds it.
TEST_F(CBSubItemPanelListsTest, AClickOnTheTrackTabDropsAHalfTypedNameAndTabAddsIt)
{
    CBTrack* track = albums[0].intro;
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  auto* box = find<CBLazyComboBox>(panel, QStringLiteral("editableArtistComboBox"));
                  QWidget* window = box->window();
                  QTabWidget* tabs = shownWithKeyboard(window);
                  ASSERT_TRUE(tabs);
                  // The page is found by object name, the behaviour is described by caption. This
                  // ties the two together, so that the click below really lands on the tab
                  // labelled "Track".
                  ASSERT_EQ(tabs->tabText(tabs->indexOf(window->findChild<QWidget*>(QStringLiteral("tabMain")))),
                            QStringLiteral("Track"));
                  // One way to leave the box: a label for the trace, the action, and the artists
                  // expected afterwards.
                  struct Case
                  {
                      const char* away;
                      std::function<void()> leave;
                      QStringList names;
                  };
                  // Both cases share the panel's artist list, so the one that drops the name must
                  // come first. The other way round, the list would still hold the row added by
                  // Tab and could not be empty.
                  const QList<Case> cases = {
                      {"a click on the Track tab", [&] { clickTab(tabs, QStringLiteral("tabMain")); }, {}},
                      {"Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, {"Anna L"}},
                  };
                  for (const Case& c : cases) {
                      SCOPED_TRACE(c.away);
                      // Needed in each pass: the first case ends on the "Track" page, where the
                      // artist box is hidden and cannot be clicked.
                      clickTab(tabs, QStringLiteral("tabPersonsScroll"));
                      ASSERT_TRUE(box->isVisible());
                      clickOnScreen(box->lineEdit());
                      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Anna L"));
                      ASSERT_TRUE(box->isPopupShown()) << "the stored Anna Lind matches";
                      c.leave();
                      EXPECT_FALSE(box->isPopupShown());
                      // The box is empty after both ways of leaving it, so this alone does not
                      // tell a dropped name from an added one. The two list checks that follow do.
                      EXPECT_EQ(box->currentText(), QString());
                      EXPECT_EQ(displayNames(panel->roleController(kArtists)), c.names);
                      EXPECT_EQ(personNames(track, kNames[kArtists]), c.names);
                  }
              });
    // Typed twice and added once, the name stands for one person after OK.
    EXPECT_EQ(objectsNamed(QStringLiteral("ArtistPerson"), QStringLiteral("Anna L")), 1);
}

// A name the list shows already, picked and entered, or typed in other letter case: one row and
// one stored role, the listed row selected.
TEST_F(CBSubItemPanelListsTest, APersonAlreadyListedStandsOnceInEveryTable)
{
    CBTrack* track = albums[0].intro;
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  // All six named lists go through the same steps; plain lists have no names to
                  // compare.
                  for (const ListNames& names : kNames) {
                      if (!names.editable)
                          continue;
                      SCOPED_TRACE(names.relation);
                      addNamed(panel, names, QStringLiteral("Nia Vale"));
                      addNamed(panel, names, QStringLiteral("Otto Kern"));
                      // Differs from row 0 in letter case alone. Taken as a new name it would give
                      // three rows with index 2 selected; instead there are two, the first
                      // spelling is kept and the selection goes back to index 0.
                      addNamed(panel, names, QStringLiteral("NIA VALE"));
                      EXPECT_EQ(displayNames(panel->roleController(names.list)), (QStringList{"Nia Vale", "Otto Kern"}));
                      EXPECT_EQ(panel->roleController(names.list)->selectionIndex(), 0);
                      EXPECT_EQ(personNames(track, names), (QStringList{"Nia Vale", "Otto Kern"}));
                  }
              });
    // Through the keys, in a panel of its own: an added credit starts editing its role a moment
    // later, which would take the keyboard from the box in the panel above.
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  // The list's entry chosen with Down, then Return.
                  auto* box = find<CBLazyComboBox>(panel, QStringLiteral("editableArtistComboBox"));
                  QWidget* window = box->window();
                  QTabWidget* tabs = shownWithKeyboard(window);
                  ASSERT_TRUE(tabs);
                  clickTab(tabs, QStringLiteral("tabPersonsScroll"));
                  window->findChild<QScrollArea*>(QStringLiteral("tabPersonsScroll"))->ensureWidgetVisible(box);
                  clickOnScreen(box->lineEdit());
                  ASSERT_EQ(QApplication::focusWidget(), box);
                  // The beginning of a name stored by the first panel. This panel opens with both
                  // artists already listed, so entering the match must lead to the existing row.
                  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Otto K"));
                  // The list may open with a delay, so events are processed until it is there;
                  // Down pressed earlier would not reach it.
                  ASSERT_TRUE(processEventsUntil([&] { return box->isPopupShown(); }));
                  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                  // Down already puts the chosen name in the box. Return then has a full name to
                  // enter, which is what separates this path from typing a part of it.
                  ASSERT_EQ(box->currentText(), QStringLiteral("Otto Kern"));
                  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                  EXPECT_EQ(displayNames(panel->roleController(kArtists)), (QStringList{"Nia Vale", "Otto Kern"}));
                  // The chosen name is the second row, so index 1 shows that the selection moved
                  // to the listed row and did not just stay on the first.
                  EXPECT_EQ(panel->roleController(kArtists)->selectionIndex(), 1);
                  EXPECT_EQ(box->currentText(), QString());
              });
    EXPECT_EQ(personNames(track, kNames[kArtists]), (QStringList{"Nia Vale", "Otto Kern"}));
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "") << "stored once, as shown";
}

// Takes the middle of three rows out of each list. Each list has a panel and an OK of its own, so
// every round also passes through the sheet's commit.
TEST_F(CBSubItemPanelListsTest, RemovingRenumbersEveryListCreditsToo)
{
    for (const ListNames& names : kNames) {
        SCOPED_TRACE(names.relation);
        withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
                  [&](CBEditItemWithOutlets*, Panel* panel) {
                      for (const char* name : {"Ada", "Bea", "Cai"})
                          addNamed(panel, names, QString::fromLatin1(name));
                      CBArrayController* controller = panel->roleController(names.list);
                      // removeRole takes the row selected in the controller. With the middle one
                      // gone, ranks 0 and 2 are left, and the last row has to be renumbered to 1.
                      controller->setSelectionIndex(1);
                      panel->removeRole(names.list);
                      EXPECT_EQ(ranks(controller), (QList<int>{0, 1}));
                      // The removal must show in three places: the controller's rows, the panel's
                      // own row array and the roles on the track.
                      EXPECT_EQ(panel->roleRows(names.list).size(), 2);
                      EXPECT_EQ(albums[0].intro->valueForKey(QLatin1String(names.relation)).toList().size(), 2);
                      // The plain lists got three rows without names, so their ranks and counts
                      // are all there is to compare.
                      if (names.editable)
                          EXPECT_EQ(displayNames(controller), (QStringList{"Ada", "Cai"}));
                  });
    }
}

// After Bea is removed, Ada has rank 0 and Cai rank 1, so Dan must get 2. A rank that was still in
// use would show up as a duplicate, such as 0, 1, 1.
TEST_F(CBSubItemPanelListsTest, ACreditAddedAfterARemovalTakesAFreeRank)
{
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  const ListNames& credits = kNames[kCredits];
                  for (const char* name : {"Ada", "Bea", "Cai"})
                      addNamed(panel, credits, QString::fromLatin1(name));
                  CBArrayController* controller = panel->roleController(kCredits);
                  controller->setSelectionIndex(1);
                  panel->removeRole(kCredits);
                  addNamed(panel, credits, QStringLiteral("Dan"));
                  // The first row is selected, so the move up has nowhere to go. It must leave
                  // both names and ranks as they are.
                  controller->setSelectionIndex(0);
                  QPushButton up;
                  // On the move buttons 4 stands for the credits, although their list number is 2.
                  up.setProperty("tag", 4);
                  panel->moveRowUp(&up);
                  QList<int> shown = ranks(controller);
                  // Sorted, so this checks just that the three ranks are distinct and without a
                  // gap. The order of the rows is checked by the names.
                  std::sort(shown.begin(), shown.end());
                  EXPECT_EQ(shown, (QList<int>{0, 1, 2}));
                  EXPECT_EQ(displayNames(controller), (QStringList{"Ada", "Cai", "Dan"}));
              });
}

// A move button names its list by its tag, a drop by the table it happened in. A tag or table that
// belongs to no role list must leave the rows alone.
TEST_F(CBSubItemPanelListsTest, MovesAndDropsFollowTheTagOrTable)
{
    struct Case
    {
        const char* what;
        int tag; // 0: a drop of the last row onto the first
        // The direction, and with it the row to select: the last one for a move up, the first for
        // a move down.
        bool up;
        // Null for a move by button; otherwise the outlet of the table that receives the drop.
        const char* table;
        int list;
        // The names in order afterwards, starting from Ada, Bea, Cai.
        QStringList expected;
    };
    // Moving down takes Ada from row 0 to row 1: Bea, Ada, Cai. Moving up takes Cai from row 2 to
    // row 1: Ada, Cai, Bea. A drop takes Cai from row 2 to row 0: Cai, Ada, Bea. Tags are not list
    // numbers plus one: tag 3 is list 3, tag 4 is list 2.
    const Case cases[] = {
        {"artists down", 1, false, nullptr, kArtists, {"Bea", "Ada", "Cai"}},
        {"composers up", 2, true, nullptr, kComposers, {"Ada", "Cai", "Bea"}},
        {"musicians down", 3, false, nullptr, kMusicians, {"Bea", "Ada", "Cai"}},
        {"credits up", 4, true, nullptr, kCredits, {"Ada", "Cai", "Bea"}},
        {"compositions down", 5, false, nullptr, kCompositions, {"Bea", "Ada", "Cai"}},
        {"conductors up", 6, true, nullptr, kConductors, {"Ada", "Cai", "Bea"}},
        {"unknown tag", 9, true, nullptr, kArtists, {"Ada", "Bea", "Cai"}},
        {"artist drop", 0, false, "editableArtistTable", kArtists, {"Cai", "Ada", "Bea"}},
        {"conductor drop", 0, false, "editableConductorTable", kConductors, {"Cai", "Ada", "Bea"}},
        {"drop on another table", 0, false, "genresTable", kArtists, {"Ada", "Bea", "Cai"}},
    };
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  for (const Case& c : cases) {
                      SCOPED_TRACE(c.what);
                      CBArrayController* controller = panel->roleController(c.list);
                      // Several cases use the artists, so the list is emptied first. The first row
                      // is removed again and again, because the rows behind it move up after each
                      // removal.
                      while (!controller->arrangedObjects().isEmpty()) {
                          controller->setSelectionIndex(0);
                          panel->removeRole(c.list);
                      }
                      for (const char* name : {"Ada", "Bea", "Cai"})
                          addNamed(panel, kNames[c.list], QString::fromLatin1(name));
                      // The table's selection is the controller's.
                      controller->setSelectionIndex(c.up ? 2 : 0);
                      if (c.table) {
                          // The dragged rows come first, then the row they are dropped at: row 2
                          // goes to the top.
                          panel->reorderItemsInTableView(find<QAbstractItemView>(panel, QLatin1String(c.table)), {2}, 0);
                      } else {
                          // The move methods look at the sender's tag, so a bare button with that
                          // property can stand in for the panel's own.
                          QPushButton sender;
                          sender.setProperty("tag", c.tag);
                          c.up ? panel->moveRowUp(&sender) : panel->moveRowDown(&sender);
                      }
                      EXPECT_EQ(displayNames(controller), c.expected);
                      // Ranks are written anew after a move. Rank order and shown order agree
                      // again, also in the cases where nothing moved.
                      EXPECT_EQ(ranks(controller), (QList<int>{0, 1, 2}));
                      QStringList rows;
                      for (const auto& row : panel->roleRows(c.list))
                          rows.append(row->DisplayName());
                      EXPECT_EQ(rows, c.expected) << "the row array follows the ranks";
                      // The flag that marks a move or an add in progress must be down again,
                      // including after an unknown tag or a foreign table.
                      EXPECT_FALSE(panel->movingOrAddingRow());
                  }
              });
}

// Goes through the table model's drag and drop calls and not through reorderItemsInTableView
// directly, so the whole way from the drop to the panel is covered.
TEST_F(CBSubItemPanelListsTest, ARowDraggedInTheMusicianTableIsMovedOnceAndTheRowsSortedAtOnce)
{
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  for (const char* name : {"Ada", "Bea", "Cai"})
                      addNamed(panel, kNames[kMusicians], QString::fromLatin1(name));
                  auto* table = find<QAbstractItemView>(panel, QStringLiteral("editableMusicianTable"));
                  ASSERT_TRUE(table);
                  // The drag and the drop of the table's own model, which hands them to the album sheet.
                  QAbstractItemModel* model = table->model();
                  // QAbstractItemModel::mimeData hands its result to the caller, hence the
                  // unique_ptr. The index is that of Cai's row.
                  std::unique_ptr<QMimeData> data(model->mimeData({model->index(2, 0)}));
                  ASSERT_TRUE(data);
                  // Row 0 with an invalid parent means a drop between rows, above the first one,
                  // and not onto a cell.
                  ASSERT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
                  ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
                  CBArrayController* controller = panel->roleController(kMusicians);
                  // One move of row 2 to the top gives Cai, Ada, Bea. A second move of the same
                  // kind would go on to Bea, Cai, Ada, so the order tells one from two.
                  EXPECT_EQ(displayNames(controller), (QStringList{"Cai", "Ada", "Bea"})) << "moved once, not twice";
                  EXPECT_EQ(ranks(controller), (QList<int>{0, 1, 2}));
                  QStringList rows;
                  for (const auto& row : panel->roleRows(kMusicians))
                      rows.append(row->DisplayName());
                  EXPECT_EQ(rows, (QStringList{"Cai", "Ada", "Bea"})) << "the row array is sorted by the drop itself";
              });
}

TEST_F(CBSubItemPanelListsTest, InstrumentsFollowTheSelectedMusicianButNotAMove)
{
    CBManagedObject* cello = CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"),
                                                          QStringLiteral("Cello"), context());
    CBManagedObject* oboe = CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"),
                                                         QStringLiteral("Oboe"), context());
    CBManagedObject* max = CBItem::objectWithEntityName(QStringLiteral("MusicianPerson"), QStringLiteral("DisplayName"),
                                                        QStringLiteral("Max Roth"), context());
    // The instrument is set on the person and not on the role. addStoredRole below finds this same
    // person by name, and the role itself gets no instrument.
    max->setValueForKey(CBVariant(cello), QStringLiteral("Instrument"));
    CBTrack* track = albums[0].intro;
    // Max without a role instrument, Eva with her own, Ola with none at all.
    addStoredRole(track, "Musician", "MusicianPerson", "MusicianPerson", "Musicians", QStringLiteral("Max Roth"), 0);
    addStoredRole(track, "Musician", "MusicianPerson", "MusicianPerson", "Musicians", QStringLiteral("Eva Dahl"), 1, oboe);
    addStoredRole(track, "Musician", "MusicianPerson", "MusicianPerson", "Musicians", QStringLiteral("Ola Berg"), 2);
    ASSERT_TRUE(document->saveDocument());
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  CBArrayController* musicians = panel->roleController(kMusicians);
                  CBArrayController* instruments = panel->instrumentsArrayController();
                  ASSERT_EQ(displayNames(musicians), (QStringList{"Max Roth", "Eva Dahl", "Ola Berg"}));
                  // Row 0 shows the person's instrument, row 1 the role's own. Row 2 has neither,
                  // and the selection from row 1 stays. Going back to row 0 shows that the
                  // selection can still change afterwards.
                  const struct
                  {
                      int row;
                      CBManagedObject* selected;
                  } cases[] = {{0, cello}, {1, oboe}, {2, oboe}, {0, cello}};
                  for (const auto& c : cases) {
                      musicians->setSelectionIndex(c.row);
                      // Called by hand after the selection is set, so the check does not depend on
                      // when the panel would refresh by itself.
                      panel->updateInstruments();
                      EXPECT_EQ(instruments->selectedObjects(), QList<CBObject*>{c.selected}) << c.row;
                  }
                  // From here `max` is the row in the panel; it hides the person of the same name
                  // declared above.
                  auto* max = dynamic_cast<CBAlbumProxyMusician*>(musicians->arrangedObjects().value(0));
                  EXPECT_EQ(max->InstrumentForMusician(), QStringLiteral("Cello")) << "the person's instrument is the row's";
                  // A move rearranges the musicians without a refresh.
                  instruments->setSelectedObjects({});
                  QPushButton down;
                  down.setProperty("tag", 3);
                  // With tag 3 the selected musician, in row 0, moves down to row 1. The
                  // instruments were cleared just before, so a refresh during the move would
                  // select the cello again and be noticed.
                  panel->moveRowDown(&down);
                  EXPECT_EQ(displayNames(musicians), (QStringList{"Eva Dahl", "Max Roth", "Ola Berg"}));
                  EXPECT_TRUE(instruments->selectedObjects().isEmpty());
                  // A changed musician refreshes.
                  musicians->setSelectionIndex(1);
                  musicians->arrangedObjects().value(1)->setValueForKey(QStringLiteral("Max Roth"),
                                                                       QStringLiteral("musicianPersonString"));
                  // The name written is the one the row already has. Writing it counts as a change
                  // all the same and brings the instrument back.
                  EXPECT_EQ(instruments->selectedObjects(), QList<CBObject*>{cello});
              });
}

// Counts how often the selected musician's row is refreshed. Ending and beginning the lists
// repeatedly must leave one observation in place, not one for each beginning.
TEST_F(CBSubItemPanelListsTest, OneMusicianObservationAcrossEndAndBeginWithoutStore)
{
    CBTrack* track = albums[0].intro;
    CBManagedObject* harp = CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"),
                                                         QStringLiteral("Harp"), context());
    addStoredRole(track, "Musician", "MusicianPerson", "MusicianPerson", "Musicians", QStringLiteral("Max Roth"), 0, harp);
    addStoredRole(track, "Musician", "MusicianPerson", "MusicianPerson", "Musicians", QStringLiteral("Eva Dahl"), 1, harp);
    ASSERT_TRUE(document->saveDocument());
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  // What the tag commands do: End, then Begin, without a store between.
                  for (int round = 0; round < 2; ++round) {
                      // If an end left its observation standing, the opening and the two rounds
                      // would add up, and one change of the musician would give three refreshes.
                      panel->endLists();
                      panel->beginLists();
                  }
                  CBArrayController* musicians = panel->roleController(kMusicians);
                  musicians->setSelectionIndex(0);
                  CBObject* row = musicians->arrangedObjects().value(0);
                  ASSERT_TRUE(row);
                  int refreshes = 0;
                  // A refresh is noticed by the change of the row's instrumentString. The observer
                  // writes to a local counter, so it has to be removed before that counter goes
                  // out of scope.
                  const int token = row->addObserver(QStringLiteral("instrumentString"), [&](CBObject*, const QString&) { ++refreshes; });
                  // Writes the name the row already has, so the row's data stays the same and the
                  // same change can be repeated.
                  const auto changeMusician = [row] {
                      row->setValueForKey(QStringLiteral("Max Roth"), QStringLiteral("musicianPersonString"));
                  };
                  changeMusician();
                  EXPECT_EQ(refreshes, 1);
                  // The musicians shown in another order: one refresh of the selected row.
                  musicians->arrangedObjects().value(1)->setValueForKey(-1, QStringLiteral("Rank"));
                  // Rank -1 sorts before 0, so the other musician comes first and the selected row
                  // goes from index 0 to 1. Without that shift the next count would say nothing
                  // about reordering.
                  ASSERT_EQ(musicians->arrangedObjects().value(1), row);
                  EXPECT_EQ(refreshes, 2);
                  panel->stopObservingMusicians();
                  // The same change that raised the counter from 0 to 1 above must now leave it at
                  // 2.
                  changeMusician();
                  EXPECT_EQ(refreshes, 2) << "the store's first step ends the observation";
                  // Taken off inside the work function, before the counter is gone and before the
                  // panel submits its rows.
                  row->removeObserver(token);
              });
}

TEST_F(CBSubItemPanelListsTest, GenresAndStudiosAddOrTickTheTypedValue)
{
    CBTrack* track = albums[0].dawn;
    const struct
    {
        // The entry field's outlet; it also decides whether a case runs against the genres or the
        // studios.
        const char* field;
        const char* relation;
        const char* value;
        // Whether the value is in the list before the add. The last two cases build on each other:
        // the first makes the studio, the second meets it as an existing one, so their order
        // matters.
        bool existing;
    } cases[] = {
        {"newGenre", "Genres", "Jazz", true},
        {"newGenre", "Genres", "Fado", false},
        {"newStudio", "Studios", "Abbey", false},
        {"newStudio", "Studios", "Abbey", true},
    };
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{dawn(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  for (const auto& c : cases) {
                      SCOPED_TRACE(c.value);
                      const bool genres = QLatin1String(c.field) == QLatin1String("newGenre");
                      // Bound by reference, so that its size read after the add is the new one,
                      // while `count` keeps the old.
                      const auto& rows = genres ? panel->genresProxy() : panel->studiosProxy();
                      const qsizetype count = rows.size();
                      find<QLineEdit>(panel, QLatin1String(c.field))->setText(QLatin1String(c.value));
                      genres ? panel->addGenre() : panel->addStudio();
                      EXPECT_EQ(rows.size(), count + (c.existing ? 0 : 1));
                      EXPECT_EQ(find<QLineEdit>(panel, QLatin1String(c.field))->text(), QString());
                      CBArrayController* controller = genres ? panel->genresArrayController() : panel->studiosArrayController();
                      // Counts the ticked rows with this name. 0 would mean that the row was not
                      // ticked, 2 that an existing value was listed and ticked a second time.
                      int checked = 0;
                      for (CBObject* row : controller->arrangedObjects())
                          if (row->valueForKey(QStringLiteral("DisplayName")).toString() == QLatin1String(c.value))
                              checked += dynamic_cast<CBProxyItem*>(row)->isChecked() == 1 ? 1 : 0;
                      EXPECT_EQ(checked, 1);
                      // The genres or studios the track itself holds, read while the panel is
                      // still open: the add reaches the track before OK.
                      QStringList held;
                      for (const QVariant& value : track->valueForKey(QLatin1String(c.relation)).toList())
                          held.append(CBObjectFromVariant(value)->valueForKey(QStringLiteral("DisplayName")).toString());
                      EXPECT_TRUE(held.contains(QLatin1String(c.value)));
                  }
                  // Checked rows first.
                  const QList<CBObject*> shown = panel->genresArrayController()->arrangedObjects();
                  // Also guards the access to the first row below.
                  ASSERT_GE(shown.size(), 3);
                  EXPECT_EQ(dynamic_cast<CBProxyItem*>(shown[0])->isChecked(), 1);
              });
}

// Edits two tracks at once. Their roles differ in the artists and agree in the composers, so the
// end result tells a marked list from an untouched one.
TEST_F(CBSubItemPanelListsTest, MultipleEditStartsEmptyAndAClearMarkRemovesThatRoleEverywhere)
{
    CBTrack* introTrack = albums[0].intro;
    CBTrack* dawnTrack = albums[0].dawn;
    addStoredRole(introTrack, "Artist", "ArtistPerson", "ArtistPerson", "Artists", QStringLiteral("Ann Berg"), 0);
    for (CBTrack* track : {introTrack, dawnTrack})
        addStoredRole(track, "Composer", "ComposerPerson", "ComposerPerson", "Composers", QStringLiteral("Otto Kern"), 0);
    ASSERT_TRUE(document->saveDocument());
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet), dawn(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  // Even the composer that both tracks share is not shown: in a multiple edit the
                  // lists hold just what is added there.
                  for (int list = 0; list < CBEditSubItemPanelWithOutlets::kRoleLists; ++list)
                      EXPECT_TRUE(panel->roleController(list)->arrangedObjects().isEmpty()) << list;
                  auto* artists = find<CBClearableTableView>(panel, QStringLiteral("editableArtistTable"));
                  artists->setIsEditingMultipleValues(true);
                  // The mark does not touch the list here, which is empty already. Its effect is
                  // checked on the tracks after OK.
                  artists->setClearAll(true);
                  // A row added in multiple edit is made over every edited item.
                  addNamed(panel, kNames[kConductors], QStringLiteral("Ada Holm"));
                  // A genre ticked to be added reaches every track at the end.
                  for (CBObject* row : panel->genresArrayController()->arrangedObjects())
                      if (row->valueForKey(QStringLiteral("DisplayName")).toString() == QLatin1String("Soul"))
                          dynamic_cast<CBProxyItem*>(row)->setIsChecked(1);
              });
    for (CBTrack* track : {introTrack, dawnTrack}) {
        SCOPED_TRACE(track->Title().toStdString());
        EXPECT_EQ(personNames(track, kNames[kArtists]), QStringList()) << "the marked table's roles are gone";
        // The composer list was shown empty too. An empty list without the mark must not be taken
        // as a wish to remove the roles.
        EXPECT_EQ(personNames(track, kNames[kComposers]), QStringList{"Otto Kern"}) << "an unmarked table keeps its roles";
        // Added once in the panel, the conductor is found on both tracks.
        EXPECT_EQ(personNames(track, kNames[kConductors]), QStringList{"Ada Holm"});
        QStringList genres;
        for (const QVariant& value : track->valueForKey(QStringLiteral("Genres")).toList())
            genres.append(CBObjectFromVariant(value)->valueForKey(QStringLiteral("DisplayName")).toString());
        // An exact comparison: the ticked genre is there and no other.
        EXPECT_EQ(genres, QStringList{"Soul"});
    }
}

TEST_F(CBSubItemPanelListsTest, EditableTablesHaveColumnsOnlyWhileAnEditIsPrepared)
{
    const struct
    {
        const char* table;
        int columns; // with the remove column
        // The name under which performSelector answers the table; it must give the very widget
        // that the outlet gives.
        const char* accessor;
    } cases[] = {
        {"editableArtistTable", 8, "getArtistsTable"},       {"editableMusicianTable", 10, "getMusiciansTable"},
        {"editableCreditTable", 9, "getCreditsTable"},       {"editableComposerTable", 8, "getComposersTable"},
        {"editableCompositionTable", 11, "getCompositionsTable"}, {"editableConductorTable", 8, "getConductorsTable"},
    };
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{dawn(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  for (const auto& c : cases) {
                      SCOPED_TRACE(c.table);
                      auto* table = find<QAbstractItemView>(panel, QLatin1String(c.table));
                      EXPECT_EQ(table->model()->columnCount(), c.columns);
                      EXPECT_EQ(panel->performSelector(QLatin1String(c.accessor)).value<QObject*>(), table);
                  }
                  // This track has one stored artist, so there is a row that can disappear with
                  // endLists and come back with beginLists.
                  EXPECT_EQ(displayNames(panel->roleController(kArtists)), QStringList{"Tom Reed"});
                  EXPECT_EQ(find<QAbstractItemView>(panel, QStringLiteral("editableArtistTable"))->model()->rowCount(), 1);
                  panel->endLists();
                  // Ending the lists takes away the columns as well as the rows, so no table
                  // offers a cell to edit while no edit is prepared.
                  for (const auto& c : cases)
                      EXPECT_EQ(find<QAbstractItemView>(panel, QLatin1String(c.table))->model()->columnCount(), 0) << c.table;
                  EXPECT_TRUE(panel->roleRows(kArtists).isEmpty());
                  EXPECT_TRUE(panel->genresProxy().isEmpty());
                  // Fills the lists from the track again, so the row count below returns to 1 and
                  // the OK that follows finds them begun.
                  panel->beginLists();
                  EXPECT_EQ(find<QAbstractItemView>(panel, QStringLiteral("editableArtistTable"))->model()->rowCount(), 1);
              });
}

TEST_F(CBSubItemPanelListsTest, PickListButtonsWaitForTheManager)
{
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{dawn(sheet)}; },
              [&](CBEditItemWithOutlets* sheet, Panel* panel) {
                  // Taken from the sheet and not written as a constant, so the test holds whether
                  // or not the lookup can be opened.
                  const bool manager = sheet->canOpenEditLookup();
                  // Outlet names with the tag each button must carry. These numbers have nothing
                  // to do with the list constants or the tags of the move buttons.
                  const std::pair<const char*, int> buttons[] = {{"editGenreLookupButton", 1},
                                                                 {"editStudioLookupButton", 4},
                                                                 {"editArtistsLookupButton", 2},
                                                                 {"editChorusesLookupButton", 17},
                                                                 {"formatListButton", 11}};
                  for (const auto& [name, tag] : buttons) {
                      auto* button = find<QAbstractButton>(panel, QLatin1String(name));
                      // `find` records a missing button but goes on with null; this stops before
                      // the button is used.
                      ASSERT_TRUE(button);
                      EXPECT_EQ(button->isEnabled(), manager) << name;
                      EXPECT_EQ(button->property("tag").toInt(), tag) << name;
                  }
              });
}

TEST_F(CBSubItemPanelListsTest, ANewRowsCellIsEditedAtOnceOrACreditsRoleAMomentLater)
{
    withPanel([](CBEditItemWithOutlets* sheet) { return QList<CBMusicCollectibleWrapper*>{intro(sheet)}; },
              [&](CBEditItemWithOutlets*, Panel* panel) {
                  const struct
                  {
                      int list;
                      const char* table;
                      // The column whose cell goes into editing after an add. The row is 0 in each
                      // case, as the track starts without roles in these lists.
                      int column;
                  } cases[] = {
                      {kArtists, "editableArtistTable", 2},
                      {kCompositions, "editableCompositionTable", 2},
                      {kOrchestras, "orchestrasTable", 0},
                      {kChoruses, "chorusesTable", 0},
                  };
                  for (const auto& c : cases) {
                      SCOPED_TRACE(c.table);
                      // The name is used for artists and compositions; for the two plain lists
                      // addNamed ignores it.
                      addNamed(panel, kNames[c.list], QStringLiteral("Ada"));
                      auto* table = find<QAbstractItemView>(panel, QLatin1String(c.table));
                      EXPECT_EQ(table->currentIndex(), table->model()->index(0, c.column));
                      // For a cell being edited, indexWidget answers its editor, so null would
                      // mean that the cell was made current without being opened.
                      EXPECT_NE(table->indexWidget(table->currentIndex()), nullptr) << "the cell is being edited";
                      // Closed before the next add, so that no editor from one case is still open
                      // in the next.
                      table->closePersistentEditor(table->currentIndex());
                  }
                  auto* credits = find<CBEditableTableView>(panel, QStringLiteral("editableCreditTable"));
                  addNamed(panel, kNames[kCredits], QStringLiteral("Lu Ming"));
                  // The selection is there at once, while the cell is not yet open.
                  EXPECT_EQ(panel->roleController(kCredits)->selectionIndex(), 0);
                  // Editing of a credit's role starts later, from the event loop. A check right
                  // after the add would come too early, so events are processed until the cell is
                  // current.
                  ASSERT_TRUE(processEventsUntil([&] { return credits->currentIndex() == credits->model()->index(0, 2); }));
                  // Ties column 2 to the role by its key, so the test notices when another column
                  // takes that place.
                  EXPECT_EQ(credits->editedColumnMetadata().columnKey, QStringLiteral("Role"));
                  credits->closePersistentEditor(credits->currentIndex());
              });
}
