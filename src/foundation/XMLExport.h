#pragma once

// A number written as one XML element. The number travels as a QVariant (integer, floating point,
// boolean, or text holding a number, which is escaped like any element text); a null value answers
// a null text. The element name is the caller's constant and is not escaped.

#include <QString>

class QVariant;

namespace XMLExport {

// "<name>n</name>" with n's plain text form ("5", "2.5").
QString toXML(const QVariant& number, const QString& name);
// The element holding "Yes" when n is not zero, else "No".
QString toXMLYesNo(const QVariant& number, const QString& name);
// "<name boolvalue=\"n\">Yes</name>" (or "No"), n as a whole number.
QString toXMLYesNoWithBool(const QVariant& number, const QString& name);
// "<name/>" for 0, else the element holding n as currency in the user's locale.
QString toXMLCurrency(const QVariant& number, const QString& name);
// "<name/>" for 0, else the element holding n with two decimals ("2.50").
QString toXMLDecimal(const QVariant& number, const QString& name);

// A text as one element: "<name/>" when it is empty or null, else "<name>text</name>" with the
// text escaped.
QString textToXML(const QString& text, const QString& name);

} // namespace XMLExport
