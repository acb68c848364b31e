// The main window's menu bar: one table of items, validated as each menu opens.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBMainMenuBar.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBUndoManager.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBBackups.h"
#include "shell/CBDocument.h"
#include "shell/CBMenuItem.h"
#include "shell/CBWindowController.h"

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

using Target = CBMainMenuBar::Target;

// What the selector is sent with: nothing (a nil sender), the item's tag, or the window's
// controller as the sender, for a command that answers a person only when something sent it.
enum class Argument { Nil, Tag, Sender };

// One line of the menu table. The constructor stores a row's index on the action it makes, and the
// other methods get back to the row through rowOf, so what a command is and needs stands only
// here. The last two fields have defaults, so rows that need neither leave them out. A row with a
// null title makes no item: it only reserves the place of a submenu that is filled later.
struct MenuRow
{
    // The menu, "/" between the levels of a submenu ("View/Layout").
    const char* menu;
    // "-" makes a separator.
    const char* title;
    // The command's identity: sent to the target as it stands, colon included, and compared as
    // text in isTicked, isTickable, commandExists and runOwnCommand. A spelling changed here has
    // to change there too. It is null only in rows without a title, which never become items.
    const char* selector;
    // Serves several purposes: the argument sent with Argument::Tag, the state isTicked compares
    // with the window's, the page number of a help topic, and the number that tells items with the
    // same selector apart.
    int tag;
    QKeySequence::StandardKey shortcut;
    // Decides who carries out the command: Target::MenuBar rows go to runOwnCommand, all others to
    // performSelector on the object targetOf finds.
    Target target;
    // A window the command opens by class name: the item stays disabled while it is absent.
    const char* windowClass;
    // With Nil the selector is still sent one argument, an invalid QVariant, not an empty argument
    // list.
    Argument argument = Argument::Nil;
    // What the command needs beyond a window class (the edit screens); the item stays disabled
    // while it answers false.
    bool (*present)() = nullptr;
};

// Marks a row without a shortcut; the constructor compares with it before it sets any keys.
constexpr auto None = QKeySequence::UnknownKey;

// Reached through MenuRow::present each time an item is validated, so the answer follows the
// present selection and is not fixed when the table is built.
bool menuEditScreensPresent()
{
    return CBDocument::canEditSelectedRootItems();
}

// Fills the fields up to windowClass and leaves the rest to their defaults. The constructor turns
// such a row into a plain separator without a row index, so validation and itemForAction never
// meet it and its empty selector is never sent.
#define SEPARATOR(menu) {menu, "-", "", 0, None, Target::MenuBar, nullptr}

