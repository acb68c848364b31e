#pragma once

// A text cell with a count badge at its right end (the number of versions of an album). The
// badge is a rounded rectangle sized to the number; the text is narrowed to leave room for it.
// The geometry and colours are small functions, so they can be checked as values.

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

class CBBadgedTextCell : public QStyledItemDelegate
{
public:
    // The roles the model answers for a badged cell.
    static constexpr int ShouldDrawBadgeRole = Qt::UserRole + 40;
    static constexpr int BadgeValueRole = Qt::UserRole + 41;

    explicit CBBadgedTextCell(QObject* parent = nullptr);

    struct Geometry
    {
        QRectF badge;   // the rounded rectangle
        QRectF text;    // where the cell's text goes
        QPointF number; // the number's top-left corner
        qreal radius = 0;
    };
    // For a cell rectangle and the size of the number's text (w by h).
    static Geometry geometry(const QRectF& cell, const QSizeF& numberSize);
    // The bold system font of size 11 the number is drawn in.
    static QFont badgeFont();
    static QSizeF numberSize(int value);
    struct Colors
    {
        QColor fill;
        QColor number;
    };
    static Colors colors(bool highlighted, bool windowIsKey, const QColor& focusColor);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
