#pragma once

// The title cell of a failed or loading result row: a reload icon before the text (the row's
// spinner instead while its search runs), and a click on the icon retries the row's search.
// It draws like a plain cell for any other row. The geometry is kept in small functions.

#include <QStyledItemDelegate>
#include <functional>

class CBSearchResult;

class CBReloadCell : public QStyledItemDelegate
{
public:
    explicit CBReloadCell(QObject* parent = nullptr);

    // The icon (and spinner) rectangle of a cell: (x, y + 1, 14, 14).
    static QRect iconRect(const QRect& cell);
    // Where the text goes: (x + 16, y, width - 16, height).
    static QRect textRect(const QRect& cell);

    // Answers the result of a row, or nil for a row drawn as a plain cell.
    void setResultOfIndex(std::function<CBSearchResult*(const QModelIndex&)> resultOf) { m_resultOf = std::move(resultOf); }
    CBSearchResult* searchResult(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A click on the icon of a reload row: the outline retries the row's search.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    std::function<CBSearchResult*(const QModelIndex&)> m_resultOf;
};
