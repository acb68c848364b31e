/*
 * Shows the album's discs, headers, tracks and sub-tracks as a tree and turns a drag into new Rank
 * values. childrenOf and parentOf define the tree; index, parent and rowCount go through them, and
 * an index carries its wrapper in internalPointer. A drag runs from mimeData, which fills
 * m_draggingItems through startDrag, over canDropMimeData and validateDrop to dropMimeData and
 * acceptDrop. acceptDrop works out where the moved block starts and lets assignRanks renumber the
 * new parent's children. m_isDragging ties these steps together: without it no drop is taken.
 */
#include "edit/CBDiscOutlineModel.h"

#include "edit/CBEditWrappers.h"
#include "model/CBTrack.h"

#include <QMimeData>
#include <QSet>
#include <algorithm>

const QString CBDiscOutlineModel::kDragType = QStringLiteral("discsTableDragDrop");

namespace {

// A null item and a missing Rank both count as 0, so unranked rows sort ahead of rank 1.
int rankOf(const CBMusicCollectibleWrapper* item)
{
    return item ? item->Rank().value_or(0) : 0;
}

template<class Wrapper>
QList<Wrapper*> ofKind(const QList<CBMusicCollectibleWrapper*>& items)
{
    QList<Wrapper*> found;
    for (CBMusicCollectibleWrapper* item : items)
        if (auto* kind = dynamic_cast<Wrapper*>(item))
            found.append(kind);
    return found;
}

template<class Wrapper>
bool anyOfKind(const QList<CBMusicCollectibleWrapper*>& items)
{
    return std::any_of(items.begin(), items.end(), [](CBMusicCollectibleWrapper* i) { return dynamic_cast<Wrapper*>(i); });
}

// A QList of derived pointers does not convert to a QList of base pointers, so this builds a new
// list; the wrappers themselves are shared, not copied.
template<class Wrapper>
QList<CBMusicCollectibleWrapper*> upcast(const QList<Wrapper*>& items)
{
    return QList<CBMusicCollectibleWrapper*>(items.begin(), items.end());
}

} // namespace

CBDiscOutlineModel::CBDiscOutlineModel(const QList<CBDiscWrapper*>* discs, QObject* parent)
    : QAbstractItemModel(parent), m_discs(discs)
{
}

void CBDiscOutlineModel::setDiscs(const QList<CBDiscWrapper*>* discs)
{
    beginResetModel();
    m_discs = discs;
    m_draggingItems.clear();
    m_isDragging = false;
    endResetModel();
}

const QStringList& CBDiscOutlineModel::columnIdentifiers()
{
    static const QStringList identifiers{QStringLiteral("title"),         QStringLiteral("artist"),
                                         QStringLiteral("length"),        QStringLiteral("musicFile"),
                                         QStringLiteral("originalOrder"), QStringLiteral("composer"),
                                         QStringLiteral("composition")};
    return identifiers;
}

// Null means the invisible root, matching parentOf, which answers null for a disc. A row number
// taken from the result holds only until a Rank or a child list changes.
QList<CBMusicCollectibleWrapper*> CBDiscOutlineModel::childrenOf(CBMusicCollectibleWrapper* item) const
{
    QList<CBMusicCollectibleWrapper*> children;
    if (!item) {
        if (m_discs)
            children = upcast(*m_discs);
    } else if (auto* disc = dynamic_cast<CBDiscWrapper*>(item)) {
        // Headers go in before tracks, and the stable sort below keeps that order for equal Ranks:
        // of a header and a track both of rank 2 the header shows first.
        children = upcast(disc->HeaderWrappers());
        children += upcast(disc->TrackWrappers());
    } else if (auto* header = dynamic_cast<CBHeaderWrapper*>(item)) {
        children = upcast(header->TrackWrappers());
    } else if (auto* track = dynamic_cast<CBTrackWrapper*>(item)) {
        children = upcast(track->SubTrackWrappers());
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const CBMusicCollectibleWrapper* a, const CBMusicCollectibleWrapper* b) { return rankOf(a) < rankOf(b); });
    return children;
}

