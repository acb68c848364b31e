#pragma once

// Writes the delimited-text export as a stream of UTF-8 text (no byte-order mark, no header of
// its own) through CBStreamedFile: a temporary beside the target that finish() puts in its place.

#include "formats/CBStreamedFile.h"
#include "platform/CBObject.h"

#include <QString>

class CBTxtExportWriter : public CBObject, public CBStreamedFile
{
    CB_OBJECT(CBTxtExportWriter)

public:
    CBTxtExportWriter();
    // Starts the file at `path` (a leading "~" is the home folder).
    explicit CBTxtExportWriter(const QString& path);
    ~CBTxtExportWriter() override;

    // Appends the text as UTF-8.
    void writeString(const QString& text);

    // Finishes the file being written and starts one at `path`.
    void setFileURL(const QString& path);
};
