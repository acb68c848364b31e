/*
 * Turns an image search's XML reply into results, each with a description, a thumbnail address, a
 * full-size address and dimensions, and fetches the full-size picture on demand. Parsing fills
 * only the text fields; the download comes later, when a window asks for it. The window is then
 * told of progress by key, and by selector once the picture is in a temporary file whose path the
 * result holds.
 */
#include "lookup/CBSearchResultImage.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "network/CBWebImage.h"
#include "platform/CBSystemLog.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"

#include <QUrl>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

constexpr int kImageDownloadTimeoutSeconds = 30;

QString lastChildText(xmlNode* image, const char* name)
{
    return CBItem::lastStringForXPath(image, QString::fromLatin1(name));
}

} // namespace

CB_REGISTER_CLASS(CBSearchResultImage, CBSearchResult)
{
    using T = CBSearchResultImage;
    cls.addKey(QStringLiteral("imageUID"), &T::imageUID);
    cls.addKey(QStringLiteral("imageTitle"), &T::imageTitle);
    cls.addKey(QStringLiteral("thumbURL"), &T::thumbURL);
    cls.addKey(QStringLiteral("fullURL"), &T::fullURL);
    cls.addKey(QStringLiteral("fullFile"), &T::fullFile);
    cls.addKey(QStringLiteral("width"), &T::width);
    cls.addKey(QStringLiteral("height"), &T::height);
}

// Unparsable XML and a reply without images both give an empty list; only the first is logged.
// Query type and owner are ignored.
CBSearchResult::Results CBSearchResultImage::searchResultsFromXML(const QByteArray& xml, int, CBObject*)
{
    // The nodes read below belong to this document, so it must live until the loop ends. The
    // explicit UTF-8 overrides any encoding the XML declares.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root) {
        CBSystemLog(QStringLiteral("Error parsing XML: %1").arg(QString::fromUtf8(xml)));
        return {};
    }
    Results results;
    for (xmlNode* image : CBItem::nodesForXPath(root, QStringLiteral("images/image"))) {
        auto result = std::make_unique<CBSearchResultImage>();
        result->m_description = lastChildText(image, "description");
        result->m_thumbURL = lastChildText(image, "thumb");
        result->m_fullURL = lastChildText(image, "url");
        // Missing or non-numeric text becomes 0: " 640 " gives 640, "640px" gives 0.
        result->m_width = lastChildText(image, "width").trimmed().toInt();
        result->m_height = lastChildText(image, "height").trimmed().toInt();
        results.push_back(std::move(result));
    }
    return results;
}

QUrl CBSearchResultImage::imageRepresentation() const
{
    // The thumbnail's remote address wins; the local file counts only when that address is empty.
    return m_thumbURL.isEmpty() ? QUrl::fromLocalFile(m_thumbFile) : QUrl(m_thumbURL);
}

QUrl CBSearchResultImage::getFullNSURL() const
{
    return QUrl(m_fullURL);
}

void CBSearchResultImage::downloadImageWithSearchImagesController(CBObject* window)
{
    m_window = window;
    CBResultDownloads* downloads = CBResultDownloads::installed();
    // Without a network the window hears nothing, neither progress nor an end.
    if (!downloads) {
        CBDebugLog(QStringLiteral("No network for downloads; %1 not fetched").arg(m_fullURL));
        return;
    }
    // The callbacks hold the result weakly, so one that arrives after the result is gone does
    // nothing.
    std::weak_ptr<CBSearchResultImage*> alive = m_imageAlive;
    // Looks the window up at each call, so progress goes to the window set last, or nowhere when
    // it is null.
    auto windowOf = [alive]() -> CBObject* {
        const auto self = alive.lock();
        return self && *self ? (*self)->m_window : nullptr;
    };
    CBResultDownloads::Callbacks callbacks;
    callbacks.didReceiveResponse = [windowOf] {
        if (CBObject* w = windowOf()) {
            w->setValueForKey(0.0, QStringLiteral("sizeProgress"));
            w->setValueForKey(QStringLiteral("Downloading image..."), QStringLiteral("sizeValue"));
        }
    };
    callbacks.didUpdateProgress = [windowOf](double fraction) {
        if (CBObject* w = windowOf())
            w->setValueForKey(fraction, QStringLiteral("sizeProgress"));
    };
    callbacks.didFinish = [alive](const CBResultDownloads::Reply& reply) {
        const auto self = alive.lock();
        if (!self || !*self)
            return;
        CBSearchResultImage* result = *self;
        // An error page or a cut-off body is no picture: the window keeps waiting.
        const bool picture = CBWebImage::isImageReply(reply.failed, reply.httpStatus, reply.body);
        const CBApplication* application = CBApplication::sharedApplication();
        const QString path = application ? application->temporaryFile() : QString();
        if (!picture || path.isEmpty() || !CBWholeFile::write(path, reply.body)) {
            CBDebugLog(QStringLiteral("Error saving cover type: %1").arg(result->coverType));
            return;
        }
        // Set before the window is told, so its handler can already read the path.
        result->m_fullFile = path;
        if (result->m_window)
            result->m_window->performSelector(QStringLiteral("didFinishDownloading:"), {CBVariant(result)});
    };
    downloads->load(m_fullURL, kImageDownloadTimeoutSeconds, std::move(callbacks));
}
