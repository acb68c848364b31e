#pragma once

// How a controller arranges its objects: which it shows and in what order. Both are plain
// functions handed down from above (the shell builds them from predicates and sort
// descriptors), so this layer knows neither. Each names the key paths it reads, so that a
// controller can arrange an object again when it announces a change of one of them.

#include <QList>
#include <QStringList>
#include <functional>
#include <vector>

class CBObject;

struct CBObjectFilter
{
    // Empty: every object is shown.
    std::function<bool(CBObject*)> accepts;
    QStringList keyPaths;

    bool isEmpty() const { return !accepts; }
};

struct CBObjectOrder
{
    // Negative, 0 or positive. Empty: the content's own order. Ties keep the content's order.
    std::function<int(CBObject*, CBObject*)> compare;
    // Optional: sorts a whole list stably in the order `compare` gives, cheaper than comparing
    // pair by pair (it may read each key once per object).
    std::function<void(QList<CBObject*>&)> sortList;
    // Optional: sortList that also gives the positions where runs of objects equal under
    // `compare` start, in order (0 first), so a further order need sort only inside the runs.
    std::function<void(QList<CBObject*>&, std::vector<qsizetype>& runStarts)> sortListWithRuns;
    QStringList keyPaths;

    bool isEmpty() const { return !compare; }
};

namespace CBArrangement {

// The objects the filter accepts, stably sorted.
QList<CBObject*> arrange(const QList<CBObject*>& objects, const CBObjectFilter& filter, const CBObjectOrder& order);

} // namespace CBArrangement
