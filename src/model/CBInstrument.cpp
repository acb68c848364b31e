#include "model/CBInstrument.h"

CB_STORED_DEFINE(CBInstrument)
CB_REGISTER_CLASS(CBInstrument, CBLookupItemMusic)
{
    cls.addKey(QStringLiteral("used"), &CBInstrument::used);
}

int CBInstrument::used() const
{
    return int(objectsForKey(QStringLiteral("Musicians")).size() + objectsForKey(QStringLiteral("MusicianPersons")).size());
}