// In menu order. Own commands of the bar (Target::MenuBar) are done in runOwnCommand.
const MenuRow kMenuRows[] = {
    {"File", "New…", "newDocument:", 0, QKeySequence::New, Target::Delegate, nullptr},
    {"File", "Open…", "openDocument:", 0, QKeySequence::Open, Target::Delegate, nullptr},
    {"File", "Close", "closeMainWindowDocument:", 0, QKeySequence::Close, Target::Delegate, nullptr},
    {"File", "Save As…", "saveDocumentAs:", 0, QKeySequence::SaveAs, Target::Delegate, nullptr},
    SEPARATOR("File"),
    {"File/Backups", "Back Up Now", "backUpNow:", 0, None, Target::MenuBar, nullptr},
    SEPARATOR("File/Backups"),
    SEPARATOR("File"),
    {"File/Import", "XML File…", "runXMLImport:", 0, None, Target::Delegate, "CBXMLImportWindowController"},
    {"File/Import", "Text File…", "runTxtImport:", 0, None, Target::Delegate, "CBTxtImportWindowControllerChild"},
    {"File/Import", "Collection of the Previous Version…", "openOldDb:", 0, None, Target::Delegate, "CBImportOldDbController"},
    {"File/Export", "XML File…", "runXMLExport:", 0, None, Target::Delegate, "CBXMLExportWindowController"},
    {"File/Export", "Text File…", "runTxtExport:", 0, None, Target::Delegate, "CBTxtExportWindowControllerChild"},
    {"File/Export", "Phone…", "runMobileExport:", 0, None, Target::Delegate, "CBMobileExportWindowController"},
    SEPARATOR("File"),
    {"File", "Print…", "printCollection:", 0, QKeySequence::Print, Target::Delegate, nullptr},
    SEPARATOR("File"),
    {"File", "Quit", "terminate:", 0, QKeySequence::Quit, Target::Delegate, nullptr},

    {"Edit", "Undo", "undo:", 0, QKeySequence::Undo, Target::MenuBar, nullptr},
    {"Edit", "Redo", "redo:", 0, QKeySequence::Redo, Target::MenuBar, nullptr},
    SEPARATOR("Edit"),
    {"Edit", "Select All", "selectAll:", 0, QKeySequence::SelectAll, Target::Delegate, nullptr},
    {"Edit", "Find", "findInCollection:", 0, QKeySequence::Find, Target::MenuBar, nullptr},
    SEPARATOR("Edit"),
    {"Edit", "Preferences…", "showPreferences:", 0, QKeySequence::Preferences, Target::Delegate, "CBPreferences2Controller"},
    {"Edit/Preference Pages", "Online Search…", "showOnlineSearch:", 0, None, Target::Delegate, "CBPreferences2Controller"},
    {"Edit/Preference Pages", "Auto Capitalization…", "showAutoCapitalization:", 0, None, Target::Delegate, "CBPreferences2Controller"},
    {"Edit/Preference Pages", "Recognized Articles…", "showRecognizedArticles:", 0, None, Target::Delegate, "CBPreferences2Controller"},
    {"Edit/Preference Pages", "Folders…", "showFolders:", 0, None, Target::Delegate, "CBPreferences2Controller"},
    {"Edit", "Field Defaults…", "fieldDefaults:", 0, None, Target::Application, "CBFieldDefaults"},
    {"Edit", "Field Names…", "fieldNames:", 0, None, Target::Application, "CBFieldNamesController"},
    {"Edit", "List Font…", "modifyFont:", 0, None, Target::Application, nullptr},

    {"View", "Albums", "albumView:", 0, None, Target::Delegate, nullptr},
    {"View", "Tracks", "trackView:", 0, None, Target::Delegate, nullptr},
    SEPARATOR("View"),
    {"View", "List", "setSelectedItemView:", 0, None, Target::Delegate, nullptr, Argument::Tag},
    {"View", "Thumbnails", "setSelectedItemView:", 1, None, Target::Delegate, nullptr, Argument::Tag},
    {"View", "Cover Flow", "setSelectedItemView:", 2, None, Target::Delegate, nullptr, Argument::Tag},
    {"View", "Cards", "setSelectedItemView:", 3, None, Target::Delegate, nullptr, Argument::Tag},
    SEPARATOR("View"),
    {"View/Layout", "Folders Left", "switchLayout:", 0, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Layout", "Details Right", "switchLayout:", 1, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Layout", "Three Columns", "switchLayout:", 2, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Layout", "Three Rows", "switchLayout:", 3, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Layout", "Details Below", "switchLayout:", 4, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Layout", "Two Panels, Side by Side", "switchLayout:", 5, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Layout", "Two Panels, Stacked", "switchLayout:", 6, None, Target::Delegate, nullptr, Argument::Tag},
    SEPARATOR("View/Layout"),
    {"View/Layout", "Next Layout", "switchLayout:", -1, None, Target::Delegate, nullptr, Argument::Tag},
    {"View", "Hide Alphabet Bar", "showAlphabetBar:", 0, None, Target::Delegate, nullptr},
    {"View/Collection Status", "All", "filterCollectionStatus:", 0, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Collection Status", "In Collection", "filterCollectionStatus:", 1, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Collection Status", "Wish List", "filterCollectionStatus:", 2, None, Target::Delegate, nullptr, Argument::Tag},
    {"View/Folders", nullptr, nullptr, 0, None, Target::MenuBar, nullptr},
    {"View/Templates", nullptr, nullptr, 0, None, Target::MenuBar, nullptr},
    {"View/Text Size", "Bigger", "makeTextLarger:", 0, QKeySequence::ZoomIn, Target::Delegate, nullptr},
    {"View/Text Size", "Smaller", "makeTextSmaller:", 0, QKeySequence::ZoomOut, Target::Delegate, nullptr},
    {"View/Text Size", "Default Size", "makeTextDefault:", 0, None, Target::Delegate, nullptr},
    SEPARATOR("View"),
    {"View", "Columns…", "editColumns:", 0, None, Target::Application, nullptr},
    {"View", "Sort Fields…", "showSortFieldEditor:", 0, None, Target::Delegate, "CBFieldSelection"},
    {"View", "Renumber by Sort Order…", "showReAssingIndexEditor:", 0, None, Target::Delegate, "CBFieldSelection"},

    {"Collection", "Add Automatically…", "addItemAutomatically:", 0, None, Target::Delegate, "CBAddAutomaticallyMusic"},
    {"Collection", "Add Manually…", "addItemManually:", 0, None, Target::Delegate, nullptr, Argument::Nil, menuEditScreensPresent},
    {"Collection", "Add from Audio Files…", "showAddLinkFilesWindow:", 0, None, Target::Document, "CBAddFilesController"},
    {"Collection", "Find CD by Scanning", "findCDByScanning:", 0, None, Target::Delegate, nullptr},
    SEPARATOR("Collection"),
    {"Collection", "Edit…", "editItem:", 0, None, Target::Delegate, nullptr, Argument::Nil, menuEditScreensPresent},
    {"Collection", "Edit Multiple…", "editItems:", 0, None, Target::Delegate, nullptr, Argument::Nil, menuEditScreensPresent},
    {"Collection", "Duplicate", "duplicateItem:", 0, None, Target::Delegate, nullptr},
    {"Collection", "Remove…", "removeItem:", 0, None, Target::Delegate, nullptr},
    SEPARATOR("Collection"),
    {"Collection", "Update…", "updateItemAutomatically:", 0, None, Target::Delegate, "CBUpdateAutomatically"},
    {"Collection", "Link…", "linkItems:", 0, None, Target::Delegate, "CBLinkWindowController"},
    {"Collection", "Link All…", "linkAllItems:", 0, None, Target::Delegate, "CBLinkWindowController"},
    {"Collection", "Unlink", "unlinkItems:", 0, None, Target::Delegate, nullptr},
    {"Collection", "Submit…", "submitToAtlas:", 0, None, Target::Delegate, "CBMusicSubmitController"},
    {"Collection", "Report an Error…", "reportErrorToAtlas:", 0, None, Target::Delegate, nullptr},
    {"Collection", "Report Missing…", "reportMissingMovie:", 0, None, Target::Delegate, nullptr},
    SEPARATOR("Collection"),
    {"Collection", "Find Cover…", "searchImages:", 0, None, Target::Delegate, "CBSearchImagesController"},
    {"Collection", "Upload Cover", "uploadCoverSelectedItem:", 0, None, Target::Delegate, nullptr},
    SEPARATOR("Collection"),
    {"Collection", "Loan…", "loanItem:", 0, None, Target::Delegate, "CBLoanItemController"},
    {"Collection", "Return…", "returnItem:", 0, None, Target::Delegate, "CBLoanItemController"},
    {"Collection", "Loans…", "manageLoans:", 0, None, Target::Delegate, "CBLoanManagerController"},
    SEPARATOR("Collection"),
    {"Collection", "Pick Lists…", "editItemLookupLists:", 0, None, Target::Delegate, "CBLookupItemListChild"},
    {"Collection", "User Fields…", "manageUserDefinedFields:", 0, None, Target::Delegate, "CBUserDefinedFieldsWindowController"},
    {"Collection", "Totals…", "showDatabaseTotals:", 0, None, Target::Delegate, "CBDatabaseTotals"},
    SEPARATOR("Collection"),
    {"Collection", "Sync with TAV Cloud…", "syncWithConnect:", 0, None, Target::Delegate, "CBCloudSync"},
    {"Collection", "TAV Cloud Account…", "showMyTAVAccount:", 0, None, Target::Delegate, "CBMyTavAccountWindowController"},
    SEPARATOR("Collection"),
    {"Collection/Maintenance", "Regenerate Search Texts", "regenerateSearchStrings:", 0, None, Target::Delegate, nullptr},
    {"Collection/Maintenance", "Remove Unused Images…", "removeOrphanImages:", 0, None, Target::Delegate, "CBOrphanImagesController"},
    {"Collection/Maintenance", "Update File Links…", "updateFileLinks:", 0, None, Target::Delegate, "CBUpdateFileLinksController"},
    {"Collection/Maintenance", "Move Images…", "moveImages:", 0, None, Target::Delegate, "CBMoveFilesController"},
    {"Collection/Maintenance", "Open Collection Folder", "openDatabaseFolder:", 0, None, Target::Delegate, nullptr},
    {"Collection/Maintenance", "Find Barcode Scanner…", "findScanner:", 0, None, Target::Delegate, nullptr, Argument::Sender},

    {"Window", "Minimize", "minimizeWindow:", 0, None, Target::MenuBar, nullptr},
    {"Window", "Collection Window", "showMainWindow:", 0, None, Target::MenuBar, nullptr},

    {"Help", "Music Archivist Help", "showHelp:", 0, QKeySequence::HelpContents, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Getting Started", "showHelp:", 3, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Adding Albums", "showHelp:", 6, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Scanning Barcodes", "showHelp:", 8, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Editing", "showHelp:", 10, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Loans", "showHelp:", 15, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Backups", "showHelp:", 36, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Keyboard Shortcuts", "showHelp:", 35, None, Target::Delegate, nullptr, Argument::Tag},
    {"Help", "Cloud Sync", "showHelpManual:", 54, None, Target::Delegate, nullptr, Argument::Tag},
    SEPARATOR("Help"),
    {"Help", "Web Site", "website:", 0, None, Target::Delegate, nullptr},
    {"Help", "Customer Support", "support:", 0, None, Target::Delegate, nullptr},
    {"Help", "What is TAV Cloud?", "openConnectSite:", 0, None, Target::Delegate, nullptr},
    {"Help", "Test Connection…", "testConnection:", 0, None, Target::Delegate, "CBAddAutomaticallyMusic"},
    SEPARATOR("Help"),
    {"Help", "About Music Archivist", "orderFrontStandardAboutPanel:", 0, None, Target::Application, "CBAboutWindowController"},
};

#undef SEPARATOR

// Gives null for a null item and for actions that carry no row index, such as separators and
// entries that others put into the bar's menus; callers take null to mean "not an item of the
// table". The index is used unchecked, so nothing but the constructor may set this property.
const MenuRow* rowOf(const QAction* item)
{
    const QVariant index = item ? item->property("menuBarRow") : QVariant();
    return index.isValid() ? &kMenuRows[index.toInt()] : nullptr;
}

// Asked anew at each use instead of being kept, and may be null: code that uses the result has to
// check it first.
CBApplicationDelegate* menuBarAppDelegate()
{
    return CBMainWindowSupport::applicationDelegate();
}

// Reads the tick from the window's state, not from the last click. With selectedItemView() at 2,
// the row with tag 2, "Cover Flow", is ticked and tags 0, 1 and 3 are not. Albums and Tracks both
// have tag 0, so they are told apart by selector and compared with treeType() 0 and 1.
bool isTicked(const MenuRow& row, const CBLayoutWindowController& window)
{
    const QLatin1String selector(row.selector);
    if (selector == QLatin1String("setSelectedItemView:"))
        return window.selectedItemView() == row.tag;
    if (selector == QLatin1String("switchLayout:"))
        return window.layout() == row.tag;
    if (selector == QLatin1String("filterCollectionStatus:"))
        return window.collectionStatusGroup() == row.tag;
    if (selector == QLatin1String("albumView:"))
        return window.treeType() == 0;
    if (selector == QLatin1String("trackView:"))
        return window.treeType() == 1;
    return false;
}

// Must name the same selectors as isTicked: validateItem asks isTicked only for checkable items,
// so a selector added there alone would never show a tick, and one added here alone would never
// get one.
bool isTickable(const MenuRow& row)
{
    const QLatin1String selector(row.selector);
    // Leaves out "Next Layout", whose tag of -1 is a step to another layout and not a layout the
    // window can be in.
    return (selector == QLatin1String("switchLayout:") && row.tag >= 0) || selector == QLatin1String("setSelectedItemView:")
           || selector == QLatin1String("filterCollectionStatus:") || selector == QLatin1String("albumView:")
           || selector == QLatin1String("trackView:");
}

} // namespace

