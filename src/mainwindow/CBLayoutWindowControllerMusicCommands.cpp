// The music window's own commands: playing albums, discs and tracks (a playlist file or one
// track's file), the files a details page may open, moving a disc to another album, renumbering
// after a drop, the alphabet bar's fields and the enabling of the music commands.

#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsLinks.h"
#include "foundation/NSFileManagerAdditions.h"
#include "mainwindow/CBFolder.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBLinkAlbum.h"
#include "model/CBTrack.h"
#include "platform/CBModalRunner.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBCDReader.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QListView>
#include <QMainWindow>
#include <QUrl>
#include <algorithm>

namespace {

// An album answers itself without asking getAlbum; other music items answer their album, which may
// be null. Null and objects of other kinds give null.
CBAlbum* albumOfObject(CBObject* object)
{
    if (auto* album = dynamic_cast<CBAlbum*>(object))
        return album;
    if (auto* music = dynamic_cast<CBMusicCollectible*>(object))
        return music->getAlbum();
    return nullptr;
}

// False can mean that there is no delegate or that the delegate could not open the address; the
// playing code below does not look at the answer.
bool openWithDesktop(const QUrl& url)
{
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    if (!delegate) {
        CBDebugLog(QStringLiteral("No application delegate to open %1").arg(url.toString()));
        return false;
    }
    return delegate->openURL(url);
}

// A link's address as a path: file addresses are made paths, anything else stays as it is.
QString linkPath(const QString& url)
{
    return url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(url).toLocalFile() : url;
}

} // namespace

