#include "foundation/CBLink.h"

CB_STORED_DEFINE(CBLink)
CB_REGISTER_CLASS(CBLink, CBItem) {}
