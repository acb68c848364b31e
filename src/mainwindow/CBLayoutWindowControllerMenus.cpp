// The window's choosers (grouping, column sets, sort-field sets, statistics fields), the tree's
// "Folders" submenu, the list's folder entries, what their entries do and how the window's menus
// are validated.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedField.h"
#include "mainwindow/CBCollectionView.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBFolderTreeModel.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"
#include "shell/CBWindowController.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

namespace {

// The window class that some entries open by name.
const QString kFolderFieldChooserClass = QStringLiteral("CBFieldSelection");

CBApplicationDelegate* appDelegate()
{
    return CBMainWindowSupport::applicationDelegate();
}

// The selector lives in the dynamic property "action", which makeMenuItem sets. Title items,
// separators and a submenu's own entry carry none, so they give an empty string, which
// validateMenu and sendMenuItem take as nothing to do.
QString actionOf(const QAction* item)
{
    return item ? item->property("action").toString() : QString();
}

// Takes every item of the menu but the first (the title item) out; items and submenus the menu
// owns go at the next turn, so an item may rebuild the menu it was chosen from.
void removeAllButFirst(QMenu* menu)
{
    // The loop walks a copy of the list, because removeAction changes the menu's own list while it
    // runs.
    const QList<QAction*> items = menu->actions();
    for (int i = 1; i < items.size(); ++i) {
        QAction* item = items[i];
        menu->removeAction(item);
        // A submenu owns the action that stands for it, so the submenu is what gets deleted. An
        // item whose parent is some other object is only taken out of the menu and lives on.
        if (QMenu* submenu = item->menu(); submenu && submenu->parent() == menu)
            submenu->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

// The same clearing for a menu without a title item, such as the tree's context menu: here the
// first entry goes too.
void removeAll(QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    for (QAction* item : items) {
        menu->removeAction(item);
        if (QMenu* submenu = item->menu(); submenu && submenu->parent() == menu)
            submenu->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

// A pull-down's title item: first in its menu, never shown there, its text on the button.
void makeTitleItem(QToolButton* button, const QString& title)
{
    QMenu* menu = button->menu();
    if (!menu)
        return;
    // Only an empty menu gets a new title item. If the menu already has entries, its first one
    // serves as the title and the argument is not used.
    if (menu->actions().isEmpty()) {
        QAction* titleItem = menu->addAction(title);
        titleItem->setVisible(false);
    }
    button->setText(menu->actions().first()->text());
}

// Relies on the title being the first action of the menu, which removeAllButFirst preserves across
// rebuilds. Item and button get the same text and icon, and a null icon switches the button back
// to text only.
void setTitle(QToolButton* button, const QString& title, const QIcon& icon = QIcon())
{
    QMenu* menu = button->menu();
    if (!menu || menu->actions().isEmpty())
        return;
    QAction* titleItem = menu->actions().first();
    titleItem->setText(title);
    titleItem->setIcon(icon);
    button->setText(title);
    button->setIcon(icon);
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
}

// The predicate "CollectionStatus != a AND CollectionStatus != b" (nil differs from both).
bool statusIsNeither(CBObject* object, int a, int b)
{
    const QVariant status = object->valueForKey(QStringLiteral("CollectionStatus"));
    if (CBIsNil(status))
        return true;
    const int value = status.toInt();
    // With a = 1 and b = 4, a status of 2 gives true and a status of 4 gives false.
    return value != a && value != b;
}

// A nil, empty or "0" TAVID counts as not linked. The value is compared as text, so a numeric 0
// and the string "0" give the same answer.
bool isLinkedByTAVID(CBObject* object)
{
    const QVariant id = object->valueForKey(QStringLiteral("TAVID"));
    if (CBIsNil(id))
        return false;
    const QString text = id.toString();
    return !text.isEmpty() && text != QLatin1String("0");
}

// True for a folder that is itself a collectible or has one attached; a null folder gives false,
// so callers can pass the selection unchecked.
bool standsForOneCollectible(const CBFolder* folder)
{
    return folder && (folder->isCollectible() || folder->theCollectible());
}

} // namespace

// Makes these methods and values reachable by name, which is how sendMenuItem runs a selector that
// is not in its own table. Handlers that read the sender's data are not registered here, since a
// call by name has no menu item to hand over.
void CBLayoutWindowController::registerMenuOperations(CBClass& cls)
{
    using T = CBLayoutWindowController;
    // Wraps a handler that takes a QAction so that it can be called by name: the arguments are
    // dropped and the handler gets a null sender. Both handlers wrapped this way ignore their
    // sender.
    const auto noSender = [](void (T::*member)(QAction*)) {
        return [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)(nullptr);
            return QVariant();
        };
    };
    cls.addOperation(QStringLiteral("updateStatisticsMenu"), &T::updateStatisticsMenu);
    cls.addOperation(QStringLiteral("updateCustomFoldersListMenu"), &T::updateCustomFoldersListMenu);
    cls.addOperation(QStringLiteral("noGrouping:"), noSender(&T::noGrouping));
    cls.addOperation(QStringLiteral("showEditFolderGrouping:"), noSender(&T::showEditFolderGrouping));
    cls.addOperation(QStringLiteral("buildStatistics"), &T::buildStatistics);
    cls.addOperation(QStringLiteral("updateStatisticsWithFolderKey:"), &T::updateStatisticsWithFolderKey);
    cls.addOperation(QStringLiteral("setStatisticsGraphSort:"), &T::setStatisticsGraphSort);
    cls.addOperation(QStringLiteral("setLockStatisticsView:"), &T::setLockStatisticsView);
    cls.addOperation(QStringLiteral("setAutoSwitchStatisticsView:"), &T::setAutoSwitchStatisticsView);
    cls.addOperation(QStringLiteral("lockStatisticsDidClick:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->lockStatisticsDidClick();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("lockDetailViewDidClick:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->lockDetailViewDidClick();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("isLinkItemEnabled"), [](CBObject* o, const QVariantList&) {
        return QVariant(static_cast<T*>(o)->isLinkItemEnabled());
    });
    cls.addOperation(QStringLiteral("isUnlinkItemEnabled"), [](CBObject* o, const QVariantList&) {
        return QVariant(static_cast<T*>(o)->isUnlinkItemEnabled());
    });
    // This key and the graph title are registered with a getter only; the three keys after them
    // pass a setter as well.
    cls.addKey(QStringLiteral("statisticsKey"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->statisticsKey); });
    cls.addKey(QStringLiteral("statisticsGraphTitle"),
               [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->statisticsGraphTitle()); });
    cls.addKey(QStringLiteral("statisticsGraphSort"), &T::statisticsGraphSort, &T::setStatisticsGraphSort);
    cls.addKey(QStringLiteral("lockStatisticsView"), &T::lockStatisticsView, &T::setLockStatisticsView);
    cls.addKey(QStringLiteral("autoSwitchStatisticsView"), &T::autoSwitchStatisticsView, &T::setAutoSwitchStatisticsView);
}

void CBLayoutWindowController::setupMenusAndStatistics()
{
    // The title items must exist before any menu is filled: removeAllButFirst spares the first
    // entry whatever it is, and setTitle does nothing on an empty menu.
    makeTitleItem(folderGroupingButton, QStringLiteral("Folders"));
    makeTitleItem(columnFieldsButton, QStringLiteral("Columns"));
    makeTitleItem(sortColumnButton, QStringLiteral("Sort"));
    makeTitleItem(statisticsFolderButton, QStringLiteral("Statistics"));
    for (QToolButton* button : {folderGroupingButton, columnFieldsButton, sortColumnButton, statisticsFolderButton}) {
        QMenu* menu = button->menu();
        // Validation runs each time a pop-up opens, so its enabled states and check marks follow
        // the selection of that moment. The menu is the context object of the connection, which
        // therefore ends with the menu.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { CBRunGuarded("menu validation", [&] { validateMenu(menu); }); });
    }

    // The tree's context menu: entries for the selected folder and the "Folders" submenu.
    treeFoldersMenu = new QMenu(outlineView);
    treeFoldersMenu->setObjectName(QStringLiteral("treeFoldersMenu"));
    // With this policy the view emits a signal for a context click instead of handling it, and the
    // menu is shown by hand below.
    outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(outlineView, &QWidget::customContextMenuRequested, treeFoldersMenu, [this](const QPoint& point) {
        CBRunGuarded("tree menu", [&] {
            // This menu has no aboutToShow connection here, so it is validated explicitly before
            // it pops up.
            validateMenu(treeFoldersMenu);
            // For a scroll area the signal's point is in viewport coordinates, hence the mapping
            // through the viewport rather than the view.
            if (!treeFoldersMenu->isEmpty())
                treeFoldersMenu->popup(outlineView->viewport()->mapToGlobal(point));
        });
    });
    // The order matters. The ordinary entries are filled in first, then the folder step shows or
    // hides them and adds its own pair, and validation comes last because it sets the state of the
    // new pair and may hide report entries that the folder step has just made visible.
    QObject::connect(tableMenu, &QMenu::aboutToShow, tableMenu, [this] {
        CBRunGuarded("list menu", [&] {
            fillTableMenu();
            updateCustomFoldersListMenu();
            validateMenu(tableMenu);
        });
    });
    setupStatisticsPane();
}

// ---- Menu items ----

QAction* CBLayoutWindowController::makeMenuItem(QObject* parent, const QString& title, const QString& selector, const char* target)
{
    auto* item = new QAction(title, parent);
    // The selector and target travel on the item itself, and sendMenuItem reads them back when the
    // item is chosen. The caller still has to add the item to a menu, since the parent only
    // settles ownership.
    item->setProperty("action", selector);
    // Without a target the property is set to an invalid variant, so a later reading gives an
    // empty string and sendMenuItem may try both the window and the document.
    item->setProperty("target", target ? QVariant(QString::fromLatin1(target)) : QVariant());
    // The item is its own context object, so the connection ends when the item is deleted.
    // Handlers may rebuild the menu they were chosen from, because the clearing helpers only
    // schedule the deletion.
    QObject::connect(item, &QAction::triggered, item, [this, item] { CBRunGuarded("menu item", [&] { sendMenuItem(item); }); });
    return item;
}

// Makes an independent item with its own connection and owner, so clearing one menu leaves the
// copy in another alone. It is a snapshot: later changes to the original's check mark or text do
// not reach it.
QAction* CBLayoutWindowController::copyMenuItem(const QAction* item, QObject* parent)
{
    const QVariant target = item->property("target");
    // makeMenuItem takes a raw character pointer, so the converted bytes need a named variable
    // that outlives the call.
    const QByteArray targetText = target.toString().toLatin1();
    QAction* copy = makeMenuItem(parent, item->text(), actionOf(item), target.isValid() ? targetText.constData() : nullptr);
    // makeMenuItem copied the text of the target; keep the property itself.
    copy->setProperty("target", target);
    // The data holds the set's UUID or the field key that the handlers read from their sender; a
    // copy without it would do nothing useful when chosen.
    copy->setData(item->data());
    copy->setCheckable(item->isCheckable());
    copy->setChecked(item->isChecked());
    copy->setIcon(item->icon());
    copy->setProperty("tag", item->property("tag"));
    return copy;
}

// Looks for a receiver in a fixed order: the window's own handlers, then the window's operations
// by name, then the document. The target narrows this: a document item skips both window steps,
// and a controller item is not passed on to the document. If nothing answers, the choice is logged
// and dropped.
void CBLayoutWindowController::sendMenuItem(QAction* item)
{
    const QString selector = actionOf(item);
    if (selector.isEmpty())
        return;
    using Action = void (CBLayoutWindowController::*)(QAction*);
    // Handlers in this table are called with the item itself, which most of them need for its
    // data, tag or text. A new menu handler that reads its sender has to be added here, because
    // performSelector passes only an empty variant.
    static const QHash<QString, Action> own = {
        {QStringLiteral("noGrouping:"), &CBLayoutWindowController::noGrouping},
        {QStringLiteral("folderGroupingCustomClicked:"), &CBLayoutWindowController::folderGroupingCustomClicked},
        {QStringLiteral("folderGroupingClicked:"), &CBLayoutWindowController::folderGroupingClicked},
        {QStringLiteral("showEditFolderGrouping:"), &CBLayoutWindowController::showEditFolderGrouping},
        {QStringLiteral("editFolderGroupingCustomClicked:"), &CBLayoutWindowController::editFolderGroupingCustomClicked},
        {QStringLiteral("manageFolderGroupingCustomClicked:"), &CBLayoutWindowController::manageFolderGroupingCustomClicked},
        {QStringLiteral("columnSetClicked:"), &CBLayoutWindowController::columnSetClicked},
        {QStringLiteral("sortColumnSetClicked:"), &CBLayoutWindowController::sortColumnSetClicked},
        {QStringLiteral("statisticsFolderButtonDidClick:"), &CBLayoutWindowController::statisticsFolderButtonDidClick},
    };
    const QString target = item->property("target").toString();
    if (target != QLatin1String(kMenuTargetDocument)) {
        if (const auto found = own.constFind(selector); found != own.constEnd()) {
            (this->*found.value())(item);
            return;
        }
        // Reached by selectors that are not in the table, such as "editTableColumns:".
        if (respondsToSelector(selector)) {
            performSelector(selector, {QVariant()});
            return;
        }
    }
    // "showSortFieldEditor:" comes straight here because of its document target, while
    // "editSelectedTreeItem:", made without a target, arrives only if the window does not answer
    // it.
    if (target != QLatin1String(kMenuTargetController) && m_document && m_document->respondsToSelector(selector)) {
        m_document->performSelector(selector, {QVariant()});
        return;
    }
    CBDebugLog(QStringLiteral("Nothing answers %1: menu item \"%2\" skipped").arg(selector, item->text()));
}

// A window counts as available when a class is registered under its name. Validation uses this to
// switch entries off, and showEditFolderGrouping asks again before it opens anything.
bool CBLayoutWindowController::isWindowClassAvailable(const QString& className)
{
    return CBClass::named(className) != nullptr;
}

// ---- The grouping menus ----

void CBLayoutWindowController::updateCustomFoldersMenu()
{
    // The tree menu is created in setupMenusAndStatistics, so calls that come earlier do nothing.
    if (!folderGroupingButton || !treeFoldersMenu)
        return;
    QMenu* popup = folderGroupingButton->menu();
    // View > Folders copies this pop-up's entries whenever it opens (CBMainMenuBar).
    removeAll(treeFoldersMenu);
    // The pop-up keeps its hidden title item, whose text setTitle replaces at the end of the
    // rebuild.
    removeAllButFirst(popup);

    CBApplicationDelegate* delegate = appDelegate();
    const QStringList structure = getCurrentFolderStructure();
    // The current set lives until the next question about it: keep what is needed of it.
    const CBFolderGroupSet* current = getCurrentFolderGroup();
    const QString currentUUID = current ? current->UUID() : QString();
    // The optional tells "no current set" from a set with an empty name: only the former falls
    // back to "No Folders" on the button.
    const std::optional<QString> currentName = current ? std::optional<QString>(current->folderSetName()) : std::nullopt;

    // Entries for the tree's selected folder.
    if (CBFolder* node = selectedTreeFolder()) {
        // A folder that stands for one collectible gets entries for that object; another folder
        // gets entries for the field it groups by, if its level has one.
        if (standsForOneCollectible(node)) {
            const QString name = delegate ? delegate->collectibleName() : QString();
            treeFoldersMenu->addAction(makeMenuItem(treeFoldersMenu, QStringLiteral("Edit %1").arg(name),
                                                    QStringLiteral("editSelectedTreeItem:"), nullptr));
            treeFoldersMenu->addAction(makeMenuItem(treeFoldersMenu, QStringLiteral("Remove %1").arg(name),
                                                    QStringLiteral("removeSelectedTreeItem:"), nullptr));
            treeFoldersMenu->addSeparator();
        } else if (node->parentFolder() && node->folderLevel() >= 1 && node->folderLevel() <= structure.size()) {
            // Levels count from 1 and the structure from 0. With two grouping fields, a folder at
            // level 2 takes structure.at(1), and a folder at level 3 fails the condition above and
            // gets no entries.
            const QString key = structure.at(node->folderLevel() - 1);
            QAction* edit = makeMenuItem(treeFoldersMenu, QStringLiteral("Edit %1").arg(key),
                                         QStringLiteral("editFolderGroupingCustomClicked:"), kMenuTargetController);
            // The handler reads the field key from the data, not from the title, which has a verb
            // in front of it.
            edit->setData(key);
            QAction* manage = makeMenuItem(treeFoldersMenu, QStringLiteral("Manage %1 List").arg(key),
                                           QStringLiteral("manageFolderGroupingCustomClicked:"), kMenuTargetController);
            manage->setData(key);
            treeFoldersMenu->addAction(edit);
            treeFoldersMenu->addAction(manage);
            treeFoldersMenu->addSeparator();
        }
    }
    // The submenu is a child of the tree menu, so the next removeAll deletes it together with the
    // copies it owns.
    QMenu* folders = new QMenu(QStringLiteral("Folders"), treeFoldersMenu);
    folders->setObjectName(QStringLiteral("treeFoldersSubmenu"));
    treeFoldersMenu->addMenu(folders);

    QAction* none = makeMenuItem(popup, QStringLiteral("No Folders"), QStringLiteral("noGrouping:"), nullptr);
    none->setCheckable(true);
    // An empty folder structure means that no grouping is active, so this entry carries the check
    // mark.
    none->setChecked(structure.isEmpty());
    popup->addAction(none);
    folders->addAction(copyMenuItem(none, folders));

    for (QMenu* menu : {folders, popup})
        if (!menu->actions().isEmpty())
            menu->addSeparator();

    // At most one set is checked, even if two stored sets share a UUID, and none is checked when
    // there is no current set.
    bool checkedOne = false;
    // Each tree type stores its sets under its own preference key, so the menu lists only those of
    // the current type.
    const auto sets = CBFolderGroupSet::storedSets(CBFolderGroupSet::preferenceKeyForTreeType(m_currentTreeType), m_document);
    for (const auto& set : sets) {
        // A set without any chosen folder field has nothing to group by and is not offered.
        if (set->selectedFolders().isEmpty())
            continue;
        QAction* item = makeMenuItem(popup, set->folderSetName(), QStringLiteral("folderGroupingCustomClicked:"), kMenuTargetController);
        // The set is read anew from the preferences each time: the item carries its identity.
        item->setData(set->UUID());
        item->setCheckable(true);
        if (!checkedOne && !currentUUID.isEmpty() && set->UUID() == currentUUID) {
            item->setChecked(true);
            checkedOne = true;
        }
        popup->addAction(item);
        // The copy is made after the check mark is set, since it takes over the state of this
        // moment.
        folders->addAction(copyMenuItem(item, folders));
    }

    for (QMenu* menu : {popup, folders})
        if (!menu->actions().isEmpty())
            menu->addSeparator();
    QAction* choose = makeMenuItem(popup, QStringLiteral("Select Folder Fields"), QStringLiteral("showEditFolderGrouping:"),
                                   kMenuTargetController);
    popup->addAction(choose);
    // This copy belongs to the button and not to a menu, so the clearing above does not reach it
    // and the old one is deleted here. On the first run the pointer is expected to be null, which
    // delete accepts.
    delete mainMenuCustomItem;
    mainMenuCustomItem = copyMenuItem(choose, folderGroupingButton);
    folders->addAction(copyMenuItem(choose, folders));

    // The folder tree's own folder icon, made once: the style makes every size of it anew on each
    // call, and this runs whenever the list is filled (each quick search).
    setTitle(folderGroupingButton, currentName.value_or(QStringLiteral("No Folders")),
             CBFolderTreeModel::iconForImage(QStringLiteral("NSFolder")));
}

// Fits the list's context menu to the first selected row. A row that is not a folder, or no
// selection, leaves the ordinary entries visible; a folder without a parent hides everything; a
// folder further down swaps the ordinary entries for an edit and a manage entry of its field.
void CBLayoutWindowController::updateCustomFoldersListMenu()
{
    if (!tableMenu)
        return;
    // Undoes the hiding of the previous run, because the ordinary entries stay in the menu from
    // one opening to the next.
    for (QAction* item : tableMenu->actions())
        item->setVisible(true);
    // The pair of the previous run goes before a new one is made, or the menu would gain two
    // entries with each opening. The pointers are cleared so that a later run does not touch
    // deleted items.
    if (editListItem && manageListItem) {
        tableMenu->removeAction(editListItem);
        tableMenu->removeAction(manageListItem);
        editListItem->deleteLater();
        manageListItem->deleteLater();
        editListItem = nullptr;
        manageListItem = nullptr;
    }
    if (!listTableView || !m_listModel)
        return;
    const QModelIndexList rows = listTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const QModelIndex row = rows.first();
    // The list can hold objects other than folders; for those the cast gives null and the menu
    // stays as filled.
    auto* folder = dynamic_cast<CBFolder*>(m_listModel->objectAtIndex(row));
    if (!folder)
        return;
    const auto hideAll = [this] {
        for (QAction* item : tableMenu->actions())
            item->setVisible(false);
    };
    if (!folder->parentFolder()) {
        hideAll();
        return;
    }
    // The first row at the top level keeps its ordinary entries, even though it is a folder with a
    // parent.
    const bool firstRow = row.row() == 0 && !row.parent().isValid();
    if (firstRow)
        return;
    // Hiding must come before the two new entries are added, or they would be hidden as well.
    hideAll();
    const QStringList structure = getCurrentFolderStructure();
    const int level = folder->folderLevel();
    // A folder whose level has no field in the structure ends here with every entry hidden.
    // Otherwise level 1 takes the first field, level 2 the second.
    if (level < 1 || level > structure.size())
        return;
    const QString key = structure.at(level - 1);
    editListItem = makeMenuItem(tableMenu, QStringLiteral("Edit %1").arg(key), QStringLiteral("editFolderGroupingCustomClicked:"),
                                kMenuTargetController);
    editListItem->setData(key);
    manageListItem = makeMenuItem(tableMenu, QStringLiteral("Manage %1 List").arg(key),
                                  QStringLiteral("manageFolderGroupingCustomClicked:"), kMenuTargetController);
    manageListItem->setData(key);
    tableMenu->addAction(editListItem);
    tableMenu->addAction(manageListItem);
}

// ---- Column-set and sort-field-set pop-ups ----

// One checkable entry per set (the current one checked), a separator, then the editor's entry.
void CBLayoutWindowController::fillSetMenu(QMenu* popup, const std::vector<std::unique_ptr<CBTableColumnSet>>& sets,
                                           const QString& currentUUID, const QString& selector, QAction* editorItem)
{
    for (const auto& set : sets) {
        QAction* item = makeMenuItem(popup, set->columnSetName(), selector, kMenuTargetController);
        // The sets are owned by the caller and gone after the rebuild, so the item keeps the UUID
        // and no pointer to the set.
        item->setData(set->UUID());
        item->setCheckable(true);
        item->setChecked(CBString::sameIdentifier(set->UUID(), currentUUID));
        popup->addAction(item);
    }
    if (!popup->actions().isEmpty())
        popup->addSeparator();
    // The caller creates this item with the pop-up as its parent, so the next removeAllButFirst
    // deletes it along with the set entries.
    popup->addAction(editorItem);
}

void CBLayoutWindowController::updateCustomColumnFieldsMenu()
{
    if (!columnFieldsButton)
        return;
    QMenu* popup = columnFieldsButton->menu();
    // The clearing comes before the delegate is asked for, so without a delegate the pop-up is
    // left with its title item alone.
    removeAllButFirst(popup);
    CBApplicationDelegate* delegate = appDelegate();
    if (!delegate)
        return;
    // This is the preference that columnSetClicked writes, which is why that handler rebuilds this
    // menu afterwards to move the check mark.
    const QString currentUUID = CBMainWindowSupport::applicationPreference(delegate->preferencesCurrentColumnSet(), m_document).toString();
    const auto sets = CBTableColumnSet::setsInDictionary(CBTableColumnSet::dictionaryKey(CBTableColumnSet::Kind::ColumnSet),
                                                         CBTableColumnSet::Kind::ColumnSet, m_document);
    fillSetMenu(popup, sets, currentUUID, QStringLiteral("columnSetClicked:"),
                makeMenuItem(popup, QStringLiteral("Choose Columns..."), QStringLiteral("editTableColumns:"), kMenuTargetController));
}

void CBLayoutWindowController::updateCustomSortMenu()
{
    if (!sortColumnButton)
        return;
    QMenu* popup = sortColumnButton->menu();
    removeAllButFirst(popup);
    CBApplicationDelegate* delegate = appDelegate();
    if (!delegate)
        return;
    const QString currentUUID = CBMainWindowSupport::applicationPreference(delegate->preferencesCurrentSortFieldSet(), m_document).toString();
    auto sets = CBTableColumnSet::setsInDictionary(CBTableColumnSet::dictionaryKey(CBTableColumnSet::Kind::SortFieldSet),
                                                   CBTableColumnSet::Kind::SortFieldSet, m_document);
    // Unlike the column sets, these are listed by name. QString's operator compares character
    // codes, so "Year" comes before "author", and the stable sort keeps sets of equal name in
    // their given order.
    std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a->columnSetName() < b->columnSetName(); });
    fillSetMenu(popup, sets, currentUUID, QStringLiteral("sortColumnSetClicked:"),
                makeMenuItem(popup, QStringLiteral("Choose Sort Fields..."), QStringLiteral("showSortFieldEditor:"), kMenuTargetDocument));
}

