/*
 * Draws a result's title cell in layers and turns a press on its icon into a retry. Painting asks
 * the installed callback for the row's result: none means an ordinary cell, otherwise background,
 * icon or spinner, and text are drawn in turn. Painting and mouse handling share iconRect, so the
 * clickable area is the drawn one. The spinner and the retry belong to the outline, which is
 * reached through the widget in the style option; in another kind of view neither happens.
 */
#include "lookup/CBReloadCell.h"

#include "foundation/CBDebugger.h"
#include "lookup/CBOutlineView.h"
#include "lookup/CBSearch.h"
#include "lookup/CBSearchResult.h"
#include "lookup/CBSearchResultsModel.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace {

QPixmap reloadIcon(bool highlighted)
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("view-refresh"));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
    QPixmap pixmap = icon.pixmap(14, 14);
    if (highlighted && !pixmap.isNull()) {
        // On a selected row the icon is white.
        QPainter painter(&pixmap);
        // SourceAtop keeps the pixmap's own alpha, so white lands on the icon's shape and its
        // transparent parts stay clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(pixmap.rect(), Qt::white);
    }
    return pixmap;
}

// The result must not be null. A row counts as running while its own loading flag is set or while
// its search reports that it is searching; a missing search leaves the flag to decide.
bool isRunning(CBSearchResult* result)
{
    auto* search = dynamic_cast<CBSearch*>(result->theSearch());
    return result->isLoadingCell || (search && search->isSearching());
}

} // namespace

CBReloadCell::CBReloadCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

QRect CBReloadCell::iconRect(const QRect& cell)
{
    return QRect(cell.x(), cell.y() + 1, 14, 14);
}

QRect CBReloadCell::textRect(const QRect& cell)
{
    // The 16 pixels are the 14 of the icon and a gap of 2: a cell at x 10 and 200 wide gets its
    // text at x 26, 184 wide.
    return QRect(cell.x() + 16, cell.y(), cell.width() - 16, cell.height());
}

CBSearchResult* CBReloadCell::searchResult(const QModelIndex& index) const
{
    return m_resultOf ? m_resultOf(index) : nullptr;
}

void CBReloadCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool highlighted = opt.state & QStyle::State_Selected;
    // The model's colour for selected text applies only while the view has the keyboard focus;
    // otherwise the palette's own highlighted text colour stays.
    if (highlighted && opt.widget && opt.widget->hasFocus())
        if (const QVariant colour = index.data(CBSearchResultsModel::SelectedForegroundRole); colour.isValid())
            opt.palette.setColor(QPalette::HighlightedText, colour.value<QColor>());

    CBSearchResult* result = searchResult(index);
    if (!result) {
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        return;
    }
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // The row's background over the whole cell, then the icon, then the text beside it.
    QStyleOptionViewItem background(opt);
    // With text and icon emptied the style paints just the cell's background and selection; left
    // in, the text would be drawn a second time under the shifted one.
    background.text.clear();
    background.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, opt.widget);

    const QRect icon = iconRect(opt.rect);
    if (isRunning(result)) {
        auto* outline = dynamic_cast<const CBOutlineView*>(opt.widget);
        // The style option carries a const widget, yet showing the spinner changes the outline,
        // hence the cast. The rectangle is already in viewport coordinates, as the outline
        // expects.
        if (outline)
            const_cast<CBOutlineView*>(outline)->showProgressIndicatorAtFrame(icon);
    } else {
        painter->drawPixmap(icon, reloadIcon(highlighted));
    }
    QStyleOptionViewItem text(opt);
    text.rect = textRect(opt.rect);
    text.state &= ~QStyle::State_HasFocus;
    text.backgroundBrush = Qt::NoBrush;
    text.showDecorationSelected = false;
    // Without the selected state the style does not paint the highlight again over the icon's
    // neighbour, but it also picks the normal text colour. The next line therefore puts the
    // highlighted colour into that role for selected rows.
    text.state &= ~QStyle::State_Selected;
    text.palette.setColor(QPalette::Text, highlighted ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text));
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, opt.widget);
}

bool CBReloadCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Both tests are needed: a result row that is not marked as a reload cell ignores presses
        // on its icon.
        if (iconRect(option.rect).contains(mouse->position().toPoint()) && index.data(CBSearchResultsModel::ReloadCellRole).toBool()) {
            CBSearchResult* result = searchResult(index);
            auto* outline = dynamic_cast<const CBOutlineView*>(option.widget);
            if (!result)
                CBDebugLog(QStringLiteral("Can't reload!!!"));
            else if (outline) {
                const_cast<CBOutlineView*>(outline)->retrySearch(result);
                // The repaint lets the row swap its icon for the spinner if the search now runs.
                const_cast<CBOutlineView*>(outline)->viewport()->update();
            }
        }
    }
    // The press is passed on even after a retry, so the base class still handles it as usual.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