// Works in a fixed order: the top menus, then the table's items, then the menus handed to the
// application delegate. The last step looks up menus and an item that the earlier ones made.
CBMainMenuBar::CBMainMenuBar(CBLayoutWindowController* controller, QWidget* parent)
    : QMenuBar(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("mainMenuBar"));
    // One bar in the window on every desktop: the window's own menus stay with it.
    setNativeMenuBar(false);
    // Creating the six menus first fixes their order in the bar by this list; otherwise the first
    // row that names a menu would decide its place.
    for (const QString& title : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                 QStringLiteral("Collection"), QStringLiteral("Window"), QStringLiteral("Help")})
        menuForPath(title);
    for (int index = 0; index < int(std::size(kMenuRows)); ++index) {
        const MenuRow& row = kMenuRows[index];
        // Creates the submenu on its first mention, at the present end of its parent. The place of
        // a submenu among its neighbours is therefore that of its first row in the table.
        QMenu* menu = menuForPath(QLatin1String(row.menu));
        if (!row.title)
            continue; // a submenu filled by others
        if (QLatin1String(row.title) == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        // Titles hold characters outside Latin-1, such as the ellipsis, and are read as UTF-8;
        // menu paths and selectors are plain ASCII, for which QLatin1String is enough.
        QAction* item = menu->addAction(QString::fromUtf8(row.title));
        item->setProperty("menuBarRow", index);
        item->setProperty("action", QLatin1String(row.selector));
        item->setProperty("tag", row.tag);
        // The delegate reads a sender's tag from its data (the collection-status ticks too).
        item->setData(row.tag);
        // The standard key stands for all the bindings the platform has for it, so one item may
        // answer to several key combinations.
        if (row.shortcut != None)
            item->setShortcuts(row.shortcut);
        // Qt flips the tick of a checkable action by itself on a click, so clicking the ticked
        // "List" would clear it. validateItem puts the tick right from the window's state, both
        // before the command is sent and when the menu next opens.
        item->setCheckable(isTickable(row));
        QObject::connect(item, &QAction::triggered, item, [this, item] { sendItemAfterThisEvent(item); });
        m_items.append(item);
    }
    // The restore entries go under "Back Up Now"; the document fills them.
    m_backupsMenu = menuForPath(QStringLiteral("File/Backups/Restore"));
    // This and the next two calls find menus the table rows have already made. Only
    // "File/Backups/Restore" above is new at this point, which puts it after the separator that
    // ends the Backups rows.
    m_templatesMenu = menuForPath(QStringLiteral("View/Templates"));
    m_collectionStatusMenu = menuForPath(QStringLiteral("View/Collection Status"));
    m_foldersMenu = menuForPath(QStringLiteral("View/Folders"));
    if (CBApplicationDelegate* delegate = menuBarAppDelegate()) {
        delegate->setBackupsMenu(m_backupsMenu);
        delegate->setToolbarTemplateMenu(m_templatesMenu);
        delegate->setCollectionStatusMenu(m_collectionStatusMenu);
        delegate->setFoldersMenu(m_foldersMenu);
        // Works only after the loop above, since itemForAction searches m_items and would return
        // null while that is empty.
        delegate->setShowAlphabetBarMenuItem(itemForAction(QStringLiteral("showAlphabetBar:")));
    }
}

