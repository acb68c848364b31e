/*
 * Opens the music preferences window and checks its pages as a user would see them: which controls
 * they hold, in what order and with what spacing, and what each control stores. A test opens the
 * window, shows a page by its number, then looks widgets up by title or position inside the
 * window's page area. Clicks are checked against the user defaults. Expected titles are compared
 * letter by letter, so a changed wording in the window needs the same change here.
 */
#include "CBPreferencesFixture.h"
#include "foundation/CBPreferenceKeys.h"
#include "settings/CBParsingFormatsList.h"
#include "settings/CBPreferences2Controller.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>

namespace {

class CBPreferences2ControllerTest : public CBPreferencesFixture
{
public:
    // Gives null when the window does not open or is of another type, so callers assert on the
    // result before they go on. The other helpers work through the fixture's window pointer and
    // need this call first.
    CBPreferences2Controller* openMusicWindow()
    {
        return dynamic_cast<CBPreferences2Controller*>(openWindow(QStringLiteral("CBPreferences2Controller")));
    }

    // The check boxes on the page (in boxes or not), top to bottom in page coordinates.
    QList<QCheckBox*> checkBoxes() const
    {
        // findChildren() follows the object tree and not the layout, so the boxes are sorted by
        // their place on the page. Positions are mapped to the page area because boxes inside a
        // group have coordinates of their own.
        QList<QCheckBox*> boxes = window->screen()->findChildren<QCheckBox*>();
        std::sort(boxes.begin(), boxes.end(), [this](QCheckBox* a, QCheckBox* b) { return top(a) < top(b); });
        return boxes;
    }

    // Needs the exact title and searches only the page now showing. It gives null when there is no
    // match, which the caller must check.
    QCheckBox* checkBoxTitled(const QString& title) const
    {
        for (QCheckBox* box : window->screen()->findChildren<QCheckBox*>())
            if (box->text() == title)
                return box;
        return nullptr;
    }

    // A widget's top and bottom in the page area's coordinates.
    int top(const QWidget* widget) const { return widget->mapTo(window->screen(), QPoint(0, 0)).y(); }
    // This is the first line below the widget, so the top of the next widget minus this value is
    // exactly the free space between them.
    int bottom(const QWidget* widget) const { return top(widget) + widget->height(); }

    // Reads the text of the three widget kinds that can hold a note. Other kinds give an empty
    // string, which lets a caller pass in whatever widget it finds on the page.
    static QString textOf(const QWidget* widget)
    {
        if (auto* label = qobject_cast<const QLabel*>(widget))
            return label->text();
        if (auto* text = qobject_cast<const QTextEdit*>(widget))
            return text->toPlainText();
        if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
            return plain->toPlainText();
        return {};
    }

    // The titles of the buttons of `kind` inside `parent`, top to bottom.
    template<typename Button>
    static QStringList titlesIn(const QWidget* parent)
    {
        // Works for check boxes and radio buttons alike, as both have mapTo() and text(). The sort
        // uses positions relative to the parent, because the child order need not match the
        // visible order.
        QList<Button*> buttons = parent->findChildren<Button*>();
        std::sort(buttons.begin(), buttons.end(),
                  [parent](Button* a, Button* b) { return a->mapTo(parent, QPoint()).y() < b->mapTo(parent, QPoint()).y(); });
        QStringList titles;
        for (Button* button : buttons)
            titles.append(button->text());
        return titles;
    }
};

// One row of the table that ties a check box to its default: the page to show, the exact title and
// the key. The key is held by reference, so it has to outlive the table.
struct MusicCheckBox
{
    const char* page;
    const char* title;
    const QString& key;
};

} // namespace

