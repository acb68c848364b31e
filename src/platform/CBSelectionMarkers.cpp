/*
 * Two objects of one class, made on first use, serve as markers and are told apart by address
 * alone.
 */
#include "platform/CBSelectionMarkers.h"

#include "platform/CBObject.h"

namespace {

class CBSelectionMarker : public CBObject
{
    CB_OBJECT(CBSelectionMarker)
public:
    // Answering itself, not null, lets a key path continue through the marker; the const_cast is
    // needed because the method is const.
    QVariant valueForUndefinedKey(const QString&) const override
    {
        return CBVariant(const_cast<CBSelectionMarker*>(this));
    }
};

CBSelectionMarker* noSelection()
{
    // Made once and not deleted here, so its address stays valid for every later comparison.
    static CBSelectionMarker* marker = new CBSelectionMarker;
    return marker;
}

CBSelectionMarker* multipleValues()
{
    static CBSelectionMarker* marker = new CBSelectionMarker;
    return marker;
}

} // namespace

CB_REGISTER_CLASS(CBSelectionMarker, CBObject)
{
}

QVariant CBNoSelectionMarker()
{
    return CBVariant(noSelection());
}

QVariant CBMultipleValuesMarker()
{
    return CBVariant(multipleValues());
}

bool CBIsNoSelectionMarker(const QVariant& value)
{
    // Values that hold no object are ruled out before the pointers are compared.
    return CBIsObjectVariant(value) && CBObjectFromVariant(value) == noSelection();
}

bool CBIsMultipleValuesMarker(const QVariant& value)
{
    return CBIsObjectVariant(value) && CBObjectFromVariant(value) == multipleValues();
}

bool CBIsSelectionMarker(const QVariant& value)
{
    return CBIsNoSelectionMarker(value) || CBIsMultipleValuesMarker(value);
}
