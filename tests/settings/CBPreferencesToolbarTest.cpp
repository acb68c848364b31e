/*
 * Tests the preferences window whose pages are picked by toolbar items, from the choice of a page
 * to the store its controls write to. SetUp lets the base fixture open the collection, then makes
 * its own window by class name, hands it the document and loads it; TearDown drops that window
 * before the base closes the document. The first tests drive changeView with tagged actions, or
 * set an index and call prepareItemForBeginEdit, then read the page and index back. The later ones
 * operate page controls and compare the user defaults with the collection's own preferences.
 */
#include "CBPreferencesFixture.h"
#include "foundation/CBPreferenceKeys.h"
#include "settings/CBPrefEmbeddedViews.h"
#include "settings/CBPreferencesController.h"

#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <memory>

namespace {

// Counts what would show that a page was taken out or put in again.
class PageEvents : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Swapping a page in a visible window raises at least one of these events, so a count of
        // zero means the page stayed in place.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            ++count;
        // The base class answers false, so the watched page still receives the event.
        return QObject::eventFilter(watched, event);
    }
};

// The toolbar preferences window as the factory makes it, on an open collection.
class CBPreferencesToolbarTest : public CBPreferencesFixture
{
public:
    void SetUp() override
    {
        CBPreferencesFixture::SetUp();
        std::unique_ptr<CBWindowController> made =
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBPreferencesController"));
        // A null result here means the factory knew no such class or made another type, and the
        // assertion below stops the test before the pointer is used.
        toolbar.reset(dynamic_cast<CBPreferencesController*>(made.release()));
        ASSERT_TRUE(toolbar);
        toolbar->setRootDocument(document.get());
        toolbar->loadWindow();
    }

    void TearDown() override
    {
        // The window was given a plain pointer to the document, so it has to go before the base
        // fixture lets the document go.
        toolbar.reset();
        CBPreferencesFixture::TearDown();
    }

    // A toolbar item of the window, or a stray one carrying a tag no item has.
    QAction* itemWithTag(int tag)
    {
        if (QAction* item = toolbar->toolbarItemWithTag(tag))
            return item;
        // The window is the parent, so the stray action is deleted along with it.
        auto* stray = new QAction(QStringLiteral("Stray"), toolbar->window());
        stray->setProperty("tag", tag);
        return stray;
    }

    std::unique_ptr<CBPreferencesController> toolbar;
};

