// The preferences window's outline, its pages built from rows, and where their values go.

#include "CBPreferencesFixture.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddUpdateWindowController.h"
#include "mainwindow/CBSmallViews.h"
#include "settings/CBPrefWordList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

namespace {

// A product window with pages of its own: 45 goes under 40, 120 is a page of its own, and 5 has
// no page below it to go under.
class CBPrefsExtraPagesWindow : public CBPreferences2ControllerBase
{
    // Together with the registration below, this lets the factory make the window from its class
    // name as a string, as the outline test does.
    CB_OBJECT(CBPrefsExtraPagesWindow)

public:
    void addAdditionalMetadata() override
    {
        // The tens decide the place: 45 rounds down to 40 and becomes its child, while 120 is
        // itself a multiple of ten and stands at the top level. The order of appending does not
        // matter, as the outline is sorted by number.
        allItems().append(CBPrefItem::initWithLabel(QStringLiteral("Extra Sorting"), 45));
        allItems().append(CBPrefItem::initWithLabel(QStringLiteral("Filename Parsing"), 120));
        allItems().append(CBPrefItem::initWithLabel(QStringLiteral("Too Low"), 5));
    }
};

} // namespace

CB_REGISTER_CLASS(CBPrefsExtraPagesWindow, CBPreferences2ControllerBase) {}

namespace {

class CBPreferencesWindowTest : public CBPreferencesFixture
{
public:
    // The window shown (offscreen), so its layout gives the page area its size.
    CBPreferences2ControllerBase* openShown(const QString& className = QStringLiteral("CBPreferences2ControllerBase"))
    {
        // The page is already built when openWindow returns. Activating the layout after show
        // applies the sizes at once, so the tests can compare geometry without waiting for events.
        CBPreferences2ControllerBase* opened = openWindow(className);
        opened->window()->show();
        opened->window()->layout()->activate();
        return opened;
    }

    // Finds a control anywhere below the page area by its object name, which for most rows is the
    // preference key. The result is null when the name is absent or belongs to another widget
    // type, so callers check it before use.
    template<typename T = QWidget>
    T* control(const QString& name) const
    {
        return window->screen()->findChild<T*>(name);
    }

    // "ID label" for each page, children indented, as the outline shows them.
    static QStringList outlineLines(const CBPreferences2ControllerBase::Items& items, const QString& indent = {})
    {
        QStringList lines;
        for (const auto& item : items) {
            lines.append(indent + item->idNumber() + u' ' + item->label());
            lines += outlineLines(item->children(), indent + QStringLiteral("  "));
        }
        return lines;
    }

    // Reads what the view is given, level by level in column 0, with the same two-space indent as
    // outlineLines. The model's text has no IDs, so the two lists differ by the leading numbers
    // alone.
    static QStringList modelLines(const QAbstractItemModel* model, const QModelIndex& parent = {}, const QString& indent = {})
    {
        QStringList lines;
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            lines.append(indent + index.data().toString());
            lines += modelLines(model, index, indent + QStringLiteral("  "));
        }
        return lines;
    }
};

TEST_F(CBPreferencesWindowTest, TheOutlineHoldsThePagesByIDWithSubclassPagesUnderTheLowerTenAndNoneBelowTen)
{
    openWindow(QStringLiteral("CBPrefsExtraPagesWindow"));
    // Pages come in numeric order, not text order: "100" follows "90". The added 45 comes after
    // the built-in 43, and the page numbered 5 is missing altogether.
    const QStringList expected = {
        "10 Behaviour",        "  11 User Defined Fields",  "  12 Finding Images Online",
        "20 Customization",    "30 Add / Update Albums Automatically",
        "40 Sorting / AutoCap / Index", "  41 Recognized Articles", "  42 Auto Capitalization",
        "  43 Index Field",    "  45 Extra Sorting",         "50 Check for Software Updates",
        "60 Barcode Scanning", "70 Folders",                 "90 Loan Management",
        "100 Backup",          "120 Filename Parsing",
    };
    EXPECT_EQ(outlineLines(window->dataSource()), expected);
    // The outline shows the same pages, every row open.
    QStringList shown;
    // Removes the number and the space after it but keeps the indent, so "  11 User Defined
    // Fields" becomes "  User Defined Fields". This works because no label contains digits.
    for (const QString& line : expected)
        shown.append(QString(line).remove(QRegularExpression(QStringLiteral("\\d+ "))));
    EXPECT_EQ(modelLines(window->prefMenu()->model()), shown);
    // Row 3 is the fourth top-level page, 40, whose children include the added one.
    EXPECT_TRUE(window->prefMenu()->isExpanded(window->prefMenu()->model()->index(3, 0)));
    // The flat list is only a collecting place: once the tree is made from it, it is left empty,
    // and the pages are reached through dataSource and itemWithID.
    EXPECT_TRUE(window->allItems().isEmpty());
    EXPECT_EQ(window->itemWithID(QStringLiteral("5")), nullptr);
    // The first page shows.
    EXPECT_EQ(window->currentScreen(), "10");
    EXPECT_EQ(window->screenLabel()->text(), "Behaviour");
    EXPECT_EQ(window->prefMenu()->currentIndex().row(), 0);
}

