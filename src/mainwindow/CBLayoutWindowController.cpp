/*
 * Builds the collection's main window on first request, arranges its folder, item and detail panes
 * in one of seven layouts, and carries divider positions and the selection over layout changes,
 * rebuilds and closing. window() is the way in: windowDidLoad makes the widgets, then awakeFromNib
 * sets the starting state, applies the stored layout and connects the controls; setDocument calls
 * it first and then fills the window from the document's preferences. The panes move between two
 * nested split views, and their divider ratios sit in a process-wide map that saveLayout writes
 * and adjustViews reads. Work that needs laid-out widgets or a finished paint goes through
 * afterDelay and afterPaintOf, whose steps end with the window. Commands arrive by selector name
 * through the operations registered here.
 */
#include "mainwindow/CBLayoutWindowController.h"

#include <map>

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBCollectionView.h"
#include "mainwindow/CBCoverFlowView.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBListCells.h"
#include "mainwindow/CBMainMenuBar.h"
#include "mainwindow/CBInListEditing.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBImageItemsModel.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBSmallViews.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBSelectionModelAdaptor.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBEntityArrayController.h"
#include "shell/CBScannerServices.h"
#include "store/CBManagedObjectContext.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The layout number, tree type and shelf are read from these user defaults, so they are the same
// for each collection. Settings that belong to one collection go through
// CBMainWindowSupport::applicationPreference with the document instead.
CBUserDefaults& layoutDefaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// The divider ratios by layout number ("0" to "6"), shared by all controllers of the process.
// setDocument fills it from the stored preference only while it is null, so the first document's
// sizes serve the later ones too, and a layoutDict() call that comes earlier starts it empty.
QVariantMap* s_layoutDict = nullptr;

// ---- Split-view helpers ----

int extentOf(const QSplitter* split)
{
    // Measured along the axis the panes share, handles included. The stored ratios are taken from
    // this value and multiplied by it again, so both directions must use the same measure.
    return split->orientation() == Qt::Horizontal ? split->width() : split->height();
}

// A collapsed first pane and a split view without panes both give 0. folderPaneShown reads 0 as
// hidden, and saveLayout reads it as nothing worth storing.
int firstExtentOf(const QSplitter* split)
{
    const QList<int> sizes = split->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

// Moves the first divider so that the first subview takes `position` points (0 collapses it).
void setFirstDivider(QSplitter* split, int position)
{
    // With fewer than two panes there is no divider to move, so the call does nothing.
    QList<int> sizes = split->sizes();
    if (sizes.size() < 2)
        return;
    // Sizes, not moveSplitter: that stops at a subview's minimum size, and a collapsed pane must
    // reach 0.
    const int pair = qMax(sizes[0] + sizes[1], extentOf(split) - split->handleWidth());
    // Keeps the divider inside the pair. With an extent of 1000, a handle of 5 and sizes {300,
    // 695} the pair is 995: position 280 gives {280, 715}, and 2000 is cut to {995, 0}.
    const int wanted = qBound(0, position, pair);
    sizes[0] = wanted;
    sizes[1] = pair - wanted;
    split->setSizes(sizes);
}

// A disabled handle takes no mouse input, so the user cannot drag it, while setSizes goes on
// working from code. innerDividerLocked reads the lock back from the same handles.
void setDividersLocked(QSplitter* split, bool locked)
{
    for (int i = 0; i < split->count(); ++i)
        if (QSplitterHandle* handle = split->handle(i))
            handle->setEnabled(!locked);
}

// Empties the split view from its last child to its first. Setting a new parent takes the child
// out of the splitter, which lowers count() and so ends the loop.
void takeSubviews(QSplitter* split, QWidget* holder)
{
    while (split->count() > 0) {
        // Not hidden explicitly: a splitter shows a widget added to it only when nobody hid it.
        QWidget* child = split->widget(split->count() - 1);
        // The panes go under another widget rather than to no parent, since a widget without a
        // parent would become a window of its own.
        child->setParent(holder);
    }
}

// Passes the split views' resize callbacks on to the controller. The controller owns it through
// m_splitViewDelegate and gives the same object to both split views, so the split view argument
// tells which one changed.
class CBSplitViews : public CBSplitViewDelegate
{
public:
    explicit CBSplitViews(CBLayoutWindowController* controller)
        : m_controller(controller)
    {
    }
    // Runs for either split view; the controller itself drops the calls that are not about the
    // inner one.
    void splitViewDidResizeSubviews(CBSplitView* splitView) override
    {
        CBRunGuarded("split view", [&] { m_controller->splitViewDidResizeSubviews(splitView); });
    }
    // The panes keep their shares of a resized split view (the splitter's own resizing): a pane
    // placed anew by a layout takes its share, not what was left over.
    bool answersResizeSubviews() const override { return true; }
    void splitViewResizeSubviewsWithOldSize(CBSplitView*, const QSize&) override {}

private:
    // Not owned: the controller owns this delegate, so the pointer is good for as long as the
    // delegate lives.
    CBLayoutWindowController* m_controller;
};

// The main window's own Qt window: closing it closes the collection's window controller's
// window only; the document stays open until it is closed.
class CBMainWindowWidget : public QMainWindow
{
public:
    using QMainWindow::QMainWindow;
    // Called each time the window becomes the active one. Empty until windowDidLoad sets it, so
    // changeEvent tests it before calling.
    std::function<void()> onActivate;

protected:
    // Qt sends ActivationChange both when the window gains and when it loses activation; the
    // isActiveWindow test lets through just the gain.
    void changeEvent(QEvent* event) override
    {
        QMainWindow::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivate)
            onActivate();
    }
};

// The item pane's navigation bar: one row when every control fits at its size hint; otherwise the
// list tools (widgets marked with kListToolsRowProperty) go to a second row, so that in a narrow
// item pane the view tabs and the search field keep their full size instead of being squeezed.
constexpr const char* kListToolsRowProperty = "listToolsSecondRow";

// Lays out one or two rows from a single flat list of items. Measuring and placing both go through
// arrange, so the height promised to the parent layout is the height the rows then take. An item
// added with a stretch above 0 is a filler: it asks for no width and receives what is left over.
class CBListNavigationBarLayout : public QHBoxLayout
{
public:
    using QHBoxLayout::QHBoxLayout;

    // The height depends on the width, because a narrow bar needs a second row. Without this
    // answer the parent layout would not ask heightForWidth and would reserve one row.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    // The preferred size is the one-row form: the hints of the fixed controls, the gaps and the
    // margins.
    QSize sizeHint() const override
    {
        const QList<Entry> all = entries();
        const QMargins m = contentsMargins();
        return QSize(rowWidth(all, false) + m.left() + m.right(), rowHeight(all) + m.top() + m.bottom());
    }

    // The width may shrink to the wider of the two rows at minimum widths, since the tools can
    // move down. The height is that of a single row; room for the second is asked for through
    // heightForWidth.
    QSize minimumSize() const override
    {
        QList<Entry> first, second;
        split(entries(), first, second);
        const QMargins m = contentsMargins();
        return QSize(qMax(rowWidth(first, true), rowWidth(second, true)) + m.left() + m.right(),
                     rowHeight(entries()) + m.top() + m.bottom());
    }