// The bar's child menus are deleted after this body has run, so m_backupsMenu can still be
// compared here.
CBMainMenuBar::~CBMainMenuBar()
{
    // Another window's bar may have taken the delegate's menus meanwhile.
    if (CBApplicationDelegate* delegate = menuBarAppDelegate(); delegate && delegate->getBackupsMenu() == m_backupsMenu)
        delegate->setBackupsMenu(nullptr);
}

// Finds the menu of a path and creates the levels that are missing. "File/Backups/Restore" is
// walked as "menu:File", "menu:File/Backups" and "menu:File/Backups/Restore", each looked for
// among the direct children of the one before. Asking twice for a path gives the same menu.
QMenu* CBMainMenuBar::menuForPath(const QString& path)
{
    QMenu* menu = nullptr;
    QString name;
    for (const QString& title : path.split(QLatin1Char('/'))) {
        // The object name holds the whole path so far, not just the last title, so submenus with
        // the same title under different menus keep different names.
        name += (name.isEmpty() ? QString() : QStringLiteral("/")) + title;
        const QString objectName = QStringLiteral("menu:") + name;
        QMenu* found = menu ? menu->findChild<QMenu*>(objectName, Qt::FindDirectChildrenOnly)
                            : findChild<QMenu*>(objectName, Qt::FindDirectChildrenOnly);
        if (!found) {
            found = menu ? menu->addMenu(title) : addMenu(title);
            found->setObjectName(objectName);
            // Connected once, when the menu is created, so that titles, ticks and enabled states
            // are brought up to date just before each opening.
            QObject::connect(found, &QMenu::aboutToShow, found,
                             [this, found] { CBRunGuarded("menu bar validation", [&] { validateMenu(found); }); });
        }
        menu = found;
    }
    return menu;
}

