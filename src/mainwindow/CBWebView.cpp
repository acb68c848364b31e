#include "mainwindow/CBWebView.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsLinks.h"
#include "foundation/CBXSLT.h"
#include "platform/CBWholeFile.h"
#include "shell/CBApplication.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// The click reporter: runs in a world of its own, so the page's scripts neither see nor remove
// it. A click on a link, or on a local picture, is reported with the link's and the image's
// addresses and not followed; the view hands it to its delegate.
const QString kClickMarker = QStringLiteral("\x01" "cbclick" "\x01");
const char* const kClickScript = R"JS(
(function () {
  window.addEventListener('click', function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    if (target && !(target instanceof Element)) target = target.parentElement;
    if (!target) return;
    var anchor = target.closest('a[href], area[href]');
    var image = target.closest('img');
    var link = anchor ? anchor.href : '';
    var src = image ? image.src : '';
    if (!link && src.indexOf('file:') !== 0) return;
    event.preventDefault();
    console.log('\u0001cbclick\u0001' + link + '\u0001' + src);
  }, true);
})();
)JS";

// The largest page handed over inline (characters; UTF-8 and the data address's encoding make it
// larger on the way).
constexpr qsizetype kLargestInlinePage = 512 * 1024;

bool isPictureFile(const QString& path)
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

QImage imageOf(const QMimeData* data)
{
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() && data->hasFormat(QStringLiteral("image/tiff")))
        image.loadFromData(data->data(QStringLiteral("image/tiff")));
    return image;
}

} // namespace

// The page: the pane's own loads go through, clicks go to the view, the rest is refused.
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
        // A click on a link never navigates: the reporter takes it first. What still comes as a
        // followed link is the page's script going elsewhere, which stays put like any other
        // navigation but the pane's own loads.
        const QString link = url.toString(QUrl::FullyEncoded);
        const bool own = isMainFrame && ownLoads > 0 && (type == NavigationTypeTyped || type == NavigationTypeOther);
        if (own)
            --ownLoads;
        const CBDetailsLinkDecision decision = CBDecideDetailsNavigation(
            link, QString(), own ? CBDetailsNavigationType::OwnLoad : CBDetailsNavigationType::Other, {});
        return decision.action == CBDetailsLinkDecision::Use;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString&) override
    {
        if (message.startsWith(kClickMarker)) {
            const QStringList parts = message.mid(kClickMarker.size()).split(u'\x01');
            if (m_view && parts.size() == 2)
                m_view->linkClicked(parts.at(0), parts.at(1));
            return;
        }
        CBDebugLog(QStringLiteral("Details page [%1]: %2").arg(line).arg(message));
    }

    // Clicks, also on links that open a window, arrive through the reporter; a window the page's
    // script asks for is not opened.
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
    m_page = new CBWebPage(m_profile, this);
    QWebEngineScript script;
    script.setName(QStringLiteral("CBClickReporter"));
    script.setSourceCode(QString::fromLatin1(kClickScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    m_page->scripts().insert(script);
    QWebEngineSettings* settings = m_page->settings();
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
}

void CBWebView::setDefaultFontSize(int points)
{
    // The list font's size taken as it stands, as the pane has always shown it.
    m_page->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, points);
}

void CBWebView::showDetailsDocument(const QByteArray& utf8Document)
{
    QString base;
    const QString html = CBXSLT::renderDocument(utf8Document, &base);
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
    const QUrl base = baseFolder.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(baseFolder) + u'/');
    if (shown.size() <= kLargestInlinePage) {
        ++m_page->ownLoads;
        m_page->setHtml(shown, base);
        return;
    }
    // The page travels in a data address, which holds at most 2 MB; a larger one (a box set of
    // thousands of tracks) goes through a file of the view's own, whose <base> names the
    // template's folder so that its relative names still resolve there.
    if (!m_pageFolder)
        m_pageFolder = std::make_unique<QTemporaryDir>();
    QString page = shown;
    if (!base.isEmpty()) {
        const QString baseElement =
            QStringLiteral("<base href=\"%1\">").arg(QString::fromLatin1(base.toEncoded(QUrl::FullyEncoded)));
        static const QRegularExpression head(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = head.match(page);
        page.insert(match.hasMatch() ? match.capturedEnd() : 0, baseElement);
    }
    const QString pagePath = m_pageFolder->filePath(QStringLiteral("page.html"));
    QString error = m_pageFolder->errorString();
    if (!m_pageFolder->isValid() || !CBWholeFile::write(pagePath, page.toUtf8(), &error, CBWholeFile::Keep::Scratch)) {
        CBDebugLog(QStringLiteral("The details page could not be written: %1").arg(error));
        return;
    }
    ++m_page->ownLoads;
    m_page->load(QUrl::fromLocalFile(pagePath));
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
        return files.size() == 1 && isPictureFile(files.constFirst()) ? Qt::LinkAction : Qt::IgnoreAction;
    return Qt::LinkAction;
}

bool CBWebView::performDrop(const QMimeData* data, CBWebViewDelegate* delegate, CBWebView* view)
{
    if (!data)
        return false;
    if (hasImageData(data)) {
        const QImage image = imageOf(data);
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
