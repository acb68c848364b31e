#pragma once

// XML property lists: dict (QVariantMap), array (QVariantList), string (QString), integer
// (qlonglong), real (double), true/false (bool), date (QDateTime, UTC), data (QByteArray).

#include <QString>
#include <QVariant>
#include <optional>

namespace CBPropertyList {

// Parses a property list document; nullopt with a message in `error` when it is malformed.
std::optional<QVariant> fromXml(const QByteArray& xml, QString* error = nullptr);
QByteArray toXml(const QVariant& root);

// Reads a file; nullopt with a message when it is missing or malformed. The file is left as it is.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
// Writes atomically: a crash mid-write leaves the old file whole. Creates missing folders.
bool writeFile(const QString& path, const QVariant& root, QString* error = nullptr);

} // namespace CBPropertyList
