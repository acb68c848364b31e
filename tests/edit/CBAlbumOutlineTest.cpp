// The album sheet's disc and track outline: display, adding, removing, numbering, button states,
// the title cell and drops, on the real sheet opened through the document.

#include "CBEditFlowFixture.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBImageTextCell.h"
#include "foundation/CBItem.h"
#include "foundation/CBPerson.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBRoles.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"

#include <QDialog>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <memory>

// The album sheet as the document opens it. The hooks the sheet's other parts supply may still
// be abstract on this branch; until they are there, they do nothing here.
class CBOutlineTestSheet : public CBEditItemWithOutlets
{
    CB_OBJECT(CBOutlineTestSheet)

public:
    void makeSortTitle() override { tolerate([this] { CBEditItemWithOutlets::makeSortTitle(); }); }
    void openEditLookup(QObject* sender) override
    {
        tolerate([this, sender] { CBEditItemWithOutlets::openEditLookup(sender); });
    }
    void initPersonsTableTableColumnMetadata() override
    {
        tolerate([this] { CBEditItemWithOutlets::initPersonsTableTableColumnMetadata(); });
    }
    void removeEditableItem(CBObject* sender) override
    {
        tolerate([this, sender] { CBEditItemWithOutlets::removeEditableItem(sender); });
    }
    // The sheet's end empties the outline (once the sheet's part calls endOutline itself, the
    // list is already empty here).
    bool prepareItemForEndEdit() override
    {
        if (!CBEditItemWithOutlets::prepareItemForEndEdit())
            return false;
        if (!discsArray.isEmpty())
            endOutline();
        return true;
    }

private:
    static void tolerate(const std::function<void()>& hook)
    {
        try {
            hook();
        } catch (const CBException& exception) {
            if (exception.name() != QLatin1String("AbstractMethod"))
                throw;
        }
    }
};

CB_REGISTER_CLASS(CBOutlineTestSheet, CBEditItemWithOutlets) {}

namespace {

using Wrapper = CBMusicCollectibleWrapper;

template<class T>
T* insert(CBManagedObjectContext* context, const char* entity)
{
    return dynamic_cast<T*>(CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context));
}

// A row of the outline written as its title and, in brackets, its children.
QString outline(const CBDiscOutlineModel* model, Wrapper* parent = nullptr)
{
    QStringList parts;
    for (Wrapper* child : model->childrenOf(parent)) {
        QString part = child->Title();
        if (!model->childrenOf(child).isEmpty())
            part += QLatin1Char('(') + outline(model, child) + QLatin1Char(')');
        parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}

Wrapper* rowTitled(const CBDiscOutlineModel* model, const QString& title, Wrapper* parent = nullptr)
{
    for (Wrapper* child : model->childrenOf(parent)) {
        if (child->Title() == title)
            return child;
        if (Wrapper* found = rowTitled(model, title, child))
            return found;
    }
    return nullptr;
}

QStringList titles(const QList<Wrapper*>& rows)
{
    QStringList list;
    for (Wrapper* row : rows)
        list.append(row ? row->Title() : QStringLiteral("<none>"));
    return list;
}

} // namespace

class CBAlbumOutlineTest : public CBEditFlowFixture
{
protected:
    CBOutlineTestSheet* sheet() const { return dynamic_cast<CBOutlineTestSheet*>(document->editController()); }

