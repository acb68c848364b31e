#pragma once

// The persons of the music roles: each names one person or group, and its role objects say on
// which items it appears.

#include "foundation/CBPerson.h"

CB_STORED_DECLARE(CBArtist)
CB_STORED_DECLARE(CBChorus)
CB_STORED_DECLARE(CBComposer)
CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBConductor)
CB_STORED_DECLARE(CBCredit)
CB_STORED_DECLARE(CBInstrument)
CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBOrchestra)
CB_STORED_DECLARE(CBArtistPerson)
CB_STORED_DECLARE(CBChorusPerson)
CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBConductorPerson)
CB_STORED_DECLARE(CBCreditPerson)
CB_STORED_DECLARE(CBMusicianPerson)
CB_STORED_DECLARE(CBOrchestraPerson)

class CBArtistPerson : public CBPerson
{
    CB_OBJECT(CBArtistPerson)
public:
    CB_TO_MANY(CBArtist, Artist)
};

class CBChorusPerson : public CBPerson
{
    CB_OBJECT(CBChorusPerson)
public:
    CB_TO_MANY(CBChorus, Chorus)
};

class CBComposerPerson : public CBPerson
{
    CB_OBJECT(CBComposerPerson)
public:
    CB_TO_MANY(CBComposer, Composer)
    CB_TO_MANY(CBComposition, Compositions)
};

class CBConductorPerson : public CBPerson
{
    CB_OBJECT(CBConductorPerson)
public:
    CB_TO_MANY(CBConductor, Conductor)
};

class CBCreditPerson : public CBPerson
{
    CB_OBJECT(CBCreditPerson)
public:
    CB_TO_MANY(CBCredit, Credit)
};

// The instrument is the person's usual one, shown by musician roles without their own.
class CBMusicianPerson : public CBPerson
{
    CB_OBJECT(CBMusicianPerson)
public:
    CB_TO_MANY(CBMusician, Musician)
    CB_TO_ONE(CBInstrument, Instrument)
};

class CBOrchestraPerson : public CBPerson
{
    CB_OBJECT(CBOrchestraPerson)
public:
    CB_TO_MANY(CBOrchestra, Orchestra)
};
