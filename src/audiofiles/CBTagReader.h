#pragma once

// Reading a track node's values from its audio file with TagLib, and finding an album's cover in
// its files and folders. Values read only ever fill fields that are still empty. Each file is
// opened once per reading; a path that is not a regular file (a pipe, a device, a folder) is never
// opened.

#include "audiofiles/CBAddFilesMusicItem.h"

#include <QString>

namespace CBTagReader {

// Fills the node's empty fields from the file at `path`; nothing when there is no regular file.
void parseMetadataForItem(CBAddFilesMusicItem& item, const QString& path);

// One file of a folder scan: when the file opens with a tag, the node's title comes from the tag,
// its trackPath becomes `path` and the other fields are filled as parseMetadataForItem does.
// True when TagLib opened the file. A caller that has just found a regular file gives its size,
// which spares asking the file system again.
bool readScannedFile(CBAddFilesMusicItem& item, const QString& path, qint64 knownRegularFileSize = -1);

// The track number in a file name (without extension) and, in `name`, the rest; 0 with `name`
// unchanged when there is none. "03 - Song" gives 3 and "Song".
int trackNumberFromFilename(QString& name);

// The bit rate in kbit/s as text; null when the file cannot be read or gives none.
QString getBitrateFromFilepath(const QString& path);

// Gives the album node, and the track it was found in, the first picture of its tracks: per
// track its ID3v2 picture, "folder.jpg", "Cover.jpg" in its folder, its MP4 cover art. Every
// picture must decode as an image and stay within the image storage's size bound.
void storeCoverForAlbumItem(CBAddFilesMusicItem& album);

// Tag text as the program shows it: Unicode, with the legacy form (UTF-8 bytes stored as Latin-1
// characters) repaired when it decodes, then character entities decoded unless `keepEntities`.
QString textFromTag(const QString& text, bool keepEntities = false);

} // namespace CBTagReader
