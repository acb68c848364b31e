#pragma once

// Items dropped onto a folder take the value the folder stands for: a genre folder adds its genre,
// a label folder sets its label, a user pick-list folder its entry, and the "[None]" folder takes
// the value away. What a drop needs of the target and source folders is copied first, so that the
// rebuild after the drop (which replaces every folder node) cannot pull it away.

#include "foundation/CBMetadataTypes.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

class CBFolder;
class CBObject;

// A folder as a drop sees it; `isFolder` false for anything else (and for nothing).
struct CBDropFolder
{
    bool isFolder = false;
    _CBFolderMetadata record;
    // The value the folder stands for; nil for "[None]".
    QVariant folderItem;
    QString title;
    // The values of the folders from below the root down to this one: the way to find it again in
    // a rebuilt tree (positions shift when a drop empties a folder).
    QVariantList path;

    static CBDropFolder of(CBObject* object);
};

namespace CBFolderDrops {

// The object a dragged row gives a drop: the row's own object, or a folder row's value when that
// is an object; null otherwise.
CBObject* droppedObject(CBObject* rowObject);

// Gives each item the target's value, in order. An item whose value cannot be read and whose
// entity has no such relation is skipped with a debug line; an empty to-one value is no value,
// as an empty user field is. Operations an item or value does not answer are skipped with a
// debug line. Answers how many items were acted on. Nothing is saved here.
int assign(const CBDropFolder& target, const CBDropFolder& source, const QList<CBObject*>& items);

// The folder of `path` (CBDropFolder::path) below `root`, building nodes on the way; null when the
// tree has no such folder any more.
CBFolder* findAgain(CBFolder* root, const QVariantList& path);

} // namespace CBFolderDrops
