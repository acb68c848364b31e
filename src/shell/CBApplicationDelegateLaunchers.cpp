// The windows not tied to one item: preferences, account, exports and imports, cloud sync.

#include "shell/CBApplicationDelegate.h"

void CBApplicationDelegate::registerLauncherKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
