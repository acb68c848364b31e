#pragma once

// A field the user added to the collection. Not a numbered item: it keeps a UniqueID of its own.

#include "store/CBStoredAccessors.h"

CB_STORED_DECLARE(CBUserDefinedField)

class CBUserDefinedField : public CBManagedObject
{
    CB_OBJECT(CBUserDefinedField)
public:
    CB_STRING_ATTRIBUTE(FieldName)
    CB_STRING_ATTRIBUTE(FieldTypeString)
    CB_STRING_ATTRIBUTE(MetaKey)
    CB_STRING_ATTRIBUTE(TableViewTypes)
    CB_INT_ATTRIBUTE(FieldIndex)
    CB_STRING_ATTRIBUTE(DefaultValue)
    CB_INT64_ATTRIBUTE(UniqueID)
};
