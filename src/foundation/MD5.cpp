/*
 * Computes MD5 digests through QCryptographicHash, at once for bytes in memory and block by block
 * for a device; the hex forms encode the raw digest of the matching overload.
 */
#include "foundation/MD5.h"

#include <QCryptographicHash>
#include <QIODevice>

namespace MD5 {

QByteArray MD5Digest(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QString MD5DigestHex(QByteArrayView data)
{
    return QString::fromLatin1(MD5Digest(data).toHex());
}

QByteArray MD5Digest(QIODevice& device)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[8192];
    for (;;) {
        const qint64 count = device.read(block, sizeof block);
        // Zero means no more data, -1 a read error.
        if (count <= 0)
            break;
        hash.addData(QByteArrayView(block, count));
    }
    return hash.result();
}

QString MD5DigestHex(QIODevice& device)
{
    return QString::fromLatin1(MD5Digest(device).toHex());
}

} // namespace MD5
