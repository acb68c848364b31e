#pragma once

// The type-ahead lookup: the text typed so far is sent to a suggestion endpoint and the JSON
// answer becomes one result per suggestion. A generic component: a product subclass supplies the
// endpoint and the making of a result; this product has none. It runs as any lookup does, but its
// replies are plain JSON, kept as they came.

#include "lookup/CBSearch.h"
#include "lookup/CBSearchResult.h"

#include <QString>

class CBInstantSearch : public CBSearch
{
    CB_OBJECT(CBInstantSearch)

public:
    static constexpr int kProtocolVersion = 140;

    // A connection failure is not shown to the person typing.
    CBInstantSearch() { setThrowConnectionError(false); }

    int protocolVersion() const override { return kProtocolVersion; }
    int detailsQueryType() const override { return 5; }

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& text) { m_searchString = text; }

    // The suggestion endpoint; empty here.
    virtual QString getInstantSearchURL() const { return QString(); }
    // Abstract: a new result of the product's kind.
    virtual std::unique_ptr<CBSearchResult> createNewResult() const;
    // "%@?query=%@": the endpoint and the typed text percent-escaped in UTF-8; no scrambling.
    // Empty while there is no endpoint, so nothing is sent.
    QString makeQueryForType(int queryType) const override;
    // Keeps the reply as text; false, as a readable reply answers.
    bool processReturnData(const QByteArray& data) override;
    // One result per element of the top-level object's "suggest" array, in order; none for an
    // empty or unreadable reply or one whose top level is no object.
    Results searchResultsFromXML(const QString& reply, int queryType = 0, CBObject* owner = nullptr) const override;

    // The base fields and "searchString".
    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;

private:
    QString m_searchString;
};
