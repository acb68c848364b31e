// The main window's toolbar, shelf, phone-scanner icon, overdue-loans notice, cover upload, busy
// spinner, banner of an empty collection, printing and the toolbar chooser.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBLoan.h"
#include "foundation/CBImageStorage.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBImageItemsModel.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBPopupMessages.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBTreeItemModel.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"
#include "shell/CBScannerServices.h"
#include "shell/CBWindowController.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSlider>
#include <QPointer>
#include <QToolBar>
#include <QTreeView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Runs the main window's toolbar from one table and holds several smaller services of the window,
// such as the loans notice, the spinner and printing. buildToolbar makes one QAction per table
// entry and names it after the entry's identifier, which the other methods use to find entry,
// action and target again. A click goes through runToolbarItem, which checks that the command is
// available and then calls one of the window's own methods or performs the entry's selector on its
// target. A change of selection leads to validateToolbarItems, which enables or disables the
// actions. Which items are hidden is kept in the user defaults, read by buildToolbar and written
// by setToolbarItemVisible.
struct ToolbarItemEntry
{
    // Also the action's object name and the word stored in the list of hidden items, so renaming
    // one loses the user's choice for it.
    const char* identifier;
    const char* label;
    // A name that drawToolbarIcon turns into a drawing, not a file, even where it ends in ".png".
    const char* icon;
    // Sent to the target; empty: the controller's own action below.
    const char* selector;
    // "document", "delegate" or "self".
    const char* target;
    // A window class the command opens: the item stays disabled while it does not exist.
    const char* windowClass;
    // Counts only until a list of hidden items has been stored; from then on that list decides.
    bool shownByDefault;
    // What the command needs beyond a window class (the edit screens); the item stays disabled
    // while it answers false.
    bool (*present)() = nullptr;
};

bool editScreensPresent()
{
    return CBDocument::canEditSelectedRootItems();
}

// In the order the toolbar allows them.
const ToolbarItemEntry kToolbarItems[] = {
    {"addAutomatically", "Add", "add", "addRootItemBySearch:", "document", "CBAddAutomaticallyMusic", true},
    {"addManually", "Add Manually", "add-manually", "addRootItem:", "document", nullptr, true, editScreensPresent},
    {"removeItem", "Remove", "remove", "removeSelectedRootItems:", "document", nullptr, true},
    {"editItem", "Edit", "edit", "editSelectedRootItems:", "document", nullptr, true, editScreensPresent},
    {"editMultiple", "Edit Multiple", "edit-multiple.png", "editSelectedRootItems:", "document", nullptr, true, editScreensPresent},
    {"viewFolders", "Folders", "folders", "", "self", nullptr, false},
    {"editList", "Pick Lists", "edit-list", "editLookupLists:", "document", "CBLookupItemListChild", false},
    {"TAVPello", "TAV Pello", "connection-empty-24x24", "openTAVPello:", "self", "CBPelloWindowController", true},
    {"quickSearch", "Search", "search", "", "self", nullptr, false},
    {"sortFieldEditor", "Sort", "sort", "showSortFieldEditor:", "document", nullptr, false},
    {"connectSync", "Sync Web", "connect", "syncWithConnect:", "delegate", "CBCloudSync", false},
    {"cloudSyncStatus", "Sync", "connect", "syncWithCloud:", "delegate", "CBCloudSync", true},
    {"myTAVCloud", "My Cloud", "cloud", "openMyCloud:", "delegate", nullptr, false},
    {"customizeToolbar", "Customize", "customize", "", "self", nullptr, true},
    {"loanManager", "Loan Manager", "loan-manager", "manageLoans:", "delegate", "CBLoanManagerController", true},
    {"loanItem", "Loan", "loan", "loanItem:", "delegate", "CBLoanItemController", true},
    {"returnItem", "Return", "return", "returnItem:", "delegate", "CBLoanItemController", true},
    {"toolbarPrintItem", "Print", "print", "", "self", nullptr, true},
};

// The pointer leads into the constant table and stays valid. An unknown identifier gives null,
// which callers must test.
const ToolbarItemEntry* entryFor(const QString& identifier)
{
    for (const ToolbarItemEntry& entry : kToolbarItems)
        if (identifier == QLatin1String(entry.identifier))
            return &entry;
    return nullptr;
}

