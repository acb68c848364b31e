// The casts of every stored class of the music model, made once here where each class is complete.
// Kept out of the combined (unity) compiles: a later file there declares them extern again.
#include "model/CBAlbum.h"
#include "model/CBBoxset.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBCompositionKey.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBInstrument.h"
#include "model/CBLabel.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBMusicCollectible.h"
#include "model/CBMusicPersons.h"
#include "model/CBMusicUserDefinedLookupItem.h"
#include "model/CBRoles.h"
#include "model/CBStorageDevice.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"

CB_STORED_DEFINE(CBAlbum)
CB_STORED_DEFINE(CBBoxset)
CB_STORED_DEFINE(CBComposition)
CB_STORED_DEFINE(CBCompositionCollectible)
CB_STORED_DEFINE(CBCompositionKey)
CB_STORED_DEFINE(CBDisc)
CB_STORED_DEFINE(CBHeader)
CB_STORED_DEFINE(CBInstrument)
CB_STORED_DEFINE(CBLabel)
CB_STORED_DEFINE(CBLinkAlbum)
CB_STORED_DEFINE(CBLinkMusic)
CB_STORED_DEFINE(CBLookupItemBoxset)
CB_STORED_DEFINE(CBMusicCollectible)
CB_STORED_DEFINE(CBArtistPerson)
CB_STORED_DEFINE(CBChorusPerson)
CB_STORED_DEFINE(CBComposerPerson)
CB_STORED_DEFINE(CBConductorPerson)
CB_STORED_DEFINE(CBCreditPerson)
CB_STORED_DEFINE(CBMusicianPerson)
CB_STORED_DEFINE(CBOrchestraPerson)
CB_STORED_DEFINE(CBMusicUserDefinedLookupItem)
CB_STORED_DEFINE(CBArtist)
CB_STORED_DEFINE(CBComposer)
CB_STORED_DEFINE(CBMusician)
CB_STORED_DEFINE(CBConductor)
CB_STORED_DEFINE(CBOrchestra)
CB_STORED_DEFINE(CBChorus)
CB_STORED_DEFINE(CBCredit)
CB_STORED_DEFINE(CBStorageDevice)
CB_STORED_DEFINE(CBSubTrack)
CB_STORED_DEFINE(CBTrack)
