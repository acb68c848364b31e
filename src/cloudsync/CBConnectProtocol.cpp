/*
 * Turns an identity and album data into the documents, bodies and requests of the web service.
 * cbConnectDocument puts the meta block and a data element into the common root; formBody then
 * scrambles a whole document for a form request, while the cover upload places an already
 * scrambled document beside the image in a multipart body. requestForAction chooses cache policy
 * and time-out by the action name, so it has to be given the same name that the document carries.
 */
#include "cloudsync/CBConnectProtocol.h"

#include "foundation/CBProduct.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/EscapedStrings.h"

namespace {

const QString kConnectXMLDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");

// The product's item tag ("music"); the comparison exists for the music product alone, so a
// worker that runs before a product is set (tests of the documents) still writes its tags.
QString cbConnectItemTag()
{
    const CBProduct* product = CBProduct::current();
    const QString tag = product ? product->baseXMLTag() : QString();
    return tag.isEmpty() ? QStringLiteral("music") : tag;
}

QString cbConnectDocument(const CBConnectIdentity& identity, const QString& action, const QString& data)
{
    return kConnectXMLDeclaration + QStringLiteral("<stashworks>")
           + CBConnectProtocol::makeXMLHeaderWithAction(identity, action) + data + QStringLiteral("</stashworks>");
}

// "<musicinfo><musiclist>" + items + "</musiclist></musicinfo>" inside `section`.
QString cbConnectSection(const QString& section, const QString& tag, const QString& items)
{
    // For section "deletes" and tag "music" the nesting is deletes, musicinfo, musiclist, then the
    // items. The items are not escaped here, so they must arrive as finished XML.
    return QStringLiteral("<%1><%2info><%2list>%3</%2list></%2info></%1>").arg(section, tag, items);
}

} // namespace

const QByteArray& CBConnectProtocol::multipartBoundary()
{
    // Written without the two hyphens that a separator line puts in front; the content type header
    // takes it as it stands.
    static const QByteArray boundary("---------------------------2dd40x71w95");
    return boundary;
}

QString CBConnectProtocol::makeXMLHeaderWithAction(const CBConnectIdentity& identity, const QString& action)
{
    // All seven values go in through one arg call. In a chain of single calls, a user name
    // containing "%7" would be taken for a place marker and receive the action.
    return QStringLiteral("<meta><appname>%1</appname><appversion>%2.%3.%4</appversion><platform>M</platform>"
                          "<user><name>%5</name><password>%6</password></user><action>%7</action></meta>")
        .arg(EscapedStrings::escapedXMLString(identity.appName), QString::number(identity.major),
             QString::number(identity.minor), QString::number(identity.build),
             EscapedStrings::escapedXMLString(identity.userName),
             EscapedStrings::escapedXMLString(identity.passwordDigest), EscapedStrings::escapedXMLString(action));
}

QString CBConnectProtocol::makeXMLHeaderForDirection(const CBConnectIdentity& identity, int direction)
{
    return makeXMLHeaderWithAction(identity, direction == 0 ? QStringLiteral("fetchup") : QStringLiteral("fetchdown"));
}

QString CBConnectProtocol::fetchDocument(const CBConnectIdentity& identity, const QString& action)
{
    return cbConnectDocument(identity, action, QStringLiteral("<data></data>"));
}

QString CBConnectProtocol::updateDocument(const CBConnectIdentity& identity, const QStringList& updateItemsXML,
                                          const QStringList& insertItemsXML, const QStringList& deleteHashes)
{
    const QString tag = cbConnectItemTag();
    QString deletes;
    // An entry without a hash would name no album. The hashes "a1" and "" give one item, and a
    // list of nothing but empty ones still yields the deletes section with an empty list.
    for (const QString& hash : deleteHashes)
        if (!hash.isEmpty())
            deletes += QStringLiteral("<%1><hash>%2</hash></%1>").arg(tag, EscapedStrings::escapedXMLString(hash));
    const QString data = QStringLiteral("<data>") + cbConnectSection(QStringLiteral("updates"), tag, updateItemsXML.join(QString()))
                         + cbConnectSection(QStringLiteral("inserts"), tag, insertItemsXML.join(QString()))
                         + cbConnectSection(QStringLiteral("deletes"), tag, deletes) + QStringLiteral("</data>");
    return cbConnectDocument(identity, QStringLiteral("update"), data);
}

