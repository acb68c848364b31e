// The freedb disc ID of a TOC text: the worked examples, the edges, and texts no CD can have.

#include "model/CDDBUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(CDDBUtils, discIDOfATOC)
{
    const struct { const char* toc; const char* hexID; } cases[] = {
        // Digit sums 2 and 2 + 4 + 0 = 8; 480 - 2 = 478 seconds; 2 tracks.
        {"150 18000 36000", "0801de02"},
        // Digit sums of 2, 266 and 533 seconds = 27; 800 - 2 = 798 seconds; 3 tracks.
        {"150 20000 40000 60000", "1b031e03"},
        {"150 18000", "0200ee01"},                        // one track: 240 - 2 = 238 seconds
        {"", "00000000"},
        {"   ", "00000000"},
        {"150", "00000000"},                              // a lead-out and no track
        // Spaces, tabs and line breaks around and between the values separate nothing more.
        {"  150   18000\t36000 \n", "0801de02"},
        // Texts no CD can have give no ID rather than one that could name another disc.
        {"150 abc 36000", "00000000"},
        {"150 18000x 36000", "00000000"},
        {"-150 18000 36000", "00000000"},
        {"150 36000 18000", "00000000"},                  // not rising
        {"150 150 36000", "00000000"},                    // a track of no length
        {"150 99999999999999999999", "00000000"},         // past 32 bits
        {"150 5000000", "00000000"},                      // 18 hours: no room in 16 bits of seconds
        {"garbage", "00000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDDBUtils::hexCDDBIDFromTOC(QString::fromLatin1(c.toc)), QString::fromLatin1(c.hexID)) << c.toc;
    EXPECT_EQ(CDDBUtils::CBCDDBIDFromTOC(QStringLiteral("150 18000 36000")), 0x0801de02u);
}

TEST(CDDBUtils, ninetyNineTracksAtMost)
{
    QString toc;
    for (int track = 0; track <= 99; ++track)
        toc += QString::number(150 + track * 1000) + u' ';
    EXPECT_NE(CDDBUtils::CBCDDBIDFromTOC(toc), 0u) << "99 tracks and a lead-out";
    toc += QStringLiteral("200000");
    EXPECT_EQ(CDDBUtils::CBCDDBIDFromTOC(toc), 0u) << "100 tracks";
}

TEST(CDDBUtils, offsetsAndDigitSums)
{
    EXPECT_EQ(CDDBUtils::offsetsWithTOC(QStringLiteral(" 150  18000 x 36000y ")), (QList<quint32>{150, 18000, 0, 36000}));
    EXPECT_TRUE(CDDBUtils::offsetsWithTOC(QString()).isEmpty());
    EXPECT_EQ(CDDBUtils::offsetsWithTOC(QStringLiteral("99999999999999999999")), (QList<quint32>{0xFFFFFFFFu}));
    const struct { quint32 n, sum; } sums[] = {{0, 0}, {7, 7}, {240, 6}, {533, 11}, {4294967295u, 57}};
    for (const auto& c : sums)
        EXPECT_EQ(CDDBUtils::CDDBSum(c.n), c.sum) << c.n;
}

// Offsets back to text, the number of values, and the track lengths in whole seconds.
TEST(CDDBUtils, textCountAndLengths)
{
    const struct
    {
        const char* toc;
        const char* text; // the offsets written back
        int count;
        std::optional<QList<int>> lengths;
    } cases[] = {
        {"150 20000 40000 60000", "150 20000 40000 60000", 4, QList<int>{264, 266, 266}},
        {"150 18000 36000", "150 18000 36000", 3, QList<int>{238, 240}},
        {"150", "150", 1, QList<int>{}},                       // a lead-out alone: no track
        {"", "", 0, std::nullopt},                            // no offsets: no lengths at all
        {"  150  x 300 ", "150 0 300", 3, QList<int>{-2, 4}}, // a part without digits reads 0
        {"150 224", "150 224", 2, QList<int>{0}},             // under a second
        {"36000 18000", "36000 18000", 2, QList<int>{-240}},  // falling: toward zero
    };
    for (const auto& c : cases) {
        const QString toc = QString::fromLatin1(c.toc);
        const QList<quint32> offsets = CDDBUtils::offsetsWithTOC(toc);
        EXPECT_EQ(CDDBUtils::TOCWithOffsets(offsets), QString::fromLatin1(c.text)) << c.toc;
        EXPECT_EQ(CDDBUtils::trackCountWithTOC(toc), c.count) << c.toc;
        EXPECT_EQ(CDDBUtils::lengthsWithOffsets(offsets), c.lengths) << c.toc;
    }
    EXPECT_EQ(CDDBUtils::TOCWithOffsets({0xFFFFFFFFu, 0}), QStringLiteral("4294967295 0"));
}

} // namespace