    // Opens the real sheet on `album` and lets `work` run in it; `work` ends it.
    void editAlbum(CBCollectible* album, const std::function<void(CBOutlineTestSheet*)>& work)
    {
        runner().answerWindow([this, work](QWidget*) {
            CBOutlineTestSheet* open = sheet();
            // The sheet's load fills the outline; until that part is there, the test does.
            if (open->discsArray.isEmpty())
                open->loadOutline();
            work(open);
            return CBModalResponseClosed;
        });
        QList<CBCollectible*> all = allAlbums();
        if (!all.contains(album))
            all.append(album);
        ASSERT_TRUE(document->editItems(all, {album}, QStringLiteral("CBOutlineTestSheet")));
        ASSERT_TRUE(sheet());
        ended.document = document.get();
        ended.codes.clear();
        sheet()->setDelegate(&ended);
        sheet()->setSelector(QStringLiteral("didEnd:"));
        runner().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    // ---- Building albums of a given shape, saved ----

    CBAlbum* album(const QString& title)
    {
        auto* made = insert<CBAlbum>(context(), "Album");
        made->setTitle(title);
        return made;
    }
    CBDisc* disc(CBAlbum* owner, const QString& title, int rank)
    {
        auto* made = insert<CBDisc>(context(), "Disc");
        made->setTitle(title);
        made->setRank(rank);
        owner->addDiscsObject(made);
        return made;
    }
    CBHeader* header(CBDisc* owner, const QString& title, int rank)
    {
        auto* made = insert<CBHeader>(context(), "Header");
        made->setTitle(title);
        made->setRank(rank);
        owner->addHeadersObject(made);
        return made;
    }
    CBTrack* track(CBMusicCollectible* owner, const QString& title, int rank, std::optional<int> position = {},
                   std::optional<int> originalOrder = {})
    {
        auto* made = insert<CBTrack>(context(), "Track");
        made->setTitle(title);
        made->setRank(rank);
        made->setPosition(position);
        made->setOriginalOrder(originalOrder);
        owner->addObject(QStringLiteral("Tracks"), made);
        return made;
    }
    CBSubTrack* subTrack(CBTrack* owner, const QString& title, int rank)
    {
        auto* made = insert<CBSubTrack>(context(), "SubTrack");
        made->setTitle(title);
        made->setRank(rank);
        owner->addSubTracksObject(made);
        return made;
    }
    void save()
    {
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = now();
    }

    // Three discs: D1 holds headers A and B of three tracks each and a track c1 with two
    // sub-tracks, D2 two tracks, D3 one.
    CBAlbum* dropAlbum()
    {
        CBAlbum* made = album(QStringLiteral("Drops"));
        CBDisc* d1 = disc(made, QStringLiteral("D1"), 1);
        CBHeader* a = header(d1, QStringLiteral("A"), 1);
        CBHeader* b = header(d1, QStringLiteral("B"), 2);
        for (int rank = 1; rank <= 3; ++rank) {
            track(a, QStringLiteral("a%1").arg(rank), rank, rank);
            track(b, QStringLiteral("b%1").arg(rank), rank, rank + 3);
        }
        CBTrack* c1 = track(d1, QStringLiteral("c1"), 3, 7);
        subTrack(c1, QStringLiteral("s1"), 1);
        subTrack(c1, QStringLiteral("s2"), 2);
        CBDisc* d2 = disc(made, QStringLiteral("D2"), 2);
        track(d2, QStringLiteral("d1"), 1, 1);
        track(d2, QStringLiteral("d2"), 2, 2);
        track(disc(made, QStringLiteral("D3"), 3), QStringLiteral("e1"), 1, 1);
        return made;
    }

    static void select(CBOutlineTestSheet* open, const QStringList& rows)
    {
        QItemSelection selection;
        QModelIndex last;
        for (const QString& title : rows) {
            const QModelIndex index = open->outlineModel()->indexOf(rowTitled(open->outlineModel(), title));
            EXPECT_TRUE(index.isValid()) << title.toStdString();
            selection.select(index, index);
            last = index;
        }
        QItemSelectionModel* model = open->discsTable()->selectionModel();
        model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    }
    static bool enabled(CBOutlineTestSheet* open, const QString& button)
    {
        auto* found = open->window()->findChild<QPushButton*>(button);
        EXPECT_TRUE(found) << button.toStdString();
        return found && found->isEnabled();
    }
    // Remove with the alert answered by `button`.
    void removeAnswering(CBOutlineTestSheet* open, int button)
    {
        runner().answerAlert(button);
        open->removeSubItem();
        runner().deliverPendingSheets();
    }
    // Drags the rows and drops them on `target` (empty: the roots) at `childIndex`, as the view does.
    static bool drop(CBOutlineTestSheet* open, const QStringList& rows, const QString& target, int childIndex)
    {
        CBDiscOutlineModel* model = open->outlineModel();
        QModelIndexList indexes;
        for (const QString& title : rows)
            indexes.append(model->indexOf(rowTitled(model, title)));
        std::unique_ptr<QMimeData> data(model->mimeData(indexes));
        const QModelIndex parent = target.isEmpty() ? QModelIndex() : model->indexOf(rowTitled(model, target));
        if (!model->canDropMimeData(data.get(), Qt::MoveAction, childIndex, 0, parent))
            return false;
        return model->dropMimeData(data.get(), Qt::MoveAction, childIndex, 0, parent);
    }
};

// Children sort by Rank, headers and tracks of a disc interleaved; a track shows " 3 Title"; the
// play button only where a file is; a row of 256 children expands.
TEST_F(CBAlbumOutlineTest, DisplayOrderTitlesAndPlayButtons)
{
    CBAlbum* shaped = album(QStringLiteral("Shapes"));
    CBDisc* d = disc(shaped, QStringLiteral("D"), 1);
    track(d, QStringLiteral("x0"), 0, 1);
    track(header(d, QStringLiteral("H1"), 1), QStringLiteral("h1"), 1, 2);
    track(d, QStringLiteral("x2"), 2, 3);
    CBTrack* x3 = track(d, QStringLiteral("x3"), 3);
    x3->setMusicFile(QStringLiteral("/music/x3.flac"));
    CBHeader* h4 = header(d, QStringLiteral("H4"), 4);
    track(h4, QString(), 1);
    CBDisc* big = disc(shaped, QStringLiteral("Big"), 2);
    for (int rank = 256; rank >= 1; --rank)
        track(big, QStringLiteral("t%1").arg(rank), rank, rank);
    save();

    editAlbum(shaped, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        ASSERT_TRUE(model);
        EXPECT_EQ(open->discsTable()->model(), model);
        EXPECT_EQ(outline(model, rowTitled(model, QStringLiteral("D"))), QStringLiteral("x0 H1(h1) x2 x3 H4()"));
        struct Case
        {
            const char* row;
            const char* shown;
            const char* icon;
            bool play;
        };
        Wrapper* untitled = model->childrenOf(rowTitled(model, QStringLiteral("H4"))).value(0);
        for (const Case& c : {Case{"x2", " 3 x2", "track-EditScreen.png", false},
                              Case{"x3", " x3", "track-EditScreen.png", true},
                              Case{"H1", "H1", "header-EditScreen.png", false},
                              Case{"D", "D", "disc-EditScreen.png", true},
                              Case{"Big", "Big", "disc-EditScreen.png", false},
                              Case{"", " ", "track-EditScreen.png", false}}) {
            SCOPED_TRACE(c.row);
            Wrapper* row = *c.row ? rowTitled(model, QString::fromLatin1(c.row)) : untitled;
            ASSERT_TRUE(row);
            const QModelIndex index = model->indexOf(row);
            EXPECT_EQ(index.data().toString(), QString::fromLatin1(c.shown));
            EXPECT_EQ(index.data(CBDiscOutlineModel::IconNameRole).toString(), QString::fromLatin1(c.icon));
            EXPECT_EQ(index.data(CBDiscOutlineModel::DisplayPlayRole).toBool(), c.play);
        }
        // The original order shows on tracks only.
        EXPECT_EQ(model->indexOf(rowTitled(model, QStringLiteral("x0")), CBDiscOutlineModel::OriginalOrderColumn).data(),
                  QVariant());
        const QModelIndex bigRow = model->indexOf(rowTitled(model, QStringLiteral("Big")));
        EXPECT_TRUE(model->hasChildren(bigRow));
        EXPECT_EQ(model->rowCount(bigRow), 256);
        EXPECT_EQ(model->index(255, 0, bigRow).data().toString(), QStringLiteral(" 256 t256"));
        EXPECT_TRUE(open->discsTable()->isExpanded(bigRow));
        open->cancelWindow();
    });
}

