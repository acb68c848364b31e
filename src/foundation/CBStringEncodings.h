#pragma once

// The compact text forms in which the program keeps and sends text, all raw deflate and Base64:
//
//   zipped      Base64 of the raw deflate stream of the UTF-8 text (the user-field blob).
//   scrambled   10 random letters (A-H, Q-X) before the deflated bytes, Base64, then the first
//               6 characters moved to the end (every request to the online services).
//   submission  the zipped form (albums submitted to the online database).
//   reply       the zipped form, read without prefix or rotation (replies of those services).
//
// Raw deflate here is RFC 1951 without zlib header or trailer: level 9, window bits -15, memory
// level 9, default strategy, one call with the finish flush.
//
// Every operation answers std::nullopt on failure, so a failure is never mistaken for a text:
// callers keep their previous value then. The encoders size their output by zlib's bound, so
// they complete for any input, also for short or incompressible text whose deflated form is
// longer than the text; they fail only when zlib itself fails (out of memory).
// All operations are stateless and safe on any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace CBString {

// Raw deflate of the bytes.
std::optional<QByteArray> compress3(QByteArrayView source);

// The most bytes a raw inflate answers: no valid deflate stream of that length expands more
// (deflate's ratio is below 1032:1), and never more than 256 MiB, so damaged or hostile input
// cannot make the program allocate without bound.
qsizetype inflatedSizeLimit(qsizetype compressedLength);

// Raw inflate of the bytes. Fails on damaged, truncated or non-deflate input, and when the
// output would be longer than maxOutput bytes. Bytes after the end of the stream are ignored.
std::optional<QByteArray> uncompress2(QByteArrayView source, qsizetype maxOutput);
std::optional<QByteArray> uncompress2(QByteArrayView source);

// The zipped form of the text.
std::optional<QString> zippedString(const QString& text);
// The text held in a zipped form. Fails (with the debug line "unzipping UDF Values XML failed")
// when inflating fails, and without a line when the inflated bytes are not valid UTF-8.
// Base64 decoding is lenient (see CBBase64), so bad characters show up as an inflate failure.
std::optional<QString> unzippedString(const QString& zipped);
// Whether the text held in a zipped form begins with `prefix` (compared as UTF-8 bytes). Decodes
// and inflates only as far as the prefix reaches; false when the form does not unzip that far.
bool zippedStringStartsWith(const QString& zipped, QByteArrayView prefix);

// A pseudo-random 32-bit number; one is drawn for each prefix letter, in order.
using RandomSource = std::function<quint32()>;
// The scrambled query form; prefix letters from the process's shared generator, or from
// `random` (tests make the prefix predictable with it).
std::optional<QString> mangledString(const QString& text);
std::optional<QString> mangledString(const QString& text, const RandomSource& random);
// The submission form: the zipped form.
std::optional<QString> mangledSubmitString(const QString& text);
// The text held in a reply (the zipped form); as unzippedString, with the debug line
// "unzipping failed".
std::optional<QString> unmangledString(const QString& reply);

} // namespace CBString
