#pragma once

// The requests of the web-collection comparison: the request documents, the scrambled form body,
// the multipart cover body and the request (cache policy, time-out) of each action.
// Stateless; safe on any thread.

#include "cloudsync/CBConnectIdentity.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <optional>

struct CBConnectMultipart
{
    QByteArray contentType; // "multipart/form-data; boundary=..."
    QByteArray body;
};

class CBConnectProtocol
{
public:
    // The multipart boundary of the cover upload.
    static const QByteArray& multipartBoundary();

    // The meta block of a request for `action`.
    static QString makeXMLHeaderWithAction(const CBConnectIdentity& identity, const QString& action);
    // The meta block of "fetchup" (0) or "fetchdown" (any other direction).
    static QString makeXMLHeaderForDirection(const CBConnectIdentity& identity, int direction);
    // "fetchup", "fetchdown" or "fetchcoverup": declaration, root, meta, an empty data element.
    static QString fetchDocument(const CBConnectIdentity& identity, const QString& action);
    // The "update" document: updates, inserts and deletes, each always written. Item XML is
    // inserted as given; hashes that are empty are left out.
    static QString updateDocument(const CBConnectIdentity& identity, const QStringList& updateItemsXML,
                                  const QStringList& insertItemsXML, const QStringList& deleteHashes);
    // The data element of "uploadcover" for one album; none for an empty hash (nothing is sent).
    static std::optional<QString> coverDocument(const CBConnectIdentity& identity, const QString& hash);
    // "&q=" and the scrambled document, as bytes; none when the document cannot be scrambled.
    static std::optional<QByteArray> formBody(const QString& document);
    // The POST to the identity's endpoint with the action's cache policy and time-out; form
    // content type for every action but "uploadcover" (the multipart sets its own).
    static QNetworkRequest requestForAction(const CBConnectIdentity& identity, const QString& action);
    // The LF-only multipart body of the cover upload around the scrambled cover document.
    static CBConnectMultipart multipartCoverBody(const QString& scrambledCoverDocument, const QString& fileName,
                                                 const QString& mimeType, const QByteArray& imageBytes);
    // "image/jpeg", "image/gif" or "image/png" from the lower-cased path; empty for none.
    static QString imageMimeTypeForPath(const QString& path);
    // The type sent when the path names none of those: the server gets bytes of unknown type
    // rather than a wrong claim.
    static QString uploadMimeTypeForPath(const QString& path);
};
