#pragma once

// A folder-group set made in code: its name and the keys of its levels, in order.

#include "mainwindow/CBFolderGroupSet.h"

#include <memory>

inline std::unique_ptr<CBFolderGroupSet> makeFolderGroupSet(const QString& name, const QStringList& keys)
{
    auto set = std::make_unique<CBFolderGroupSet>();
    set->setFolderSetName(name);
    QList<CBFolderGroupPtr> levels;
    for (const QString& key : keys)
        levels.append(CBFolderGroup::folderGroupWithKey(key));
    set->setSelectedFolders(levels);
    return set;
}
