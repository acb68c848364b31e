#pragma once

// Builders of the disc and track suites: pick-list values, composers, musicians and credits on any
// level, and a key's text.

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

    CBComposer* composer(CBManagedObject* owner, const QString& name, int rank = 1)
    {
        return role<CBComposer>("Composer", "ComposerPerson", person<CBComposerPerson>("ComposerPerson", name), owner,
                                "Composers", rank);
    }

    CBMusician* musician(CBManagedObject* owner, const QString& name, int rank = 1)
    {
        return role<CBMusician>("Musician", "MusicianPerson", person<CBMusicianPerson>("MusicianPerson", name), owner,
                                "Musicians", rank);
    }

    // A credit of the role number (1 engineer ... 5 the second user credit).
    CBCredit* credit(CBManagedObject* owner, const QString& name, int roleID, int rank = 1)
    {
        auto* c = role<CBCredit>("Credit", "CreditPerson", person<CBCreditPerson>("CreditPerson", name), owner, "Credits",
                                 rank);
        c->setRoleID(roleID);
        return c;
    }

    static QString text(const CBObject* object, const char* key)
    {
        return object->valueForKey(QString::fromLatin1(key)).toString();
    }
};
