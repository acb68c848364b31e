#include "foundation/CBLookupItemMusic.h"

CB_STORED_DEFINE(CBLookupItemMusic)
CB_REGISTER_CLASS(CBLookupItemMusic, CBLookupItem) {}
