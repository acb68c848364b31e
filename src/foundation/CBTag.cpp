#include "foundation/CBTag.h"

CB_STORED_DEFINE(CBTag)
CB_REGISTER_CLASS(CBTag, CBLookupItemMusic) {}
