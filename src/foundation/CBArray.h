#pragma once

// Helpers on lists of objects reached by key-value coding: membership searches for check-box
// states and for finding an existing row, rank renumbering and re-ordering after a drag and drop,
// sorting a set, and a nil-safe dictionary setter. Items are QVariants holding CBObject* (stored
// objects among them) or anything else CBValueForKeyPath answers.
//
// A value "holds" an object when the value is a list (a to-many relationship) with an element
// equal to it, or when the value itself equals it; equality is CBValuesEqual (objects by
// identity, numbers by value, strings exactly). A nil value holds nothing.
//
// Not here because QList has them: the first object (anyObject, firstObject) is
// QVariantList::value(0), and a reversed list (reversedArray) is std::ranges::reverse of a copy.
// Nor isEqualForKeyPath, which answers YES for every list whatever the key.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class CBSortDescriptor;

namespace CBArray {

// The items whose value at the key path holds the object, in list order; empty when the object
// is nil or the key path empty.
QVariantList arrayOfObjectsContainingObject(const QVariantList& items, const QVariant& object,
                                            const QString& keyPath);
// The first such item; nil when none, or when the object is nil or the key path empty.
QVariant objectContainingObject(const QVariantList& items, const QVariant& object, const QString& keyPath);
// A check box's state over the items: 1 when every item's value holds the object, -1 when some
// do and some do not, 0 when none does, for no items, and for a nil object or empty key path.
int containsObject(const QVariantList& items, const QVariant& object, const QString& keyPath);

// Sets the key path of each item, in list order, to start, start + 1, ... as whole numbers.
void reassignRankToObjectsAtKeyPath(const QVariantList& items, const QString& keyPath, int start = 0);

} // namespace CBArray

namespace CBMutableArray {

// Re-orders a list after dragging the items at `droppedIndexes` to `row` (the row they were
// dropped above; past the end means at the end). The items above the row that were not dragged,
// then the dragged ones in their old order, then the rest are numbered from startRank; each
// gets its number as a text of at least two digits ("%02i") at the rank key path, and the list
// takes that order. Indexes outside the list are ignored; nothing happens for an empty key path.
// The order follows the numbers' values, so lists of 100 items and more keep it too.
void reorderItemsInMutableArray(QVariantList& items, const QList<qsizetype>& droppedIndexes, qsizetype row,
                                const QString& rankKeyPath, int startRank);

} // namespace CBMutableArray

namespace CBSet {

// A new list of the set's objects, stably sorted by the descriptors.
QVariantList arraySortedByDescriptors(const QVariantList& set, const QList<CBSortDescriptor>& descriptors);
QVariantList arraySortedByDescriptor(const QVariantList& set, const CBSortDescriptor& descriptor);

} // namespace CBSet

namespace CBDictionary {

// Stores the object under the key only when the object is not nil and the key not null;
// otherwise the dictionary stays as it was.
void safeSetObject(QVariantMap& dictionary, const QVariant& object, const QString& key);

} // namespace CBDictionary
