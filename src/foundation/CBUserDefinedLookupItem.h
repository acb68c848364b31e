#pragma once

// One value of a user pick list; FieldMetaKey names the field it belongs to.

#include "foundation/CBPerson.h"

CB_STORED_DECLARE(CBUserDefinedLookupItem)

class CBUserDefinedLookupItem : public CBPerson
{
    CB_OBJECT(CBUserDefinedLookupItem)
public:
    CB_STRING_ATTRIBUTE(FieldMetaKey)
};
