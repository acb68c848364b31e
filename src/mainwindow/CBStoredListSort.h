#pragma once

// The list's stored sort (kPreferencesListTableSort and its companions) as an order for the item
// list's controller. The list mixes folder rows (two-panel layouts) and items, and items may lack
// the sorted value, so the comparison ranks them before comparing: folder rows first (in either
// direction; they compare equal among themselves), then items with a value in the direction asked,
// then items without one (last ascending, first descending; equal among themselves). Ties keep the
// list's order. This is a strict weak ordering, as a sort needs.
//
// Values are compared as the column's record says: texts by alphaNumericCompare:; other values by
// their value at the record's sort key path (for a path with ".", at its second component) with
// the record's sort selector. Without a record, texts as they are and other values by their Title,
// with alphaNumericCompare:.

#include "platform/CBArrangement.h"

#include <QString>
#include <QVariant>
#include <optional>

struct _CBTableColumnMetadata;

namespace CBStoredListSort {

// -1, 0 or 1 for two values at the sort's key path, as they are to be listed.
int compareValues(const QVariant& left, const QVariant& right, const _CBTableColumnMetadata* record, bool ascending);
// The order of list objects by their values at the key path.
CBObjectOrder order(const QString& keyPath, bool ascending, const std::optional<_CBTableColumnMetadata>& record);

} // namespace CBStoredListSort
