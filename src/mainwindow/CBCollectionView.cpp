/*
 * Shows a list of objects as a grid of equal cards with a small, recycled set of widgets. New
 * content, a resize or a first show sets the scroll range and then calls layoutItems, which works
 * out the visible rows, retires cards outside them and has placeItem fill the gaps. Scrolling goes
 * straight to layoutItems. A card is either in m_items under its content index or in m_spare,
 * hidden and waiting for another object. Selection is kept by index, apart from the cards, so it
 * outlives their reuse.
 */
#include "mainwindow/CBCollectionView.h"

#include "foundation/CBImageStorage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <algorithm>

namespace {
const QSize kDefaultItemSize(150, 150);
}

void CBCollectionViewItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

CBCollectionView::CBCollectionView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QList<QBrush> background = backgroundColors();
    if (!background.isEmpty()) {
        QPalette palette = viewport()->palette();
        palette.setBrush(QPalette::Window, background.first());
        viewport()->setPalette(palette);
        viewport()->setAutoFillBackground(true);
    }
}

// The cards are children of the viewport, so Qt deletes them with it.
CBCollectionView::~CBCollectionView() = default;

QList<QBrush> CBCollectionView::backgroundColors() const
{
    const QPixmap pattern(CBImageStorage::bundleImagePath(QStringLiteral("background-lightblue.png")));
    if (pattern.isNull())
        return {};
    return {QBrush(pattern)};
}

void CBCollectionView::setContent(const QList<CBObject*>& objects)
{
    // The cards in m_items belong to the old objects. Moving them to the spares first makes
    // placeItem give each one its new object.
    releaseItems();
    m_content = objects;
    updateScrollRange();
    layoutItems();
    QList<int> kept;
    for (int index : std::as_const(m_selection))
        if (index < m_content.size())
            kept.append(index);
    // The delegate hears of new content only when indexes fell away: with five objects left, a
    // selection of 2 and 7 shrinks to 2 and is reported.
    if (kept != m_selection)
        setSelectionIndexes(kept);
}

CBCollectionViewItem* CBCollectionView::itemAtIndex(int index)
{
    if (index < 0 || index >= m_content.size())
        return nullptr;
    // A card made here for a row out of sight goes back to the spares at the next layout and may
    // then show another object, so callers should not hold on to the pointer.
    return placeItem(index);
}

CBCollectionViewItem* CBCollectionView::newItemForRepresentedObject(CBObject* object)
{
    CBCollectionViewItem* item = m_itemFactory ? m_itemFactory() : nullptr;
    if (!item)
        item = new CBCollectionViewItem;
    initItem(item, object);
    return item;
}

void CBCollectionView::initItem(CBCollectionViewItem* item, CBObject* object)
{
    item->setCollectible(object);
}

// Duplicates are dropped and the rest sorted, so 4, 1, 4 becomes 1, 4. m_selection keeps the order
// and m_selected answers lookups; both must change together. The delegate is told last, when the
// new state can be read, and even if nothing changed.
void CBCollectionView::setSelectionIndexes(const QList<int>& indexes)
{
    QSet<int> selected;
    QList<int> selection;
    for (int index : indexes)
        if (index >= 0 && index < m_content.size() && !selected.contains(index)) {
            selected.insert(index);
            selection.append(index);
        }
    std::sort(selection.begin(), selection.end());
    m_selection = selection;
    m_selected = selected;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setSelected(m_selected.contains(it.key()));
    if (m_delegate)
        m_delegate->collectionViewSelectionDidChange(this);
}

void CBCollectionView::scrollToIndex(int index)
{
    if (index < 0 || index >= m_content.size())
        return;
    // Scrolls no further than needed. With four columns of cards 150 high, index 9 lies in row 2
    // at 300 to 450; a viewport 400 high at position 0 moves to 50.
    const int height = cellSize().height();
    const int top = (index / columns()) * height;
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + height > bar->value() + viewport()->height())
        bar->setValue(top + height - viewport()->height());
}

void CBCollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutItems();
}

void CBCollectionView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    updateScrollRange();
    layoutItems();
}

void CBCollectionView::scrollContentsBy(int, int)
{
    // The distances are not needed, as cellRect places each card from the scroll bar's current
    // value.
    layoutItems();
}

