#pragma once

// Every record class of a previous-generation collection file below the root.

#include "olddb/CBOldAlbum.h"
#include "olddb/CBOldCollectible.h"
#include "olddb/CBOldCreditItem.h"
#include "olddb/CBOldCustomTrack.h"
#include "olddb/CBOldLink.h"
#include "olddb/CBOldLoanInfo.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldPartialDate.h"