// What a person sees: the preferences image stands before the clicked row only, and follows the
// selection.
TEST_F(CBPreferencesWindowTest, OnlyTheSelectedOutlineRowShowsThePreferencesImage)
{
    openWindow();
    QTreeView* outline = window->prefMenu();
    // The outline must be on show before it is grabbed or clicked, since the test relies on the
    // rows' laid-out positions.
    window->window()->show();
    // Pixels of the image's dark grey in the place before a row's label.
    const auto imagePixels = [outline](const QModelIndex& index) {
        const QImage shown = outline->viewport()->grab().toImage();
        const QRect row = outline->visualRect(index);
        // Counts within a strip 16 pixels wide, starting 4 pixels in from the row's left edge.
        // Each colour channel may differ by up to 11, which lets blended edge pixels count too.
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left() + 4; x < row.left() + 20; ++x) {
                const QColor colour = shown.pixelColor(x, y);
                if (std::abs(colour.red() - 0x4a) < 12 && std::abs(colour.green() - 0x4f) < 12 && std::abs(colour.blue() - 0x57) < 12)
                    ++count;
            }
        return count;
    };
    const QModelIndex first = outline->model()->index(0, 0);
    const QModelIndex other = outline->model()->index(1, 0);
    ASSERT_TRUE(outline->selectionModel()->isSelected(first));
    // More than 30 matching pixels are asked for, so a few stray dark ones cannot pass for the
    // image, while an unselected row must have none at all.
    EXPECT_GT(imagePixels(first), 30);
    EXPECT_EQ(imagePixels(other), 0);
    // A real mouse click goes through the view's own selection handling, which a call to
    // selectItem might not show.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(other).center());
    ASSERT_TRUE(outline->selectionModel()->isSelected(other));
    EXPECT_GT(imagePixels(other), 30);
    EXPECT_EQ(imagePixels(first), 0);
}

TEST_F(CBPreferencesWindowTest, EachEntryPointSelectsItsPageAndTheSelectionRebuildsIt)
{
    openWindow();
    // The methods are called by name, so a selector missing from the class's table fails here even
    // if the C++ method exists.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"showOnlineSearch", "30"}, {"showAutoCapitalization", "42"}, {"showRecognizedArticles", "41"},
        {"showFolders", "70"}};
    for (const auto& [selector, page] : cases) {
        SCOPED_TRACE(selector);
        window->performSelector(QLatin1String(selector));
        // The page ID and the heading change at once; the controls of the page follow later, with
        // the rebuild.
        EXPECT_EQ(window->currentScreen(), QLatin1String(page));
        EXPECT_EQ(window->screenLabel()->text(), window->itemWithID(QLatin1String(page))->label());
        // The page is built a moment later, not at once.
        EXPECT_TRUE(window->rebuildPending());
        // Lets the event loop do the delayed build, where the other tests call flushPendingRebuild
        // to have it done straight away.
        EXPECT_TRUE(processEventsUntil([this] { return !window->rebuildPending(); }));
        EXPECT_EQ(window->prefMenu()->selectionModel()->selectedIndexes().size(), 1);
    }
    // The last case left the folders page selected; asking for it again and flushing must still
    // leave its controls in place.
    window->showFolders();
    window->flushPendingRebuild();
    EXPECT_TRUE(control(kPreferencesBackupFolder));
}

