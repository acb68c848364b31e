#pragma once

// One picture a cover image search found: its thumbnail and full-size addresses, caption and
// size, as an item of the image browser, and the download of the full image for the window that
// shows it.

#include "lookup/CBSearchResult.h"

#include <QUrl>

class CBSearchResultImage : public CBSearchResult
{
    CB_OBJECT(CBSearchResultImage)

public:
    // One result per "images/image" element below the root element, in document order; none for
    // a reply that is no XML (system log) or holds no image.
    static Results searchResultsFromXML(const QByteArray& xml, int queryType = 0, CBObject* owner = nullptr);

    CBSearchResultImage() = default;
    ~CBSearchResultImage() override { *m_imageAlive = nullptr; }

    QString thumbURL() const { return m_thumbURL; }
    void setThumbURL(const QString& url) { m_thumbURL = url; }
    QString thumbFile() const { return m_thumbFile; }
    void setThumbFile(const QString& path) { m_thumbFile = path; }
    QString fullURL() const { return m_fullURL; }
    void setFullURL(const QString& url) { m_fullURL = url; }
    QString fullFile() const { return m_fullFile; }
    void setFullFile(const QString& path) { m_fullFile = path; }
    QString description() const { return m_description; }
    void setDescription(const QString& text) { m_description = text; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setWidth(int width) { m_width = width; }
    void setHeight(int height) { m_height = height; }

    // As the image browser asks: the thumbnail's address, else its file.
    QString imageUID() const { return m_thumbURL.isEmpty() ? m_thumbFile : m_thumbURL; }
    bool imageRepresentationIsURL() const { return !m_thumbURL.isEmpty(); }
    QUrl imageRepresentation() const;
    QString imageTitle() const { return m_description; }
    QUrl getFullNSURL() const;

    // Downloads the full image for the window (told "setSizeValue:", "setSizeProgress:" and, once
    // the picture is stored, "didFinishDownloading:"). An answer that is no picture, or that
    // cannot be written, is logged and the window is not told.
    void downloadImageWithSearchImagesController(CBObject* window);
    CBObject* searchImagesController() const { return m_window; }

private:
    QString m_thumbURL;
    QString m_thumbFile;
    QString m_fullURL;
    QString m_fullFile;
    QString m_description;
    int m_width = 0;
    int m_height = 0;
    CBObject* m_window = nullptr;
    // Outlives the result in the callbacks of a download still running.
    std::shared_ptr<CBSearchResultImage*> m_imageAlive = std::make_shared<CBSearchResultImage*>(this);
};
