#pragma once

// Applies an XSL stylesheet to an XML document with libxslt. Documents come from item data and
// stylesheets from template folders the user may fill, so neither may reach the network, load a
// DTD, substitute entities or write files: every parse and transform here runs with those off.

#include <QString>

class QByteArray;

class CBXSLT
{
public:
    // The transform's result as text; null when either argument is missing, a file does not parse
    // or the transform fails.
    static QString resultOfApplyingXSLT(const QString& xslPath, const QByteArray& xmlDocument);
    // The result written to `outputPath` as UTF-8; false, with a system-log line, when no path is
    // given, the transform gives nothing or the file cannot be written.
    static bool applyXSLT(const QString& xslPath, const QByteArray& xmlDocument, const QString& outputPath);

    // The path of the XSL file a document's xml-stylesheet instruction names by a file address
    // (percent escapes and character references resolved); null for none or another scheme.
    static QString stylesheetPathOfDocument(const QByteArray& xmlDocument);
    // A details document rendered through the stylesheet its instruction names; null when it
    // names none or the transform fails. `baseFolder` gets the folder the page's relative names
    // resolve in: the document's metadata/baseurl when it is a file address, else the XSL's folder.
    static QString renderDocument(const QByteArray& xmlDocument, QString* baseFolder = nullptr);
};
