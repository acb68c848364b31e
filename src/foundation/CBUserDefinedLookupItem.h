#pragma once

// One value of a user pick list; FieldMetaKey names the field it belongs to. Values of a user field
// refer to their entries by the entries' UniqueID, and each entry keeps the items that use it.

#include "foundation/CBPerson.h"

CB_STORED_DECLARE(CBUserDefinedLookupItem)

class CBUserDefinedLookupItem : public CBPerson
{
    CB_OBJECT(CBUserDefinedLookupItem)
public:
    CB_STRING_ATTRIBUTE(FieldMetaKey)

    // Attaches or detaches one item that uses the entry. The product's entry knows its levels; the
    // generic entry keeps no items and ignores the call.
    virtual void addItemsObject(CBItem* item);
    virtual void removeItemsObject(CBItem* item);
};
