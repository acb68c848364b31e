#include "foundation/CBSearchString.h"

CB_STORED_DEFINE(CBSearchString)
CB_REGISTER_CLASS(CBSearchString, CBManagedObject) {}
