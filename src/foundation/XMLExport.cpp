/*
 * Writes values as XML elements in strings. The text forms first pass through an EscapedStrings
 * function and then through wrapped, which adds the tags and escapes nothing itself; the number
 * forms turn the QVariant into text and mostly go through element. A null number is sorted out
 * before any conversion, so it gives no element at all, while zero or empty text may give an empty
 * one.
 */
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
        // The shortest form that reads back as the same number: 5.0 gives "5" and 2.5 gives "2.5".
        return QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // A text is expected to hold a number; the element escapes it like any text.
        return number.toString();
    default:
        return QString::number(number.toLongLong());
    }
}

// Floating point is compared as such, because a whole-number conversion would turn 0.4 into 0 and
// so into "No".
bool isTrue(const QVariant& number)
{
    return isFloatingPoint(number) ? number.toDouble() != 0.0 : number.toLongLong() != 0;
}

// Written around markup, so never escaped.
QString wrapped(QStringView name, const QString& markup)
{
    QString xml;
    // The 5 covers the brackets and the slash: "<", ">", "</" and ">".
    xml.reserve(2 * name.size() + markup.size() + 5);
    xml += u'<';
    xml += name;
    xml += u'>';
    xml += markup;
    xml += u"</";
    xml += name;
    xml += u'>';
    return xml;
}

} // namespace

namespace XMLExport {

QString element(QStringView name, const QString& text)
{
    return wrapped(name, EscapedStrings::elementTextAsTyped(text));
}

QString cdataElement(QStringView name, const QString& text)
{
    return wrapped(name, EscapedStrings::cdataAsTyped(text));
}

QString fileURLElement(QStringView name, const QString& path)
{
    return wrapped(name, EscapedStrings::cdataEscapedFileURL(path));
}

QString openElement(QStringView name)
{
    return u'<' + name.toString() + u'>';
}

QString closeElement(QStringView name)
{
    return QStringLiteral("</") + name.toString() + u'>';
}

QString notesToXML(const QString& notes)
{
    if (notes.isEmpty())
        return {};
    // notesXMLString already answers a finished CDATA section, so it goes through wrapped; element
    // would escape its markup into plain text.
    QString xml = wrapped(u"notes", EscapedStrings::notesXMLString(notes));
    // The display form does not read back: its "<br>" may have been a line break or typed text,
    // and XML reads a carriage return as a line feed.
    if (notes.contains(u'\n') || notes.contains(u'\r'))
        xml += element(u"notestext", notes);
    return xml;
}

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
    // Put together by hand because element has no place for an attribute. A whole number and the
    // words Yes and No hold nothing to escape.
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
    // The text follows the default locale, so its symbol and separators differ between users;
    // toXMLDecimal writes a decimal point for everyone.
    return element(name, QLocale().toCurrencyString(value));
}

QString toXMLDecimal(const QVariant& number, const QString& name)
{
    if (number.isNull())
        return QString();
    const double value = number.toDouble();
    // Just an exact zero gives the empty element; 0.001 is not zero and is written "0.00".
    if (value == 0.0)
        return u'<' + name + u"/>";
    return element(name, QString::asprintf("%.02f", value));
}

QString textToXML(const QString& text, const QString& name)
{
    if (text.isEmpty())
        return u'<' + name + u"/>";
    return element(name, text);
}

} // namespace XMLExport