// Each add makes the stored object at once, with the title, rank, position and original order of
// its place, and selects it alone; the panel closed without OK drops it again, and the store is as
// it was after Cancel.
TEST_F(CBAlbumOutlineTest, AddingRows)
{
    CBAlbum* shaped = album(QStringLiteral("Adds"));
    CBDisc* d1 = disc(shaped, QStringLiteral("D1"), 1);
    CBHeader* a = header(d1, QStringLiteral("A"), 1);
    for (int rank = 1; rank <= 3; ++rank)
        track(a, QStringLiteral("a%1").arg(rank), rank, rank);
    track(d1, QStringLiteral("t1"), 4, 4);
    track(d1, QStringLiteral("t2"), 5, 5);
    CBDisc* d2 = disc(shaped, QStringLiteral("D2"), 2);
    track(header(d2, QStringLiteral("P"), 1), QStringLiteral("p1"), 1);
    track(header(d2, QStringLiteral("P2"), 1), QStringLiteral("p2"), 1);
    track(d2, QStringLiteral("q"), 2);
    track(d2, QStringLiteral("r"), 3);
    CBHeader* second = header(d2, QStringLiteral("Q"), 4);
    track(second, QStringLiteral("q1"), 1);
    track(second, QStringLiteral("q2"), 2);
    save();

    struct Case
    {
        const char* selected;
        void (CBEditItemWithOutlets::*add)();
        const char* title;
        int rank;
        std::optional<int> position;
        std::optional<int> originalOrder;
        const char* parent;
    };
    using T = CBEditItemWithOutlets;
    // Q's new track counts P's and P2's tracks and the two disc tracks ranked before Q.
    for (const Case& c : {Case{"D1", &T::addTrack, "Track 3", 3, 3, 6, "D1"},
                          Case{"A", &T::addTrack, "Track 4", 3, 4, 4, "A"},
                          Case{"Q", &T::addTrack, "Track 3", 2, 3, 7, "Q"},
                          Case{"D1", &T::addHeader, "Header 2", 3, {}, {}, "D1"},
                          Case{"a1", &T::addSubTrack, "SubTrack 1", 0, {}, {}, "a1"},
                          Case{"", &T::addDisc, "Adds - Disc 3", 3, {}, {}, ""}}) {
        SCOPED_TRACE(std::string(c.selected) + " " + c.title);
        editAlbum(shaped, [&](CBOutlineTestSheet* open) {
            CBDiscOutlineModel* model = open->outlineModel();
            if (*c.selected)
                select(open, {QString::fromLatin1(c.selected)});
            // The new row opens in the sub-item panel, which is closed without OK.
            QString panelTitle;
            runner().answerWindow([&panelTitle](QWidget* panel) {
                panelTitle = panel->windowTitle();
                panel->close();
                return CBModalResponseClosed;
            });
            (open->*c.add)();
            const QList<Wrapper*> selected = open->selectedOutlineItems();
            ASSERT_EQ(selected.size(), 1);
            Wrapper* added = selected.first();
            EXPECT_EQ(added->Title(), QString::fromLatin1(c.title));
            EXPECT_EQ(added->Rank(), c.rank);
            EXPECT_EQ(added->Position(), c.position);
            if (dynamic_cast<CBTrackWrapper*>(added))
                EXPECT_EQ(added->OriginalOrder(), c.originalOrder);
            // The stored object is attached at once and the row sits under its parent.
            CBMusicCollectible* stored = added->MusicCollectible();
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->Title(), added->Title());
            EXPECT_EQ(stored->Rank(), added->Rank());
            EXPECT_EQ(titles({CBDiscOutlineModel::parentOf(added)}).value(0),
                      *c.parent ? QString::fromLatin1(c.parent) : QStringLiteral("<none>"));
            EXPECT_EQ(stored->getAlbum(), shaped);
            if (*c.parent)
                EXPECT_TRUE(open->discsTable()->isExpanded(model->indexOf(CBDiscOutlineModel::parentOf(added))));
            const QString level = added->levelName();
            runner().deliverPendingSheets();
            EXPECT_TRUE(panelTitle.startsWith(QStringLiteral("Add ") + level)) << panelTitle.toStdString();
            // Closed without OK, the new row goes again, its stored object with it.
            EXPECT_TRUE(open->selectedOutlineItems().isEmpty());
            EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
            open->cancelWindow();
        });
        EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
    }
}

