#include "model/CBMusicCollectible.h"

CB_STORED_DEFINE(CBMusicCollectible)
CB_REGISTER_CLASS(CBMusicCollectible, CBCollectible) {}
