#pragma once

// The music product's lookup result: reads the "musicinfo" replies of the music database, names
// the music XPaths of the images and the fields handed to the cover image search, parses the
// album and disc identifiers and the cover status the XML-parsing rows name, and builds a
// details document from a CD's table of contents when the database has no entry for it.

#include "lookup/CBSearchResult.h"

class CBSearchResultMusic : public CBSearchResult
{
    CB_OBJECT(CBSearchResultMusic)

public:
    // The results of a reply to a lookup of the query type: 5 the album's details, 6 and 8 one
    // result holding the whole reply, 7 and 26 a search. None for other types and for a reply
    // that is no XML (system log); a search without matches gives the "No match found" row.
    static Results searchResultsFromXML(const QByteArray& xml, int queryType, CBObject* owner);
    static Results parseXMLSearchAlbums(const QByteArray& xml, CBObject* owner, int queryType);
    static Results parseXMLAlbumDetails(const QByteArray& xml, CBObject* owner);

    // Whether the open collection holds albums with these online IDs: one fetch for them all.
    static QSet<QString> tavIDsInCollection(const QStringList& tavIDs);

    // Handlers of the XML-parsing rows (the node may be null).
    void parseIdentifier(_xmlNode* node);
    void parseCover(_xmlNode* node);
    void parseDescription(_xmlNode* node);

    QString tavDiscID() const { return m_tavDiscID; }
    void setTavDiscID(const QString& id) { m_tavDiscID = id; }
    QString TOC() const { return m_toc; }
    void setTOC(const QString& toc) { m_toc = toc; }
    // With a table of contents the argument is ignored: the details become a document built from
    // the TOC (one disc, one untitled track per length), and the TOC is dropped.
    void setDetailXML(const QByteArray& xml) override;
    // The details document of a CD known only by its table of contents.
    static QByteArray detailsFromTOC(const QString& toc);

    // A details search of type 8 after a type-7 search, else 5, by the result's album and disc IDs,
    // in English.
    std::unique_ptr<CBSearch> makeFetchResultSearch() const override;
    QString itemXPath() const override;
    QString frontCoverXPath() const override;
    QString backCoverXPath() const override;
    QString previewArtXPath() const override;
    bool shouldDownloadCover() const override;
    // "artist", "title" and "barcode" keywords; "tavdiscid", "tavalbumid", "title", "artist"
    // parameters: lists of maps, as the items answer them.
    QVariant getImageKeywords() const override;
    QVariant getImageParams() const override;
    CBSearchResultSource searchResultSource() const override;
    Results resultsFromReply(const QByteArray& reply, int queryType, CBObject* owner) const override
    {
        return searchResultsFromXML(reply, queryType, owner);
    }
    // Shows "Retrying..." and tells the owner the search starts again, then starts it.
    void retrySearch() override;
    // Music results keep the children they are given by setChildren only.
    void addChildren(Results) override {}

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

private:
    QString m_tavDiscID;
    QString m_toc;
};