QSize CBCollectionView::cellSize()
{
    // Measured once and then kept, so the item factory has to be set before the first content,
    // resize or show. A card without a valid size hint gives 150 by 150.
    if (!m_cellSize.isValid()) {
        // One card, kept for the first row, tells the size of every card.
        CBCollectionViewItem* card = m_itemFactory ? m_itemFactory() : nullptr;
        if (!card)
            card = new CBCollectionViewItem;
        card->setParent(viewport());
        card->hide();
        m_spare.append(card);
        m_cellSize = card->sizeHint().isValid() ? card->sizeHint() : kDefaultItemSize;
    }
    return m_cellSize;
}

int CBCollectionView::columns()
{
    // At least one column, even in a viewport narrower than a card, so that callers can divide by
    // the result.
    return std::max(1, viewport()->width() / std::max(1, cellSize().width()));
}

QRect CBCollectionView::cellRect(int index)
{
    const QSize cell = cellSize();
    const int perRow = columns();
    return QRect((index % perRow) * cell.width(), (index / perRow) * cell.height() - verticalScrollBar()->value(),
                 cell.width(), cell.height());
}

void CBCollectionView::updateScrollRange()
{
    const QSize cell = cellSize();
    // Rounds up so that a part-filled last row counts: 10 objects in 4 columns give 13 / 4 = 3
    // rows. The 64-bit product and the cap keep the height within what the scroll bar's int can
    // hold.
    const qint64 rows = (m_content.size() + columns() - 1) / columns();
    const qint64 height = std::min<qint64>(rows * cell.height(), std::numeric_limits<int>::max() / 2);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::max<qint64>(0, height - viewport()->height())));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(std::max(1, cell.height() / 4));
}

void CBCollectionView::layoutItems()
{
    // A hidden view makes no cards here; showEvent catches up.
    if (!isVisible())
        return;
    const int height = cellSize().height();
    const int perRow = columns();
    const int top = verticalScrollBar()->value();
    const qsizetype first = qsizetype(top / height) * perRow;
    // The - 1 leaves out a row that starts right at the lower edge: at position 0 with height 450
    // and cards of 150, 449 / 150 + 1 gives 3 rows, not 4.
    const qsizetype end =
        std::min<qsizetype>(m_content.size(), qsizetype((top + viewport()->height() - 1) / height + 1) * perRow);
    // Cards out of sight are retired before new rows are filled, so that the loop below can reuse
    // them rather than make more.
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it.key() < first || it.key() >= end) {
            it.value()->hide();
            m_spare.append(it.value());
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype index = first; index < end; ++index)
        placeItem(int(index));
}

CBCollectionViewItem* CBCollectionView::placeItem(int index)
{
    CBCollectionViewItem* item = m_items.value(index);
    if (!item) {
        if (!m_spare.isEmpty()) {
            item = m_spare.takeLast();
            initItem(item, m_content.at(index));
        } else {
            item = newItemForRepresentedObject(m_content.at(index));
            item->setParent(viewport());
        }
        // A spare still carries the selected state of its last index, so it is set anew.
        item->setSelected(m_selected.contains(index));
        m_items.insert(index, item);
    }
    item->setGeometry(cellRect(index));
    item->show();
    return item;
}

void CBCollectionView::releaseItems()
{
    for (CBCollectionViewItem* item : std::as_const(m_items)) {
        item->hide();
        m_spare.append(item);
    }
    m_items.clear();
}

int CBCollectionView::indexOfItemAt(QWidget* child) const
{
    // childAt may give a widget inside a card, so the search climbs the parents until it meets a
    // card or the viewport. Null gives -1.
    for (QWidget* w = child; w && w != viewport(); w = w->parentWidget())
        if (auto* item = dynamic_cast<CBCollectionViewItem*>(w))
            for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
                if (it.value() == item)
                    return it.key();
    return -1;
}

void CBCollectionView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        openMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexOfItemAt(viewport()->childAt(event->position().toPoint()));
    // Tested before Shift, so a Shift click on the background clears the selection too.
    if (index < 0) {
        setSelectionIndexes({});
        return;
    }
    // Shift adds an item to the selection or takes it out.
    if (event->modifiers() & Qt::ShiftModifier) {
        QList<int> selection = m_selection;
        if (!selection.removeOne(index))
            selection.append(index);
        setSelectionIndexes(selection);
        return;
    }
    setSelectionIndexes({index});
}

void CBCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_delegate)
        m_delegate->collectionViewSelectionDoubleClick(this);
    event->accept();
}

void CBCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    openMenu(event->globalPos());
    event->accept();
}

void CBCollectionView::openMenu(const QPoint& globalPosition)
{
    if (m_menu)
        m_menu->popup(globalPosition);
}
