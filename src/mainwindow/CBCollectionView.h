#pragma once

// The card view of the main window: one card per object of its content, laid out in rows on the
// light-blue pattern. Only the cards of the rows in sight exist: scrolling hands the cards that
// leave the viewport to the rows that enter it, so a collection of any size costs a screenful of
// widgets. Selection changes reach the delegate; a double click too; a click with Control held
// (or the right button) opens the view's menu and leaves the selection alone.

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>

class CBObject;
class CBCollectionView;
class QMenu;

// One card. The main window's cards derive from it and draw the collectible.
class CBCollectionViewItem : public QWidget
{
public:
    using QWidget::QWidget;

    CBObject* collectible() const { return m_collectible; }
    virtual void setCollectible(CBObject* collectible) { m_collectible = collectible; }
    // Refreshes what the item shows.
    virtual void updateItem() { update(); }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);

private:
    CBObject* m_collectible = nullptr;
    bool m_selected = false;
};

class CBCollectionViewDelegate
{
public:
    virtual ~CBCollectionViewDelegate() = default;
    virtual void collectionViewSelectionDidChange(CBCollectionView* view) = 0;
    virtual void collectionViewSelectionDoubleClick(CBCollectionView*) {}
};

class CBCollectionView : public QAbstractScrollArea
{
public:
    using ItemFactory = std::function<CBCollectionViewItem*()>;

    explicit CBCollectionView(QWidget* parent = nullptr);
    ~CBCollectionView() override;

    // The objects shown; the selection keeps the indexes still in range. Cards are made for the
    // rows in sight only, when the view lays them out.
    void setContent(const QList<CBObject*>& objects);
    const QList<CBObject*>& content() const { return m_content; }
    // The card of the object at the index, made for it (and placed where it belongs) when it is
    // not in sight; nullptr outside the content.
    CBCollectionViewItem* itemAtIndex(int index);
    // The cards that exist now: those in sight after the last layout.
    int itemCount() const { return int(m_items.size()); }

    // Makes the items; plain items without one.
    void setItemFactory(ItemFactory factory) { m_itemFactory = std::move(factory); }

    // Selects the items at the indexes (those out of range left out), then tells the delegate.
    virtual void setSelectionIndexes(const QList<int>& indexes);
    const QList<int>& selectionIndexes() const { return m_selection; }
    // Scrolls so that the card at the index is in sight.
    void scrollToIndex(int index);

    // Not owned.
    void setDelegate(CBCollectionViewDelegate* delegate) { m_delegate = delegate; }
    CBCollectionViewDelegate* delegate() const { return m_delegate; }
    // The context menu; not owned.
    void setMenu(QMenu* menu) { m_menu = menu; }
    QMenu* menu() const { return m_menu; }

    // One brush: the pattern of the image "background-lightblue.png" (none when it cannot be read).
    QList<QBrush> backgroundColors() const;

protected:
    // A new item for the object: made by the factory, then initItem.
    CBCollectionViewItem* newItemForRepresentedObject(CBObject* object);
    // Gives the item its object; subclasses set up more.
    virtual void initItem(CBCollectionViewItem* item, CBObject* object);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QSize cellSize();
    int columns();
    QRect cellRect(int index);
    void updateScrollRange();
    // Places the cards of the rows in sight, making or reusing cards as needed.
    void layoutItems();
    CBCollectionViewItem* placeItem(int index);
    void releaseItems();
    int indexOfItemAt(QWidget* child) const;
    void openMenu(const QPoint& globalPosition);

    QList<CBObject*> m_content;
    // The cards in sight by index, and those out of sight kept for the next rows.
    QHash<int, CBCollectionViewItem*> m_items;
    QList<CBCollectionViewItem*> m_spare;
    QSize m_cellSize;
    QList<int> m_selection;
    QSet<int> m_selected;
    ItemFactory m_itemFactory;
    CBCollectionViewDelegate* m_delegate = nullptr;
    QMenu* m_menu = nullptr;
};
