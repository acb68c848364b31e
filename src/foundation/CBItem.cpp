#include "foundation/CBItem.h"

CB_STORED_DEFINE(CBItem)
CB_REGISTER_CLASS(CBItem, CBManagedObject) {}
