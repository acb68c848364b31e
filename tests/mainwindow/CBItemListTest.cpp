/*
 * Feeds synthetic key, mouse and paint input to the list and table views and compares what comes
 * back with fixed expectations. Recording doubles take the place of the list's key owner and of
 * the search queue, so a key press shows up as a word in a list or as a count. The shared fixture
 * puts a list over five rows into a window, and which window the owner reports decides whether
 * keys go to the owner. Page layout is checked twice: as plain arithmetic, and by reading pixels
 * from a painted image.
 */
#include "mainwindow/CBOutlineMainList.h"

#include "platform/CBArrayController.h"
#include "shell/CBApplication.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

// The item list: its keys in the main window and in the add window's search list, page breaks on
// whole rows, printing, the remembered expanded folders and select-all within a folder.

namespace {

// Each command adds one word to calls, so a single comparison checks which commands ran, how often
// and in what order.
struct RecordingOwner : CBListKeyOwner
{
    // Tests point this at the list's own window, at another window or at null; the list hands its
    // keys to the owner only in the first case.
    QWidget* window = nullptr;
    QStringList calls;
    QWidget* ownerWindow() const override { return window; }
    void cancelCurrentEditingPopup() override { calls << QStringLiteral("cancel"); }
    void commitCurrentEditingPopup() override { calls << QStringLiteral("commit"); }
    void editSelectedRootItems() override { calls << QStringLiteral("edit"); }
    void focusQuickSearchField() override { calls << QStringLiteral("search"); }
    void selectRandom() override { calls << QStringLiteral("random"); }
};

// Counts removals instead of making them, so a key that removed twice would be noticed as well as
// one that did nothing.
struct RecordingQueue : CBSearchQueueList
{
    int removals = 0;
    void removeSelectedSearch() override { ++removals; }
};

// Rows whose UserRole text is set stand for folders of that title.
class FolderList : public CBOutlineMainList
{
protected:
    QString folderTitleAtIndex(const QModelIndex& index) const override
    {
        // The title sits on column 0, so an index from another column of the row still finds its
        // folder. Rows without the role give a null string, which marks them as no folder.
        const QVariant title = index.siblingAtColumn(0).data(Qt::UserRole);
        return title.isValid() ? title.toString() : QString();
    }
};

// The caller owns the new item until it is appended to a model or to a parent item, which then
// deletes it.
QStandardItem* folder(const QString& title)
{
    auto* item = new QStandardItem(title);
    item->setData(title, Qt::UserRole);
    return item;
}

// Answers whether the key was left to the tree view (which ignores keys it has no use for).
bool sendKey(QWidget* view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(view, &event);
    // Qt passes an ignored key press on to the parent widget. The fixture's parent is a plain
    // QWidget, which ignores it too, so the event is still unaccepted when it comes back here.
    return !event.isAccepted();
}

// Allows each channel to differ by less than 30, enough for small drawing differences. The row
// colours used below differ by at least 120 in some channel, so one cannot pass for another.
bool colorsNear(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 && std::abs(a.blue() - b.blue()) < 30;
}

// Gives each test a fresh window, list, model and owner, with the owner naming the list's window;
// tests that need another setting change it themselves.
class CBItemListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The layout makes the window the list's parent, and it is this window that the list is in
        // when keys are handed out.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&list);
        for (int i = 0; i < 5; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("Album %1").arg(i)));
        list.setModel(&model);
        owner.window = &window;
        list.setKeyOwner(&owner);
        window.resize(400, 300);
    }

    // Declared before the list, so destroyed after it: the list leaves its parent first. In the
    // other order the window would delete a child that is a member and not on the heap.
    QWidget window;
    FolderList list;
    QStandardItemModel model;
    RecordingOwner owner;
};

} // namespace

