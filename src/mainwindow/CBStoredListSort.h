#pragma once

// The list's stored sort (kPreferencesListTableSort and its companions) as an order for the item
// list's controller. The list mixes folder rows (two-panel layouts) and items, and items may lack
// the sorted value, so the comparison ranks them before comparing: folder rows first (in either
// direction; they compare equal among themselves), then items with a value in the direction asked,
// then items without one (last ascending, first descending; equal among themselves). Ties keep the
// list's order. This is a strict weak ordering, as a sort needs.
//
// Values are compared as the column's record says: texts by alphaNumericCompare:; other values by
// their value at the record's sort key path with the record's sort selector. A list column's key
// ("Boxset.DisplayName_columnKey") already reaches the first step of a path with ".", so only its
// second component is read; the key "self" (the main column, user fields) gives the item, which
// reads the whole path. Without a record, texts as they are and other values by their Title, with
// alphaNumericCompare:.
//
// The main window's stored sort, its header clicks and its sort-field sets all order the list
// through this file, so the list has one ranking of folders and missing values.

#include "platform/CBArrangement.h"

#include <QString>
#include <QVariant>
#include <optional>

struct _CBTableColumnMetadata;

namespace CBStoredListSort {

// -1, 0 or 1 for two values at the sort's key path, as they are to be listed. `wholePath`: the
// values are the items themselves (key "self"), which read the record's whole sort key path.
int compareValues(const QVariant& left, const QVariant& right, const _CBTableColumnMetadata* record, bool ascending,
                  bool wholePath = false);
// The order of list objects by their values at the key path.
CBObjectOrder order(const QString& keyPath, bool ascending, const std::optional<_CBTableColumnMetadata>& record);
// `inner` for the items, folder rows before them (in either direction, equal among themselves).
// Stable: ties keep the list's order.
CBObjectOrder foldersFirst(const CBObjectOrder& inner);
// Folder rows first (equal among themselves), then items by `first`, items equal under it by
// `then`; remaining ties keep the list's order. Sorting a whole list reads each object's values
// once per order (two stable passes, `then` before `first`), not once per comparison.
CBObjectOrder thenBy(const CBObjectOrder& first, const CBObjectOrder& then);
// Items by UniqueID ascending, as `byDescriptor` (a sort descriptor on it) orders them, their
// numbers read together (CBItem::uniqueIDsOf); a list holding anything else is sorted by
// `byDescriptor`.
CBObjectOrder byIdentity(const CBObjectOrder& byDescriptor);

} // namespace CBStoredListSort