// Unlike menuForPath it creates nothing and returns null for an unknown title. It looks only at
// the bar's direct children, so "View" is found but "View/Layout" is not.
QMenu* CBMainMenuBar::menuTitled(const QString& title) const
{
    return findChild<QMenu*>(QStringLiteral("menu:") + title, Qt::FindDirectChildrenOnly);
}

// Returns the first match in table order. A negative tag matches any: "setSelectedItemView:" with
// 2 gives "Cover Flow", while "switchLayout:" with -1 gives "Folders Left", the first layout, and
// not the item whose own tag is -1.
QAction* CBMainMenuBar::itemForAction(const QString& selector, int tag) const
{
    for (QAction* item : m_items)
        if (item->property("action").toString() == selector && (tag < 0 || item->property("tag").toInt() == tag))
            return item;
    return nullptr;
}

// Makes a separate description of the item for the delegate's validation. Changes to it do not
// reach the action by themselves; validateItem copies the hidden flag back.
CBMenuItem CBMainMenuBar::menuItemOf(const QAction* item)
{
    CBMenuItem menuItem;
    menuItem.action = item->property("action").toString();
    menuItem.tag = item->property("tag").toInt();
    menuItem.hidden = !item->isVisible();
    return menuItem;
}

// Null for the bar's own commands as well as for a missing object, so callers must deal with
// Target::MenuBar before asking. The object is looked up on each call, so a document command goes
// to the document the window has at that moment.
CBObject* CBMainMenuBar::targetOf(const QAction* item) const
{
    const MenuRow* row = rowOf(item);
    if (!row)
        return nullptr;
    switch (row->target) {
    case Target::Delegate:
        return menuBarAppDelegate();
    case Target::Application:
        return CBApplication::sharedApplication();
    case Target::Document:
        return m_controller->theDocument();
    case Target::Window:
        return m_controller;
    case Target::MenuBar:
        return nullptr;
    }
    return nullptr;
}

