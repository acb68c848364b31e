#pragma once

// Applies an XSL stylesheet to an XML document with libxslt. Documents come from item data and
// stylesheets from template folders the user may fill, or receive from someone else, so neither
// may reach the network, load a DTD, substitute entities or write files, and a stylesheet reads
// files (itself, its imports and includes, document()) only inside its template's folder, after
// symbolic links: every parse and transform here runs that way. A transform also runs with
// bounds far above what a details page takes: a budget of instructions and XPath steps, so that a
// template that would run for hours is stopped after a few seconds, and a budget of memory (held
// by the stylesheet's parse and transform), so that one that would grow a string or tree to
// gigabytes is stopped before it takes them. The bounds follow the document: a fixed floor (64
// MiB), or a fixed multiple of the document's size when that is larger, so an album of 100,000
// tracks renders and a template that doubles a string is stopped at a small item's floor.

#include <QString>

class QByteArray;

class CBXSLT
{
public:
    // How a transform ended: done, failed (a file missing or not parsing, the transform's own
    // error, a read outside the folder), stopped at its time bound or at its memory bound.
    enum class Outcome
    {
        Done,
        Failed,
        Stopped,
        TooLarge,
    };

    // The transform's result as text; null when either argument is missing, a file does not parse
    // or the transform fails or is stopped. The stylesheet's own folder is the folder it may read.
    static QString resultOfApplyingXSLT(const QString& xslPath, const QByteArray& xmlDocument,
                                        Outcome* outcome = nullptr);
    // The result written to `outputPath` as UTF-8; false, with a system-log line, when no path is
    // given, the transform gives nothing or the file cannot be written.
    static bool applyXSLT(const QString& xslPath, const QByteArray& xmlDocument, const QString& outputPath);

    // The path of the XSL file a document's xml-stylesheet instruction names by a file address
    // (percent escapes and character references resolved); null for none or another scheme.
    static QString stylesheetPathOfDocument(const QByteArray& xmlDocument);
    // A details document rendered through the stylesheet its instruction names; null when it
    // names none or the transform fails or is stopped. `baseFolder` gets the folder the page's
    // relative names resolve in: the document's metadata/baseurl (the template's root) when it is a
    // file address holding the XSL file, else the XSL's folder. That folder is also the one the
    // stylesheet may read; the document itself is read from memory.
    static QString renderDocument(const QByteArray& xmlDocument, QString* baseFolder = nullptr,
                                  Outcome* outcome = nullptr);

    // The fixed floor of the memory bound from now on (0: the standard one), so that a test can
    // stop our own templates on a small item.
    static void setMemoryFloorForTesting(qint64 bytes);
};