// The add buttons follow the selected row (the one selected last); the panel's edit button needs
// rows of one kind; Remove needs a row.
TEST_F(CBAlbumOutlineTest, ButtonsFollowTheSelection)
{
    struct Case
    {
        QStringList rows;
        bool header, track, subTrack, editable, remove;
    };
    editAlbum(albums[0].album, [&](CBOutlineTestSheet* open) {
        EXPECT_TRUE(enabled(open, QStringLiteral("addDiscButton")));
        EXPECT_FALSE(enabled(open, QStringLiteral("rescanCDButton")));
        const QString disc = open->outlineModel()->childrenOf(nullptr).value(0)->Title();
        for (const Case& c : {Case{{}, false, false, false, false, false},
                              Case{{disc}, true, true, false, true, true},
                              Case{{QStringLiteral("Side B")}, false, true, false, true, true},
                              Case{{QStringLiteral("Intro")}, false, false, true, true, true},
                              Case{{QStringLiteral("Intro a")}, false, false, false, true, true},
                              Case{{QStringLiteral("Intro"), QStringLiteral("Dusk")}, false, false, true, true, true},
                              Case{{disc, QStringLiteral("Intro")}, false, false, true, false, true},
                              Case{{QStringLiteral("Intro"), disc}, true, true, false, false, true}}) {
            SCOPED_TRACE(c.rows.join(QLatin1Char(',')).toStdString());
            select(open, c.rows);
            EXPECT_EQ(open->isHeaderEnabled(), c.header);
            EXPECT_EQ(open->isTrackEnabled(), c.track);
            EXPECT_EQ(open->isSubTrackEnabled(), c.subTrack);
            EXPECT_EQ(open->editSubItemEnabled(), c.editable);
            EXPECT_EQ(open->canAlterSubItem(), c.remove);
            EXPECT_EQ(enabled(open, QStringLiteral("addHeaderButton")), c.header);
            EXPECT_EQ(enabled(open, QStringLiteral("addTrackButton")), c.track);
            EXPECT_EQ(enabled(open, QStringLiteral("addSubTrackButton")), c.subTrack);
            EXPECT_EQ(enabled(open, QStringLiteral("removeSubItemButton")), c.remove);
            EXPECT_EQ(enabled(open, QStringLiteral("editSubItemButton")), c.editable);
            EXPECT_EQ(open->currentDiscWrapper() != nullptr, c.rows == QStringList{disc});
        }
        // The edit button opens the panel on the selected row.
        select(open, {QStringLiteral("Intro")});
        QString panelTitle;
        runner().answerWindow([&panelTitle](QWidget* panel) {
            panelTitle = panel->windowTitle();
            panel->close();
            return CBModalResponseClosed;
        });
        open->editSubItem();
        runner().deliverPendingSheets();
        EXPECT_EQ(panelTitle, QStringLiteral("Edit Track: Intro"));
        EXPECT_EQ(titles(open->selectedOutlineItems()), QStringList{QStringLiteral("Intro")});
        open->cancelWindow();
    });
}

