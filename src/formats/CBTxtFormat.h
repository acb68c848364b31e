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

// One value as a cell of an exported line: between qualifiers, each qualifier inside doubled (as
// delimited text escapes it, so the line still splits into its columns), and an apostrophe in
// front of a value a spreadsheet would run as a formula: one that begins, after any apostrophes,
// with "=", "+", "-", "@", a tab or a carriage return, unless it is a plain number ("-5", "+3.2",
// "-1,5"). Without a qualifier the value stands bare, apostrophe rule included.
QString exportCell(const QString& value, const QString& qualifier);
// Whether exportCell puts an apostrophe in front of `value`.
bool looksLikeFormula(const QString& value);

// The pieces of `line`, cut at each `delimiter`, empty pieces kept: an empty line is one empty
// piece. A piece that opens with `qualifier` runs to the qualifier that closes it (one followed by
// the delimiter or the end of the line), over delimiters and doubled qualifiers inside, as
// exportCell writes it; the pieces keep their qualifiers. A piece whose qualifiers do not close
// that way (a lone qualifier inside, or none at the end) is cut at the next delimiter.
QStringList splitWithDelimiter(const QString& line, const QString& delimiter, const QString& qualifier);
// The value of one piece: without one enclosing qualifier at each end and with each doubled
// qualifier inside made single again; a piece of only two qualifiers is empty text. Nothing is
// removed without a qualifier, from a piece shorter than 2, or when only one end holds it. Then
// the apostrophe exportCell put in front of a formula-like value comes off again (a piece that is
// apostrophes followed by one of the formula's first characters loses one apostrophe).
QString dequalifierString(const QString& piece, const QString& qualifier);
// `line` without any of its newline characters (line feed, carriage return, vertical tab, form
// feed, next line, line and paragraph separators).
QString withoutNewlines(const QString& line);

} // namespace CBTxtFormat
