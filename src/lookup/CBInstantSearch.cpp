#include "lookup/CBInstantSearch.h"

#include "lookup/CBInstantSearchResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

CB_REGISTER_CLASS(CBInstantSearch, CBSearch)
{
    using T = CBInstantSearch;
    cls.addKey(QStringLiteral("searchString"), &T::searchString, &T::setSearchString);
}

std::unique_ptr<CBSearchResult> CBInstantSearch::createNewResult() const
{
    CBRaiseAbstractMethod("-[CBInstantSearch createNewResult]");
}

QString CBInstantSearch::makeQueryForType(int) const
{
    const QString endpoint = getInstantSearchURL();
    if (endpoint.isEmpty())
        return {};
    return QStringLiteral("%1?query=%2").arg(endpoint, QString::fromLatin1(QUrl::toPercentEncoding(m_searchString)));
}

bool CBInstantSearch::processReturnData(const QByteArray& data)
{
    setResultXML(QString::fromUtf8(data));
    return false;
}

CBSearch::Results CBInstantSearch::searchResultsFromXML(const QString& reply, int, CBObject* owner) const
{
    if (reply.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    Results results;
    for (const QJsonValue& value : document.object().value(QLatin1String("suggest")).toArray()) {
        std::shared_ptr<CBSearchResult> result = createNewResult();
        auto* suggestion = dynamic_cast<CBInstantSearchResult*>(result.get());
        if (!suggestion)
            continue;
        suggestion->setOwner(owner);
        suggestion->loadFromJSONDictionary(value.toObject());
        results.append(std::move(result));
    }
    return results;
}

void CBInstantSearch::encodeWithCoder(CBKeyedArchiver& coder) const
{
    CBSearch::encodeWithCoder(coder);
    if (!m_searchString.isEmpty())
        coder.encodeValue(m_searchString, QStringLiteral("searchString"));
}

void CBInstantSearch::initWithCoder(const CBKeyedUnarchiver& coder)
{
    CBSearch::initWithCoder(coder);
    m_searchString = coder.decodeString(QStringLiteral("searchString"));
    setIsDecoded(true);
}
