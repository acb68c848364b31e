#pragma once

// The device a disc is stored on.

#include "foundation/CBLookupItem.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBStorageDevice)

class CBStorageDevice : public CBLookupItem
{
    CB_OBJECT(CBStorageDevice)
public:
    CB_TO_MANY(CBDisc, Discs)

    // The discs stored on it.
    int used() const override;
    // "<class name> (<display name>) (Use Count: <discs>)".
    QString description() const override;
    // The albums of its discs, each once, in disc order: the items a change of the device touches.
    QList<CBAlbum*> Movies() const;
    // Nothing, whatever the name: a storage device has no compact form, neither in the phone
    // export nor inside a disc's.
    QString toXML(const QString& elementName) const override;
};
