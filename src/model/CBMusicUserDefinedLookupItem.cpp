#include "model/CBMusicUserDefinedLookupItem.h"

CB_STORED_DEFINE(CBMusicUserDefinedLookupItem)
CB_REGISTER_CLASS(CBMusicUserDefinedLookupItem, CBUserDefinedLookupItem) {}