TEST_F(CBPreferencesWindowTest, EveryPageHasOneControlPerRowInsideThePageArea)
{
    openShown();
    const QRect area = window->screen()->rect();
    ASSERT_GE(area.width(), 620);
    for (const std::shared_ptr<CBPrefItem>& top : window->dataSource()) {
        // Each top-level page is checked along with its children, so the loop reaches both levels
        // of the outline.
        CBPreferences2ControllerBase::Items pages{top};
        pages += top->children();
        for (const std::shared_ptr<CBPrefItem>& page : pages) {
            SCOPED_TRACE(page->idNumber().toStdString());
            showPage(page->idNumber());
            int headers = 0;
            // The row table covers all the pages in one list, so the rows of the page on show are
            // picked out by their screen ID.
            for (const _CBPrefMetadata& row : CBPreferences2ControllerBase::baseRows(QStringLiteral("Album"))) {
                if (row.screenID != page->idNumber())
                    continue;
                // The last key of a row is the object name of its control. Exactly one match is
                // wanted: none means the row was not built, and two mean that controls of an
                // earlier build were left behind or a name is shared.
                if (!row.keys.isEmpty()) {
                    EXPECT_EQ(window->screen()->findChildren<QWidget*>(row.keys.last()).size(), 1)
                        << row.keys.last().toStdString();
                }
                headers += row.controlType == CBPrefGroupBox;
            }
            // This search goes below the direct children too, so a group box inside an embedded
            // view would also be counted and break the match with the header rows.
            EXPECT_EQ(window->screen()->findChildren<QGroupBox*>().size(), headers);
            // Nothing reaches past the page area's right or bottom edge.
            for (QWidget* widget : window->screen()->findChildren<QWidget*>()) {
                // Hidden widgets, scroll bars and the contents of parts not on show have no
                // meaningful place on the page, so they are passed over.
                if (widget->isHidden() || widget->inherits("QScrollBar") || !widget->parentWidget()->isVisible())
                    continue;
                // A nested widget's position is relative to its parent, so it is mapped to the
                // page area first. A frame passes when its top-left corner lies in the area and
                // its last line is not below it.
                const QRect frame(widget->mapTo(window->screen(), QPoint(0, 0)), widget->size());
                EXPECT_TRUE(area.contains(frame.topLeft()) && frame.bottom() <= area.bottom())
                    << widget->objectName().toStdString() << " " << frame.y() << "+" << frame.height();
            }
        }
    }
    // Software updates have nothing to set here: the page says why, and offers nothing to press.
    showPage(QStringLiteral("50"));
    EXPECT_EQ(window->screenLabel()->text(), "Check for Software Updates");
    // One label in all is expected below the page area, so the note cannot come with a second text
    // or a caption.
    const QList<QLabel*> notes = window->screen()->findChildren<QLabel*>();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first()->isVisible());
    EXPECT_TRUE(notes.first()->text().contains(QLatin1String("package manager"))) << notes.first()->text().toStdString();
    EXPECT_TRUE(window->screen()->findChildren<QAbstractButton*>().isEmpty());
}

TEST_F(CBPreferencesWindowTest, BehaviourHasThreeGroupBoxesAroundTheirRowsAndTheSyncBoxOutside)
{
    openShown();
    ASSERT_EQ(window->currentScreen(), "10");
    const QList<QGroupBox*> boxes = groupBoxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0]->title(), "Ask for confirmation");
    EXPECT_EQ(boxes[1]->title(), "After editing a album");
    EXPECT_EQ(boxes[2]->title(), "When dropping a cover image:");
    // A widget's geometry is given in its parent's coordinates, so it can be held against the
    // box's own rectangle once the parent is known to be that box. A missing control gives false,
    // not a crash.
    auto inBox = [&](QGroupBox* box, const QString& key) {
        QWidget* widget = control(key);
        return widget && widget->parentWidget() == box && box->rect().contains(widget->geometry());
    };
    EXPECT_TRUE(inBox(boxes[0], kPreferencesConfirmOnRemove));
    EXPECT_TRUE(inBox(boxes[0], kPreferencesConfirmOnCancel));
    EXPECT_TRUE(inBox(boxes[1], kPreferencesAfterEditing));
    EXPECT_TRUE(inBox(boxes[2], kPreferencesDroppingCoverImage));
    EXPECT_EQ(control(kPreferencesAfterEditing)->findChildren<QRadioButton*>().size(), 2);
    EXPECT_EQ(control(kPreferencesDroppingCoverImage)->findChildren<QRadioButton*>().size(), 3);
    QWidget* sync = control(QStringLiteral("kPreferencesShowViewCollection"));
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->parentWidget(), window->screen());
    // Stacked in order, each box below the last, the sync box below them all.
    EXPECT_LT(boxes[0]->geometry().bottom(), boxes[1]->y());
    EXPECT_LT(boxes[1]->geometry().bottom(), boxes[2]->y());
    EXPECT_LE(boxes[2]->geometry().bottom(), sync->y());
    // The two check boxes stack inside their box, one under the other.
    EXPECT_LT(control(kPreferencesConfirmOnRemove)->y(), control(kPreferencesConfirmOnCancel)->y());
    // The box is 20 for its title plus 20 and a gap of 6 for each of its two rows, 72 in all. It
    // grows with the rows put in it, so a third check box would make it 98.
    EXPECT_EQ(boxes[0]->height(), 20 + 2 * (20 + 6));
}

