/*
 * Builds the XML requests of the sync protocol, sends them and turns the replies into response and
 * meta values. A request starts with the meta block, gets its own payload and is then closed; for
 * the network it is scrambled, posted, and its reply unscrambled before parsing. If a transport is
 * installed, it takes the place of both scrambling and network and deals in plain XML. Both
 * sending functions block and report through their completion before they return. The transport
 * and the time-out override are process-wide, so they are guarded for use from several threads.
 */
#include "cloudsync/TAVSyncService.h"

#include "cloudsync/CBConnectHTTP.h"
#include "cloudsync/TAVSyncXML.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/EscapedStrings.h"
#include "foundation/MD5.h"
#include "platform/CBSystemLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace {

// Limits both a query's network transfer and the wait for an installed transport. Cover uploads
// over the network do not use it.
constexpr int kTAVSyncExchangeTimeoutMilliseconds = 10 * 1000;
// The Content-Type header carries this text as it is, while each delimiter line in the body puts
// two more dashes before it. Header and body must use the same constant or the parts cannot be
// told apart.
const QByteArray kTAVSyncCoverBoundary = QByteArrayLiteral("---------------------------2dd40x71w95");

// Zero or less means no override. Atomic because sync threads read it while another thread may set
// it.
std::atomic<int> g_tavSyncExchangeTimeoutOverride{0};
std::mutex g_tavSyncTransportMutex;
TAVSyncTransport g_tavSyncTransport;

// Returns a copy, so the lock is not held while the transport runs. An exchange under way keeps
// its own copy even if the transport is replaced meanwhile.
TAVSyncTransport tavSyncTransport()
{
    const std::lock_guard<std::mutex> lock(g_tavSyncTransportMutex);
    return g_tavSyncTransport;
}

// Failures made on this side use code 1, except the refused cover type, which uses 123.
TAVSyncResponse tavSyncFailure(int code, const QString& message)
{
    return TAVSyncResponse::responseWithIsError(true, code, message);
}

TAVSyncResponse tavSyncInvalidXML()
{
    return tavSyncFailure(1, QStringLiteral("Invalid XML received"));
}

TAVSyncResponse tavSyncCancelled()
{
    return tavSyncFailure(1, QStringLiteral("The request was cancelled."));
}

// Hands the exchange to the test transport and returns once it has answered. A transport that
// answers later is waited for (the caller relies on the completion having run), but no longer
// than an exchange may take; a late answer after that is dropped.
void tavSyncExchangeThroughTransport(const TAVSyncTransport& transport, const TAVSyncExchange& exchange,
                                     const TAVSyncParameters& parameters, const TAVSyncCompletion& completion,
                                     CBConnectHTTPCancel* cancel = nullptr)
{
    // A request cancelled beforehand never reaches the transport, but its completion still runs,
    // as the caller waits for an outcome.
    if (cancel && cancel->isCancelled()) {
        completion(QString(), tavSyncCancelled());
        return;
    }
    // Lives on the heap, shared with the callback, because a transport may keep that callback
    // after this function has returned. `given` lets one outcome through; `loop` is set only while
    // the wait below is running.
    struct Answer
    {
        bool given = false;
        QEventLoop* loop = nullptr;
    };
    const auto answer = std::make_shared<Answer>();
    transport(exchange, parameters, [answer, completion](const QString& decodedReply, const TAVSyncResponse& response) {
        if (answer->given)
            return;
        // Set before the completion runs, so a second answer arriving from inside it is dropped
        // too.
        answer->given = true;
        completion(decodedReply, response);
        if (answer->loop)
            answer->loop->quit();
    });
    // The transport answered during the call itself, so no event loop is needed.
    if (answer->given)
        return;
    QEventLoop loop;
    answer->loop = &loop;
    // The loop is the timer's context object: if the answer comes first, the timer goes with the
    // loop and cannot fire into a dead one.
    QTimer::singleShot(TAVSyncService::exchangeTimeoutMilliseconds(), &loop, &QEventLoop::quit);
    // The handler refers to the loop on this stack, so it has to be taken out again below before
    // the loop goes out of scope.
    if (cancel)
        cancel->setAbort([&loop] { loop.quit(); });
    // With a cancel object, user input is let through so that the user can still act during the
    // wait. Without one, input is held back until the wait ends, so no click can start other work
    // in the middle of the exchange.
    loop.exec(cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (cancel)
        cancel->setAbort({});
    // A late callback finds null here and does not touch the destroyed loop.
    answer->loop = nullptr;
    if (!answer->given) {
        // Marks the exchange as answered, so whatever the transport sends from now on is ignored.
        // A cancel and a time-out both end the loop without an answer; the cancel flag tells them
        // apart.
        answer->given = true;
        const bool cancelled = cancel && cancel->isCancelled();
        completion(QString(), cancelled ? tavSyncCancelled() : tavSyncFailure(1, QStringLiteral("The request timed out.")));
    }
}

// The part's file name as a header value: a quotation mark or line break would end it early.
QByteArray tavSyncCoverFileName(const QString& coverPath)
{
    // Only the last path component is sent, not the local folders. A file named a"b.png goes out
    // as a_b.png.
    QString name = QFileInfo(coverPath).fileName();
    for (QChar& character : name)
        if (character == u'"' || character == u'\r' || character == u'\n')
            character = u'_';
    return name.toUtf8();
}

} // namespace