std::optional<QString> CBConnectProtocol::coverDocument(const CBConnectIdentity& identity, const QString& hash)
{
    if (hash.isEmpty())
        return std::nullopt;
    const QString tag = cbConnectItemTag();
    // Unlike an update, the item sits directly in the data element, without a section around it:
    // data, musicinfo, musiclist, music, hash for the tag "music".
    const QString data = QStringLiteral("<data><%1info><%1list><%1><hash>%2</hash></%1></%1list></%1info></data>")
                             .arg(tag, EscapedStrings::escapedXMLString(hash));
    return cbConnectDocument(identity, QStringLiteral("uploadcover"), data);
}

std::optional<QByteArray> CBConnectProtocol::formBody(const QString& document)
{
    const std::optional<QString> scrambled = CBString::mangledString(document);
    if (!scrambled)
        return std::nullopt;
    // The scrambled text is Base64, plain ASCII: it goes unescaped ("+" stays a Base64 digit).
    return QByteArrayLiteral("&q=") + scrambled->toLatin1();
}

QNetworkRequest CBConnectProtocol::requestForAction(const CBConnectIdentity& identity, const QString& action)
{
    QNetworkRequest request(identity.endpoint);
    // No transfer time-out is set here, so the hard limit of CBConnectHTTP, 300 seconds, is what
    // ends an upload that hangs.
    if (action == QLatin1String("uploadcover"))
        return request; // cache and time-out as the platform has them; the multipart sets its type
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // PreferNetwork is Qt's nearest to "revalidate cached data": it asks the server whenever it
    // can, so a fetch never answers from a stale copy; "update" must never touch the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         action == QLatin1String("update") ? QNetworkRequest::AlwaysNetwork
                                                           : QNetworkRequest::PreferNetwork);
    // Milliseconds without any bytes moving: 240 seconds for "fetchcoverup", 180 for the others.
    // Both lie below the 300 seconds of CBConnectHTTP's hard limit, so a silent server is noticed
    // here first, while a reply that trickles on steadily is ended by the hard limit.
    request.setTransferTimeout(action == QLatin1String("fetchcoverup") ? 240 * 1000 : 180 * 1000);
    return request;
}

CBConnectMultipart CBConnectProtocol::multipartCoverBody(const QString& scrambledCoverDocument, const QString& fileName,
                                                        const QString& mimeType, const QByteArray& imageBytes)
{
    // Each part is this line, its header lines, an empty line, the content and a line feed. The
    // empty line ends the headers, hence the two line feeds after the last header of each part;
    // without it the content would be read as more headers.
    const QByteArray separator = QByteArrayLiteral("--") + multipartBoundary() + '\n';
    QByteArray body;
    // The extra 512 is a hint for the fixed lines, not a bound: a long document merely makes the
    // array grow.
    body.reserve(imageBytes.size() + 512);
    body += separator;
    body += "Content-Disposition: form-data; name=\"MAX_FILE_SIZE\"\n\n500000\n";
    body += separator;
    body += "Content-Disposition: form-data; name=\"q\"\n\n";
    body += scrambledCoverDocument.toUtf8() + '\n';
    body += separator;
    // A quotation mark or a line break in the file name would end the header line early.
    QByteArray name = fileName.toUtf8();
    // One character replaces one character, so a"b.jpg is sent as a_b.jpg.
    name.replace('"', '_').replace('\r', '_').replace('\n', '_');
    body += "Content-Disposition: form-data; name=\"picturefile\"; filename=\"" + name + "\"\n";
    QByteArray type = mimeType.toUtf8();
    type.replace('\r', ' ').replace('\n', ' ');
    body += "Content-Type: " + type + "\n\n";
    // Appended by length, so zero bytes inside the image do not cut it short.
    body += imageBytes;
    body += '\n';
    body += QByteArrayLiteral("--") + multipartBoundary() + QByteArrayLiteral("--\n");
    return {QByteArrayLiteral("multipart/form-data; boundary=") + multipartBoundary(), body};
}

QString CBConnectProtocol::imageMimeTypeForPath(const QString& path)
{
    // The extension is looked for anywhere in the path, and the first match in the order JPEG,
    // GIF, PNG decides: "a.png.jpg" gives image/jpeg.
    const QString lower = path.toLower();
    if (lower.contains(QLatin1String(".jpg")) || lower.contains(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.contains(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (lower.contains(QLatin1String(".png")))
        return QStringLiteral("image/png");
    return {};
}

QString CBConnectProtocol::uploadMimeTypeForPath(const QString& path)
{
    const QString type = imageMimeTypeForPath(path);
    return type.isEmpty() ? QStringLiteral("application/octet-stream") : type;
}
