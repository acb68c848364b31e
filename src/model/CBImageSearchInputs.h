#pragma once

// The inputs an item gives the cover image search: keywords to search by and parameters sent
// with the request, each as a dictionary the search window reads by key.

#include <QVariantMap>

namespace CBImageSearchInputs {

// keywordType, keywordValue and defaultChecked (whether the keyword starts ticked).
QVariantMap keyword(const QString& type, const QString& value, bool defaultChecked = true);
// paramName and paramValue.
QVariantMap param(const QString& name, const QString& value);

} // namespace CBImageSearchInputs
