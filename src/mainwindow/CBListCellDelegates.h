#pragma once

// The list's cells by the class name a column record gives: the main column's cell (icon, text,
// status icon), the rating cell (stars, 0 to 10 in halves of a star) and padded text.

#include <QString>

class QAbstractItemDelegate;
class QObject;

namespace CBListCellDelegates {

// A new delegate owned by `parent`; plain padded text for a class it does not know.
QAbstractItemDelegate* delegateForCellClass(const QString& className, QObject* parent);

} // namespace CBListCellDelegates