// Leaves the data element open: the caller appends its payload and must then call closeXMLTags, or
// the document is not well-formed.
QString TAVSyncService::xmlWithMetaAction(const QString& action, const TAVSyncParameters& parameters)
{
    QString xml;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
    xml += QStringLiteral("<stashworks><meta>");
    xml += QStringLiteral("<action>") + action + QStringLiteral("</action>");
    xml += QStringLiteral("<appversion>") + parameters.appVersion + QStringLiteral("</appversion>");
    xml += QStringLiteral("<datasetversion>%1</datasetversion>").arg(parameters.dataSetVersion);
    xml += QStringLiteral("<os>osx</os>");
    xml += QStringLiteral("<user><name>") + escapeXML(parameters.username) + QStringLiteral("</name>");
    // The password goes out as the MD5 hex digest of its UTF-8 bytes, so it needs no escaping,
    // unlike the user name.
    xml += QStringLiteral("<password>") + MD5::MD5DigestHex(parameters.password.toUtf8())
           + QStringLiteral("</password></user>");
    xml += QStringLiteral("</meta><data>");
    return xml;
}

void TAVSyncService::closeXMLTags(QString& xml)
{
    xml += QStringLiteral("</data></stashworks>");
}

QString TAVSyncService::escapeXML(const QString& text)
{
    return EscapedStrings::escapedXMLString(text);
}

QString TAVSyncService::usescapeXML(const QString& text)
{
    return EscapedStrings::escapedXMLString(text);
}

std::optional<QString> TAVSyncService::mangleString(const QString& text)
{
    return CBString::mangledString(text);
}

std::optional<QString> TAVSyncService::unMangleString(const QString& text)
{
    return CBString::unmangledString(text);
}

