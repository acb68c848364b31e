// The list's context menu and its commands.

#include "mainwindow/CBLayoutWindowController.h"

void CBLayoutWindowController::registerContextMenuKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
