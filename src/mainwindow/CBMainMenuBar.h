#pragma once

// The main window's menu bar: File, Edit, View, Collection, Window and Help, written as one table
// (menu, title, selector, tag, standard shortcut, target, window class). Each item carries its
// selector text (property "action") and tag (property "tag"); triggering sends the selector to
// the item's target. Every menu validates its items as it opens: an item whose target does not
// answer its selector, or whose window class is not registered, is disabled; otherwise the
// application delegate's validateMenuItem decides and may hide it. The layout, item-view and
// collection-status items are ticked after the window's state.
//
// The menus the delegate keeps (the restore entries of the backups, the templates, the
// collection status, the folders) are made here and handed to it. Main thread only.

#include <QMenuBar>

class CBLayoutWindowController;
class CBObject;
class QAction;
class QMenu;
struct CBMenuItem;

class CBMainMenuBar final : public QMenuBar
{
public:
    // Whom an item's selector goes to.
    enum class Target { Delegate, Application, Document, Window, MenuBar };

    // Built for the window of `controller` (not owned; the bar is the window's child and dies
    // with it).
    CBMainMenuBar(CBLayoutWindowController* controller, QWidget* parent);
    ~CBMainMenuBar() override;

    // The top-level menu of that title; null when there is none.
    QMenu* menuTitled(const QString& title) const;
    // The bar's own item with the selector (and tag, when given); null when none.
    QAction* itemForAction(const QString& selector, int tag = -1) const;
    // Every item the table made, in table order.
    const QList<QAction*>& tableItems() const { return m_items; }
    // The object an item of the table sends its selector to; null when it is not there (no
    // collection open).
    CBObject* targetOf(const QAction* item) const;
    // Whether the command behind the item exists: its target answers the selector and its
    // window class is registered.
    bool commandExists(const QAction* item) const;
    // Enables, hides and ticks every item of the menu and its submenus, as opening it does.
    void validateMenu(QMenu* menu);
    // Sends the item's selector to its target at once.
    void sendItem(QAction* item);
    // What choosing an item does (a click or its shortcut): sendItem on the next turn of the
    // event loop, after the event that chose it has returned.
    void sendItemAfterThisEvent(QAction* item);
    // The selector and tag of an item, as validation sees them.
    static CBMenuItem menuItemOf(const QAction* item);

    // The submenus handed to the application delegate.
    QMenu* backupsMenu() const { return m_backupsMenu; }
    QMenu* templatesMenu() const { return m_templatesMenu; }
    QMenu* collectionStatusMenu() const { return m_collectionStatusMenu; }
    QMenu* foldersMenu() const { return m_foldersMenu; }

private:
    QMenu* menuForPath(const QString& path);
    bool validateItem(QAction* item);
    void refreshBackupsMenu();
    void refreshFoldersMenu();
    void refreshTemplatesMenu();
    bool runOwnCommand(const QString& selector);
    bool ownCommandEnabled(const QString& selector) const;

    CBLayoutWindowController* m_controller;
    QList<QAction*> m_items;
    QMenu* m_backupsMenu = nullptr;
    QMenu* m_templatesMenu = nullptr;
    QMenu* m_collectionStatusMenu = nullptr;
    QMenu* m_foldersMenu = nullptr;
};