// Runs each key through the list and checks two results: the commands the owner received and
// whether the event was left unaccepted for the view.
TEST_F(CBItemListTest, KeysInTheMainWindow)
{
    struct Case
    {
        const char* name;
        int editingListMode;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The text the key press carries, given apart from the key code because a key handler can
        // look at either.
        QString text;
        QStringList calls;
        bool reachesView;
    };
    // The editing mode changes what a key means: Return gives edit with mode 0 and commit with
    // mode 1. Ctrl+F and Ctrl+R do both things, calling the owner and still reaching the view.
    const QList<Case> cases = {
        {"Escape, editing off: swallowed", 0, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), {}, false},
        {"Tab, editing off: swallowed", 0, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), {}, false},
        {"Escape, editing on: cancels the popup", 1, Qt::Key_Escape, Qt::NoModifier, {}, {"cancel"}, false},
        {"Tab, editing on: cancels the popup", 1, Qt::Key_Tab, Qt::NoModifier, {}, {"cancel"}, false},
        {"Return, editing off: edits the selection", 0, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), {"edit"}, false},
        {"Enter, editing off: edits the selection", 0, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), {"edit"}, false},
        {"Return, editing on: commits the popup", 1, Qt::Key_Return, Qt::NoModifier, {}, {"commit"}, false},
        {"Ctrl+F: quick search, then the view", 0, Qt::Key_F, Qt::ControlModifier, {}, {"search"}, true},
        {"Ctrl+R: random, then the view", 0, Qt::Key_R, Qt::ControlModifier, {}, {"random"}, true},
        {"plain F: the view only", 0, Qt::Key_F, Qt::NoModifier, {}, {}, true},
    };
    for (const Case& c : cases) {
        // The owner lives through all the cases, so a call left from the case before would spoil
        // the comparison.
        owner.calls.clear();
        list.setEditingListMode(c.editingListMode);
        EXPECT_EQ(sendKey(&list, c.key, c.modifiers, c.text), c.reachesView) << c.name;
        EXPECT_EQ(owner.calls, c.calls) << c.name;
    }
}

