/*
 * Checks how scanned audio files get linked to the tracks of a stored album. The flow under test
 * is a chain: existingTracks lists the album's tracks in order, filesOfAlbums flattens the scanned
 * nodes, padWithNoFileRows evens out the row counts, and linkFilesToTracks pairs the two lists by
 * position. moveRows changes the order of such a list beforehand and so decides which file meets
 * which track. The TEST cases work on nodes in memory, while the TEST_F cases build albums, discs
 * and tracks through CBMusicFixture.
 */
#include "audiofiles/CBAddFilesLinking.h"

#include "../model/CBMusicFixture.h"

#include <gtest/gtest.h>

namespace {

// The filename is the last "/" section of the path, so "/m/d1.mp3" gives "d1.mp3". Without a path
// both the filename and the track path are empty.
std::shared_ptr<CBAddFilesMusicItem> linkingFile(const QString& title, const QString& path = QString())
{
    auto node = std::make_shared<CBAddFilesMusicItem>(title, path.section(QLatin1Char('/'), -1));
    node->setTrackPath(path);
    return node;
}

QStringList linkingTitles(const CBAddFilesItemList& list)
{
    QStringList titles;
    for (const CBAddFilesItemPtr& node : list)
        titles.append(node->title());
    return titles;
}

// "a b c d e" as nodes.
CBAddFilesItemList linkingLetters(int count)
{
    CBAddFilesItemList list;
    // Titles count up from u'a', so a count of 5 gives a to e; beyond 26 they would run past z.
    for (int i = 0; i < count; ++i)
        list.append(linkingFile(QString(QChar(u'a' + i))));
    return list;
}

class CBAddFilesLinkingTest : public CBMusicFixture
{
protected:
    // Joins title and file as "t1=/new/1.mp3", so one list comparison checks the order of the
    // tracks and the file each one holds.
    QStringList musicFiles(const QList<CBTrack*>& tracks) const
    {
        QStringList files;
        for (const CBTrack* t : tracks)
            files.append(t->Title() + QLatin1Char('=') + t->MusicFile());
        return files;
    }
};

} // namespace

