// Help pages and the maker's web pages, and the small questions other parts ask the delegate.

#include "shell/CBApplicationDelegate.h"

void CBApplicationDelegate::registerHelpKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