TEST_F(CBPreferencesWindowTest, FoldersBoxGrowsAroundTheRadioGroupAndThePathBoxAndTheOtherPathsStandAlone)
{
    openShown();
    window->showFolders();
    window->flushPendingRebuild();
    const QList<QGroupBox*> boxes = groupBoxes();
    ASSERT_EQ(boxes.size(), 1);
    QGroupBox* box = boxes[0];
    EXPECT_EQ(box->title(), "Save image files in:");
    QWidget* radio = control(kPreferencesSaveImageIn);
    // The object name with "Box" at its end is the container of a path row; the plain key names
    // the line edit inside it and the key with "Browse" the button.
    QWidget* imageFolder = control(kPreferencesSaveImageFolder + QStringLiteral("Box"));
    ASSERT_TRUE(radio && imageFolder);
    EXPECT_EQ(radio->parentWidget(), box);
    EXPECT_EQ(imageFolder->parentWidget(), box);
    // The title takes 20, and the radio group and the path box take 45 and a gap of 6 each: 20 +
    // 51 + 51 = 122.
    EXPECT_EQ(box->height(), 20 + (45 + 6) + (45 + 6));
    EXPECT_TRUE(box->rect().contains(radio->geometry()));
    // The path box is wider than the group (700 against 620) but borderless: what it shows, the
    // field and its Browse button, lies inside the group.
    EXPECT_GE(imageFolder->y(), 0);
    EXPECT_LE(imageFolder->geometry().bottom(), box->rect().bottom());
    QWidget* browse = imageFolder->findChild<CBPrefButton*>();
    ASSERT_TRUE(browse);
    // The button is a child of the path box and not of the group, so its corner is mapped to the
    // group's coordinates before the comparison.
    EXPECT_TRUE(box->rect().contains(QRect(browse->mapTo(box, QPoint(0, 0)), browse->size())));
    EXPECT_LT(radio->geometry().bottom(), imageFolder->y());
    for (const QString& key : {kPreferencesUserTemplateFolder, kPreferencesBackupFolder}) {
        QWidget* alone = control(key + QStringLiteral("Box"));
        ASSERT_TRUE(alone);
        EXPECT_EQ(alone->parentWidget(), window->screen());
        EXPECT_GT(alone->y(), box->geometry().bottom());
        EXPECT_TRUE(alone->findChild<CBPrefButton*>());
        // A read-only field leaves the Browse panel as the way to change the path on the page.
        EXPECT_TRUE(alone->findChild<QLineEdit*>(key)->isReadOnly());
    }
}

TEST_F(CBPreferencesWindowTest, EachTypeAdvancesByItsOwnHeight)
{
    openShown();
    struct Case
    {
        int type;
        QStringList titles;
        int advance;
    };
    // Each sum is the height of the control, any extra space its type asks for, and the 3 that
    // ends every row. Three radio buttons give 3 * 20 + 5 + 3 = 68. An embedded view with an
    // unknown name adds no height of its own, so 13 is left, and an unknown type still moves the
    // next row down by 53.
    const QList<Case> cases = {
        {CBPrefCheckBox, {"Check"}, 20 + 3},
        {CBPrefRadioGroup, {"One", "Two"}, 2 * 20 + 5 + 3},
        {CBPrefRadioGroup, {"One", "Two", "Three"}, 3 * 20 + 5 + 3},
        {CBPrefGroupBox, {"Box"}, 20 + 16 + 3},
        {CBPrefPopUp, {"Pick:"}, 25 + 10 + 3},
        {CBPrefFolderPath, {"Folder:"}, 45 + 10 + 3},
        {CBPrefEmbeddedView, {"noSuchView"}, 10 + 3},
        {CBPrefPushButton, {"Press", "Label", "Note"}, 25 + 10 + 3},
        {CBPrefNumberStepper, {"Count:"}, 20 + 10 + 3},
        {CBPrefNote, {"A note"}, 40 + 10 + 3},
        {CBPrefSpacer, {}, 10 + 3},
        {42, {"Unknown"}, 50 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const _CBPrefMetadata row = CBPrefRow(QStringLiteral("99"), c.type, c.titles, QStringLiteral("kPreferencesTestValue"));
        // The second argument is the row's position, and the result is the distance to the next
        // row, not the new position: a check box placed at 100 gives 23, not 123.
        EXPECT_EQ(window->createControlWithMetadata(row, 100), c.advance);
    }
}

TEST_F(CBPreferencesWindowTest, CheckBoxesWriteTheirDefaultAtOnceAndANegatedRowTheInverse)
{
    openShown();
    defaults().setObject(false, kPreferencesConfirmOnRemove);
    // Builds the page again at once, so the box is made with the default just written.
    window->buildScreen();
    auto* remove = control<QCheckBox>(kPreferencesConfirmOnRemove);
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isChecked());
    remove->click();
    EXPECT_TRUE(defaults().boolForKey(kPreferencesConfirmOnRemove));
    remove->click();
    EXPECT_FALSE(defaults().boolForKey(kPreferencesConfirmOnRemove));
    // A default changed elsewhere shows.
    defaults().setObject(true, kPreferencesConfirmOnRemove);
    // The existing box follows the change; the page is not built again in between.
    EXPECT_TRUE(remove->isChecked());

    _CBPrefMetadata negated = CBPrefRow(QStringLiteral("10"), CBPrefCheckBox, {QStringLiteral("Hide it")},
                                        QStringLiteral("kPreferencesTestShown"));
    // With negate set the box shows the opposite of the stored value: true gives an unchecked box,
    // and the click that checks it stores false.
    negated.negate = true;
    defaults().setObject(true, QStringLiteral("kPreferencesTestShown"));
    window->createControlWithMetadata(negated, 400);
    auto* hide = control<QCheckBox>(QStringLiteral("kPreferencesTestShown"));
    ASSERT_TRUE(hide);
    EXPECT_FALSE(hide->isChecked());
    hide->click();
    // The stored object itself is compared, because a missing value could also read as false
    // through a boolean getter.
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("kPreferencesTestShown")), QVariant(false));
}

