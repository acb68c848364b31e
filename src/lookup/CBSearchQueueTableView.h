#pragma once

// The queue table of the search queue tab: one row per queued search. Its owner may refuse a
// change of selection by the user (a search runs), hears double clicks with the row clicked, and
// validates the context menu before it shows. It knows whether it has the keyboard focus.

#include <QTableView>
#include <functional>

class QMenu;

class CBSearchQueueTableView : public QTableView
{
public:
    explicit CBSearchQueueTableView(QWidget* parent = nullptr);

    // Asked before the user's click or key changes the selection; the row, -1 for none.
    void setShouldSelectRow(std::function<bool(int row)> ask) { m_shouldSelectRow = std::move(ask); }
    void setDoubleAction(std::function<void()> action) { m_doubleAction = std::move(action); }
    // The menu and what prepares it before it shows.
    void setContextMenu(QMenu* menu, std::function<void()> willOpen);
    QMenu* contextMenu() const { return m_contextMenu; }

    // The row of the last click, double click or context click; -1 off the rows.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }
    bool isFirstResponder() const { return m_isFirstResponder; }
    // The last selected row, -1 for none.
    int selectedRow() const;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event = nullptr) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<bool(int)> m_shouldSelectRow;
    std::function<void()> m_doubleAction;
    std::function<void()> m_menuWillOpen;
    QMenu* m_contextMenu = nullptr;
    int m_clickedRow = -1;
    bool m_isFirstResponder = false;
};
