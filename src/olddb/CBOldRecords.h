#pragma once

// Every record class of a previous-generation collection file below the root, and what works on
// them (the field descriptor, key-value access, the "[none]" placeholder, relation copies).

#include "olddb/CBOldAlbum.h"
#include "olddb/CBOldCollectible.h"
#include "olddb/CBOldCreditItem.h"
#include "olddb/CBOldCustomTrack.h"
#include "olddb/CBOldFieldInfo.h"
#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldLink.h"
#include "olddb/CBOldLoanInfo.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldNullValue.h"
#include "olddb/CBOldPartialDate.h"
#include "olddb/CBOldRelationCopy.h"
