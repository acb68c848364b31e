#pragma once

// The name companion of a pick-list value: display name, sort name and pictures, shared by
// every pick-list entity. One back-link per pick-list entity, named after it.

#include "foundation/CBItem.h"

CB_STORED_DECLARE(CBBoxset)
CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBCompositionKey)
CB_STORED_DECLARE(CBInstrument)
CB_STORED_DECLARE(CBLabel)
CB_STORED_DECLARE(CBLookupItemBoxset)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBStorageDevice)
CB_STORED_DECLARE(CBTag)
CB_STORED_DECLARE(CBLookupItemDelegate)

class CBLookupItemDelegate : public CBItem
{
    CB_OBJECT(CBLookupItemDelegate)
public:
    CB_STRING_ATTRIBUTE(DisplayName)
    CB_STRING_ATTRIBUTE(The)
    CB_STRING_ATTRIBUTE(Name)
    CB_STRING_ATTRIBUTE(SortName)
    CB_STRING_ATTRIBUTE(Image)
    CB_STRING_ATTRIBUTE(TemplateImage)
    CB_STRING_ATTRIBUTE(ImageUrl)
    CB_STRING_ATTRIBUTE(URL)
    CB_TO_ONE(CBLookupItemMusic, AlbumLookup1)
    CB_TO_ONE(CBLookupItemMusic, AlbumLookup2)
    CB_TO_ONE(CBBoxset, Boxset)
    CB_TO_ONE(CBComposition, Composition)
    CB_TO_ONE(CBLookupItemBoxset, Condition)
    CB_TO_ONE(CBLookupItemMusic, Country)
    CB_TO_ONE(CBLookupItemMusic, Extra)
    CB_TO_ONE(CBLookupItemMusic, Format)
    CB_TO_ONE(CBLookupItemMusic, Genre)
    CB_TO_ONE(CBInstrument, Instrument)
    CB_TO_ONE(CBCompositionKey, Key)
    CB_TO_ONE(CBLabel, Label)
    CB_TO_ONE(CBLookupItemMusic, Location)
    CB_TO_ONE(CBLookupItemMusic, Packaging)
    CB_TO_ONE(CBLookupItemMusic, Slot)
    CB_TO_ONE(CBLookupItemMusic, Sound)
    CB_TO_ONE(CBLookupItemMusic, Spars)
    CB_TO_ONE(CBStorageDevice, StorageDevice)
    CB_TO_ONE(CBLookupItemBoxset, Store)
    CB_TO_ONE(CBLookupItemMusic, Studio)
    CB_TO_ONE(CBTag, Tag)
    CB_TO_ONE(CBLookupItemMusic, TrackLookup1)
    CB_TO_ONE(CBLookupItemMusic, VinylColor)
};