// Mostly matches by the start of the name, first match first, so "add-manually" takes the colour
// of "add". A name that matches nothing, such as "connection-empty-24x24", gets the blue at the
// end.
QColor iconColor(const QString& name)
{
    if (name.startsWith(QLatin1String("add")))
        return QColor(0x2e, 0x9d, 0x4a);
    if (name == QLatin1String("remove"))
        return QColor(0xc8, 0x3a, 0x32);
    if (name.startsWith(QLatin1String("connection-full")))
        return QColor(0x2e, 0x9d, 0x4a);
    if (name.startsWith(QLatin1String("connection-half")))
        return QColor(0xe0, 0x9a, 0x1c);
    if (name.startsWith(QLatin1String("cloud-sync")))
        return QColor(0xe0, 0x7a, 0x1c);
    return QColor(0x3a, 0x6e, 0xb5);
}

} // namespace

QStringList CBLayoutWindowController::toolbarAllowedItemIdentifiers()
{
    QStringList identifiers;
    for (const ToolbarItemEntry& entry : kToolbarItems) {
        identifiers.append(QLatin1String(entry.identifier));
        // Space and separator follow myTAVCloud in the list, so the 18 table entries give 20
        // identifiers. These two have no entry of their own, and entryFor returns null for them.
        if (QLatin1String(entry.identifier) == QLatin1String("myTAVCloud"))
            identifiers << QStringLiteral("NSToolbarSpaceItem") << QStringLiteral("NSToolbarSeparatorItem");
    }
    return identifiers;
}

static QIcon drawToolbarIcon(const QString& name);

QIcon CBLayoutWindowController::toolbarIcon(const QString& name)
{
    // Drawn once per name: the sync button asks for its icon at every change of an album.
    static QHash<QString, QIcon> drawn;
    // The cache has no lock, which suits pixmaps, as they belong to the GUI thread.
    if (const auto found = drawn.constFind(name); found != drawn.cend())
        return *found;
    return drawn.insert(name, drawToolbarIcon(name)).value();
}

