#pragma once

// The cover image search: a lookup whose query is an XML request asking the maker's cover
// service for pictures matching keywords and parameters, and the report of the picture the user
// took. Runs, return codes, time-out and callbacks are the lookup's (CBSearch); the reply's
// images are CBSearchResultImage results. Only what CBSearch archives is archived.

#include "lookup/CBImageKeyword.h"
#include "lookup/CBImageParam.h"
#include "lookup/CBSearch.h"

#include <QList>
#include <QString>

class CBImageSearch : public CBSearch
{
    CB_OBJECT(CBImageSearch)

public:
    static constexpr int kProtocolVersion = 130;
    static constexpr int kMaxResults = 40;

    CBImageSearch();
    // A new search with the status "Not Searched".
    static std::unique_ptr<CBImageSearch> newSearch() { return std::make_unique<CBImageSearch>(); }
    int protocolVersion() const override { return kProtocolVersion; }

    const QList<CBImageKeyword>& keywords() const { return m_keywords; }
    void setKeywords(const QList<CBImageKeyword>& keywords) { m_keywords = keywords; }
    const QList<CBImageParam>& imageParams() const { return m_imageParams; }
    void setImageParams(const QList<CBImageParam>& params) { m_imageParams = params; }
    const QList<CBImageParam>& notificationParams() const { return m_notificationParams; }
    void setNotificationParams(const QList<CBImageParam>& params) { m_notificationParams = params; }

    // The envelope's header for the action, without the user block, then "<data>".
    static void headerToXMLWriter(QString& xml, int action);
    // "</data>", then the envelope's end.
    static void footerToXMLWriter(QString& xml);
    // The body of a search: at most 40 results, the parameters that have a name and a value, and
    // the keywords that have a type and a value, values in CDATA sections.
    void paramsToXMLWriter(QString& xml) const;

    // The request text of a search (no XML declaration) and of a report (with one, values as
    // escaped element text).
    QString searchRequestText() const;
    QString notificationText() const;
    // The address the search is sent to: the cover service and the scrambled request; empty when
    // the text cannot be scrambled (the run then ends with code 1). The type is not used.
    QString makeQueryForType(int queryType) const override;
    // One image result per "images/image" of the reply; none for no image or no XML.
    Results searchResultsFromXML(const QString& xml, int queryType, CBObject* owner) const override;
    // Sends the report of the chosen image; fire and forget: nothing is told how it went.
    void notifyServer() const;

    // The cover service's address, on the music lookup host.
    static QString coverSearchURL();

private:
    QList<CBImageKeyword> m_keywords;
    QList<CBImageParam> m_imageParams;
    QList<CBImageParam> m_notificationParams;
};