CBMusicCollectibleWrapper* CBDiscOutlineModel::parentOf(const CBMusicCollectibleWrapper* item)
{
    if (auto* header = dynamic_cast<const CBHeaderWrapper*>(item))
        return header->discWrapper();
    if (auto* track = dynamic_cast<const CBTrackWrapper*>(item)) {
        // The header is asked before the disc, so a track that has both counts as the header's
        // child.
        if (track->headerWrapper())
            return track->headerWrapper();
        return track->discWrapper();
    }
    if (auto* subTrack = dynamic_cast<const CBSubTrackWrapper*>(item))
        return subTrack->trackWrapper();
    return nullptr;
}

// The void pointer was stored from a CBMusicCollectibleWrapper*, in index and in indexOf, and must
// be read back as exactly that type. An invalid index stands for the root and gives null.
CBMusicCollectibleWrapper* CBDiscOutlineModel::wrapperAt(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CBMusicCollectibleWrapper*>(index.internalPointer()) : nullptr;
}

QModelIndex CBDiscOutlineModel::indexOf(CBMusicCollectibleWrapper* item, int column) const
{
    if (!item)
        return {};
    const qsizetype row = childrenOf(parentOf(item)).indexOf(item);
    return row < 0 ? QModelIndex() : createIndex(int(row), column, item);
}

QString CBDiscOutlineModel::cellTitle(CBMusicCollectibleWrapper* item)
{
    if (!item)
        return {};
    if (!dynamic_cast<CBTrackWrapper*>(item))
        return item->Title();
    QString title = QStringLiteral(" ");
    if (std::optional<int> position = item->Position())
        title += QString::number(*position) + QLatin1Char(' ');
    return title + item->Title();
}

QString CBDiscOutlineModel::iconName(const CBMusicCollectibleWrapper* item)
{
    if (dynamic_cast<const CBDiscWrapper*>(item))
        return QStringLiteral("disc-EditScreen.png");
    if (dynamic_cast<const CBHeaderWrapper*>(item))
        return QStringLiteral("header-EditScreen.png");
    if (dynamic_cast<const CBSubTrackWrapper*>(item))
        return QStringLiteral("subTrack-EditScreen.png");
    if (dynamic_cast<const CBTrackWrapper*>(item))
        return QStringLiteral("track-EditScreen.png");
    return {};
}

bool CBDiscOutlineModel::displaysPlay(CBMusicCollectibleWrapper* item)
{
    if (!item)
        return false;
    if (dynamic_cast<CBDiscWrapper*>(item))
        return item->isPlayableFromTop();
    return !item->MusicFile().isEmpty();
}

void CBDiscOutlineModel::reload()
{
    beginResetModel();
    endResetModel();
}

// ---- Drag and drop ----

void CBDiscOutlineModel::startDrag(const QList<CBMusicCollectibleWrapper*>& items)
{
    // The set answers the parent lookups; `items` itself is walked to keep its order. With a disc
    // and one of its headers both selected only the disc is kept, since moving the disc brings the
    // header along.
    const QSet<CBMusicCollectibleWrapper*> dragged(items.begin(), items.end());
    m_draggingItems.clear();
    for (CBMusicCollectibleWrapper* item : items) {
        bool travelsWithParent = false;
        if (auto* header = dynamic_cast<CBHeaderWrapper*>(item))
            travelsWithParent = dragged.contains(header->discWrapper());
        else if (auto* track = dynamic_cast<CBTrackWrapper*>(item))
            travelsWithParent = dragged.contains(track->headerWrapper()) || dragged.contains(track->discWrapper());
        else if (auto* subTrack = dynamic_cast<CBSubTrackWrapper*>(item))
            travelsWithParent = dragged.contains(subTrack->trackWrapper());
        if (!travelsWithParent && !m_draggingItems.contains(item))
            m_draggingItems.append(item);
    }
    m_isDragging = true;
    if (m_dragStarted)
        m_dragStarted();
}

bool CBDiscOutlineModel::shouldExpandWhileDragging() const
{
    return !(m_isDragging && !m_draggingItems.isEmpty() && dynamic_cast<CBDiscWrapper*>(m_draggingItems.last()));
}

