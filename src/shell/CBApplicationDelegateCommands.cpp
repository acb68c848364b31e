// The main menu's commands: most go to the open collection or its main window; duplicating,
// the cover search, lending, taking back, the text size and the template menu are done here.

#include "shell/CBApplicationDelegate.h"

void CBApplicationDelegate::registerCommandKeys(CBClass& cls)
{
    (void)cls;
}
