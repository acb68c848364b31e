// The music product's main window: album and track trees of music folders; a track, header or
// disc stands in the details pane for its album.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBMusicFolder.h"
#include "model/CBAlbum.h"
#include "model/CBMusicCollectible.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

// Operations for the album and track views end in setTreeType, which stores the new type and has
// switchItemView rebuild columns, folder tree and list. The tree type is the state these methods
// share: 0 is the album view and 1 the track view, and keyPathForCollectibles reads it. In the
// other direction, a selected track, header or disc is turned into its album before the base class
// or the details pane receives it. Switching depends on order: the old selection is saved first,
// then the type changes, then the columns and tree are rebuilt.
CB_REGISTER_CLASS(CBLayoutWindowControllerMusic, CBLayoutWindowController)
{
    using T = CBLayoutWindowControllerMusic;
    cls.addOperation(QStringLiteral("albumView:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->albumView();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("trackView:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->trackView();
        return QVariant();
    });
    cls.addKey(QStringLiteral("keyPathForCollectibles"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->keyPathForCollectibles()); });
    T::registerMusicCommandOperations(cls);
}

namespace {
// Null or an object outside the music classes gives null, since dynamic_cast of a null pointer is
// null, so callers can pass a selection unchecked.
CBAlbum* albumOf(CBObject* object)
{
    if (auto* music = dynamic_cast<CBMusicCollectible*>(object))
        return music->getAlbum();
    return nullptr;
}
} // namespace

// The base class gets the album in place of a part of it. An album, null, or an item that has no
// album yet goes through unchanged.
void CBLayoutWindowControllerMusic::setCurrentSelectedCollectible(CBObject* collectible)
{
    if (CBAlbum* album = albumOf(collectible); album && !dynamic_cast<CBAlbum*>(collectible))
        CBLayoutWindowController::setCurrentSelectedCollectible(album);
    else
        CBLayoutWindowController::setCurrentSelectedCollectible(collectible);
}

std::unique_ptr<CBFolder> CBLayoutWindowControllerMusic::getOrderedFolder(const std::optional<QStringList>& structure, bool showEmpty,
                                                                          bool alwaysBuild)
{
    CBDocument* document = theDocument();
    // With no document there is no object context to build from, so callers must be ready for a
    // null folder.
    if (!document)
        return nullptr;
    return CBMusicFolder::newOrderedFolderWithManagedObjectContext(document->managedObjectContext(), structure, showEmpty, alwaysBuild);
}

// An album fills the list alone; a track, disc or header fills it with the root items of the
// selected folder. An object without an album returns early and leaves both the details and the
// list as they were.
void CBLayoutWindowControllerMusic::outlineViewDidSelectCollectible(CBObject* collectible)
{
    CBAlbum* album = albumOf(collectible);
    if (!album)
        return;
    showDetailsForCollectible(album);
    QList<CBObject*> shown;
    if (dynamic_cast<CBAlbum*>(collectible)) {
        shown.append(album);
    } else if (CBFolder* folder = getCurrentSelectedFolder()) {
        for (CBManagedObject* item : folder->rootItems())
            shown.append(item);
    }
    // The content is set even when it is empty, so the previous items do not stay. The index path
    // {0} needs a first row, hence the test before selecting.
    currentItemsTreeController->setContent(shown);
    if (!shown.isEmpty())
        currentItemsTreeController->setSelectionIndexPath({0});
}

QString CBLayoutWindowControllerMusic::keyPathForCollectibles() const
{
    if (treeType() == 1)
        return QStringLiteral("Tracks");
    return CBLayoutWindowController::keyPathForCollectibles();
}

bool CBLayoutWindowControllerMusic::isACollectible(CBObject* object) const
{
    return dynamic_cast<CBMusicCollectible*>(object) != nullptr;
}

// Parts are folded into their albums in order of first appearance: two tracks of album A followed
// by one of album B give A, B. An item with no album stands for itself.
QList<CBObject*> CBLayoutWindowControllerMusic::selectedMainItems()
{
    QList<CBObject*> items;
    for (CBObject* object : currentItemsTreeController->selectedObjects()) {
        CBAlbum* album = albumOf(object);
        CBObject* main = album && !dynamic_cast<CBAlbum*>(object) ? album : object;
        if (!items.contains(main))
            items.append(main);
    }
    return items;
}

void CBLayoutWindowControllerMusic::albumView(CBObject*)
{
    setTreeType(0);
}

void CBLayoutWindowControllerMusic::trackView(CBObject*)
{
    setTreeType(1);
}

void CBLayoutWindowControllerMusic::setTreeType(int type)
{
    // Choosing the current view again must not cost a rebuild or reset the alphabet selection.
    if (type == treeType())
        return;
    // This comes before the type changes, while treeType() still names the view being left.
    saveSelectedTableViewIDs();
    setCurrentTreeType(type);
    // A letter of the other view's items would hide this view's.
    setCurrentAlphabetSelection(0);
    switchItemView();
}

void CBLayoutWindowControllerMusic::switchItemView()
{
    if (CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate())
        delegate->showLoadingPanel(false);
    CBUserDefaults::standardUserDefaults().setObject(treeType(), kPreferencesTreeType);
    // Removing the columns clears the list's sort descriptors too.
    removeAllColumnsFromListTable();
    addColumnsToListTable();
    setupTableColumns();
    imagesNeedReload();
    if (const CBFolderGroupSet* set = getCurrentFolderGroup())
        changeFolderGrouping(set->UUID());
    else
        reloadOutlineView();
    updateStatisticsMenu();
    // The rebuilt tree selects its folder, and so fills the list, in a step after this event; this
    // step comes after it. The panel goes also when the window went first.
    const QPointer<QMainWindow> shown = window();
    // The application is the timer's context, so the step runs even if the window is gone. The
    // shown pointer is then null and the controller is not touched, but the panel is still hidden.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, shown] {
        if (shown)
            CBRunGuarded("first row after a view switch", [this] { selectItemByIdx(0); });
        if (CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate())
            delegate->hideLoadingPanel();
    });
}
