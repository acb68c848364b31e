/*
 * Builds request envelopes as text, posts them and reads the outcome out of replies. A request
 * string is made by writeConnectXMLHeader, then the request's own elements, then
 * writeConnectXMLFooter; the order matters because the header opens the root element that the
 * footer closes. sendTAVXML scrambles and posts the finished string, and parseResult takes a
 * reply's text. The class keeps no state: version, names and account are read from the application
 * and the account manager when the header is written.
 */
#include "lookup/CBTAVConnectXML.h"

#include "cloudsync/CBAccountManager.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/EscapedStrings.h"
#include "network/CBURLConnection.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>

QString CBTAVConnectXML::actionString(int action)
{
    // Code 6 has no case and falls to the default, so the header writes an empty action element
    // for it.
    switch (action) {
    case 0:
        return QStringLiteral("init");
    case 1:
        return QStringLiteral("getsyncstate");
    case 2:
        return QStringLiteral("getsyncchunk");
    case 3:
        return QStringLiteral("update");
    case 4:
        return QStringLiteral("delete");
    case 5:
        return QStringLiteral("uploadcover");
    case kActionSearchImages:
        return QStringLiteral("searchimages");
    case kActionImageLink:
        return QStringLiteral("imagelink");
    case 9:
        return QStringLiteral("missingisbn");
    case kActionMissingBarcode:
        return QStringLiteral("missingbarcode");
    case 11:
        return QStringLiteral("formats");
    default:
        return QString();
    }
}

void CBTAVConnectXML::writeConnectXMLHeader(QString& xml, int action, bool includeUser)
{
    // Either pointer may be null; the numbers then become 0 and the name empty, so the envelope
    // keeps its full set of elements, with a version of 0.0.0 when there is no application.
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    xml += QLatin1String("<stashworks><meta>");
    xml += QStringLiteral("<appversion>%1.%2.%3</appversion>")
               .arg(application ? application->majorNumber() : 0)
               .arg(application ? application->minorNumber() : 0)
               .arg(application ? application->buildNumber() : 0);
    xml += QStringLiteral("<application>%1</application>").arg(delegate ? delegate->applicationName().toLower() : QString());
    xml += QLatin1String("<platform>M</platform>");
    xml += QStringLiteral("<datasetversion>%1</datasetversion>").arg(delegate ? delegate->dataSetVersion() : 0);
    if (includeUser) {
        const CBAccountManager& account = CBAccountManager::sharedManager();
        // Without a password there is nothing honest to digest: the request goes without a user.
        if (account.signedIn()) {
            xml += QLatin1String("<user>");
            // The name is free text, and an unescaped "&" or "<" in it would break the XML.
            xml += QStringLiteral("<name>%1</name>").arg(EscapedStrings::escapedXMLString(account.tavuserName()));
            xml += QStringLiteral("<password>%1</password>").arg(account.passwordDigest());
            xml += QLatin1String("</user>");
        } else {
            CBDebugLog(QStringLiteral("Not signed in; the request goes without a user"));
        }
    }
    xml += QStringLiteral("<action>%1</action>").arg(actionString(action));
    xml += QStringLiteral("<revision>%1</revision>").arg(delegate ? delegate->connectRevision() : 0);
    xml += QLatin1String("</meta>");
}

void CBTAVConnectXML::writeConnectXMLFooter(QString& xml)
{
    xml += QLatin1String("</stashworks>");
}

std::unique_ptr<CBURLConnection> CBTAVConnectXML::sendTAVXML(const QString& xml, const QUrl& url,
                                                             CBURLConnectionDelegate* delegate)
{
    const std::optional<QString> scrambled = CBString::mangledString(xml);
    if (!scrambled) {
        CBDebugLog(QStringLiteral("The request could not be scrambled; nothing sent"));
        return nullptr;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // The limit counts time without progress: the transfer is aborted when no bytes move for 240
    // seconds, so a slow but steady reply may take longer.
    request.setTransferTimeout(240 * 1000);
    // The body is a single form field, "q", so it is declared as form data.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The scrambled text is plain ASCII: characters and bytes are the same count.
    return CBURLConnection::connectionWithPost(request, (QStringLiteral("q=") + *scrambled).toUtf8(), delegate);
}

namespace {

// The text of the last child element of `parent` named `name`; empty when there is none.
QString cbConnectChildText(xmlNode* parent, const char* name)
{
    // Each match overwrites the one before, so a later empty element wins too:
    // <code>1</code><code></code> gives an empty text.
    QString text;
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST name) != 0)
            continue;
        // libxml2 returns a fresh copy holding the text of the element and its descendants; it has
        // to be released with xmlFree.
        xmlChar* content = xmlNodeGetContent(child);
        text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
        xmlFree(content);
    }
    return text;
}

} // namespace

std::optional<QVariantMap> CBTAVConnectXML::parseResult(const QString& reply)
{
    const QByteArray bytes = reply.toUtf8();
    // The pointer frees the document on every return path. The root and response nodes below
    // belong to it and must not be kept beyond this method.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        bytes.isEmpty() ? nullptr
                        : xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root) {
        CBSystemLog(QStringLiteral("Error parsing XML: %1").arg(reply));
        return std::nullopt;
    }
    QVariantMap result{{QStringLiteral("xml"), reply}};
    // A well-formed reply with another root, or without a response element, still counts as a
    // result but holds only "xml"; callers must check that "isError" is present before relying on
    // it.
    if (xmlStrcmp(root->name, BAD_CAST "stashworks") != 0)
        return result;
    xmlNode* response = nullptr;
    // The loop runs to the end without a break, so the last response element is the one used.
    for (xmlNode* child = root->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST "response") == 0)
            response = child;
    if (!response)
        return result;
    // The parser has already resolved one level of entities; this decodes a second. "&amp;lt;" in
    // the reply reaches here as "&lt;" and ends as "<".
    const auto outcome = [response](const char* name) {
        const QString text = EscapedStrings::stringByDecodingHTMLEntities(cbConnectChildText(response, name));
        return text.isEmpty() ? QStringLiteral("0") : text;
    };
    // Both values are stored as text, so a reply without these elements reads "0" and not a
    // number.
    result.insert(QStringLiteral("isError"), outcome("iserror"));
    result.insert(QStringLiteral("returnCode"), outcome("code"));
    return result;
}
