#pragma once

// The envelope every request to the maker's XML web services travels in: the program's version,
// name and platform, the data-set version, the action and the connect revision. The user block
// (account name and password digest) is the cloud sync's; nothing here writes it yet.

class QString;

class CBTAVConnectXML
{
public:
    CBTAVConnectXML() = delete;

    // Action codes of the cover image search: the search itself, the report of a chosen image,
    // and the missing-barcode report.
    static constexpr int kActionSearchImages = 7;
    static constexpr int kActionImageLink = 8;
    static constexpr int kActionMissingBarcode = 10;

    // Appends "<stashworks><meta>…</meta>": version, application, platform, data-set version,
    // action name and revision. An action this program does not know gets an empty name; a
    // request for the user block is logged and the block left out.
    static void writeConnectXMLHeader(QString& xml, int action, bool includeUser);
    // Appends "</stashworks>".
    static void writeConnectXMLFooter(QString& xml);
    // "searchimages", "imagelink", "missingbarcode"; empty for other codes.
    static QString actionName(int action);
};
