#pragma once

// The cover image search on the wire: the request that asks the maker's cover service for
// pictures matching keywords and parameters, and the report of the picture the user took.
// Sending the search goes through the lookup's search machinery (return codes, time-out,
// callbacks); this class builds what it sends.

#include "lookup/CBImageKeyword.h"
#include "lookup/CBImageParam.h"

#include <QList>
#include <QString>
#include <optional>

class CBImageSearch
{
public:
    static constexpr int kProtocolVersion = 130;
    static constexpr int kMaxResults = 40;

    CBImageSearch() = default;
    // A new search with the status "Not Searched".
    static CBImageSearch newSearch() { return CBImageSearch(); }
    const QString& status() const { return m_status; }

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
    // The address the search is sent to: the cover service and the scrambled request. None when
    // the text cannot be scrambled. The type is not used.
    std::optional<QString> makeQueryForType(int queryType) const;
    // Sends the report of the chosen image; fire and forget: nothing is told how it went.
    void notifyServer() const;

    // The cover service's address, on the music lookup host.
    static QString coverSearchURL();

private:
    QString m_status = QStringLiteral("Not Searched");
    QList<CBImageKeyword> m_keywords;
    QList<CBImageParam> m_imageParams;
    QList<CBImageParam> m_notificationParams;
};
