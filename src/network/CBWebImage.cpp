/*
 * Decides which addresses may be fetched as pictures and whether a finished answer is one;
 * isImageReply is simply an empty refusal, so the verdict and the message cannot disagree.
 */
#include "network/CBWebImage.h"

#include "foundation/CBImageStorage.h"

bool CBWebImage::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool CBWebImage::isWebAddress(const QString& address)
{
    return isWebAddress(QUrl(address));
}

bool CBWebImage::isImageReply(bool failed, int httpStatus, const QByteArray& body)
{
    return refusal(failed, httpStatus, body).isEmpty();
}

QString CBWebImage::refusal(bool failed, int httpStatus, const QByteArray& body)
{
    // The order counts: a failed transfer may still hold a status and some bytes, and decoding,
    // the costliest test, comes last.
    if (failed)
        return QStringLiteral("The image could not be loaded.");
    if (httpStatus < 200 || httpStatus >= 300)
        return QStringLiteral("The server answered HTTP status %1.").arg(httpStatus);
    if (body.isEmpty() || !CBImageStorage::decodesAsImage(body))
        return QStringLiteral("The data is not an image.");
    return {};
}
