#include "shell/CBIcons.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QIcon>

namespace CBIcons {

QIcon iconRepresentation(const QString& path)
{
    // A file that need not exist: the provider goes by the name's extension.
    const QString suffix = QFileInfo(path).suffix();
    const QFileInfo probe(suffix.isEmpty() ? QStringLiteral("file") : QStringLiteral("file.") + suffix);
    return QAbstractFileIconProvider().icon(probe);
}

} // namespace CBIcons