// ---- The statistics pop-up ----

void CBLayoutWindowController::updateStatisticsMenu()
{
    if (!statisticsFolderButton)
        return;
    QMenu* popup = statisticsFolderButton->menu();
    removeAllButFirst(popup);
    // The tags of the entries are indexes into this list, so list and entries have to be emptied
    // and rebuilt together.
    statsMenuItemKeys.clear();
    CBApplicationDelegate* delegate = appDelegate();
    if (!delegate)
        return;
    QHash<QString, QMenu*> categories;
    for (const QString& name : delegate->folderCategories()) {
        auto* submenu = new QMenu(name, popup);
        popup->addMenu(submenu);
        // If a category name comes twice, the first submenu of that name receives the entries.
        if (!categories.contains(name))
            categories.insert(name, submenu);
    }
    const CBDocumentState* state = delegate->mainDocumentState();
    for (const QString& key : delegate->availableFolderMetaKeys()) {
        const _CBFolderMetadata record = delegate->folderMetadataForMetaKey(key);
        // A key without a metadata record has neither category nor title; it is logged and left
        // out, and the rest of the menu is still built.
        if (CBFolderMetadataIsNull(record)) {
            CBDebugLog(QStringLiteral("updateStatisticsMenu: no FolderMetaData found for key: %1").arg(key));
            continue;
        }
        // The delegate's categories decide what can be shown: a field whose category is not among
        // them gets no entry.
        QMenu* submenu = categories.value(record.categoryName);
        if (!submenu)
            continue;
        QString title;
        // This marker in the display name sends the title lookup to the user-defined fields of the
        // document state. If no state or no such field is found, the display name is shown as it
        // is.
        if (record.displayName.contains(QLatin1String("UDFxUDFx"))) {
            const CBUserDefinedField* field = state ? state->findUserDefinedFieldByMetaKey(key) : nullptr;
            title = field ? field->FieldName() : record.displayName;
        } else {
            // Other fields show their field name, or the record's display name when there is no
            // name record for the key.
            const _CBFieldNameMetadata names = delegate->fieldNameMetadataForMetaDataKey(record.metadataKey);
            title = CBFieldNameMetadataIsNull(names) ? record.displayName : names.fieldName;
        }
        // Untitled fields are dropped before their key is appended, so the tags keep matching the
        // list.
        if (title.isEmpty())
            continue;
        QAction* item = makeMenuItem(submenu, title, QStringLiteral("statisticsFolderButtonDidClick:"), kMenuTargetController);
        statsMenuItemKeys.append(record.metadataKey);
        // The tag is the position of the key just appended: the first entry gets 1 - 1 = 0, the
        // third gets 2. It runs on across all submenus.
        item->setProperty("tag", int(statsMenuItemKeys.size()) - 1);
        submenu->addAction(item);
    }
}

