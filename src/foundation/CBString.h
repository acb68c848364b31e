#pragma once

// Small, stateless text operations shared by the whole program: identifiers, title
// capitalisation, sort titles without a leading article, trimming and the "[None]"-first list
// ordering. The first parameter is the text the operation works on; none changes it.
// A null QString stands for "no value" where an operation can answer nothing.

#include <QString>
#include <QStringList>


namespace CBString {

// The number in decimal with at least two digits, as "%02i" writes it: "05", "42", "123", "-5".
QString twoDigits(int number);
// 32 lower-case hexadecimal characters, new on every call.
QString UUID();
// Whether two identifier texts name the same thing: equal, or the same UUID where one is written
// in the platform's 36-character form ("5C0E1A4B-7D2F-4E11-9B3A-6F8D2C1E0A01", as the column and
// folder sets seeded by earlier versions were, and may still stand in a user's preferences).
bool sameIdentifier(const QString& a, const QString& b);

// Each space-separated word capitalised (first character upper case, the rest lower case),
// except words whose first character is a digit; empty pieces from double spaces stay.
QString capitalizedStringWithoutNumbers(const QString& text);
// Title case that keeps the listed words (lower case) in lower case, except the first word.
QString capitalizedStringWithExceptions(const QString& text, const QStringList& exceptions);
// Only the first character capitalised, the rest lower case, trimmed at both ends.
QString capitalizedFirstLetterString(const QString& text);
// As capitalizedFirstLetterString, but all lower case when the first word is an exception.
QString capitalizedFirstLetterStringWithExceptions(const QString& text, const QStringList& exceptions);
// Methods: 1 upper case, 2 lower case, 3 capitalizedFirstLetterString,
// 4 capitalizedFirstLetterStringWithExceptions, 5 capitalizedStringWithoutNumbers,
// 6 capitalizedStringWithExceptions; any other method, or an empty text, gives "".
QString makeCapitalizedTitleWithMethod(const QString& text, int method, const QStringList& exceptions);
// makeCapitalizedTitleWithMethod with the method and exception words of the user defaults
// kPreferencesCapitalizationMethod and kPreferencesCapitalizationExceptions.
QString capitalizedTitle(const QString& text);
// What a field capitalising as the user types shows: capitalizedTitle, but the text as typed when
// that gives nothing for a text that has something (no method chosen yet), so typing is never
// wiped out, and with the spaces typed at the end kept.
QString capitalizedTypedTitle(const QString& text);

// The number a text starts with, read as the C library reads it ("12a" is 12, "" and "a" 0); a
// whole number too large to fit gives the nearest one that does.
qint32 integerValue(const QString& text);
double decimalValue(const QString& text);

// Drops the first space-separated word when there are at least two and the word, lower-cased,
// is in the list. A one-word title keeps its article.
QString stringByRemovingFirstWordInArray(const QString& text, const QStringList& articles);
// "" for an empty text, else stringByRemovingFirstWordInArray.
QString makeTitleSortWithExceptions(const QString& text, const QStringList& articles);
// makeTitleSortWithExceptions with the articles of the user default kPreferencesTitleSort.
QString sortTitle(const QString& text);

// The user defaults' word lists, read afresh on every call, lower-cased, empty entries dropped.
// A list value is taken entry by entry; a text value is split at spaces, commas and semicolons.
QStringList titleSortArticles();             // kPreferencesTitleSort
QStringList capitalizationExceptions();      // kPreferencesCapitalizationExceptions

// A word list of the user defaults as the person typed it: entries kept as stored, blank ones dropped.
QStringList storedWordList(const QString& key);

// -1, 0 or 1. "[None]" sorts before every other text; otherwise case-insensitive with runs of
// digits compared by value ("Track 9" before "Track 10"). Registered with the sort descriptors
// as "alphaNumericCompare:".
int alphaNumericCompare(const QString& text, const QString& other);
// A key per text whose plain comparison (QString::compare, code unit by code unit) orders texts
// as alphaNumericCompare does, equal keys for texts it finds equal: a sort computes each text's
// key once instead of folding both texts at every comparison.
QString alphaNumericSortKey(const QString& text);

// True when the text holds nothing but spaces (tabs and line breaks are not blank).
bool isBlank(const QString& text);
// Drops a leading currency sign and the spaces after it; a text starting with a digit is kept.
QString removeCurrency(const QString& text);
// The text without line feeds.
QString stringWithoutNewLine(const QString& text);
// A list's title ("%1 - %2 %3": title, artist, year, either of the first two first) fit for a
// message: where the artist or the title is empty, the " - " that joined them goes, so no dash
// stands with nothing on one side; trimmed at both ends.
QString withoutHangingDash(const QString& title);
// Whitespace here is space, tab and the other space separators; line breaks stay.
QString stringByTrimmingLeadingWhitespace(const QString& text);
QString stringByTrimmingEndingWhitespace(const QString& text);
QString stringByTrimmingLeadingAndEndingWhiteSpace(const QString& text);
// The first character (a whole surrogate pair when there is one); null for an empty text.
QString getFirstLetter(const QString& text);
// A "file://" address without its query turned into a plain path.
QString removeFileString(const QString& text);
// The desktop's kind name of the file at this path; null when the file is missing or of no
// known kind.
QString humanReadableFiletype(const QString& path);

} // namespace CBString
