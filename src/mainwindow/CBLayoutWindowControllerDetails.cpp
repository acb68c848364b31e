// The main window's details pane: the shown item rendered through the chosen template into the
// web view once the selection has settled, the pane's links and context menu, the rating popover
// and pictures dropped on the pane.

#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBDetailsDocument.h"
#include "foundation/CBDetailsLinks.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBXSLT.h"
#include "mainwindow/CBCoverFlowView.h"
#include "mainwindow/CBImageBrowserView.h"
#include "mainwindow/CBMainWindowSupport.h"
#include "mainwindow/CBTemplateManager.h"
#include "mainwindow/CBWebView.h"
#include "platform/CBMainThread.h"
#include "platform/CBSystemLog.h"
#include "platform/CBTreeController.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// The web view's delegate: hands its clicks and drops to the window.
class CBDetailsWebViewDelegate : public CBWebViewDelegate
{
public:
    // Keeps a plain pointer to the window. The window in turn holds this object in
    // m_webViewDelegate, because the web view is only given the raw pointer.
    explicit CBDetailsWebViewDelegate(CBLayoutWindowController* window) : m_window(window) {}

    void webViewDidClickLink(CBWebView*, const QString& link, const QString& image) override
    {
        CBRunGuarded("details link", [&] { m_window->detailsLinkClicked(link, image); });
    }
    bool didDroppedData(const QImage& image, CBWebView*) override
    {
        // Starts as false so that the drop counts as not taken unless the guarded call gets as far
        // as the window's answer.
        bool taken = false;
        CBRunGuarded("details drop", [&] { taken = m_window->didDroppedData(image); });
        return taken;
    }
    bool didDroppedFile(const QString& path, CBWebView*) override
    {
        bool taken = false;
        CBRunGuarded("details drop", [&] { taken = m_window->didDroppedFile(path); });
        return taken;
    }

private:
    CBLayoutWindowController* m_window;
};

namespace {

// One recorder for the whole program, shared by every window and made on first use. While it holds
// a function, showDetailsPage hands pages to it and makes no web view.
CBLayoutWindowController::DetailsPageRecorder& pageRecorder()
{
    static CBLayoutWindowController::DetailsPageRecorder recorder;
    return recorder;
}

// What the pane stands for: a stored item's main parent, else the object itself (a folder).
CBObject* shownObjectOf(CBObject* object)
{
    // mainParent() may give null, and dynamic_cast of a null object is null too, so callers test
    // the result of their own cast to CBCollectible instead of testing here.
    if (auto* item = dynamic_cast<CBItem*>(object))
        return item->mainParent();
    return object;
}

CBUserDefaults& defaults()
{
    return CBUserDefaults::standardUserDefaults();
}

// Tells a popover's owner when it stops being the active window.
class CBResignKeyWatcher : public QObject
{
public:
    // Being a child of the window it watches, the watcher is deleted together with the popover and
    // needs no owner of its own.
    CBResignKeyWatcher(QWidget* window, std::function<void(QWidget*)> didResign)
        : QObject(window), m_didResign(std::move(didResign))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowDeactivate) {
            auto* window = static_cast<QWidget*>(watched);
            // The callback waits for the next turn of the event loop, because it may close the
            // very window whose deactivation is still being delivered. With the window as the
            // timer's context, nothing runs if the window is deleted before then.
            QTimer::singleShot(0, window, [this, window] { CBRunGuarded("popover", [&] { m_didResign(window); }); });
        }
        // The event is passed on, not swallowed, so the window still handles its own deactivation.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QWidget*)> m_didResign;
};

// A small window without a frame above the main window, as the popovers are.
QWidget* makePopover(QWidget* parent, const QString& name)
{
    auto* popover = new QWidget(parent, Qt::Tool | Qt::FramelessWindowHint);
    popover->setObjectName(name);
    // Closing also deletes the popover, so whoever keeps a pointer to it must drop that pointer or
    // replace it when calling closePopover.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setAutoFillBackground(true);
    return popover;
}

// Accepts null, so callers need not check whether a popover is open. Qt deletes a WA_DeleteOnClose
// widget later, from the event loop, which lets a button inside the popover close it from its own
// click handler.
void closePopover(QWidget* popover)
{
    if (!popover)
        return;
    popover->hide();
    popover->close();
}

// Adds the last of the selected objects to the document's list of items to select again, keeping
// what the list already holds. The rating code calls it around its reloads of the outline; with no
// selection the list stays as it was.
void addLastSelectedToReselect(CBDocument* document, CBTreeController* items)
{
    if (!document || !items)
        return;
    const QList<CBObject*> selected = items->selectedObjects();
    if (selected.isEmpty())
        return;
    QVariantList reselect = document->lastCollectiblesToSelect();
    reselect.append(CBVariant(selected.last()));
    document->setLastCollectiblesToSelect(reselect);
}

} // namespace

