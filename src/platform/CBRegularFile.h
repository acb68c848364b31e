#pragma once

// Opening a file the program reads from outside (an import file) only when it is a regular file.
// Opening a FIFO for reading waits for a writer, and a device may never end: the open itself is
// made without waiting, and anything but a regular file is refused before a byte is read.

#include <QString>

class QFile;

namespace CBRegularFile {

// Opens `file` (its fileName()) read-only; the open file no longer answers its name. False with a
// sentence for a person in `error` when nothing is there, when it is not a regular file (a
// folder, a FIFO, a device, a socket) or when it cannot be opened.
bool openForReading(QFile& file, QString* error);
// The same test without opening (a look at what lies at `path` now), for a window that refuses
// a path before it hands it on.
bool isRegularFile(const QString& path, QString* error);

} // namespace CBRegularFile