// Tells whether the command could run at all; validateItem asks the delegate about the present
// situation only after this has said yes.
bool CBMainMenuBar::commandExists(const QAction* item) const
{
    const MenuRow* row = rowOf(item);
    if (!row)
        return false;
    // Comes before the selector check because a target may answer a selector whose window cannot
    // be made: "Loan…" stays disabled without CBLoanItemController even if the delegate responds
    // to loanItem:.
    if (row->windowClass && !CBWindowController::canMakeWindowWithSubClass(QLatin1String(row->windowClass)))
        return false;
    if (row->present && !row->present())
        return false;
    const QString selector = QLatin1String(row->selector);
    // Must come before targetOf, which returns null for these rows and would leave every own
    // command disabled.
    if (row->target == Target::MenuBar)
        return ownCommandEnabled(selector);
    if (selector == QLatin1String("showHelp:") || selector == QLatin1String("showHelpManual:")) {
        // A topic without a page opens nothing.
        CBApplicationDelegate* delegate = menuBarAppDelegate();
        // The two selectors use separate page numbers: 54 with showHelpManual: is looked up as a
        // manual ID, 35 with showHelp: as a page ID.
        const bool manual = selector == QLatin1String("showHelpManual:");
        if (!delegate
            || (manual ? delegate->onlineHelpPageWithManualID(row->tag) : delegate->onlineHelpPageWithID(row->tag)).isEmpty())
            return false;
    }
    CBObject* target = targetOf(item);
    return target && target->respondsToSelector(selector);
}

