// Texts of number fields into numbers, found by its class name ("CBStringNumberTransformer") by
// the XML rows and list columns that name it.

#include "platform/CBValueTransformer.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// The number a text starts with, as a C library reads it ("12abc" is 12, "abc" 0); blanks before
// it are skipped. Infinities and not-a-number texts read as 0: no field holds them.
double leadingNumber(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

} // namespace

class CBStringNumberTransformer : public CBValueTransformer
{
    CB_OBJECT(CBStringNumberTransformer)
public:
    // Nil gives 0, "yes" and "no" (any letter case) true and false, any other text the number it
    // starts with.
    QVariant transformedValue(const QVariant& value) const override
    {
        if (CBIsNil(value))
            return 0;
        const QString text = value.toString();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
            return false;
        return leadingNumber(text);
    }
};

CB_REGISTER_CLASS(CBStringNumberTransformer, CBValueTransformer) {}
