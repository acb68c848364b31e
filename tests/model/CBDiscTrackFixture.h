#pragma once

// Builders of the disc and track suites: pick-list values by name (the level builders are the
// music fixture's).

#include "CBMusicFixture.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBSearchString.h"
#include "model/CBLabel.h"
#include "model/CBStorageDevice.h"

using Field = CBUserDefinedField;

class CBDiscTrackFixture : public CBMusicFixture
{
protected:
    // The value of that entity with the display name, found or created.
    template<class V = CBLookupItemMusic>
    V* value(const char* entity, const QString& name)
    {
        return person<V>(entity, name);
    }
};
