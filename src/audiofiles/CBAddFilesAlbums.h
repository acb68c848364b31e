#pragma once

// Turning scanned nodes into records: a node's values written into an album, disc or track (with
// the persons, genres, label, format and front cover it names), the discs and tracks of a new
// album each linked to its file, and the music answers of the already-in-collection question.
// The same transfer with `isAdding` false updates existing records from their files.

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QList>

#include <memory>

class CBAlbum;
class CBDisc;
class CBManagedObjectContext;
class CBMusicCollectible;

namespace CBAddFilesAlbums {

// While one lives on this thread, the persons, genres, labels and formats the records written in
// `context` name are looked up by name once and then remembered: a batch of albums names the same
// ones over and over. A remembered object is used only while it is not deleted and still has that
// name; otherwise it is looked up again. Each call below keeps such a scope for itself anyway.
class WriteScope
{
public:
    explicit WriteScope(CBManagedObjectContext* context);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

void setValuesForCollectible(CBMusicCollectible* record, CBAddFilesMusicItem& node, bool isAdding);
// Adds the persons named in a ";"-separated value under the role ("Artist", "Composer",
// "Conductor"); a name already credited there is skipped. A person found by name keeps its sort
// name; a person made here gets the name as sort name.
void addEntityPerson(const QString& role, const QString& value, CBMusicCollectible* record);
void addTracksFromItem(CBAddFilesMusicItem& album, CBAlbum* record);
void addTrack(CBAddFilesMusicItem& track, CBDisc* disc);
void setValuesForDisc(CBDisc* disc, CBAddFilesMusicItem& node);

// Of the albums with the node's title, those that are the same album by artist.
QList<CBAlbum*> filterMoreAlreadyInCollection(const QList<CBAlbum*>& candidates, const CBAddFilesMusicItem& node);
// "Artist - Title (Year) " as the question names the node.
QString alreadyInCollectionItem(const CBAddFilesMusicItem& node);

} // namespace CBAddFilesAlbums
