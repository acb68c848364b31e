#include "model/CBLookupItemBoxset.h"

CB_STORED_DEFINE(CBLookupItemBoxset)
CB_REGISTER_CLASS(CBLookupItemBoxset, CBLookupItemMusic) {}
