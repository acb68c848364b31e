/*
 * Moves dragged nodes within the tree of albums, discs and tracks, and repairs the tree around
 * them. Nodes don't know their parent, so each operation first builds a parent map from the roots;
 * acceptDrop keeps its map current while it moves things. A drop runs in a fixed order: filter the
 * dragged nodes, check for refusal, detach them from their old parents, shape the target, insert
 * and renumber, then update lengths and sort the roots. Nothing is changed before the refusal
 * check has passed. The last dragged node serves as the model that decides how the whole drop is
 * treated.
 */
#include "audiofiles/CBAddFilesRegrouping.h"

#include "foundation/CBArray.h"

#include <QSet>
#include <algorithm>
#include <climits>

namespace {

// False for a null node and for one that is not a music node, so callers need no check of their
// own.
bool cbRegroupIsTrack(const CBAddFilesItem* node)
{
    const auto* music = dynamic_cast<const CBAddFilesMusicItem*>(node);
    return music && music->isTrack();
}

QString cbRegroupArtist(const CBAddFilesItem* node)
{
    const auto* music = dynamic_cast<const CBAddFilesMusicItem*>(node);
    return music ? music->artist() : QString();
}

// The tree is albums, discs, tracks: three levels are walked, never more.
void cbRegroupWalk(const CBAddFilesItemPtr& parent, int depth, CBAddFilesRegrouping::ParentMap& parents)
{
    // A root is walked at depth 0, which records its discs or loose tracks, and a disc at depth 1,
    // which records its tracks.
    if (depth >= 2)
        return;
    for (const CBAddFilesItemPtr& child : parent->children()) {
        // The first parent found is kept for a node that is listed twice, and its subtree is not
        // walked again.
        if (!child || parents.contains(child.get()))
            continue;
        parents.insert(child.get(), parent);
        cbRegroupWalk(child, depth + 1, parents);
    }
}

CBAddFilesItemPtr cbRegroupTop(const CBAddFilesRegrouping::ParentMap& parents, CBAddFilesItemPtr node)
{
    // Three rounds are enough: a track climbs to its disc, then to its album, and the third round
    // finds no parent and returns the album. A node missing from the map comes back as itself.
    for (int guard = 0; node && guard < 3; ++guard) {
        CBAddFilesItemPtr parent = parents.value(node.get());
        if (!parent)
            return node;
        node = parent;
    }
    return node;
}

bool cbRegroupIsShown(const CBAddFilesItemList& roots, const CBAddFilesRegrouping::ParentMap& parents,
                      const CBAddFilesItem* node)
{
    // Roots are not keys of the map, so they need the separate search below.
    if (parents.contains(node))
        return true;
    return std::any_of(roots.begin(), roots.end(), [node](const CBAddFilesItemPtr& root) { return root.get() == node; });
}

// Drops nulls and repeats, keeping the place of the first occurrence.
CBAddFilesItemList cbRegroupDistinct(const CBAddFilesItemList& nodes)
{
    CBAddFilesItemList distinct;
    QSet<const CBAddFilesItem*> seen;
    for (const CBAddFilesItemPtr& node : nodes) {
        if (node && !seen.contains(node.get())) {
            seen.insert(node.get());
            distinct.append(node);
        }
    }
    return distinct;
}

// A group's length is the sum of its members' (discs summed first), as the grouping made it; a
// regrouped album would otherwise carry the length of the tracks it had when scanned.
void cbRegroupUpdateLength(CBAddFilesItem* node, int depth = 0)
{
    auto* group = dynamic_cast<CBAddFilesMusicItem*>(node);
    // Tracks keep their own length; only groups are recalculated.
    if (!group || group->isTrack() || depth > 2)
        return;
    bool any = false;
    long long seconds = 0;
    for (const CBAddFilesItemPtr& child : group->children()) {
        // The child is updated before its length is read, so an album adds up fresh disc sums.
        // Tracks of "200" and "100" give their disc "300", which the album then adds.
        cbRegroupUpdateLength(child.get(), depth + 1);
        const auto* member = CBAddFilesMusicItem::from(child);
        if (member && !member->length().isEmpty()) {
            any = true;
            seconds += member->length().toInt();
        }
    }
    // Without a member that has a length the group's own is cleared, which differs from a known
    // sum of "0".
    group->setLength(any ? QString::number(seconds) : QString());
}

} // namespace

