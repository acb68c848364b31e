// Importing an XML collection file: the progress sheet, the counter and the importer.

#include "shell/CBDocument.h"

void CBDocument::registerXMLImportKeys(CBClass& cls)
{
    Q_UNUSED(cls);
}
