/*
 * Declares the record that holds a person's names and pictures as plain string attributes, with
 * to-one links back to the kinds of person. CBPerson reads and writes the attributes by key, and
 * works out sort names and splits on its own side, so this class has no logic.
 */
#pragma once

// The name companion of a person: the name split into article, first and last name, and
// pictures. One back-link per person entity, named after it.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBArtistPerson)
CB_STORED_DECLARE(CBChorusPerson)
CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBConductorPerson)
CB_STORED_DECLARE(CBCreditPerson)
CB_STORED_DECLARE(CBLoaner)
CB_STORED_DECLARE(CBMusicUserDefinedLookupItem)
CB_STORED_DECLARE(CBMusicianPerson)
CB_STORED_DECLARE(CBOrchestraPerson)
CB_STORED_DECLARE(CBOwner)
CB_STORED_DECLARE(CBPersonDelegate)

class CBPersonDelegate : public CBItem
{
    CB_OBJECT(CBPersonDelegate)
public:
    // The nine attribute names must match the key constants in CBPerson.cpp; rename both together.
    CB_STRING_ATTRIBUTE(DisplayName)
    CB_STRING_ATTRIBUTE(The)
    CB_STRING_ATTRIBUTE(FirstName)
    CB_STRING_ATTRIBUTE(LastName)
    CB_STRING_ATTRIBUTE(SortName)
    CB_STRING_ATTRIBUTE(Image)
    CB_STRING_ATTRIBUTE(TemplateImage)
    CB_STRING_ATTRIBUTE(ImageUrl)
    CB_STRING_ATTRIBUTE(URL)
    CB_TO_ONE(CBArtistPerson, ArtistPerson)
    CB_TO_ONE(CBChorusPerson, ChorusPerson)
    CB_TO_ONE(CBComposerPerson, ComposerPerson)
    CB_TO_ONE(CBConductorPerson, ConductorPerson)
    CB_TO_ONE(CBCreditPerson, CreditPerson)
    CB_TO_ONE(CBMusicianPerson, MusicianPerson)
    CB_TO_ONE(CBOrchestraPerson, OrchestraPerson)
    CB_TO_ONE(CBLoaner, Loaner)
    CB_TO_ONE(CBOwner, Owner)
    CB_TO_ONE(CBMusicUserDefinedLookupItem, UserDefinedLookupItem)
};
