#include "foundation/CBItemDelegate.h"

CB_STORED_DEFINE(CBItemDelegate)
CB_REGISTER_CLASS(CBItemDelegate, CBManagedObject) {}
