#pragma once

// The main window's item list (a tree view over the item model) and its table twin. Both share
// the keys of the list (Escape, Tab, Return, Ctrl+F, Ctrl+R in the main window; deleting a queued
// search in the add window's list) and print on whole rows. The list also remembers which folder
// rows were expanded, by title, so that a rebuilt list opens them again. What a key does with the
// collection goes through the owner, which the main window (or the add window) implements.

#include <QStringList>
#include <QTableView>
#include <QTreeView>
#include <functional>

class QPainter;
class QPrinter;
class CBArrayController;

// What the list's keys ask of the window they are in.
class CBListKeyOwner
{
public:
    virtual ~CBListKeyOwner() = default;
    // The window whose keys these are (the collection's main window).
    virtual QWidget* ownerWindow() const = 0;
    virtual void cancelCurrentEditingPopup() = 0;
    virtual void commitCurrentEditingPopup() = 0;
    // The document's edit of the selected items.
    virtual void editSelectedRootItems() = 0;
    // Gives the quick-search field the focus.
    virtual void focusQuickSearchField() = 0;
    virtual void selectRandom() = 0;
};

// The add window's queue of searches, when a view is its list of queued searches.
class CBSearchQueueList
{
public:
    virtual ~CBSearchQueueList() = default;
    // Removes the selected search and selects again at the same place.
    virtual void removeSelectedSearch() = 0;
};

namespace CBListPrinting {
// The bottom of a page starting at `top` whose proposed bottom is `proposedBottom`, moved up so
// the page holds whole rows of `rowHeight` counted from its top.
double wholeRowsBottom(double top, double proposedBottom, double rowHeight);
} // namespace CBListPrinting

class CBOutlineMainList : public QTreeView
{
public:
    explicit CBOutlineMainList(QWidget* parent = nullptr);
    ~CBOutlineMainList() override;

    // Not owned; without one the keys are the tree view's own.
    void setKeyOwner(CBListKeyOwner* owner) { m_keyOwner = owner; }
    CBListKeyOwner* keyOwner() const { return m_keyOwner; }
    void setSearchQueueList(CBSearchQueueList* queue) { m_searchQueue = queue; }

    // In-list editing: 0 off.
    int editingListMode() const { return m_editingListMode; }
    void setEditingListMode(int mode) { m_editingListMode = mode; }

    // ---- Printing ----
    // Prints the header and the rows at 60 per cent in landscape, each page ending on a whole
    // row; the list font is 13 points meanwhile. The selection is cleared and not restored.
    void print(QPrinter& printer);
    // The pages of a print run onto any painter: each `pageHeight` high in the list's units (the
    // header included); `newPage` runs between them. Answers the number of pages.
    int printPages(QPainter& painter, double pageHeight, const std::function<void()>& newPage);
    // A page's bottom on whole rows of 21 points from its top.
    static double adjustPageHeightNew(double top, double proposedBottom, double limit);
    static double heightAdjustLimit() { return 0.2; }

    // ---- Selection ----
    // Selects the shown rows of the selected row's folder; without a folder, every row.
    void selectAll() override;
    // The index itself when its row stands for a folder, else its nearest folder ancestor; an
    // invalid index when none does.
    QModelIndex getFolderNode(const QModelIndex& index) const;

    // ---- Expanded folders (titles, in memory only) ----
    const QStringList& expandedFolders() const { return m_expandedFolders; }
    void setExpandedFolders(const QStringList& titles) { m_expandedFolders = titles; }
    bool lockedExpandedFolders() const { return m_lockedExpandedFolders; }
    void addExpandedFolder(const QString& title);
    void removeExpandedFolder(const QString& title);
    // Expands the folder children of the row whose titles are remembered, and theirs in turn.
    void expandIfNecessary(const QModelIndex& index);
    // Replays the remembered expansion from row 0, locked against the expansion callbacks.
    void expandcurrentFolders();

    // ---- Dragging rows onto rows (through the window; none without the hooks) ----
    struct DropHooks
    {
        // The drag's type; its data is empty.
        QString mimeType;
        // A drag of these rows begins.
        std::function<void(const QList<QModelIndex>& rows)> willBegin;
        // The Qt drop action for a drop proposed on a row (invalid: between rows at the top
        // level), IgnoreAction to refuse.
        std::function<int(const QModelIndex& proposed, int childIndex)> validate;
        // The drop on the row last proposed; true when taken.
        std::function<bool(const QModelIndex& item, int childIndex)> accept;
    };
    void setDropHooks(DropHooks hooks);
    // The row a drop at `position` (viewport coordinates) proposes, as an outline view does: the
    // row under it (`childIndex` -1), or the parent of the rows it falls between (`childIndex`
    // the place among them; an invalid index at the top level).
    QModelIndex proposedDropRow(const QPoint& position, int* childIndex) const;
    // Asks the validation hook about the row under the event and accepts or ignores the event
    // with its answer; the row proposed, or an invalid index when refused.
    QModelIndex validateDrop(QDropEvent* event, int* childIndex);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The folder title of the row, or a null string when the row does not stand for a folder.
    // By default the represented object of a tree item model's row, when it is a folder.
    virtual QString folderTitleAtIndex(const QModelIndex& index) const;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CBListKeyOwner* m_keyOwner = nullptr;
    CBSearchQueueList* m_searchQueue = nullptr;
    int m_editingListMode = 0;
    DropHooks m_dropHooks;
    QStringList m_expandedFolders;
    bool m_lockedExpandedFolders = false;
};

class CBTableView : public QTableView
{
public:
    explicit CBTableView(QWidget* parent = nullptr);
    ~CBTableView() override;

    void setKeyOwner(CBListKeyOwner* owner) { m_keyOwner = owner; }
    void setSearchQueueList(CBSearchQueueList* queue) { m_searchQueue = queue; }
    int editingListMode() const { return m_editingListMode; }
    void setEditingListMode(int mode) { m_editingListMode = mode; }

    // Not owned: Delete removes its selection.
    void setArrayController(CBArrayController* controller) { m_arrayController = controller; }
    CBArrayController* arrayController() const { return m_arrayController; }
    // The array controller's remove, when there is one.
    void deleteSelection();
    // Whether a menu command may run: "delete:" while the controller can remove, "selectAll:"
    // always, nothing else.
    bool validateCommand(const QString& selector) const;
    // The context menu; not owned. A right click on an unselected row selects it alone first.
    void setMenu(QMenu* menu) { m_menu = menu; }

    void print(QPrinter& printer);
    int printPages(QPainter& painter, double pageHeight, const std::function<void()>& newPage);
    static double adjustPageHeightNew(double top, double proposedBottom, double limit)
    {
        return CBOutlineMainList::adjustPageHeightNew(top, proposedBottom, limit);
    }
    static double heightAdjustLimit() { return 0.2; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CBListKeyOwner* m_keyOwner = nullptr;
    CBSearchQueueList* m_searchQueue = nullptr;
    CBArrayController* m_arrayController = nullptr;
    QMenu* m_menu = nullptr;
    int m_editingListMode = 0;
};