TEST_F(CBPreferencesToolbarTest, EachTagShowsItsPageAndAnyOtherTheGeneralPageWithIndexZero)
{
    struct Case
    {
        int tag;
        const char* page;
        int index;
        const char* title;
    };
    // Tag and index agree except for the general page: tag 7 and the unmatched tags 0, 42 and -1
    // all report index 0.
    const Case cases[] = {
        {1, "capitalizationView", 1, "AutoCap"},
        {2, "sortTitleView", 2, "Articles"},
        {3, "formatsView", 3, "Display"},
        {4, "imagesView", 4, "Images"},
        {5, "updateView", 5, "Update"},
        {6, "searchView", 6, "Online Search"},
        {7, "generalView", 0, "General"},
        {8, "loansView", 8, "Loans"},
        {9, "filenameParsingView", 9, "Filename Parsing"},
        {0, "generalView", 0, "General"},
        {42, "generalView", 0, "General"},
        {-1, "generalView", 0, "General"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // From a page of its own each time, so every switch is a real one.
        toolbar->changeView(c.tag == 2 ? itemWithTag(1) : itemWithTag(2));
        toolbar->changeView(itemWithTag(c.tag));
        ASSERT_TRUE(toolbar->contentView());
        EXPECT_EQ(toolbar->contentView()->objectName().toStdString(), c.page);
        // The lookup must fall back just as the switch does: for tag 42 both give the general
        // page.
        EXPECT_EQ(toolbar->contentView(), toolbar->pageForTag(c.tag));
        EXPECT_EQ(toolbar->selectedToolbarItemIndex(), c.index);
        EXPECT_EQ(toolbar->window()->windowTitle().toStdString(), c.title);
    }
    // No sender counts as tag 0.
    toolbar->changeView(itemWithTag(4));
    // The Images page is showing at this point, so ending on the general page proves that the null
    // sender caused a switch.
    toolbar->changeView(nullptr);
    EXPECT_EQ(toolbar->contentView(), toolbar->generalView);
    EXPECT_EQ(toolbar->selectedToolbarItemIndex(), 0);
    // The embedded views are the ones both preferences windows share.
    EXPECT_EQ(toolbar->pageForTag(2), toolbar->embeddedViews()->sortTitleView());
    EXPECT_EQ(toolbar->pageForTag(1), toolbar->embeddedViews()->capitalizationView());
    EXPECT_EQ(toolbar->pageForTag(9)->objectName(), QStringLiteral("filenameParsingView"));
    EXPECT_TRUE(toolbar->formatsTableView());
}

TEST_F(CBPreferencesToolbarTest, ThePageAlreadyShownIsNotReplaced)
{
    // A page in a hidden window gets no show or hide events, and the count below would prove less.
    toolbar->window()->show();
    QAction* articles = itemWithTag(2);
    toolbar->changeView(articles);
    QWidget* page = toolbar->contentView();
    ASSERT_EQ(page, toolbar->sortTitleView);
    PageEvents events;
    page->installEventFilter(&events);
    const QRect frame = toolbar->window()->geometry();
    toolbar->changeView(articles);
    EXPECT_EQ(toolbar->contentView(), page);
    EXPECT_EQ(events.count, 0);
    EXPECT_EQ(toolbar->window()->geometry(), frame);
    page->removeEventFilter(&events);
}

TEST_F(CBPreferencesToolbarTest, BeforeItsRunTheWindowShowsThePageOfItsIndex)
{
    // Setting the index is not enough to look at a page; prepareItemForBeginEdit turns it into the
    // item and its page, here index 9 into the item tagged 9.
    toolbar->setSelectedToolbarItemIndex(9);
    EXPECT_TRUE(toolbar->prepareItemForBeginEdit());
    EXPECT_EQ(toolbar->contentView(), toolbar->filenameParsingView);
    ASSERT_TRUE(toolbar->selectedToolbarItem());
    EXPECT_EQ(CBSwitchableWindowController::tagOfItem(toolbar->selectedToolbarItem()), 9);
    EXPECT_TRUE(toolbar->shouldAnimate());
    // An index past the toolbar's items shows the general page.
    toolbar->setSelectedToolbarItemIndex(int(toolbar->toolbarItems().size()) + 1);
    toolbar->prepareItemForBeginEdit();
    EXPECT_EQ(toolbar->contentView(), toolbar->generalView);
    EXPECT_EQ(toolbar->selectedToolbarItemIndex(), 0);
}

TEST_F(CBPreferencesToolbarTest, ThePagesWriteTheKeysTheRowPagesWrite)
{
    // The articles list is the shared component, reached through the window's action.
    defaults().setObject(QVariantList{}, kPreferencesTitleSort);
    toolbar->sortTitleInput()->setText(QStringLiteral(" The "));
    toolbar->performSelector(QStringLiteral("addSortTitle:"), {QVariant()});
    EXPECT_EQ(defaults().arrayForKey(kPreferencesTitleSort), QVariantList({QStringLiteral("the")}));

    // A display format radio stores its 1-based tag.
    auto* albums = toolbar->formatsView->findChild<QWidget*>(kPreferencesDisplayFormatForAlbums);
    ASSERT_TRUE(albums);
    QList<QRadioButton*> radios = albums->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    // The second button goes first so that the click on the first one after it is a real change,
    // whatever was chosen at the start.
    radios.at(1)->click();
    EXPECT_EQ(defaults().integerForKey(kPreferencesDisplayFormatForAlbums), 2);
    radios.at(0)->click();
    EXPECT_EQ(defaults().integerForKey(kPreferencesDisplayFormatForAlbums), 1);

    // A check box of the general page writes at once.
    defaults().setObject(false, kPreferencesConfirmOnRemove);
    auto* confirm = toolbar->generalView->findChild<QAbstractButton*>(kPreferencesConfirmOnRemove);
    ASSERT_TRUE(confirm);
    confirm->click();
    EXPECT_TRUE(defaults().boolForKey(kPreferencesConfirmOnRemove));
}

TEST_F(CBPreferencesToolbarTest, TheLoanPeriodIsTheOpenCollectionsWhichLoansRead)
{
    // The two stores hold different numbers, which tells them apart: 30 is read from the
    // collection, 21 is written there, and the user default keeps 14.
    defaults().setObject(14, kPreferencesLoansNrDays);
    document->setPreference(30, kPreferencesLoansNrDays);
    EXPECT_EQ(toolbar->loansNrDays(), 30);
    auto* days = toolbar->loansView->findChild<QSpinBox*>(QStringLiteral("loansNrDays"));
    ASSERT_TRUE(days);
    days->setValue(21);
    EXPECT_EQ(document->preferenceForKey(kPreferencesLoansNrDays).toInt(), 21);
    EXPECT_EQ(defaults().integerForKey(kPreferencesLoansNrDays), 14);
}

TEST_F(CBPreferencesToolbarTest, BrowsingStoresTheChosenFolderByTagAndCancelChangesNothing)
{
    defaults().removeObjectForKey(kPreferencesUserTemplateFolder);
    defaults().removeObjectForKey(kPreferencesSaveImageFolder);
    // The answer is queued before the panel is asked for; the sheet's result arrives when the
    // pending sheets are delivered.
    runner().answerPanel({QStringLiteral("/tmp/templates")});
    toolbar->browseForFolder(1);
    runner().deliverPendingSheets();
    EXPECT_EQ(defaults().stringForKey(kPreferencesUserTemplateFolder), QStringLiteral("/tmp/templates"));
    runner().answerPanelCancel();
    toolbar->browseForFolder(2);
    runner().deliverPendingSheets();
    // The key was removed above, so an invalid value shows that cancelling stored nothing, not
    // even an empty path.
    EXPECT_FALSE(defaults().objectForKey(kPreferencesSaveImageFolder).isValid());
}

} // namespace
