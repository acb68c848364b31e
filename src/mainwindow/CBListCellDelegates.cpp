/*
 * Draws list cells in three ways and picks one by a column's class name. The icon cell and the
 * star cell blank the option's text, let the style paint the background, then draw their own
 * content from the DisplayRole value. The padded cell only adjusts the option and leaves the
 * painting to the base class. Icons pass through one cache shared by the icon cells, so a repaint
 * seldom reads a file.
 */
#include "mainwindow/CBListCellDelegates.h"

#include "foundation/CBImageStorage.h"
#include "platform/CBObject.h"

#include <QApplication>
#include <QCache>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

// The name is tried as a file path first, then as a bundle image. A null result is cached as well,
// so a name that led to no file is not looked up again until its entry is evicted.
QPixmap iconForName(const QVariant& value, int edge)
{
    static QCache<QString, QPixmap> cache(200);
    const QString name = value.toString();
    if (name.isEmpty())
        return {};
    // The size is part of the key, as in "name@16" and "name@12", so rows of different heights do
    // not share a pixmap.
    const QString key = name + QLatin1Char('@') + QString::number(edge);
    if (QPixmap* cached = cache.object(key))
        return *cached;
    QString path = name;
    if (!QFileInfo(path).isFile())
        path = CBImageStorage::bundleImagePath(name);
    QPixmap pixmap;
    if (!path.isEmpty() && QFileInfo(path).isFile())
        pixmap = QPixmap(path).scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The cache owns this copy and may delete it on a later insert, so callers get a pixmap by
    // value, not the cached pointer.
    cache.insert(key, new QPixmap(pixmap));
    return pixmap;
}

class PaddedTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the option from the model, so the changes come after it. A 100-pixel
        // cell is then drawn 94 wide.
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
        option->rect.adjust(3, 0, -3, 0);
    }
};

// Icon, text and status icon; a folder row (no status) shows its title.
class MainCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariantList content = index.data(Qt::DisplayRole).toList();
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        QStyle* style = base.widget ? base.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        if (content.isEmpty())
            return;
        const int edge = qMin(16, option.rect.height() - 2);
        QRect rect = option.rect.adjusted(3, 0, -3, 0);
        const QPixmap icon = iconForName(content.value(0), edge);
        if (!icon.isNull())
            painter->drawPixmap(rect.left(), rect.top() + (rect.height() - icon.height()) / 2, icon);
        // The step is taken even without an icon, so texts line up: with an edge of 16 they start
        // 3 + 16 + 5 = 24 pixels in.
        rect.setLeft(rect.left() + edge + 5);
        const QPixmap status = iconForName(content.value(2), edge);
        if (!status.isNull()) {
            painter->drawPixmap(rect.right() - status.width(), rect.top() + (rect.height() - status.height()) / 2, status);
            // Shortening the rectangle before the text is elided keeps a long title from running
            // under the status icon.
            rect.setRight(rect.right() - status.width() - 4);
        }
        painter->save();
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText)
                                                               : option.palette.color(QPalette::Text));
        const QString text = option.fontMetrics.elidedText(content.value(1).toString(), Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }
};

// Five stars for a rating of 0 to 10.
class RatingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        QStyle* style = base.widget ? base.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        const QVariant value = index.data(Qt::DisplayRole);
        // No value leaves the cell blank, whereas a rating of 0 still draws five pale stars.
        if (!value.isValid() || value.toString().isEmpty())
            return;
        const double rating = qBound(0.0, value.toDouble(), 10.0);
        const int size = qMin(14, option.rect.height() - 4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        for (int star = 0; star < 5; ++star) {
            const QRectF cell(option.rect.left() + 4 + star * (size + 3), option.rect.top() + (option.rect.height() - size) / 2.0, size, size);
            QPainterPath path;
            for (int point = 0; point < 10; ++point) {
                const double radius = (point % 2 == 0 ? 0.5 : 0.22) * size;
                const double angle = -M_PI / 2 + point * M_PI / 5;
                const QPointF p(cell.center().x() + radius * std::cos(angle), cell.center().y() + radius * std::sin(angle));
                point == 0 ? path.moveTo(p) : path.lineTo(p);
            }
            path.closeSubpath();
            // The share of this star to fill: a rating of 7 gives 1, 1, 1, 0.5 and 0.
            const double fill = qBound(0.0, rating / 2.0 - star, 1.0);
            painter->setPen(QPen(QColor(0xb0, 0x88, 0x20), 1));
            painter->setBrush(QColor(0xee, 0xee, 0xee));
            painter->drawPath(path);
            if (fill > 0) {
                // The clip must end with this star, or the next one would be cut by it.
                painter->save();
                painter->setClipRect(QRectF(cell.left(), cell.top(), cell.width() * fill, cell.height()));
                painter->setBrush(QColor(0xf2, 0xb8, 0x22));
                painter->drawPath(path);
                painter->restore();
            }
        }
        painter->restore();
    }
};

} // namespace

// The match is exact and case-sensitive. Each call builds another delegate, which lives as long as
// `parent`.
QAbstractItemDelegate* CBListCellDelegates::delegateForCellClass(const QString& className, QObject* parent)
{
    if (className == QLatin1String("CBMainViewCell"))
        return new MainCellDelegate(parent);
    if (className == QLatin1String("CBLevelIndicatorCell"))
        return new RatingDelegate(parent);
    return new PaddedTextDelegate(parent);
}