    QSize maximumSize() const override { return QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX); }

    void setGeometry(const QRect& rect) override
    {
        // The base class records the rectangle, which geometry() then returns; arrange does the
        // actual placing.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    struct Entry
    {
        QLayoutItem* item;
        // Set for items with a stretch above 0. A filler counts in the spacing but not in the
        // width of a row.
        bool filler;
    };

    // Leaves out hidden widgets, which report themselves empty, so they take neither width nor a
    // gap. The stretch must be read here, while the position in the layout is still known, because
    // positions in the returned list can differ.
    QList<Entry> entries() const
    {
        QList<Entry> list;
        for (int i = 0; i < count(); ++i)
            if (QLayoutItem* item = itemAt(i); item && !item->isEmpty())
                list.append({item, stretch(i) > 0});
        return list;
    }

    // An item that is not a widget, such as a spacer, has no property to read and stays in the
    // first row.
    static bool inToolsRow(const Entry& entry)
    {
        return entry.item->widget() && entry.item->widget()->property(kListToolsRowProperty).toBool();
    }

    static void split(const QList<Entry>& all, QList<Entry>& first, QList<Entry>& second)
    {
        for (const Entry& entry : all)
            (inToolsRow(entry) ? second : first).append(entry);
    }

    int rowWidth(const QList<Entry>& row, bool minimum) const
    {
        // One gap fewer than there are entries, with fillers counted. A control of 200, a filler
        // and a control of 100 at a spacing of 6 need 200 + 100 + 12 = 312.
        int width = row.isEmpty() ? 0 : spacing() * int(row.size() - 1);
        for (const Entry& entry : row)
            if (!entry.filler)
                width += minimum ? entry.item->minimumSize().width() : entry.item->sizeHint().width();
        return width;
    }

    static int rowHeight(const QList<Entry>& row)
    {
        int height = 0;
        for (const Entry& entry : row)
            height = qMax(height, entry.item->sizeHint().height());
        return height;
    }

    // Places the rows in `rect` when asked; answers the height they take.
    int arrange(const QRect& rect, bool apply) const
    {
        // Only the width of the rectangle decides between one row and two, so heightForWidth can
        // pass a height of 0.
        const QMargins m = contentsMargins();
        const QRect inner = rect.marginsRemoved(m);
        const QList<Entry> all = entries();
        QList<QList<Entry>> rows;
        // Compares against the full size hints, not the minimums, so tools move to the second row
        // before any control is squeezed. With side margins of 4 and a row that needs 392, a bar
        // 400 wide keeps one row and a bar 399 wide gets two.
        if (inner.width() >= rowWidth(all, false)) {
            rows.append(all);
        } else {
            QList<Entry> first, second;
            split(all, first, second);
            // Either list may be empty, for instance when the tools are all hidden. The loop skips
            // an empty row, so it adds neither height nor a gap.
            rows = {first, second};
        }
        int y = inner.top();
        bool placed = false;
        for (const QList<Entry>& row : rows) {
            if (row.isEmpty())
                continue;
            // The gap goes in front of each row but the first one placed, so nothing trails after
            // the last row.
            if (placed)
                y += spacing();
            const int height = rowHeight(row);
            if (apply)
                placeRow(row, QRect(inner.left(), y, inner.width(), height));
            y += height;
            placed = true;
        }
        // Measured from the inner top, so the answer does not depend on where the rectangle lies.
        // Two rows of 32 with a spacing of 6 and vertical margins of 2 take 32 + 6 + 32 + 2 + 2 =
        // 74.
        return y - inner.top() + m.top() + m.bottom();
    }

    // Fixed controls at their size hints, the filler takes what is left; a row still too narrow
    // takes the shortfall from what each control can give up down to its minimum.
    void placeRow(const QList<Entry>& row, const QRect& rect) const
    {
        // The first pass counts the fillers and adds up how far the fixed controls can shrink; the
        // second pass needs both totals before it can place the first item.
        int fillers = 0;
        int slack = 0;
        for (const Entry& entry : row) {
            fillers += entry.filler ? 1 : 0;
            if (!entry.filler)
                slack += entry.item->sizeHint().width() - entry.item->minimumSize().width();
        }
        const int extra = rect.width() - rowWidth(row, false);
        // Positive only when the hints do not fit, and never more than the controls can give.
        // Below that the controls stay at their minimums and the row runs past the right edge.
        const int shortfall = qMin(qMax(0, -extra), slack);
        int x = rect.left();
        for (const Entry& entry : row) {
            int width;
            if (entry.filler) {
                // Fillers share the spare width evenly and shrink to 0 when there is none.
                width = qMax(0, extra) / qMax(1, fillers);
            } else {
                const int hint = entry.item->sizeHint().width();
                const int give = hint - entry.item->minimumSize().width();
                // Each control gives in proportion to its own slack. Hints of 100 and 80 with
                // minimums of 60 and 70 in a width of 160 without spacing lack 20 of a slack of
                // 50: the first gives 20 * 40 / 50 = 16, the second 4, leaving 84 and 76. A slack
                // of 0 must skip the division.
                width = hint - (slack > 0 ? shortfall * give / slack : 0);
            }
            // A control with a height limit, such as the path bar, is not stretched to the row but
            // centred in it by the next line.
            const int height = qMin(rect.height(), entry.item->maximumSize().height());
            entry.item->setGeometry(QRect(x, rect.top() + (rect.height() - height) / 2, width, height));
            x += width + spacing();
        }
    }
};

// Uses a tab bar without pages as a row of segments, where the tab index is the value handed to
// the setters. The first tab added becomes current and emits currentChanged; awakeFromNib connects
// the controls later, so building them starts no action.
QTabBar* segmentedControl(const QString& name, const QStringList& segments, QWidget* parent)
{
    auto* bar = new QTabBar(parent);
    bar->setObjectName(name);
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setDocumentMode(true);
    for (const QString& segment : segments)
        bar->addTab(segment);
    return bar;
}

} // namespace