// Makes the window's methods callable by selector name. Each operation gets the object as a
// CBObject and casts it statically to the window class, so these entries may only be registered on
// a class whose objects are such windows.
void CBLayoutWindowController::registerDetailsAndSearchOperations(CBClass& cls)
{
    using T = CBLayoutWindowController;
    // Wraps a member function without parameters: arguments the caller sends are ignored and the
    // result is an empty QVariant. The member pointer is captured by value, since the operation
    // outlives this function.
    auto noArgument = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    noArgument("refreshDetailView", &T::refreshDetailView);
    noArgument("refreshList", &T::refreshList);
    noArgument("updateAlphabetBar", &T::updateAlphabetBar);
    noArgument("paintAlphabetBar", &T::paintAlphabetBar);
    noArgument("resizeAlphabetBar", &T::resizeAlphabetBar);
    noArgument("fillAlphabetBarMenu", &T::fillAlphabetBarMenu);
    noArgument("updateReadItSeenIt", &T::updateReadItSeenIt);
    noArgument("updateCollectionView", &T::updateCollectionView);
    // The application's text size; a pane not made yet takes the list font's when it is.
    cls.addOperation(QStringLiteral("setDetailsDefaultFontSize:"), [](CBObject* o, const QVariantList& a) {
        // Uses detailsWebView() and not makeDetailsWebView(), so a change of text size alone does
        // not start the web engine.
        if (CBWebView* view = static_cast<T*>(o)->detailsWebView())
            view->setDefaultFontSize(a.value(0).toInt());
        return QVariant();
    });
    // The application's template menu: the catalogue's entries, choosing for this window.
    cls.addOperation(QStringLiteral("addTemplatesToMenu:withType:template:templateVariant:"),
                     [](CBObject* o, const QVariantList& a) {
                         // The window itself goes along as the object the choice is made for. The
                         // qobject_cast gives null when the first argument is not a menu.
                         CBTemplateManager::sharedManager()->addTemplatesToMenu(
                             qobject_cast<QMenu*>(a.value(0).value<QObject*>()), a.value(1).toString(), o,
                             a.value(2).toString(), a.value(3).toString());
                         return QVariant();
                     });
    // The window's details timer ends here.
    for (const char* selector : {"displayDetailsForCollectible:", "timedUpdateInfoPanel:"})
        cls.addOperation(QLatin1String(selector), [](CBObject* o, const QVariantList& a) {
            // Both selectors lead to the same method, which compares the object it is given with
            // the one shown now and so ignores a timer that fires late.
            static_cast<T*>(o)->timedUpdateInfoPanel(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    cls.addOperation(QStringLiteral("refreshTemplate:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->refreshTemplate();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("didSelectTemplate:"), [](CBObject* o, const QVariantList& a) {
        // The cast gives null for a missing argument or another kind of object, and
        // didSelectTemplate returns at once on null.
        static_cast<T*>(o)->didSelectTemplate(dynamic_cast<CBTemplateSubItem*>(CBObjectFromVariant(a.value(0))));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("playSelectedMusic:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->playSelectedMusic();
        return QVariant();
    });
    cls.addOperation(QStringLiteral("showAlphabetBar:"), [](CBObject* o, const QVariantList&) {
        static_cast<T*>(o)->showAlphabetBar();
        return QVariant();
    });
    // The folder menu's edit and remove belong to the document.
    cls.addOperation(QStringLiteral("editSelectedTreeItem:"), [](CBObject* o, const QVariantList&) {
        if (CBDocument* document = static_cast<T*>(o)->theDocument())
            document->editSelectedRootItems(o);
        return QVariant();
    });
    cls.addOperation(QStringLiteral("removeSelectedTreeItem:"), [](CBObject* o, const QVariantList&) {
        CBDocument* document = static_cast<T*>(o)->theDocument();
        // The document is asked whether it knows the selector before the call. Without a document,
        // or with one that cannot remove, the command is logged and does nothing.
        if (document && document->respondsToSelector(QStringLiteral("removeSelectedRootItems:")))
            document->performSelector(QStringLiteral("removeSelectedRootItems:"), {CBVariant(o)});
        else
            CBDebugLog(QStringLiteral("No collection that removes: the folder menu's Remove skipped"));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("letterClicked:"), &T::letterClicked);
    cls.addOperation(QStringLiteral("setCurrentSearchString:"), &T::setCurrentSearchString);
    cls.addKey(QStringLiteral("currentSearchString"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->currentSearchString()); });
    cls.addKey(QStringLiteral("droppedImageFile"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->droppedImageFile()); });
    cls.addKey(QStringLiteral("dontAskAgainForDropFileAction"),
               [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->dontAskAgainForDropFileAction()); });
}

void CBLayoutWindowController::setDetailsPageRecorder(DetailsPageRecorder recorder)
{
    // Replaces the recorder for all windows at once. An empty function turns recording off, and
    // pages go to the web view again.
    pageRecorder() = std::move(recorder);
}

// ---- Set-up ----

void CBLayoutWindowController::setupDetailsAndSearch()
{
    // The web view (and with it the web engine) is made when the first page is shown.
    if (detailView && !detailView->layout()) {
        // makeDetailsWebView later adds the web view to this layout without checking for it, so
        // this set-up has to run before the first page is shown. A pane that already has a layout
        // keeps it.
        auto* layout = new QVBoxLayout(detailView);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    setupQuickSearchAndAlphabetBar();
}

// Makes the web view on the first call and returns the same one afterwards. The result is null
// only while there is no pane to put it in, which showDetailsPage checks for.
CBWebView* CBLayoutWindowController::makeDetailsWebView()
{
    if (m_detailsWebView || !detailView)
        return m_detailsWebView;
    m_detailsWebView = new CBWebView(detailView);
    m_detailsWebView->setObjectName(QStringLiteral("detailsWebView"));
    // Made late: it takes the room the pane has and moves no divider.
    m_detailsWebView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_detailsWebView->setMinimumSize(0, 0);
    // Stored in a member before its raw pointer is handed over, so that the delegate lives on
    // after this function returns.
    m_webViewDelegate = std::make_shared<CBDetailsWebViewDelegate>(this);
    m_detailsWebView->setViewDelegate(m_webViewDelegate.get());
    m_detailsWebView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_detailsWebView, &QWidget::customContextMenuRequested, m_detailsWebView, [this](const QPoint& at) {
        CBRunGuarded("details menu", [&] {
            // popup() returns at once, so the menu cannot live on the stack. It is made anew for
            // each request, which keeps the marked template current, and deletes itself when
            // closed.
            QMenu* menu = new QMenu(m_detailsWebView);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QMenu* templates = menu->addMenu(QStringLiteral("Templates for Details View"));
            CBTemplateManager::sharedManager()->addTemplatesToMenu(
                templates, QStringLiteral("view"), this, defaults().stringForKey(kPreferencesDefaultDetailTemplate),
                defaults().stringForKey(kPreferencesDefaultDetailTemplateVariant));
            QObject::connect(menu->addAction(QStringLiteral("Refresh Template")), &QAction::triggered, menu,
                             [this] { CBRunGuarded("refresh template", [&] { refreshTemplate(); }); });
            QObject::connect(menu->addAction(QStringLiteral("Find Cover Image")), &QAction::triggered, menu, [this] {
                // Takes the same route as a click on a cover link in the page, so the menu entry
                // and the link cannot drift apart in what they do.
                CBRunGuarded("find cover", [&] { detailsLinkClicked(QStringLiteral("http://searchcover.html/"), QString()); });
            });
            menu->popup(m_detailsWebView->mapToGlobal(at));
        });
    });
    detailView->layout()->addWidget(m_detailsWebView);
    return m_detailsWebView;
}

// ---- Showing an item ----

void CBLayoutWindowController::refreshDetailView()
{
    // Shows the remembered item again, whereas refreshTemplate asks the tree controller for the
    // selection as it is now.
    showDetailsForCollectible(m_currentSelectedCollectible);
}

void CBLayoutWindowController::refreshTemplate(CBObject*)
{
    const QList<CBObject*> selected = currentItemsTreeController->selectedObjects();
    // With several items selected the last one counts, the same choice addLastSelectedToReselect
    // makes. An empty selection passes null, which stands for an empty pane.
    showDetailsForCollectible(selected.isEmpty() ? nullptr : selected.last());
}

void CBLayoutWindowController::refreshList()
{
    reloadImageViews();
    if (itemThumbnailImageBrowserView)
        itemThumbnailImageBrowserView->viewport()->update();
    if (itemCoverFlowView)
        itemCoverFlowView->update();
}

CBTemplateSubItem* CBLayoutWindowController::currentDetailsTemplate() const
{
    return CBTemplateManager::sharedManager()->currentDetailsTemplate();
}

// Makes a template variant the current one, remembers it in the preferences and draws the pane
// again. A variant without a parent is refused, because the parent supplies the template's folder,
// its XSL file and half of the stored choice.
void CBLayoutWindowController::didSelectTemplate(CBTemplateSubItem* variant)
{
    if (!variant || !variant->parent())
        return;
    // Must come before refreshTemplate(), since rendering asks the manager for the current
    // template and would otherwise draw with the old one.
    CBTemplateManager::sharedManager()->setDetailsTemplate(variant);
    // Template and variant are stored under two keys, by their descriptions. The pane's context
    // menu reads both back to know which entry is in use.
    defaults().setObject(variant->parent()->defaultDescription(), kPreferencesDefaultDetailTemplate);
    defaults().setObject(variant->defaultDescription(), kPreferencesDefaultDetailTemplateVariant);
    refreshTemplate();
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    if (delegate && delegate->respondsToSelector(QStringLiteral("showMainMenuTemplateMenu:")))
        delegate->performSelector(QStringLiteral("showMainMenuTemplateMenu:"), {CBVariant(this)});
    else
        CBDebugLog(QStringLiteral("No template menu to rebuild"));
}

// Builds a page with an empty body that still links the template's style sheet, so an empty pane
// keeps the template's look. The file name is escaped because it stands inside a quoted attribute:
// a&b.css becomes a&amp;b.css.
QString CBLayoutWindowController::emptyDetailsPage(const QString& cssFile)
{
    const QString q = QStringLiteral("\"");
    QString page;
    page += QStringLiteral("<html>\n<HEAD>\n");
    page += QStringLiteral("<LINK REL=") + q + QStringLiteral("StyleSheet") + q + QStringLiteral(" TYPE=") + q
            + QStringLiteral("text/css") + q + QStringLiteral(" HREF=") + q + cssFile.toHtmlEscaped() + q
            + QStringLiteral("></LINK>\n");
    page += QStringLiteral("<META HTTP-EQUIV=") + q + QStringLiteral("Pragma") + q + QStringLiteral(" CONTENT=") + q
            + QStringLiteral("no-cache") + q + QStringLiteral("/>");
    page += QStringLiteral("<META HTTP-EQUIV=") + q + QStringLiteral("Expires") + q + QStringLiteral(" CONTENT=") + q
            + QStringLiteral("-1") + q + QStringLiteral("/>");
    page += QStringLiteral("<META http-equiv=") + q + QStringLiteral("Content-Type") + q + QStringLiteral(" content=") + q
            + QStringLiteral("text/html; charset=UTF-8") + q + QStringLiteral("/>\n");
    page += QStringLiteral("</HEAD>\n<BODY>\n</BODY>\n</html>\n");
    return page;
}

namespace {

struct RenderedPage
{
    QString html;
    QString base;
    // Failed is the starting value, so a page that was never rendered, as with an empty document,
    // is not taken for a finished one.
    CBXSLT::Outcome outcome = CBXSLT::Outcome::Failed;
};

// Documents from this size on render on a worker thread: from a few thousand tracks on a page
// takes a second and more, and the window answers meanwhile. Smaller ones render at once.
constexpr qsizetype kRenderOnWorkerBytes = qsizetype(2) << 20;

// Runs on the main thread or on a worker, so it works on the bytes alone and touches neither
// window nor item. For an empty document it leaves html null, which callers read as nothing
// rendered.
RenderedPage renderedPage(const QByteArray& document)
{
    RenderedPage page;
    if (!document.isEmpty())
        page.html = CBXSLT::renderDocument(document, &page.base, &page.outcome);
    return page;
}

// Renders the document and hands the page to `then` on the main thread, unless `context` is gone
// by then.
void renderThen(QObject* context, const QByteArray& document, std::function<void(const RenderedPage&)> then)
{
    if (document.size() < kRenderOnWorkerBytes) {
        // For small documents `then` has already run when renderThen returns. Callers must
        // therefore cope with both orders: an answer during the call and one that comes later.
        then(renderedPage(document));
        return;
    }
    CBDebugLog(QStringLiteral("Details: a document of %1 bytes renders on a worker").arg(document.size()));
    // The worker gets its own copies of the document and the callback. The QPointer only travels
    // through it and is tested on the main thread, where the context is a widget and so is also
    // destroyed.
    QThreadPool::globalInstance()->start([document, guard = QPointer<QObject>(context), then = std::move(then)] {
        const RenderedPage page = renderedPage(document);
        CBPerformOnMainThread([guard, page, then] {
            if (guard)
                CBRunGuarded("details", [&] { then(page); });
        });
    });
}

// Tells a template that was cut short, by time or by size, from one that simply failed. Only the
// first kind makes renderDetailsPage switch to another template; a plain failure ends in the empty
// page.
bool wasStopped(CBXSLT::Outcome outcome)
{
    return outcome == CBXSLT::Outcome::Stopped || outcome == CBXSLT::Outcome::TooLarge;
}

// The item without a template: its title and artists, plainly, under the notice.
QString plainDetailsPage(CBObject* item, const QString& notice, bool tooLarge)
{
    const QString title = item->valueForKey(QStringLiteral("Title")).toString();
    const QString artists = item->valueForKey(QStringLiteral("allArtistsString")).toString();
    // The notice is HTML already and goes in as it is, while title and artists are plain text and
    // are escaped. Each text is filled into its own format string, so a title such as "Top 100%1"
    // keeps its "%1" and is not filled in again.
    QString body = notice;
    body += QStringLiteral("<h1 class=\"title\">%1</h1>").arg(title.toHtmlEscaped());
    if (!artists.isEmpty())
        body += QStringLiteral("<h2 class=\"artist\">%1</h2>").arg(artists.toHtmlEscaped());
    body += QStringLiteral("<p class=\"templatestopped\">%1</p>")
                .arg(tooLarge ? QStringLiteral("The page of this item is too large to draw.")
                              : QStringLiteral("The page of this item takes too long to draw."));
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>%1</body></html>").arg(body);
}

} // namespace

// Renders the item through the current template and hands the page and its base folder to `done`.
// A null page means nothing could be rendered. `done` is not called at all if another request or
// template has taken over meanwhile. It may run before this method returns, or later for large
// documents, and for a stopped template only after a second attempt.
void CBLayoutWindowController::renderDetailsPage(CBObject* item,
                                                 std::function<void(const QString& html, const QString& baseFolder)> done)
{
    auto* collectible = dynamic_cast<CBCollectible*>(item);
    const CBTemplateSubItem* variant = currentDetailsTemplate();
    if (!collectible || !variant || !variant->parent()) {
        done(QString(), QString());
        return;
    }
    // Writes the item out as a document for the given template. This happens on the calling thread
    // before renderThen is entered, so a worker never reads the item itself.
    const auto documentThrough = [collectible](const CBTemplateSubItem* through) {
        const CBDetailsTemplate chosen{through->parent()->basePath(), through->parent()->xslFile(), through->cssFile()};
        return collectible->detailsDocument(chosen).toUtf8();
    };
    // Another item or template asked for meanwhile (the catalogue may have been read anew) drops
    // the page.
    const quint64 request = m_detailsRequest;
    const auto stillAsked = [this, request](const CBTemplateSubItem* through) {
        // Compares the template by its address only and never looks inside it, so the test also
        // works for a variant the catalogue no longer holds.
        return m_detailsRequest == request && currentDetailsTemplate() == through;
    };
    // Copied now, because the plain page may need the name after a second render on a worker, when
    // the variant pointer should no longer be relied on.
    const QString stoppedName = variant->parent()->defaultDescription();
    renderThen(m_window, documentThrough(variant), [=, this](const RenderedPage& page) {
        if (!stillAsked(variant))
            return;
        if (!wasStopped(page.outcome)) {
            // A null page stays null and is not sent through the highlighting, since the caller
            // recognises a failed render by it. The search text is the one in force now, not the
            // one from when rendering began.
            done(page.html.isNull() ? QString() : CBHighlightSearchTerm(page.html, m_currentSearchString), page.base);
            return;
        }
        // The item through the template used from now on, under a notice naming the stopped one.
        const bool tooLarge = page.outcome == CBXSLT::Outcome::TooLarge;
        CBTemplateManager* catalogue = CBTemplateManager::sharedManager();
        // This call can change the current template, which is why the fallback is read after it
        // and the second render is checked against the fallback and not against the stopped
        // variant.
        const QString notice = catalogue->detailsTemplateWasStopped(variant, tooLarge);
        const CBTemplateSubItem* fallback = catalogue->currentDetailsTemplate();
        // When that is the stopped one, the notice offers nothing in its place.
        const auto plain = [=] {
            done(plainDetailsPage(item, CBTemplateManager::stoppedTemplateNotice(stoppedName, QString(), tooLarge), tooLarge),
                 QString());
        };
        // Rendering the stopped template once more would only stop again, so without a different,
        // complete template the plain page is the end of the line.
        if (!fallback || fallback == variant || !fallback->parent()) {
            plain();
            return;
        }
        renderThen(m_window, documentThrough(fallback), [=, this](const RenderedPage& again) {
            if (!stillAsked(fallback))
                return;
            // A second attempt that does not finish leads straight to the plain page. No third
            // template is tried, so the chain ends after two renders at most.
            if (again.outcome != CBXSLT::Outcome::Done || again.html.isNull()) {
                plain();
                return;
            }
            // The notice is added after the highlighting, so search terms are marked in the item's
            // page but not in the notice.
            done(CBTemplateManager::pageWithNotice(CBHighlightSearchTerm(again.html, m_currentSearchString), notice), again.base);
        });
    });
}

// Fills the pane for the object the timer was started with. A collectible is rendered, a folder
// leaves the pane alone, and null, meaning nothing is selected, gives the empty page. The payload
// must already be the main parent, since that is what it is compared with.
void CBLayoutWindowController::timedUpdateInfoPanel(CBObject* payload)
{
    CBObject* shown = shownObjectOf(m_currentSelectedCollectible);
    if (payload != shown) {
        CBDebugLog(QStringLiteral("Timer collectible different from current selected one...uhoh..."));
        return;
    }
    // Raised even when a folder is shown or nothing is selected, so a page still being rendered
    // for the item before cannot turn up later over the new state.
    ++m_detailsRequest;
    if (shown) {
        // A folder leaves the pane as it is.
        if (!dynamic_cast<CBCollectible*>(shown))
            return;
        renderDetailsPage(shown, [this](const QString& page, const QString& pageBase) {
            QString html = page;
            QString base = pageBase;
            // Null means not rendered, as opposed to a page that is merely empty. The template is
            // asked for again here because a long render may lie between the request and this
            // moment.
            if (html.isNull()) {
                CBDebugLog(QStringLiteral("Details of the item do not render: an empty page instead"));
                CBTemplateSubItem* variant = currentDetailsTemplate();
                if (!variant || !variant->parent())
                    return;
                html = emptyDetailsPage(variant->cssFile());
                base = variant->parent()->basePath();
            }
            showDetailsPage(html, base);
        });
        return;
    }
    CBTemplateSubItem* variant = currentDetailsTemplate();
    if (!variant || !variant->parent())
        return;
    showDetailsPage(emptyDetailsPage(variant->cssFile()), variant->parent()->basePath());
}

// The one place where pages leave for the screen, both rendered and empty ones. It is also what
// brings the web view into being, on the first page that no recorder takes.
void CBLayoutWindowController::showDetailsPage(const QString& html, const QString& baseFolder)
{
    if (pageRecorder()) {
        pageRecorder()(html, baseFolder);
        return;
    }
    if (CBWebView* view = makeDetailsWebView())
        view->showHTML(html, baseFolder);
    else
        CBDebugLog(QStringLiteral("No details view to show the page in"));
}

// ---- Links ----

CBShownAlbumFiles CBLayoutWindowController::shownItemFiles() const
{
    return {};
}

void CBLayoutWindowController::playSelectedMusic(CBObject*)
{
    CBDebugLog(QStringLiteral("Nothing to play in this window"));
}

void CBLayoutWindowController::playDiscOfShownAlbum(int)
{
    CBDebugLog(QStringLiteral("Nothing to play in this window"));
}

// Turns a click in the page into an action. CBDecideDetailsNavigation judges the link, and this
// method only carries out the decision. What concerns the application goes to its delegate and is
// dropped silently when there is none; rating and playing stay with the window.
void CBLayoutWindowController::detailsLinkClicked(const QString& link, const QString& image)
{
    const CBDetailsLinkDecision decision =
        CBDecideDetailsNavigation(link, image, CBDetailsNavigationType::LinkClicked, shownItemFiles());
    CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
    auto askDelegate = [delegate](const QString& selector, const QVariantList& arguments) {
        if (delegate)
            delegate->performSelector(selector, arguments);
    };
    switch (decision.action) {
    case CBDetailsLinkDecision::SearchCover:
        askDelegate(QStringLiteral("searchImages:"), {CBVariant(this)});
        break;
    case CBDetailsLinkDecision::ShowImage:
        askDelegate(QStringLiteral("showImagePopup:withWindow:"), {decision.target, QVariant()});
        break;
    case CBDetailsLinkDecision::EditRating:
        // The click arrives without a position, so the popover opens at the mouse pointer.
        showRatingPopover(QCursor::pos());
        break;
    case CBDetailsLinkDecision::PlayAll:
        playSelectedMusic();
        break;
    case CBDetailsLinkDecision::PlayDisc:
        playDiscOfShownAlbum(decision.disc);
        break;
    case CBDetailsLinkDecision::OpenFile:
        // The target is a plain path here and needs fromLocalFile; in the case below it is a URL
        // already.
        if (delegate)
            delegate->openURL(QUrl::fromLocalFile(decision.target));
        break;
    case CBDetailsLinkDecision::OpenURL:
        if (delegate)
            delegate->openURL(QUrl(decision.target));
        break;
    case CBDetailsLinkDecision::Use:
    case CBDetailsLinkDecision::Ignore:
        break;
    }
}

// ---- Rating popover ----

QWidget* CBLayoutWindowController::ratingWindow() const
{
    return m_ratingWindow;
}

QWidget* CBLayoutWindowController::imageDroppedActionPopup() const
{
    return m_imageDroppedActionPopup;
}

// Opens the rating slider near the given point for the shown item and does nothing for a folder or
// an empty selection. The rating is not stored while the slider moves but when the popover loses
// the focus, in windowDidResignKey, or on a second click, right here.
void CBLayoutWindowController::showRatingPopover(const QPoint& globalPosition)
{
    CBDebugLog(QStringLiteral("Needs to display edit rating dialog"));
    auto* item = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible));
    if (!item)
        return;
    if (QWidget* open = m_ratingWindow) {
        // A second click commits the open popover first.
        if (auto* shownItem = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible)))
            shownItem->setMyRating(std::max(0, m_ratingLevelIndicator->value()));
        // Cleared before closing, because hiding the popover can deactivate it. windowDidResignKey
        // then finds that the window is no longer the current one and does not store the rating a
        // second time.
        m_ratingWindow = nullptr;
        m_ratingLevelIndicator = nullptr;
        closePopover(open);
        if (m_document) {
            QString error;
            // A failed save is only logged. The new rating stays in the item, and the popover
            // opens again all the same.
            if (!m_document->managedObjectContext()->save(&error)) {
                CBDebugLog(QStringLiteral("Save error: %1").arg(error));
                CBDebugLog(QStringLiteral("Unresolved error %1, %2").arg(error, error));
            }
        }
        addLastSelectedToReselect(m_document, currentItemsTreeController.get());
        reloadOutlineView();
        refreshDetailView();
    }
    QWidget* popover = makePopover(m_window, QStringLiteral("ratingWindow"));
    auto* layout = new QHBoxLayout(popover);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(new QLabel(QStringLiteral("Rating"), popover));
    auto* indicator = new QSlider(Qt::Horizontal, popover);
    indicator->setObjectName(QStringLiteral("ratingLevelIndicator"));
    indicator->setRange(0, 10);
    indicator->setTickPosition(QSlider::TicksBelow);
    indicator->setMinimumWidth(120);
    // The slider runs from 0 to 10, and an item without a rating starts at 0.
    indicator->setValue(item->MyRating().value_or(0));
    layout->addWidget(indicator);
    m_ratingWindow = popover;
    m_ratingLevelIndicator = indicator;
    // The watcher belongs to the popover, so the new object needs no pointer kept here. It is what
    // gets the rating stored when the user clicks elsewhere.
    new CBResignKeyWatcher(popover, [this](QWidget* window) { windowDidResignKey(window); });
    popover->adjustSize();
    popover->move(globalPosition + QPoint(1, 1));
    popover->show();
    popover->raise();
    popover->activateWindow();
    addLastSelectedToReselect(m_document, currentItemsTreeController.get());
}