// Turns the item's tag back into a metadata key. A missing, unreadable or out-of-range tag, or an
// empty key, falls back to the item's text, and a null sender passes an empty key on.
void CBLayoutWindowController::statisticsFolderButtonDidClick(QAction* sender)
{
    QString key;
    if (sender) {
        bool ok = false;
        const int tag = sender->property("tag").toInt(&ok);
        if (ok && tag >= 0 && tag < statsMenuItemKeys.size())
            key = statsMenuItemKeys.at(tag);
        if (key.isEmpty())
            key = sender->text();
    }
    updateStatisticsWithFolderKey(key);
}

// ---- Grouping actions ----

void CBLayoutWindowController::noGrouping(QAction*)
{
    CBSystemLog(QStringLiteral("Clearing grouping"));
    const int type = m_currentTreeType;
    // The current set is kept per tree type, so clearing the grouping for one type leaves the
    // choice of the others alone.
    CBMainWindowSupport::setApplicationPreference(QStringLiteral("0"), kPreferencesCurrentFolderSetFormat.arg(type), m_document);
    if (m_document) {
        // The remembered selection and expanded folders belong to the grouping being dropped, so
        // both are reset with it, again only for this tree type.
        m_document->setPreference(QVariant(), outlineSelectedFolderKey(type));
        m_document->setPreference(QVariant(), outlineExpandedFoldersKey(type));
    }
    saveLayout();
    autoShowFolders(false);
    reloadOutlineView();
    // Comes after the preference is written, so that the check mark moves to "No Folders" and the
    // button takes that title.
    updateCustomFoldersMenu();
}

