#pragma once

// Base of the five music levels (album, disc, header, track, sub-track). Each level entity
// declares the relationships below with inverses of its own; they are read here under one name.

#include "foundation/CBCollectible.h"

CB_STORED_DECLARE(CBArtist)
CB_STORED_DECLARE(CBChorus)
CB_STORED_DECLARE(CBComposer)
CB_STORED_DECLARE(CBCompositionCollectible)
CB_STORED_DECLARE(CBConductor)
CB_STORED_DECLARE(CBCredit)
CB_STORED_DECLARE(CBLabel)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBMusicUserDefinedLookupItem)
CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBOrchestra)
CB_STORED_DECLARE(CBMusicCollectible)

class CBMusicCollectible : public CBCollectible
{
    CB_OBJECT(CBMusicCollectible)
public:
    CB_STRING_ATTRIBUTE(SubTitle)
    CB_INT_ATTRIBUTE(BPM)
    CB_INT_ATTRIBUTE(Position)
    CB_INT_ATTRIBUTE(Rank)
    CB_INT_ATTRIBUTE(OriginalOrder)
    CB_INT_ATTRIBUTE(NrTracks)
    CB_STRING_ATTRIBUTE(LengthMins)
    CB_STRING_ATTRIBUTE(LengthSecs)
    CB_STRING_ATTRIBUTE(ReleaseYear)
    CB_STRING_ATTRIBUTE(ReleaseMonth)
    CB_STRING_ATTRIBUTE(ReleaseDay)
    CB_STRING_ATTRIBUTE(RecordingYear)
    CB_STRING_ATTRIBUTE(RecordingMonth)
    CB_STRING_ATTRIBUTE(RecordingDay)
    CB_STRING_ATTRIBUTE(SubmissionYear)
    CB_STRING_ATTRIBUTE(SubmissionMonth)
    CB_STRING_ATTRIBUTE(SubmissionDay)
    CB_STRING_ATTRIBUTE(CatNr)
    CB_STRING_ATTRIBUTE(Bitrate)
    CB_STRING_ATTRIBUTE(FileSize)
    CB_INT_ATTRIBUTE(Live)
    CB_STRING_ATTRIBUTE(Lyrics)
    CB_STRING_ATTRIBUTE(LyricsFile)
    CB_STRING_ATTRIBUTE(MusicFile)
    CB_STRING_ATTRIBUTE(TrackText1)
    CB_TO_MANY(CBArtist, Artists)
    CB_TO_MANY(CBComposer, Composers)
    CB_TO_MANY(CBMusician, Musicians)
    CB_TO_MANY(CBConductor, Conductors)
    CB_TO_MANY(CBOrchestra, Orchestras)
    CB_TO_MANY(CBChorus, Choruses)
    CB_TO_MANY(CBCredit, Credits)
    CB_TO_MANY(CBCompositionCollectible, Compositions)
    CB_TO_MANY(CBLookupItemMusic, Genres)
    CB_TO_MANY(CBLookupItemMusic, Studios)
    CB_TO_MANY(CBMusicUserDefinedLookupItem, UserDefinedLookupItem)
    CB_TO_ONE(CBLabel, Label)
    CB_TO_ONE(CBLookupItemMusic, TrackLookup1)
};
