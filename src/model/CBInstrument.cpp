#include "model/CBInstrument.h"

CB_STORED_DEFINE(CBInstrument)
CB_REGISTER_CLASS(CBInstrument, CBLookupItemMusic) {}
