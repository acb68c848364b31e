// The music toolbar: the base rules, refined for albums and folders, and the items of the two
// trees and of playing.

#include "shell/CBMusicDocument.h"

#include "model/CBAlbum.h"

bool CBMusicDocument::validateToolbarItem(const QString& identifier)
{
    if (identifier == QLatin1String("albumView"))
        return mainWindowTreeType() == 1;
    if (identifier == QLatin1String("trackView"))
        return mainWindowTreeType() == 0;
    const QList<CBObject*> selected = mainWindowSelectedObjects();
    if (identifier == QLatin1String("play")) {
        // An object that cannot tell counts as not playable.
        return std::any_of(selected.cbegin(), selected.cend(), [](const CBObject* object) {
            return object->valueForKey(QStringLiteral("isPlayableFromTop")).toBool();
        });
    }
    const bool base = CBDocument::validateToolbarItem(identifier);
    const bool album = !selected.isEmpty() && dynamic_cast<CBAlbum*>(selected.last());
    if (identifier == QLatin1String("removeItem")) {
        // No folder selected counts as a folder of items.
        CBObject* folder = mainWindowSelectedFolder();
        return base && (!folder || folder->valueForKey(QStringLiteral("isCollectible")).toBool() || album);
    }
    if (identifier == QLatin1String("loanItem") || identifier == QLatin1String("returnItem"))
        return base && album;
    return base;
}
