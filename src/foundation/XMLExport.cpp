#include "foundation/XMLExport.h"

#include "foundation/EscapedStrings.h"

#include <QLocale>
#include <QVariant>

namespace {

bool isFloatingPoint(const QVariant& number)
{
    const int type = number.typeId();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// The number's own text: whole numbers without a decimal point, others in their shortest form.
QString plainText(const QVariant& number)
{
    switch (number.typeId()) {
    case QMetaType::Bool:
        return number.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // A text is expected to hold a number, but must not break the document when it does not.
        return EscapedStrings::escapedXMLString(number.toString());
    default:
        return QString::number(number.toLongLong());
    }
}

bool isTrue(const QVariant& number)
{
    return isFloatingPoint(number) ? number.toDouble() != 0.0 : number.toLongLong() != 0;
}

QString element(const QString& name, const QString& content)
{
    return u'<' + name + u'>' + content + u"</" + name + u'>';
}

} // namespace

namespace XMLExport {

QString toXML(const QVariant& number, const QString& name)
{
    if (number.isNull())
        return QString();
    return element(name, plainText(number));
}

QString toXMLYesNo(const QVariant& number, const QString& name)
{
    if (number.isNull())
        return QString();
    return element(name, isTrue(number) ? QStringLiteral("Yes") : QStringLiteral("No"));
}

QString toXMLYesNoWithBool(const QVariant& number, const QString& name)
{
    if (number.isNull())
        return QString();
    return u'<' + name + u" boolvalue=\"" + QString::number(number.toInt()) + u"\">"
        + (isTrue(number) ? u"Yes" : u"No") + u"</" + name + u'>';
}

QString toXMLCurrency(const QVariant& number, const QString& name)
{
    if (number.isNull())
        return QString();
    const double value = number.toDouble();
    if (value == 0.0)
        return u'<' + name + u"/>";
    return element(name, QLocale().toCurrencyString(value));
}

QString toXMLDecimal(const QVariant& number, const QString& name)
{
    if (number.isNull())
        return QString();
    const double value = number.toDouble();
    if (value == 0.0)
        return u'<' + name + u"/>";
    return element(name, QString::asprintf("%.02f", value));
}

QString textToXML(const QString& text, const QString& name)
{
    if (text.isEmpty())
        return u'<' + name + u"/>";
    return element(name, EscapedStrings::escapedXMLString(text));
}

} // namespace XMLExport
