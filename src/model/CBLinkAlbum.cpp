#include "model/CBLinkAlbum.h"

CB_STORED_DEFINE(CBLinkAlbum)
CB_REGISTER_CLASS(CBLinkAlbum, CBLink) {}

CB_STORED_DEFINE(CBLinkMusic)
CB_REGISTER_CLASS(CBLinkMusic, CBLink) {}
