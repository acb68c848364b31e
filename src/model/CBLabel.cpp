#include "model/CBLabel.h"

CB_STORED_DEFINE(CBLabel)
CB_REGISTER_CLASS(CBLabel, CBLookupItemMusic) {}
