#pragma once

// The person a collectible is lent to.

#include "foundation/CBPerson.h"

struct _xmlNode;

CB_STORED_DECLARE(CBLoan)
CB_STORED_DECLARE(CBLoaner)

class CBLoaner : public CBPerson
{
    CB_OBJECT(CBLoaner)
public:
    CB_STRING_ATTRIBUTE(Email)
    CB_STRING_ATTRIBUTE(Address)
    CB_TO_MANY(CBLoan, Loan)

    // The pick-list manager's columns: the person's, with e-mail address and address after the
    // last name.
    static QStringList editLookupColumns();
    static QStringList editLookupKeys();

    // The person's element with the address and e-mail address (escaped, when not empty).
    QString toXML(const QString& elementName) const override;
    // The person export under "loaner" with the address and e-mail address.
    void exportXMLToString(QString& exportString) const;
    // Email and Address from the element's last "email" and "address" children, when present.
    void parseLoaner(_xmlNode* element);
    // Loans of the open collection lent to this loaner, returned ones included.
    int used() const override;
};