static QIcon drawToolbarIcon(const QString& name)
{
    // Drawn on 64 by 64 and shown at 32 by 32 in the toolbar, so lengths are halved on screen: the
    // pen of 6 looks 3 wide.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = iconColor(name);
    p.setPen(QPen(color, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF disc(8, 12, 40, 40);
    // Draws a dark disc with a light centre. Saving and restoring the painter keeps the icon's own
    // pen and brush for the strokes that follow. For the 40 wide disc the centre's radius is 40 /
    // 7, about 5.7.
    const auto record = [&](const QRectF& r) {
        p.save();
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
        p.setBrush(QColor(0x22, 0x22, 0x22));
        p.drawEllipse(r);
        p.setBrush(QColor(0xd0, 0xd0, 0xd0));
        p.drawEllipse(r.center(), r.width() / 7, r.height() / 7);
        p.restore();
    };
    if (name == QLatin1String("add") || name == QLatin1String("add-manually")) {
        record(disc);
        // The plus is centred on (48, 48), over the disc's lower right edge; adding by hand gets a
        // further line at the lower left.
        p.drawLine(QPointF(48, 36), QPointF(48, 60));
        p.drawLine(QPointF(36, 48), QPointF(60, 48));
        if (name == QLatin1String("add-manually"))
            p.drawLine(QPointF(6, 58), QPointF(26, 58));
    } else if (name == QLatin1String("remove")) {
        record(disc);
        p.drawLine(QPointF(36, 50), QPointF(60, 50));
    } else if (name == QLatin1String("edit") || name == QLatin1String("edit-multiple.png")) {
        // The second, smaller record is drawn first, so the main one covers part of it.
        if (name != QLatin1String("edit"))
            record(QRectF(2, 4, 30, 30));
        record(QRectF(10, 16, 36, 36));
        QPainterPath pencil;
        pencil.moveTo(58, 14);
        pencil.lineTo(30, 42);
        p.drawPath(pencil);
        p.drawLine(QPointF(30, 42), QPointF(26, 52));
    } else if (name == QLatin1String("loan") || name == QLatin1String("return")) {
        record(QRectF(4, 14, 34, 34));
        // Both icons share the shaft; the arrowhead tells them apart. It sits at the outer end, x
        // = 60, for a loan and beside the record, x = 34, for a return.
        const bool out = name == QLatin1String("loan");
        p.drawLine(QPointF(34, 31), QPointF(60, 31));
        if (out) {
            p.drawLine(QPointF(60, 31), QPointF(50, 21));
            p.drawLine(QPointF(60, 31), QPointF(50, 41));
        } else {
            p.drawLine(QPointF(34, 31), QPointF(44, 21));
            p.drawLine(QPointF(34, 31), QPointF(44, 41));
        }
    } else if (name == QLatin1String("loan-manager")) {
        for (int row = 0; row < 3; ++row) {
            // With a round pen of 6, a point comes out as a dot. The rows lie at y = 16, 32 and
            // 48.
            p.drawPoint(QPointF(12, 16 + row * 16));
            p.drawLine(QPointF(24, 16 + row * 16), QPointF(56, 16 + row * 16));
        }
    } else if (name.startsWith(QLatin1String("connect")) || name.startsWith(QLatin1String("cloud"))) {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(8, 26, 24, 24));
        cloud.addEllipse(QRectF(20, 14, 28, 28));
        cloud.addEllipse(QRectF(34, 24, 24, 26));
        cloud.addRect(QRectF(20, 34, 26, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // simplified merges the overlapping shapes into one outline. Under the path's default
        // odd-even fill, the places where two of them overlap would stay empty.
        p.drawPath(cloud.simplified());
        if (name.startsWith(QLatin1String("cloud-sync"))) {
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(33, 36), 6, 6);
        }
    } else if (name.startsWith(QLatin1String("connection-"))) {
        p.setPen(QPen(color, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(20, 6, 24, 50), 4, 4);
        if (!name.startsWith(QLatin1String("connection-empty"))) {
            p.setBrush(color);
            const qreal fill = name.startsWith(QLatin1String("connection-full")) ? 40 : 20;
            p.drawRect(QRectF(24, 52 - fill, 16, fill));
        }
    } else if (name == QLatin1String("print")) {
        p.drawRect(QRectF(8, 24, 48, 22));
        p.drawRect(QRectF(18, 8, 28, 16));
        // The white sheet is drawn last, so it covers the lower edge of the printer's body.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(18, 38, 28, 18));
    } else if (name == QLatin1String("folders")) {
        QPainterPath folder;
        folder.moveTo(8, 18);
        folder.lineTo(24, 18);
        folder.lineTo(30, 24);
        folder.lineTo(56, 24);
        folder.lineTo(56, 52);
        folder.lineTo(8, 52);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(8, 30), QPointF(56, 30));
    } else if (name == QLatin1String("search")) {
        p.drawEllipse(QPointF(27, 27), 15, 15);
        p.drawLine(QPointF(38, 38), QPointF(56, 56));
    } else if (name == QLatin1String("customize")) {
        p.drawEllipse(QPointF(32, 32), 14, 14);
        // Eight spokes at steps of 45 degrees, from 16 to 26 units out, just clear of the circle
        // of radius 14. The restore undoes each turn, so the angles do not add up.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(32, 32);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -16), QPointF(0, -26));
            p.restore();
        }
    } else {
        // A name without a drawing of its own, such as "sort" or "edit-list", gets a plain rounded
        // square instead of an empty icon.
        p.drawRoundedRect(QRectF(10, 10, 44, 44), 8, 8);
    }
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    return QIcon(pixmap);
}

// Makes the actions in table order and hooks them to the selection. currentItemsTreeController
// must exist by now, since the observer at the end is added to it without a test.
void CBLayoutWindowController::buildToolbar()
{
    mainToolBar = new QToolBar(m_window);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mainToolBar->setIconSize(QSize(32, 32));
    mainToolBar->setMovable(false);
    m_window->addToolBar(mainToolBar);
    const QStringList hidden = CBUserDefaults::standardUserDefaults()
                                   .objectForKey(kPreferencesToolbarHiddenItems)
                                   .toStringList();
    for (const ToolbarItemEntry& entry : kToolbarItems) {
        const QString identifier = QLatin1String(entry.identifier);
        auto* action = new QAction(toolbarIcon(QLatin1String(entry.icon)), QLatin1String(entry.label), mainToolBar);
        action->setObjectName(identifier);
        action->setToolTip(QLatin1String(entry.label));
        // isValid tells "nothing stored yet" from "stored, and empty". An empty list means the
        // user shows all items; without the test, items off by default, such as quickSearch, would
        // be hidden again at the next start.
        const bool shown = CBUserDefaults::standardUserDefaults().objectForKey(kPreferencesToolbarHiddenItems).isValid()
                               ? !hidden.contains(identifier)
                               : entry.shownByDefault;
        action->setVisible(shown);
        mainToolBar->addAction(action);
        if (identifier == QLatin1String("editMultiple")) {
            // The one item the toolbar delegate makes itself.
            action->setData(999);
            addMultipleItem = action;
        } else if (identifier == QLatin1String("cloudSyncStatus")) {
            syncStatusButton = action;
        } else if (identifier == QLatin1String("TAVPello")) {
            pelloToolbarItem = action;
        } else if (identifier == QLatin1String("editItem") || identifier == QLatin1String("loanItem")
                   || identifier == QLatin1String("cloudSyncStatus")) {
        }
        if (identifier == QLatin1String("removeItem") || identifier == QLatin1String("returnItem")
            || identifier == QLatin1String("loanManager"))
            mainToolBar->addSeparator();
        // Run once the click has returned, as the menu bar's commands are: a command may close
        // this window, toolbar included.
        QObject::connect(action, &QAction::triggered, action, [this, action, identifier] {
            // The action is the context object, so if the toolbar is destroyed before the call is
            // due, the call is dropped.
            QTimer::singleShot(0, action, [this, identifier] { CBRunGuarded("toolbar", [&] { runToolbarItem(identifier); }); });
        });
        m_toolbarItems.append(action);
    }
    // Which items are enabled follows the selection, however it changed (a click, a search, a
    // removal, the selection restored after a rebuild).
    // The window empties the list as it goes, after its toolbar.
    currentItemsTreeController->addObserver(QStringLiteral("selectionIndexPaths"),
                                            [this, toolbar = QPointer<QToolBar>(mainToolBar)](CBObject*, const QString&) {
                                                // The QPointer turns null when the toolbar is
                                                // destroyed, so a late change of selection does not
                                                // touch deleted actions.
                                                if (toolbar)
                                                    validateToolbarItems();
                                            });
}

QAction* CBLayoutWindowController::toolbarItem(const QString& identifier) const
{
    for (QAction* action : m_toolbarItems)
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

CBObject* CBLayoutWindowController::toolbarTarget(const QString& identifier) const
{
    const ToolbarItemEntry* entry = entryFor(identifier);
    if (!entry)
        return nullptr;
    const QLatin1String target(entry->target);
    if (target == QLatin1String("document"))
        return m_document;
    if (target == QLatin1String("delegate"))
        return CBMainWindowSupport::applicationDelegate();
    // "self" ends here. The cast is needed because this lookup is const while the target is about
    // to receive a command.
    return const_cast<CBLayoutWindowController*>(this);
}

// Goes from the general to the particular: known entry, existing window class, the entry's own
// condition, then a target that answers the selector. The first failure decides.
bool CBLayoutWindowController::isToolbarItemAvailable(const QString& identifier) const
{
    const ToolbarItemEntry* entry = entryFor(identifier);
    if (!entry)
        return false;
    if (entry->windowClass && !CBClass::named(QLatin1String(entry->windowClass)))
        return false;
    if (entry->present && !entry->present())
        return false;
    const QString selector = QLatin1String(entry->selector);
    // Tested before the rule for empty selectors, which would otherwise report this item as
    // available in each layout.
    if (identifier == QLatin1String("viewFolders"))
        return !is2Layout();
    // An item without a selector is carried out by runToolbarItem itself, so there is no target to
    // ask.
    if (selector.isEmpty())
        return true;
    CBObject* target = toolbarTarget(identifier);
    return target && target->respondsToSelector(selector);
}

void CBLayoutWindowController::validateToolbarItems()
{
    for (QAction* action : m_toolbarItems) {
        bool enabled = isToolbarItemAvailable(action->objectName());
        // The document has the last word once it validates toolbar items.
        if (enabled && m_document && m_document->respondsToSelector(QStringLiteral("validateToolbarItem:")))
            enabled = m_document->performSelector(QStringLiteral("validateToolbarItem:"), {action->objectName()}).toBool();
        action->setEnabled(enabled);
    }
}

// Gathers requests into one pass: three calls while one event is handled give a single validation
// once control returns to the event loop. The toolbar is the context object, so nothing runs after
// it is gone.
void CBLayoutWindowController::scheduleToolbarValidation()
{
    if (m_toolbarValidationQueued || !mainToolBar)
        return;
    m_toolbarValidationQueued = true;
    QTimer::singleShot(0, mainToolBar, [this] {
        // Cleared before validating, so a request made during the pass queues another one.
        m_toolbarValidationQueued = false;
        validateToolbarItems();
    });
}

// Disabling takes effect at once, while enabling also needs the command to be available. The
// document is not asked here, and the next validateToolbarItems sets the state afresh.
void CBLayoutWindowController::setToolbarItemsEnabled(bool enabled, const QString& identifier)
{
    for (qsizetype i = m_toolbarItems.size() - 1; i >= 0; --i)
        if (QAction* action = m_toolbarItems.at(i); action->objectName() == identifier)
            action->setEnabled(enabled && isToolbarItemAvailable(identifier));
}

void CBLayoutWindowController::runToolbarItem(const QString& identifier)
{
    // Tested again because the command runs after the click has returned, when things may have
    // changed. The test also vouches for the entry and target used at the end without a null
    // check.
    if (!isToolbarItemAvailable(identifier)) {
        CBDebugLog(QStringLiteral("Toolbar item %1: its command is not available").arg(identifier));
        return;
    }
    if (identifier == QLatin1String("toolbarPrintItem")) {
        printDocument();
        return;
    }
    if (identifier == QLatin1String("customizeToolbar")) {
        customizeToolbar();
        return;
    }
    // Although its table entry names the document, this item calls the window's own method; the
    // entry serves the availability test.
    if (identifier == QLatin1String("editMultiple")) {
        editSelectedRootItems(this);
        return;
    }
    if (identifier == QLatin1String("viewFolders")) {
        toggleFolderPane();
        return;
    }
    if (identifier == QLatin1String("quickSearch")) {
        focusSearchField();
        return;
    }
    const ToolbarItemEntry* entry = entryFor(identifier);
    CBObject* target = toolbarTarget(identifier);
    // Items with an empty selector must have returned above, because the availability test looks
    // up no target for them. A new table entry without a selector therefore needs its own branch
    // before this line.
    target->performSelector(QLatin1String(entry->selector), {CBVariant(this)});
}

void CBLayoutWindowController::openTAVPello(CBObject*)
{
    // The window belongs to this method and is destroyed when it returns, after the modal run. It
    // is given the document before it is shown.
    std::unique_ptr<CBWindowController> pello = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBPelloWindowController"));
    if (!pello)
        return;
    pello->setRootDocument(m_document);
    pello->showModal();
}

void CBLayoutWindowController::setToolbarItemVisible(const QString& identifier, bool visible)
{
    QAction* action = toolbarItem(identifier);
    if (!action)
        return;
    action->setVisible(visible);
    // The whole list is written anew from the actions' current state, so items off by default go
    // into it too. Example: showing quickSearch for the first time stores the other five that
    // start hidden, viewFolders among them, and the table's defaults no longer count.
    QStringList hidden;
    for (QAction* item : m_toolbarItems)
        if (!item->isVisible())
            hidden.append(item->objectName());
    CBUserDefaults::standardUserDefaults().setObject(hidden, kPreferencesToolbarHiddenItems);
}

// The customise palette: which items the toolbar shows.
void CBLayoutWindowController::customizeToolbar(CBObject*)
{
    QDialog dialog(m_window);
    dialog.setObjectName(QStringLiteral("customizeToolbarPalette"));
    dialog.setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose the items the toolbar shows:"), &dialog));
    QList<QCheckBox*> boxes;
    for (QAction* action : m_toolbarItems) {
        auto* box = new QCheckBox(action->text(), &dialog);
        // The object name carries the identifier from the action to the box and, after OK, back to
        // setToolbarItemVisible.
        box->setObjectName(action->objectName());
        box->setIcon(action->icon());
        box->setChecked(action->isVisible());
        layout->addWidget(box);
        boxes.append(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The boxes are applied only on a result of 1, which is what accept gives a QDialog, so
    // cancelling changes nothing.
    if (CBModalRunner::shared().runModal(&dialog) != 1)
        return;
    for (QCheckBox* box : boxes)
        setToolbarItemVisible(box->objectName(), box->isChecked());
}

// ---- Shelf ----

void CBLayoutWindowController::updateShelf()
{
    // The stored number picks the picture: 2 loads shelf2.png.
    const int index = int(CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesShelf));
    const QString path = CBImageStorage::bundleImagePath(QStringLiteral("shelf%1.png").arg(index));
    m_currentShelfImage = std::make_shared<QPixmap>(path);
    itemThumbnailImageBrowserView->setBackgroundImage(path);
    slider->setMaximum(400);
    itemThumbnailImageBrowserView->setShadowsOn(true);
    // Brought down before the background takes the size below: at 5.5, setThumbnailSize(4.0) runs
    // first.
    if (m_thumbnailSize > 4.0)
        setThumbnailSize(4.0);
    itemThumbnailImageBrowserView->setBgImageSize(m_thumbnailSize);
    paintAlphabetBar();
}

void CBLayoutWindowController::setShelf(int index)
{
    // Stored first, because updateShelf takes the number from the defaults and not from an
    // argument.
    CBUserDefaults::standardUserDefaults().setObject(index, kPreferencesShelf);
    updateShelf();
}

// ---- Phone scanner ----

void CBLayoutWindowController::updatePelloScannerIcons(int status)
{
    if (!pelloToolbarItem)
        return;
    switch (status) {
    case 1:
        pelloToolbarItem->setIcon(toolbarIcon(QStringLiteral("connection-full-24x24")));
        pelloToolbarItem->setToolTip(QStringLiteral("TAV Pello is ready to use"));
        break;
    case 3:
        pelloToolbarItem->setIcon(toolbarIcon(QStringLiteral("connection-half-24x24")));
        pelloToolbarItem->setToolTip(QStringLiteral("Connected to Pello Server"));
        break;
    case 0:
    case 2:
        pelloToolbarItem->setIcon(toolbarIcon(QStringLiteral("connection-empty-24x24")));
        pelloToolbarItem->setToolTip(QStringLiteral("Connect to TAV Pello"));
        break;
    default:
        break;
    }
    // A number outside 0 to 3, say 7, changes neither the icon nor the remembered status.
    m_pelloStatus = (status >= 0 && status <= 3) ? status : m_pelloStatus;
}

void CBLayoutWindowController::pelloScannerChangeStatus(const QVariant& object)
{
    // A value that cannot be read as a number becomes 0 and gives the "Connect to TAV Pello"
    // state.
    updatePelloScannerIcons(object.toInt());
}

void CBLayoutWindowController::pelloScannerMessage(const QVariant& object)
{
    // A scanned code goes to the document of the application's main window, which need not be this
    // controller's document.
    CBDocument* open = CBApplication::sharedApplication()->mainWindowDocument();
    if (!open)
        return;
    open->receiveBarcodes({object.toString()});
}

// ---- Overdue loans ----

bool CBLayoutWindowController::hasOverdueLoans()
{
    if (!m_document || !m_document->managedObjectContext())
        return false;
    CBFetchRequest request(QStringLiteral("Loan"));
    // Returned loans are left out by the fetch itself; isOverdue then decides among those still
    // out.
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("ReturnDate = nil")));
    QString error;
    const QList<CBManagedObject*> loans = m_document->managedObjectContext()->executeFetchRequest(request, &error);
    // A failed fetch counts as nothing overdue, so no notice appears on account of an error.
    if (!error.isEmpty())
        return false;
    for (CBManagedObject* object : loans)
        if (auto* loan = dynamic_cast<CBLoan*>(object); loan && loan->isOverdue())
            return true;
    return false;
}

void CBLayoutWindowController::prepareOverdueLoansNotice(CBCheckboxMessageController& message)
{
    message.initWithTitle(QStringLiteral("Overdue Loans"),
                          QStringLiteral("There are overdue loans. Would you like to open the loan manager now?"),
                          QStringLiteral("Don't notify me about overdue loans"), false);
}

void CBLayoutWindowController::showOverdueLoans()
{
    if (m_didShowOverdueLoans)
        return;
    // Set before the tests, so the question is settled once for each controller, even if the
    // notice is switched off or nothing is overdue. It also keeps a second call out while the
    // modal notice is open.
    m_didShowOverdueLoans = true;
    // The preference is tested first, which spares the fetch when the user does not want the
    // notice.
    if (!CBMainWindowSupport::applicationPreference(kPreferencesNotifyOverdueLoans, m_document).toBool()
        || !hasOverdueLoans())
        return;
    std::unique_ptr<CBWindowController> window = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBCheckboxMessageController"));
    // Points into the object that window owns, so it is valid only as long as window is.
    auto* message = dynamic_cast<CBCheckboxMessageController*>(window.get());
    if (!message) {
        CBDebugLog(QStringLiteral("No check-box message window: overdue-loans notice skipped"));
        return;
    }
    message->setRootDocument(m_document);
    prepareOverdueLoansNotice(*message);
    message->centerOnMainWindow();
    message->showModal();
    // The box says "Don't notify me", so a tick is stored as false. This happens whichever button
    // closed the notice.
    CBMainWindowSupport::setApplicationPreference(!message->checkboxState(), kPreferencesNotifyOverdueLoans, m_document);
    if (message->returnCode() == 1 && m_document)
        m_document->showLoanManager(this);
}

// ---- Cover upload ----

void CBLayoutWindowController::uploadCoverSelectedItem()
{
    if (!m_currentSelectedCollectible)
        return;
    CBCloudServices* cloud = CBCloudServices::installed();
    // Gives null when the selected object is of another kind, which ends the upload below.
    auto* collectible = dynamic_cast<CBCollectible*>(m_currentSelectedCollectible);
    if (!cloud || !collectible) {
        CBDebugLog(QStringLiteral("No cloud services installed or no collectible: uploadCoverSelectedItem skipped"));
        return;
    }
    startLoadingSpinner();
    const std::optional<CBAlert> alert = CBCloudServices::uploadCover(*cloud, collectible);
    // Stopped before an alert can appear, so the spinner does not turn behind a modal question.
    stopLoadingSpinner();
    // Asked to sign in instead: the sign-in window is the answer, not an error beside it.
    if (alert)
        CBModalRunner::shared().runAlert(*alert, m_window);
}

// ---- Spinner and banner ----

void CBLayoutWindowController::startLoadingSpinner()
{
    // Counts nested users of the one spinner. Start, start, stop, stop goes 1, 2, 1, 0, and the
    // spinner is hidden at the last stop only.
    ++m_spinnerStarted;
    if (statusBarLoadingSpinner)
        statusBarLoadingSpinner->show();
}

void CBLayoutWindowController::stopLoadingSpinner()
{
    if (m_spinnerStarted > 1) {
        --m_spinnerStarted;
        return;
    }
    // Set to 0 rather than lowered, so a stop without a start cannot take the count below zero and
    // swallow the next start.
    m_spinnerStarted = 0;
    if (statusBarLoadingSpinner)
        statusBarLoadingSpinner->hide();
}

void CBLayoutWindowController::hideUserInfoView(bool hide)
{
    if (!userInfoImage)
        return;
    // Closing the banner for good blocks showing it again, not hiding it.
    const bool closedForGood =
        CBMainWindowSupport::applicationPreference(kPreferencesHideUserInfoView, m_document).toBool();
    // While the banner shows, the item views take what it leaves of the item area, down to
    // nothing in a low window, rather than spilling out of it.
    const auto itemViewsYield = [this](bool yield) {
        QSizePolicy policy = itemViews->sizePolicy();
        policy.setVerticalPolicy(yield ? QSizePolicy::Ignored : QSizePolicy::Preferred);
        itemViews->setSizePolicy(policy);
    };
    // The layout changes only when a banner that is showing gets hidden. If it is hidden already,
    // the last branch just records that.
    if (hide && !userInfoImage->isHidden()) {
        userInfoImage->hide();
        itemViewsYield(false);
        m_userInfoHidden = true;
    } else if (!hide && !closedForGood) {
        // The banner takes 192 points of the item area; the views keep the rest.
        if (contentItemView->minimumHeight() < 192 + listNavigationBar->sizeHint().height())
            contentItemView->setMinimumHeight(192 + listNavigationBar->sizeHint().height());
        itemViewsYield(true);
        userInfoImage->show();
        m_userInfoHidden = false;
    } else if (hide) {
        m_userInfoHidden = true;
    }
}

bool CBLayoutWindowController::userInfoViewHidden() const
{
    // A missing banner counts as hidden.
    return !userInfoImage || userInfoImage->isHidden();
}

// ---- Printing ----

bool CBLayoutWindowController::printDocument(const QString& pdfPath)
{
    // With a path the list goes to a PDF without a question; with none, the print dialog sets up
    // the same printer object. False means the dialog was not accepted, true that the list was
    // handed to the printer.
    saveSelectedTableViewIDs();
    QPrinter printer(QPrinter::HighResolution);
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
    } else {
        QPrintDialog dialog(&printer, m_window);
        if (CBModalRunner::shared().runModal(&dialog) != 1)
            return false;
    }
    listTableView->print(printer);
    return true;
}
