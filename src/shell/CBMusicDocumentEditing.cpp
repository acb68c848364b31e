// The music document's hierarchy for editing, linking, unlinking and updating: albums, discs, headers and tracks.

#include "shell/CBMusicDocument.h"

void CBMusicDocument::registerMusicEditingKeys(CBClass& cls)
{
    (void)cls;
}
