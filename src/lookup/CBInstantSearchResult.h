#pragma once

// One suggestion of an instant search: a display name, a cover and an online identifier. A
// product subclass reads one suggestion and names its tile; this product has none.

#include "lookup/CBSearchResult.h"

class QJsonObject;

// Posted with the suggestion as object and its BPID under "BPID" once its cover download has ended.
inline constexpr const char* CBInstantSearchCoverDownloaded = "CBInstantSearchCoverDownloaded";

class CBInstantSearchResult : public CBSearchResult
{
    CB_OBJECT(CBInstantSearchResult)

public:
    // Abstract: a product subclass fills connectName, coverURL, BPID and the result's fields.
    virtual void loadFromJSONDictionary(const QJsonObject& suggestion);
    // Abstract: the tile's text.
    virtual QString getResultString() const;
    // Fetches the cover (blocking) into coverData and posts CBInstantSearchCoverDownloaded; an
    // empty address posts nothing.
    void downloadCover();

    QString connectName() const { return m_connectName; }
    void setConnectName(const QString& name) { m_connectName = name; }
    QString coverURL() const { return m_coverURL; }
    void setCoverURL(const QString& url) { m_coverURL = url; }
    QByteArray coverData() const { return m_coverData; }
    void setCoverData(const QByteArray& data) { m_coverData = data; }
    QString BPID() const { return m_BPID; }
    void setBPID(const QString& id) { m_BPID = id; }

private:
    QString m_connectName;
    QString m_coverURL;
    QByteArray m_coverData;
    QString m_BPID;
};
