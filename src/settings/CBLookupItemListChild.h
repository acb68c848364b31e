#pragma once

// The music product's pick-list manager: which records a removed value touches and how it is
// cleared from them, when two compositions are the same, the albums and tracks an artist marks
// dirty, and the musician panel's instrument field.

#include "settings/CBLookupItemList.h"

class CBLookupItemListChild : public CBLookupItemList
{
    CB_OBJECT(CBLookupItemListChild)

public:
    bool isItDuplicate(CBObject* value, const QString& entityName) override;
    QList<CBManagedObject*> getAffectedItems(CBObject* value) override;
    std::optional<QList<CBManagedObject*>> prepareForRemoval(CBObject* value, QList<CBManagedObject*>& toBeDeleted) override;
    void removeSelectedObject(CBObject* value, CBManagedObject* record) override;
    void setRelatedCollectiblesDirty(CBObject* value) override;
    void preparePanelItemForBeginEdit() override;
    void preparePanelItemForEndEdit() override;
    // The musician panel's instrument text becomes the person's instrument (made when new).
    void saveInstruments();
};
