#pragma once

// The music product's XML-parsing rows and the per-load-context row lists that drive every load
// of a music object from XML (online details and updates, search results, the own XML file, cloud
// items, compositions, persons, discs, tracks and headers).

#include <QList>
#include <QStringList>

struct _CBXMLParsingMetadata;

// The constant rows, in registration order; they live for the whole process.
const _CBXMLParsingMetadata* CBMusicXMLParsingRows();
int CBMusicXMLParsingRowCount();

// A new list of row keys for a load context (query type), in the order the loader applies them;
// empty for a context that has no list (8 and 43 among them), so such a load applies no rows.
QStringList CBMusicXMLParsingKeysForType(int queryType);

// The load contexts of each row list, one entry per list (contexts that share a list share an
// entry, e.g. 7 and 26).
QList<QList<int>> CBMusicXMLParsingLoadContexts();
