#include "model/CBAlbum.h"

CB_STORED_DEFINE(CBAlbum)
CB_REGISTER_CLASS(CBAlbum, CBMusicCollectible) {}
