#pragma once

// The placeholder that stands for "no value" where a pick-list value is shown: the null object of
// the files (CBOldValue::null()) and a missing value answer as one. It shows as "[none]" and sorts
// as empty text.

#include "olddb/CBTypedStreamReader.h"

#include <QString>

class CBOldLookupItem;

namespace CBOldNullValue {

QString displayName(); // "[none]"
QString userName();    // "[none]"
QString sortName();    // empty text
// "displayName" and "sortName" as above; nil for any other key path.
CBOldValue valueForKeyPath(const QString& keyPath);

// The value's user name, or the placeholder's for none.
QString userNameOf(const CBOldLookupItem* value);

} // namespace CBOldNullValue
