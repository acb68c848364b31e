// The album sheet ended by something other than its own OK or Cancel: the runner, its window going,
// the sub-item panel still up, a second edit, the collection closing, the program quitting. Each
// road ends the edit once and frees the sheet's disc copies once; a cancelled end leaves the
// collection as it was, a closed one keeps what was changed in the store.

#include "CBEditFlowFixture.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

namespace {

// A disc copy that counts its destructions; the sheet holds it with the album's own.
class CBCountedDiscWrapper : public CBDiscWrapper
{
public:
    static inline int destroyed = 0;
    ~CBCountedDiscWrapper() override { ++destroyed; }
};

} // namespace

class CBAlbumSheetEndingTest;

struct CBSheetRoad
{
    const char* name;
    // Ends the sheet from inside its run, or leaves that to the runner's answer (`answer`).
    void (*end)(CBAlbumSheetEndingTest* test, CBEditItemWithOutlets* sheet);
    int answer;
    // The code the document is told.
    int code;
};

void PrintTo(const CBSheetRoad& road, std::ostream* out)
{
    *out << road.name;
}

class CBAlbumSheetEndingTest : public CBEditFlowFixture, public ::testing::WithParamInterface<CBSheetRoad>
{
public:
    using CBEditFlowFixture::allAlbums;
    using CBEditFlowFixture::delegate;
    using CBEditFlowFixture::document;
    using CBEditFlowFixture::runner;
};

namespace {

void leaveItToTheRunner(CBAlbumSheetEndingTest*, CBEditItemWithOutlets*) {}

void openSubItemPanel(CBAlbumSheetEndingTest* test, CBEditItemWithOutlets* sheet)
{
    QItemSelectionModel* selection = sheet->discsTable()->selectionModel();
    const QModelIndex first = sheet->outlineModel()->index(0, 0);
    selection->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    test->runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });
    auto* edit = sheet->window()->findChild<QPushButton*>(QStringLiteral("editSubItemButton"));
    ASSERT_TRUE(edit && edit->isEnabled());
    edit->click();
    EXPECT_TRUE(sheet->subItemPanel());
}

const CBSheetRoad kRoads[] = {
    {"RunnerEndsItClosed", leaveItToTheRunner, CBModalResponseClosed, CBModalResponseClosed},
    {"RunnerEndsItCancelled", leaveItToTheRunner, CBModalResponseCancelled, CBModalResponseCancelled},
    {"WindowDoneWithACode",
     [](CBAlbumSheetEndingTest*, CBEditItemWithOutlets* sheet) { sheet->window()->done(CBModalResponseCancelled); },
     CBModalResponseClosed, CBModalResponseCancelled},
    // As with the main window: the sheet's window is its child while up.
    {"WindowDeleted", [](CBAlbumSheetEndingTest*, CBEditItemWithOutlets* sheet) { delete sheet->window(); },
     CBModalResponseClosed, CBModalResponseClosed},
    {"SubItemPanelUp", openSubItemPanel, CBModalResponseClosed, CBModalResponseClosed},
    // A second edit is refused while the first is up; the first still ends once.
    {"SecondEditRefused",
     [](CBAlbumSheetEndingTest* test, CBEditItemWithOutlets*) {
         EXPECT_FALSE(test->document->editItems(test->allAlbums(), {test->allAlbums().last()},
                                                QStringLiteral("CBEditItemWithOutlets")));
     },
     CBModalResponseClosed, CBModalResponseClosed},
    {"CollectionCloses", [](CBAlbumSheetEndingTest* test, CBEditItemWithOutlets*) { test->document->close(); },
     CBModalResponseClosed, CBModalResponseCancelled},
    {"ProgramQuits",
     [](CBAlbumSheetEndingTest* test, CBEditItemWithOutlets*) { test->delegate.applicationWillTerminate(); },
     CBModalResponseClosed, CBModalResponseCancelled},
};

} // namespace

TEST_P(CBAlbumSheetEndingTest, EndsTheEditOnceAndFreesTheDiscsOnce)
{
    const CBSheetRoad& road = GetParam();
    CBCountedDiscWrapper::destroyed = 0;
    QPointer<QDialog> window;
    int copies = 0;
    editWith(QStringLiteral("CBEditItemWithOutlets"), {allAlbums().first()},
             [&](CBEditItemWithOutletsBase* base) {
                 auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(base);
                 ASSERT_TRUE(sheet);
                 window = sheet->window();
                 // An edit in progress: a stored value changed inside the edit, the title typed,
                 // one more disc copy in the outline.
                 sheet->lastEditedItem()->setValueForKey(QStringLiteral("Never Stored"), QStringLiteral("TourName"));
                 sheet->setTitleFieldValue(QStringLiteral("Never Stored"));
                 sheet->discsArray.append(new CBCountedDiscWrapper);
                 sheet->outlineModel()->reload();
                 copies = int(sheet->discsArray.size());
                 road.end(this, sheet);
             },
             road.answer);
    // The sheet lets itself go on a later turn of the loop; a sheet never let go keeps its copies.
    ASSERT_TRUE(processEventsUntil([] { return CBCountedDiscWrapper::destroyed > 0; }, 5000));
    EXPECT_TRUE(window.isNull());

    EXPECT_EQ(copies, 3) << "the album's two discs and the counted one";
    EXPECT_EQ(CBCountedDiscWrapper::destroyed, 1);
    EXPECT_EQ(ended.codes, QList<int>{road.code});
    EXPECT_EQ(document->editController(), nullptr);
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
    // Nobody pressed OK. Ended as cancelled, the collection is as it was, on disk and (while open)
    // in memory; ended as closed, it keeps what the edit changed in the store, as OK would, but not
    // the title that was only typed.
    if (road.code == CBModalResponseClosed) {
        EXPECT_EQ(CBStoreDump::changedKeys(before, onDisk()), QSet<QString>{QStringLiteral("TourName")})
            << CBStoreDump::difference(before, onDisk()).toStdString();
        EXPECT_EQ(allAlbums().first()->valueForKey(QStringLiteral("TourName")).toString(), QStringLiteral("Never Stored"));
        EXPECT_NE(allAlbums().first()->Title(), QStringLiteral("Never Stored"));
        EXPECT_EQ(undo()->groupingLevel(), 0);
        EXPECT_FALSE(undo()->canUndo());
    } else {
        EXPECT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
        if (!document->isClosed())
            EXPECT_EQ(CBStoreDump::difference(before, now()).toStdString(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CBAlbumSheetEndingTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<CBSheetRoad>& info) { return std::string(info.param.name); });
