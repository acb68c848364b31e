#pragma once

// The web view of the details and preview panes. It renders a details document through the
// stylesheet the document names (libxslt) and shows the HTML with the template's folder as base,
// so the template's style sheet and images resolve there. Nothing it loads is cached. The page
// comes from item data and templates that may be someone else's: it runs no script and cannot
// read local files or remote addresses. The view never navigates by itself: a click on a link
// arrives as the engine's navigation request and goes to its delegate, which decides
// (CBDecideDetailsNavigation); every other navigation inside the pane is refused, and no window
// is opened. A dropped picture (JPEG or PNG file, or image data) goes to the delegate too.

#include "foundation/CBDetailsDocument.h"

#include <QWebEngineView>


class QImage;
class QMimeData;
class CBWebView;
class CBWebPage;
class CBPageSchemeHandler;
class QWebEngineProfile;

// What the pane's owner (the main window) answers.
class CBWebViewDelegate
{
public:
    virtual ~CBWebViewDelegate();
    // A click on a link: the link's address and, for a link to a local picture file, that
    // picture's address (else empty). The view has not followed it.
    virtual void webViewDidClickLink(CBWebView* view, const QString& link, const QString& image) = 0;
    // A dropped picture made from image data; true when it was taken.
    virtual bool didDroppedData(const QImage& image, CBWebView* view);
    // A dropped picture file; true when it was taken.
    virtual bool didDroppedFile(const QString& path, CBWebView* view);
};

class CBWebView : public QWebEngineView, public CBDetailsView
{
public:
    explicit CBWebView(QWidget* parent = nullptr);
    ~CBWebView() override;

    CBWebViewDelegate* viewDelegate() const { return m_delegate; }
    void setViewDelegate(CBWebViewDelegate* delegate) { m_delegate = delegate; }

    // Renders the document and shows it; an empty page, with a debug line, when it does not render.
    void showDetailsDocument(const QByteArray& utf8Document) override;
    // Shows the HTML with the folder as base: relative names resolve in it, and the page may show
    // the folder's files and picture files, nothing else.
    void showHTML(const QString& html, const QString& baseFolder);
    // The quick-search term marked in every page shown from now on; empty for none.
    void setSearchTerm(const QString& term) { m_searchTerm = term; }
    QString searchTerm() const { return m_searchTerm; }
    // The default font size: the list font's point size (CBApplication::defaultFont) unless set.
    void setDefaultFontSize(int points);

    // What a drag of this data offering these actions would do on the pane: ignore, copy (image
    // data) or link (one JPEG or PNG file, or anything else, whose drop does nothing).
    static Qt::DropAction dragOperation(const QMimeData* data, Qt::DropActions offered);
    // Hands a drop to the delegate; true when the delegate took it.
    static bool performDrop(const QMimeData* data, CBWebViewDelegate* delegate, CBWebView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CBWebPage;
    void linkClicked(const QString& link, const QString& image);

    QWebEngineProfile* m_profile = nullptr;
    CBWebPage* m_page = nullptr;
    CBPageSchemeHandler* m_pageScheme = nullptr;
    CBWebViewDelegate* m_delegate = nullptr;
    QString m_searchTerm;
};
