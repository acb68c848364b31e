#pragma once

// Paints a row of the folder pane: its icon (two with the collection status), its title and, at
// the right, its badge as a rounded count (CBFolderTreeModel's roles).

#include <QStyledItemDelegate>

class CBFolderTreeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The badge's rectangle within the row's rectangle; empty without a badge.
    static QRect badgeRect(const QStyleOptionViewItem& option, const QModelIndex& index);
};