// Buttons pass row -1 and a tag (0 up, else down); a drop passes its row. A block taken from both
// sides of the dropped row lands together at the drop instead of past the list's end.
TEST(CBAddFilesLinkingMoves, BlockMovesAndRefusedTargets)
{
    struct Case
    {
        const char* name;
        QList<int> block;
        int row;
        int tag;
        QString after; // letters of the list of five afterwards; the list unchanged when refused
        QList<int> moved; // empty: refused
    };
    // A drop row counts positions before the block is taken out. For {0, 4} dropped on 4, taking a
    // and e leaves b c d; one taken row lay before 4, so the block goes in at 3 and gives b c d a
    // e with moved rows 3 and 4. Row 5 is still valid, as the place after the last row, while 6
    // and -2 are refused.
    const QList<Case> cases = {
        {"one row up", {2}, -1, 0, "acbde", {1}},
        {"one row down", {2}, -1, 1, "abdce", {3}},
        {"a block up", {2, 3}, -1, 0, "acdbe", {1, 2}},
        {"a block down", {1, 2}, -1, 5, "adbce", {2, 3}},
        {"the first row up is refused", {0}, -1, 0, "abcde", {}},
        {"the last row down is refused", {4}, -1, 1, "abcde", {}},
        {"the row before the last goes last", {3}, -1, 1, "abced", {4}},
        {"dropped on the first row", {3}, 0, -1, "dabce", {0}},
        {"dropped after the last row", {0}, 5, -1, "bcdea", {4}},
        {"dropped below the list is refused", {1}, 6, -1, "abcde", {}},
        {"dropped above the list is refused", {1}, -2, -1, "abcde", {}},
        {"a block from both sides of the drop", {0, 4}, 4, -1, "bcdae", {3, 4}},
        {"a split block dropped between its members", {0, 2}, 2, -1, "bacde", {1, 2}},
        {"nothing selected", {}, -1, 0, "abcde", {}},
        {"a row outside the list", {7}, 2, -1, "abcde", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // moveRows reorders the list it is given, so each case needs five fresh letters.
        CBAddFilesItemList list = linkingLetters(5);
        const std::optional<QList<int>> moved = CBAddFilesLinking::moveRows(list, c.block, c.row, c.tag);
        EXPECT_EQ(linkingTitles(list).join(QString()), c.after);
        // An empty expected list stands for a refusal. In the other branch -99, which is no row,
        // makes a missing result fail the comparison instead of reading an empty optional.
        if (c.moved.isEmpty())
            EXPECT_FALSE(moved.has_value());
        else
            EXPECT_EQ(moved.value_or(QList<int>{-99}), c.moved);
    }
}

TEST(CBAddFilesLinkingMoves, ShiftedIndexesAndLengths)
{
    // The offset is added to each index: {1, 2, 5} with -1 becomes {0, 1, 4}.
    EXPECT_EQ(CBAddFilesLinking::shitIndexSet({1, 2, 5}, -1), QList<int>({0, 1, 4}));
    EXPECT_EQ(CBAddFilesLinking::shitIndexSet({0, 3}, 1), QList<int>({1, 4}));
    // 187 seconds are 3 * 60 + 7, and both parts are padded to two digits.
    EXPECT_EQ(CBAddFilesLinking::lengthText(187), QStringLiteral("03:07"));
    EXPECT_EQ(CBAddFilesLinking::lengthText(0), QStringLiteral("00:00"));
    // There is no hours part: 6000 seconds are 100 minutes, and the minutes simply grow to three
    // digits.
    EXPECT_EQ(CBAddFilesLinking::lengthText(6000), QStringLiteral("100:00"));
    CBAddFilesMusicItem node(QStringLiteral("Song"), QString());
    // A node holds its length as text in whole seconds, which nodeLengthText turns into minutes
    // and seconds.
    node.setLength(QStringLiteral("187"));
    EXPECT_EQ(CBAddFilesLinking::nodeLengthText(node), QStringLiteral("03:07"));
}

TEST_F(CBAddFilesLinkingTest, AThreeMinuteSevenSecondTrackShowsAsZeroThreeZeroSeven)
{
    CBAlbum* a = album(QStringLiteral("A"));
    CBTrack* t = track(disc(a), QStringLiteral("T"));
    t->setLengthFromSecs(187);
    EXPECT_EQ(CBAddFilesLinking::trackLengthText(*t), QStringLiteral("03:07"));
}

// Discs by Rank, then each disc's tracks by Rank, whatever order the store answers them in.
TEST_F(CBAddFilesLinkingTest, ExistingTracksInDiscAndTrackOrder)
{
    CBAlbum* a = album(QStringLiteral("A"));
    // The disc of Rank 2 is made first, so the order of creation contradicts the order expected
    // below.
    CBDisc* second = disc(a, 2);
    CBDisc* first = disc(a, 1);
    // The digit of a title is the Rank of its disc and the letter follows the track's Rank. The
    // rows are shuffled on both, so neither insertion order nor track Rank alone would give the
    // expected list.
    for (const auto& [owner, title, rank] : {std::tuple{second, "2b", 2}, std::tuple{first, "1c", 3},
                                            std::tuple{second, "2a", 1}, std::tuple{first, "1a", 1},
                                            std::tuple{first, "1b", 2}})
        track(owner, QString::fromLatin1(title))->setRank(rank);
    QStringList titles;
    for (const CBTrack* t : CBAddFilesLinking::existingTracks(a))
        titles.append(t->Title());
    EXPECT_EQ(titles, QStringList({"1a", "1b", "1c", "2a", "2b"}));
    // A null album is allowed and gives an empty list.
    EXPECT_TRUE(CBAddFilesLinking::existingTracks(nullptr).isEmpty());
}

// The files of an album node: its own tracks and its discs' tracks, in order; padding rows have
// no file.
TEST_F(CBAddFilesLinkingTest, FilesOfAlbumsArePaddedWithNoFileRows)
{
    // The disc node is a group without a title. Flattening must replace it by its two files and
    // not list the node itself.
    auto disc1 = std::make_shared<CBAddFilesMusicItem>(QString(), QString(),
                                                       CBAddFilesItemList{linkingFile("d1", "/m/d1.mp3"), linkingFile("d2", "/m/d2.mp3")});
    auto albumNode = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Album"), QStringLiteral("m"),
                                                           CBAddFilesItemList{disc1, linkingFile("t", "/m/t.mp3")});
    CBAddFilesItemList files = CBAddFilesLinking::filesOfAlbums({albumNode});
    EXPECT_EQ(linkingTitles(files), QStringList({"d1", "d2", "t"}));
    CBAddFilesLinking::padWithNoFileRows(files, 5);
    EXPECT_EQ(linkingTitles(files), QStringList({"d1", "d2", "t", "[no file]", "[no file]"}));
    // An empty track path is what tells a padding row from a real file.
    EXPECT_TRUE(CBAddFilesMusicItem::from(files.last())->trackPath().isEmpty());
    // The second argument is a minimum: five rows padded to 2 stay five, and nothing is cut off.
    CBAddFilesLinking::padWithNoFileRows(files, 2);
    EXPECT_EQ(files.size(), 5);
}

