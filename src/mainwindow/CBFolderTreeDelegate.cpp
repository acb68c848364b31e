/*
 * Draws a tree row in two layers: the style paints background and selection, then icons, elided
 * title and count pill go on top by hand. badgeRect is the one source of the pill's geometry:
 * paint uses it to limit the title and place the pill, sizeHint to reserve width. Nothing is kept
 * between calls; what is drawn comes from the option and the model's roles.
 */
#include "mainwindow/CBFolderTreeDelegate.h"

#include "mainwindow/CBFolderTreeModel.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kIconSize = 16;
constexpr int kGap = 4;
constexpr int kBadgePadding = 6;

QFont badgeFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    font.setBold(true);
    // A font sized in pixels reports -1 here, so the floor of 7 points covers that case too; a 10
    // point font gives 8.5.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    return font;
}

} // namespace

QRect CBFolderTreeDelegate::badgeRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QVariant badge = index.data(CBFolderTreeModel::BadgeRole);
    if (!badge.isValid())
        return {};
    const QFontMetrics metrics(badgeFont(option));
    // One digit could give a pill narrower than it is tall; this floor keeps the width above the
    // height, which is metrics.height() + 2.
    const int width = std::max(metrics.horizontalAdvance(QString::number(badge.toInt())) + 2 * kBadgePadding,
                               metrics.height() + 4);
    const int height = metrics.height() + 2;
    const QRect row = option.rect;
    // QRect::right() is left + width - 1, hence the + 1: in a row from 0 to 199 a pill 20 wide
    // covers 176 to 195 and leaves 4 pixels free.
    return QRect(row.right() - kGap - width + 1, row.top() + (row.height() - height) / 2, width, height);
}

void CBFolderTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // Background and selection as the style draws them, without its own icon and text.
    const QString title = opt.text;
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    const QRect row = option.rect;
    int x = row.left() + kGap;
    const int iconTop = row.top() + (row.height() - kIconSize) / 2;
    const QIcon::Mode mode = (option.state & QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal;
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    if (!icon.isNull()) {
        // x moves on only past an icon that is drawn: from the row's left edge the title starts at
        // 4 without icons, 24 after one, 44 after two.
        icon.paint(painter, QRect(x, iconTop, kIconSize, kIconSize), Qt::AlignCenter, mode);
        x += kIconSize + kGap;
    }
    const QIcon second = qvariant_cast<QIcon>(index.data(CBFolderTreeModel::SecondIconRole));
    if (!second.isNull()) {
        second.paint(painter, QRect(x, iconTop, kIconSize, kIconSize), Qt::AlignCenter, mode);
        x += kIconSize + kGap;
    }

    const QRect badge = badgeRect(option, index);
    const int textRight = badge.isValid() ? badge.left() - kGap : row.right() - kGap;
    // A row too narrow for its icons and badge gives a width of 0, not a negative one.
    const QRect textRect(x, row.top(), std::max(0, textRight - x), row.height());
    const QPalette::ColorRole textRole =
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(option.palette.color(textRole));
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(title, Qt::ElideRight, textRect.width()));

    if (badge.isValid()) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
        const bool selected = option.state & QStyle::State_Selected;
        // On a selected row, fill and number swap the two highlight colours, so the pill stands
        // out from the selection.
        const QColor fill = selected ? option.palette.color(QPalette::HighlightedText) : QColor(0x8c, 0x97, 0xa8);
        painter->fillPath(pill, fill);
        painter->setPen(selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::white));
        painter->setFont(badgeFont(option));
        painter->drawText(badge, Qt::AlignCenter, index.data(CBFolderTreeModel::BadgeRole).toString());
    }
    painter->restore();
}

QSize CBFolderTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Leaves 3 pixels above and below the icon, 22 in all, when the base hint is lower.
    size.setHeight(std::max(size.height(), kIconSize + 6));
    const QRect badge = badgeRect(option, index);
    if (badge.isValid())
        size.setWidth(size.width() + badge.width() + 2 * kGap);
    if (index.data(CBFolderTreeModel::SecondIconRole).isValid())
        size.setWidth(size.width() + kIconSize + kGap);
    return size;
}