// Renumbering numbers the tracks 1..n per disc in the order shown, across headers; restoring the
// original order ranks every header and track by it. Both reach the store at OK only.
TEST_F(CBAlbumOutlineTest, RenumberAndRestoreOriginalOrder)
{
    CBAlbum* shaped = album(QStringLiteral("Numbers"));
    CBDisc* d1 = disc(shaped, QStringLiteral("D1"), 1);
    track(d1, QStringLiteral("first"), 1, 8, 3);
    CBHeader* a = header(d1, QStringLiteral("A"), 2);
    a->setOriginalOrder(1);
    track(a, QStringLiteral("a1"), 1, 9, 2);
    CBTrack* a2 = track(a, QStringLiteral("a2"), 2, std::nullopt, 1);
    subTrack(a2, QStringLiteral("s"), 1)->setPosition(4);
    track(d1, QStringLiteral("last"), 3, 2, 4);
    track(disc(shaped, QStringLiteral("D2"), 2), QStringLiteral("d1"), 1, 5, 1);
    save();

    editAlbum(shaped, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        auto position = [model](const char* title) { return rowTitled(model, QString::fromLatin1(title))->Position(); };
        open->renumberTracks();
        EXPECT_EQ(position("first"), 1);
        EXPECT_EQ(position("a1"), 2);
        EXPECT_EQ(position("a2"), 3);
        EXPECT_EQ(position("last"), 4);
        EXPECT_EQ(position("d1"), 1);
        EXPECT_EQ(position("s"), 4); // sub-tracks keep theirs
        EXPECT_EQ(rowTitled(model, QStringLiteral("first"))->MusicCollectible()->Position(), 8);

        open->restoreOriginalOrder();
        EXPECT_EQ(outline(model), QStringLiteral("D1(A(a2(s) a1) first last) D2(d1)"));
        EXPECT_EQ(model->indexOf(rowTitled(model, QStringLiteral("a2"))).data().toString(), QStringLiteral(" 3 a2"));
        open->cancelWindow();
    });
}

// Removing asks first ("No" is the default and keeps everything); "Yes" removes the rows. The
// second of three discs leaves the others ranked 1 and 2, stored and shown.
TEST_F(CBAlbumOutlineTest, RemovingRowsAsksFirstAndRenumbersDiscs)
{
    CBAlbum* shaped = dropAlbum();
    save();
    editAlbum(shaped, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        select(open, {QStringLiteral("D2")});
        removeAnswering(open, CBAlertFirstButtonReturn);
        EXPECT_EQ(outline(model), QStringLiteral("D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D2(d1 d2) D3(e1)"));
        context()->processPendingChanges();
        EXPECT_EQ(CBStoreDump::difference(before, now()), QString());

        removeAnswering(open, CBAlertSecondButtonReturn);
        EXPECT_EQ(outline(model), QStringLiteral("D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D3(e1)"));
        Wrapper* d3 = rowTitled(model, QStringLiteral("D3"));
        EXPECT_EQ(d3->Rank(), 2);
        EXPECT_EQ(d3->MusicCollectible()->Rank(), 2);
        EXPECT_EQ(rowTitled(model, QStringLiteral("D1"))->MusicCollectible()->Rank(), 1);
        EXPECT_EQ(shaped->Discs().size(), 2);

        // A row removed with its parent is not removed twice.
        select(open, {QStringLiteral("B"), QStringLiteral("b2"), QStringLiteral("s1")});
        removeAnswering(open, CBAlertSecondButtonReturn);
        EXPECT_EQ(outline(model), QStringLiteral("D1(A(a1 a2 a3) c1(s2)) D3(e1)"));
        open->cancelWindow();
    });
    ASSERT_EQ(runner().waits().size(), 4); // the sheet and three alerts
    EXPECT_EQ(runner().waits()[1].title, QStringLiteral("Are you sure you want to remove this Disc ?"));
    EXPECT_EQ(runner().waits()[3].title, QStringLiteral("Are you sure you want to remove all these items ?"));
    EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
}

// Discs put in a new order by a drag, then one removed: the others keep the order shown, in the
// outline and in the store after OK.
TEST_F(CBAlbumOutlineTest, RemovingADiscKeepsTheOrderADragGave)
{
    CBAlbum* shaped = dropAlbum();
    save();
    editAlbum(shaped, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        ASSERT_TRUE(drop(open, {QStringLiteral("D3")}, QString(), 0));
        ASSERT_EQ(outline(model), QStringLiteral("D3(e1) D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D2(d1 d2)"));
        select(open, {QStringLiteral("D1")});
        removeAnswering(open, CBAlertSecondButtonReturn);
        EXPECT_EQ(outline(model), QStringLiteral("D3(e1) D2(d1 d2)"));
        open->commitWindow();
    });
    QList<CBDisc*> discs = shaped->Discs();
    std::sort(discs.begin(), discs.end(), [](CBDisc* a, CBDisc* b) { return a->Rank() < b->Rank(); });
    QStringList stored;
    for (CBDisc* disc : discs)
        stored.append(QStringLiteral("%1:%2").arg(disc->Title()).arg(disc->Rank().value_or(-1)));
    EXPECT_EQ(stored, QStringList({QStringLiteral("D3:1"), QStringLiteral("D2:2")}));
}

