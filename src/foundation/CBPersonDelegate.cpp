#include "foundation/CBPersonDelegate.h"

CB_STORED_DEFINE(CBPersonDelegate)
CB_REGISTER_CLASS(CBPersonDelegate, CBItem) {}