TEST_F(CBPreferencesWindowTest, RadioGroupsStoreTagsFromOneAndShowTheStoredTag)
{
    openShown();
    defaults().setObject(2, kPreferencesDroppingCoverImage);
    window->buildScreen();
    QWidget* matrix = control(kPreferencesDroppingCoverImage);
    ASSERT_TRUE(matrix);
    auto* group = matrix->findChild<QButtonGroup*>();
    ASSERT_TRUE(group);
    const QList<QAbstractButton*> cells = group->buttons();
    ASSERT_EQ(cells.size(), 3);
    // The button IDs are the values stored, so they must run from 1 in the order of the rows;
    // counting from 0 would shift every saved choice by one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(group->id(cells[i]), i + 1);
    EXPECT_EQ(group->checkedId(), 2);
    EXPECT_EQ(cells[1]->text(), "Just link to dropped image");
    // The stored tag starts at 2, so clicking the third and then the first button changes the
    // choice each time, storing 3 and then 1.
    for (int i : {2, 0}) {
        cells[i]->click();
        EXPECT_EQ(defaults().integerForKey(kPreferencesDroppingCoverImage), i + 1);
    }
}

// A user who never chose shows the choice the program acts on: the selection stays where it was
// after editing (only 1 follows), a dropped cover file asks (only 1 and 2 do not), and images are
// stored in the collection's own folder (only 2 with a folder stores elsewhere).
TEST_F(CBPreferencesWindowTest, AFreshUserSeesTheBehaviourTheProgramFollowsChosenInEachRadioGroup)
{
    openShown(QStringLiteral("CBPreferences2Controller"));
    ASSERT_EQ(window->currentScreen(), "10");
    // Each case holds a page, the key of its radio group, the tag expected there and the text of
    // that button. No test code writes these keys beforehand, so the values come from the fresh
    // defaults.
    const struct
    {
        const char* page;
        const QString& key;
        int tag;
        const char* shown;
    } cases[] = {
        {"10", kPreferencesAfterEditing, 2, "Keep current folder selected"},
        {"10", kPreferencesDroppingCoverImage, 3, "Prompt me each time"},
        {"70", kPreferencesSaveImageIn, 1, "Internal Image Folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        showPage(QLatin1String(c.page));
        QWidget* matrix = control(c.key);
        ASSERT_TRUE(matrix);
        auto* group = matrix->findChild<QButtonGroup*>();
        ASSERT_TRUE(group);
        // Asserted before the text is read, since a group with no choice has no checked button to
        // ask.
        ASSERT_TRUE(group->checkedButton()) << "no option chosen";
        EXPECT_EQ(group->checkedId(), c.tag);
        EXPECT_EQ(group->checkedButton()->text(), c.shown);
        // The stored number must agree with the button on show, so that code reading the default
        // acts on the same choice the user sees.
        EXPECT_EQ(defaults().integerForKey(c.key), c.tag);
    }
    // Starts as false, so true can only have been set by the call. It ties the tag 1 shown on the
    // folders page to where images are really stored.
    bool internal = false;
    CBImageStorage::storageFolder(&internal);
    EXPECT_TRUE(internal);
}

TEST_F(CBPreferencesWindowTest, IndexRowsAndTheLoanPeriodWriteTheOpenCollectionAndTheRestTheUserDefaults)
{
    openShown();
    // The index number is 7 in the user defaults and 5 in the collection, so a row that reads or
    // writes the wrong store is found out by its number.
    defaults().setObject(14, kPreferencesLoansNrDays);
    defaults().setObject(7, kPreferencesIndexNumber);
    defaults().setObject(false, kPreferencesAutoIncrementIndexNumber);
    document->setPreference(5, kPreferencesIndexNumber);
    document->setPreference(false, kPreferencesAutoIncrementIndexNumber);

    showPage(QStringLiteral("43"));
    auto* next = control<QLineEdit>(QStringLiteral("currentIndexNumber"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), "5") << "the collection's number, not the user default";
    next->setFocus();
    // Selecting the old text first makes the typing replace it; otherwise the 42 would be added to
    // the 5. Return then commits the entry.
    next->selectAll();
    QTest::keyClicks(next, QStringLiteral("42"));
    QTest::keyClick(next, Qt::Key_Return);
    EXPECT_EQ(document->preferenceForKey(kPreferencesIndexNumber), QVariant(42));
    // The stepper continues from the number just committed, 42 to 43, and updates both the
    // collection and the text field.
    control(QStringLiteral("currentIndexNumberStepper"))->findChild<QToolButton*>(QStringLiteral("stepUp"))->click();
    EXPECT_EQ(document->preferenceForKey(kPreferencesIndexNumber), QVariant(43));
    EXPECT_EQ(next->text(), "43");
    auto* increment = control<QCheckBox>(QStringLiteral("autoIncrementIndexNumber"));
    const bool wasOn = document->preferenceForKey(kPreferencesAutoIncrementIndexNumber).toBool();
    EXPECT_EQ(increment->isChecked(), wasOn);
    increment->click();
    EXPECT_EQ(document->preferenceForKey(kPreferencesAutoIncrementIndexNumber).toBool(), !wasOn);
    EXPECT_EQ(defaults().integerForKey(kPreferencesIndexNumber), 7);
    // The click above turned the collection's setting on, so a default that is still false shows
    // the two are kept apart.
    EXPECT_FALSE(defaults().boolForKey(kPreferencesAutoIncrementIndexNumber));

    // Loans read their period from the collection, so that is where the row writes it.
    showPage(QStringLiteral("90"));
    auto* period = control<QLineEdit>(QStringLiteral("loansNrDays"));
    ASSERT_TRUE(period);
    // The test gives the collection no loan period, and the row shows the 14 set in the user
    // defaults. The edit below is stored in the collection and leaves that 14 alone.
    EXPECT_EQ(period->text(), "14");
    period->setText(QStringLiteral("21"));
    // Setting the text from code does not count as finished editing, so Return is needed to have
    // the value stored.
    QTest::keyClick(period, Qt::Key_Return);
    EXPECT_EQ(document->preferenceForKey(kPreferencesLoansNrDays).toInt(), 21);
    EXPECT_EQ(defaults().integerForKey(kPreferencesLoansNrDays), 14);
    control<QCheckBox>(kPreferencesNotifyOverdueLoans)->click();
    // Comparing the default with the box after the click holds whether the box started on or off.
    EXPECT_EQ(defaults().objectForKey(kPreferencesNotifyOverdueLoans).toBool(),
              control<QCheckBox>(kPreferencesNotifyOverdueLoans)->isChecked());

    // The backup days are an ordinary user default.
    showPage(QStringLiteral("100"));
    auto* days = control<QLineEdit>(kPreferencesBackupDays);
    ASSERT_TRUE(days);
    days->setText(QStringLiteral("9"));
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(defaults().integerForKey(kPreferencesBackupDays), 9);
    auto* note = window->screen()->findChild<QTextEdit*>();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->toPlainText().startsWith(QStringLiteral("Note: external files")));
}

