#pragma once

// A tag, a shared pick-list value that any collectible may carry.

#include "foundation/CBLookupItemMusic.h"

CB_STORED_DECLARE(CBCollectible)
CB_STORED_DECLARE(CBTag)

class CBTag : public CBLookupItemMusic
{
    CB_OBJECT(CBTag)
public:
    CB_TO_MANY(CBCollectible, Collectibles)

    // "<class name> (<display name>) (Use Count: <collectibles>)".
    QString description() const override;
    // "<node>" then, with the display element, only "<displayname>…</displayname>", else the bare
    // name; escaped either way. A tag writes no sort name or images.
    void exportXMLToString(QString& exportString, const QString& nodeName, bool withDisplayElement) const override;
};
