#include "model/CBInstrument.h"

#include "foundation/CBMergeAdder.h"

CB_REGISTER_CLASS(CBInstrument, CBLookupItemMusic)
{
    cls.addKey(QStringLiteral("used"), &CBInstrument::used);
    CBAddMergeAdder(cls, QStringLiteral("addMusicians:"), QStringLiteral("Musicians"));
    // The albums whose search texts name the instrument: those its musician roles stand on.
    cls.addKey(QStringLiteral("Albums"), [](const CBObject* o) {
        return QVariant(CBVariantList(CBCollectiblesOfItems(static_cast<const CBInstrument*>(o)->objectsForKey(QStringLiteral("Musicians")))));
    });
}

int CBInstrument::used() const
{
    return int(objectsForKey(QStringLiteral("Musicians")).size() + objectsForKey(QStringLiteral("MusicianPersons")).size());
}
