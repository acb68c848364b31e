#pragma once

// Signatures of long texts for CONTAINS[cd]: each text's three-byte pieces (of its folded UTF-8)
// set bits in a bit field kept beside the text. A needle can only be in a text whose field has
// every bit of the needle's pieces, so a search reads the small fields of every row and the text
// only of the few rows that may hold it. The fields are exact in one direction: a row they leave
// out never holds the needle.

#include <QByteArray>
#include <QByteArrayView>

class QString;

// The folding the signatures are made for: [cd], the quick search's.
inline constexpr int CBTextGramOptions = 3;

// The signature of a text given as UTF-8, folded with CBTextGramOptions first. Its size is a
// power of two of 8 to 1,024 bytes, about two bits per piece of the text.
QByteArray CBTextGramSignature(QByteArrayView utf8Text);
// The pieces of a needle already folded with CBTextGramOptions, as distinct 32-bit hashes; empty
// when the needle is shorter than one piece or holds half a surrogate pair (every text may then
// hold it).
QByteArray CBTextGramPieces(const QString& foldedNeedle);
// Whether a text with this signature may hold a needle with these pieces.
bool CBTextGramSignatureMayHold(QByteArrayView signature, QByteArrayView pieces);
