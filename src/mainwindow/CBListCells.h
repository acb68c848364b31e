#pragma once

// The cells of the item list, as item delegates: the main column's cell (up to two icons before
// the text), the padded text cell of plain text columns and the rating cell, whose editability a
// delegate decides. Icons come as image paths (or names of the program's images); the cells make
// and cache the pixmaps.

#include <QColor>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QVariant>

class CBObject;

// Draws only the selection background of a cell whose option the delegate has filled; cells that
// draw their own icons and text start with it.
void CBDrawCellBackground(QPainter* painter, QStyleOptionViewItem background);

// The main column's cell. Like a reused cell, it keeps the icons and item of the last list it was
// given when a shorter list follows.
class CBMainViewCell : public QStyledItemDelegate
{
public:
    explicit CBMainViewCell(bool shouldTypeFilter = false, QObject* parent = nullptr);
    ~CBMainViewCell() override;

    // A text, or a list: icon 1, text, icon 2, item. Anything else is ignored.
    void setObjectValue(const QVariant& value);
    const QString& text() const { return m_text; }
    // Image path or name; empty for none.
    const QString& icon1() const { return m_icon1; }
    const QString& icon2() const { return m_icon2; }
    CBObject* itemRef() const { return m_itemRef; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    bool shouldTypeFilter() const { return m_shouldTypeFilter; }
    void setShouldTypeFilter(bool filter) { m_shouldTypeFilter = filter; }

    // Where the icons and the text go in a cell frame, from the current value.
    QRectF icon1Rect(const QRectF& frame) const;
    QRectF icon2Rect(const QRectF& frame) const;
    QRectF textRect(const QRectF& frame) const;
    // Draws the current value into the frame; `highlighted` draws the text white.
    void drawWithFrame(QPainter* painter, const QRectF& frame, bool highlighted) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString m_text;
    QString m_icon1;
    QString m_icon2;
    CBObject* m_itemRef = nullptr;
    QColor m_textColor = Qt::black;
    bool m_shouldTypeFilter = false;
};

// The text cell of plain text columns: 12 points wider than its text.
class CBPaddedTextCell : public QStyledItemDelegate
{
public:
    explicit CBPaddedTextCell(bool shouldTypeFilter = false, QObject* parent = nullptr);
    bool shouldTypeFilter() const { return m_shouldTypeFilter; }
    void setShouldTypeFilter(bool filter) { m_shouldTypeFilter = filter; }
    bool isEditable() const { return m_editable; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Remembers the text as editing begins, for Escape to put back.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

protected:
    bool m_editable = true;

private:
    bool m_shouldTypeFilter = false;
};

// A padded text cell that cannot be edited (the not-editable columns of the person tables).
class CBPaddedTextNoTypeCell : public CBPaddedTextCell
{
public:
    explicit CBPaddedTextNoTypeCell(QObject* parent = nullptr);
};

class CBLevelIndicatorCell;

class CBLevelIndicatorCellDelegate
{
public:
    virtual ~CBLevelIndicatorCellDelegate() = default;
    // `row` is the clicked cell's row (its tag); in an outline it may lie below another row, so
    // it is told by its index rather than its number among its siblings.
    virtual bool levelIndicatorCellIsEditable(CBLevelIndicatorCell* cell, const QModelIndex& row) = 0;
};

// Rating stars, 0 to maximum. A click sets the rating when the cell is editable: by default
// always; with a delegate, when the delegate says so for the clicked row.
class CBLevelIndicatorCell : public QStyledItemDelegate
{
public:
    explicit CBLevelIndicatorCell(QObject* parent = nullptr);
    ~CBLevelIndicatorCell() override;

    // Not owned.
    void setDelegate(CBLevelIndicatorCellDelegate* delegate) { m_delegate = delegate; }
    CBLevelIndicatorCellDelegate* delegate() const { return m_delegate; }
    int maximumValue() const { return m_maximum; }
    void setMaximumValue(int maximum) { m_maximum = maximum; }

    bool isEditable(const QModelIndex& row);
    // Without a delegate the stars always draw highlighted.
    bool isHighlighted(bool selected) const { return !m_delegate || selected; }
    // The value a click at x (from the cell's left edge) sets in a cell `width` wide.
    int valueAtX(double x, double width) const;
    // The frame of star `i` (0-based) in a cell frame.
    QRectF starRect(const QRectF& frame, int i) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

private:
    CBLevelIndicatorCellDelegate* m_delegate = nullptr;
    int m_maximum = 5;
};
