#include "model/CBBoxset.h"

CB_STORED_DEFINE(CBBoxset)
CB_REGISTER_CLASS(CBBoxset, CBLookupItemMusic) {}
