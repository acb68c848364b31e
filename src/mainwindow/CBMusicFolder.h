#pragma once

// The folder-tree node of the music product. In the album tree (tree type 0) the items are albums;
// in the track tree (1) they are the tracks of the collection's albums (sub-tracks never), and a
// track's grouping value may be its own or inherited from its header, disc or album. Every node
// made inside such a tree is a CBMusicFolder. The tree type is read from the main window each time,
// so a tree is rebuilt when it changes.

#include "mainwindow/CBFolder.h"
#include "foundation/CBFolderValues.h"

class CBMusicFolder : public CBFolder
{
    CB_OBJECT(CBMusicFolder)

public:
    using CBFolder::CBFolder;

    static std::unique_ptr<CBFolder> createFolder(CBManagedObjectContext* context);
    static std::unique_ptr<CBFolder> newOrderedFolderWithManagedObjectContext(
        CBManagedObjectContext* context, const std::optional<QStringList>& structure, bool showEmpty, bool alwaysBuild);

    // Empty: a set without members, an empty text, or nil.
    static bool isValueNil(const QVariant& value);
    // Adds a value (the members of a list one by one); nil and empty texts add nothing.
    static void addValue(const QVariant& value, CBFolderValues::DistinctList& set);

    CBFolder* createChildFolder(const QVariant& folderItem, const _CBFolderMetadata& metadata, int level,
                                CBManagedObjectContext* context) override;
    // 8 (the track list) in the track tree, and for disc, header, track and sub-track values;
    // otherwise 1.
    int getMainTableViewType() const override;
    // In the track tree: the tracks of the albums that pass the status and search filters (the
    // search text also matched against each track's inherited text), then the alphabet bar.
    void getAllObjects() override;
    // With the flag in the track tree: each track's values from the first of track, header, disc
    // and album that has one.
    QVariantList getFolderValues(const QString& keyPath, const QList<CBManagedObject*>& items, bool inherit) const override;
    // With the flag: tracks whose own, disc's, album's or header's value is the value. While the
    // parent builds its children, the parent's tracks are filed once under the stored objects and
    // texts their levels carry, and each sibling takes its list from there (the same tracks in the
    // same order as the predicate gives); other values go through the predicate.
    QList<CBManagedObject*> filterParentSet(const QList<CBManagedObject*>& parentItems, const QString& keyPath,
                                            const QVariant& folderItem, bool inherit) const override;
    // A pick-list value's tracks straight from the value: the "allTracks" key answers the same
    // list, but each track wrapped and unwrapped again (a tenth of a track tree with counters).
    QList<CBManagedObject*> itemsBySelector(CBObject* value, const QString& selector) const override;
    // Folder rows never offer to play.
    bool isPlayableFromTop() const { return false; }

protected:
    void prefetchForItems(const QList<CBManagedObject*>& items) override;
    void childrenWillBuild() override;
    void childrenDidBuild() override;
    // A level the tracks inherit: read on every level above them at once (see prefetchLevels).
    void prefetchGroupingLevel(const _CBFolderMetadata& record) override;

private:
    struct Filing;
    // The filing of this node's items for the children being built; shared by the siblings.
    const Filing* filingFor(const QList<CBManagedObject*>& items, const QString& keyPath, const CBPredicate& predicate) const;
    bool m_buildingChildren = false;
    mutable std::shared_ptr<Filing> m_filing;
    // Reads the key path on the tracks and on every level above them, for all tracks at once;
    // asked again for the same tracks and key path (the level read ahead, then its values, then
    // the children's filing), it reads nothing.
    void prefetchLevels(const QList<CBManagedObject*>& tracks, const QString& keyPath) const;
    struct LevelsRead
    {
        QString keyPath;
        const CBManagedObject* const* tracks = nullptr;
        qsizetype size = 0;
    };
    mutable LevelsRead m_levelsRead;
};
