// The casts of every stored class of the foundation, made once here where each class is complete.
// Kept out of the combined (unity) compiles: a later file there declares them extern again.
#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBItemDelegate.h"
#include "foundation/CBLink.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLoaner.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBLookupItemDelegate.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBOwner.h"
#include "foundation/CBPerson.h"
#include "foundation/CBPersonDelegate.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBTag.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"

CB_STORED_DEFINE(CBCollectible)
CB_STORED_DEFINE(CBItem)
CB_STORED_DEFINE(CBItemDelegate)
CB_STORED_DEFINE(CBLink)
CB_STORED_DEFINE(CBLoan)
CB_STORED_DEFINE(CBLoaner)
CB_STORED_DEFINE(CBLookupItem)
CB_STORED_DEFINE(CBLookupItemDelegate)
CB_STORED_DEFINE(CBLookupItemMusic)
CB_STORED_DEFINE(CBOwner)
CB_STORED_DEFINE(CBPerson)
CB_STORED_DEFINE(CBPersonDelegate)
CB_STORED_DEFINE(CBSearchString)
CB_STORED_DEFINE(CBTag)
CB_STORED_DEFINE(CBUserDefinedField)
CB_STORED_DEFINE(CBUserDefinedLookupItem)