// One dragged row of a fitting kind is enough: acceptDrop moves the kinds the target takes and
// leaves the others where they are.
bool CBDiscOutlineModel::validateDrop(CBMusicCollectibleWrapper* target, int* childIndex) const
{
    const QList<CBMusicCollectibleWrapper*>& dragged = m_draggingItems;
    if (!target)
        return anyOfKind<CBDiscWrapper>(dragged);
    if (dynamic_cast<CBDiscWrapper*>(target)) {
        for (CBMusicCollectibleWrapper* item : dragged) {
            if (dynamic_cast<CBDiscWrapper*>(item)) {
                if (childIndex)
                    *childIndex = int(childrenOf(target).size());
                return true;
            }
            if (dynamic_cast<CBHeaderWrapper*>(item) || dynamic_cast<CBTrackWrapper*>(item))
                return true;
        }
        return false;
    }
    if (dynamic_cast<CBHeaderWrapper*>(target))
        return anyOfKind<CBTrackWrapper>(dragged);
    if (dynamic_cast<CBTrackWrapper*>(target))
        return anyOfKind<CBSubTrackWrapper>(dragged);
    return false;
}

// Each kind of dragged row is handled as its own block, discs first, then headers, tracks and
// sub-tracks. When headers and tracks land on a disc together, the tracks are ranked second, over
// the Ranks the headers have just received.
bool CBDiscOutlineModel::acceptDrop(CBMusicCollectibleWrapper* target, int childIndex)
{
    const QList<CBDiscWrapper*> discs = ofKind<CBDiscWrapper>(m_draggingItems);
    const QList<CBHeaderWrapper*> headers = ofKind<CBHeaderWrapper>(m_draggingItems);
    const QList<CBTrackWrapper*> tracks = ofKind<CBTrackWrapper>(m_draggingItems);
    const QList<CBSubTrackWrapper*> subTracks = ofKind<CBSubTrackWrapper>(m_draggingItems);
    auto* targetDisc = dynamic_cast<CBDiscWrapper*>(target);
    auto* targetHeader = dynamic_cast<CBHeaderWrapper*>(target);
    auto* targetTrack = dynamic_cast<CBTrackWrapper*>(target);
    // The new parent's rows as shown before anything moves: the drop index counts them.
    const QList<CBMusicCollectibleWrapper*> shown = childrenOf(target);

    // Rows and parents change from here on; the reset makes the view drop its indexes, whose row
    // numbers would no longer fit.
    beginResetModel();
    if (!discs.isEmpty() && m_discs) {
        if (!target) {
            assignRanks(blockStart(childIndex, upcast(discs), shown), upcast(discs), upcast(*m_discs));
        } else if (targetDisc && int(discs.size()) + rankOf(discs.first()) != rankOf(targetDisc) + 1) {
            // Not reached when the block, counted on from its first Rank, already ends at the
            // target: discs of rank 1 and 2 dropped on the disc of rank 2 give 2 + 1 = 2 + 1. The
            // same holds for a disc of rank 2 dropped on itself, 1 + 2 = 2 + 1.
            reassignRank(rankOf(targetDisc), upcast(discs), upcast(*m_discs));
        }
    }
    if (!headers.isEmpty() && targetDisc) {
        // The headers join the disc first, because the children ranked next are read back from it.
        // Headers and tracks are ranked together, since the outline shows them interleaved in one
        // numbering.
        targetDisc->addHeaderWrappers(headers);
        assignRanks(blockStart(childIndex, upcast(headers), shown), upcast(headers),
                    upcast(targetDisc->TrackWrappers()) + upcast(targetDisc->HeaderWrappers()));
    }
    if (!tracks.isEmpty() && (targetDisc || targetHeader)) {
        // The stored track lets go of its link to the other kind of parent, so that it does not
        // stay under a header when it moves to the disc itself, or under the disc when it moves to
        // a header.
        for (CBTrackWrapper* track : tracks) {
            if (CBTrack* stored = track->level()) {
                if (targetDisc)
                    stored->setHeader(nullptr);
                else
                    stored->setDisc(nullptr);
            }
        }
        QList<CBMusicCollectibleWrapper*> all;
        if (targetDisc) {
            targetDisc->addTrackWrappers(tracks);
            all = upcast(targetDisc->TrackWrappers()) + upcast(targetDisc->HeaderWrappers());
        } else {
            targetHeader->addTrackWrappers(tracks);
            all = upcast(targetHeader->TrackWrappers());
        }
        assignRanks(blockStart(childIndex, upcast(tracks), shown), upcast(tracks), all);
    }
    if (!subTracks.isEmpty() && targetTrack) {
        targetTrack->addSubTrackWrappers(subTracks);
        assignRanks(blockStart(childIndex, upcast(subTracks), shown), upcast(subTracks),
                    upcast(targetTrack->SubTrackWrappers()));
    }
    // The reset ends before the callback, so the view can already ask for the moved rows by index
    // there.
    endResetModel();
    m_isDragging = false;
    if (m_dropDone)
        m_dropDone(target, upcast(subTracks.isEmpty() || !targetTrack ? QList<CBSubTrackWrapper*>() : subTracks));
    return true;
}