// Commits the rating once its popover is no longer the active window. Other windows and a popover
// already dealt with are ignored by comparing with m_ratingWindow.
void CBLayoutWindowController::windowDidResignKey(QWidget* window)
{
    if (!window || window != m_ratingWindow)
        return;
    auto* item = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible));
    const int rating = std::max(0, m_ratingLevelIndicator->value());
    // Both pointers are dropped before anything else is called, so a further deactivation during
    // the save or the close finds nothing left to commit.
    m_ratingWindow = nullptr;
    m_ratingLevelIndicator = nullptr;
    if (item) {
        item->setMyRating(rating);
        CBApplicationDelegate* delegate = CBMainWindowSupport::applicationDelegate();
        // The application delegate may answer this question itself; the stored preference counts
        // only when it does not offer the selector.
        const bool readSeen = delegate && delegate->respondsToSelector(QStringLiteral("ratingChangesReadSeenIt"))
                                  ? delegate->performSelector(QStringLiteral("ratingChangesReadSeenIt")).toBool()
                                  : defaults().boolForKey(kPreferencesRatingChangesReadSeenIt);
        if (readSeen)
            updateReadItSeenIt();
        item->updateLastEditDate();
    }
    if (m_document)
        m_document->saveDocument();
    // Closed after the save and before the reloads, so the outline and the pane are drawn from the
    // rating just stored.
    closePopover(window);
    reloadOutlineView();
    refreshDetailView();
}

