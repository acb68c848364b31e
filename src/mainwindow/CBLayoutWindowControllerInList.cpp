// Editing cells of the list in place.

#include "mainwindow/CBLayoutWindowController.h"

void CBLayoutWindowController::registerInListKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
