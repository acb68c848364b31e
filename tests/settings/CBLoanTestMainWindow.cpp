/*
 * Registers both test classes and gives the window an operation that keeps its first argument as
 * search text.
 */
#include "CBLoanTestMainWindow.h"

CB_REGISTER_CLASS(CBLoanTestMainWindow, CBObject)
{
    cls.addOperation(QStringLiteral("setCurrentSearchString:"), [](CBObject* o, const QVariantList& a) {
        static_cast<CBLoanTestMainWindow*>(o)->currentSearchString = a.value(0).toString();
        return QVariant();
    });
}

CB_REGISTER_CLASS(CBLoanTestDocument, CBMusicDocument) {}
