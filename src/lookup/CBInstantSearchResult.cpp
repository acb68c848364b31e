/*
 * Exposes a suggestion's name and identifier by key and fetches its cover with a blocking
 * download, announcing the end of the attempt through the notification center. The cover address
 * has to be set before the download is asked for. Reading a suggestion and naming its tile both
 * raise the abstract-method error here, so a usable suggestion comes from a subclass.
 */
#include "lookup/CBInstantSearchResult.h"

#include "foundation/CBDebugger.h"
#include "platform/CBNotificationCenter.h"

#include <QJsonObject>

CB_REGISTER_CLASS(CBInstantSearchResult, CBSearchResult)
{
    using T = CBInstantSearchResult;
    cls.addKey(QStringLiteral("connectName"), &T::connectName);
    cls.addKey(QStringLiteral("BPID"), &T::BPID);
}

void CBInstantSearchResult::loadFromJSONDictionary(const QJsonObject&)
{
    CBRaiseAbstractMethod("-[CBInstantSearchResult loadFromJSONDictionary:]");
}

QString CBInstantSearchResult::getResultString() const
{
    CBRaiseAbstractMethod("-[CBInstantSearchResult getResultString]");
}

void CBInstantSearchResult::downloadCover()
{
    if (m_coverURL.isEmpty()) {
        CBDebugLog(QStringLiteral("cover URL empty"));
        return;
    }
    // Without an installed downloader the earlier cover data stays, and the notification is still
    // posted below. A listener therefore has to look at coverData and not take the message as a
    // success.
    if (CBResultDownloads* downloads = CBResultDownloads::installed()) {
        const CBResultDownloads::Reply reply = downloads->loadSynchronously(m_coverURL, 30);
        // Only a picture is a cover; the tile shows none otherwise.
        m_coverData = !reply.failed && CBIsImageData(reply.body) ? reply.body : QByteArray();
    } else {
        CBDebugLog(QStringLiteral("No network for downloads; %1 not fetched").arg(m_coverURL));
    }
    CBDebugLog(QStringLiteral("downloading cover finished: (size: %1) %2 [%3]").arg(m_coverData.size()).arg(m_connectName, m_BPID));
    // Notifications carry objects: the result goes as object, its BPID under "BPID".
    CBNotificationCenter::defaultCenter().postNotification(QLatin1String(CBInstantSearchCoverDownloaded), this,
                                                           {{QStringLiteral("BPID"), m_BPID}});
}