void CBLayoutWindowController::folderGroupingCustomClicked(QAction* sender)
{
    // The switch flags, the alphabet folder and the image reload are handled before the UUID is
    // checked, so they take effect even for an item that carries none.
    justSwitchedFolder = true;
    m_justBuiltNewStats = false;
    alphabetClickedCurrentFolder = nullptr;
    imagesNeedReload();
    const QString uuid = sender ? sender->data().toString() : QString();
    if (uuid.isEmpty())
        return;
    changeFolderGrouping(uuid);
    updateCustomFoldersMenu();
}

// Passes the item's text, where folderGroupingCustomClicked passes a UUID, and does not rebuild
// the menus itself.
void CBLayoutWindowController::folderGroupingClicked(QAction* sender)
{
    if (sender)
        changeFolderGrouping(sender->text());
}

void CBLayoutWindowController::showEditFolderGrouping(QAction*)
{
    if (!isWindowClassAvailable(kFolderFieldChooserClass)) {
        CBDebugLog(QStringLiteral("No window class %1: showEditFolderGrouping: skipped").arg(kFolderFieldChooserClass));
        return;
    }
    // The chooser is created by class name and then set up by an operation looked up by name, so
    // both steps are checked and either failure ends in a log entry.
    std::unique_ptr<CBWindowController> chooser = CBWindowController::modalWindowWithSubClass(kFolderFieldChooserClass);
    if (!chooser || !chooser->respondsToSelector(QStringLiteral("initWithType:andPrefPostFix:"))) {
        CBDebugLog(QStringLiteral("The folder-field chooser cannot be opened: showEditFolderGrouping: skipped"));
        return;
    }
    // The postfix is empty for tree type 0 and the number as text for other types, so type 3
    // passes "3".
    chooser->performSelector(QStringLiteral("initWithType:andPrefPostFix:"),
                             {2, m_currentTreeType == 0 ? QVariant() : QVariant(QString::number(m_currentTreeType))});
    chooser->setRootDocument(m_document);
    chooser->centerOnMainWindow();
    chooser->showModal();
    // The chooser is released before the menus are rebuilt. The current set is then looked up
    // afresh and applied again by its UUID; with no current set the grouping is left as it is.
    chooser.reset();
    updateCustomFoldersMenu();
    if (CBFolderGroupSet* current = getCurrentFolderGroup())
        changeFolderGrouping(current->UUID());
}

