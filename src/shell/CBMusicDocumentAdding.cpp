// The music document's side of adding: a new album's first disc, the duplicate test, merging an add into one multi-disc album.

#include "shell/CBMusicDocument.h"

void CBMusicDocument::registerMusicAddingKeys(CBClass& cls)
{
    (void)cls;
}