TEST_F(CBPreferencesWindowTest, FolderBrowseStoresTheChosenFolderOnOKAndNothingOnCancel)
{
    openShown();
    window->showFolders();
    window->flushPendingRebuild();
    // A known old folder lets the cancelled panel be told from one that stored something or
    // cleared the value.
    defaults().setObject(QStringLiteral("/old/backups"), kPreferencesBackupFolder);
    auto* browse = control<CBPrefButton>(kPreferencesBackupFolder + QStringLiteral("Browse"));
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->currentMetadataValue(), kPreferencesBackupFolder);
    EXPECT_EQ(browse->text(), "Browse");

    runner().answerPanelCancel();
    browse->click();
    runner().deliverPendingSheets();
    EXPECT_EQ(defaults().stringForKey(kPreferencesBackupFolder), "/old/backups");

    // The panel returns two paths and the last one is stored, which is why "/first" appears
    // nowhere afterwards.
    runner().answerPanel({QStringLiteral("/first"), QStringLiteral("/new/backups")});
    browse->click();
    runner().deliverPendingSheets();
    EXPECT_EQ(defaults().stringForKey(kPreferencesBackupFolder), "/new/backups");
    EXPECT_EQ(control<QLineEdit>(kPreferencesBackupFolder)->text(), "/new/backups");
    // Both clicks count as waits, the cancelled one too, so index 1 is the panel that was
    // accepted. It is run as a sheet on the window.
    ASSERT_EQ(runner().waits().size(), 2);
    EXPECT_EQ(runner().waits()[1].kind, CBModalWaitKind::OpenPanel);
    EXPECT_TRUE(runner().waits()[1].sheet);

    // The embedded views' buttons go by tag: 1 templates, 2 images, anything else nowhere.
    const std::vector<std::pair<int, QString>> tags = {{1, kPreferencesUserTemplateFolder},
                                                       {2, kPreferencesSaveImageFolder}};
    for (const auto& [tag, key] : tags) {
        runner().answerPanel({QStringLiteral("/chosen/%1").arg(tag)});
        window->browseForFolder(tag);
        runner().deliverPendingSheets();
        EXPECT_EQ(defaults().stringForKey(key), QStringLiteral("/chosen/%1").arg(tag));
    }
    // Both folders are remembered as the loop left them, "/chosen/1" and "/chosen/2", to be
    // compared after the tag that belongs to neither.
    const QVariantMap before = {{kPreferencesUserTemplateFolder, defaults().objectForKey(kPreferencesUserTemplateFolder)},
                                {kPreferencesSaveImageFolder, defaults().objectForKey(kPreferencesSaveImageFolder)}};
    runner().answerPanel({QStringLiteral("/chosen/3")});
    window->browseForFolder(3);
    runner().deliverPendingSheets();
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(defaults().objectForKey(it.key()), it.value());
}

