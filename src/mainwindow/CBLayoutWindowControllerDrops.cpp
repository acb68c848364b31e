// The list as a drag source, and items dropped onto folders.

#include "mainwindow/CBLayoutWindowController.h"

void CBLayoutWindowController::registerDropKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
