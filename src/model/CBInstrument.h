#pragma once

// An instrument, played by musician roles and, as their usual one, by musician persons.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBMusicianPerson)
CB_STORED_DECLARE(CBInstrument)

class CBInstrument : public CBLookupItemMusic
{
    CB_OBJECT(CBInstrument)
public:
    CB_TO_MANY(CBMusician, Musicians)
    CB_TO_MANY(CBMusicianPerson, MusicianPersons)

    // The roles played on it plus the persons whose usual instrument it is.
    int used() const override;
};
