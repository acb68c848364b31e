// The shared sub-items of multiple edit: the value the edited albums share is found by its display
// key, wrapped in a new object of the proxy class and added to the edit screen's array of that name.

#include "shell/CBMusicEditTables.h"

#include "shell/CBMusicApplicationDelegate.h"

#include <iterator>

namespace {

// The multiple-edit rows share their entity with a plain row but have a key, class and array of
// their own.
const _CBProxyMetadata kRows[] = {
    {"Artist", "Artist", "DisplayName", "CBAlbumProxyArtist", "artistsProxy"},
    {"Composer", "Composer", "DisplayName", "CBAlbumProxyComposer", "composersProxy"},
    {"Credit", "Credit", "DisplayName", "CBAlbumProxyCredit", "creditsProxy"},
    {"Musician", "Musician", "DisplayName", "CBAlbumProxyMusician", "musiciansProxy"},
    {"Extra", "Extra", "DisplayName", "CBAlbumProxyExtra", "extrasProxy"},
    {"Sound", "Sound", "DisplayName", "CBAlbumProxySound", "soundsProxy"},
    {"Genre", "Genre", "DisplayName", "CBAlbumProxyGenre", "genresProxy"},
    {"LocalLink", "LocalLink", "DisplayName", "CBAlbumProxyLocalLink", "localLinksProxy"},
    {"OnlineLink", "OnlineLink", "DisplayName", "CBAlbumProxyOnlineLink", "onlineLinksProxy"},
    {"Studio", "Studio", "DisplayName", "CBAlbumProxyStudio", "studiosProxy"},
    {"Tag", "Tag", "DisplayName", "CBAlbumProxyTag", "tagsProxy"},
    {"Conductor", "Conductor", "DisplayName", "CBAlbumProxyConductor", "conductorsProxy"},
    {"CompositionCollectible", "CompositionCollectible", "DisplayName", "CBAlbumProxyComposition",
     "compositionsProxy"},
    {"Orchestra", "Orchestra", "DisplayName", "CBAlbumProxyOrchestra", "orchestrasProxy"},
    {"Chorus", "Chorus", "DisplayName", "CBAlbumProxyChorus", "chorusesProxy"},
    {"Genre", "GenreMultipleEdit", "DisplayName", "CBAlbumProxyGenreMultipleEdit", "genresMultipleEditProxy"},
    {"Studio", "StudioMultipleEdit", "DisplayName", "CBAlbumProxyStudioMultipleEdit", "studiosMultipleEditProxy"},
    {"Sound", "SoundMultipleEdit", "DisplayName", "CBAlbumProxySoundMultipleEdit", "soundsMultipleEditProxy"},
    {"Extra", "ExtraMultipleEdit", "DisplayName", "CBAlbumProxyExtraMultipleEdit", "extrasMultipleEditProxy"},
    {"Tag", "TagMultipleEdit", "DisplayName", "CBAlbumProxyTagMultipleEdit", "tagsMultipleEditProxy"},
};
static_assert(std::size(kRows) == 20);

} // namespace

const _CBProxyMetadata* CBMusicProxyRows() { return kRows; }
int CBMusicProxyRowCount() { return int(std::size(kRows)); }

void CBMusicApplicationDelegate::initProxyMetadata()
{
    initProxyMetadata(kRows, CBMusicProxyRowCount());
}
