#pragma once

// The envelope every request to the maker's XML web services travels in: the program's version,
// name and platform, the data-set version, the user block (the signed-in account's name and
// password digest), the action and the connect revision.
// Also the sender of such an envelope and the reader of the reply's outcome.

#include <QVariantMap>

#include <memory>
#include <optional>

class CBURLConnection;
class CBURLConnectionDelegate;
class QString;
class QUrl;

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
    // user block when asked for, action name and revision. An action this program does not know
    // gets an empty name; a user block asked for while no account is signed in is logged and
    // left out.
    static void writeConnectXMLHeader(QString& xml, int action, bool includeUser);
    // Appends "</stashworks>".
    static void writeConnectXMLFooter(QString& xml);
    // The action's text: "init" (0), "getsyncstate", "getsyncchunk", "update", "delete",
    // "uploadcover" (5), "searchimages" (7), "imagelink", "missingisbn", "missingbarcode",
    // "formats" (11); empty for any other code.
    static QString actionString(int action);

    // Posts the envelope scrambled, as "q=" and the scrambled text, with a 240 s time-out; the
    // delegate gets the reply body. Null (logged) when the text cannot be scrambled.
    static std::unique_ptr<CBURLConnection> sendTAVXML(const QString& xml, const QUrl& url,
                                                       CBURLConnectionDelegate* delegate);
    // The reply's outcome: "xml" (the reply text) and, when the last /stashworks/response is
    // there, "isError" and "returnCode" (its iserror and code texts, entities decoded, "0" when
    // missing or empty). Nothing for a reply that is not XML (logged); no network, DTD or entity
    // is ever fetched.
    static std::optional<QVariantMap> parseResult(const QString& reply);
};