TEST_F(CBPreferences2ControllerTest, FilenameParsingIsTheLastTopLevelPageAndTheCapitalisationBoxesHaveTheirTitles)
{
    ASSERT_TRUE(openMusicWindow());
    const auto& pages = window->dataSource();
    ASSERT_FALSE(pages.isEmpty());
    // The pages are checked from the end, so adding one nearer the front does not disturb this
    // test.
    EXPECT_EQ(pages.last()->idNumber(), QStringLiteral("120"));
    EXPECT_EQ(pages.last()->label(), QStringLiteral("Filename Parsing"));
    EXPECT_TRUE(pages.last()->children().isEmpty());
    // Guards the index below, which would be negative with a single page.
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(pages.at(pages.size() - 2)->label(), QStringLiteral("Backup"));

    // No page is shown first: the two boxes have to be reachable as soon as the window is open.
    ASSERT_TRUE(window->autoCapAutoLabel());
    ASSERT_TRUE(window->autoCapTypeLabel());
    EXPECT_EQ(window->autoCapAutoLabel()->text(),
              QStringLiteral("AutoCap Album/Track Titles when adding album automatically"));
    EXPECT_EQ(window->autoCapTypeLabel()->text(), QStringLiteral("AutoCap Album/Track Titles as you type"));
}

TEST_F(CBPreferences2ControllerTest, TheAddAndUpdatePageHasTheBaseBoxesAGapTheDownloadBoxesAGapAndTheLinksBox)
{
    ASSERT_TRUE(openMusicWindow());
    showPage(QStringLiteral("30"));
    const QList<QCheckBox*> boxes = checkBoxes();
    QStringList titles;
    for (QCheckBox* box : boxes)
        titles.append(box->text());
    EXPECT_EQ(titles, (QStringList{
                          QStringLiteral("Automatically close screen when search queue is empty"),
                          QStringLiteral("Automatically open Edit screen after adding (only in Direct Search mode)"),
                          QStringLiteral("Play sound after scanning barcode"),
                          QStringLiteral("Download front cover if available"),
                          QStringLiteral("Download back cover if available"),
                          QStringLiteral("Download price data"),
                          QStringLiteral("Download genre data"),
                          QStringLiteral("Include links from Stashworks Atlas"),
                      }));
    // Stops here on a wrong count, since the code below indexes the boxes.
    ASSERT_EQ(boxes.size(), 8);
    // 3 points between rows; each spacer adds its 13 after the base boxes and before the links.
    QList<int> gaps;
    for (int i = 1; i < boxes.size(); ++i)
        gaps.append(top(boxes[i]) - bottom(boxes[i - 1]));
    // The wide gaps of 16 are the third and the last: between the barcode box and the first
    // download box, and between the genre box and the links box. The other neighbours are 3 apart.
    EXPECT_EQ(gaps, (QList<int>{3, 3, 3 + 13, 3, 3, 3, 3 + 13}));
    EXPECT_EQ(top(boxes[0]), 3);
    // These boxes stand directly on the page, unlike those on the sorting page, which are grouped.
    EXPECT_TRUE(window->screen()->findChildren<QGroupBox*>().isEmpty());
}

