#include "foundation/CBLookupItemDelegate.h"

CB_REGISTER_CLASS(CBLookupItemDelegate, CBItem) {}
