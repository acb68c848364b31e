#include "foundation/CBCollectible.h"

CB_STORED_DEFINE(CBCollectible)
CB_REGISTER_CLASS(CBCollectible, CBItem) {}
