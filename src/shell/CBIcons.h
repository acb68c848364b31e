#pragma once

// Icons are made by views: data objects answer image paths or names.

#include <QString>

class QIcon;

namespace CBIcons {
// The desktop's icon for files with the path's extension.
QIcon iconRepresentation(const QString& path);
} // namespace CBIcons
