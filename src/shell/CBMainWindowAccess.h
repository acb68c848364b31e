#pragma once

// What the application delegate, the folder tree and the set editors ask of the open collection's
// main window: the tree it shows, the alphabet bar, the list's sorts, the selection, its collection
// document and its commands. The main window implements it and hands itself to the delegate
// (CBApplicationDelegate::setMainWindowAccess) while it is up.

#include "store/CBSortDescriptor.h"

#include <QList>
#include <QString>
#include <optional>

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

    // The character code of the letter chosen in the alphabet bar, 35 for "#", below 1 when none.
    virtual int currentAlphabetSelection() const { return 0; }
    // Keeps the items from which the alphabet bar shows the letters that occur.
    virtual void setAlphabetBarCollectibles(const QList<CBObject*>& items) { (void)items; }
    // The sort descriptors of the item list.
    virtual QList<CBSortDescriptor> getCurrentSortDescriptors() const { return {}; }
    // While the list sort is "custom": descriptors for item nodes ("theCollectible." + each field
    // of the current sort-field set); nothing otherwise or without a current sort-field set.
    virtual std::optional<QList<CBSortDescriptor>> getCurrentSortDescriptorsFolders() const { return std::nullopt; }
    // Makes the folder group set with that UUID current for the tree shown and rebuilds the tree.
    virtual void changeFolderGrouping(const QString& uuid) { (void)uuid; }
    // Rebuilds the menu of folder group sets from the stored sets.
    virtual void updateCustomFoldersMenu() {}

    CBObject* lastSelectedItem() const
    {
        const QList<CBObject*> items = selectedItems();
        return items.isEmpty() ? nullptr : items.last();
    }
};
