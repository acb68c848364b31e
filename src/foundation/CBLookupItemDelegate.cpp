#include "foundation/CBLookupItemDelegate.h"

CB_STORED_DEFINE(CBLookupItemDelegate)
CB_REGISTER_CLASS(CBLookupItemDelegate, CBItem) {}
