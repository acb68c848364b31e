#pragma once

// The value transformers of the lists, folders and edit screens, found by class name
// (CBValueTransformer::valueTransformerForName). Transformers that answer pictures answer the
// image's path or system name; views make the images.

#include "platform/CBValueTransformer.h"

// Decimals in the user's locale, and the locale-free text user-defined decimal values are kept in.
class CBNumberDecimalTransformer : public CBValueTransformer
{
    CB_OBJECT(CBNumberDecimalTransformer)
public:
    // Any number (0 and below too) in the locale's decimal style; nil for nil.
    QVariant transformedValue(const QVariant& value) const override;
    // The stored form of a user-defined decimal: "." and no grouping, any sign; nil for nil.
    static QVariant numberToInternalString(const QVariant& number);
    // Nil for an empty text or one that does not read as a number ("," grouping, "." decimals).
    static QVariant internalStringToNumber(const QString& text);
};
