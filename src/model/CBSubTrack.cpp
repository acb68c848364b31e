#include "model/CBSubTrack.h"

CB_STORED_DEFINE(CBSubTrack)
CB_REGISTER_CLASS(CBSubTrack, CBMusicCollectible) {}
