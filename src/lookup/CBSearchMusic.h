#pragma once

// The music product's lookup: its search fields, the three endpoints of the music database
// server (reached through the application delegate's serviceURL, so the service host override
// redirects them) and the fields each query type sends.

#include "lookup/CBSearch.h"

#include <optional>

class CBSearchMusic : public CBSearch
{
    CB_OBJECT(CBSearchMusic)

public:
    CBSearchMusic();

    // A search with status "Not Searched" and the query type, each parameter set by key.
    static std::unique_ptr<CBSearchMusic> newSearchWithType(int queryType, const QVariantMap& parameters);

    int protocolVersion() const override { return 150; }
    QString makeQueryForType(int queryType) const override;
    int detailsQueryType() const override { return CBSearchQueryTypeDetails; }
    Results searchResultsFromXML(const QString& xml, int queryType, CBObject* owner) const override;
    // The fields after the common head for a query type; nullopt for a type without a query.
    std::optional<QStringList> queryFieldsForType(int queryType) const;
    // The endpoint path of a query type ("/search.php" …); empty for a type without a query.
    static QString endpointPathForType(int queryType);

    void resetQueueSearch() override;
    bool canSubmitMissing() const override;
    QString description() const;

    QString title() const { return m_title; }
    void setTitle(const QString& value) { m_title = value; }
    QString artist() const { return m_artist; }
    void setArtist(const QString& value) { m_artist = value; }
    QString barcode() const { return m_barcode; }
    // A barcode equal to the one held leaves the search alone; another one resets it, except
    // while the search is being read from an archive.
    void setBarcode(const QString& value);
    QString catNumber() const { return m_catNumber; }
    void setCatNumber(const QString& value) { m_catNumber = value; }
    QString TOC() const { return m_TOC; }
    void setTOC(const QString& value) { m_TOC = value; }
    QString hexID() const { return m_hexID; }
    void setHexID(const QString& value) { m_hexID = value; }
    QString tavAlbumID() const { return m_tavAlbumID; }
    void setTavAlbumID(const QString& value) { m_tavAlbumID = value; }
    QString tavDiscID() const { return m_tavDiscID; }
    void setTavDiscID(const QString& value) { m_tavDiscID = value; }
    QString freedbID() const { return m_freedbID; }
    void setFreedbID(const QString& value) { m_freedbID = value; }
    QString language() const { return m_language; }
    void setLanguage(const QString& value) { m_language = value; }

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

private:
    QString m_title;
    QString m_artist;
    QString m_barcode;
    QString m_catNumber;
    QString m_tavAlbumID; // null: absent
    QString m_tavDiscID;
    QString m_freedbID;
    QString m_TOC;
    QString m_hexID;
    QString m_language;
};
