#pragma once

// Role objects: one person in one role on exactly one item (one of the five owner relationships is
// set while the role is in use), ordered among its siblings by Rank.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBArtistPerson)
CB_STORED_DECLARE(CBChorusPerson)
CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBConductorPerson)
CB_STORED_DECLARE(CBCreditPerson)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBInstrument)
CB_STORED_DECLARE(CBMusicianPerson)
CB_STORED_DECLARE(CBOrchestraPerson)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBArtist)
CB_STORED_DECLARE(CBComposer)
CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBConductor)
CB_STORED_DECLARE(CBOrchestra)
CB_STORED_DECLARE(CBChorus)
CB_STORED_DECLARE(CBCredit)

class CBArtist : public CBItem
{
    CB_OBJECT(CBArtist)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBArtistPerson, ArtistPerson)
};

class CBComposer : public CBItem
{
    CB_OBJECT(CBComposer)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBComposerPerson, ComposerPerson)
};

class CBMusician : public CBItem
{
    CB_OBJECT(CBMusician)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBMusicianPerson, MusicianPerson)
    CB_TO_ONE(CBInstrument, Instrument)
};

class CBConductor : public CBItem
{
    CB_OBJECT(CBConductor)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBConductorPerson, ConductorPerson)
};

class CBOrchestra : public CBItem
{
    CB_OBJECT(CBOrchestra)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBOrchestraPerson, OrchestraPerson)
};

class CBChorus : public CBItem
{
    CB_OBJECT(CBChorus)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBChorusPerson, ChorusPerson)
};

// RoleID: 1 engineer, 2 producer, 3 songwriter, 4 and 5 the user credits.
class CBCredit : public CBItem
{
    CB_OBJECT(CBCredit)
public:
    CB_INT_ATTRIBUTE(Rank)
    CB_INT_ATTRIBUTE(RoleID)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_ONE(CBTrack, Track)
    CB_TO_ONE(CBSubTrack, SubTrack)
    CB_TO_ONE(CBCreditPerson, CreditPerson)
};