// Makes the controller's methods callable by selector name. The arguments come as a list of
// variants, and most entries read them with value(n), which yields an empty variant when the
// argument was left out. Each callback casts its object to this class without a check, so it must
// be called on such a controller.
CB_REGISTER_CLASS(CBLayoutWindowController, CBObject)
{
    using T = CBLayoutWindowController;
    T::registerInListKeys(cls);
    T::registerContextMenuKeys(cls);
    T::registerDropKeys(cls);
    cls.addOperation(QStringLiteral("setDocument:"), [](CBObject* o, const QVariantList& a) {
        // An empty argument list means no document. setDocument accepts null and then drops the
        // observer of the former document.
        static_cast<T*>(o)->setDocument(a.isEmpty() ? nullptr : CBCast<CBDocument>(a.first()));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("setAfterUpgradingNewMainScreenWithCol:"), &T::setAfterUpgradingNewMainScreenWithCol);
    cls.addOperation(QStringLiteral("getCurrentFolderGroup"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->getCurrentFolderGroup()); });
    cls.addOperation(QStringLiteral("changeFolderGrouping:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->changeFolderGrouping(a.value(0).toString());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("reloadOutlineView"), &T::reloadOutlineView);
    cls.addOperation(QStringLiteral("reloadOutlineViewAtOnce"), &T::reloadOutlineViewAtOnce);
    cls.addOperation(QStringLiteral("updateSyncStatus:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->updateSyncStatus();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateSyncStatus:totalCloudItemsNotification:"), [](CBObject* o, const QVariantList& a) {
        // The first argument, the sender, is not passed on; the second says whether the total of
        // cloud items is wanted in a notification.
        static_cast<T*>(o)->updateSyncStatusTotalCloudItemsNotification(nullptr, a.value(1).toBool());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("terminateApp"), &T::terminateApp);
    cls.addOperation(QStringLiteral("loadWindow"), [](CBObject* o, const QVariantList&) {
        // Called for its side effect: window() builds the window on the first call, without
        // showing it.
        static_cast<T*>(o)->window();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showWindow"), &T::showWindow);
    cls.addOperation(QStringLiteral("switchLayout:"), [](CBObject* o, const QVariantList& a) {
        auto* self = static_cast<T*>(o);
        // A missing or nil argument applies the current layout again, while a number chooses a
        // layout. Without the test a nil argument would turn into 0 and switch to the first
        // layout.
        if (a.isEmpty() || CBIsNil(a.first()))
            self->switchLayout(std::nullopt);
        else
            self->switchLayout(a.first().toInt());
        return QVariant();
    });
    cls.addOperation(QStringLiteral("editSelectedRootItems:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->editSelectedRootItems();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("saveLayout"), &T::saveLayout);
    cls.addOperation(QStringLiteral("saveSelectedTableViewIDs"), &T::saveSelectedTableViewIDs);
    cls.addOperation(QStringLiteral("selectAllItems"), &T::selectAllItems);
    cls.addOperation(QStringLiteral("restoreSelection"), &T::restoreSelection);
    cls.addOperation(QStringLiteral("sourceListSelectionDidChange:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->sourceListSelectionDidChange();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("updateBottomTextField"), &T::updateBottomTextField);
    cls.addOperation(QStringLiteral("startLoadingSpinner"), &T::startLoadingSpinner);
    cls.addOperation(QStringLiteral("stopLoadingSpinner"), &T::stopLoadingSpinner);
    cls.addOperation(QStringLiteral("setShouldRenewSelection:"), &T::setShouldRenewSelection);
    cls.addOperation(QStringLiteral("hideUserInfoView:"), &T::hideUserInfoView);
    cls.addOperation(QStringLiteral("imagesNeedReload"), &T::imagesNeedReload);
    cls.addOperation(QStringLiteral("removeAllColumnsFromListTable"), &T::removeAllColumnsFromListTable);
    cls.addOperation(QStringLiteral("addColumnsToListTable"), &T::addColumnsToListTable);
    cls.addOperation(QStringLiteral("setupTableColumns"), &T::setupTableColumns);
    cls.addOperation(QStringLiteral("updateCustomFoldersMenu"), &T::updateCustomFoldersMenu);
    cls.addOperation(QStringLiteral("updateCustomSortMenu"), &T::updateCustomSortMenu);
    cls.addOperation(QStringLiteral("updateCustomColumnFieldsMenu"), &T::updateCustomColumnFieldsMenu);
    T::registerMenuOperations(cls);
    cls.addOperation(QStringLiteral("applyPrefsSorting"), &T::applyPrefsSorting);
    cls.addOperation(QStringLiteral("showOverdueLoans"), &T::showOverdueLoans);
    cls.addOperation(QStringLiteral("updateShelf"), &T::updateShelf);
    cls.addOperation(QStringLiteral("printCollection:"), [](CBObject* o, const QVariantList&) {
        // Hands back the result of printing, where most of the operations here return an empty
        // variant.
        return QVariant(static_cast<T*>(o)->printDocument());
    });
    cls.addOperation(QStringLiteral("openTAVPello:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->openTAVPello(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("customizeToolbar:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->customizeToolbar();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("editTableColumns:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->editTableColumns(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("sortFieldDidChange"), &T::sortFieldDidChange);
    cls.addOperation(QStringLiteral("selectItemByIdx:"), &T::selectItemByIdx);
    cls.addOperation(QStringLiteral("setSelectedItemView:"), &T::setSelectedItemView);
    cls.addOperation(QStringLiteral("setSelectedDetailView:"), &T::setSelectedDetailView);
    cls.addOperation(QStringLiteral("setThumbnailSize:"), &T::setThumbnailSize);
    cls.addOperation(QStringLiteral("setCollectionStatusGroup:"), &T::setCollectionStatusGroup);
    cls.addOperation(QStringLiteral("setCurrentSelectedCollectible:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setCurrentSelectedCollectible(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showDetailsForCollectible:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->showDetailsForCollectible(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("selectItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->selectItem(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->removeItem(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("expandListItem:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->expandListItem(CBObjectFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("expandcurrentFolders"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->listTableView->expandcurrentFolders();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("invalidateDetailsViewTimer"), &T::invalidateDetailsViewTimer);
    cls.addOperation(QStringLiteral("is2Layout"), [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->is2Layout()); });
    cls.addOperation(QStringLiteral("isNoFolder"), [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->isNoFolder()); });
    cls.addOperation(QStringLiteral("getCurrentSelectedFolder"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(static_cast<T*>(o)->getCurrentSelectedFolder()); });
    cls.addOperation(QStringLiteral("setToolbarItemsEnabled:withIdentifier:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->setToolbarItemsEnabled(a.value(0).toBool(), a.value(1).toString());
        return QVariant();
    });
    // From here on come values read by key rather than called. Each is registered with a getter
    // alone.
    cls.addKey(QStringLiteral("currentItemsTreeController"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->itemsTreeController()); });
    cls.addKey(QStringLiteral("collectionStatusGroup"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->collectionStatusGroup()); });
    cls.addKey(QStringLiteral("currentTreeType"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->treeType()); });
    cls.addKey(QStringLiteral("layout"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->layout()); });
    cls.addKey(QStringLiteral("selectedItemView"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->selectedItemView()); });
    cls.addKey(QStringLiteral("thumbSizeSliderVisible"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->thumbSizeSliderVisible()); });
    cls.addKey(QStringLiteral("columnButtonVisible"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->columnButtonVisible()); });
    cls.addKey(QStringLiteral("currentSelectedCollectible"),
               [](const CBObject* o) { return CBVariant(static_cast<const T*>(o)->currentSelectedCollectible()); });
    cls.addKey(QStringLiteral("selectedItems"), [](const CBObject* o) { return CBVariantList(static_cast<const T*>(o)->selectedItems()); });
    T::registerDetailsAndSearchOperations(cls);
}

// Sets up the tree controller and no widgets: the window is built by the first call of window().
// The key paths name the properties through which the controller finds an object's children and
// learns that it has none.
CBLayoutWindowController::CBLayoutWindowController()
    : currentItemsTreeController(std::make_unique<CBTreeController>())
{
    currentItemsTreeController->setChildrenKeyPaths({QStringLiteral("children")});
    currentItemsTreeController->setLeafKeyPath(QStringLiteral("isLeafNode"));
    // Finding a selected object again may open folder rows (their items are in memory), never an
    // album or track the list has not opened: that would read their discs and tracks.
    currentItemsTreeController->setSearchReadsChildrenOf([](CBObject* object) { return dynamic_cast<CBFolder*>(object) != nullptr; });
}

namespace {
// The place and size of the last collection window that closed (QWidget::saveGeometry).
QByteArray& lastWindowFrame()
{
    // One value for the whole process. The destructor writes it, windowDidLoad uses it when no
    // visible main window can lend its place, and resetLayoutDictForTesting clears it.
    static QByteArray frame;
    return frame;
}

} // namespace

// The order matters: sizes, selection and preferences are saved while the widgets still exist,
// then the observers go, then the window, and last the models, controllers and folders its views
// were showing. The document is used along the way, so it must still be alive when the controller
// is destroyed.
CBLayoutWindowController::~CBLayoutWindowController()
{
    // The close sequence.
    currentCollectiblesForImages.reset();
    currentSelectedIndexPaths.clear();
    currentFolderFrom2Panels = nullptr;
    // A controller whose window was never built has no split views to measure and nothing to save.
    if (m_window) {
        saveLayout();
        saveSelectedTableViewIDs();
    }
    m_detailsCollectible = nullptr;
    m_currentSelectedCollectible = nullptr;
    // From here on selectedRootObjectDidChangeTo returns at once, so a selection change set off by
    // the teardown below cannot reach the controllers.
    m_isDeallocing = true;
    if (CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate()) {
        if (delegate->respondsToSelector(QStringLiteral("removeTemplateMenuItems")))
            delegate->performSelector(QStringLiteral("removeTemplateMenuItems"));
        // A controller that replaced this one may have registered itself already; its entry must
        // stay.
        if (delegate->mainWindowAccess() == this)
            delegate->setMainWindowAccess(nullptr);
    }
    if (m_window)
        removeAllColumnsFromListTable();
    if (m_document && outlineView) {
        // The visible rectangle in the tree's content, in the platform's text form of a rectangle.
        const QRect visible = outlineView->viewport()->rect();
        // Gives the scroll position first and the size after it. Scrolled to 0, 120 with a
        // viewport of 240 by 600 this is "{{0, 120}, {240, 600}}".
        m_document->setApplicationPreference(QStringLiteral("{{%1, %2}, {%3, %4}}")
                                                 .arg(outlineView->horizontalScrollBar()->value())
                                                 .arg(outlineView->verticalScrollBar()->value())
                                                 .arg(visible.width())
                                                 .arg(visible.height()),
                                             kPreferencesOutlineViewVisibleRect);
        // A search does not outlive its window: the stored text is emptied, as setDocument and
        // terminateApp also do.
        m_document->setApplicationPreference(QVariant(), kPreferencesSearchString);
    }
    // The observer callbacks capture this controller and touch its widgets, so they must be gone
    // before the window is deleted.
    CBNotificationCenter::defaultCenter().removeObserversFor(this);
    // The views go before the controllers and folders they show.
    if (m_window) {
        // The geometry has to be taken before the window is deleted, and is kept for the next
        // collection window.
        lastWindowFrame() = m_window->saveGeometry();
        if (CBApplication::sharedApplication()->mainWindow() == m_window)
            CBApplication::sharedApplication()->setMainWindow(nullptr);
        // Takes the child widgets with it and drops the steps still waiting in afterDelay, whose
        // timers are bound to the window. Their callbacks therefore cannot run on a destroyed
        // controller.
        delete m_window.data();
    }
    // The adaptor goes before the model it works with, and both before the tree controller is
    // emptied below.
    m_listSelectionAdaptor.reset();
    m_listModel.reset();
    // Emptied before the folders are destroyed, so that the controller does not go on listing
    // folder objects that no longer exist.
    currentItemsTreeController->setContent({});
    twoPanelRootFolder.reset();
    orderedFolder.reset();
    statisticsFolder.reset();
    m_currentColumnSet.reset();
    CBDebugLog(QStringLiteral("Deallocced LayoutWindowController"));
}

// ---- The window ----

QMainWindow* CBLayoutWindowController::window()
{
    // Builds on the first call only. awakeFromNib calls switchLayout, which calls window() again;
    // this does not recurse because windowDidLoad has stored m_window by then.
    if (!m_window) {
        windowDidLoad();
        awakeFromNib();
    }
    return m_window;
}

void CBLayoutWindowController::showWindow()
{
    QMainWindow* main = window();
    main->show();
    main->raise();
    main->activateWindow();
}

namespace {
// The delays asked for (ms) of the delayed steps not yet run, by step number.
std::map<quint64, int>& pendingSteps()
{
    // One map for all windows of the process. afterDelay and CBAfterPaint add an entry when a step
    // is asked for and remove it when the step has run or can no longer run.
    static std::map<quint64, int> steps;
    return steps;
}
} // namespace

// Compares the delay that was asked for, not the time left. With a step of 500 ms waiting, a limit
// of 20 answers false and a limit of 500 answers true.
bool CBLayoutWindowController::hasPendingDelayedSteps(int longestDelay)
{
    for (const auto& [number, delay] : pendingSteps())
        if (delay <= longestDelay)
            return true;
    return false;
}

// Runs the step once after the delay, unless the window goes first. Without a window the step is
// dropped, not kept for later. A step may capture the controller, because the controller deletes
// the window in its destructor and the timer ends with the window.
void CBLayoutWindowController::afterDelay(int milliseconds, std::function<void()> step)
{
    if (!m_window)
        return;
    // Kept until it has run or its window went, so that a caller can wait for the steps an event
    // set off rather than for a length of time.
    static quint64 lastNumber = 0;
    const quint64 number = ++lastNumber;
    pendingSteps()[number] = milliseconds;
    // Shared because release needs the connection that connect returns, while the connected
    // callback already holds a copy of release. The pointer lets both see the handle once it is
    // assigned.
    auto windowGone = std::make_shared<QMetaObject::Connection>();
    // Called either by the timer or by the window's destruction, whichever comes first. The
    // disconnect keeps the later destruction of the window from calling it again.
    auto release = [windowGone, number] {
        QObject::disconnect(*windowGone);
        pendingSteps().erase(number);
    };
    *windowGone = QObject::connect(m_window.data(), &QObject::destroyed, [release] { release(); });
    // The entry is released before the step runs, so a step that asks hasPendingDelayedSteps does
    // not find itself. With the window as context object, Qt does not fire the timer once the
    // window is gone.
    QTimer::singleShot(milliseconds, m_window.data(), [step = std::move(step), release] {
        release();
        CBRunGuarded("main window step", step);
    });
}

namespace {
// Runs a step the turn after its widget's next paint, or after the longest wait when no paint
// comes (a window not exposed). Marked pending meanwhile, so that whoever waits for the window's
// steps waits for it too.
class CBAfterPaint : public QObject
{
public:
    static constexpr int kLongestWait = 300;

    // A child of the widget, so it goes with the widget, and then the step does not run. It
    // watches the widget's events through an event filter and starts the longest wait at the same
    // time; the first of the two to come schedules the step.
    CBAfterPaint(QWidget* widget, std::function<void()> step)
        : QObject(widget)
        , m_step(std::move(step))
    {
        static quint64 lastNumber = 0;
        m_number = ++lastNumber | (quint64(1) << 63); // apart from afterDelay's numbers
        // Listed with a delay of 0, so hasPendingDelayedSteps counts it for any limit from 0 up,
        // although the wait can last up to kLongestWait.
        pendingSteps()[m_number] = 0;
        widget->installEventFilter(this);
        QTimer::singleShot(kLongestWait, this, [this] { runSoon(); });
    }
    // Removes the entry on either way out: after the step has run, or when the widget is destroyed
    // first.
    ~CBAfterPaint() override { pendingSteps().erase(m_number); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is only noticed, then passed on through the base class, so the widget still
        // paints.
        if (event->type() == QEvent::Paint)
            runSoon();
        return QObject::eventFilter(watched, event);
    }

private:
    // May be called by several paints and by the longest wait; the flag lets the first call
    // through, so the step is scheduled once.
    void runSoon()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        // The paint is flushed once the event handler returns: the step runs on the next turn.
        QTimer::singleShot(0, this, [this] {
            // The deletion waits for the event loop, so the object outlasts the step and its entry
            // stays pending until the deletion. The step is moved out of the member first, so it
            // stays valid even when it destroys the widget and this object with it.
            deleteLater();
            CBRunGuarded("main window step", std::exchange(m_step, {}));
        });
    }

    std::function<void()> m_step;
    quint64 m_number = 0;
    bool m_scheduled = false;
};
} // namespace

// For work that should not hold up what the user is about to see. The helper object made here
// belongs to the widget and deletes itself after the step.
void CBLayoutWindowController::afterPaintOf(QWidget* widget, std::function<void()> step)
{
    // A hidden widget gets no paint, so the step runs on the next turn instead of waiting out the
    // longest wait. Without a window afterDelay drops it.
    if (!widget || !widget->isVisible() || !m_window) {
        afterDelay(0, std::move(step));
        return;
    }
    new CBAfterPaint(widget, std::move(step));
}

// Creates the widgets and their nesting; stored settings and most of the connections follow in
// awakeFromNib. The three panes are built into the hidden holder and stay there until switchLayout
// puts them into the split views.
void CBLayoutWindowController::windowDidLoad()
{
    auto* main = new CBMainWindowWidget();
    main->setObjectName(QStringLiteral("window"));
    // Closing just hides the window, so showWindow can bring it back; the controller's destructor
    // deletes it.
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->resize(1180, 760);
    // A collection opened in place of another (New, Open) takes over the place and size of the
    // window it replaces; one opened after its window closed (a restore, Open after Close), those
    // of the last collection window.
    if (QWidget* previous = CBApplication::sharedApplication()->mainWindow(); previous && previous != main && previous->isVisible())
        main->restoreGeometry(previous->saveGeometry());
    else if (!lastWindowFrame().isEmpty())
        main->restoreGeometry(lastWindowFrame());
    main->onActivate = [this] { windowDidBecomeKey(); };
    // Stored before the parts are built, so that a call of window() from here on returns this
    // window and does not begin a second one.
    m_window = main;

    main->setMenuBar(new CBMainMenuBar(this, main));
    buildToolbar();

    auto* central = new QWidget(main);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    folderSplitView = new CBSplitView(Qt::Horizontal, central);
    folderSplitView->setObjectName(QStringLiteral("folderSplitView"));
    // Nested in the folder split view from the start. applyLayoutToSplitViews takes the nesting
    // apart and rebuilds it for each layout.
    detailSplitView = new CBSplitView(Qt::Vertical, folderSplitView);
    detailSplitView->setObjectName(QStringLiteral("detailSplitView"));
    centralLayout->addWidget(folderSplitView, 1);
    // Holds the panes while they are in no split view. It is hidden, so they do not show up in the
    // window meanwhile.
    m_paneHolder = new QWidget(central);
    m_paneHolder->hide();

    buildFolderPane();
    buildItemPane();
    buildDetailArea();

    // The status line: text, busy spinner.
    auto* statusBar = new QStatusBar(main);
    bottomTextField = new QLabel(statusBar);
    bottomTextField->setObjectName(QStringLiteral("bottomTextField"));
    statusBar->addWidget(bottomTextField, 1);
    statusBarLoadingSpinner = new QProgressBar(statusBar);
    statusBarLoadingSpinner->setObjectName(QStringLiteral("statusBarLoadingSpinner"));
    // An equal minimum and maximum make the bar show that something is going on, without a
    // percentage.
    statusBarLoadingSpinner->setRange(0, 0);
    statusBarLoadingSpinner->setMaximumWidth(80);
    statusBarLoadingSpinner->setTextVisible(false);
    statusBarLoadingSpinner->hide();
    statusBar->addPermanentWidget(statusBarLoadingSpinner);
    // In the status line, so the item pane keeps its narrowest width.
    editInListButton = new QPushButton(QStringLiteral("Edit in List"), statusBar);
    editInListButton->setObjectName(QStringLiteral("editInListButton"));
    editInListButton->setCheckable(true);
    QObject::connect(editInListButton, &QPushButton::clicked, editInListButton, [this] { toggleEditModeButton(this); });
    statusBar->addPermanentWidget(editInListButton);
    collectionStatusControl = segmentedControl(QStringLiteral("collectionStatusControl"),
                                               {QStringLiteral("All"), QStringLiteral("In Collection"), QStringLiteral("Wish List")},
                                               statusBar);
    statusBar->addPermanentWidget(collectionStatusControl);
    main->setStatusBar(statusBar);
    main->setCentralWidget(central);

    tableMenu = new QMenu(main);
    tableMenu->setObjectName(QStringLiteral("tableMenu"));
    // The menu goes to the card view, so this has to follow buildItemPane, which creates that
    // view.
    collectionView->setMenu(tableMenu);

    m_splitViewDelegate = std::make_unique<CBSplitViews>(this);
    folderSplitView->setTheDelegate(m_splitViewDelegate.get());
    detailSplitView->setTheDelegate(m_splitViewDelegate.get());
    // Comes last because it works on views and controls that the build steps above create.
    connectSelection();
}

// Creates the folder tree and the bar beneath it. The grouping menu starts empty.
void CBLayoutWindowController::buildFolderPane()
{
    contentTreeView = new QWidget(m_paneHolder);
    contentTreeView->setObjectName(QStringLiteral("contentTreeView"));
    // Without a minimum width the pane can be narrowed all the way down and collapsed by its
    // divider.
    contentTreeView->setMinimumWidth(0);
    auto* layout = new QVBoxLayout(contentTreeView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    outlineView = new QTreeView(contentTreeView);
    outlineView->setObjectName(QStringLiteral("outlineView"));
    outlineView->setHeaderHidden(true);
    // Lets Qt take the height of one row for all rows, which keeps large trees quick to lay out.
    // It holds as long as no folder row needs a height of its own.
    outlineView->setUniformRowHeights(true);
    outlineView->setMinimumSize(0, 0);
    layout->addWidget(outlineView, 1);

    folderButtonBar = new QWidget(contentTreeView);
    folderButtonBar->setObjectName(QStringLiteral("folderButtonBar"));
    auto* bar = new QHBoxLayout(folderButtonBar);
    bar->setContentsMargins(4, 2, 4, 2);
    folderGroupingButton = new QToolButton(folderButtonBar);
    folderGroupingButton->setObjectName(QStringLiteral("folderGroupingButton"));
    folderGroupingButton->setText(QStringLiteral("Folders"));
    folderGroupingButton->setPopupMode(QToolButton::InstantPopup);
    folderGroupingButton->setMenu(new QMenu(folderGroupingButton));
    foldersAscButton = new QToolButton(folderButtonBar);
    foldersAscButton->setObjectName(QStringLiteral("foldersAscButton"));
    foldersAscButton->setText(QStringLiteral("A-Z"));
    foldersAscButton->setToolTip(QStringLiteral("Folder order"));
    QObject::connect(foldersAscButton, &QToolButton::clicked, foldersAscButton, [this] { CBRunGuarded("folder order", [this] { updateFoldersAsc(); }); });
    bar->addWidget(folderGroupingButton);
    bar->addStretch(1);
    bar->addWidget(foldersAscButton);
    layout->addWidget(folderButtonBar);
}

// Stacks three parts: the navigation bar, the banner, and a stack with the four item views. Tab
// order, stack order and the numbers restoreSelection tests must agree: 0 list, 1 thumbnails, 2
// cover flow, 3 cards.
void CBLayoutWindowController::buildItemPane()
{
    contentItemView = new QWidget(m_paneHolder);
    contentItemView->setObjectName(QStringLiteral("contentItemView"));
    auto* layout = new QVBoxLayout(contentItemView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    listNavigationBar = new QWidget(contentItemView);
    listNavigationBar->setObjectName(QStringLiteral("listNavigationBar"));
    auto* bar = new CBListNavigationBarLayout(listNavigationBar);
    bar->setContentsMargins(4, 2, 4, 2);
    itemViewControl = segmentedControl(QStringLiteral("itemViewControl"),
                                       {QStringLiteral("List"), QStringLiteral("Thumbnails"), QStringLiteral("Cover Flow"),
                                        QStringLiteral("Cards")},
                                       listNavigationBar);
    bar->addWidget(itemViewControl);
    pathBarContainer = new QWidget(listNavigationBar);
    pathBarContainer->setObjectName(QStringLiteral("pathBarContainer"));
    auto* pathLayout = new QHBoxLayout(pathBarContainer);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathBarContainer->setFixedHeight(32);
    pathBarContainer->setMinimumWidth(0);
    // The path bar's own width hint is ignored and its stretch is 1, so the navigation bar layout
    // treats it as the filler: it takes the width the controls leave and may shrink to nothing.
    pathBarContainer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bar->addWidget(pathBarContainer, 1);
    columnFieldsButton = new QToolButton(listNavigationBar);
    columnFieldsButton->setObjectName(QStringLiteral("columnFieldsButton"));
    columnFieldsButton->setText(QStringLiteral("Columns"));
    columnFieldsButton->setPopupMode(QToolButton::InstantPopup);
    columnFieldsButton->setMenu(new QMenu(columnFieldsButton));
    bar->addWidget(columnFieldsButton);
    sortColumnButton = new QToolButton(listNavigationBar);
    sortColumnButton->setObjectName(QStringLiteral("sortColumnButton"));
    sortColumnButton->setText(QStringLiteral("Sort"));
    sortColumnButton->setPopupMode(QToolButton::InstantPopup);
    sortColumnButton->setMenu(new QMenu(sortColumnButton));
    bar->addWidget(sortColumnButton);
    slider = new QSlider(Qt::Horizontal, listNavigationBar);
    slider->setObjectName(QStringLiteral("slider"));
    // The slider counts in hundredths: awakeFromNib divides its value by 100, so 50 to 400 stands
    // for thumbnail sizes of 0.5 to 4.0.
    slider->setRange(50, 400);
    slider->setValue(100);
    slider->setMaximumWidth(120);
    slider->setMinimumWidth(40);
    bar->addWidget(slider);
    shelfButton = new QComboBox(listNavigationBar);
    shelfButton->setObjectName(QStringLiteral("shelfButton"));
    shelfButton->addItems({QStringLiteral("Wood"), QStringLiteral("Glass"), QStringLiteral("Metal")});
    bar->addWidget(shelfButton);
    layoutButton = new QComboBox(listNavigationBar);
    layoutButton->setObjectName(QStringLiteral("layoutButton"));
    const QStringList layoutNames{QStringLiteral("Layout 1: Folders left"), QStringLiteral("Layout 2: Details right"),
                                  QStringLiteral("Layout 3: Three columns"), QStringLiteral("Layout 4: Three rows"),
                                  QStringLiteral("Layout 5: Details below"), QStringLiteral("Layout 6: Two panels, side by side"),
                                  QStringLiteral("Layout 7: Two panels, stacked")};
    // Each entry carries its layout number as data. switchLayout receives that number and findData
    // looks it up, so neither depends on the entry's place in the box.
    for (int tag = 0; tag < layoutNames.size(); ++tag)
        layoutButton->addItem(layoutNames[tag], tag);
    // Bases the width on a fixed number of characters. Sized by its longest layout name, the box
    // would force the tools into a second row much sooner.
    layoutButton->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layoutButton->setMinimumContentsLength(10);
    shelfButton->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    shelfButton->setMinimumContentsLength(5);
    bar->addWidget(layoutButton);
    // The marked controls move together to the second row when the bar is too narrow; the view
    // tabs and the path bar stay in the first.
    for (QWidget* tool : std::initializer_list<QWidget*>{columnFieldsButton, sortColumnButton, slider, shelfButton, layoutButton})
        tool->setProperty(kListToolsRowProperty, true);
    layout->addWidget(listNavigationBar);

    // The banner above the item views of an empty collection.
    userInfoImage = new QWidget(contentItemView);
    userInfoImage->setObjectName(QStringLiteral("userInfoImage"));
    userInfoImage->setFixedHeight(192);
    // Without automatic filling a plain widget would not paint the palette's background colour set
    // below.
    userInfoImage->setAutoFillBackground(true);
    {
        QPalette palette = userInfoImage->palette();
        palette.setColor(QPalette::Window, QColor(0x2f, 0x5f, 0x8f));
        palette.setColor(QPalette::WindowText, Qt::white);
        userInfoImage->setPalette(palette);
        auto* bannerLayout = new QHBoxLayout(userInfoImage);
        auto* text = new QLabel(userInfoImage);
        text->setObjectName(QStringLiteral("userInfoText"));
        text->setWordWrap(true);
        text->setText(QStringLiteral("<h2>Welcome to your music collection</h2>"
                                     "<p>Your collection is empty. Add your first album with the <b>Add</b> "
                                     "button in the toolbar: search online by artist and title or barcode, or "
                                     "add it manually.</p>"));
        bannerLayout->addWidget(text, 1);
        auto* close = new QPushButton(QStringLiteral("Close"), userInfoImage);
        close->setObjectName(QStringLiteral("hideUserInfoImage"));
        QObject::connect(close, &QPushButton::clicked, close, [this] { CBRunGuarded("banner", [this] { hideUserInfoImage(); }); });
        bannerLayout->addWidget(close, 0, Qt::AlignTop);
    }
    userInfoImage->hide();
    layout->addWidget(userInfoImage);

    itemViews = new QStackedWidget(contentItemView);
    itemViews->setObjectName(QStringLiteral("itemViews"));

    listViewContainer = new QWidget(itemViews);
    listViewContainer->setObjectName(QStringLiteral("listViewContainer"));
    auto* listLayout = new QVBoxLayout(listViewContainer);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listTableView = makeListView(listViewContainer);
    listTableView->setObjectName(QStringLiteral("listTableView"));
    listLayout->addWidget(listTableView);
    itemViews->addWidget(listViewContainer);

    thumbnailViewContainer = new QWidget(itemViews);
    thumbnailViewContainer->setObjectName(QStringLiteral("thumbnailViewContainer"));
    auto* thumbLayout = new QVBoxLayout(thumbnailViewContainer);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    itemThumbnailImageBrowserView = makeThumbnailView(thumbnailViewContainer);
    itemThumbnailImageBrowserView->setObjectName(QStringLiteral("itemThumbnailImageBrowserView"));
    thumbLayout->addWidget(itemThumbnailImageBrowserView);
    itemViews->addWidget(thumbnailViewContainer);

    itemCoverFlowView = makeCoverFlowView(itemViews);
    itemCoverFlowView->setObjectName(QStringLiteral("itemCoverFlowView"));
    itemViews->addWidget(itemCoverFlowView);

    collectionView = makeCardView(itemViews);
    collectionView->setObjectName(QStringLiteral("collectionView"));
    itemViews->addWidget(collectionView);
    layout->addWidget(itemViews, 1);

    // The model holds no list of its own here but asks the controller through this callback. It is
    // attached last, when the image views exist.
    m_imageModel = std::make_unique<CBImageItemsModel>([this] { return getRepresentedObjectsForImages(); });
    attachImageModel();
}

// Creates the detail pane with its two pages. The tab order, details 0 and statistics 1, matches
// the order in which the pages are added to the stack.
void CBLayoutWindowController::buildDetailArea()
{
    contentDetailView = new QWidget(m_paneHolder);
    contentDetailView->setObjectName(QStringLiteral("contentDetailView"));
    auto* layout = new QVBoxLayout(contentDetailView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    detailButtonBar = new QWidget(contentDetailView);
    detailButtonBar->setObjectName(QStringLiteral("detailButtonBar"));
    auto* bar = new QHBoxLayout(detailButtonBar);
    bar->setContentsMargins(4, 2, 4, 2);
    detailViewControl = segmentedControl(QStringLiteral("detailViewControl"), {QStringLiteral("Details"), QStringLiteral("Statistics")},
                                         detailButtonBar);
    bar->addWidget(detailViewControl);
    bar->addStretch(1);
    autoSwitchStatisticsButton = new QPushButton(QStringLiteral("Auto"), detailButtonBar);
    autoSwitchStatisticsButton->setObjectName(QStringLiteral("autoSwitchStatisticsButton"));
    autoSwitchStatisticsButton->setCheckable(true);
    autoSwitchStatisticsButton->setToolTip(QStringLiteral("Keep the pane as chosen"));
    autoSwitchStatisticsButton->setMaximumWidth(60);
    bar->addWidget(autoSwitchStatisticsButton);
    lockStatisticsButton = new QPushButton(QStringLiteral("Lock"), detailButtonBar);
    lockStatisticsButton->setObjectName(QStringLiteral("lockStatisticsButton"));
    lockStatisticsButton->setCheckable(true);
    lockStatisticsButton->setMaximumWidth(60);
    bar->addWidget(lockStatisticsButton);
    layout->addWidget(detailButtonBar);

    m_detailStack = new QStackedWidget(contentDetailView);
    m_detailStack->setObjectName(QStringLiteral("detailStack"));
    // The details page's web view is put here when the first page is shown.
    detailView = new QWidget(m_detailStack);
    detailView->setObjectName(QStringLiteral("detailView"));
    detailView->setAutoFillBackground(true);
    {
        QPalette palette = detailView->palette();
        palette.setColor(QPalette::Window, Qt::white);
        detailView->setPalette(palette);
    }
    m_detailStack->addWidget(detailView);
    auto* statistics = new QWidget(m_detailStack);
    statistics->setObjectName(QStringLiteral("statisticsView"));
    auto* statisticsLayout = new QVBoxLayout(statistics);
    statisticsFolderButton = new QToolButton(statistics);
    statisticsFolderButton->setObjectName(QStringLiteral("statisticsFolderButton"));
    statisticsFolderButton->setPopupMode(QToolButton::InstantPopup);
    statisticsFolderButton->setMenu(new QMenu(statisticsFolderButton));
    statisticsLayout->addWidget(statisticsFolderButton);
    statisticsChartPieView = new QWidget(statistics);
    statisticsChartPieView->setObjectName(QStringLiteral("statisticsChartPieView"));
    statisticsChartBarView = new QWidget(statistics);
    statisticsChartBarView->setObjectName(QStringLiteral("statisticsChartBarView"));
    statisticsLayout->addWidget(statisticsChartPieView, 1);
    statisticsLayout->addWidget(statisticsChartBarView, 1);
    m_detailStack->addWidget(statistics);
    layout->addWidget(m_detailStack, 1);
}

// Runs once, right after windowDidLoad. Flags come first, because the setup calls below read them;
// then the stored settings and the layout; then the observers; and most control signals last, so
// that setting the controls up here does not start their actions.
void CBLayoutWindowController::awakeFromNib()
{
    justSwitchedFolder = false;
    m_justBuiltNewStats = false;
    m_lastSelectedRowIndex = 0;
    m_spinnerStarted = 0;
    m_detailsCollectible = nullptr;
    m_isDeallocing = false;
    sessionRestored = false;
    disableTableViewSelectionChangeNotification = false;
    // Keeps the switchLayout call below from rebuilding the folder tree, which switchLayout
    // otherwise does at its end.
    isStartingUp = true;
    setShouldRenewSelection(false);
    shouldRestoreVisibleRect = true;
    m_autoSwitchStatisticsView = true;
    m_notifyTotalCloudItems = false;

    // The stored number may come from anywhere, so a value outside 0 to 6 falls back to the first
    // layout.
    m_layout = int(layoutDefaults().integerForKey(kPreferencesWindowLayout));
    if (m_layout < 0 || m_layout > 6)
        m_layout = 0;
    layoutButton->setCurrentIndex(layoutButton->findData(m_layout));
    hideUserInfoView(true);
    justSelectedFolderFrom2Panels = false;
    m_currentTreeType = int(layoutDefaults().integerForKey(kPreferencesTreeType));
    setupFolderPane();
    setupDrops();
    setupMenusAndStatistics();
    // Without a folder structure there is nothing to show in the folder pane. switchLayout
    // schedules a step that opens or closes the pane by this flag.
    m_shouldAutoShowFolders = !getCurrentFolderStructure().isEmpty();
    // No number: the stored layout is applied without first saving sizes, since the new split
    // views have none worth keeping.
    switchLayout(std::nullopt);
    m_didShowOverdueLoans = false;
    const int shelf = int(layoutDefaults().integerForKey(kPreferencesShelf));
    // A stored shelf number that is too low or too high is moved to the nearest entry.
    shelfButton->setCurrentIndex(qBound(0, shelf, shelfButton->count() - 1));
    afterDelay(500, [this] { outlineView->viewport()->update(); });
    pathBarContainer->setFixedHeight(32);
    setThumbnailCellSize();

    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    // The payload is taken from the "object" entry of the user info when there is one, otherwise
    // from the notification's own object. The status observer below does the same.
    center.addObserverFor(this, QStringLiteral("kPelloScannerMessage"), nullptr, [this](const CBNotification& n) {
        pelloScannerMessage(n.userInfo.contains(QStringLiteral("object")) ? n.userInfo.value(QStringLiteral("object")) : CBVariant(n.object));
    });
    center.addObserverFor(this, QStringLiteral("kPelloScannerChangeStatus"), nullptr, [this](const CBNotification& n) {
        pelloScannerChangeStatus(n.userInfo.contains(QStringLiteral("object")) ? n.userInfo.value(QStringLiteral("object")) : CBVariant(n.object));
    });
    const CBScannerServices* scanners = CBScannerServices::installed();
    // Without installed scanner services the icons are set for status 0.
    updatePelloScannerIcons(scanners ? scanners->currentStatus() : 0);
    m_syncStatusChangesWaiting = false;
    center.addObserverFor(this, QStringLiteral("CBDeterminedSyncStatus"), nullptr, [this](const CBNotification& n) {
        returnSyncStatus(n.userInfo.value(QStringLiteral("object")));
    });
    imagesNeedReloadFlag = true;
    currentCollectiblesForImages.reset();
    m_currentAlphabetSelection = 0;
    m_alphabetBarCollectibles.clear();

    // Registered once the window is set up, replacing whatever controller was registered before.
    // The destructor therefore checks that the entry is still its own.
    if (CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate())
        delegate->setMainWindowAccess(this);
    CBApplication::sharedApplication()->setMainWindow(m_window);

    // Controls to actions.
    QObject::connect(itemViewControl, &QTabBar::currentChanged, itemViewControl,
                     [this](int index) { CBRunGuarded("item view", [&] { setSelectedItemView(index); }); });
    QObject::connect(detailViewControl, &QTabBar::currentChanged, detailViewControl,
                     [this](int index) { CBRunGuarded("detail view", [&] { setSelectedDetailView(index); }); });
    QObject::connect(collectionStatusControl, &QTabBar::currentChanged, collectionStatusControl, [this](int index) {
        CBRunGuarded("collection status", [&] { setCollectionStatusGroup(index); });
    });
    // activated comes from the user's choice alone, not from setCurrentIndex, so showing the
    // current layout in the box does not switch again.
    QObject::connect(layoutButton, &QComboBox::activated, layoutButton, [this](int index) {
        CBRunGuarded("layout", [&] { switchLayout(layoutButton->itemData(index).toInt()); });
    });
    QObject::connect(shelfButton, &QComboBox::activated, shelfButton, [this](int index) { CBRunGuarded("shelf", [&] { setShelf(index); }); });
    // Dividing by 100.0 keeps the fraction: a slider at 250 gives a size of 2.5.
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [this](int value) { CBRunGuarded("thumbnail size", [&] { setThumbnailSize(value / 100.0); }); });

    setupDetailsAndSearch();
}

// Connects the window to a collection, or to none. Kept views and the old observer go first; then
// come the size, view, columns and status group from the new document's preferences, then the
// menus that depend on them.
void CBLayoutWindowController::setDocument(CBDocument* document)
{
    // Setting the same document again must not reset the search, the scroll position and the view.
    if (document == m_document)
        return;
    // The controls set below must exist. On a first call this runs awakeFromNib while m_document
    // still has its former value, so the code there cannot count on the new document.
    window();
    m_document = document;
    forgetKeptViews();
    // Any change to the collection's objects (an edit, an add, a merge from elsewhere) may change
    // what a kept tree, order or letter set would show.
    CBNotificationCenter& center = CBNotificationCenter::defaultCenter();
    // The number is set to 0 before the observer is removed, so a null document or one without a
    // context leaves no stale number behind.
    if (m_contextObserver)
        center.removeObserver(std::exchange(m_contextObserver, 0));
    // Watches the context of this document alone; changes in another collection leave the kept
    // views as they are.
    if (m_document && m_document->managedObjectContext())
        m_contextObserver = center.addObserverFor(this, CBManagedObjectContextObjectsDidChangeNotification,
                                                  m_document->managedObjectContext(), [this](const CBNotification&) {
                                                      forgetKeptViews();
                                                      // A loan made or taken back changes which
                                                      // items apply to the same selection.
                                                      scheduleToolbarValidation();
                                                  });
    clearSearchField();
    const QVariant size = CBMainWindowSupport::applicationPreference(kPreferencesThumbnailSize, m_document);
    // A collection without a stored size starts at 1.0, which is 100 on the slider.
    setThumbnailSize(CBIsNil(size) ? 1.0 : size.toDouble());
    const int itemView = CBMainWindowSupport::applicationPreference(kPreferencesSelectedItemView, m_document).toInt();
    // The four views are numbered 0 to 3, so a stored number outside that range goes to the
    // nearest of them.
    setSelectedItemView(qBound(0, itemView, 3));
    itemThumbnailImageBrowserView->scrollToTop();
    restoreStatisticsSettings();
    setupTableColumns();
    const int statusGroup =
        CBMainWindowSupport::applicationPreference(kPreferencesCollectionStatusGroup, m_document).toInt();
    // A document still opening rebuilds the tree itself once its user fields are loaded (a
    // grouping may need them): building it here too would read every album twice.
    if (m_document && m_document->willContinueOpening())
        adoptCollectionStatusGroup(statusGroup);
    else
        setCollectionStatusGroup(statusGroup);
    updateStatisticsMenu();
    updateCustomFoldersMenu();
    updateCustomSortMenu();
    updateCustomColumnFieldsMenu();
    // Read once per process. After that the map in memory is the newer one, and reading again
    // would undo divider moves made since.
    if (!s_layoutDict) {
        const QVariant stored = CBMainWindowSupport::applicationPreference(kPreferencesLayoutSizes, m_document);
        s_layoutDict = new QVariantMap(stored.toMap());
    }
    m_window->setWindowTitle(m_document ? m_document->theCollectionString() : QString());
    validateToolbarItems();
    // The cloud-sync button counts when the document asks (updateSyncStatus:) or an item
    // changes: counting here would read every album at each open.
}

CBObject* CBLayoutWindowController::document() const
{
    return m_document;
}

// Answers false when the selector is unknown, so that the caller can tell the command was not
// handled. True says that it was called, not that it succeeded. The single empty argument stands
// in the sender's place for selectors that end in a colon.
bool CBLayoutWindowController::performCommand(const QString& selector)
{
    if (!respondsToSelector(selector))
        return false;
    performSelector(selector, {QVariant()});
    return true;
}

// Saves what the destructor would save, for a quit that may not destroy the controller.
void CBLayoutWindowController::terminateApp()
{
    saveLayout();
    saveSelectedTableViewIDs();
    clearSearchField();
}

void CBLayoutWindowController::clearSearchField()
{
    if (m_document)
        m_document->setApplicationPreference(QVariant(), kPreferencesSearchString);
}

// Saves pending edits each time the window becomes active again, for instance on return from a
// dialog or another application. An unchanged document is left alone.
void CBLayoutWindowController::windowDidBecomeKey()
{
    if (m_document && m_document->isDocumentEdited())
        m_document->saveDocument(this);
}

void CBLayoutWindowController::editSelectedRootItems(CBObject*)
{
    if (m_document)
        m_document->editSelectedRootItems(this);
}

// While set, adjustViews uses equal halves in place of the stored ratios. Switching it off also
// resets the pass counter m_secondTime.
void CBLayoutWindowController::setAfterUpgradingNewMainScreenWithCol(bool value)
{
    m_afterUpgradingNewMainScreenWithCol = value;
    if (!value)
        m_secondTime = false;
}

void CBLayoutWindowController::setCurrentSelectedCollectible(CBObject* collectible)
{
    m_currentSelectedCollectible = collectible;
}

// Stores the chosen grouping for the current tree type, so each tree type remembers its own. The
// preference is written before the folder structure is read again and the tree rebuilt.
void CBLayoutWindowController::changeFolderGrouping(const QString& uuid)
{
    const int type = m_currentTreeType;
    CBMainWindowSupport::setApplicationPreference(uuid, kPreferencesCurrentFolderSetFormat.arg(type), m_document);
    if (m_document) {
        // The remembered selected and expanded folders belong to the former grouping and would not
        // match the folders of the new one.
        m_document->setPreference(QVariant(), kPreferencesOutlineSelectedFolderFormat.arg(type));
        m_document->setPreference(QVariant(), kPreferencesOutlineExpandedFoldersFormat.arg(type));
    }
    justSwitchedFolder = true;
    // Saved before autoShowFolders may collapse the folder pane, so the present divider position
    // is the one kept.
    saveLayout();
    // A grouping without folder levels closes the folder pane, one with levels opens it.
    autoShowFolders(!getCurrentFolderStructure().isEmpty());
    imagesNeedReload();
    reloadOutlineView();
    updateCustomFoldersMenu();
}

// ---- Layouts and panes ----

QVariantMap& CBLayoutWindowController::layoutDict()
{
    // Gives callers a map to read and write even before a document has supplied the stored one.
    if (!s_layoutDict)
        s_layoutDict = new QVariantMap();
    return *s_layoutDict;
}

// Returns the process-wide state to its start: the next setDocument reads the stored sizes again
// and the next window ignores the former frame.
void CBLayoutWindowController::resetLayoutDictForTesting()
{
    delete s_layoutDict;
    s_layoutDict = nullptr;
    lastWindowFrame().clear();
}

// With a number it saves the current sizes and changes layout; without one it applies the current
// layout again. A negative number means the next layout.
void CBLayoutWindowController::switchLayout(std::optional<int> senderTag)
{
    window();
    // Remembered here and set again at the end, because choosing a folder row below can change
    // which items are selected.
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    if (senderTag) {
        // Must come before m_layout changes: saveLayout files the ratios under m_layout and would
        // otherwise store the old layout's sizes under the new number.
        saveLayout();
        // Steps through the seven layouts in a ring: from 6 a negative number leads to (6 + 1) % 7
        // = 0.
        const int next = *senderTag >= 0 ? *senderTag : (m_layout + 1) % 7;
        m_layout = next;
        switchToLayout(next, true, true);
    } else {
        switchToLayout(m_layout, false, true);
    }
    // A folder opened inside the two-panel list is shown again; otherwise the first folder row
    // becomes current, provided the tree has rows.
    if (currentFolderFrom2Panels)
        sourceListSelectionDidChange();
    else if (outlineView->model() && outlineView->model()->rowCount() > 0)
        outlineView->setCurrentIndex(outlineView->model()->index(0, 0));
    if (!isStartingUp)
        reloadOutlineView();
    currentItemsTreeController->setSelectedObjects(selected);
}

// Takes both split views apart and nests them anew. In layout 0 the outer one holds the folder
// pane beside items and details; in the others the inner one holds folders and items, and the
// details stand in the outer one.
void CBLayoutWindowController::applyLayoutToSplitViews(int layout)
{
    if (layout < 0 || layout > 6)
        return;
    CBSplitView* inner = detailSplitView;
    CBSplitView* outer = folderSplitView;
    // The delegate must not react while the split views are half built; its resize answers are
    // switched on again at the end.
    inner->setIgnoreDelegateResize(true);
    outer->setIgnoreDelegateResize(true);
    // The inner view gives up its panes first. The outer one then gives up its own pane and the
    // inner view itself, so all of them can be placed anew.
    takeSubviews(inner, m_paneHolder);
    takeSubviews(outer, m_paneHolder);
    // Collapsibility is set by index, so both widgets must have been added first. The first pane
    // may be closed down to 0, the second may not.
    const auto place = [](CBSplitView* split, Qt::Orientation orientation, QWidget* first, QWidget* second) {
        split->setOrientation(orientation);
        split->addWidget(first);
        split->addWidget(second);
        split->setCollapsible(0, true);
        split->setCollapsible(1, false);
    };
    switch (layout) {
    case 0:
        place(inner, Qt::Vertical, contentItemView, contentDetailView);
        place(outer, Qt::Horizontal, contentTreeView, inner);
        break;
    case 1:
        place(inner, Qt::Vertical, contentTreeView, contentItemView);
        place(outer, Qt::Horizontal, inner, contentDetailView);
        break;
    // Layouts that share a case differ where is2Layout holds: the steps after the switch close the
    // folder pane and lock the inner divider.
    case 2:
    case 5:
        place(inner, Qt::Horizontal, contentTreeView, contentItemView);
        place(outer, Qt::Horizontal, inner, contentDetailView);
        break;
    case 3:
        place(inner, Qt::Vertical, contentTreeView, contentItemView);
        place(outer, Qt::Vertical, inner, contentDetailView);
        break;
    case 4:
    case 6:
        place(inner, Qt::Horizontal, contentTreeView, contentItemView);
        place(outer, Qt::Vertical, inner, contentDetailView);
        break;
    }
    // Sensible first sizes; the stored ratios follow.
    const auto share = [](CBSplitView* split, double first) {
        // Before the window is laid out the extent can be far too small to split, so at least 1000
        // is assumed; the splitter scales the numbers to its real size. A share of 0.22 then gives
        // {220, 780}.
        const int extent = qMax(extentOf(split), 1000);
        split->setSizes({int(extent * first), extent - int(extent * first)});
    };
    share(inner, inner->orientation() == Qt::Horizontal && inner->widget(0) == contentTreeView ? 0.28 : 0.55);
    share(outer, outer->widget(0) == contentTreeView ? 0.22 : (outer->orientation() == Qt::Horizontal ? 0.62 : 0.55));
    // The two-panel layouts show folders in the item list, so the folder pane gets nothing and the
    // divider is locked below.
    if (is2Layout(layout))
        inner->setSizes({0, qMax(extentOf(inner), 1000)});
    setDividersLocked(inner, is2Layout(layout));
    inner->setIgnoreDelegateResize(false);
    outer->setIgnoreDelegateResize(false);
}

// Rebuilds the panes at once and leaves the exact sizes to delayed steps. shouldCallShowFolders is
// false when autoShowFolders is the caller, since the two would otherwise call each other without
// end.
void CBLayoutWindowController::switchToLayout(int layout, bool saveToDefaults, bool shouldCallShowFolders)
{
    window();
    if (saveToDefaults) {
        m_layout = layout;
        layoutDefaults().setObject(layout, kPreferencesWindowLayout);
    }
    applyLayoutToSplitViews(layout);
    if (layoutButton->findData(m_layout) >= 0)
        layoutButton->setCurrentIndex(layoutButton->findData(m_layout));
    // The ratios are multiplied by the split views' extents, which are right only after the event
    // loop has laid out the new nesting.
    afterDelay(10, [this, layout] { adjustViews(layout); });
    // Comes after adjustViews on purpose: a hidden folder pane must be collapsed last, or the
    // stored ratio would open it again.
    if (shouldCallShowFolders)
        afterDelay(20, [this] { autoShowFolders(m_shouldAutoShowFolders); });
    hideUserInfoView(m_userInfoHidden);
    // The Folders item has no pane to show in the two-panel layouts.
    validateToolbarItems();
}

// Turns the stored ratios of the layout back into divider positions: d belongs to the inner split
// view and f to the outer one. A d of 0.25 in an extent of 600 puts the divider at 150. Without an
// entry the first shares from applyLayoutToSplitViews stay.
void CBLayoutWindowController::adjustViews(int layout)
{
    const QVariant entryValue = layoutDict().value(QString::number(layout));
    if (entryValue.isValid()) {
        const QVariantMap entry = entryValue.toMap();
        double d = entry.value(QStringLiteral("d")).toDouble();
        double f = entry.value(QStringLiteral("f")).toDouble();
        if (CBIsNil(CBMainWindowSupport::applicationPreference(kPreferencesUpgradingToMainScreen, m_document))) {
            // The column at the left edge is the one at visual position 0, which need not be the
            // model's column 0 once columns have been moved, hence logicalIndex.
            QHeaderView* header = listTableView->header();
            if (header->count() > 0 && header->sectionSize(header->logicalIndex(0)) < 100)
                header->resizeSection(header->logicalIndex(0), 100);
        }
        // Starting with m_secondTime unset, two passes use equal halves: the first sets
        // m_secondTime, the second finds it set and clears the upgrading flag, and the third uses
        // the stored ratios.
        if (!is2Layout(layout) && m_afterUpgradingNewMainScreenWithCol) {
            if (m_secondTime)
                setAfterUpgradingNewMainScreenWithCol(false);
            m_shouldAutoShowFolders = true;
            m_secondTime = true;
            d = 0.5;
            f = 0.5;
        }
        // A ratio of 0 means that none was stored, not a closed pane, so the divider stays where
        // it is.
        if (d != 0)
            setFirstDivider(detailSplitView, int(d * extentOf(detailSplitView)));
        if (f != 0)
            setFirstDivider(folderSplitView, int(f * extentOf(folderSplitView)));
    }
    folderSplitView->refresh();
    detailSplitView->refresh();
    // The controller is the inner split view's delegate: in the two-panel layouts its divider
    // cannot be dragged.
    detailSplitView->setTheDelegate(m_splitViewDelegate.get());
    // Goes by m_layout, the current layout, while the sizes above go by the number captured when
    // the step was scheduled.
    setDividersLocked(detailSplitView, is2Layout(m_layout));
    contentItemView->update();
    listTableView->setFocus();
}

// Stores each divider as a share of its split view, so it suits a window of another size. The map
// in memory is updated first and then written as a whole to the document's preferences.
void CBLayoutWindowController::saveLayout()
{
    if (!m_window)
        return;
    const auto ratio = [](CBSplitView* split) {
        const int extent = extentOf(split);
        // A split view without extent gives 0, which avoids the division and counts as no
        // measurement below.
        return extent > 0 ? double(firstExtentOf(split)) / double(extent) : 0.0;
    };
    const double d = ratio(detailSplitView);
    const double f = ratio(folderSplitView);
    CBDebugLog(QStringLiteral("Storing (%1, %2) for layout %3").arg(d, 0, 'f', 2).arg(f, 0, 'f', 2).arg(m_layout));
    const QVariantMap old = layoutDict().value(QString::number(m_layout)).toMap();
    QVariantMap entry;
    // A closed pane measures 0, and then the former ratio is kept, so that the pane reopens at its
    // old size: with 0.25 stored and the folder pane hidden, the entry still says 0.25. A layout
    // whose pane was never open keeps 0.
    entry.insert(QStringLiteral("d"), d != 0 ? QVariant(float(d)) : old.value(QStringLiteral("d"), 0));
    entry.insert(QStringLiteral("f"), f != 0 ? QVariant(float(f)) : old.value(QStringLiteral("f"), 0));
    layoutDict().insert(QString::number(m_layout), entry);
    layoutDict().insert(QStringLiteral("%1_toggles").arg(m_layout),
                        QVariantMap{{QStringLiteral("d"), false}, {QStringLiteral("f"), false}});
    CBMainWindowSupport::setApplicationPreference(layoutDict(), kPreferencesLayoutSizes, m_document);
}

// Remembers the choice even in a two-panel layout, where nothing visible changes, so that it
// applies after a switch to another layout.
void CBLayoutWindowController::autoShowFolders(bool show)
{
    m_shouldAutoShowFolders = show;
    if (is2Layout())
        return;
    if (show) {
        // Showing needs a full pass, because only adjustViews brings the stored ratio back; hiding
        // below just moves the divider. The last argument is false so that this method is not
        // scheduled again.
        switchToLayout(m_layout, false, false);
        return;
    }
    // The folder pane is the outer split view's first subview in layout 0, the inner one's
    // otherwise.
    setFirstDivider(m_layout == 0 ? folderSplitView : detailSplitView, 0);
}

bool CBLayoutWindowController::folderPaneShown() const
{
    if (is2Layout())
        return false;
    // The folder pane is the outer split view's first subview in layout 0, the inner one's
    // otherwise.
    return firstExtentOf(m_layout == 0 ? folderSplitView : detailSplitView) > 0;
}

// Goes by what is on screen rather than by m_shouldAutoShowFolders, so a pane the user dragged
// shut is opened by the first call.
void CBLayoutWindowController::toggleFolderPane()
{
    autoShowFolders(!folderPaneShown());
}

bool CBLayoutWindowController::innerDividerLocked() const
{
    // Index 0 is skipped because a splitter never shows the handle before its first pane; the
    // divider between two panes is handle 1.
    for (int i = 0; i < detailSplitView->count(); ++i)
        if (QSplitterHandle* handle = detailSplitView->handle(i); handle && i > 0 && !handle->isEnabled())
            return true;
    return false;
}

void CBLayoutWindowController::splitViewDidResizeSubviews(CBSplitView* splitView)
{
    // The inner split view holds the item pane, and with it the banner, in each layout, so its
    // resizing alone matters. The present banner state is then applied again for the new size.
    if (splitView != detailSplitView)
        return;
    hideUserInfoView(m_userInfoHidden);
}

// ---- Selection after a rebuild ----

QList<int> CBLayoutWindowController::getSelectionIndex()
{
    // Gives the selected positions as row numbers for the image views. In a list without an open
    // two-panel folder these are the selected top-level rows; rows inside an opened item are left
    // out, since their numbers count within their parent.
    if (!is2Layout() || isNoFolder()) {
        QList<int> rows;
        if (listTableView && listTableView->selectionModel())
            for (const QModelIndex& index : listTableView->selectionModel()->selectedRows())
                if (!index.parent().isValid())
                    rows.append(index.row());
        // selectedRows promises no order, and the cover flow takes the last entry, so sorting
        // makes that the lowest selected row on screen.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    imagesNeedReload();
    const CBIndexPath path = currentItemsTreeController->selectionIndexPath();
    // Inside a folder of a two-panel layout the last step of the path is the position within that
    // folder: the path 2, 5 gives 5. An empty path means no selection.
    return path.isEmpty() ? QList<int>() : QList<int>{path.last()};
}

// Puts the selection back after the tree was rebuilt: first in the tree controller, then in the
// image view on show, whose indexes are derived from the new selection. The remembered list is
// cleared at the end, so it serves one rebuild.
void CBLayoutWindowController::restoreSelection()
{
    if (isNoFolder() && outlineView->model() && outlineView->model()->rowCount() > 0)
        outlineView->setCurrentIndex(outlineView->model()->index(0, 0));
    if (m_document && !m_document->lastCollectiblesToSelect().isEmpty()) {
        QList<CBObject*> objects;
        for (const QVariant& value : m_document->lastCollectiblesToSelect()) {
            // A folder is named by its identifier: the rebuild has replaced the folder objects.
            CBObject* object = value.typeId() == QMetaType::QString
                                   ? (orderedFolder ? orderedFolder->folderWithIdentifier(value.toString()) : nullptr)
                                   : CBObjectFromVariant(value);
            // A folder that the new tree no longer has, or a missing root folder, gives null and
            // is left out.
            if (object)
                objects.append(object);
        }
        // Matched by title, as the objects of the rebuilt tree need not be the ones that were
        // remembered.
        currentItemsTreeController->setSelectedObjectsByTitle(objects);
        const QList<int> indexes = getSelectionIndex();
        // The list view, number 0, needs no step of its own here, since the selection went in
        // through the tree controller.
        switch (m_selectedItemView) {
        case 1:
            setViewSelection(itemThumbnailImageBrowserView, indexes);
            break;
        case 2:
            // The cover flow has one current cover, so of several selected rows the last is shown.
            if (!indexes.isEmpty())
                itemCoverFlowView->setSelectedIndex(indexes.last());
            break;
        case 3:
            collectionView->setSelectionIndexes(indexes);
            break;
        default:
            break;
        }
    }
    // A request for a single restore: the selected rows are opened once and the flag is cleared,
    // so later rebuilds leave them closed.
    if (selectAndExpand) {
        for (CBTreeNode* node : currentItemsTreeController->selectedNodes())
            listTableView->expand(m_listModel->indexForIndexPath(node->indexPath()));
        selectAndExpand = false;
    }
    if (m_document)
        m_document->setLastCollectiblesToSelect({});
}

// Without a list just the tree selection is cleared. An empty list is different: it goes to the
// document's root objects controller as well and empties the selection there too.
void CBLayoutWindowController::selectedRootObjectDidChangeTo(const std::optional<QList<CBObject*>>& objects)
{
    // While the controller is being destroyed the controllers and the document are left alone.
    if (m_isDeallocing)
        return;
    if (objects) {
        currentItemsTreeController->setSelectedObjects(*objects);
        if (m_document && m_document->allRootObjectsController())
            m_document->allRootObjectsController()->setSelectedObjects(*objects);
    } else {
        currentItemsTreeController->setSelectionIndexPaths({});
    }
}

void CBLayoutWindowController::saveSelectedTableViewIDs()
{
    saveSelectedTableViewIDsFromObjects(currentItemsTreeController->selectedObjects());
}

void CBLayoutWindowController::saveSelectedTableViewIDsFromObjects(const QList<CBObject*>&) {}