void CBLayoutWindowController::editFolderGroupingCustomClicked(QAction* sender)
{
    QString key = sender ? sender->data().toString() : QString();
    if (CBApplicationDelegate* delegate = appDelegate()) {
        const _CBFolderMetadata record = delegate->folderMetadataForKey(key);
        // The record's own edit key wins over its metadata key when it has one. Without a delegate
        // or a record, the key from the item is used unchanged.
        if (!CBFolderMetadataIsNull(record))
            key = record.editLookupKey.isEmpty() ? record.metadataKey : record.editLookupKey;
    }
    CBFolder* folder = currentSelectedFolder;
    // In this layout the folder comes from the last object selected in the items controller
    // instead of the tree. If that object is not a folder, the cast gives null and no item is
    // preselected.
    if (is2Layout()) {
        const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
        folder = selected.isEmpty() ? nullptr : dynamic_cast<CBFolder*>(selected.last());
    }
    if (!m_document)
        return;
    // The item is set before the editor is opened, and set to null when there is no folder, so
    // that one from an earlier call does not remain.
    m_document->setLookupItemToEdit(folder ? CBObjectFromVariant(folder->folderItem()) : nullptr);
    m_document->editLookupLists(key);
}

void CBLayoutWindowController::manageFolderGroupingCustomClicked(QAction* sender)
{
    QString key = sender ? sender->data().toString() : QString();
    if (CBApplicationDelegate* delegate = appDelegate()) {
        const _CBFolderMetadata record = delegate->folderMetadataForKey(key);
        // The manage entry opens the list by its metadata key and ignores the edit key; it also
        // names no item to edit, unlike editFolderGroupingCustomClicked.
        if (!CBFolderMetadataIsNull(record))
            key = record.metadataKey;
    }
    if (m_document)
        m_document->editLookupLists(key);
}