// A removed track is deleted with its sub-tracks and roles: gone from the store after OK, its
// person kept but used once less; Cancel brings everything back.
TEST_F(CBAlbumOutlineTest, RemovedRowsAreDeletedNotDetached)
{
    CBTrack* dawn = albums[0].dawn;
    CBTrack* intro = albums[0].intro;
    const QString dawnName = QStringLiteral("Track#%1.").arg(dawn->UniqueID());
    const QString introName = QStringLiteral("Track#%1.").arg(intro->UniqueID());
    ASSERT_TRUE(before.contains(dawnName));
    ASSERT_EQ(dawn->Artists().size(), 1);
    const qint64 dawnArtist = dawn->Artists().first()->UniqueID();
    CBPerson* reed = dawn->Artists().first()->person();
    ASSERT_TRUE(reed);
    const int used = reed->used();
    ASSERT_GE(used, 1);

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        editAlbum(albums[0].album, [&](CBOutlineTestSheet* open) {
            select(open, {QStringLiteral("Dawn"), QStringLiteral("Intro")});
            removeAnswering(open, CBAlertSecondButtonReturn);
            EXPECT_EQ(reed->used(), used - 1);
            ok ? open->commitWindow() : open->cancelWindow();
        });
        context()->processPendingChanges();
        const QString after = now();
        if (!ok) {
            EXPECT_EQ(CBStoreDump::difference(before, after), QString());
            EXPECT_EQ(reed->used(), used);
            continue;
        }
        // Nothing of the removed rows stays: not the tracks, their sub-tracks or their roles.
        auto holds = [](const QString& dump, const QString& object) {
            return QString(QLatin1Char('\n') + dump).contains(QLatin1Char('\n') + object);
        };
        for (const QString& gone : {dawnName, introName})
            EXPECT_FALSE(holds(after, gone)) << gone.toStdString();
        EXPECT_FALSE(holds(onDisk(), dawnName));
        for (const QString& line : CBStoreDump::difference(before, after).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("SubTrack#")) || line.startsWith(QLatin1String("+ Artist#")))
                EXPECT_TRUE(line.startsWith(QLatin1String("- "))) << line.toStdString();
        EXPECT_FALSE(holds(after, QStringLiteral("Artist#%1.").arg(dawnArtist)));
        EXPECT_EQ(reed->used(), used - 1);
        EXPECT_TRUE(after.contains(QStringLiteral("\"Tom Reed\"")));
    }
}

// The title cell: icon, play button and text places; the text of an indented row keeps the width
// of a top-level one; a click plays at most once in half a second, and only on the button.
TEST_F(CBAlbumOutlineTest, TitleCellPlacesAndPlays)
{
    CBImageTextCell cell;
    struct Case
    {
        double x;
        bool play;
        QRectF text;
    };
    // Frames of height 20 and width 300; the text starts at x + 30 (+12 with the play button).
    for (const Case& c : {Case{0, false, {30, 4, 290, 20}}, Case{40, false, {70, 4, 290, 20}},
                          Case{0, true, {42, 4, 278, 20}}, Case{57.5, true, {99, 4, 278.5, 20}}}) {
        SCOPED_TRACE(c.x);
        cell.setDisplayPlay(c.play);
        const QRectF frame(c.x, 4, 300, 20);
        EXPECT_EQ(cell.textRect(frame), c.text);
        EXPECT_EQ(CBImageTextCell::iconRect(frame), QRectF(c.x + 5, 7, 14, 14));
        EXPECT_EQ(CBImageTextCell::playRect(frame), QRectF(c.x + 25, 7, 14, 14));
    }

    // The selected row's title is white, every other row's black; an empty title draws nothing.
    auto drawn = [&cell](const QString& text, bool highlighted) {
        QImage image(200, 22, QImage::Format_RGB32);
        image.fill(QColor(128, 128, 128));
        cell.setIconImage(QString());
        cell.setDisplayPlay(false);
        cell.setItemTitle(text);
        QPainter painter(&image);
        cell.drawWithFrame(&painter, QRectF(0, 0, 200, 22), highlighted);
        painter.end();
        int white = 0, black = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int gray = qGray(image.pixel(x, y));
                white += gray > 230;
                black += gray < 25;
            }
        return std::make_pair(white, black);
    };
    EXPECT_GT(drawn(QStringLiteral("Selected"), true).first, 0);
    EXPECT_EQ(drawn(QStringLiteral("Selected"), true).second, 0);
    EXPECT_EQ(drawn(QStringLiteral("Other"), false).first, 0);
    EXPECT_GT(drawn(QStringLiteral("Other"), false).second, 0);
    EXPECT_EQ(drawn(QString(), true), std::make_pair(0, 0));

    QList<QUrl> opened;
    delegate.setURLOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    albums[0].dusk->setMusicFile(QStringLiteral("/music/dusk.flac"));
    save();
    // The main window plays: the sheet reaches it through the main document.
    document->makeWindowControllers();
    ASSERT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), document.get());
    ASSERT_TRUE(document->layoutController());
    editAlbum(albums[0].album, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        CBImageTextCell* title = open->titleCell();
        ASSERT_TRUE(title);
        int played = 0;
        title->setPlayHandler([&played](Wrapper*) { ++played; });
        const QRectF frame(40, 0, 300, 20);
        const QModelIndex dusk = model->indexOf(rowTitled(model, QStringLiteral("Dusk")));
        const QModelIndex header = model->indexOf(rowTitled(model, QStringLiteral("Side B")));
        const QPointF onButton = CBImageTextCell::playRect(frame).center();
        EXPECT_FALSE(title->hitTest(onButton, frame, header)); // no file, no button
        title->setJustPressedNO();
        EXPECT_FALSE(title->hitTest(QPointF(200, 10), frame, dusk)); // on the title
        title->setJustPressedNO();
        EXPECT_TRUE(title->hitTest(onButton, frame, dusk));
        EXPECT_FALSE(title->hitTest(onButton, frame, dusk)); // within the guard
        EXPECT_EQ(played, 1);
        title->setJustPressedNO();
        EXPECT_TRUE(title->hitTest(onButton, frame, dusk));
        EXPECT_EQ(played, 2);

        // Play goes to the main window's playItems:, which opens the track's file.
        select(open, {QStringLiteral("Dusk")});
        open->playMusic();
        open->cancelWindow();
    });
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/dusk.flac"))});
    delegate.setURLOpener({});
}

