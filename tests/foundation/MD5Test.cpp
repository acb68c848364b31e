#include "foundation/MD5.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

TEST(MD5Test, HexDigestsOfKnownTexts)
{
    // "4bd4020d..." holds the bytes 0x02 and 0x0d: bytes below 16 keep their leading zero.
    const struct
    {
        QByteArray data;
        QString hex;
    } cases[] = {
        {QByteArray("03Intro125"), QStringLiteral("4bd4020d52ab12185f40f9eec7a54c05")},
        {QByteArray(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")},
        {QByteArray("The quick brown fox jumps over the lazy dog"), QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5::MD5DigestHex(c.data), c.hex) << c.data.constData();
        EXPECT_EQ(MD5::MD5Digest(c.data), QByteArray::fromHex(c.hex.toLatin1()));
    }
}

TEST(MD5Test, DeviceDigestCoversEveryBlockFromTheCurrentPosition)
{
    // Longer than several 8192-byte blocks and not a multiple of one.
    QByteArray data;
    for (int i = 0; i < 30000; ++i)
        data.append(char(i * 31 % 251));
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(MD5::MD5DigestHex(buffer), MD5::MD5DigestHex(data));
    EXPECT_TRUE(buffer.isOpen()); // left open for its owner

    ASSERT_TRUE(buffer.seek(100));
    EXPECT_EQ(MD5::MD5Digest(buffer), MD5::MD5Digest(data.mid(100)));
}

} // namespace