// ---- Set actions ----

void CBLayoutWindowController::columnSetClicked(QAction* sender)
{
    const QString uuid = sender ? sender->data().toString() : QString();
    CBApplicationDelegate* delegate = appDelegate();
    if (uuid.isEmpty() || !delegate)
        return;
    // The choice is stored first, because the menu rebuild at the end reads it back for the check
    // mark. In between, the old columns are removed before new ones are added and set up.
    CBMainWindowSupport::setApplicationPreference(uuid, delegate->preferencesCurrentColumnSet(), m_document);
    removeAllColumnsFromListTable();
    addColumnsToListTable();
    setupTableColumns();
    updateCustomColumnFieldsMenu();
}

void CBLayoutWindowController::sortColumnSetClicked(QAction* sender)
{
    // Requested before the UUID check, so the images are reloaded even when the item names no set
    // and the sorting stays as it was.
    imagesNeedReload();
    const QString uuid = sender ? sender->data().toString() : QString();
    CBApplicationDelegate* delegate = appDelegate();
    if (uuid.isEmpty() || !delegate)
        return;
    CBMainWindowSupport::setApplicationPreference(uuid, delegate->preferencesCurrentSortFieldSet(), m_document);
    sortFieldDidChange();
    updateCustomSortMenu();
    updateCollectionView();
}

