#pragma once

// Escaping for XML element text, attributes and CDATA sections, and decoding of character
// entities. Text that is already escaped is not escaped twice. The escaped forms never hold a
// character XML 1.0 cannot carry (CBXMLText::carriable), so what is written parses again.

#include <QString>

namespace EscapedStrings {

// Safe in an element or attribute: "&#151;" to "-", the forms &amp; &quot; &lt; &gt; &#63;
// decoded, then & < > " escaped and "?" written as "&#63;", control characters and characters
// XML cannot carry removed. Empty gives "". The apostrophe is not escaped: attribute values go
// in double quotes.
QString escapedXMLString(const QString& text);
// The same escaping without the decoding first, so that the reader's one decoding gives the text
// back as it stands ("R&amp;B" stays "R&amp;B").
QString escapedXMLStringAsTyped(const QString& text);
// Element text that an XML reader gives back exactly: escaped as typed, and a carriage return
// written "&#13;" (a bare one reads back as a line feed).
QString elementTextAsTyped(const QString& text);
// Attribute text that an XML reader gives back exactly: as elementTextAsTyped, and tab and line
// feed written as references too (a reader turns bare ones into blanks).
QString attributeTextAsTyped(const QString& text);
// A CDATA section that an XML reader gives back exactly: the text as typed (control characters
// and characters XML cannot carry left out), every "]]>" split across two sections and every
// carriage return written "&#13;" between two sections.
QString cdataAsTyped(const QString& text);
// Safe inside a CDATA section: the same decoding, "&#63;" back to "?", control characters and
// characters XML cannot carry removed, and every "]]>" split across two sections so the section
// cannot end early.
QString realEscapedXMLString(const QString& text);
// "<![CDATA[...]]>" around realEscapedXMLString.
QString cdataEscapedXMLString(const QString& text);
// A file's address as element text: "file://" and the path percent-escaped in UTF-8 ("#" and
// "?" too: in a file name they are no fragment or query), in a CDATA section.
QString cdataEscapedFileURL(const QString& path);
// Notes as the collection file writes them: the text as typed, every line break as "<br>" (one
// after an existing "<br>" or "<br/>"), in a CDATA section (cdataAsTyped). Breaks are searched from
// the second character, so a break in the very first place stays; "\r\n" counts as one break.
QString notesXMLString(const QString& notes);
// "file://" and the path percent-escaped in UTF-8, for addresses written into XML: "/" and the
// sub-delimiters stay, "#", "?", "%" and blanks are escaped (in a file name they are no fragment
// or query). The answer still needs escaping for the XML it goes into.
QString fileURLString(const QString& path);
// Every "%20" as a space, control characters removed (image addresses read from XML).
QString escapeWhiteSpaces(const QString& text);
// Removes control and format characters (Unicode Cc and Cf) except tab, line feed, carriage
// return and next line; vertical tab and form feed go too, as XML cannot hold them.
QString removeControlCharacters(const QString& text);
// Decodes &amp; &apos; &quot; &lt; &gt; and numeric entities (&#65; &#x42;); anything else stays
// as written. A numeric entity that reads no number is kept and reported to the system log; a
// number that is no Unicode character, or one XML cannot carry, becomes U+FFFD.
QString stringByDecodingHTMLEntities(const QString& text);
// Repairs UTF-8 text that was read as Latin-1 and stored again as UTF-8; null when the text
// cannot be repaired (characters beyond Latin-1, or bytes that are not UTF-8) or is null.
QString getStringFromCString(const char* cString);

} // namespace EscapedStrings
