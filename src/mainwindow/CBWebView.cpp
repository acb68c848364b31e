#include "mainwindow/CBWebView.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsLinks.h"
#include "foundation/CBXSLT.h"
#include "mainwindow/CBTemplateManager.h"
#include "shell/CBApplication.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QRegularExpression>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

// The pane's pages and the files they show come through an address scheme of the view's own, so
// the page's origin is not a local file and reaches no local file by itself. Registered before
// the web engine starts, as Qt requires.
const QByteArray kPageScheme = QByteArrayLiteral("archivist-page");
[[maybe_unused]] const bool s_pageSchemeRegistered = [] {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();
// Where a link to a local file goes in the page: the file address follows it, to be told back
// to the delegate as it stood when clicked.
const QString kFileLinkPrefix = QString::fromLatin1(kPageScheme) + QStringLiteral(":/file-link/");

// File addresses of the page in the page's scheme: a picture's, which the scheme shows, and a
// link's, which the click hands back.
QString withFileAddressesInScheme(QString html)
{
    static const QRegularExpression source(QStringLiteral("(\\ssrc\\s*=\\s*[\"'])file://(?:localhost)?(?=/)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression link(QStringLiteral("(\\shref\\s*=\\s*[\"'])file:"), QRegularExpression::CaseInsensitiveOption);
    html.replace(source, QStringLiteral("\\1%1:").arg(QString::fromLatin1(kPageScheme)));
    return html.replace(link, QStringLiteral("\\1") + kFileLinkPrefix);
}

bool isDroppedPictureFile(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String("jpg")) || lower.endsWith(QLatin1String("png"))
           || lower.endsWith(QLatin1String("jpeg"));
}

QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

bool hasImageData(const QMimeData* data)
{
    return data->hasImage() || data->hasFormat(QStringLiteral("image/tiff"));
}

QImage droppedImageOf(const QMimeData* data)
{
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() && data->hasFormat(QStringLiteral("image/tiff")))
        image.loadFromData(data->data(QStringLiteral("image/tiff")));
    return image;
}

// The picture a followed link stands for: a link to a local picture file is a click on that
// picture (our templates link a cover to its own file), as the link and the picture the policy
// takes; any other link has none.
QString clickedPicture(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QByteArray suffix = QFileInfo(url.toLocalFile()).suffix().toLower().toLatin1();
    return !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix) ? url.toString(QUrl::FullyEncoded)
                                                                                       : QString();
}

} // namespace

// Answers the page's scheme: the shown page itself, the files of its template's folder (after
// symbolic links) and picture files; nothing else.
class CBPageSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The page shown from now on and its address: its folder's, so relative names resolve there.
    QUrl setPage(const QByteArray& page, const QString& folder)
    {
        m_page = page;
        m_folder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
        m_pagePath = folder.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(folder) + u'/';
        QUrl url;
        url.setScheme(QString::fromLatin1(kPageScheme));
        url.setPath(m_pagePath);
        // Each page at an address of its own, so that showing it is never taken for a reload.
        url.setQuery(QStringLiteral("page=%1").arg(++m_pages));
        return url;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = job->requestUrl().path();
        if (path == m_pagePath) {
            auto* page = new QBuffer(job);
            page->setData(m_page);
            job->reply(QByteArrayLiteral("text/html;charset=utf-8"), page);
            return;
        }
        // A regular file only: a pipe or a device never answers the engine.
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        const bool inFolder = !m_folder.isEmpty() && canonical.startsWith(m_folder + u'/');
        const bool shown = info.isFile() && (inFolder || !QImageReader::imageFormat(canonical).isEmpty());
        auto* file = shown ? new QFile(canonical, job) : nullptr;
        if (!file || !file->open(QIODevice::ReadOnly)) {
            CBDebugLog(QStringLiteral("Details page: %1 refused").arg(path));
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        job->reply(QMimeDatabase().mimeTypeForFile(info).name().toLatin1(), file);
    }

private:
    QByteArray m_page;
    QString m_folder;
    QString m_pagePath = QStringLiteral("/");
    quint64 m_pages = 0;
};

// The page: the pane's own loads go through, a click on a link goes to the view, the rest is
// refused. Its scripts do not run, so a click is the user's.
class CBWebPage : public QWebEnginePage
{
public:
    CBWebPage(QWebEngineProfile* profile, CBWebView* view)
        : QWebEnginePage(profile, view)
        , m_view(view)
    {
    }

    int ownLoads = 0;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        QString link = url.toString(QUrl::FullyEncoded);
        if (type == NavigationTypeLinkClicked && isMainFrame) {
            if (link.startsWith(kFileLinkPrefix))
                link = QStringLiteral("file:") + link.mid(kFileLinkPrefix.size());
            // Handed on once the engine has left this call: the delegate may show a new page.
            QMetaObject::invokeMethod(
                this, [view = m_view, link, picture = clickedPicture(QUrl(link))] {
                    if (view)
                        view->linkClicked(link, picture);
                },
                Qt::QueuedConnection);
            return false;
        }
        const bool own = isMainFrame && ownLoads > 0 && (type == NavigationTypeTyped || type == NavigationTypeOther);
        if (own)
            --ownLoads;
        const CBDetailsLinkDecision decision = CBDecideDetailsNavigation(
            link, QString(), own ? CBDetailsNavigationType::OwnLoad : CBDetailsNavigationType::Other, {});
        return decision.action == CBDetailsLinkDecision::Use;
    }

    // A click on a link that opens a window comes as a followed link; a window the page asks for
    // otherwise is not opened.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        CBDebugLog(QStringLiteral("Details page: a new window refused"));
        return nullptr;
    }

