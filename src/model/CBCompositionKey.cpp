#include "model/CBCompositionKey.h"

CB_STORED_DEFINE(CBCompositionKey)
CB_REGISTER_CLASS(CBCompositionKey, CBLookupItemMusic) {}