// ---- Validation ----

QList<CBObject*> CBLayoutWindowController::menuSelection()
{
    // While an item view other than number 0 is shown in this layout, the selection comes as
    // indexes from an image view and has to be turned into objects; otherwise the items controller
    // already has the objects.
    if (is2Layout() && m_selectedItemView > 0) {
        const QList<CBObject*> shown = currentCollectiblesForImages.value_or(QList<CBObject*>());
        // The thumbnail browser is asked first, and the collection view only if the browser is
        // absent or has nothing selected.
        QList<int> indexes = itemThumbnailImageBrowserView ? itemThumbnailImageBrowserView->selectionIndexes() : QList<int>();
        if (indexes.isEmpty() && collectionView)
            indexes = collectionView->selectionIndexes();
        QList<CBObject*> objects;
        // The views may still hold indexes from a longer list, so those beyond the shown objects
        // are skipped: with 5 objects, index 5 is dropped.
        for (int index : indexes)
            if (index >= 0 && index < shown.size())
                objects.append(shown[index]);
        return objects;
    }
    return currentItemsTreeController->selectedObjects();
}

// Sets the item's enabled state and returns the same value. Some commands also change the check
// mark or visibility here, so the call matters even when the result is ignored, as validateMenu
// does. A null item gives false.
bool CBLayoutWindowController::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    const QString action = actionOf(item);
    if (action == QLatin1String("statisticsFolderButtonDidClick:")) {
        item->setCheckable(true);
        item->setChecked(item->text() == statisticsKey);
        item->setEnabled(true);
        return true;
    }
    const auto answer = [item](bool enabled) {
        item->setEnabled(enabled);
        return enabled;
    };
    // The tree selection is looked at again when the menu opens, since it may have changed after
    // these entries were made.
    if (action == QLatin1String("editSelectedTreeItem:") || action == QLatin1String("removeSelectedTreeItem:"))
        return answer(standsForOneCollectible(selectedTreeFolder()));
    if (action == QLatin1String("showEditFolderGrouping:"))
        return answer(isWindowClassAvailable(kFolderFieldChooserClass));
    if (action == QLatin1String("editFolderGroupingCustomClicked:") || action == QLatin1String("manageFolderGroupingCustomClicked:"))
        return answer(CBDocument::canRunTool(QStringLiteral("editLookupLists:")));

    // Only the commands from here on depend on the selection; those above have returned without
    // gathering it.
    const QList<CBObject*> selection = menuSelection();
    const qsizetype n = selection.size();
    // The last selected object stands for the whole selection in the type test, while n counts
    // every object. An empty selection gives null and so no collectible.
    CBObject* last = selection.isEmpty() ? nullptr : selection.last();
    const bool collectible = dynamic_cast<CBCollectible*>(last) != nullptr;

    // Editing and the cover upload need the edit screens and the web collection installed.
    const bool editing = CBDocument::canEditSelectedRootItems();
    if (action == QLatin1String("tableMenuEditItem:"))
        return answer(n == 1 && collectible && editing);
    if (action == QLatin1String("tableMenuUploadCover:"))
        return answer(n == 1 && collectible && CBCloudServices::installed());
    // Update, link and the cover search run windows of their own: while those are absent the
    // entries are off, as the menu bar's are.
    if (action == QLatin1String("tableMenuDuplicateItem:"))
        return answer(n == 1 && collectible);
    if (action == QLatin1String("tableMenuFindCover:"))
        return answer(n == 1 && collectible && isWindowClassAvailable(QStringLiteral("CBSearchImagesController")));
    // Complements the single edit entry: with three collectibles selected this one can be enabled
    // and "tableMenuEditItem:" is off, with one selected it is the other way round.
    if (action == QLatin1String("tableMenuEditMultipleItems:"))
        return answer(n > 1 && collectible && editing);
    if (action == QLatin1String("tableMenuUpdateItems:"))
        return answer(n > 0 && collectible && CBDocument::canUpdateItems());
    if (action == QLatin1String("tableMenuRemoveItems:"))
        return answer(n > 0 && collectible);
    // The two report entries share one place in the menu: a linked collectible shows the error
    // report, an unlinked one the missing-title report. If the last object is not a collectible,
    // both are hidden. The shown one is enabled for a single selection only.
    if (action == QLatin1String("reportErrorToAtlas:") || action == QLatin1String("reportMissingMovie:")) {
        const bool linked = last && last->valueForKey(QStringLiteral("isLinked")).toBool();
        const bool wanted = action == QLatin1String("reportErrorToAtlas:") ? linked : !linked;
        item->setVisible(collectible && wanted);
        return answer(n == 1);
    }
    if (action == QLatin1String("tableMenuLinkItems:"))
        return answer(isLinkItemEnabled() && CBDocument::canLinkItems());
    if (action == QLatin1String("tableMenuUnlinkItems:"))
        return answer(isUnlinkItemEnabled());
    // One fitting object is enough to enable the move. With statuses 1 and 2 selected, the 2
    // enables this entry and the 1 enables the next one.
    if (action == QLatin1String("tableMenuMoveToWish:"))
        return answer(collectible && std::any_of(selection.begin(), selection.end(), [](CBObject* o) { return statusIsNeither(o, 1, 4); }));
    if (action == QLatin1String("tableMenuMoveToCollection:"))
        return answer(collectible && std::any_of(selection.begin(), selection.end(), [](CBObject* o) { return statusIsNeither(o, 2, 3); }));
    if (action == QLatin1String("tableMenuSelectAll:"))
        return answer(!isCoverflowActive());
    // The phone-scanner link and the webcam windows, by class name.
    if (action == QLatin1String("openTAVPello:"))
        return answer(isWindowClassAvailable(QStringLiteral("CBPelloWindowController")));
    if (action == QLatin1String("activateWebcam:"))
        return answer(isWindowClassAvailable(QStringLiteral("CBWebcamScannerController")));
    // Commands not named above stay enabled, so a new menu entry that needs a condition has to be
    // given one in this method.
    return answer(true);
}

