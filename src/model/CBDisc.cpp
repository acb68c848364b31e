#include "model/CBDisc.h"

CB_STORED_DEFINE(CBDisc)
CB_REGISTER_CLASS(CBDisc, CBMusicCollectible) {}
