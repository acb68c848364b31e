#pragma once

// Regrouping scanned nodes by dragging them in the outline before adding: tracks into another
// album or disc, discs into another album, a whole album into another one where it becomes a
// disc. Works on the roots list the outline shows (albums, their discs, their tracks; or one album
// in the track-order window). Nodes have no parent pointer: parents are found by walking the roots.
// Headless: the outline model calls it and reloads.

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QHash>

class CBAddFilesRegrouping
{
public:
    using ParentMap = QHash<const CBAddFilesItem*, CBAddFilesItemPtr>;

    // Every node below the roots (albums, discs, tracks) with its parent; roots are not keys.
    static ParentMap parentMap(const CBAddFilesItemList& roots);
    // The node's parent; null for a root and for a node that is not in the tree.
    static CBAddFilesItemPtr parentOf(const CBAddFilesItemList& roots, const CBAddFilesItem* node);
    // The node's top-level album (the node itself when it is a root).
    static CBAddFilesItemPtr topLevelAlbum(const CBAddFilesItemList& roots, const CBAddFilesItemPtr& node);

    // What a drag takes along, in the order given: when an album is among the dragged nodes, the
    // albums that have children; otherwise, when a disc is, the discs; otherwise the tracks. A
    // node dragged twice counts once.
    static CBAddFilesItemList draggingItems(const CBAddFilesItemList& roots, const CBAddFilesItemList& dragged);

    enum class Refusal {
        None,
        NothingDragged, // the drag kept no node
        NoTarget,       // the outline's top level
        OntoTrack,
        GroupOntoDisc,  // an album or disc onto a disc
        EmptyGroup,     // the last dragged node is an album or disc without children
        OntoDraggedNode, // the target is dragged itself, or lies inside a dragged node
        NotInTree,      // a dragged node or the target is no longer shown (the list changed)
    };
    // Whether a drop of `dragging` (as filtered at the start) on `target` is refused, and why.
    static Refusal refusal(const CBAddFilesItemList& roots, const CBAddFilesItemList& dragging,
                           const CBAddFilesItemPtr& target);

    struct Drop
    {
        bool accepted = false;
        // The nodes left their album (or an album was dropped): the outline collapses.
        bool collapse = false;
        // The nodes that arrived in the target, to select.
        CBAddFilesItemList nodes;
    };
    // Moves `dragging` into `target` before its child `childIndex` (-1, the target itself: at the
    // end), renumbers the target's children "01", "02", ... in their new order and sorts the roots
    // by artist. A refused drop changes nothing.
    static Drop acceptDrop(CBAddFilesItemList& roots, const CBAddFilesItemList& dragging,
                           const CBAddFilesItemPtr& target, int childIndex);
};
