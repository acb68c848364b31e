#include "model/CBComposition.h"

CB_STORED_DEFINE(CBComposition)
CB_REGISTER_CLASS(CBComposition, CBLookupItemMusic) {}
