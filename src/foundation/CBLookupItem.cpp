#include "foundation/CBLookupItem.h"

CB_STORED_DEFINE(CBLookupItem)
CB_REGISTER_CLASS(CBLookupItem, CBItem) {}
