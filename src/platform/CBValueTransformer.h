#pragma once

// Value transformers, registered and found by class name.

#include "platform/CBObject.h"

class CBValueTransformer : public CBObject
{
    CB_OBJECT(CBValueTransformer)
public:
    virtual QVariant transformedValue(const QVariant& value) const { return value; }
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant& value) const { return value; }

    // One shared instance per registered class name (a subclass of CBValueTransformer registered
    // with CB_REGISTER_CLASS), nullptr for an unknown name.
    static CBValueTransformer* valueTransformerForName(const QString& className);
};
