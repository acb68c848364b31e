#include "mainwindow/CBCollectionView.h"

#include "foundation/CBImageStorage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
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

// The widget that holds the items; clicks the items leave to it come here.
class CBCollectionView::Grid : public QWidget
{
public:
    explicit Grid(CBCollectionView* view) : m_view(view) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { m_view->mousePressedOnGrid(event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_view->m_delegate)
            m_view->m_delegate->collectionViewSelectionDoubleClick(m_view);
        event->accept();
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        m_view->openMenu(event->globalPos());
        event->accept();
    }

private:
    CBCollectionView* m_view;
};

CBCollectionView::CBCollectionView(QWidget* parent) : QScrollArea(parent), m_grid(new Grid(this))
{
    setWidget(m_grid);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QList<QBrush> background = backgroundColors();
    if (!background.isEmpty()) {
        QPalette palette = viewport()->palette();
        palette.setBrush(QPalette::Window, background.first());
        viewport()->setPalette(palette);
        viewport()->setAutoFillBackground(true);
        m_grid->setAutoFillBackground(false);
    }
}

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
    qDeleteAll(m_items);
    m_items.clear();
    m_content = objects;
    for (CBObject* object : objects) {
        CBCollectionViewItem* item = newItemForRepresentedObject(object);
        item->setParent(m_grid);
        item->show();
        m_items.append(item);
    }
    layoutItems();
    QList<int> kept;
    for (int index : m_selection)
        if (index < m_items.size())
            kept.append(index);
    if (kept != m_selection)
        setSelectionIndexes(kept);
    else
        for (int index : m_selection)
            m_items[index]->setSelected(true);
}

CBCollectionViewItem* CBCollectionView::itemAtIndex(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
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

void CBCollectionView::setSelectionIndexes(const QList<int>& indexes)
{
    QList<int> selection;
    for (int index : indexes)
        if (index >= 0 && index < m_items.size() && !selection.contains(index))
            selection.append(index);
    std::sort(selection.begin(), selection.end());
    m_selection = selection;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(m_selection.contains(i));
    if (m_delegate)
        m_delegate->collectionViewSelectionDidChange(this);
}

void CBCollectionView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutItems();
}

void CBCollectionView::layoutItems()
{
    QSize cell = kDefaultItemSize;
    if (!m_items.isEmpty() && m_items.first()->sizeHint().isValid())
        cell = m_items.first()->sizeHint();
    const int columns = std::max(1, viewport()->width() / std::max(1, cell.width()));
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry((i % columns) * cell.width(), (i / columns) * cell.height(), cell.width(), cell.height());
    const int rows = (int(m_items.size()) + columns - 1) / columns;
    m_grid->resize(std::max(viewport()->width(), columns * cell.width()), rows * cell.height());
}

int CBCollectionView::indexOfItemAt(QWidget* child) const
{
    for (QWidget* w = child; w && w != m_grid; w = w->parentWidget())
        if (auto* item = dynamic_cast<CBCollectionViewItem*>(w))
            return int(m_items.indexOf(item));
    return -1;
}

void CBCollectionView::mousePressedOnGrid(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        openMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexOfItemAt(m_grid->childAt(event->position().toPoint()));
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

void CBCollectionView::openMenu(const QPoint& globalPosition)
{
    if (m_menu)
        m_menu->popup(globalPosition);
}
