/*
 * Turns stored values such as numbers, codes, minutes and dates into the text or image path that a
 * view shows, and for a few types turns the shown text back into the stored code. Most conversions
 * first read the value leniently through integerValue or numberValue, so nil and unreadable text
 * act as 0 unless a conversion checks for nil itself. A value outside a conversion's known range
 * usually gives nil rather than a substitute text. The one-way classes are generated by a macro,
 * while the two-way ones are written out because both directions must agree on the same code and
 * text pairs. Decimals leave their parsing and stored form to CBUserDefinedValue.
 */
#include "foundation/CBValueTransformers.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedValue.h"
#include "platform/CBUserDefaults.h"

#include <QDateTime>
#include <QLocale>

namespace {

// The platform's lenient readings: leading digits of a text, 0 for none and for nil.
qlonglong integerValue(const QVariant& value)
{
    return CBUserDefaults::integerValue(value);
}

// Keeps the fraction: the text "0.5" is non-zero here, while its leading digits alone read as 0.
double numberValue(const QVariant& value)
{
    return CBUserDefaults::doubleValue(value);
}

// Answers the value's own text, not the number read from it, so with the range 1 to 31 "05" stays
// "05", while "0", "32", the empty text and nil all give nil.
QVariant textInRange(const QVariant& value, qlonglong low, qlonglong high)
{
    const QString text = value.toString();
    const qlonglong number = integerValue(value);
    if (CBIsNil(value) || text.isEmpty() || number < low || number > high)
        return {};
    return text;
}

QVariant image(const QString& name)
{
    return CBImageStorage::bundleImagePath(name);
}

// "33" and the vulgar fraction one third, as the RPM list shows it.
QString oneThirdText()
{
    return QStringLiteral("33 %1").arg(QChar(0x2153));
}

// hoursFormat must hold %1 for the hours and %2 for the minutes. With "%1:%2", 125 minutes become
// 125 / 60 = 2 and 125 % 60 = 5, padded to two digits: "2:05". With the preference at another
// value the same input gives "125 mins" and the format is ignored.
QString minutesText(const QVariant& value, const QString& hoursFormat)
{
    const qlonglong minutes = integerValue(value);
    // Read on every call, so a changed preference shows at the next conversion without making new
    // transformers.
    if (CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesTimeFormatHoursMins) == 2)
        return hoursFormat.arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1 mins").arg(minutes);
}

} // namespace

// Declares a one-way transformer with its forward conversion as the body.
#define CB_ONE_WAY_TRANSFORMER(Name, ...)                                                          \
    class Name : public CBValueTransformer                                                        \
    {                                                                                             \
        CB_OBJECT(Name)                                                                           \
    public:                                                                                       \
        QVariant transformedValue(const QVariant& value) const override __VA_ARGS__               \
    };                                                                                            \
    CB_REGISTER_CLASS(Name, CBValueTransformer) {}

// The lower bounds of these three also drop the placeholders of partial dates: a day or month "0"
// and a year "0000" read as 0 and give nil, so the part is left blank.
CB_ONE_WAY_TRANSFORMER(CBDayTransformer, { return textInRange(value, 1, 31); })
CB_ONE_WAY_TRANSFORMER(CBMonthTransformer, { return textInRange(value, 1, 12); })
CB_ONE_WAY_TRANSFORMER(CBYearTransformer, { return textInRange(value, 1000, 9999); })

CB_ONE_WAY_TRANSFORMER(CBRatingStringTranformer, {
    const qlonglong rating = integerValue(value);
    if (rating == 0)
        return QStringLiteral("Not Rated");
    if (rating == 1)
        return QStringLiteral("1 Star");
    return QStringLiteral("%1 Stars").arg(rating);
})

CB_ONE_WAY_TRANSFORMER(CBNumberReadItIconTransformer, {
    return integerValue(value) == 1 ? QVariant(QStringLiteral("NSQuickLookTemplate")) : QVariant();
})
CB_ONE_WAY_TRANSFORMER(CBNumberSeenItIconTransformer, {
    return integerValue(value) == 1 ? QVariant(QStringLiteral("NSQuickLookTemplate")) : QVariant();
})

CB_ONE_WAY_TRANSFORMER(CBNumberCollectionStatusIconTransformer, {
    const qlonglong status = integerValue(value);
    if (status < 0 || status > 4)
        return {};
    return image(QStringLiteral("icon_status_%1.png").arg(status));
})

CB_ONE_WAY_TRANSFORMER(CBNumberCurrencyTransformer, {
    const double amount = numberValue(value);
    return amount > 0 ? QVariant(QLocale().toCurrencyString(amount)) : QVariant();
})

CB_ONE_WAY_TRANSFORMER(CBNumberBoolTransformer, {
    return numberValue(value) != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
})

CB_ONE_WAY_TRANSFORMER(CBDateShortStringTransformer, {
    const QDateTime date = value.toDateTime();
    if (CBIsNil(value) || !date.isValid())
        return QStringLiteral("");
    return QLocale().toString(date.date(), QLocale::LongFormat);
})

