#include "lookup/CBBadgedTextCell.h"

#include "lookup/CBSearchResultsModel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

CBBadgedTextCell::CBBadgedTextCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

CBBadgedTextCell::Geometry CBBadgedTextCell::geometry(const QRectF& cell, const QSizeF& numberSize)
{
    const qreal w = numberSize.width();
    const qreal h = numberSize.height();
    Geometry geometry;
    geometry.badge = QRectF(cell.x() + cell.width() - w - 15, cell.y() + cell.height() / 2 - h / 2, w + 10, h);
    geometry.text = QRectF(cell.x(), cell.y(), cell.width() - (15 + w), cell.height());
    geometry.number = QPointF(geometry.badge.x() + geometry.badge.width() / 2 - w / 2 + 1, geometry.badge.y());
    geometry.radius = (cell.height() - 2) / 2;
    return geometry;
}

QFont CBBadgedTextCell::badgeFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    font.setBold(true);
    return font;
}

QSizeF CBBadgedTextCell::numberSize(int value)
{
    const QFontMetricsF metrics(badgeFont());
    return QSizeF(metrics.horizontalAdvance(QString::number(value)), metrics.height());
}

CBBadgedTextCell::Colors CBBadgedTextCell::colors(bool highlighted, bool windowIsKey, const QColor& focusColor)
{
    if (highlighted)
        return {Qt::white, windowIsKey ? focusColor : QColor::fromRgbF(0.6f, 0.663f, 0.796f)};
    return {windowIsKey ? QColor::fromRgbF(0.596f, 0.659f, 0.792f) : QColor::fromRgbF(0.706f, 0.706f, 0.706f), Qt::white};
}

void CBBadgedTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if ((opt.state & QStyle::State_Selected) && opt.widget && opt.widget->hasFocus())
        if (const QVariant colour = index.data(CBSearchResultsModel::SelectedForegroundRole); colour.isValid())
            opt.palette.setColor(QPalette::HighlightedText, colour.value<QColor>());
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    if (!index.data(ShouldDrawBadgeRole).toBool()) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        return;
    }
    const int value = index.data(BadgeValueRole).toInt();
    const QSizeF size = numberSize(value);
    const Geometry shape = geometry(QRectF(opt.rect), size);

    QStyleOptionViewItem background(opt);
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, opt.widget);
    QStyleOptionViewItem text(opt);
    text.rect = shape.text.toRect();
    text.state &= ~QStyle::State_HasFocus;
    const bool highlighted = opt.state & QStyle::State_Selected;
    text.state &= ~QStyle::State_Selected;
    text.palette.setColor(QPalette::Text, highlighted ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text));
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, opt.widget);

    const bool key = opt.widget ? opt.widget->isActiveWindow() : true;
    const Colors colour = colors(highlighted, key, opt.palette.color(QPalette::Active, QPalette::Highlight));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(shape.badge, shape.radius, shape.radius);
    painter->fillPath(path, colour.fill);
    painter->setFont(badgeFont());
    painter->setPen(colour.number);
    painter->drawText(QRectF(shape.number, size), Qt::AlignLeft | Qt::AlignTop, QString::number(value));
    painter->restore();
}