TEST_F(CBPreferencesWindowTest, ARowForAGroupBoxWithNoneOpenIsNotShown)
{
    openShown();
    showPage(QStringLiteral("20"));
    // The final true marks the row as one that belongs inside a group box, and the page on show,
    // 20, leaves no such box open.
    const _CBPrefMetadata orphan =
        CBPrefRow(QStringLiteral("20"), CBPrefCheckBox, {QStringLiteral("Lost")}, QStringLiteral("kPreferencesLost"), true);
    // The row still takes up its usual 20 + 3, so the rows after it keep their places although no
    // control is made.
    EXPECT_EQ(window->createControlWithMetadata(orphan, 3), 23);
    EXPECT_FALSE(control(QStringLiteral("kPreferencesLost")));
}

TEST_F(CBPreferencesWindowTest, ArticlesAreAddedTrimmedInLowerCaseAndARepeatIsRefusedWithItsTextKept)
{
    // The list is stored before the window opens, so the table starts with these two words.
    defaults().setObject(QStringList{QStringLiteral("a"), QStringLiteral("an")}, kPreferencesTitleSort);
    openShown();
    window->showRecognizedArticles();
    window->flushPendingRebuild();
    ASSERT_TRUE(window->sortTitleView());
    EXPECT_EQ(window->sortTitleView()->parentWidget(), window->screen());
    EXPECT_TRUE(window->sortTitleView()->isVisibleTo(window->screen()));
    QLineEdit* input = window->sortTitleInput();
    ASSERT_TRUE(input);

    // The newline at the end is trimmed like the spaces, and the word is stored as "the" after the
    // existing two. The field is emptied, ready for the next one.
    input->setText(QStringLiteral("  The \n"));
    window->performSelector(QStringLiteral("addSortTitle:"));
    EXPECT_EQ(defaults().objectForKey(kPreferencesTitleSort).toStringList(),
              QStringList({QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("the")}));
    EXPECT_EQ(input->text(), QString());

    // The comparison is made after lower-casing, so "THE" counts as the "the" already stored. The
    // text stays in the field and neither the list nor the table grows.
    input->setText(QStringLiteral("THE"));
    window->performSelector(QStringLiteral("addSortTitle:"));
    EXPECT_EQ(defaults().objectForKey(kPreferencesTitleSort).toStringList().size(), 3);
    EXPECT_EQ(input->text(), "THE");
    EXPECT_EQ(window->sortTitleTable()->model()->rowCount(), 3);

    // Another page takes the view off the page area, and the articles page shows it again.
    showPage(QStringLiteral("10"));
    // The page area is rebuilt for each page, but the shared view has to outlive that: it is moved
    // to another parent, not deleted, so the same widget can come back.
    EXPECT_NE(window->sortTitleView()->parentWidget(), window->screen());
    showPage(QStringLiteral("41"));
    EXPECT_EQ(window->sortTitleView()->parentWidget(), window->screen());
}