TEST_F(CBPreferences2ControllerTest, EachMusicCheckBoxWritesItsOwnUserDefault)
{
    const MusicCheckBox rows[] = {
        {"11", "Show warning when changing the level (album, track, both) for a field",
         kPreferencesShowUDFChangeTableViewTypeWarning},
        {"20", "Show counters in folders (indicating nr. of contained items)", kPreferencesCounterInTreeFolders},
        {"20", "Show front cover as backdrop when no backdrop image is available", kPreferencesShowFrontCover},
        {"30", "Download front cover if available", kSearchPreferencesDownloadFrontCover},
        {"30", "Download back cover if available", kSearchPreferencesDownloadBackCover},
        {"30", "Download price data", kSearchPreferencesDownloadPriceData},
        {"30", "Download genre data", kSearchPreferencesDownloadGenreData},
        {"30", "Include links from Stashworks Atlas", kSearchPreferencesIncludeLinksFromStashworksConnect},
        {"40", "Ignore the Sort Names of Person items (e.g. Artists)", kPreferencesSortOnPersonDisplayName},
        {"40", "Ignore the Title Sort field", kPreferencesDoNotSortOnSortTitle},
        {"40", "Show Sort Names for Persons (e.g. Artists): Lastname, Firstname", kPreferencesShowLastFirstName},
        {"40", "Show Sort Titles instead of Titles", kPreferencesShowSortTitlesForCollectibles},
    };
    ASSERT_TRUE(openMusicWindow());
    for (const MusicCheckBox& row : rows) {
        SCOPED_TRACE(row.title);
        // The page is shown again for each row, even when the row before used the same one, and
        // the box is looked up only after that.
        showPage(QLatin1String(row.page));
        QCheckBox* box = checkBoxTitled(QLatin1String(row.title));
        ASSERT_TRUE(box);
        // Each click stores the box's new state at once.
        for (int click = 0; click < 2; ++click) {
            box->click();
            // Compares with the box's own state after the click, so the starting value need not be
            // known. Two clicks cover both on and off and leave the box as it began.
            EXPECT_EQ(defaults().boolForKey(row.key), box->isChecked());
        }
    }
}

TEST_F(CBPreferences2ControllerTest, TheSortingPageHasFourGroupBoxesAndTheNoteBelowThem)
{
    ASSERT_TRUE(openMusicWindow());
    showPage(QStringLiteral("40"));
    QList<QGroupBox*> boxes = groupBoxes();
    // Sorts by position, so that the indexes 0 to 3 below mean top to bottom whatever order the
    // helper returns.
    std::sort(boxes.begin(), boxes.end(), [this](QGroupBox* a, QGroupBox* b) { return top(a) < top(b); });
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_EQ(boxes[0]->title(), QStringLiteral("When sorting..."));
    EXPECT_EQ(titlesIn<QCheckBox>(boxes[0]), (QStringList{QStringLiteral("Ignore the Sort Names of Person items (e.g. Artists)"),
                                                         QStringLiteral("Ignore the Title Sort field")}));
    EXPECT_EQ(boxes[1]->title(), QStringLiteral("When displaying..."));
    EXPECT_EQ(titlesIn<QCheckBox>(boxes[1]),
              (QStringList{QStringLiteral("Show Sort Names for Persons (e.g. Artists): Lastname, Firstname"),
                           QStringLiteral("Show Sort Titles instead of Titles")}));
    EXPECT_EQ(boxes[2]->title(), QStringLiteral("Display Format for Albums"));
    EXPECT_EQ(titlesIn<QRadioButton>(boxes[2]),
              (QStringList{QStringLiteral("Artist - Title (Year)"), QStringLiteral("Title - Artist (Year)")}));
    EXPECT_EQ(boxes[3]->title(), QStringLiteral("Display Format for Tracks and Discs"));
    EXPECT_EQ(titlesIn<QRadioButton>(boxes[3]), (QStringList{QStringLiteral("Index Artist - Title (Length)"),
                                                            QStringLiteral("Index Title - Artist (Length)")}));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Nothing but the box's own rows inside; the boxes do not overlap.
        EXPECT_EQ(boxes[i]->findChildren<QAbstractButton*>().size(), 2);
        // Tests the top left corner of each button, mapped into the box's own coordinates.
        for (QAbstractButton* button : boxes[i]->findChildren<QAbstractButton*>())
            EXPECT_TRUE(boxes[i]->rect().contains(button->mapTo(boxes[i], QPoint(0, 0))));
        // The first box has none above it. Equality is allowed because the bottom value is already
        // the first line below the upper box, so touching boxes do not overlap.
        if (i > 0)
            EXPECT_GE(top(boxes[i]), bottom(boxes[i - 1]));
    }

    // The note stands in the page area below the last box, outside every box.
    QWidget* note = nullptr;
    for (QWidget* widget : pageWidgets())
        if (textOf(widget).startsWith(QLatin1String("These settings determine how items are displayed")))
            note = widget;
    // The note is matched by the start of its text, so the rest of its wording is free to change.
    // If no widget matches, the pointer is still null and the test stops.
    ASSERT_TRUE(note);
    // A note placed inside one of the group boxes would have that box as its parent.
    EXPECT_EQ(note->parentWidget(), window->screen());
    EXPECT_GE(top(note), bottom(boxes[3]));
}

