#include "model/CBHeader.h"

CB_STORED_DEFINE(CBHeader)
CB_REGISTER_CLASS(CBHeader, CBMusicCollectible) {}
