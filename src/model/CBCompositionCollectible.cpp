#include "model/CBCompositionCollectible.h"

CB_STORED_DEFINE(CBCompositionCollectible)
CB_REGISTER_CLASS(CBCompositionCollectible, CBItem) {}