void CBLayoutWindowController::updateReadItSeenIt()
{
    if (auto* item = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible)))
        item->updateLastEditDate();
}

// ---- Drops ----

bool CBLayoutWindowController::didDroppedData(const QImage& image)
{
    processDroppedImageData(image, 1);
    return true;
}

// Handles a picture file dropped on the pane by the stored preference: 1 stores a copy, 2 links to
// the file, and any other value asks the user. It returns true when the drop was dealt with at
// once and false when the popover was opened, as the work then waits for processDroppedImageFile.
bool CBLayoutWindowController::didDroppedFile(const QString& path)
{
    const int choice = int(defaults().integerForKey(kPreferencesDroppingCoverImage));
    auto* item = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible));
    if (choice == 2) {
        if (item)
            item->setFrontCover(path);
        if (m_document)
            m_document->saveDocument();
        refreshList();
        refreshDetailView();
        return true;
    }
    if (choice == 1) {
        processDroppedImageData(QImage(path), 1);
        return true;
    }
    m_dontAskAgainForDropFileAction = false;
    // Kept for the popover's buttons, which pass only their tag. A second drop while the popover
    // is open replaces the path, and the old popover is closed so that only one question stands.
    m_droppedImageFile = path;
    closePopover(m_imageDroppedActionPopup);
    QWidget* popover = makePopover(m_window, QStringLiteral("imageDroppedActionPopup"));
    auto* layout = new QVBoxLayout(popover);
    layout->addWidget(new QLabel(QStringLiteral("What should happen with the dropped picture?"), popover));
    auto* buttons = new QHBoxLayout;
    // The tags equal the values of the stored preference, so processDroppedImageFile can save a
    // tag as the lasting choice without translating it.
    for (const auto& [tag, title] : {std::pair{1, "Store a Copy"}, std::pair{2, "Link to the File"}}) {
        auto* button = new QPushButton(QLatin1String(title), popover);
        button->setObjectName(QStringLiteral("dropActionButton%1").arg(tag));
        button->setProperty("tag", tag);
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, tag = tag] { CBRunGuarded("dropped picture", [&] { processDroppedImageFile(tag); }); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    auto* dontAsk = new QCheckBox(QStringLiteral("Do not ask again"), popover);
    dontAsk->setObjectName(QStringLiteral("dontAskAgainForDropFileAction"));
    // Only noted here. The preference is written when a button is pressed, so ticking the box and
    // leaving the popover changes nothing lasting.
    QObject::connect(dontAsk, &QCheckBox::toggled, dontAsk, [this](bool on) { m_dontAskAgainForDropFileAction = on; });
    layout->addWidget(dontAsk);
    popover->adjustSize();
    if (QWidget* pane = m_detailsWebView ? static_cast<QWidget*>(m_detailsWebView) : detailView) {
        const QPoint centre = pane->mapToGlobal(QPoint(pane->width() / 2, pane->height() / 2));
        // Centres the popover sideways and sets its top edge 8 pixels below the middle of the
        // pane. In a pane of 400 by 300, a popover 200 wide lands at 100, 158 from the pane's
        // corner.
        popover->move(centre - QPoint(popover->width() / 2, -8));
    }
    m_imageDroppedActionPopup = popover;
    popover->show();
    popover->raise();
    popover->activateWindow();
    return false;
}