TEST_F(CBItemListTest, OutsideItsWindowTheKeysAreTheViews)
{
    QWidget elsewhere;
    // The owner now names a window that does not hold the list, so Return and Ctrl+F, which reach
    // the owner in the test above, must leave it untouched.
    owner.window = &elsewhere;
    sendKey(&list, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    sendKey(&list, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST_F(CBItemListTest, DeletingKeysInTheSearchQueueList)
{
    RecordingQueue queue;
    list.setSearchQueueList(&queue);
    // With no owner window the list does not count as the main window's, and the deleting keys go
    // to the queue instead.
    owner.window = nullptr;
    sendKey(&list, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    sendKey(&list, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    // One removal for Backspace and one for Delete.
    EXPECT_EQ(queue.removals, 2);
    // A deleting character from another key is swallowed; other characters reach the view.
    EXPECT_FALSE(sendKey(&list, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x7F))));
    // The 0x7F character alone removes nothing; the key code has to be a deleting key as well.
    EXPECT_EQ(queue.removals, 2);
    sendKey(&list, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(queue.removals, 2);
}

// The bottom is the top plus as many whole rows of 21 as fit. From 50 to 150 there is room for
// 100, so four rows or 84, ending at 134; from 210 to 620.5 there is room for 410.5, so 19 rows or
// 399, ending at 609.
TEST(CBItemListPages, PagesEndOnWholeRows)
{
    struct Case
    {
        // Top and bottom are positions in the same coordinates, not heights. A bottom equal to the
        // top means that no row fits.
        double top, proposed, bottom;
    };
    const QList<Case> cases = {
        {0, 100, 84},   // four rows of 21
        {0, 105, 105},  // exactly five
        {50, 150, 134}, // rows count from the page's top
        {0, 20, 0},     // not one whole row
        {210, 620.5, 609},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CBOutlineMainList::adjustPageHeightNew(c.top, c.proposed, 0.2), c.bottom)
            << c.top << " " << c.proposed;
    EXPECT_DOUBLE_EQ(CBOutlineMainList::heightAdjustLimit(), 0.2);
    // The plain table view breaks its pages by the same rule: 100 holds four rows, so 84.
    EXPECT_DOUBLE_EQ(CBTableView::adjustPageHeightNew(0, 100, 0.2), 84);
}

TEST_F(CBItemListTest, PrintingWritesEveryRowAndClearsTheSelection)
{
    // Adds 195 rows to the fixture's five.
    for (int i = 5; i < 200; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("Album %1").arg(i)));
    window.show();
    // Something has to be selected beforehand, or the check for an empty selection at the end
    // would pass whatever printing did.
    list.selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    CBApplication* application = CBApplication::sharedApplication();
    // Font and size are noted before printing, since both must be the same again afterwards.
    const QFont before = application->defaultFont();
    const QSize size = list.size();

    // The folder and the PDF in it are removed when this goes out of scope.
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("list.pdf")));
    list.print(printer);

    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Pages are counted in the raw bytes. The search for a page object also hits the page tree
    // nodes, whose type merely adds an s, so those are subtracted: five hits with one tree node
    // among them mean four pages.
    const QByteArray bytes = pdf.readAll();
    // 200 rows do not fit on one landscape page at 60 per cent.
    EXPECT_GT(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1);
    EXPECT_TRUE(list.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(application->defaultFont(), before);
    EXPECT_EQ(list.size(), size);
}

TEST_F(CBItemListTest, EachPrintedPageStartsWithTheHeaderAndAWholeRow)
{
    // Rows coloured by number, so a page shows which row it starts with.
    model.clear();
    // Three colours in turn, and pages of ten rows: the pages start with rows 0, 10 and 20, whose
    // remainders by 3 are 0, 1 and 2. Each page therefore opens with a different colour.
    const QList<QColor> colours = {QColor(200, 40, 40), QColor(40, 40, 200), QColor(40, 160, 40)};
    for (int i = 0; i < 25; ++i) {
        // The text is empty so that no letters cover the pixels sampled later.
        auto* item = new QStandardItem(QString());
        item->setBackground(colours[i % 3]);
        model.appendRow(item);
    }
    // Clearing the model also removed its headers, and the header is part of each page's height.
    model.setHorizontalHeaderLabels({QStringLiteral("Title")});
    window.show();
    // Leaves the rows' own colours as the only row backgrounds.
    list.setAlternatingRowColors(false);
    // The list in the font it prints in.
    QFont printFont = CBApplication::sharedApplication()->defaultFont();
    printFont.setPointSizeF(13);
    list.setFont(printFont);
    const int rowHeight = list.sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    const int headerHeight = list.header()->sizeHint().height() + 4;
    // Room for ten and a half rows under the header: pages of ten rows.
    const int pageHeight = headerHeight + rowHeight * 10 + rowHeight / 2;
    // The pages are painted one below another on a single image, so it is three page heights tall.
    QImage sheet(300, pageHeight * 3, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int page = 0;
    // The callback runs between pages and moves the origin down by one page. 25 rows in tens make
    // three pages, hence two calls.
    const int pages = list.printPages(painter, pageHeight, [&] { painter.translate(0, pageHeight), ++page; });
    // Painting must end before the image is read.
    painter.end();
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(page, 2);
    for (int p = 0; p < 3; ++p) {
        const int top = p * pageHeight + headerHeight;
        // Row 10 p opens the page, its last row is whole and nothing of the next row follows.
        EXPECT_TRUE(colorsNear(sheet.pixelColor(50, top + rowHeight / 2), colours[(10 * p) % 3])) << p;
        // The last page holds just rows 20 to 24, so it has neither a tenth row nor a following
        // one to check.
        if (p < 2) {
            // Samples two pixels above the lower edge of the page's tenth row, where a row cut
            // short would show. On page 0 that is row 9 with colour 0, on page 1 row 19 with
            // colour 1.
            EXPECT_TRUE(colorsNear(sheet.pixelColor(50, top + rowHeight * 9 + rowHeight - 2), colours[(10 * p + 9) % 3])) << p;
            // The half row of space left over must stay blank; a partly drawn eleventh row would
            // colour it.
            EXPECT_EQ(sheet.pixelColor(50, top + rowHeight * 10 + 2), QColor(Qt::white)) << p;
        }
    }
}

TEST_F(CBItemListTest, ExpandedFoldersAreRememberedByTitle)
{
    list.addExpandedFolder(QStringLiteral("Rock"));
    // Adding a title a second time must not give a second entry, or one removal would leave the
    // folder remembered.
    list.addExpandedFolder(QStringLiteral("Rock"));
    list.addExpandedFolder(QStringLiteral("Jazz"));
    EXPECT_EQ(list.expandedFolders(), QStringList({"Rock", "Jazz"}));
    list.removeExpandedFolder(QStringLiteral("Rock"));
    EXPECT_EQ(list.expandedFolders(), QStringList({"Jazz"}));

    // Root → Jazz → (Beatles, Rock), Rock → album; equal titles on different branches share a state.
    model.clear();
    QStandardItem* root = folder(QStringLiteral("Collection"));
    QStandardItem* jazz = folder(QStringLiteral("Jazz"));
    QStandardItem* beatles = folder(QStringLiteral("Beatles"));
    QStandardItem* rock = folder(QStringLiteral("Rock"));
    rock->appendRow(new QStandardItem(QStringLiteral("Album")));
    beatles->appendRow(new QStandardItem(QStringLiteral("Album")));
    jazz->appendRow(beatles);
    jazz->appendRow(rock);
    QStandardItem* otherRock = folder(QStringLiteral("Rock"));
    otherRock->appendRow(new QStandardItem(QStringLiteral("Album")));
    root->appendRow(jazz);
    root->appendRow(otherRock);
    // Items get a valid index only once they belong to a model, and the checks below ask for
    // indexes by item.
    model.appendRow(root);
    // Beatles is left out and must stay closed. Collection is left out too, yet the root must
    // open, or nothing below it would be shown.
    list.setExpandedFolders({QStringLiteral("Jazz"), QStringLiteral("Rock")});

    // The list's own expansion callback, as the main window connects it: locked while replaying.
    QObject::connect(&list, &QTreeView::expanded, &list, [this](const QModelIndex& index) {
        // The suffix makes a leak visible: if the list were not locked, opening Jazz would add
        // "Jazz (callback)" to the remembered titles.
        list.addExpandedFolder(index.data().toString() + QStringLiteral(" (callback)"));
    });
    list.expandcurrentFolders();
    EXPECT_TRUE(list.isExpanded(root->index()));
    EXPECT_TRUE(list.isExpanded(jazz->index()));
    EXPECT_TRUE(list.isExpanded(rock->index()));
    EXPECT_TRUE(list.isExpanded(otherRock->index()));
    EXPECT_FALSE(list.isExpanded(beatles->index()));
    EXPECT_EQ(list.expandedFolders(), QStringList({"Jazz", "Rock"}));
    // The lock has to be lifted afterwards, or later expansions would no longer be remembered.
    EXPECT_FALSE(list.lockedExpandedFolders());
}

TEST_F(CBItemListTest, SelectAllSelectsTheShownRowsOfTheFolder)
{
    model.clear();
    QStandardItem* rock = folder(QStringLiteral("Rock"));
    for (int i = 0; i < 3; ++i)
        rock->appendRow(new QStandardItem(QStringLiteral("Rock %1").arg(i)));
    QStandardItem* jazz = folder(QStringLiteral("Jazz"));
    jazz->appendRow(new QStandardItem(QStringLiteral("Jazz 0")));
    model.appendRow(rock);
    model.appendRow(jazz);
    // Only shown rows count for select-all, so the folders have to be open.
    list.expandAll();

    // The current row decides the extent: inside Rock, the selection covers Rock's three children
    // but neither the folder row nor the album under Jazz.
    list.setCurrentIndex(model.index(1, 0, rock->index()));
    list.selectAll();
    QStringList selected;
    for (const QModelIndex& index : list.selectionModel()->selectedRows())
        selected << index.data().toString();
    // Sorted because the order of the selected rows is no part of what is checked.
    selected.sort();
    EXPECT_EQ(selected, QStringList({"Rock 0", "Rock 1", "Rock 2"}));

    // A row in no folder: every row.
    model.appendRow(new QStandardItem(QStringLiteral("Loose")));
    list.setCurrentIndex(model.index(2, 0));
    list.selectAll();
    // Two folder rows, three albums under Rock, one under Jazz and the loose one: seven.
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 2 + 3 + 1 + 1);
}

TEST(CBTableViewTest, RightClickDeleteAndCommands)
{
    // Owns the objects while the controller works with pointers to them. Declared first, it is
    // destroyed after the controller.
    std::deque<CBObject> pool(3);
    QList<CBObject*> objects;
    for (CBObject& object : pool)
        objects << &object;
    CBArrayController controller;
    controller.setContent(objects);
    // Starts with nothing selected, so the first check with a controller finds nothing to delete.
    controller.setSelectionIndexes({});

    QStandardItemModel model(3, 1);
    CBTableView table;
    table.setModel(&model);
    table.resize(300, 200);
    table.show();
    // The rows need their positions on screen before a click can be aimed at one.
    QApplication::processEvents();
    table.selectRow(0);

    auto rightClick = [&](const QPoint& at) {
        // Sent to the viewport, because visualRect gives positions in the viewport's coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
        QApplication::sendEvent(table.viewport(), &event);
    };
    // An unselected row becomes the only selected one; a selected row or the space below the
    // rows leave the selection alone.
    rightClick(table.visualRect(model.index(2, 0)).center());
    EXPECT_EQ(table.selectionModel()->selectedRows(), QModelIndexList({model.index(2, 0)}));
    // Adds row 1 to the selected row 2, so the next click lands on one of two selected rows and
    // must keep both.
    table.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    rightClick(table.visualRect(model.index(1, 0)).center());
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 2);
    rightClick(QPoint(5, table.viewport()->height() - 3));
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 2);

    EXPECT_TRUE(table.validateCommand(QStringLiteral("selectAll:")));
    EXPECT_FALSE(table.validateCommand(QStringLiteral("delete:"))); // no controller
    EXPECT_FALSE(table.validateCommand(QStringLiteral("copy:")));
    table.setArrayController(&controller);
    EXPECT_FALSE(table.validateCommand(QStringLiteral("delete:"))); // nothing to remove
    // With an object selected in the controller the command becomes available, and deleting takes
    // out the second of three objects, leaving the first and third in order.
    controller.setSelectionIndexes({1});
    EXPECT_TRUE(table.validateCommand(QStringLiteral("delete:")));
    table.deleteSelection();
    EXPECT_EQ(controller.arrangedObjects(), QList<CBObject*>({objects[0], objects[2]}));
}
