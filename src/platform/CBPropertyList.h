#pragma once

// XML property lists: dict (QVariantMap), array (QVariantList), string (QString), integer
// (qlonglong), real (double), true/false (bool), date (QDateTime, UTC), data (QByteArray).
//
// Dates are stored to the second ("yyyy-MM-ddTHH:mm:ssZ"). Characters that XML 1.0 cannot carry
// (control characters other than tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired
// surrogates) are left out of strings and keys, as every XML writer here does, so one odd character
// never keeps the rest from being written; a carriage return is written as a character reference
// so it survives exactly.

#include <QString>
#include <QVariant>
#include <optional>

namespace CBPropertyList {

// The largest property list read or written. A settings file is a few kilobytes; one far larger
// (grown by a fault, or made to stall the program) would cost many times its size in memory and
// minutes at every start, so it is refused, a file by its size before anything is read.
inline constexpr qint64 kMaxSize = 32 * 1024 * 1024;

// Parses a property list document; nullopt with a message (with its line) in `error` when it is
// malformed or larger than `maxSize` bytes.
std::optional<QVariant> fromXml(const QByteArray& xml, QString* error = nullptr, qint64 maxSize = kMaxSize);
// The document of a value; empty with a message in `error` when the value (or one inside it) is
// not a property-list value.
QByteArray toXml(const QVariant& root, QString* error = nullptr);

// The value as reading its written form gives it back (ints as qlonglong, floats as double, hashes
// as maps, string lists as lists, dates in UTC to the second); nullopt with a message when it
// cannot be written.
std::optional<QVariant> canonical(const QVariant& value, QString* error = nullptr);
// Whether two canonical values are the same property list: the same types all through and equal
// contents (a NaN is the same as a NaN, 0 is not -0). Integer 1 and true differ, as their written
// forms do.
bool same(const QVariant& a, const QVariant& b);

// Reads a file; nullopt with a message when it is missing, malformed or larger than `maxSize`
// bytes (then it is not read at all). The file is left as it is.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr, qint64 maxSize = kMaxSize);
// Writes atomically: a crash mid-write leaves the old file whole. Creates missing folders. A
// document larger than kMaxSize is refused, as reading it would be.
bool writeFile(const QString& path, const QVariant& root, QString* error = nullptr);

} // namespace CBPropertyList