// Commands that a document may carry out are looked up by selector at the time of the call, with
// the window passed as the sender. This keeps the window working with a document that lacks them.
void CBLayoutWindowControllerMusic::registerMusicCommandOperations(CBClass& cls)
{
    using T = CBLayoutWindowControllerMusic;
    // playItems: is the base's operation; it reaches this class's override.
    cls.addOperation(QStringLiteral("tableMenuPlaySelectedMusic:"), [](CBObject* o, const QVariantList&) {
        auto* window = static_cast<T*>(o);
        CBObject* document = window->document();
        // The document goes first; the window's own playing is the fallback when there is no
        // document or it does not know the selector.
        if (document && document->respondsToSelector(QStringLiteral("playSelectedMusic:")))
            document->performSelector(QStringLiteral("playSelectedMusic:"), {CBVariant(window)});
        else
            window->playSelectedMusic();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("tableMenuEditTrack:"), [](CBObject* o, const QVariantList&) {
        auto* window = static_cast<T*>(o);
        // Unlike playing, editing has no fallback in the window, so the command is only logged
        // when the document cannot take it.
        if (CBDocument* document = window->theDocument(); document && document->respondsToSelector(QStringLiteral("editSelectedTrack:")))
            document->performSelector(QStringLiteral("editSelectedTrack:"), {CBVariant(window)});
        else
            CBDebugLog(QStringLiteral("No collection that edits a track: the list menu's Edit Track skipped"));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("tableMenuSubmitToAtlas:"), [](CBObject* o, const QVariantList&) {
        auto* window = static_cast<T*>(o);
        // The document submits the album of the list's selection, or nothing.
        if (CBDocument* document = window->theDocument(); document && document->respondsToSelector(QStringLiteral("submitToAtlas:")))
            document->performSelector(QStringLiteral("submitToAtlas:"), {CBVariant(window)});
        else
            CBDebugLog(QStringLiteral("No collection that submits: the list menu's Submit skipped"));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("findCDByScanning:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->findCDByScanning();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("isLinkItemEnabled"), [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->isLinkItemEnabled()); });
    cls.addOperation(QStringLiteral("isUnlinkItemEnabled"), [](CBObject* o, const QVariantList&) { return QVariant(static_cast<T*>(o)->isUnlinkItemEnabled()); });
}

// ---- Alphabet bar fields ----

void CBLayoutWindowControllerMusic::fillAlphabetBarMenu()
{
    addAlphabetBarMenuItem(QStringLiteral("Artist"), true);
    addAlphabetBarMenuItem(QStringLiteral("Composer"), false);
    addAlphabetBarMenuItem(QStringLiteral("Title"), false);
}

// ---- Files a page may open ----

CBShownAlbumFiles CBLayoutWindowControllerMusic::shownItemFiles() const
{
    // Without an album for the current selection the three lists stay empty. Duplicates are kept,
    // so a path used by two tracks appears twice.
    CBShownAlbumFiles files;
    CBAlbum* album = albumOfObject(currentSelectedCollectible());
    if (!album)
        return files;
    for (const CBLinkAlbum* link : album->LocalLinks())
        if (const QString path = linkPath(link->URL()); !path.isEmpty())
            files.linkedFiles.append(path);
    for (const QString& cover : {album->frontCoverImageLocation(), album->backCoverImageLocation()})
        if (!cover.isEmpty())
            files.covers.append(cover);
    // Two lists are walked for each disc: its own tracks, then those gathered from its headers. A
    // disc with tracks 1 and 2 and a header holding track 3 gives the files in the order 1, 2, 3;
    // tracks without a file are left out.
    for (const CBDisc* disc : album->Discs())
        for (const QList<CBTrack*>& tracks : {disc->Tracks(), [disc] {
                 QList<CBTrack*> under;
                 for (const CBHeader* header : disc->Headers())
                     under += header->Tracks();
                 return under;
             }()})
            for (const CBTrack* track : tracks)
                if (!track->MusicFile().isEmpty())
                    files.trackFiles.append(track->MusicFile());
    return files;
}

// ---- Playing ----

QString CBLayoutWindowControllerMusic::playlistText(const QList<CBObject*>& items)
{
    // A line that starts with # is not read as a file name in an M3U playlist, so this heading
    // does not become an entry.
    QString text = QStringLiteral("#Playlist: 'MyPlaylist' \n");
    for (CBObject* object : items) {
        auto* music = dynamic_cast<CBMusicCollectible*>(object);
        if (!music)
            continue;
        // An empty text adds no blank line, and a text without a final line feed gets one so that
        // the next item's first entry starts on its own line.
        QString lines = music->getPlaylist();
        // A track's own text has no line feed.
        if (!lines.isEmpty() && !lines.endsWith(u'\n'))
            lines += u'\n';
        text += lines;
    }
    return text;
}

// For example, "../AC/DC" loses its slashes to become "..ACDC", then its leading dots, and ends as
// "ACDC". A title with nothing left gives "MyPlaylist". Titles that reduce to the same text share
// one name.
QString CBLayoutWindowControllerMusic::playlistName(const QString& albumTitle)
{
    // The title names a file in the support folder: no folder steps, no hidden file, no control
    // characters.
    QString name;
    for (QChar c : albumTitle)
        if (c != u'/' && c != u'\\' && !c.isNull() && c.category() != QChar::Other_Control)
            name.append(c);
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // Removing dots can bring a space to the front, as in ". Hits", so the name is trimmed again
    // before it is cut to 120 characters.
    name = name.trimmed().left(120);
    return name.isEmpty() ? QStringLiteral("MyPlaylist") : name;
}

void CBLayoutWindowControllerMusic::playItems(const QList<CBObject*>& items)
{
    if (items.isEmpty())
        return;
    // A single item that is neither album nor disc is opened as its own file, with no playlist
    // written. If it has no file, nothing happens.
    if (items.size() == 1 && !dynamic_cast<CBAlbum*>(items.first()) && !dynamic_cast<CBDisc*>(items.first())) {
        auto* music = dynamic_cast<CBMusicCollectible*>(items.first());
        if (music && !music->MusicFile().isEmpty())
            openWithDesktop(QUrl::fromLocalFile(music->MusicFile()));
        return;
    }
    // The last item names the playlist: tracks from several albums are written together under the
    // title of the last one's album. With no album the empty title falls back to the default name.
    CBAlbum* album = albumOfObject(items.last());
    const QString folder = NSFileManagerAdditions::applicationSupportDirectory();
    if (folder.isEmpty()) {
        CBSystemLog(QStringLiteral("No support folder for the playlist"));
        return;
    }
    const QString path = QDir(folder).filePath(playlistName(album ? album->Title() : QString()) + QStringLiteral(".m3u"));
    QString error;
    // The playlist must be written before it is opened. On failure the method stops here, so that
    // a playlist left at this path from before is not played instead.
    if (!CBWholeFile::write(path, playlistText(items).toUtf8(), &error)) {
        CBSystemLog(QStringLiteral("The playlist %1 could not be written: %2").arg(path, error));
        return;
    }
    openWithDesktop(QUrl::fromLocalFile(path));
}

void CBLayoutWindowControllerMusic::playSelectedMusic(CBObject*)
{
    playItems(currentItemsTreeController->selectedObjects());
}

// The album is that of the last selected item, as in playItems. The number counts from 1, so 2
// takes discs[1] of the ranked list; 0 or a number past the end is ignored.
void CBLayoutWindowControllerMusic::playDiscOfShownAlbum(int number)
{
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    CBAlbum* album = selected.isEmpty() ? nullptr : albumOfObject(selected.last());
    if (!album)
        return;
    const QList<CBDisc*> discs = album->discsByRank();
    if (number < 1 || number > discs.size())
        return;
    playItems({discs[number - 1]});
}

// ---- Finding the inserted CD ----

void CBLayoutWindowControllerMusic::findCDByScanning(CBObject*)
{
    // A missing reader, no drive with a disc, or an empty table of contents ends the search
    // without an alert. The alert is kept for a disc that was read but not matched.
    CBCDReader* reader = CBCDReader::installed();
    if (!reader) {
        CBDebugLog(QStringLiteral("No CD reader: finding the inserted CD skipped"));
        return;
    }
    const QString drive = reader->lastDriveWithDisc();
    if (drive.isEmpty())
        return;
    const QString toc = reader->readTOC(drive);
    if (toc.isEmpty())
        return;
    // Rows are compared only in the album view; with another tree type the code goes straight to
    // the alert.
    if (treeType() == 0) {
        // The arranged nodes are walked so that the row number found here can also be used for
        // selecting and scrolling below.
        const QList<CBTreeNode*> nodes = currentItemsTreeController->arrangedObjects()->childNodes();
        for (int row = 0; row < nodes.size(); ++row) {
            auto* album = dynamic_cast<CBAlbum*>(nodes[row]->representedObject());
            if (!album)
                continue;
            const QList<CBDisc*> discs = album->Discs();
            // An album without discs is skipped too, since none_of is true for an empty list.
            if (std::none_of(discs.cbegin(), discs.cend(), [&toc](const CBDisc* disc) { return disc->TOC() == toc; }))
                continue;
            // The list's selection is the controller's; the image views and the scrolling follow.
            currentItemsTreeController->setSelectedObjects({album});
            selectItemByIdx(row);
            // The image view may have no model or fewer rows than the list, so the row is checked
            // before an index is made from it.
            if (QAbstractItemModel* images = itemThumbnailImageBrowserView->model(); images && row < images->rowCount())
                itemThumbnailImageBrowserView->scrollTo(images->index(row, 0));
            return;
        }
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("CD not found");
    alert.informativeText = QStringLiteral("CD not found in database.");
    alert.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().runAlert(alert, window());
}

// ---- Drops ----

void CBLayoutWindowControllerMusic::reassignRank(int position, const QList<CBObject*>& itemsToMove,
                                                 const QList<CBObject*>& allChildren)
{
    // An item without a rank, or one that is not a music item, counts as rank 0 when compared.
    auto rankOf = [](CBObject* object) {
        auto* music = dynamic_cast<CBMusicCollectible*>(object);
        return music ? music->Rank().value_or(0) : 0;
    };
    auto setRank = [](CBObject* object, int rank) {
        if (auto* music = dynamic_cast<CBMusicCollectible*>(object))
            music->setRank(rank);
    };
    if (itemsToMove.isEmpty())
        return;
    int p = position;
    // The position counts the children above the drop. With A, B, C, D ranked 1 to 4, dropping D
    // at 1 gives p = 2 and the order A, D, B, C. Dropping A at 3 keeps p = 3, because A leaves a
    // gap above, and gives B, C, A, D.
    if (rankOf(itemsToMove.first()) >= p)
        p += 1;
    // A position of -1 is raised to 0 by the step above and to 1 here, so ranks start at 1.
    if (p <= 0)
        p = 1;
    QList<CBObject*> siblings = allChildren;
    // Sorting must come before the ranks are zeroed, because the comparison reads them. The stable
    // sort keeps items of equal rank in the order they were given.
    std::stable_sort(siblings.begin(), siblings.end(), [&](CBObject* a, CBObject* b) { return rankOf(a) < rankOf(b); });
    for (CBObject* sibling : siblings)
        setRank(sibling, 0);
    int rank = p;
    for (CBObject* moved : itemsToMove)
        setRank(moved, rank++);
    const int count = int(itemsToMove.size());
    int next = 1;
    for (CBObject* sibling : siblings) {
        if (itemsToMove.contains(sibling))
            continue;
        // The others are numbered around the moved block. With p = 2 and two moved items, the
        // block holds 2 and 3, and the others get 1, 4, 5 and so on.
        if (next == p)
            next += count;
        setRank(sibling, next++);
    }
}

bool CBLayoutWindowControllerMusic::acceptDropToFolder(CBObject* destination, CBObject* source)
{
    // The last dragged item decides how the drop is treated. With nothing dragged the null item
    // fails the type tests below and the drop is refused.
    return acceptDropToFolder(destination, source, theDraggedItems.isEmpty() ? nullptr : theDraggedItems.last());
}

bool CBLayoutWindowControllerMusic::acceptDropToFolder(CBObject* destination, CBObject* source, CBObject* draggedObject)
{
    // Albums, and tracks in the track view, are left to the base class. Of the rest only a disc
    // dropped on an album is handled here; other combinations return false.
    if (dynamic_cast<CBAlbum*>(draggedObject) || (dynamic_cast<CBTrack*>(draggedObject) && treeType() == 1))
        return CBLayoutWindowController::acceptDropToFolder(destination, source);
    auto* disc = dynamic_cast<CBDisc*>(draggedObject);
    auto* target = dynamic_cast<CBAlbum*>(destination);
    if (!disc || !target)
        return false;
    CBAlbum* from = dynamic_cast<CBAlbum*>(source);
    // When the source is not an album, the disc's own album is used. A disc that has none is
    // simply added to the target.
    if (!from)
        from = disc->Album();
    if (from) {
        // The disc leaves its old album before the target's discs are counted. Dropped on its own
        // album of three discs, it is counted against the remaining two and gets rank 3, the last
        // place.
        from->removeDiscsObject(disc);
        from->reorderDiscs();
    }
    disc->setRank(int(target->Discs().size()) + 1);
    target->addDiscsObject(disc);
    disc->setAlbum(target);
    selectAndExpand = true;
    if (CBDocument* document = theDocument()) {
        QString error;
        if (!document->managedObjectContext()->save(&error)) {
            CBSystemLog(QStringLiteral("Save error: %1").arg(error));
            // The move stays in memory and goes with the next save; the person must know it is
            // not stored yet.
            CBAlert alert;
            alert.messageText = QStringLiteral("The disc was moved but could not be saved");
            alert.informativeText = QStringLiteral("The move is kept and will be saved with your next change. %1").arg(error);
            alert.buttons = {QStringLiteral("OK")};
            CBModalRunner::shared().runAlert(alert, window());
        }
    }
    reloadOutlineView();
    updateMainOutlineColumn();
    // True is returned even after a failed save, because the disc has already changed albums in
    // memory.
    return true;
}

// ---- Discs dragged out of the folder tree ----

namespace {

// The node's folder item as a disc or album of exactly that class.
template<class T>
T* folderItemOfExactly(const CBFolder* node)
{
    CBObject* item = node ? CBObjectFromVariant(node->folderItem()) : nullptr;
    // Comparing class names shuts out subclasses, which dynamic_cast alone would let through. A
    // null node or an item of another class gives null.
    return item && item->className() == T::staticClass()->name() ? dynamic_cast<T*>(item) : nullptr;
}

CBDisc* firstDraggedDisc(const QList<CBObject*>& items)
{
    for (CBObject* item : items)
        if (auto* disc = dynamic_cast<CBDisc*>(item))
            return disc;
    return nullptr;
}

} // namespace

QString CBLayoutWindowControllerMusic::folderTreePboardType()
{
    return QStringLiteral("outlineViewDragDrop");
}

bool CBLayoutWindowControllerMusic::sourceListWriteItems(const QList<CBFolder*>& nodes)
{
    // Only the first disc among the nodes is taken, even if several are selected. Without one,
    // false is returned and draggingItems keeps what it held.
    for (const CBFolder* node : nodes)
        if (CBDisc* disc = folderItemOfExactly<CBDisc>(node)) {
            draggingItems = {disc};
            return true;
        }
    return false;
}

// The child index is not used: acceptDropToFolder gives the disc the last rank, wherever between
// the children it was dropped.
int CBLayoutWindowControllerMusic::sourceListValidateTreeDrag(CBFolder* proposed, int)
{
    // Only a disc onto an album: any other value of a tree node would be given to whatever the
    // list dragged last.
    if (folderItemOfExactly<CBAlbum>(proposed) && firstDraggedDisc(draggingItems))
        return kDragOperationMove;
    return kDragOperationNone;
}

bool CBLayoutWindowControllerMusic::sourceListAcceptTreeDrag(CBFolder* item, int childIndex)
{
    // Repeating the validation guarantees that both the album and the disc used below are not
    // null.
    if (sourceListValidateTreeDrag(item, childIndex) == kDragOperationNone)
        return false;
    CBDisc* disc = firstDraggedDisc(draggingItems);
    // The disc is passed explicitly, so the list's own theDraggedItems plays no part in a drag
    // within the tree.
    return acceptDropToFolder(folderItemOfExactly<CBAlbum>(item), disc->Album(), disc);
}

void CBLayoutWindowControllerMusic::forgetDrag()
{
    CBLayoutWindowController::forgetDrag();
    // Clearing the list keeps a finished drag's disc from being accepted by a later validation.
    draggingItems.clear();
}

// ---- Enabling ----

bool CBLayoutWindowControllerMusic::validateMusicCommand(const QString& action, bool genericAnswer)
{
    QList<CBObject*> selection;
    // In this layout with an item view other than 0 the selection is read from the image browser;
    // otherwise it comes from the tree controller.
    if (is2Layout() && selectedItemView() != 0 && currentCollectiblesForImages) {
        const QList<CBObject*>& shown = *currentCollectiblesForImages;
        if (itemThumbnailImageBrowserView && itemThumbnailImageBrowserView->selectionModel()) {
            QList<int> rows;
            for (const QModelIndex& index : itemThumbnailImageBrowserView->selectionModel()->selectedIndexes())
                rows.append(index.row());
            // The selection model does not promise row order, and the tests below look at the
            // first or last item. Rows outside the shown list are dropped, as the model and the
            // list may differ in length.
            std::sort(rows.begin(), rows.end());
            for (int row : rows)
                if (row >= 0 && row < shown.size())
                    selection.append(shown[row]);
        }
    } else {
        selection = currentItemsTreeController->selectedObjects();
    }
    // This answer replaces the generic one: exactly one item, a track, must be selected, and the
    // document class must allow editing it.
    if (action == u"tableMenuEditTrack:")
        return selection.size() == 1 && dynamic_cast<CBTrack*>(selection.first()) && CBMusicDocument::canEditSelectedTrack();
    static const QStringList albumOnly{QStringLiteral("tableMenuEditMultipleItems:"), QStringLiteral("tableMenuRemoveItems:"),
                                       QStringLiteral("tableMenuDuplicateItem:"), QStringLiteral("tableMenuUpdateItems:"),
                                       QStringLiteral("tableMenuMoveToWish:"), QStringLiteral("tableMenuMoveToCollection:")};
    // The last selected item must be an album, and the generic answer must already be yes; this
    // test can only narrow it.
    if (albumOnly.contains(action))
        return genericAnswer && !selection.isEmpty() && dynamic_cast<CBAlbum*>(selection.last());
    if (action == u"tableMenuPlaySelectedMusic:") {
        // An empty selection keeps the generic answer. Otherwise the first item alone decides, and
        // the generic answer is not consulted.
        if (selection.isEmpty())
            return genericAnswer;
        auto* first = dynamic_cast<CBMusicCollectible*>(selection.first());
        return first && first->isPlayableFromTop();
    }
    // Reads the inserted disc; it matches discs of the album list.
    if (action == u"findCDByScanning:")
        return treeType() == 0 && CBCDReader::installed();
    return genericAnswer;
}

bool CBLayoutWindowControllerMusic::isLinkItemEnabled() const
{
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    if (selected.isEmpty() || !dynamic_cast<CBAlbum*>(selected.last()))
        return false;
    // One unlinked item is enough. With a linked and an unlinked album selected, both this and
    // isUnlinkItemEnabled answer true, provided that the last selected item is an album.
    return std::any_of(selected.begin(), selected.end(), [](CBObject* object) {
        auto* item = dynamic_cast<CBCollectible*>(object);
        return item && !item->isLinked();
    });
}

bool CBLayoutWindowControllerMusic::isUnlinkItemEnabled() const
{
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    if (selected.isEmpty() || !dynamic_cast<CBAlbum*>(selected.last()))
        return false;
    // Items that are not collectibles are passed over, so they can never enable the command by
    // themselves.
    return std::any_of(selected.begin(), selected.end(), [](CBObject* object) {
        auto* item = dynamic_cast<CBCollectible*>(object);
        return item && item->isLinked();
    });
}
