#pragma once

// The results outline of the add window: a tree whose rows are results, with a spinner that a
// loading or retried row shows in its title cell, a retry of a failed row's search that runs
// once at a time, a context menu whose items are hidden for rows that offer nothing, and a flag
// telling whether it has the keyboard focus. Rows are numbered as shown, top to bottom.

#include <QTreeView>
#include <functional>

class CBSearchResult;
class QMenu;
class QProgressBar;

class CBOutlineView : public QTreeView
{
public:
    explicit CBOutlineView(QWidget* parent = nullptr);
    ~CBOutlineView() override;

    // The spinner, made on first use, placed at the rectangle (viewport coordinates) and started.
    void showProgressIndicatorAtFrame(const QRect& frame);
    // Stops the spinner, which hides it.
    void hideProgressIndicator();
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    bool isProgressIndicatorShown() const;

    // Starts the result's search again unless a retry runs already (isSearching).
    void retrySearch(CBSearchResult* result);
    bool isSearching() const { return m_isSearching; }
    void setIsSearching(bool searching) { m_isSearching = searching; }

    bool isFirstResponder() const { return m_isFirstResponder; }
    bool menuEnabled() const { return m_menuEnabled; }
    void setMenuEnabled(bool enabled) { m_menuEnabled = enabled; }
    // The context menu the outline offers (not owned); a menu titled "Favorites" is prepared by
    // menuWillOpen before it shows.
    QMenu* contextMenu() const { return m_contextMenu; }
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }
    // Hides every item of the menu while the menu is not enabled, shows them all otherwise.
    void menuWillOpen(QMenu* menu) const;

    // Rows as shown: the number, the index of a row (invalid past the end), a row's number
    // (-1 when it is not shown) and selecting one row (-1 clears the selection).
    int numberOfRows() const;
    QModelIndex indexOfRow(int row) const;
    int rowOfIndex(const QModelIndex& index) const;
    int selectedRow() const;
    void selectRow(int row);
    // The row under the last click, or -1 when the click was not on a row.
    int clickedRow() const { return m_clickedRow; }

    // Told of clicks and double clicks; clickedRow is set during their actions only.
    void setClickActions(std::function<void()> click, std::function<void()> doubleClick);

    // Expanded items kept under a name: while saving is on, every expansion or collapse writes
    // the persistent objects of the expanded top-level rows to the user defaults, and a restore
    // (after the rows were reloaded) expands the rows they name again. Rows without a persistent
    // object are not kept.
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name) { m_autosaveName = name; }
    bool autosaveExpandedItems() const { return m_autosaveExpandedItems; }
    void setAutosaveExpandedItems(bool on) { m_autosaveExpandedItems = on; }
    void setPersistentObjects(std::function<QString(const QModelIndex&)> objectForRow,
                              std::function<QModelIndex(const QString&)> rowForObject);
    void restoreExpandedItems();
    // The user default the items of that name are kept under.
    static QString expandedItemsKey(const QString& autosaveName);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QProgressBar* m_progressIndicator = nullptr;
    bool m_isSearching = false;
    bool m_isFirstResponder = false;
    bool m_menuEnabled = true;
    QMenu* m_contextMenu = nullptr;
    int m_clickedRow = -1;
    std::function<void()> m_click;
    std::function<void()> m_doubleClick;
    QString m_autosaveName;
    bool m_autosaveExpandedItems = false;
    bool m_restoringExpandedItems = false;
    std::function<QString(const QModelIndex&)> m_objectForRow;
    std::function<QModelIndex(const QString&)> m_rowForObject;

    void saveExpandedItems();
};
