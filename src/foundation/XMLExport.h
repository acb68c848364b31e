#pragma once

// The one writer of XML elements. Text always goes in escaped as typed (elementTextAsTyped, which
// also leaves out what XML 1.0 cannot carry), so an XML reader gives back exactly the text: an
// entity form a person typed ("R&amp;B") stays what it was. Markup the caller built goes between
// openElement and closeElement, never through a text parameter. Element names are the caller's
// constants and are not escaped.
//
// The number forms: the number travels as a QVariant (integer, floating point, boolean, or text
// holding a number, which is escaped like any element text); a null value answers a null text.

#include <QString>
#include <QStringView>

class QVariant;

namespace XMLExport {

// "<name>text</name>" with the text escaped; a carriage return goes as "&#13;", which a reader
// keeps, where a bare one would read back as a line feed. Empty text gives "<name></name>".
QString element(QStringView name, const QString& text);
// "<name><![CDATA[text]]></name>" (cdataAsTyped), the section written even when empty.
QString cdataElement(QStringView name, const QString& text);
// A file's address in a CDATA section (cdataEscapedFileURL).
QString fileURLElement(QStringView name, const QString& path);
// The tags around child markup the caller writes between them.
QString openElement(QStringView name);
QString closeElement(QStringView name);
// Notes as the collection file writes them: "<notes>" in its display form (notesXMLString, every
// line break a "<br>") and, when the notes hold a line break, "<notestext>" with the text as
// written, which readers take instead. Nothing for empty notes.
QString notesToXML(const QString& notes);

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
