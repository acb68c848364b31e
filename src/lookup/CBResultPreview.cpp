/*
 * Builds the page shown for a lookup result and looks after the cover pictures downloaded from it.
 * A result with details becomes an XML document that names the template's stylesheet; one without
 * becomes a small HTML page, and CBShowPreviewPage picks the view's method by the page's type. A
 * cover passes through two steps tied together by the download's metadata:
 * CBPreviewDownloadDestination notes the path, and CBTakePreviewDownload later reads it back,
 * checks the file and hands it to the result. libxml objects are held by owners that free them on
 * early returns too.
 */
#include "lookup/CBResultPreview.h"

#include "foundation/CBDebugger.h"
#include "foundation/EscapedStrings.h"
#include "foundation/NSFileManagerAdditions.h"
#include "lookup/CBSearchResult.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBWebView.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "shell/CBURLDownload.h"

#include <QDir>
#include <QFile>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace {

struct XmlDocFree
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDocument parseXML(const QByteArray& xml)
{
    // Recovery mode builds a tree from damaged XML where it can, so a document may come back
    // without a root element and callers must check for one. NONET keeps the parser from fetching
    // anything over the network.
    return XmlDocument(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8",
                                     XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The text of the last node the path finds from the root element, as XML; empty when none.
QString lastMatchAsXML(xmlDoc* document, const QString& xpath)
{
    xmlNode* root = xmlDocGetRootElement(document);
    if (!root)
        return QString();
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> context(xmlXPathNewContext(document), xmlXPathFreeContext);
    if (!context)
        return QString();
    // Relative paths start at the root element, so "musiclist" finds a child of the root and the
    // root's own name must not be in the path.
    context->node = root;
    const QByteArray path = xpath.toUtf8();
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.constData()), context.get()), xmlXPathFreeObject);
    if (!found || !found->nodesetval || found->nodesetval->nodeNr == 0)
        return QString();
    xmlNode* node = found->nodesetval->nodeTab[found->nodesetval->nodeNr - 1];
    std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> buffer(xmlBufferCreate(), xmlBufferFree);
    xmlNodeDump(buffer.get(), document, node, 0, 0);
    // fromUtf8 copies the bytes, which belong to the buffer and go away with it on return.
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

// The text value the path finds anywhere in the document; empty when none.
QString valueAt(xmlDoc* document, const QString& xpath)
{
    if (xpath.isEmpty())
        return QString();
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> context(xmlXPathNewContext(document), xmlXPathFreeContext);
    if (!context)
        return QString();
    // Here the context is the document node, one level above the root, so a relative path has to
    // begin with the root element's name, unlike in lastMatchAsXML. The cast works because libxml
    // gives xmlDoc and xmlNode the same leading fields.
    context->node = reinterpret_cast<xmlNode*>(document);
    const QByteArray path = xpath.toUtf8();
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.constData()), context.get()), xmlXPathFreeObject);
    if (!found)
        return QString();
    // An expression such as string(...) yields a string and no node set, so it is answered before
    // the node test, and untrimmed. A number or boolean has no node set either and ends as empty
    // text.
    if (found->type == XPATH_STRING)
        return QString::fromUtf8(reinterpret_cast<const char*>(found->stringval));
    if (!found->nodesetval || found->nodesetval->nodeNr == 0)
        return QString();
    xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[found->nodesetval->nodeNr - 1]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    // xmlNodeGetContent returns a copy that the caller owns; it is freed once QString has its own.
    xmlFree(content);
    return text.trimmed();
}

} // namespace

