#pragma once

// An explicit order number (a rank key, "Rank" for every caller) on the objects of an array
// controller sorted by it: one row up or down, and renumbering after rows were dragged.
// Ranks removed rows leave behind (a gap) or repeated ranks do no harm: first and last are told
// by the row, never by the rank.

#include <QList>
#include <QString>

class CBArrayController;

namespace CBArrayControllerOrdering {

// Nothing for fewer than two objects; otherwise the next one with minimal rank 0.
void moveItemInArrayController(CBArrayController* controller, int row, bool up, const QString& rankKeyPath);
// The row's object and its neighbour above (up) or below trade places: the neighbour gets the
// rank row + minimalRank, the moved object the one next to it; then the controller rearranges.
// Up on the first row and down on the last change nothing.
void moveItemInArrayController(CBArrayController* controller, int row, bool up, const QString& rankKeyPath,
                               int minimalRank);
// Renumbers every arranged object from startRank (0 here): first the rows before `dropRow` that
// were not dragged, then the dragged rows in index order, then the rest. The caller rearranges.
void reorderItemsInArrayController(CBArrayController* controller, const QList<int>& droppedIndexes, int dropRow,
                                   const QString& rankKeyPath, int startRank = 0);

} // namespace CBArrayControllerOrdering
