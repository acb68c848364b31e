/*
 * Turns each text into UTF-8 bytes for the inherited streamed file; changing the path finishes the
 * current file before the next is opened.
 */
#include "formats/CBTxtExportWriter.h"

CB_REGISTER_CLASS(CBTxtExportWriter, CBObject) {}

CBTxtExportWriter::CBTxtExportWriter() = default;

CBTxtExportWriter::CBTxtExportWriter(const QString& path)
{
    open(path);
}

CBTxtExportWriter::~CBTxtExportWriter() = default;

void CBTxtExportWriter::writeString(const QString& text)
{
    append(text.toUtf8());
}

void CBTxtExportWriter::setFileURL(const QString& path)
{
    finish();
    open(path);
}