// The variant supplies the CSS file, and its parent the folder and the XSL file, so without a
// parent no page can be made. Details that are present but do not parse also end in none, rather
// than falling back to the HTML offer.
std::optional<CBPreviewPage> CBResultPreviewPage(CBSearchResult* result, const QString& noResultsText,
                                                 CBPreviewPageStyle style)
{
    const bool searchTab = style == CBPreviewPageStyle::SearchTab;
    CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
    CBTemplateSubItem* variant = catalogue ? catalogue->previewTemplate() : nullptr;
    CBTemplateItem* parent = variant ? variant->parent() : nullptr;
    if (!parent) {
        CBDebugLog(searchTab ? QStringLiteral("parentTemplate doesn't exist!") : QStringLiteral("parentTemplate is nil!"));
        return std::nullopt;
    }
    CBApplication* application = CBApplication::sharedApplication();
    CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    const QString baseTag = delegate ? delegate->baseXMLTag() : QStringLiteral("music");

    if (result && !result->detailXML().isEmpty()) {
        const XmlDocument document = parseXML(result->detailXML());
        if (!document || !xmlDocGetRootElement(document.get())) {
            CBDebugLog(QStringLiteral("Preview: the details do not parse"));
            return std::nullopt;
        }
        // In wrapped details the root is queryresults and the list lies one level deeper: with the
        // tag "music" the path is "musicinfo/musiclist", otherwise just "musiclist". If neither is
        // found the page is still built, without a list.
        const bool wrapped = result->detailXML().contains("<queryresults>");
        QString album = lastMatchAsXML(document.get(), wrapped ? QStringLiteral("%1info/%1list").arg(baseTag)
                                                                : QStringLiteral("%1list").arg(baseTag));
        // A cover already in the list wins over the result's own art path. The new element goes in
        // front of <format>, so a list without that tag stays as it is.
        if (!album.isEmpty() && !album.contains(QStringLiteral("<coverfront>"))) {
            const QString art = valueAt(document.get(), result->previewArtXPath());
            if (!art.isEmpty())
                album.replace(QStringLiteral("<format>"),
                              QStringLiteral("<coverfront>%1</coverfront><format>").arg(art.toHtmlEscaped()));
        }
        QString text;
        text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        // Giving both values to one arg call fills the places in a single pass, so a "%2" inside
        // the folder's path is not taken for a placeholder.
        text += QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"file://%1/%2\"?>\n").arg(parent->basePath(), parent->xslFile());
        text += QStringLiteral("<%1info>\n<metadata>\n<stylesheet>%2</stylesheet>\n").arg(baseTag, variant->cssFile());
        text += QStringLiteral("<baseurl>file://%1/</baseurl>\n").arg(parent->basePath());
        text += QStringLiteral("</metadata>\n");
        if (CBDocument* current = delegate ? delegate->currentDocument() : nullptr) {
            text += current->localizedTemplateTextXML();
            text += current->metadataXML();
        }
        // The list is appended rather than passed through arg, so percent signs in titles are left
        // alone.
        text += album;
        text += QStringLiteral("</%1info>").arg(baseTag);
        return CBPreviewPage{QStringLiteral("text/xml"), text.toUtf8(), QString()};
    }

    // Reached with no result or with one whose details are empty.
    QString html;
    html += QStringLiteral("<html>\n<HEAD>\n");
    html += QStringLiteral("<LINK REL=\"StyleSheet\" TYPE=\"text/css\" HREF=\"%1\"></LINK>\n").arg(variant->cssFile().toHtmlEscaped());
    html += QStringLiteral("<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\"/><META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"/>"
                           "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n");
    if (searchTab)
        html += QStringLiteral("<style type=\"text/css\">body {color:white; background:url(background-zircon-blue.png); } "
                               "a {color:white; text-decoration:underline; } </style>");
    html += QStringLiteral("</HEAD>\n<BODY>\n");
    if (result && !result->shouldHideCheckBox) {
        // The description comes from the server: decoded for its entities, then escaped, so that
        // it is shown as text and never becomes markup.
        const QString description = EscapedStrings::stringByDecodingHTMLEntities(result->title()).toHtmlEscaped();
        html += searchTab ? QStringLiteral("<div style=\"font-size:10pt; padding:20px;\">\n")
                          : QStringLiteral("<div style=\"font-size:100%;\">\n");
        html += QStringLiteral("Click this link to download and preview the selected result:<br><br>"
                               "<a href=\"http://viewlocal.html\">%1</a><br><br>(or double-click the result in the panel on the left)\n")
                    .arg(description);
        html += QStringLiteral("</div>\n");
    } else {
        if (!noResultsText.isEmpty())
            html += noResultsText;
    }
    html += QStringLiteral("</BODY>\n</html>\n");
    // The stylesheet and background are named without a folder, so the template's folder travels
    // with the page as their base. The XML page needs none, as it carries full file URLs.
    return CBPreviewPage{QStringLiteral("text/html"), html.toUtf8(), parent->basePath()};
}

void CBShowPreviewPage(CBWebView* view, const CBPreviewPage& page)
{
    if (!view)
        return;
    if (page.mimeType == u"text/xml")
        view->showDetailsDocument(page.data);
    else
        view->showHTML(QString::fromUtf8(page.data), page.baseFolder);
}

QString CBSafeCoverFileName(const QString& suggested)
{
    QString name = suggested;
    // Backslashes are turned first so that one split handles both separators: "C:\art\front.jpg"
    // becomes "front.jpg". "covers/" leaves nothing and "covers/.." leaves "..", and both become
    // "cover".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1).trimmed();
    name.remove(QChar(0));
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("cover");
    return name;
}

QString CBPreviewCoverDestination(const QString& suggestedFilename)
{
    const QString folder = NSFileManagerAdditions::previewTempFolder();
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return QDir(folder).filePath(CBSafeCoverFileName(suggestedFilename));
}

bool CBKeepPreviewPicture(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A file that cannot be opened counts as no picture, and its removal is attempted too.
    QFile file(path);
    // What the server sent is kept only when it is a picture.
    const bool isImage = file.open(QIODevice::ReadOnly) && CBIsImageData(file.readAll());
    // Closed before the removal, because Windows refuses to delete an open file.
    file.close();
    if (!isImage)
        QFile::remove(path);
    return isImage;
}

QString CBPreviewDownloadDestination(CBURLDownload* download, const QString& suggestedFilename)
{
    const QString path = CBPreviewCoverDestination(suggestedFilename);
    // With no preview folder nothing is noted here. The download must not be null once there is a
    // path.
    if (!path.isEmpty())
        download->metaData().insert(QStringLiteral("path"), path);
    return path;
}

std::optional<QString> CBTakePreviewDownload(CBURLDownload* download, CBSearchResult* result)
{
    const QVariantMap& meta = download->metaData();
    const QString path = meta.value(QStringLiteral("path")).toString();
    // A download without a noted path gives an empty one, which is refused here like a file that
    // is no picture.
    if (!CBKeepPreviewPicture(path)) {
        CBDebugLog(QStringLiteral("Preview image download failed!"));
        return std::nullopt;
    }
    const QString kind = meta.value(QStringLiteral("coverType")).toString();
    // The kinds are matched exactly. With another kind, or without a result, the path is still
    // returned and no cover is set.
    if (result && kind == u"Front")
        result->setLocalImage(CBSearchResult::kFrontCover, path);
    else if (result && kind == u"Back")
        result->setLocalImage(CBSearchResult::kBackCover, path);
    return path;
}
