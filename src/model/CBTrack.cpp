#include "model/CBTrack.h"

CB_STORED_DEFINE(CBTrack)
CB_REGISTER_CLASS(CBTrack, CBMusicCollectible) {}