CBAddFilesRegrouping::ParentMap CBAddFilesRegrouping::parentMap(const CBAddFilesItemList& roots)
{
    ParentMap parents;
    for (const CBAddFilesItemPtr& root : roots) {
        if (root)
            cbRegroupWalk(root, 0, parents);
    }
    return parents;
}

// Walks the whole tree on each call; for several lookups build one parentMap and reuse it.
CBAddFilesItemPtr CBAddFilesRegrouping::parentOf(const CBAddFilesItemList& roots, const CBAddFilesItem* node)
{
    return parentMap(roots).value(node);
}

CBAddFilesItemPtr CBAddFilesRegrouping::topLevelAlbum(const CBAddFilesItemList& roots, const CBAddFilesItemPtr& node)
{
    return cbRegroupTop(parentMap(roots), node);
}

CBAddFilesItemList CBAddFilesRegrouping::draggingItems(const CBAddFilesItemList& roots, const CBAddFilesItemList& dragged)
{
    const ParentMap parents = parentMap(roots);
    const CBAddFilesItemList nodes = cbRegroupDistinct(dragged);
    // A node that is no longer in the tree also passes as an album here; refusal later answers
    // NotInTree for it.
    const auto isAlbum = [&](const CBAddFilesItemPtr& node) { return !parents.contains(node.get()); };
    const auto isDisc = [&](const CBAddFilesItemPtr& node) {
        return parents.contains(node.get()) && !cbRegroupIsTrack(node.get());
    };
    CBAddFilesItemList kept;
    if (std::any_of(nodes.begin(), nodes.end(), isAlbum)) {
        for (const CBAddFilesItemPtr& node : nodes) {
            // If the albums dragged are all without children, nothing is kept, even when discs or
            // tracks were dragged along, and refusal reports NothingDragged.
            if (isAlbum(node) && !node->children().isEmpty())
                kept.append(node);
        }
    } else if (std::any_of(nodes.begin(), nodes.end(), isDisc)) {
        for (const CBAddFilesItemPtr& node : nodes) {
            if (!cbRegroupIsTrack(node.get()))
                kept.append(node);
        }
    } else {
        kept = nodes;
    }
    return kept;
}

CBAddFilesRegrouping::Refusal CBAddFilesRegrouping::refusal(const CBAddFilesItemList& roots,
                                                            const CBAddFilesItemList& dragging,
                                                            const CBAddFilesItemPtr& target)
{
    if (dragging.isEmpty() || !dragging.last())
        return Refusal::NothingDragged;
    if (!target)
        return Refusal::NoTarget;
    const ParentMap parents = parentMap(roots);
    if (!cbRegroupIsShown(roots, parents, target.get()))
        return Refusal::NotInTree;
    for (const CBAddFilesItemPtr& node : dragging) {
        if (!node || !cbRegroupIsShown(roots, parents, node.get()))
            return Refusal::NotInTree;
    }
    if (cbRegroupIsTrack(target.get()))
        return Refusal::OntoTrack;
    // The last node stands for the whole drag; after draggingItems the nodes are of one kind.
    const CBAddFilesItemPtr& model = dragging.last();
    const bool modelIsTrack = cbRegroupIsTrack(model.get());
    // Tracks were turned away above, so a target that has a parent can only be a disc.
    const bool targetIsDisc = parents.contains(target.get());
    if (!modelIsTrack && targetIsDisc)
        return Refusal::GroupOntoDisc;
    if (!modelIsTrack && model->children().isEmpty())
        return Refusal::EmptyGroup;
    // A node dropped into itself or into one of its own members would become its own ancestor.
    QSet<const CBAddFilesItem*> dragged;
    for (const CBAddFilesItemPtr& node : dragging)
        dragged.insert(node.get());
    // Climbs from the target to its root. An album dropped on its own disc is met on the second
    // step and refused, while a track dropped on its own disc is not on that path and may be
    // reordered there.
    for (CBAddFilesItemPtr node = target; node; node = parents.value(node.get())) {
        if (dragged.contains(node.get()))
            return Refusal::OntoDraggedNode;
    }
    return Refusal::None;
}

