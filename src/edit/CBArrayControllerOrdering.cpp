/*
 * Changes the order of a controller's rows by writing new rank values into the objects at a key
 * path. A single step swaps two neighbours' ranks and rearranges the controller, while a drop
 * renumbers all rows and does not call rearrangeObjects() itself.
 */
#include "edit/CBArrayControllerOrdering.h"

#include "platform/CBArrayController.h"

#include <algorithm>

namespace CBArrayControllerOrdering {

void moveItemInArrayController(CBArrayController* controller, int row, bool up, const QString& rankKeyPath)
{
    if (controller && controller->arrangedObjects().size() > 1)
        moveItemInArrayController(controller, row, up, rankKeyPath, 0);
}

void moveItemInArrayController(CBArrayController* controller, int row, bool up, const QString& rankKeyPath,
                               int minimalRank)
{
    if (!controller || rankKeyPath.isEmpty())
        return;
    const QList<CBObject*> rows = controller->arrangedObjects();
    const int count = int(rows.size());
    if (count < 2 || row < 0 || row >= count)
        return;
    const int neighbour = up ? row - 1 : row + 1;
    if (neighbour < 0 || neighbour >= count)
        return;
    CBObject* moved = rows.at(row);
    // Ranks come from row positions, not from the old values: moving row 2 up with minimalRank 0
    // gives the neighbour 2 and the moved object 1. The other rows are not touched, so their ranks
    // must already follow position plus minimalRank.
    rows.at(neighbour)->setValueForKeyPath(row + minimalRank, rankKeyPath);
    moved->setValueForKeyPath(neighbour + minimalRank, rankKeyPath);
    controller->rearrangeObjects();
}

void reorderItemsInArrayController(CBArrayController* controller, const QList<int>& droppedIndexes, int dropRow,
                                   const QString& rankKeyPath, int startRank)
{
    if (!controller || rankKeyPath.isEmpty())
        return;
    const QList<CBObject*> rows = controller->arrangedObjects();
    QList<int> dragged = droppedIndexes;
    // Sorting keeps the dragged rows in their present relative order.
    std::sort(dragged.begin(), dragged.end());
    QList<CBObject*> before, moved, after;
    for (int index : dragged)
        if (index >= 0 && index < rows.size())
            moved.append(rows.at(index));
    for (int index = 0; index < rows.size(); ++index) {
        if (dragged.contains(index))
            continue;
        (index < dropRow ? before : after).append(rows.at(index));
    }
    int rank = startRank;
    for (const QList<CBObject*>* part : {&before, &moved, &after})
        for (CBObject* object : *part)
            object->setValueForKeyPath(rank++, rankKeyPath);
}

} // namespace CBArrayControllerOrdering
