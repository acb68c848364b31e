// Removing the selected items, updating them from the online database, linking and unlinking them.

#include "shell/CBDocument.h"

void CBDocument::registerRemovingKeys(CBClass& cls)
{
    (void)cls;
}
