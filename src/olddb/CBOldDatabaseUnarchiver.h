#pragma once

#include "olddb/CBTypedStreamReader.h"

// The reader of a collection file of the previous generation: the typed-stream reader with the
// 21 class names of that generation read as their CBOld... classes.
class CBOldDatabaseUnarchiver : public CBTypedStreamReader
{
public:
    // initForReadingWithData:. Throws CBTypedStreamError when the bytes are no typed stream.
    explicit CBOldDatabaseUnarchiver(QByteArray data);

    // The names in the file and the classes they are read as, in table order.
    static const QList<std::pair<QString, QString>>& classNameSubstitutions();
};
