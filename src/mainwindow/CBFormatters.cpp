/*
 * Turns the text of edit fields into values and back, and decides what may be typed. The base
 * validate() asks the virtual isPartialStringValid(), so a subclass can change the typing rule by
 * overriding that alone; stringForObjectValue() and getObjectValue() convert in the two
 * directions. The conversions keep no state, so they may be called in any order.
 */
#include "mainwindow/CBFormatters.h"

#include <QLocale>
#include <algorithm>

QValidator::State CBFormatter::validate(QString& text, int&) const
{
    // No Intermediate here: a refused text is Invalid, so the field drops the keystroke that led
    // to it.
    return isPartialStringValid(text) ? Acceptable : Invalid;
}

bool CBNoEmptyTextFormatter::getObjectValue(QVariant& value, const QString& text, QString* error) const
{
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("Title can't be empty.");
        return false;
    }
    value = text;
    return true;
}

QValidator::State CBNoEmptyTextFormatter::validate(QString& text, int&) const
{
    return text.isEmpty() ? Intermediate : Acceptable;
}

bool CBNumberFormatter::isPartialStringValid(const QString& text) const
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString CBNumberFormatter::stringForObjectValue(const QVariant& value) const
{
    return value.isValid() ? QLocale::c().toString(value.toDouble()) : QString();
}

bool CBNumberFormatter::getObjectValue(QVariant& value, const QString& text, QString* error) const
{
    bool ok = false;
    // Surrounding blanks are allowed; the C locale fixes "." as the decimal point.
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) {
        if (error)
            *error = QStringLiteral("Invalid number");
        return false;
    }
    value = number;
    return true;
}

bool CBNumberStringFormatter::isPartialStringValid(const QString& text) const
{
    // all_of over no characters is true, so the field can be emptied while typing.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; });
}

QString CBNumberStringFormatter::stringForObjectValue(const QVariant& value) const
{
    return value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("0");
}

bool CBNumberStringFormatter::getObjectValue(QVariant& value, const QString& text, QString*) const
{
    value = text;
    return true;
}

bool CBNumberNoSymbolsStringFormatter::isPartialStringValid(const QString& text) const
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
