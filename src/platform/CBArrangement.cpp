/*
 * Filters a list into a new one that keeps its relative order, then sorts that copy stably,
 * through the order's own list sorter when it has one and by pairwise comparison otherwise.
 */
#include "platform/CBArrangement.h"

#include <algorithm>

QList<CBObject*> CBArrangement::arrange(const QList<CBObject*>& objects, const CBObjectFilter& filter,
                                        const CBObjectOrder& order)
{
    QList<CBObject*> arranged;
    if (filter.isEmpty()) {
        arranged = objects;
    } else {
        arranged.reserve(objects.size());
        for (CBObject* object : objects)
            if (filter.accepts(object))
                arranged.append(object);
    }
    // Fewer than two objects need no comparison.
    if (order.isEmpty() || arranged.size() < 2)
        return arranged;
    if (order.sortList)
        order.sortList(arranged);
    else
        std::stable_sort(arranged.begin(), arranged.end(),
                         [&](CBObject* a, CBObject* b) { return order.compare(a, b) < 0; });
    return arranged;
}
