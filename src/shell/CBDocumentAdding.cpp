// The document's side of adding items: by hand, through the add window, one online result at a time.

#include "shell/CBDocument.h"

void CBDocument::registerAddingKeys(CBClass& cls)
{
    (void)cls;
}