TEST_F(CBPreferencesWindowTest, DraggingSeveralArticlesMovesTheLastOfThem)
{
    defaults().setObject(QStringList{QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("the"), QStringLiteral("de")},
                         kPreferencesTitleSort);
    openShown();
    window->showRecognizedArticles();
    window->flushPendingRebuild();
    auto* list = qobject_cast<QWidget*>(window->sortTitleTable()->parent());
    CBPrefWordList* words = nullptr;
    // Climbs from the table's parent until it meets the word list component. If there is none, the
    // pointer stays null and the assertion stops the test.
    for (QWidget* up = list; up && !words; up = up->parentWidget())
        words = dynamic_cast<CBPrefWordList*>(up);
    ASSERT_TRUE(words);
    // The caller owns the drag data, hence the smart pointer; acceptDrop just gets to look at it.
    std::unique_ptr<QMimeData> dragged(words->writeRowsWithIndexes({0, 1}));
    // Row 4 is the place after the last word. Of the dragged rows 0 and 1 only the last, "an",
    // moves: a, an, the, de becomes a, the, de, an.
    ASSERT_TRUE(words->acceptDrop(dragged.get(), 4));
    EXPECT_EQ(defaults().objectForKey(kPreferencesTitleSort).toStringList(),
              QStringList({QStringLiteral("a"), QStringLiteral("the"), QStringLiteral("de"), QStringLiteral("an")}));
}

TEST_F(CBPreferencesWindowTest, ThePhoneScannerPageOpensThePhoneScannerWindow)
{
    openShown();
    ASSERT_TRUE(CBPreferences2ControllerBase::canOpenTAVPelloSettings());
    showPage(QStringLiteral("60"));
    ASSERT_TRUE(window->pelloView());
    EXPECT_EQ(window->pelloView()->parentWidget(), window->screen());
    QList<QPushButton*> buttons = window->pelloView()->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton* button : buttons)
        EXPECT_TRUE(button->isEnabled());
    // Queued beforehand, this ends the modal window with 0 as soon as it runs, so the call below
    // returns.
    runner().answerWindow([](QWidget*) { return 0; });
    window->performSelector(QStringLiteral("openTAVPelloSettings:"));
    ASSERT_EQ(runner().waits().size(), 1);
    // The kind tells a window run modally from a file panel; one wait in all means that the action
    // opened a single window.
    EXPECT_EQ(runner().waits()[0].kind, CBModalWaitKind::Window);
    EXPECT_EQ(runner().waits()[0].title, QStringLiteral("TAV Pello"));
}

TEST_F(CBPreferencesWindowTest, TheAddAndUpdateSettingsOpenWithBothPartsAndAreKept)
{
    openWindow();
    QList<CBAddUpdateWindowController*> shown;
    for (int i = 0; i < 2; ++i) {
        // The answer runs while the modal window is up, which is the moment to look at its layout.
        // The controller's address is kept to compare the two openings.
        runner().answerWindow([this, &shown](QWidget*) {
            shown.append(window->addUpdateWindowController());
            EXPECT_FALSE(shown.last()->isUpdateOnlyLayout());
            return 0;
        });
        window->openAddUpdateSettings();
    }
    // Checked before the entries are read, as it shows that both answers really ran.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0]);
    // The same address twice means the controller is kept and reused between openings instead of
    // being made again.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0]->rootDocument(), document.get());
}

TEST_F(CBPreferencesWindowTest, TheDelegateKeepsItsNewPreferencesWindowWhenTheOldOneGoes)
{
    // Counts by object name over all the application's widgets, hidden ones too, so a window that
    // was merely closed and not deleted would still be found.
    auto preferenceWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::allWidgets())
            count += widget->objectName() == u"preferencesWindow";
        return count;
    };
    delegate.loadPreferencesController();
    EXPECT_EQ(preferenceWindows(), 1);
    // The old window goes and tells the delegate to release its window: the new one must stay.
    delegate.loadPreferencesController();
    // The test runs no event loop before counting, so the old window must be gone by the time the
    // call returns; one only marked for later deletion could still be counted.
    EXPECT_EQ(preferenceWindows(), 1);
    delegate.releasePreferences();
    // An explicit release does remove the window, so the count of 1 above is not due to a release
    // that does nothing.
    EXPECT_EQ(preferenceWindows(), 0);
}

} // namespace