// Brings one item up to date and returns whether it may be sent; used both when a menu opens and
// just before a command runs. An action without a row keeps the state its maker gave it.
bool CBMainMenuBar::validateItem(QAction* item)
{
    const MenuRow* row = rowOf(item);
    if (!row)
        return item->isEnabled();
    // setChecked does not emit triggered, so setting the tick here cannot send the command.
    if (item->isCheckable())
        item->setChecked(isTicked(*row, *m_controller));
    if (QLatin1String(row->selector) == QLatin1String("showAlphabetBar:")) {
        const bool hidden = CBMainWindowSupport::applicationPreference(kPreferencesHideAlphabetBar, m_controller->theDocument()).toBool();
        item->setText(hidden ? QStringLiteral("Show Alphabet Bar") : QStringLiteral("Hide Alphabet Bar"));
    }
    // The title follows the account stored since the menu last showed (signed in or out).
    if (QLatin1String(row->selector) == QLatin1String("openConnectSite:"))
        if (CBApplicationDelegate* delegate = menuBarAppDelegate())
            item->setText(delegate->connectURLMenuItemTitle());
    // Undoes an earlier hiding first, because menuItemOf passes the present visibility on to the
    // delegate. An item that then fails commandExists is shown disabled, not hidden.
    item->setVisible(true);
    bool enabled = commandExists(item);
    if (enabled) {
        CBApplicationDelegate* delegate = menuBarAppDelegate();
        CBMenuItem menuItem = menuItemOf(item);
        // The bar's own commands are put to the delegate too, so without a delegate no table item
        // is enabled. The hidden flag is read only after this call, which may have changed it.
        enabled = delegate && delegate->validateMenuItem(menuItem);
        item->setVisible(!menuItem.hidden);
    }
    item->setEnabled(enabled);
    return enabled;
}

// Refills the menus that have changing contents before going through the items, so that the loop
// below sees the new entries.
void CBMainMenuBar::validateMenu(QMenu* menu)
{
    if (menu == m_backupsMenu)
        refreshBackupsMenu();
    else if (menu == m_foldersMenu)
        refreshFoldersMenu();
    else if (menu == m_templatesMenu)
        refreshTemplatesMenu();
    for (QAction* item : menu->actions()) {
        // Submenus are validated by their own aboutToShow. The restore menu is the exception:
        // whether it has entries shows in its parent, so it is filled already when Backups opens,
        // and again when it opens itself.
        if (QMenu* submenu = item->menu()) {
            if (submenu == m_backupsMenu) {
                refreshBackupsMenu();
                // Nothing to restore: the submenu would open empty.
                item->setEnabled(!submenu->isEmpty());
            }
            continue;
        }
        // Entries without a row, such as those copied into the folders menu, are passed over and
        // keep the state they were given elsewhere.
        if (rowOf(item))
            validateItem(item);
    }
}

// Carries out an item: validates it, then runs it in the bar or sends its selector to the target.
// An item that fails validation is only logged, with no message to the user.
void CBMainMenuBar::sendItem(QAction* item)
{
    const MenuRow* row = rowOf(item);
    if (!row)
        return;
    const QString selector = QLatin1String(row->selector);
    // A shortcut reaches an item whose menu never opened: it is validated here as well.
    if (!validateItem(item)) {
        CBDebugLog(QStringLiteral("Menu item \"%1\" (%2) is not available now").arg(item->text(), selector));
        return;
    }
    if (row->target == Target::MenuBar) {
        runOwnCommand(selector);
        return;
    }
    CBObject* target = targetOf(item);
    if (!target)
        return;
    // Stays invalid for Argument::Nil. "Thumbnails" sends the number 1, and "Find Barcode
    // Scanner…" sends the window's controller.
    QVariant argument;
    if (row->argument == Argument::Tag)
        argument = row->tag;
    else if (row->argument == Argument::Sender)
        argument = CBVariant(static_cast<CBObject*>(m_controller));
    // Must stay the last statement: the command may close the window and delete this bar, so no
    // member may be touched afterwards.
    target->performSelector(selector, {argument});
}

// Validation happens in sendItem, when the timer fires, so an item that has become unavailable
// since the click is not run. The items belong to the bar's menus and go with them, which keeps
// the captured bar pointer valid for as long as the timer can fire.
void CBMainMenuBar::sendItemAfterThisEvent(QAction* item)
{
    // The command may close this window, bar and menus included, while the menu that was
    // clicked is still inside its mouse handler: it runs once the click has returned. The item
    // going first (its window closed meanwhile) cancels it.
    QTimer::singleShot(0, item, [this, item] { CBRunGuarded("menu bar", [&] { sendItem(item); }); });
}

// ---- The bar's own commands ----

bool CBMainMenuBar::ownCommandEnabled(const QString& selector) const
{
    CBDocument* document = m_controller->theDocument();
    // A collection without a file URL has no file to back up yet.
    if (selector == QLatin1String("backUpNow:"))
        return document && !document->fileURL().isEmpty();
    if (selector == QLatin1String("undo:"))
        return document && document->undoManager() && document->undoManager()->canUndo();
    if (selector == QLatin1String("redo:"))
        return document && document->undoManager() && document->undoManager()->canRedo();
    if (selector == QLatin1String("findInCollection:"))
        return m_controller->searchField() != nullptr;
    // The remaining own commands, minimizing and showing the window, need neither a document nor a
    // search field.
    return true;
}