CBAddFilesRegrouping::Drop CBAddFilesRegrouping::acceptDrop(CBAddFilesItemList& roots, const CBAddFilesItemList& dragging,
                                                            const CBAddFilesItemPtr& target, int childIndex)
{
    Drop drop;
    // Filtered again: a list mixing albums, discs and tracks would nest groups deeper than shown.
    const CBAddFilesItemList nodes = draggingItems(roots, dragging);
    if (refusal(roots, nodes, target) != Refusal::None)
        return drop;

    // Kept up to date through every move below, so that a node taken out later is taken out of
    // where it is by then.
    ParentMap parents = parentMap(roots);
    const CBAddFilesItemPtr model = nodes.last();

    bool staysInside = false;
    const CBAddFilesItemPtr targetAlbum = cbRegroupTop(parents, target);
    // The climb starts at the model's parent, so a dropped album, having none, always collapses
    // the outline.
    for (CBAddFilesItemPtr node = parents.value(model.get()); node; node = parents.value(node.get())) {
        if (node == targetAlbum) {
            staysInside = true;
            break;
        }
    }
    drop.collapse = !staysInside;

    // Where each of the target's children stood when dropped on, for the row below.
    QHash<const CBAddFilesItem*, int> origin;
    // Must be recorded before anything moves, since childIndex refers to these positions.
    for (int index = 0; index < target->children().size(); ++index)
        origin.insert(target->children().at(index).get(), index);

    QList<CBAddFilesItemPtr> touchedAlbums;
    touchedAlbums.append(targetAlbum);
    CBAddFilesItemList moving = nodes;
    QSet<const CBAddFilesItem*> replacedByDiscs;
    // Counts by index because the loop appends to the list it walks: the discs of a dropped album
    // are handled in later rounds.
    for (int index = 0; index < moving.size(); ++index) {
        // A copy, not a reference: appending may reallocate the list, and the copy keeps the node
        // alive once its parent lets go of it.
        const CBAddFilesItemPtr node = moving.at(index);
        const CBAddFilesItemPtr parent = parents.value(node.get());
        CBAddFilesItemPtr album = parent ? parents.value(parent.get()) : nullptr;
        // For a disc or a loose track the parent is already the album; for a track on a disc it is
        // the parent's parent.
        if (!album)
            album = parent;
        if (parent) {
            parent->mutableChildren().removeAll(node);
            parents.remove(node.get());
        } else {
            // A dropped album: its discs move instead of it; an empty album with its title stays.
            bool appended = false;
            for (const CBAddFilesItemPtr& child : node->children()) {
                if (child && !child->children().isEmpty()) {
                    moving.append(child);
                    appended = true;
                }
            }
            // An album holding just tracks is not replaced; it arrives itself and becomes the
            // disc.
            if (appended)
                replacedByDiscs.insert(node.get());
            auto* music = dynamic_cast<CBAddFilesMusicItem*>(node.get());
            // Title, filename and artist are the values isSameAlbum compares, so the album left
            // behind can still be matched.
            auto empty = std::make_shared<CBAddFilesMusicItem>(node->title(), node->filename(), CBAddFilesItemList{});
            if (music)
                empty->setArtist(music->artist());
            const qsizetype at = roots.indexOf(node);
            if (at >= 0)
                roots[at] = empty;
        }
        if (album) {
            if (!touchedAlbums.contains(album))
                touchedAlbums.append(album);
            // A lone disc left in its album gives the album its tracks. Not a disc that is being
            // moved itself or that receives the drop: its tracks would be lost or doubled.
            if (album->children().size() == 1) {
                const CBAddFilesItemPtr lone = album->children().first();
                if (lone && !cbRegroupIsTrack(lone.get()) && lone != target && !moving.contains(lone)) {
                    const CBAddFilesItemList tracks = lone->children();
                    album->mutableChildren() = tracks;
                    lone->setChildren(CBAddFilesItemList{});
                    parents.remove(lone.get());
                    // The tracks inherit the row of their dissolved disc. With discs at rows 0 and
                    // 1, dragging the first to the end dissolves the second; its tracks get origin
                    // 1, and the disc made from them below takes that origin over.
                    const int loneOrigin = origin.value(lone.get(), -1);
                    for (const CBAddFilesItemPtr& track : tracks) {
                        parents.insert(track.get(), album);
                        if (loneOrigin >= 0)
                            origin.insert(track.get(), loneOrigin);
                    }
                }
            }
        }
    }
    CBAddFilesItemList arriving;
    for (const CBAddFilesItemPtr& node : moving) {
        if (!replacedByDiscs.contains(node.get()))
            arriving.append(node);
    }

    CBAddFilesItemList& children = target->mutableChildren();
    if (!cbRegroupIsTrack(model.get())) {
        if (!children.isEmpty()) {
            // The target's loose tracks become a disc of their own beside the dropped ones.
            CBAddFilesItemList tracks;
            int firstAt = -1;
            for (int index = 0; index < children.size(); ++index) {
                if (cbRegroupIsTrack(children.at(index).get())) {
                    if (firstAt < 0)
                        firstAt = index;
                    tracks.append(children.at(index));
                }
            }
            if (!tracks.isEmpty()) {
                auto disc = std::make_shared<CBAddFilesMusicItem>(target->title(), QString(), tracks);
                disc->setAlbumName(target->title());
                disc->setArtist(cbRegroupArtist(target.get()));
                origin.insert(disc.get(), origin.value(tracks.first().get(), INT_MAX));
                for (const CBAddFilesItemPtr& track : tracks) {
                    children.removeAll(track);
                    parents.insert(track.get(), disc);
                }
                // The index is still valid after the removals, because no removed track stood
                // before firstAt.
                children.insert(firstAt, disc);
                parents.insert(disc.get(), target);
                cbRegroupUpdateLength(disc.get());
            }
        } else if (arriving.size() == 1 && !arriving.first()->children().isEmpty()) {
            // A single group dropped on an empty target hands over its members directly, so the
            // target does not end up with one lone disc.
            arriving = arriving.first()->children();
        }
    }

    // The dropped nodes go where they were dropped among the children that stay.
    int row = 0;
    for (const CBAddFilesItemPtr& child : children) {
        // Counts the staying children that stood above the drop position. With A, B, C and A
        // dropped before index 2, only B counts, so the row is 1 and the order becomes B, A, C.
        // Using childIndex itself would be one too far, as A has already left.
        if (childIndex < 0 || origin.value(child.get(), INT_MAX) < childIndex)
            ++row;
    }
    QList<qsizetype> droppedIndexes;
    for (const CBAddFilesItemPtr& node : arriving) {
        // The size before appending is the index the node is about to get.
        droppedIndexes.append(children.size());
        children.append(node);
        parents.insert(node.get(), target);
    }
    // The variants carry plain object pointers. This map leads back to the shared pointers and
    // keeps the nodes alive while the children list is cleared and rebuilt.
    QHash<const CBObject*, CBAddFilesItemPtr> byObject;
    QVariantList ordered;
    for (const CBAddFilesItemPtr& child : children) {
        byObject.insert(child.get(), child);
        ordered.append(CBVariant(child.get()));
    }
    CBMutableArray::reorderItemsInMutableArray(ordered, droppedIndexes, row, QStringLiteral("number"), 1);
    children.clear();
    for (const QVariant& value : ordered)
        children.append(byObject.value(CBObjectFromVariant(value)));

    // Comes after the children are final. The target's album and the albums the nodes left are
    // covered, and their discs are updated by the recursion.
    for (const CBAddFilesItemPtr& album : touchedAlbums)
        cbRegroupUpdateLength(album.get());

    // Stable, so albums whose artists differ at most in case keep their relative order.
    std::stable_sort(roots.begin(), roots.end(), [](const CBAddFilesItemPtr& left, const CBAddFilesItemPtr& right) {
        return QString::compare(cbRegroupArtist(left.get()), cbRegroupArtist(right.get()), Qt::CaseInsensitive) < 0;
    });

    drop.accepted = true;
    // These are the nodes actually inserted: the discs of a dropped album, or the tracks of a
    // group that was opened up, rather than the nodes dragged.
    drop.nodes = arriving;
    return drop;
}
