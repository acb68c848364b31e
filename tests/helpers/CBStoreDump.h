#pragma once

// A store written out as comparable text, one line per value: "<object>.<key> = <value>", sorted.
// Objects are named by what survives a save and a reopen: numbered items by entity and UniqueID
// ("Album#3"), user fields by their own UniqueID, companions and search texts by their owner
// ("ItemDelegate(Album#3)"). Relationships list the names of what they lead to (to-many sorted);
// empty relationships are left out. A collectible's user-field blob is decoded: its dirty mark,
// cover size and each value are lines of their own.

#include <QSet>
#include <QString>
#include <QStringList>

class CBManagedObjectContext;

namespace CBStoreDump {

QStringList lines(CBManagedObjectContext* context);
QString dump(CBManagedObjectContext* context);
// The store file read with a coordinator of its own (read-only), with the program's model.
QString dumpStoreFile(const QString& storePath);
// The lines only one side holds: "- " before a line of `before`, "+ " before one of `after`;
// empty when both are the same.
QString difference(const QString& before, const QString& after);
// SQLite's integrity check of a store file, read-only: "ok" for a sound store, else its first
// complaint (or why the file could not be read).
QString integrityCheck(const QString& storePath);
// The keys (the part between the object's name and " = ") of the lines that differ.
QSet<QString> changedKeys(const QString& before, const QString& after);

} // namespace CBStoreDump