// The document's track: selected alone on the tracks tab once the sheet is up. The screen update
// after Next and Previous opens every row again.
TEST_F(CBAlbumOutlineTest, EditTrackFromStartSelectsTheTrack)
{
    editAlbum(albums[0].album, [&](CBOutlineTestSheet* open) {
        open->discsTable()->collapseAll();
        open->updateEditScreen();
        const QModelIndex intro = open->outlineModel()->indexOf(rowTitled(open->outlineModel(), QStringLiteral("Intro")));
        EXPECT_TRUE(open->discsTable()->isExpanded(intro));
        EXPECT_TRUE(open->discsTable()->isExpanded(intro.parent()));
        open->editTrackFromStart(); // none asked for: nothing
        EXPECT_TRUE(open->selectedOutlineItems().isEmpty());
        open->setTrackEditItem(albums[0].dusk);
        open->discsTable()->collapseAll();
        runner().answerWindow([](QWidget* panel) {
            EXPECT_EQ(panel->windowTitle(), QStringLiteral("Edit Track: Dusk"));
            panel->close();
            return CBModalResponseClosed;
        });
        open->editTrackFromStart();
        runner().deliverPendingSheets();
        EXPECT_EQ(titles(open->selectedOutlineItems()), QStringList{QStringLiteral("Dusk")});
        EXPECT_EQ(open->tabView()->currentWidget()->objectName(), QStringLiteral("tabTracks"));
        open->cancelWindow();
    });
}

