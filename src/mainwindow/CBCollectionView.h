#pragma once

// The card view of the main window: one item widget per object of its content, laid out in rows
// on the light-blue pattern. Selection changes reach the delegate; a double click too; a click with
// Control held (or the right button) opens the view's menu and leaves the selection alone.

#include <QList>
#include <QScrollArea>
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

class CBCollectionView : public QScrollArea
{
public:
    using ItemFactory = std::function<CBCollectionViewItem*()>;

    explicit CBCollectionView(QWidget* parent = nullptr);
    ~CBCollectionView() override;

    // The objects shown, one item each; the selection keeps the indexes still in range.
    void setContent(const QList<CBObject*>& objects);
    const QList<CBObject*>& content() const { return m_content; }
    CBCollectionViewItem* itemAtIndex(int index) const;

    // Makes the items; plain items without one.
    void setItemFactory(ItemFactory factory) { m_itemFactory = std::move(factory); }

    // Selects the items at the indexes (those out of range left out), then tells the delegate.
    virtual void setSelectionIndexes(const QList<int>& indexes);
    const QList<int>& selectionIndexes() const { return m_selection; }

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

private:
    class Grid;
    friend class Grid;
    void layoutItems();
    int indexOfItemAt(QWidget* child) const;
    void mousePressedOnGrid(QMouseEvent* event);
    void openMenu(const QPoint& globalPosition);

    Grid* m_grid;
    QList<CBObject*> m_content;
    QList<CBCollectionViewItem*> m_items;
    QList<int> m_selection;
    ItemFactory m_itemFactory;
    CBCollectionViewDelegate* m_delegate = nullptr;
    QMenu* m_menu = nullptr;
};