// Fewer files than tracks: the last tracks pair with "[no file]" rows and keep the file they had.
TEST_F(CBAddFilesLinkingTest, FewerFilesThanTracksKeepTheLastTracksFiles)
{
    CBAlbum* a = album(QStringLiteral("A"));
    CBDisc* d = disc(a);
    QList<CBTrack*> tracks;
    for (int i = 1; i <= 3; ++i) {
        tracks.append(track(d, QStringLiteral("t%1").arg(i)));
        tracks.last()->setRank(i);
        // Each track starts with a file of its own, so a track that was wrongly cleared or
        // overwritten shows up in the result.
        tracks.last()->setMusicFile(QStringLiteral("/old/%1.mp3").arg(i));
    }
    auto albumNode = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Scanned"), QStringLiteral("new"),
                                                           CBAddFilesItemList{linkingFile("n1", "/new/1.mp3")});
    CBAddFilesItemList files = CBAddFilesLinking::filesOfAlbums({albumNode});
    CBAddFilesLinking::padWithNoFileRows(files, 3);
    // Stands in for the tree lookup. The scanned file answers with its album node; the padding
    // rows and the album node itself answer null, which ends the way up.
    const auto parentOf = [&](const CBAddFilesItem* node) -> CBAddFilesItem* {
        return node == files.first().get() ? albumNode.get() : nullptr;
    };
    const CBAddFilesLinking::LinkResult result =
        CBAddFilesLinking::linkFilesToTracks(CBAddFilesLinking::existingTracks(a), files, a, parentOf);
    // Position 1 pairs t1 with the scanned file, while positions 2 and 3 meet padding rows. The
    // track titles stay as they were, although the file's node is titled "n1".
    EXPECT_EQ(musicFiles(CBAddFilesLinking::existingTracks(a)),
              QStringList({"t1=/new/1.mp3", "t2=/old/2.mp3", "t3=/old/3.mp3"}));
    EXPECT_TRUE(result.newTracks.isEmpty());
    EXPECT_TRUE(result.handled.contains(files.first().get()));
    EXPECT_TRUE(result.handled.contains(albumNode.get()));
}

// More files than tracks: the extra files become new tracks, in order, on the disc of lowest
// Rank; the files above them in the tree (disc node, album node) are handled too.
TEST_F(CBAddFilesLinkingTest, MoreFilesThanTracksBecomeNewTracksOfTheFirstDisc)
{
    CBAlbum* a = album(QStringLiteral("A"));
    CBDisc* later = disc(a, 2);
    CBDisc* first = disc(a, 1);
    track(first, QStringLiteral("one"))->setRank(1);
    track(later, QStringLiteral("two"))->setRank(1);
    auto discNode = std::make_shared<CBAddFilesMusicItem>(
        QString(), QString(),
        CBAddFilesItemList{linkingFile("f1", "/new/1.mp3"), linkingFile("f2", "/new/2.mp3"), linkingFile("f3", "/new/3.mp3"),
                           linkingFile("f4", "/new/4.mp3")});
    auto albumNode = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Scanned"), QStringLiteral("new"),
                                                           CBAddFilesItemList{discNode});
    const CBAddFilesItemList files = CBAddFilesLinking::filesOfAlbums({albumNode});
    // Two levels this time: a file leads to the disc node, that one to the album node, and the
    // album node to null.
    const auto parentOf = [&](const CBAddFilesItem* node) -> CBAddFilesItem* {
        if (node == discNode.get())
            return albumNode.get();
        return node == albumNode.get() ? nullptr : discNode.get();
    };
    const CBAddFilesLinking::LinkResult result =
        CBAddFilesLinking::linkFilesToTracks(CBAddFilesLinking::existingTracks(a), files, a, parentOf);

    // Four files against two existing tracks leave two over, and the ASSERT protects the at()
    // calls further down.
    ASSERT_EQ(result.newTracks.size(), 2);
    // Pairing follows existingTracks, so "one" and "two" take the first two files although they
    // sit on different discs. f3 and f4 then join the disc of Rank 1, which lists them before
    // "two".
    EXPECT_EQ(musicFiles(CBAddFilesLinking::existingTracks(a)),
              QStringList({"one=/new/1.mp3", "f3=/new/3.mp3", "f4=/new/4.mp3", "two=/new/2.mp3"}));
    for (CBTrack* made : result.newTracks)
        EXPECT_EQ(made->Disc(), first);
    // The new tracks continue after "one" at 1, so they get positions 2 and 3.
    EXPECT_EQ(result.newTracks.at(0)->Position().value_or(-1), 2);
    EXPECT_EQ(result.newTracks.at(1)->Position().value_or(-1), 3);
    EXPECT_EQ(later->Tracks().size(), 1);
    EXPECT_EQ(result.handled.size(), 6) << "four files, their disc node and their album node";
    EXPECT_TRUE(result.handled.contains(discNode.get()));
    EXPECT_TRUE(result.handled.contains(albumNode.get()));
}

// An album stored without any disc still takes the files, on a disc made for them.
TEST_F(CBAddFilesLinkingTest, AnAlbumWithoutADiscGetsOneForItsNewTracks)
{
    CBAlbum* a = album(QStringLiteral("A"));
    const CBAddFilesItemList files = {linkingFile("f1", "/new/1.mp3")};
    // There are no tracks to pair with and no parent lookup is given, so the file can only become
    // a new track.
    const CBAddFilesLinking::LinkResult result = CBAddFilesLinking::linkFilesToTracks({}, files, a, {});
    ASSERT_EQ(result.newTracks.size(), 1);
    ASSERT_EQ(a->Discs().size(), 1);
    EXPECT_EQ(a->Discs().constFirst()->Rank().value_or(-1), 1);
    EXPECT_EQ(result.newTracks.constFirst()->MusicFile(), QStringLiteral("/new/1.mp3"));
}
