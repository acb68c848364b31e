// The stored file paths that the file maintenance tests, relinks and moves, and the columns of its
// list.

#include "shell/CBMusicApplicationDelegate.h"

#include <iterator>

// Passes the table and its length to the two-argument overload; the differing argument list keeps
// this from calling itself.
void CBMusicApplicationDelegate::initUpdateFilesMetadata()
{
    // Static, so the rows outlive this call whether or not the receiver copies them. Attribute
    // names repeat: "FrontCover" occurs for Collectible and for Boxset, and only the first column
    // tells albumFront from boxsetFront.
    static const _CBUpdateFilesMetadata rows[] = {
        {"albumFront", "FrontCover", "Title", "Front Cover", "Collectible", true, "setFrontCover:"},
        {"albumBack", "BackCover", "Title", "Back Cover", "Collectible", true, "setBackCover:"},
        {"albumBackdrop", "Backdrop", "Title", "Backdrop", "Collectible", true, "setBackdrop:"},
        {"boxsetFront", "FrontCover", "DisplayName", "Front Cover", "Boxset", true, "setFrontCover:"},
        {"boxsetBack", "BackCover", "DisplayName", "Back Cover", "Boxset", true, "setBackCover:"},
        {"audioFile", "MusicFile", "Title", "Audio File", "MusicCollectible", false, "setMusicFile:"},
        {"lyricsFile", "LyricsFile", "Title", "Lyrics File", "MusicCollectible", false, "setLyricsFile:"},
        {"localLink", "URL", "Description", "Local Link", "LocalLink", false, "setURL:"},
    };
    static_assert(std::size(rows) == 8);
    initUpdateFilesMetadata(rows, int(std::size(rows)));
}

// Widths in points, in list order.
void CBMusicApplicationDelegate::initUpdateFilesColumnMetadata()
{
    // The last number of a row equals its place in the array, 0 to 4, so a moved or inserted row
    // means renumbering those after it.
    static const _CBUpdateFilesColumnMetadata rows[] = {
        {"itemTitle", "Album", 200, 0},
        {"typeString", "Type", 75, 1},
        {"currentFileName", "Filename", 150, 2},
        {"currentFolder", "Old Folder", 350, 3},
        {"newFolder", "New Folder", 350, 4},
    };
    // Stops the build when a column is added or dropped without this count.
    static_assert(std::size(rows) == 5);
    initUpdateFilesColumnMetadata(rows, int(std::size(rows)));
}