private:
    QPointer<CBWebView> m_view;
};

// ---- Delegate ----

CBWebViewDelegate::~CBWebViewDelegate() = default;

bool CBWebViewDelegate::didDroppedData(const QImage&, CBWebView*)
{
    return false;
}

bool CBWebViewDelegate::didDroppedFile(const QString&, CBWebView*)
{
    return false;
}

// ---- View ----

CBWebView::CBWebView(QWidget* parent)
    : QWebEngineView(parent)
{
    // A profile of its own, kept in memory only and without an HTTP cache, so a replaced cover
    // shows at once.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_pageScheme = new CBPageSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(kPageScheme, m_pageScheme);
    m_page = new CBWebPage(m_profile, this);
    // The page comes from item data and a template that may be someone else's: it runs no script
    // (none of our templates needs one) and reads neither local files nor remote addresses.
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    setPage(m_page);
    setAcceptDrops(true);
    installEventFilter(this);
    for (QObject* child : children())
        if (child->isWidgetType())
            child->installEventFilter(this);
    const CBApplication* application = CBApplication::sharedApplication();
    const int points = (application ? application->defaultFont() : QApplication::font()).pointSize();
    if (points > 0)
        setDefaultFontSize(points);
}

CBWebView::~CBWebView()
{
    m_delegate = nullptr;
    // The page goes before its profile.
    delete m_page;
    m_page = nullptr;
    // Deleting a profile runs the engine's pending work at once, and that work may give another
    // pane of this window its render widget while the window is half torn down (its focus chain
    // gone): a crash. The profile goes once the window is gone.
    m_profile->setParent(nullptr);
    m_profile->deleteLater();
    m_profile = nullptr;
}

void CBWebView::setDefaultFontSize(int points)
{
    // The list font's size taken as it stands, as the pane has always shown it.
    m_page->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, points);
}

void CBWebView::showDetailsDocument(const QByteArray& utf8Document)
{
    QString base;
    CBXSLT::Outcome outcome = CBXSLT::Outcome::Done;
    const QString html = CBXSLT::renderDocument(utf8Document, &base, &outcome);
    if (outcome == CBXSLT::Outcome::Stopped || outcome == CBXSLT::Outcome::TooLarge) {
        const QString xsl = QFileInfo(CBXSLT::stylesheetPathOfDocument(utf8Document)).fileName();
        showHTML(CBTemplateManager::stoppedTemplatePage(xsl, QString(), outcome == CBXSLT::Outcome::TooLarge), QString());
        return;
    }
    if (html.isNull()) {
        CBDebugLog(QStringLiteral("The details document did not render"));
        showHTML(QStringLiteral("<html><body></body></html>"), QString());
        return;
    }
    showHTML(html, base);
}

void CBWebView::showHTML(const QString& html, const QString& baseFolder)
{
    const QString shown = m_searchTerm.isEmpty() ? html : CBHighlightSearchTerm(html, m_searchTerm);
    const QUrl page = m_pageScheme->setPage(withFileAddressesInScheme(shown).toUtf8(), baseFolder);
    ++m_page->ownLoads;
    m_page->load(page);
}

void CBWebView::linkClicked(const QString& link, const QString& image)
{
    if (m_delegate)
        m_delegate->webViewDidClickLink(this, link, image);
    else
        CBDebugLog(QStringLiteral("Details pane: no delegate for the link %1").arg(link));
}

// ---- Drops ----

Qt::DropAction CBWebView::dragOperation(const QMimeData* data, Qt::DropActions offered)
{
    if (!data || !(offered & (Qt::CopyAction | Qt::LinkAction)))
        return Qt::IgnoreAction;
    if (hasImageData(data))
        return Qt::CopyAction;
    const QStringList files = localFiles(data);
    if (!files.isEmpty())
        return files.size() == 1 && isDroppedPictureFile(files.constFirst()) ? Qt::LinkAction : Qt::IgnoreAction;
    return Qt::LinkAction;
}

bool CBWebView::performDrop(const QMimeData* data, CBWebViewDelegate* delegate, CBWebView* view)
{
    if (!data)
        return false;
    if (hasImageData(data)) {
        const QImage image = droppedImageOf(data);
        return !image.isNull() && delegate && delegate->didDroppedData(image, view);
    }
    const QStringList files = localFiles(data);
    if (!files.isEmpty())
        return delegate && delegate->didDroppedFile(files.constLast(), view);
    return false;
}

bool CBWebView::eventFilter(QObject* watched, QEvent* event)
{
    // Drops reach the engine's child widget; the view takes them there.
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == this)
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction action = dragOperation(drag->mimeData(), drag->possibleActions());
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (performDrop(drop->mimeData(), m_delegate, this))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}
