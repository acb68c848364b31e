// Which of the main window's toolbar items are enabled for the selection.

#include "shell/CBDocument.h"

void CBDocument::registerToolbarKeys(CBClass& cls)
{
    (void)cls;
}
