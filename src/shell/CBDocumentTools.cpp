// The tool windows that work on the whole collection, and what the main window refreshes after them.

#include "shell/CBDocument.h"

void CBDocument::registerToolKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