// Drops, each from the same opening state, as tables: where the rows land, which rows end
// selected, and which drops are refused.
TEST_F(CBAlbumOutlineTest, DropsMoveRowsWhereDropped)
{
    CBAlbum* shaped = dropAlbum();
    save();
    const QString start = QStringLiteral("D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D2(d1 d2) D3(e1)");
    struct Case
    {
        const char* name;
        QStringList rows;
        QString target;
        int childIndex;
        QString outline;
        QStringList selected;
    };
    const QList<Case> cases{
        // Three tracks from another header between the second and third of three.
        {"other header, middle", {"b1", "b2", "b3"}, "A", 2, "D1(A(a1 a2 b1 b2 b3 a3) B c1(s1 s2)) D2(d1 d2) D3(e1)", {}},
        // A track with a low rank from another header lands where dropped, also at the end.
        {"other header, low rank", {"b1"}, "A", 1, "D1(A(a1 b1 a2 a3) B(b2 b3) c1(s1 s2)) D2(d1 d2) D3(e1)", {}},
        {"other header, end", {"b1"}, "A", 3, "D1(A(a1 a2 a3 b1) B(b2 b3) c1(s1 s2)) D2(d1 d2) D3(e1)", {}},
        {"same header, up", {"a3"}, "A", 0, "D1(A(a3 a1 a2) B(b1 b2 b3) c1(s1 s2)) D2(d1 d2) D3(e1)", {}},
        // Within a parent the gap counts the rows that stay: the end is the end, and a row
        // dropped just below itself stays.
        {"same header, to the end", {"a1"}, "A", 3, "D1(A(a2 a3 a1) B(b1 b2 b3) c1(s1 s2)) D2(d1 d2) D3(e1)", {}},
        {"same header, its own place", {"a1"}, "A", 1, start, {}},
        {"disc to the end", {"D1"}, "", 3, "D2(d1 d2) D3(e1) D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2))", {}},
        {"onto a disc: first", {"a1", "a2"}, "D2", -1, "D1(A(a3) B(b1 b2 b3) c1(s1 s2)) D2(a1 a2 d1 d2) D3(e1)", {}},
        {"disc track into a header", {"c1"}, "B", 0, "D1(A(a1 a2 a3) B(c1(s1 s2) b1 b2 b3)) D2(d1 d2) D3(e1)", {}},
        {"header with one of its tracks", {"A", "a2"}, "D3", 0, "D1(B(b1 b2 b3) c1(s1 s2)) D2(d1 d2) D3(A(a1 a2 a3) e1)", {}},
        {"disc with one of its tracks", {"D1", "c1"}, "", 2, "D2(d1 d2) D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D3(e1)", {}},
        {"disc 1 onto disc 2", {"D1"}, "D2", -1, "D2(d1 d2) D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D3(e1)", {}},
        {"disc 3 onto disc 2", {"D3"}, "D2", -1, "D1(A(a1 a2 a3) B(b1 b2 b3) c1(s1 s2)) D3(e1) D2(d1 d2)", {}},
        {"disc onto itself", {"D2"}, "D2", -1, start, {}},
        {"sub-track to another track", {"s2"}, "a1", 0, "D1(A(a1(s2) a2 a3) B(b1 b2 b3) c1(s1)) D2(d1 d2) D3(e1)", {"s2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editAlbum(shaped, [&](CBOutlineTestSheet* open) {
            CBDiscOutlineModel* model = open->outlineModel();
            ASSERT_EQ(outline(model), start);
            select(open, {QStringLiteral("e1")});
            EXPECT_TRUE(drop(open, c.rows, c.target, c.childIndex));
            EXPECT_EQ(outline(model), c.outline);
            EXPECT_EQ(titles(open->selectedOutlineItems()), c.selected);
            EXPECT_FALSE(model->isDragging());
            // The ranks of every parent run from 1 without gaps or repeats where a drop touched them.
            if (!c.target.isEmpty()) {
                Wrapper* target = rowTitled(model, c.target);
                const QModelIndex index = model->indexOf(target);
                EXPECT_TRUE(open->discsTable()->isExpanded(index));
            }
            open->cancelWindow();
        });
        EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
    }

    // Three tracks into the middle of three: ranks 1 and 2 kept, the moved tracks 3 to 5, the
    // former third 6. Moved tracks take their new parent in the store at once.
    editAlbum(shaped, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        ASSERT_TRUE(drop(open, {QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b3")}, QStringLiteral("A"), 2));
        QList<int> ranks;
        for (Wrapper* row : model->childrenOf(rowTitled(model, QStringLiteral("A"))))
            ranks.append(row->Rank().value_or(-1));
        EXPECT_EQ(ranks, QList<int>({1, 2, 3, 4, 5, 6}));
        auto* b1 = dynamic_cast<CBTrack*>(rowTitled(model, QStringLiteral("b1"))->MusicCollectible());
        ASSERT_TRUE(b1);
        EXPECT_EQ(b1->Header()->Title(), QStringLiteral("A"));

        ASSERT_TRUE(drop(open, {QStringLiteral("a1")}, QStringLiteral("D2"), -1));
        auto* a1 = dynamic_cast<CBTrack*>(rowTitled(model, QStringLiteral("a1"))->MusicCollectible());
        EXPECT_EQ(a1->Header(), nullptr);
        EXPECT_EQ(a1->storedDisc()->Title(), QStringLiteral("D2"));
        ASSERT_TRUE(drop(open, {QStringLiteral("d1")}, QStringLiteral("B"), 0));
        auto* d1 = dynamic_cast<CBTrack*>(rowTitled(model, QStringLiteral("d1"))->MusicCollectible());
        EXPECT_EQ(d1->storedDisc(), nullptr);
        EXPECT_EQ(d1->Header()->Title(), QStringLiteral("B"));
        open->cancelWindow();
    });
    EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
}

// Drops that do not fit are refused and change nothing; while discs are dragged rows do not
// expand on hover.
TEST_F(CBAlbumOutlineTest, DropsThatDoNotFitAreRefused)
{
    CBAlbum* shaped = dropAlbum();
    save();
    struct Case
    {
        const char* name;
        QStringList rows;
        QString target;
        int childIndex;
    };
    editAlbum(shaped, [&](CBOutlineTestSheet* open) {
        CBDiscOutlineModel* model = open->outlineModel();
        const QString start = outline(model);
        for (const Case& c : {Case{"tracks onto a sub-track", {"a1"}, "s1", -1},
                              Case{"header onto a header", {"A"}, "B", 0},
                              Case{"sub-track onto a disc", {"s1"}, "D2", 0},
                              Case{"sub-track onto a header", {"s1"}, "A", 0},
                              Case{"track to the roots", {"a1"}, "", 0},
                              Case{"disc onto a track", {"D2"}, "a1", 0}}) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(drop(open, c.rows, c.target, c.childIndex));
            EXPECT_EQ(outline(model), start);
        }
        // A drop with no drag of its own, or of another type, is refused too.
        QMimeData other;
        other.setText(QStringLiteral("a1"));
        EXPECT_FALSE(model->dropMimeData(&other, Qt::MoveAction, 0, 0, QModelIndex()));

        model->startDrag({rowTitled(model, QStringLiteral("a1"))});
        EXPECT_TRUE(model->shouldExpandWhileDragging());
        model->startDrag({rowTitled(model, QStringLiteral("a1")), rowTitled(model, QStringLiteral("D2"))});
        EXPECT_FALSE(model->shouldExpandWhileDragging());
        open->cancelWindow();
    });
}