// Carries out the button's choice for the remembered file, then closes the popover. Without a
// remembered file the picture part is skipped, but the popover still closes and the choice can
// still be stored.
void CBLayoutWindowController::processDroppedImageFile(int tag)
{
    if (!m_droppedImageFile.isEmpty()) {
        auto* item = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible));
        if (tag == 2 && item) {
            item->setFrontCover(m_droppedImageFile);
            item->setDirty(true);
        } else if (tag == 1) {
            processDroppedImageData(QImage(m_droppedImageFile), 1);
        }
        // Forgetting the path keeps a second click, arriving before the popover is gone, from
        // applying the same picture twice.
        m_droppedImageFile.clear();
        if (m_document)
            m_document->saveDocument();
        refreshList();
        refreshDetailView();
    }
    QWidget* popover = m_imageDroppedActionPopup;
    // The member is cleared first, so it does not point to a popover that is about to be deleted.
    m_imageDroppedActionPopup = nullptr;
    closePopover(popover);
    if (m_dontAskAgainForDropFileAction && (tag == 1 || tag == 2))
        defaults().setObject(tag, kPreferencesDroppingCoverImage);
}

// Stores a picture as the shown item's cover. It picks the folder, makes sure it exists, and hands
// the picture to the item as JPEG data. Without a usable folder it logs and returns before
// anything is stored or refreshed.
void CBLayoutWindowController::processDroppedImageData(const QImage& image, int tag)
{
    QString folder = m_document ? m_document->internalCoverDirectory() : QString();
    bool internal = true;
    const QString userFolder = defaults().stringForKey(kPreferencesSaveImageFolder);
    // The user's own folder counts only if the preference is 2 and a folder is set; otherwise the
    // document's cover folder is used. The isInternal flag handed to the item records which of the
    // two it was.
    if (defaults().integerForKey(kPreferencesSaveImageIn) == 2 && !userFolder.isEmpty()) {
        folder = userFolder;
        internal = false;
    }
    // The tilde is expanded only for the checks and for creating the folder. The item receives the
    // folder as it was written in the preference.
    const QString expanded = CBImageStorage::expandTilde(folder);
    const QFileInfo info(expanded);
    // A path that does not exist yet passes this test and is created below. Only an empty path, or
    // one taken by something other than a folder, is refused.
    if (folder.isEmpty() || (info.exists() && !info.isDir())) {
        CBSystemLog(QStringLiteral("Image path is not a directory!"));
        return;
    }
    if (!info.exists() && !CBDocument::createDirectory(expanded)) {
        CBSystemLog(QStringLiteral("Failed to create image folder!"));
        return;
    }
    auto* item = dynamic_cast<CBCollectible*>(shownObjectOf(m_currentSelectedCollectible));
    // A file that Qt cannot read as a picture arrives here as a null image. Nothing is stored
    // then, but the views are still refreshed.
    if (!image.isNull() && item) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // Whatever format was dropped, the cover is encoded as JPEG at quality 50 on Qt's scale of
        // 0 to 100, so transparency is lost.
        image.save(&buffer, "JPG", 50);
        item->saveCoverDataFromDictionary({{QStringLiteral("imageData"), jpeg},
                                           {QStringLiteral("directory"), folder},
                                           {QStringLiteral("tag"), tag},
                                           {QStringLiteral("isInternal"), internal}});
        if (m_document)
            m_document->saveDocument();
    }
    refreshList();
    refreshDetailView();
}
