#pragma once

// The type-ahead lookup: the text typed so far is sent to a suggestion endpoint and the JSON
// answer becomes one result per suggestion. A generic component: a product subclass supplies the
// endpoint and the making of a result; this product has none. It builds its address and reads its
// replies; it is not run through CBSearch, which unscrambles every reply, and this one is plain JSON.

#include "lookup/CBSearchResult.h"

#include <QString>

class CBInstantSearch : public CBObject, public CBCoding
{
    CB_OBJECT(CBInstantSearch)

public:
    static constexpr int kProtocolVersion = 140;
    int protocolVersion() const { return kProtocolVersion; }
    int detailsQueryType() const { return 5; }
    // A connection failure is not shown to the person typing.
    bool throwConnectionError() const { return false; }

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& text) { m_searchString = text; }

    // The suggestion endpoint; empty here.
    virtual QString getInstantSearchURL() const { return QString(); }
    // Abstract: a new result of the product's kind.
    virtual std::unique_ptr<CBSearchResult> createNewResult() const;
    // "%@?query=%@": the endpoint and the typed text percent-escaped in UTF-8; no scrambling.
    QString makeQueryForType(int queryType) const;
    // Keeps the reply as text; false, as a readable reply answers.
    bool processReturnData(const QByteArray& data);
    const QString& resultXML() const { return m_resultXML; }
    // One result per element of the top-level object's "suggest" array, in order; none for an
    // empty or unreadable reply or one whose top level is no object.
    CBSearchResult::Results searchResultsFromXML(const QString& reply, int queryType = 0, CBObject* owner = nullptr) const;

    void encodeWithCoder(CBKeyedArchiver& coder) const override;
    void initWithCoder(const CBKeyedUnarchiver& coder) override;
    bool isDecoded() const { return m_decoded; }

private:
    QString m_searchString;
    QString m_resultXML;
    bool m_decoded = false;
};
