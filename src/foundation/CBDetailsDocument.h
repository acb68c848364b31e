#pragma once

// What an item's details document needs from the layers above: the chosen template variant, the
// open collection document's texts for the templates, and the view that shows the document. The
// collectible builds the document itself (CBCollectible::detailsDocument); the main window's
// details and preview panes show it.

#include <QString>

class QByteArray;

// A template variant as the details document names it: the XSL template's folder and file, and
// the variant's CSS file.
struct CBDetailsTemplate
{
    QString basePath;
    QString xslFile;
    QString cssFile;
};

// The open collection document's part of every details document: the labels the templates show
// ("localizedtemplatetexts") and the field metadata ("musicmetadata"). The document installs
// itself while it is open; the details document leaves the two out (with a debug line) while no
// source is installed.
class CBDetailsDocumentSource
{
public:
    static CBDetailsDocumentSource* current();
    static void setCurrent(CBDetailsDocumentSource* source);

    virtual ~CBDetailsDocumentSource();
    virtual QString localizedTemplateTextXML() const = 0;
    virtual QString metadataXML() const = 0;
};

// A web view that shows details documents. It gets the document as UTF-8 XML of the MIME type
// "text/xml" without a base address, applies the stylesheet the document names and takes the
// point size of the lists' font as its default font size.
class CBDetailsView
{
public:
    virtual ~CBDetailsView();
    virtual void showDetailsDocument(const QByteArray& utf8Document) = 0;
};
