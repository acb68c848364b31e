#pragma once

// Keeping records and the tags of their music files in step, both ways: stored values written into
// the files' tags, and the files' tags read back into the records. Texts are written as Unicode.
// A file is never changed in place: its tags are saved into a copy in the same folder, which
// replaces the file only when every write of the save succeeded, so a crash or a full disk leaves
// the old file or the new one, never half of each.

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QList>
#include <QStringList>
#include <functional>

class CBCollectible;
class CBDisc;
class CBMusicCollectible;
class CBTrack;

namespace CBTagWriter {

enum class WriteResult {
    Written,
    // No path, or no regular file at it: nothing to write.
    Missing,
    // TagLib cannot read the file: left as it is.
    Unreadable,
    // TagLib read it but the save, the copy or the replacement failed: left as it is.
    Failed,
};

// What one run of updateFilesFromDatabase did; the caller shows the files that were not written.
struct Report
{
    int written = 0;
    // A path stored for a track whose file is not there.
    QStringList missing;
    QStringList unreadable;
    QStringList failed;
    bool allWritten() const { return missing.isEmpty() && unreadable.isEmpty() && failed.isEmpty(); }
};

// Record values into a node: first artist, composer and conductor by Rank, length, genres, year,
// label, notes, BPM, and the front cover's bytes and MIME type. An album also gives its title as
// albumName and its artist as albumArtist.
void setValuesForItem(CBAddFilesMusicItem& item, const CBMusicCollectible* record);
// Track nodes (title, trackPath = MusicFile) by Rank, and disc nodes with their track nodes.
CBAddFilesItemList updateFilesTracks(const QList<CBTrack*>& tracks);
CBAddFilesItemList updateFilesDiscs(const QList<CBDisc*>& discs);

// Writes the records' values into their tracks' files. The kind of the last record (album, disc
// or track) decides how all of them are taken; any other kind writes nothing.
Report updateFilesFromDatabase(const QList<CBCollectible*>& records);
// One file: the generic artist, album and track number, the properties COMPOSER, GENRE, DATE,
// LABEL and COMMENT (an empty one is taken out), and for a path ending in "mp3" that holds MPEG
// audio the ID3v2 frames TPE2, TPE3, TBPM and APIC. The title is never written. An MP4 file never
// gets an ID3v2 tag, whatever its name.
WriteResult writeMetadataFromItem(const CBAddFilesMusicItem& item, const QString& path);

// Reads the records' files back into them (same kinds as above).
void updateDatabaseFromFiles(const QList<CBCollectible*>& records);
CBAddFilesItemList updateDiscs(const QList<CBDisc*>& discs);
CBAddFilesItemList updateTracks(const QList<CBTrack*>& tracks);

// The MIME type the system prefers for the path's extension; null when no file is there.
QString mimeTypeForFileAtPath(const QString& path);

// The steps of one file's write, for tests: a hook may fake a failure (answer an errno) or stop
// the process at a step; after Replaced (the copy has replaced the file) its answer is ignored.
// An empty hook removes it.
enum class Step { Copy, Save, Sync, Rename, Replaced };
using StepHook = std::function<int(Step step)>;
void setStepHookForTesting(StepHook hook);

} // namespace CBTagWriter
