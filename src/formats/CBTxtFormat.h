#pragma once

// The delimited-text format both text windows share: the delimiter, qualifier and line-break
// replacement chosen by row number, and how an imported line is cut into pieces. The export
// writes with these tables and the import reads with the same ones.

#include <QString>
#include <QStringList>

namespace CBTxtFormat {

// Row 0 ";", 1 ",", 2 a tab, 3 a blank, any other ",".
QString delimiterString(int row);
// Row 0 a quotation mark, 1 "'", 2 none (empty text), any other a quotation mark.
QString qualifierString(int row);
// Row 1 a line feed, any other a blank.
QString lineBreakReplacementString(int row);

// The pieces of `line` cut at every occurrence of `delimiter`, empty pieces kept: an empty line
// is one empty piece. A delimiter inside a value between qualifiers (`qualifier`, none for no
// qualifier) does not cut it when the value holds no other qualifier, so the export's lines
// read back whole; otherwise the line is cut at every delimiter.
QStringList splitWithDelimiter(const QString& line, const QString& delimiter, const QString& qualifier);
// `piece` without one enclosing qualifier at each end; a piece of only two qualifiers is empty
// text. Nothing is removed without a qualifier, from a piece shorter than 2, or when only one
// end holds it.
QString dequalifierString(const QString& piece, const QString& qualifier);
// `line` without any of its newline characters (line feed, carriage return, vertical tab, form
// feed, next line, line and paragraph separators).
QString withoutNewlines(const QString& line);

} // namespace CBTxtFormat
