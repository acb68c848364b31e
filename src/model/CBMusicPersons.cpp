#include "model/CBMusicPersons.h"

CB_STORED_DEFINE(CBArtistPerson)
CB_REGISTER_CLASS(CBArtistPerson, CBPerson) {}

CB_STORED_DEFINE(CBChorusPerson)
CB_REGISTER_CLASS(CBChorusPerson, CBPerson) {}

CB_STORED_DEFINE(CBComposerPerson)
CB_REGISTER_CLASS(CBComposerPerson, CBPerson) {}

CB_STORED_DEFINE(CBConductorPerson)
CB_REGISTER_CLASS(CBConductorPerson, CBPerson) {}

CB_STORED_DEFINE(CBCreditPerson)
CB_REGISTER_CLASS(CBCreditPerson, CBPerson) {}

CB_STORED_DEFINE(CBMusicianPerson)
CB_REGISTER_CLASS(CBMusicianPerson, CBPerson) {}

CB_STORED_DEFINE(CBOrchestraPerson)
CB_REGISTER_CLASS(CBOrchestraPerson, CBPerson) {}