TEST_F(CBPreferences2ControllerTest, TheDisplayFormatRadioGroupsStoreTheirOneBasedTags)
{
    ASSERT_TRUE(openMusicWindow());
    showPage(QStringLiteral("40"));
    // In each pair the second option comes first, so the click on the first option is a real
    // change from 2 back to 1 and not a click on the button already chosen.
    const struct
    {
        const char* title;
        const QString& key;
        int tag;
    } cases[] = {
        {"Title - Artist (Year)", kPreferencesDisplayFormatForAlbums, 2},
        {"Artist - Title (Year)", kPreferencesDisplayFormatForAlbums, 1},
        {"Index Title - Artist (Length)", kPreferencesDisplayFormatForTracksDiscs, 2},
        {"Index Artist - Title (Length)", kPreferencesDisplayFormatForTracksDiscs, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QRadioButton* option = nullptr;
        // The search covers the radio buttons of both groups, which works because the four titles
        // differ.
        for (QRadioButton* radio : window->screen()->findChildren<QRadioButton*>())
            if (radio->text() == QLatin1String(c.title))
                option = radio;
        ASSERT_TRUE(option);
        option->click();
        EXPECT_EQ(defaults().integerForKey(c.key), c.tag);
    }
}

TEST_F(CBPreferences2ControllerTest, TheFilenameParsingPageEditsTheStoredFormats)
{
    // Stored before the window opens, so that the page finds these two formats when it is shown.
    defaults().setObject(QVariantList{QStringLiteral("%al/%ix - %t"), QStringLiteral("%ar - %t")},
                         kPreferencesFormatsParsing);
    CBPreferences2Controller* music = openMusicWindow();
    ASSERT_TRUE(music);
    showPage(QStringLiteral("120"));
    QTableView* table = music->formatsTableView();
    ASSERT_TRUE(table);
    // The table must sit inside the page area and not merely exist. The next check asks whether it
    // would be visible along with the page, which does not need the window itself to be on screen.
    EXPECT_TRUE(window->screen()->isAncestorOf(table));
    EXPECT_TRUE(table->isVisibleTo(window->screen()));
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), QStringLiteral("Track Artist - Title"));

    // The buttons' selectors reach the list through the window.
    music->formatsList()->selectRow(1);
    // The selector is sent to the window and not to the list. With row 1 selected, moving up swaps
    // the two formats, and both the window's list and the stored array must show the new order.
    EXPECT_TRUE(music->respondsToSelector(QStringLiteral("moveUp:")));
    music->performSelector(QStringLiteral("moveUp:"));
    EXPECT_EQ(music->getFormats(), (QStringList{QStringLiteral("%ar - %t"), QStringLiteral("%al/%ix - %t")}));
    EXPECT_EQ(defaults().arrayForKey(kPreferencesFormatsParsing),
              (QVariantList{QStringLiteral("%ar - %t"), QStringLiteral("%al/%ix - %t")}));

    // Shown again, the page shows the list as stored.
    showPage(QStringLiteral("10"));
    showPage(QStringLiteral("120"));
    // The table is asked for again after the page change; the pointer taken earlier is not used
    // any more, as the page may have been built anew.
    ASSERT_TRUE(music->formatsTableView());
    EXPECT_EQ(music->formatsTableView()->model()->index(0, 0).data().toString(), QStringLiteral("%ar - %t"));
}
