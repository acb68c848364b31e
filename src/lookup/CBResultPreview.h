#pragma once

// The preview of one lookup result, as the add window's tabs and the link window draw it: the
// page built from the result's details through the current preview template (or a short HTML
// page while the details are not fetched), and the rules for what a preview may do: a cover
// downloaded from it gets a safe file name inside the preview folder and is kept only when it is
// a picture.

#include <QByteArray>
#include <QString>
#include <optional>

class CBSearchResult;
class CBURLDownload;
class CBWebView;

// A page for the preview pane, as built: an XML document for the stylesheet it names, or HTML.
struct CBPreviewPage
{
    QString mimeType;   // "text/xml" or "text/html"
    QByteArray data;    // UTF-8
    QString baseFolder; // the template's folder (HTML only)
};

// Whose pane the page is for: the add window's search tab draws the fetch offer on the template's
// blue background; the link window's pane shows it plain, at full size.
enum class CBPreviewPageStyle { SearchTab, LinkWindow };

// The page of a result: its details through the current preview template, or without details an
// HTML page offering to fetch them (the server's description shown as text only); for no result,
// or a result that hides its check box, `noResultsText` in the body. None without a preview
// template or when the details do not parse.
std::optional<CBPreviewPage> CBResultPreviewPage(CBSearchResult* result, const QString& noResultsText,
                                                 CBPreviewPageStyle style = CBPreviewPageStyle::SearchTab);

// Shows the page in the view; nothing without a view.
void CBShowPreviewPage(CBWebView* view, const CBPreviewPage& page);

// A name for a downloaded preview cover: the last component of the server's name, never empty,
// "." or "..".
QString CBSafeCoverFileName(const QString& suggested);

// The file a preview cover is written to, in the preview folder (made when missing); empty when
// there is no preview folder.
QString CBPreviewCoverDestination(const QString& suggestedFilename);

// Whether the downloaded file is a picture; what is not is removed.
bool CBKeepPreviewPicture(const QString& path);

// Where the download of a preview's cover goes (CBPreviewCoverDestination), noted in the
// download's metadata as "path".
QString CBPreviewDownloadDestination(CBURLDownload* download, const QString& suggestedFilename);
// A finished download of a preview's cover: its path when the file is a picture, which `result`
// (when given) then takes as the front or back cover the download's "coverType" names; none,
// logged, when it is not.
std::optional<QString> CBTakePreviewDownload(CBURLDownload* download, CBSearchResult* result);
