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

// Parses a property list document; nullopt with a message (with its line) in `error` when it is
// malformed.
std::optional<QVariant> fromXml(const QByteArray& xml, QString* error = nullptr);
// The document of a value; empty with a message in `error` when the value (or one inside it) is
// not a property-list value.
QByteArray toXml(const QVariant& root, QString* error = nullptr);

// The value as reading its written form gives it back (ints as qlonglong, floats as double, hashes
// as maps, string lists as lists, dates in UTC to the second); nullopt with a message when it
// cannot be written.
std::optional<QVariant> canonical(const QVariant& value, QString* error = nullptr);

// Reads a file; nullopt with a message when it is missing or malformed. The file is left as it is.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
// Writes atomically: a crash mid-write leaves the old file whole. Creates missing folders.
bool writeFile(const QString& path, const QVariant& root, QString* error = nullptr);

} // namespace CBPropertyList
