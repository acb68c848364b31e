#pragma once

// What the link-tracks and track-order windows do, without their windows: moving a block of
// selected rows up, down or to a dropped row, the existing album's tracks in playing order, the
// scanned files beside them padded with "[no file]" rows, and linking the files to the tracks by
// position (files beyond the tracks become new tracks of the album's first disc).

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class CBAlbum;
class CBTrack;

namespace CBAddFilesLinking {

// The title of a padding row that stands beside a track no file is paired with.
inline QString noFileTitle() { return QStringLiteral("[no file]"); }

// The row a block moves to: `row` itself, or for -1 the block's first index - 1 (tag 0, up) or
// its last index + 2 (any other tag, down). Nothing for an empty block.
std::optional<int> targetRow(const QList<int>& block, int row, int tag);

// The new indexes of the block's members (ascending, k-th member at the insertion point + k),
// or nothing when the move is refused: an empty block, a member outside the list, or a target
// below 0 or above `count`. The insertion point is the target less the members above it, so a
// block taken from both sides of a dropped row lands together where it was dropped.
std::optional<QList<int>> movedIndexes(const QList<int>& block, int target, int count);

// Moves the block (indexes into `list`) to `row`/`tag` as targetRow says; answers the new
// indexes, or nothing (and leaves the list) when the move is refused.
std::optional<QList<int>> moveRows(CBAddFilesItemList& list, QList<int> block, int row, int tag);

// Every index moved by `offset`.
QList<int> shitIndexSet(const QList<int>& indexes, int offset);

// The album's discs by Rank, and on each its tracks by Rank, as one list.
QList<CBTrack*> existingTracks(const CBAlbum* album);

// "%02i:%02i" of whole minutes and the remaining seconds.
QString lengthText(int totalSeconds);
// A node's length (seconds as text).
QString nodeLengthText(const CBAddFilesMusicItem& node);
// A track's stored minutes and seconds.
QString trackLengthText(const CBTrack& track);

// The files of album nodes in order: each album's track children and its discs' children.
CBAddFilesItemList filesOfAlbums(const CBAddFilesItemList& albums);
// Appends "[no file]" rows (no file) until `files` is as long as `trackCount`.
void padWithNoFileRows(CBAddFilesItemList& files, int trackCount);

// The node's parent in the outline; null for a root.
using ParentOf = std::function<CBAddFilesItem*(const CBAddFilesItem*)>;

struct LinkResult
{
    // The paired files and the new tracks' files with every group above them (their disc and
    // album), which leave the window's lists.
    QSet<const CBAddFilesItem*> handled;
    // Tracks made for files beyond the existing tracks.
    QList<CBTrack*> newTracks;
};

// Pairs track i with file i: a file with a path becomes the track's MusicFile; a "[no file]" row
// leaves the track as it was. Files beyond the tracks become new tracks on the album's disc of
// lowest Rank (one is made when the album has none).
LinkResult linkFilesToTracks(const QList<CBTrack*>& tracks, const CBAddFilesItemList& files, CBAlbum* album,
                             const ParentOf& parentOf);

} // namespace CBAddFilesLinking
