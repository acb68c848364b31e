// Loan elements of the program's XML file read into an album's loans; the loan then writes both
// of its XML forms, which must be well-formed, and answers its display texts.

#include "FuzzSupport.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBLoan.h"

#include <libxml/tree.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(data), int(size), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return 0;
    CBManagedObjectContext* context = fuzz::collection().freshContext();
    auto* album = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
    FUZZ_CHECK(album);
    album->setShouldOverrideExistingValues(true);
    CBLoan* loan = album->parseLoan(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    if (!loan)
        return 0;
    FUZZ_CHECK(fuzz::isWellFormedXML(loan->toXML(QStringLiteral("loan"))));
    QString exported;
    loan->exportXMLToString(exported);
    FUZZ_CHECK(fuzz::isWellFormedXML(exported));
    for (const char* key : {"collectibleBarcode", "loanDescription", "loanDateString", "dueDateString",
                            "returnDateString", "loanDateSortString", "isOverdue"})
        (void)loan->valueForKey(QString::fromLatin1(key));
    return 0;
}
