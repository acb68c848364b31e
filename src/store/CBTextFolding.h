#pragma once

// How the text operators compare texts: the folding of their [c] and [d] options, CONTAINS,
// BEGINSWITH and ENDSWITH on folded texts, and LIKE and MATCHES patterns. The in-memory
// evaluation of predicates and the SQL functions of every store connection both call these, so
// a fetch answers the same whether SQL or memory decides.

#include <QString>
#include <memory>

class QRegularExpression;

// The option bits, the same as CBPredicate::Option.
enum CBTextFoldingOption { CBTextCaseInsensitive = 1, CBTextDiacriticInsensitive = 2 };

// The text without its combining marks (after canonical decomposition), recomposed.
QString CBRemoveDiacritics(const QString& text);
// The text as the options compare it: diacritics removed for [d], then case folded for [c].
QString CBFoldText(const QString& text, int options);

enum class CBTextPosition { Anywhere, Start, End };
// Whether `text`, folded by `options`, holds `foldedNeedle` (folded already) at the position.
// An empty needle is never found.
bool CBFoldedTextHas(CBTextPosition position, const QString& text, const QString& foldedNeedle, int options);
// The same for a text known to be plain ASCII (every character below 0x80), read in place.
bool CBFoldedAsciiTextHas(CBTextPosition position, QLatin1StringView asciiText, const QString& foldedNeedle, int options);
// CONTAINS[c] on bytes that may be plain ASCII, in one pass over them: 1 when they hold the
// needle (lower-case ASCII, not empty) ignoring case, 0 when not, -1 when they are not all ASCII
// (the caller then takes the general way).
int CBAsciiBytesHoldLowerNeedle(const char* bytes, qsizetype size, QByteArrayView lowerNeedle);

// A whole-text pattern: LIKE (like true; * and ? are wildcards, \ escapes) or a regular
// expression (MATCHES). nullptr when the pattern is not valid.
std::shared_ptr<const QRegularExpression> CBCompileTextPattern(bool like, const QString& pattern, int options);
// Whether the subject matches a pattern compiled with the same options.
bool CBTextMatchesPattern(const QRegularExpression& pattern, const QString& subject, int options);
