#pragma once

// What the application delegate asks of the open collection's main window: the tree it shows,
// the selection, its collection document and its commands. The main window implements it and
// hands itself to the delegate (CBApplicationDelegate::setMainWindowAccess) while it is up.

#include <QList>
#include <QString>

class CBObject;

class CBMainWindowAccess
{
public:
    virtual ~CBMainWindowAccess() = default;

    // 0 the album tree, 1 the track tree.
    virtual int treeType() const = 0;
    // The selected items of the item views, in selection order.
    virtual QList<CBObject*> selectedItems() const = 0;
    // The item the details pane shows (or is about to); null when none.
    virtual CBObject* currentSelectedCollectible() const = 0;
    // The collection document of the window; it answers its commands by selector text.
    virtual CBObject* document() const = 0;
    // Runs the window's command of that selector text ("albumView:"); false when it has none.
    virtual bool performCommand(const QString& selector) = 0;

    CBObject* lastSelectedItem() const
    {
        const QList<CBObject*> items = selectedItems();
        return items.isEmpty() ? nullptr : items.last();
    }
};
