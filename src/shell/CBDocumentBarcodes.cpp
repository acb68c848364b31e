// Scanned codes gathered into batches and sent to the one place that should take them.

#include "shell/CBDocument.h"

void CBDocument::registerBarcodeKeys(CBClass& cls)
{
    (void)cls;
}