// Text that does not fit the pattern gives an invalid QDateTime, so callers have to check
// isValid() before relying on it.
QDateTime TAVSyncService::formatServerDate(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A non-zero iserror makes the reply an error, whatever its code says. A reply without a response
// element under the root counts as invalid XML, so an unrelated document cannot pass for a
// success.
TAVSyncResponse TAVSyncService::parseResponse(const QString& decodedReply)
{
    const TAVSyncXMLDocument document(decodedReply);
    const _xmlNode* response = TAVSyncXMLDocument::firstChild(document.root(), "response");
    if (!response)
        return tavSyncInvalidXML();
    return TAVSyncResponse::responseWithIsError(TAVSyncXMLDocument::childInteger(response, "iserror") != 0,
                                                TAVSyncXMLDocument::childInteger(response, "code"),
                                                TAVSyncXMLDocument::childText(response, "message"));
}

// Without a meta element the result keeps its default values; there is no separate error, so check
// the reply with parseResponse first.
TAVSyncMeta TAVSyncService::parseMeta(const QString& decodedReply)
{
    TAVSyncMeta meta;
    const TAVSyncXMLDocument document(decodedReply);
    const _xmlNode* element = TAVSyncXMLDocument::firstChild(document.root(), "meta");
    if (!element)
        return meta;
    const _xmlNode* user = TAVSyncXMLDocument::firstChild(element, "user");
    meta.userID = TAVSyncXMLDocument::childText(user, "id");
    meta.userName = TAVSyncXMLDocument::childText(user, "name");
    meta.action = TAVSyncXMLDocument::childText(element, "action");
    meta.clearCount = TAVSyncXMLDocument::childInteger(element, "clearcount");
    // The sync run expects this to be its own count plus one after an upload. With a count of 40,
    // a reply of 41 follows on, while 43 means others changed the cloud and leads to a second
    // download.
    meta.updateCount = TAVSyncXMLDocument::childInteger(element, "updatecount");
    meta.time = formatServerDate(TAVSyncXMLDocument::childText(element, "time"));
    // Becomes the afterusn of the next chunk request. The run stops with an error if it is not
    // higher than the one just sent, which would otherwise repeat the same request endlessly.
    meta.chunkHighUSN = TAVSyncXMLDocument::childInteger(element, "chunkhighusn");
    return meta;
}

// Asks what has changed since the caller's last known update count.
QString TAVSyncService::syncStateRequest(const TAVSyncParameters& parameters)
{
    QString xml = xmlWithMetaAction(QStringLiteral("getsyncstate"), parameters);
    xml += QStringLiteral("<afterusn>%1</afterusn>").arg(parameters.lastUpdateCount);
    closeXMLTags(xml);
    return xml;
}

// Asks for one chunk of changes after the position afterUSN, with max as the chunk size. The
// download loop calls it again with each reply's high mark until it reaches the server's count.
QString TAVSyncService::syncChunkRequest(const TAVSyncParameters& parameters, int afterUSN, int max)
{
    QString xml = xmlWithMetaAction(QStringLiteral("getsyncchunk"), parameters);
    xml += QStringLiteral("<afterusn>%1</afterusn><max>%2</max>").arg(afterUSN).arg(max);
    closeXMLTags(xml);
    return xml;
}

QString TAVSyncService::updateRequest(const TAVSyncParameters& parameters, const QString& itemCloudXML)
{
    const QString& info = parameters.xmlInfoTagName;
    const QString& list = parameters.xmlListTagName;
    QString xml = xmlWithMetaAction(QStringLiteral("update"), parameters);
    xml += QStringLiteral("<updates><%1><%2>").arg(info, list);
    // Appended on its own rather than passed to arg(), so a percent sign and digit in an item's
    // text is not taken for a placeholder. It goes in unescaped and must already be XML.
    xml += itemCloudXML;
    xml += QStringLiteral("</%2></%1></updates>").arg(info, list);
    closeXMLTags(xml);
    return xml;
}

// Puts every GUID of the list into one request; the sync run splits longer lists beforehand to the
// size the server gave.
QString TAVSyncService::deleteRequest(const TAVSyncParameters& parameters, const QStringList& guids)
{
    const QString& info = parameters.xmlInfoTagName;
    const QString& list = parameters.xmlListTagName;
    const QString& item = parameters.xmlTagName;
    QString xml = xmlWithMetaAction(QStringLiteral("delete"), parameters);
    xml += QStringLiteral("<deletes><%1><%2>").arg(info, list);
    for (const QString& guid : guids)
        xml += QLatin1Char('<') + item + QStringLiteral("><hash>") + guid + QStringLiteral("</hash></") + item
               + QLatin1Char('>');
    xml += QStringLiteral("</%2></%1></deletes>").arg(info, list);
    closeXMLTags(xml);
    return xml;
}

QString TAVSyncService::uploadCoverRequest(const TAVSyncParameters& parameters, const QString& guid)
{
    const QString& info = parameters.xmlInfoTagName;
    const QString& list = parameters.xmlListTagName;
    const QString& item = parameters.xmlTagName;
    QString xml = xmlWithMetaAction(QStringLiteral("uploadcover"), parameters);
    // The GUID is joined between two templates, which open and close the same three elements in
    // mirrored order.
    xml += QStringLiteral("<%1><%2><%3><hash>").arg(info, list, item) + guid
           + QStringLiteral("</hash></%3></%2></%1>").arg(info, list, item);
    closeXMLTags(xml);
    return xml;
}

// An empty result means the type is not supported: the sync run then skips loading the image and
// uploadCoverForQuery refuses it. Since case counts, front.PNG gives an empty result.
QString TAVSyncService::contentTypeForCoverPath(const QString& coverPath)
{
    // Plain substrings, case-sensitive, in this order: the service knows these three types.
    if (coverPath.contains(QLatin1String(".jpg")) || coverPath.contains(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (coverPath.contains(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (coverPath.contains(QLatin1String(".png")))
        return QStringLiteral("image/png");
    return {};
}

// Makes two parts, the scrambled request as "q" and the raw image as "picturefile". The caller
// must send the returned contentType as the header, since it names the boundary used in the body.
TAVSyncService::Multipart TAVSyncService::coverUploadBody(const QString& scrambledRequest, const QString& coverPath,
                                                          const QString& contentType, const QByteArray& coverData)
{
    Multipart multipart;
    multipart.contentType = QByteArrayLiteral("multipart/form-data; boundary=") + kTAVSyncCoverBoundary;
    QByteArray& body = multipart.body;
    body += "--" + kTAVSyncCoverBoundary + "\n";
    body += "Content-Disposition: form-data; name=\"q\"\n";
    body += "\n";
    body += scrambledRequest.toUtf8() + "\n";
    body += "--" + kTAVSyncCoverBoundary + "\n";
    body += "Content-Disposition: form-data; name=\"picturefile\"; filename=\"" + tavSyncCoverFileName(coverPath)
            + "\"\n";
    body += "Content-Type: " + contentType.toUtf8() + "\n";
    body += "\n";
    body += coverData;
    // The line break before the dashes ends the image data, and the two dashes after the boundary
    // mark the end of the whole body.
    body += "\n--" + kTAVSyncCoverBoundary + "--\n";
    return multipart;
}

// Blocks until there is an outcome and has run the completion by the time it returns, so callers
// may let it capture their local variables by reference.
void TAVSyncService::getResultXMLForQuery(const QString& query, const TAVSyncParameters& parameters,
                                          const TAVSyncCompletion& completion, CBConnectHTTPCancel* cancel)
{
    if (const TAVSyncTransport transport = tavSyncTransport()) {
        TAVSyncExchange exchange;
        exchange.requestXML = query;
        tavSyncExchangeThroughTransport(transport, exchange, parameters, completion, cancel);
        return;
    }

    const std::optional<QString> scrambled = mangleString(query);
    QByteArray replyBody;
    QString connectionError;
    // If scrambling fails nothing is sent, and with no reply and no connection error the outcome
    // below is "Server error".
    if (scrambled) {
        QNetworkRequest request(parameters.syncURL);
        // Qt has no "reload and revalidate": PreferNetwork asks the server whenever it can.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        request.setTransferTimeout(exchangeTimeoutMilliseconds());
        // The form type Qt would fill in anyway (with a warning); the bytes sent are the same.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        // The scrambled text is Base64 and goes as it is: a "+" in it is a digit, not a space.
        const QByteArray body = QByteArrayLiteral("q=") + scrambled->toUtf8();
        QElapsedTimer clock;
        clock.start();
        const CBConnectHTTPResult result = CBConnectHTTP::post(request, body, cancel);
        CBSystemLog(QStringLiteral("Request time %1").arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 6));
        // A body cut short by a failed transfer is not the server's reply.
        if (result.error)
            connectionError = result.error->description;
        else
            replyBody = result.body;
    }

    const QString replyText = QString::fromUtf8(replyBody);
    // A reply that cannot be unscrambled leaves this empty, which the choice below tells apart
    // from no reply at all.
    const QString decoded = replyText.isEmpty() ? QString() : unMangleString(replyText).value_or(QString());
    TAVSyncResponse response;
    // The most telling source wins: a decoded reply is parsed, an undecodable one becomes the
    // error message itself, then comes the connection error. If the server answers with the plain
    // text "Down for maintenance" and it does not unscramble, the caller gets code 1 with that
    // text.
    if (!decoded.isEmpty())
        response = parseResponse(decoded);
    else if (!replyText.isEmpty())
        response = tavSyncFailure(1, replyText);
    else if (!connectionError.isEmpty())
        response = tavSyncFailure(1, connectionError);
    else
        response = tavSyncFailure(1, QStringLiteral("Server error"));
    completion(decoded, response);
}

void TAVSyncService::uploadCoverForQuery(const QString& query, const QString& coverPath, const QByteArray& coverData,
                                         const TAVSyncParameters& parameters, const TAVSyncCompletion& completion)
{
    const QString contentType = contentTypeForCoverPath(coverPath);
    // Checked before the transport is looked up, so an unsupported type is refused the same way
    // with or without one.
    if (contentType.isEmpty()) {
        completion(QString(), tavSyncFailure(123, QStringLiteral("Invalid mime type for current image")));
        return;
    }
    if (const TAVSyncTransport transport = tavSyncTransport()) {
        TAVSyncExchange exchange;
        exchange.requestXML = query;
        exchange.isCoverUpload = true;
        exchange.coverPath = coverPath;
        exchange.coverData = coverData;
        tavSyncExchangeThroughTransport(transport, exchange, parameters, completion);
        return;
    }

    const std::optional<QString> scrambled = mangleString(query);
    if (!scrambled) {
        completion(QString(), tavSyncInvalidXML());
        return;
    }
    const Multipart multipart = coverUploadBody(*scrambled, coverPath, contentType, coverData);
    // The platform's cache policy and no transfer time-out of its own (CBConnectHTTP's overall
    // limit still ends a server that never answers).
    QNetworkRequest request(parameters.syncURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, multipart.contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(int(multipart.body.size())));
    const CBConnectHTTPResult result = CBConnectHTTP::post(request, multipart.body);
    // A failed transfer drops the body, so it ends as "Invalid XML received", as does a reply that
    // cannot be decoded. Unlike a query, an upload does not pass on the connection error or the
    // raw reply text.
    const QString replyText = result.error ? QString() : QString::fromUtf8(result.body);
    const QString decoded = replyText.isEmpty() ? QString() : unMangleString(replyText).value_or(QString());
    completion(decoded, decoded.isEmpty() ? tavSyncInvalidXML() : parseResponse(decoded));
}

// Applies to exchanges that read the limit afterwards; zero or less brings back the default.
void TAVSyncService::setExchangeTimeoutForTesting(int milliseconds)
{
    g_tavSyncExchangeTimeoutOverride = milliseconds;
}

int TAVSyncService::exchangeTimeoutMilliseconds()
{
    // Read once, so the test and the returned value agree even if another thread changes the
    // override in between. An override of 50 gives 50, and 0 gives 10000.
    const int overridden = g_tavSyncExchangeTimeoutOverride.load();
    return overridden > 0 ? overridden : kTAVSyncExchangeTimeoutMilliseconds;
}

// An empty transport sends later exchanges over the network again.
void TAVSyncService::setTransportForTesting(TAVSyncTransport transport)
{
    const std::lock_guard<std::mutex> lock(g_tavSyncTransportMutex);
    g_tavSyncTransport = std::move(transport);
}