CB_ONE_WAY_TRANSFORMER(CBSyncChangeNumberTransformer, {
    switch (integerValue(value)) {
    case 1:
        return image(QStringLiteral("icon_changes_add.png"));
    case 2:
        return image(QStringLiteral("icon_changes_update.png"));
    case 3:
        return image(QStringLiteral("icon_changes_delete.png"));
    // Codes other than 1 to 3, and nil, which reads as 0, have no picture.
    default:
        return {};
    }
})

CB_ONE_WAY_TRANSFORMER(CBMinutesHoursTransformer, {
    return CBIsNil(value) ? QStringLiteral("") : minutesText(value, QStringLiteral("%1:%2"));
})
CB_ONE_WAY_TRANSFORMER(CBMinutesHoursTextTransformer, {
    return CBIsNil(value) ? QStringLiteral("") : minutesText(value, QStringLiteral("%1 hr %2 min."));
})

CB_ONE_WAY_TRANSFORMER(CBMinutesSecsTransformer, {
    if (CBIsNil(value))
        return QStringLiteral("");
    const qlonglong seconds = integerValue(value);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
})

#undef CB_ONE_WAY_TRANSFORMER

// ---- Two-way ----

class CBNumberCollectionStatusTransformer : public CBValueTransformer
{
    CB_OBJECT(CBNumberCollectionStatusTransformer)
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override
    {
        const QString name = CBCollectible::collectionStatusName(int(integerValue(value)));
        // A status without a name becomes nil, so callers can tell it from a real text.
        return name.isEmpty() ? QVariant() : QVariant(name);
    }
    // Searches the names that transformedValue gives, so both directions share one source. The
    // match is exact, including case.
    QVariant reverseTransformedValue(const QVariant& value) const override
    {
        const QString text = value.toString();
        // The bounds must follow the range of valid statuses; a status added above 4 would be
        // shown but could not be turned back. An empty text is excluded so that it cannot match a
        // status whose name is empty.
        for (int status = 0; status <= 4; ++status)
            if (!text.isEmpty() && text == CBCollectible::collectionStatusName(status))
                return status;
        return {};
    }
};
CB_REGISTER_CLASS(CBNumberCollectionStatusTransformer, CBValueTransformer) {}

// The codes 0 to 3 and their texts are written out in both methods and must be changed together,
// or a chosen text would no longer lead back to its code.
class CBNumberRPMTransformer : public CBValueTransformer
{
    CB_OBJECT(CBNumberRPMTransformer)
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override
    {
        switch (integerValue(value)) {
        // Nil also lands here, since it reads as 0, so an unset speed shows as "N/A".
        case 0:
            return QStringLiteral("N/A");
        case 1:
            return oneThirdText();
        case 2:
            return QStringLiteral("45");
        case 3:
            return QStringLiteral("78");
        default:
            return {};
        }
    }
    QVariant reverseTransformedValue(const QVariant& value) const override
    {
        const QString text = value.toString();
        if (text == u"N/A")
            return 0;
        // Compared with the same helper that made the text, so the space and the fraction
        // character match exactly.
        if (text == oneThirdText())
            return 1;
        if (text == u"45")
            return 2;
        if (text == u"78")
            return 3;
        // Nil means the text is unknown; 0 would be taken for "N/A".
        return {};
    }
};
CB_REGISTER_CLASS(CBNumberRPMTransformer, CBValueTransformer) {}

// Not a strict round trip: any non-zero number shows as "Black & White", which turns back into 1.
// Nil shows as "Color".
class CBNumberColorTransformer : public CBValueTransformer
{
    CB_OBJECT(CBNumberColorTransformer)
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override
    {
        return numberValue(value) != 0 ? QStringLiteral("Black & White") : QStringLiteral("Color");
    }
    QVariant reverseTransformedValue(const QVariant& value) const override
    {
        const QString text = value.toString();
        if (text == u"Black & White")
            return 1;
        if (text == u"Color")
            return 0;
        return {};
    }
};
CB_REGISTER_CLASS(CBNumberColorTransformer, CBValueTransformer) {}

// ---- Decimals ----

CB_REGISTER_CLASS(CBNumberDecimalTransformer, CBValueTransformer) {}

QVariant CBNumberDecimalTransformer::transformedValue(const QVariant& value) const
{
    // Text is read in the stored notation, not the user's locale: "1,234.5" becomes 1234.5 and is
    // then written with the locale's own separators.
    const QVariant number = value.typeId() == QMetaType::QString ? CBUserDefinedValue::decimalFromString(value.toString()) : value;
    if (CBIsNil(number) || !CBIsNumberVariant(number))
        return {};
    // The shortest form writes just the digits needed to read the same double back, without an
    // exponent: 2.5 gives 2.5, not 2.500000.
    return QLocale().toString(number.toDouble(), 'f', QLocale::FloatingPointShortest);
}

// Must stay independent of the locale, unlike transformedValue, because the text is stored and may
// be read back under other settings.
QVariant CBNumberDecimalTransformer::numberToInternalString(const QVariant& number)
{
    if (CBIsNil(number) || !CBIsNumberVariant(number))
        return {};
    const QString text = CBUserDefinedValue::decimalToInternalString(number.toDouble());
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The way back from numberToInternalString; transformedValue reads its texts by the same parser,
// so both accept the same input.
QVariant CBNumberDecimalTransformer::internalStringToNumber(const QString& text)
{
    return CBUserDefinedValue::decimalFromString(text);
}
