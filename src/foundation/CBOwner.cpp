#include "foundation/CBOwner.h"

CB_STORED_DEFINE(CBOwner)
CB_REGISTER_CLASS(CBOwner, CBPerson) {}
