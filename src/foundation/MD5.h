#pragma once

// MD5 digests of bytes and of an open device (file checksums, password digests, track identities).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

namespace MD5 {

// The 16 digest bytes.
QByteArray MD5Digest(QByteArrayView data);
// 32 lower-case hexadecimal digits, two per byte.
QString MD5DigestHex(QByteArrayView data);

// Digest of what an already open device delivers from its current position to its end, read in
// blocks of 8192 bytes so a large file never lies in memory whole. The device is neither opened
// nor closed; a read error ends the input there.
QByteArray MD5Digest(QIODevice& device);
QString MD5DigestHex(QIODevice& device);

} // namespace MD5
