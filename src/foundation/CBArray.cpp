/*
 * Searches, renumbers, reorders and sorts lists whose items are read and written by key path. The
 * three searches share one guard and one matching rule, kept in the unnamed namespace, so they
 * agree on what counts as a match. The two ranking functions write numbers into the items
 * themselves, so a change there reaches whoever else refers to the same objects.
 */
#include "foundation/CBArray.h"

#include "platform/CBObject.h"
#include "store/CBSortDescriptor.h"

#include <algorithm>
#include <vector>

namespace {

// The nil test comes first so that a missing value is not compared at all. For a list one equal
// element is enough: [a, b] holds b, while an empty list holds nothing.
bool holds(const QVariant& value, const QVariant& object)
{
    if (CBIsNil(value))
        return false;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList elements = value.toList();
        return std::any_of(elements.cbegin(), elements.cend(),
                           [&](const QVariant& element) { return CBValuesEqual(element, object); });
    }
    return CBValuesEqual(value, object);
}

// Checked once before each search, so no item is read when the question itself is empty.
bool searchable(const QVariant& object, const QString& keyPath)
{
    return !CBIsNil(object) && !keyPath.isEmpty();
}

} // namespace

namespace CBArray {

QVariantList arrayOfObjectsContainingObject(const QVariantList& items, const QVariant& object,
                                            const QString& keyPath)
{
    QVariantList found;
    if (!searchable(object, keyPath))
        return found;
    for (const QVariant& item : items) {
        if (holds(CBValueForKeyPath(item, keyPath), object))
            found.append(item);
    }
    return found;
}

QVariant objectContainingObject(const QVariantList& items, const QVariant& object, const QString& keyPath)
{
    if (!searchable(object, keyPath))
        return {};
    for (const QVariant& item : items) {
        if (holds(CBValueForKeyPath(item, keyPath), object))
            return item;
    }
    return {};
}

// The conditional picks which of the two flags to set. With values that hold, lack and hold, the
// second item already settles the answer as -1 and the third is not read.
int containsObject(const QVariantList& items, const QVariant& object, const QString& keyPath)
{
    if (!searchable(object, keyPath))
        return 0;
    bool someHold = false;
    bool someLack = false;
    for (const QVariant& item : items) {
        (holds(CBValueForKeyPath(item, keyPath), object) ? someHold : someLack) = true;
        if (someHold && someLack)
            return -1;
    }
    return someHold ? 1 : 0;
}

// If the same object is listed twice, it keeps the later number.
void reassignRankToObjectsAtKeyPath(const QVariantList& items, const QString& keyPath, int start)
{
    if (keyPath.isEmpty())
        return;
    int rank = start;
    for (const QVariant& item : items)
        CBSetValueForKeyPath(item, QVariant(rank++), keyPath);
}

} // namespace CBArray

namespace CBMutableArray {

// Dragging index 0 of A, B, C, D to row 3 puts B and C before, A in the middle and D after. With
// startRank 1 the result is B "01", C "02", A "03", D "04".
void reorderItemsInMutableArray(QVariantList& items, const QList<qsizetype>& droppedIndexes, qsizetype row,
                                const QString& rankKeyPath, int startRank)
{
    if (rankKeyPath.isEmpty())
        return;
    // Flags by position make the order of droppedIndexes irrelevant and let a repeated index count
    // once, so no item is duplicated.
    std::vector<bool> dropped(size_t(items.size()), false);
    for (qsizetype index : droppedIndexes) {
        if (index >= 0 && index < items.size())
            dropped[size_t(index)] = true;
    }
    QVariantList before, moved, after;
    // The row is compared with positions in the old list, so it needs no correction for dragged
    // items that stood above it.
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (dropped[size_t(index)])
            moved.append(items[index]);
        else
            (index < row ? before : after).append(items[index]);
    }
    QVariantList ordered = before + moved + after;
    int rank = startRank;
    for (const QVariant& item : ordered)
        CBSetValueForKeyPath(item, QString::asprintf("%02i", rank++), rankKeyPath);
    // Replaced last, because the steps above still read the old order.
    items = std::move(ordered);
}

} // namespace CBMutableArray

namespace CBSet {

QVariantList arraySortedByDescriptors(const QVariantList& set, const QList<CBSortDescriptor>& descriptors)
{
    QVariantList sorted = set;
    CBSortDescriptor::sortList(sorted, descriptors);
    return sorted;
}

QVariantList arraySortedByDescriptor(const QVariantList& set, const CBSortDescriptor& descriptor)
{
    return arraySortedByDescriptors(set, {descriptor});
}

} // namespace CBSet

namespace CBDictionary {

// Only a null key is refused; an empty key that is not null is stored like any other. An existing
// entry under the key is replaced.
void safeSetObject(QVariantMap& dictionary, const QVariant& object, const QString& key)
{
    if (CBIsNil(object) || key.isNull())
        return;
    dictionary.insert(key, object);
}

} // namespace CBDictionary
