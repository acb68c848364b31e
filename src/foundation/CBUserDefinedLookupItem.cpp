#include "foundation/CBUserDefinedLookupItem.h"

CB_STORED_DEFINE(CBUserDefinedLookupItem)
CB_REGISTER_CLASS(CBUserDefinedLookupItem, CBPerson) {}