// With four discs, dropping rank 4 on rank 2 starts from index 2; 4 >= 2 makes it 3, and the disc
// lands right behind the target. Dropping rank 1 on rank 3 keeps 3, because the target itself
// moves up to 2 once the disc is taken out.
void CBDiscOutlineModel::reassignRank(int index, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                                      const QList<CBMusicCollectibleWrapper*>& allChildren)
{
    if (itemsToMove.isEmpty())
        return;
    if (rankOf(itemsToMove.first()) >= index)
        ++index;
    const int moved = int(itemsToMove.size());
    if (moved + index > int(allChildren.size()))
        index = int(allChildren.size()) - moved;
    assignRanks(index < 1 ? 1 : index, itemsToMove, allChildren);
}

// For rows A B C D with A dragged to childIndex 3, the rows before the gap are A, B and C; A
// moves, two stay, and the block starts at 3. A childIndex of -1 or 0 counts no rows and gives 1,
// the top.
int CBDiscOutlineModel::blockStart(int childIndex, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                                   const QList<CBMusicCollectibleWrapper*>& shown)
{
    // Counting places by rows, not by Rank values: moved rows from another parent were never
    // counted in the index, and a row moved within its parent does not count before the gap.
    int staying = 0;
    for (int row = 0; row < std::min(childIndex, int(shown.size())); ++row)
        if (!itemsToMove.contains(shown.at(row)))
            ++staying;
    return staying + 1;
}

// `start` must be at least 1, which reassignRank and blockStart both ensure; from 0 the gap for
// the block would never be reached. Take A B C D with A moving to start 3: A gets 3, B and C get 1
// and 2, then next reaches 3, jumps to 4, and D gets 4.
void CBDiscOutlineModel::assignRanks(int start, const QList<CBMusicCollectibleWrapper*>& itemsToMove,
                                     const QList<CBMusicCollectibleWrapper*>& allChildren)
{
    if (itemsToMove.isEmpty())
        return;
    const int moved = int(itemsToMove.size());
    // The order is taken before the Ranks are set to 0 below; afterwards it could not be told from
    // them.
    QList<CBMusicCollectibleWrapper*> sorted = allChildren;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CBMusicCollectibleWrapper* a, const CBMusicCollectibleWrapper* b) { return rankOf(a) < rankOf(b); });
    for (CBMusicCollectibleWrapper* item : sorted)
        item->setRank(0);
    int rank = start;
    for (CBMusicCollectibleWrapper* item : itemsToMove)
        item->setRank(rank++);
    int next = 1;
    for (CBMusicCollectibleWrapper* item : sorted) {
        if (itemsToMove.contains(item))
            continue;
        if (next == start)
            next += moved;
        item->setRank(next++);
    }
}

// ---- QAbstractItemModel ----