// Goes down into submenus and validates their entries, but not the entry that opens them.
// Separators and items without a selector, such as the hidden title, keep their state.
void CBLayoutWindowController::validateMenu(QMenu* menu)
{
    if (!menu)
        return;
    const QList<QAction*> items = menu->actions();
    for (int i = 0; i < items.size(); ++i) {
        QAction* item = items[i];
        if (QMenu* submenu = item->menu()) {
            validateMenu(submenu);
            continue;
        }
        if (item->isSeparator() || actionOf(item).isEmpty())
            continue;
        validateMenuItem(item);
    }
}

// Reads the items controller directly, not menuSelection, so a selection made in an image view is
// not considered. The last object must be a collectible, and one unlinked object in the selection
// is enough.
bool CBLayoutWindowController::isLinkItemEnabled() const
{
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    if (selected.isEmpty() || !dynamic_cast<CBCollectible*>(selected.last()))
        return false;
    return std::any_of(selected.begin(), selected.end(), [](CBObject* o) { return !isLinkedByTAVID(o); });
}

// The counterpart of isLinkItemEnabled: one linked object is enough. With TAVIDs "0" and "123"
// selected, both methods answer true.
bool CBLayoutWindowController::isUnlinkItemEnabled() const
{
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    if (selected.isEmpty() || !dynamic_cast<CBCollectible*>(selected.last()))
        return false;
    return std::any_of(selected.begin(), selected.end(), [](CBObject* o) { return isLinkedByTAVID(o); });
}

bool CBLayoutWindowControllerMusic::validateMenuItem(QAction* item)
{
    // The general validation runs first for every command, because it also sets visibility and
    // check marks; its answer is then handed to the music rules as their starting point.
    const bool generic = CBLayoutWindowController::validateMenuItem(item);
    const QString action = actionOf(item);
    if (action == QLatin1String("statisticsFolderButtonDidClick:"))
        return generic;
    const bool answer = validateMusicCommand(action, generic);
    // The general validation has already set its own answer on the item, so the final one has to
    // be written over it.
    item->setEnabled(answer);
    return answer;
}