// The result tells whether the selector was recognized, not whether the command succeeded: a
// backup that fails shows its alert and still returns true.
bool CBMainMenuBar::runOwnCommand(const QString& selector)
{
    CBDocument* document = m_controller->theDocument();
    if (selector == QLatin1String("backUpNow:")) {
        // The same run a restore begins with.
        if (document && !document->updateBackups(document->fileURL()))
            CBApplicationDelegate::alertFailure(QStringLiteral("The collection could not be backed up."),
                                                QStringLiteral("The backup folder is %1. The collection itself is unchanged.")
                                                    .arg(CBDocument::backupFolder()));
        return true;
    }
    // Checks canUndo and canRedo itself, so a call with nothing to undo or redo changes nothing.
    if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        CBUndoManager* undoManager = document ? document->undoManager() : nullptr;
        if (undoManager && selector == QLatin1String("undo:") && undoManager->canUndo())
            undoManager->undo();
        else if (undoManager && selector == QLatin1String("redo:") && undoManager->canRedo())
            undoManager->redo();
        return true;
    }
    if (selector == QLatin1String("findInCollection:")) {
        m_controller->focusSearchField();
        return true;
    }
    // The "this->" is needed: the new variable already hides QWidget's function of the same name
    // inside its own initializer.
    QWidget* window = this->window();
    if (selector == QLatin1String("minimizeWindow:")) {
        window->showMinimized();
        return true;
    }
    if (selector == QLatin1String("showMainWindow:")) {
        // showNormal brings back a minimized window; for one that is open behind others, raise
        // changes the stacking and activateWindow asks for the keyboard focus.
        window->showNormal();
        window->raise();
        window->activateWindow();
        return true;
    }
    return false;
}

// ---- Menus filled from elsewhere ----

void CBMainMenuBar::refreshBackupsMenu()
{
    CBDocument* document = m_controller->theDocument();
    // Leaves the menu as it was; entries from an earlier refresh are not cleared here.
    if (!document || document->fileURL().isEmpty())
        return;
    const QVariantMap* preferences = document->documentPreferences();
    // Empty when the document has no preferences or no such key; the backups are then looked up
    // with the display name and an empty identifier.
    const QString guid = preferences ? preferences->value(kSyncPersistDBGUID).toString() : QString();
    document->updateBackupsMenu(CBBackups::entries(document->displayName(), guid));
}

// The grouping pop-up's entries, as the window made them last.
void CBMainMenuBar::refreshFoldersMenu()
{
    // Rebuilds the menu from nothing each time. The old entries go first, so if the window has no
    // grouping pop-up the menu ends up empty and does not show outdated groupings.
    const QList<QAction*> old = m_foldersMenu->actions();
    for (QAction* item : old) {
        m_foldersMenu->removeAction(item);
        // Deletes only actions this menu owns, such as the separators added below; one that
        // belongs to another object is just taken out. deleteLater keeps the action alive until
        // control is back in the event loop.
        if (item->parent() == m_foldersMenu)
            item->deleteLater();
    }
    QToolButton* grouping = m_controller->folderGroupingButton;
    if (!grouping || !grouping->menu())
        return;
    const QList<QAction*> entries = grouping->menu()->actions();
    // The first entry is the pop-up's title.
    for (int i = 1; i < entries.size(); ++i) {
        // A pop-up with title, A, separator, B gives A, separator, B here. Separators are made
        // new, and only real entries go through copyMenuItem.
        if (entries[i]->isSeparator())
            m_foldersMenu->addSeparator();
        else
            m_foldersMenu->addAction(m_controller->copyMenuItem(entries[i], m_foldersMenu));
    }
    // The copies have no table row, so the bar's own validation skips them and the window's
    // controller has to validate them.
    m_controller->validateMenu(m_foldersMenu);
}

void CBMainMenuBar::refreshTemplatesMenu()
{
    // Asks the delegate only while the menu is empty; once it has entries, opening it no longer
    // changes them.
    CBApplicationDelegate* delegate = menuBarAppDelegate();
    if (m_templatesMenu->isEmpty() && delegate && delegate->respondsToSelector(QStringLiteral("updateMainmenuToolbar")))
        delegate->performSelector(QStringLiteral("updateMainmenuToolbar"));
}