QModelIndex CBDiscOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    const QList<CBMusicCollectibleWrapper*> children = childrenOf(wrapperAt(parent));
    return row < children.size() ? createIndex(row, column, children.at(row)) : QModelIndex();
}

// Uses column 0, where rowCount puts the children; a disc has no parent wrapper and gives the
// invalid root index.
QModelIndex CBDiscOutlineModel::parent(const QModelIndex& child) const
{
    return indexOf(parentOf(wrapperAt(child)));
}

int CBDiscOutlineModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt's tree models expect, so the tree hangs on one index per
    // row.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(wrapperAt(parent)).size());
}

int CBDiscOutlineModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool CBDiscOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant CBDiscOutlineModel::data(const QModelIndex& index, int role) const
{
    CBMusicCollectibleWrapper* item = wrapperAt(index);
    if (!item)
        return {};
    switch (role) {
    case WrapperRole:
        // The pointer travels as a void pointer to the base wrapper, so the reader has to cast it
        // back to CBMusicCollectibleWrapper*.
        return QVariant::fromValue(static_cast<void*>(item));
    case IconNameRole:
        return iconName(item);
    case DisplayPlayRole:
        return displaysPlay(item);
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case TitleColumn: return cellTitle(item);
    case ArtistColumn: return item->allArtistsString();
    case LengthColumn: return item->Length();
    case MusicFileColumn: return item->MusicFile();
    case OriginalOrderColumn:
        if (dynamic_cast<CBTrackWrapper*>(item) && item->OriginalOrder())
            return *item->OriginalOrder();
        return {};
    case ComposerColumn: return item->allComposersString();
    case CompositionColumn:
        if (auto* disc = dynamic_cast<CBDiscWrapper*>(item))
            return disc->compositionsString();
        if (auto* header = dynamic_cast<CBHeaderWrapper*>(item))
            return header->compositionsString();
        if (auto* track = dynamic_cast<CBTrackWrapper*>(item))
            return track->compositionsString();
        if (auto* subTrack = dynamic_cast<CBSubTrackWrapper*>(item))
            return subTrack->compositionsString();
        return {};
    default: return {};
    }
}

QVariant CBDiscOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{QStringLiteral("Title"),      QStringLiteral("Artist"),   QStringLiteral("Length"),
                                    QStringLiteral("Music File"), QStringLiteral("Order"),    QStringLiteral("Composer"),
                                    QStringLiteral("Composition")};
    return titles.value(section);
}

Qt::ItemFlags CBDiscOutlineModel::flags(const QModelIndex& index) const
{
    // The empty area counts as the root and must take drops, or discs could not be dropped between
    // the top rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList CBDiscOutlineModel::mimeTypes() const
{
    return {kDragType};
}

QMimeData* CBDiscOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    QList<CBMusicCollectibleWrapper*> items;
    // The view passes one index per selected cell, so a row selected across seven columns would
    // otherwise be taken seven times.
    for (const QModelIndex& index : indexes)
        if (CBMusicCollectibleWrapper* item = wrapperAt(index); item && !items.contains(item))
            items.append(item);
    // The drag starts here: the view asks once, when the rows leave.
    const_cast<CBDiscOutlineModel*>(this)->startDrag(items);
    auto* data = new QMimeData;
    data->setData(kDragType, QByteArray());
    return data;
}

Qt::DropActions CBDiscOutlineModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions CBDiscOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

bool CBDiscOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                         const QModelIndex& parent) const
{
    // The format alone is not enough: a drag begun in another outline model has it too, but leaves
    // this model's flag unset.
    if (!data || !data->hasFormat(kDragType) || !m_isDragging)
        return false;
    int childIndex = row;
    return validateDrop(wrapperAt(parent.siblingAtColumn(0)), &childIndex);
}

bool CBDiscOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    if (!data || !data->hasFormat(kDragType) || !m_isDragging)
        return false;
    CBMusicCollectibleWrapper* target = wrapperAt(parent.siblingAtColumn(0));
    int childIndex = row;
    if (!validateDrop(target, &childIndex))
        return false;
    return acceptDrop(target, childIndex);
}
