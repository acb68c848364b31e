/*
 * Checks drag and drop in the tree of albums, discs and tracks. draggingItems filters the
 * selection when a drag starts, refusal tells why a drop is not possible, and acceptDrop moves the
 * nodes, renumbers them, updates the group lengths and sorts the roots. The tests build one
 * fixture tree, pick nodes by title and compare the whole tree as text. Nodes are shared pointers
 * compared by identity, so dragged nodes and target must come from the very tree that is passed
 * in.
 */
#include "audiofiles/CBAddFilesRegrouping.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using MusicPtr = std::shared_ptr<CBAddFilesMusicItem>;

// Filename and path both derive from the title. The length is stored as text in seconds, which the
// groups add up.
MusicPtr regroupTrack(const QString& title, const QString& number, int seconds)
{
    auto track = std::make_shared<CBAddFilesMusicItem>(title, title + QStringLiteral(".mp3"));
    track->setTrackPath(QStringLiteral("/music/") + title + QStringLiteral(".mp3"));
    track->setNumber(number);
    track->setLength(QString::number(seconds));
    return track;
}

// The length is the sum over the direct children. Children are built before their group, so a disc
// already has its sum when the album adds it: Bravo gets 410 + 220 = 630.
MusicPtr regroupGroup(const QString& title, const QString& artist, const QString& number, const CBAddFilesItemList& children)
{
    auto group = std::make_shared<CBAddFilesMusicItem>(title, QStringLiteral("folder/") + title, children);
    group->setArtist(artist);
    group->setNumber(number);
    int seconds = 0;
    for (const auto& child : children)
        seconds += CBAddFilesMusicItem::from(child)->length().toInt();
    group->setLength(QString::number(seconds));
    return group;
}

// Alpha: three loose tracks. Bravo: two discs. Charlie: one lone disc. Delta: two loose tracks.
// Empty: an album whose files were all added.
CBAddFilesItemList regroupFixture()
{
    return {
        regroupGroup(QStringLiteral("Alpha"), QStringLiteral("Ann"), {},
                     {regroupTrack("a1", "01", 100), regroupTrack("a2", "02", 110), regroupTrack("a3", "03", 120)}),
        regroupGroup(QStringLiteral("Bravo"), QStringLiteral("bob"), {},
                     {regroupGroup("B1", "bob", "01", {regroupTrack("b1", "01", 200), regroupTrack("b2", "02", 210)}),
                      regroupGroup("B2", "bob", "02", {regroupTrack("b3", "01", 220)})}),
        regroupGroup(QStringLiteral("Charlie"), QStringLiteral("Cid"), {},
                     {regroupGroup("C1", "Cid", "01",
                                   {regroupTrack("c1", "01", 300), regroupTrack("c2", "02", 310), regroupTrack("c3", "03", 320)})}),
        regroupGroup(QStringLiteral("Delta"), QStringLiteral("Dee"), {},
                     {regroupTrack("d1", "01", 400), regroupTrack("d2", "02", 410)}),
        regroupGroup(QStringLiteral("Empty"), QStringLiteral("Eve"), {}, {}),
    };
}

// Searches depth first and tests a node before its children. This matters once a drop has gathered
// loose tracks into a disc named like its album: "Delta" still finds the album and not the disc
// inside it. An unknown title gives null.
CBAddFilesItemPtr regroupFind(const CBAddFilesItemList& nodes, const QString& title)
{
    for (const auto& node : nodes) {
        if (node->title() == title)
            return node;
        if (auto found = regroupFind(node->children(), title))
            return found;
    }
    return nullptr;
}

// Roots as "Title(children)", a child as "title:number", a disc with its tracks in brackets.
QString regroupDumpText(const CBAddFilesItemList& nodes, bool roots = true)
{
    QStringList parts;
    for (const auto& node : nodes) {
        QString part = node->title();
        if (!roots)
            part += QLatin1Char(':') + CBAddFilesMusicItem::from(node)->number();
        // Roots get brackets even when empty, as in "Empty()". Below them the children list
        // decides, so an emptied disc shows as "B2:03()" and a track shows no brackets.
        if (roots || node->hasChildrenList())
            part += QLatin1Char('(') + regroupDumpText(node->children(), false) + QLatin1Char(')');
        parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}

std::string regroupTitles(const CBAddFilesItemList& nodes)
{
    QStringList titles;
    for (const auto& node : nodes)
        titles.append(node->title());
    return titles.join(QLatin1Char(' ')).toStdString();
}

// Converts to std::string, which gtest prints as readable text when a comparison fails.
std::string regroupDump(const CBAddFilesItemList& roots)
{
    return regroupDumpText(roots).toStdString();
}

// Keeps the order of the titles, since drops place nodes in the order they were dragged. A title
// that is not found would add a null node.
CBAddFilesItemList regroupNodes(const CBAddFilesItemList& roots, const QStringList& titles)
{
    CBAddFilesItemList nodes;
    for (const QString& title : titles)
        nodes.append(regroupFind(roots, title));
    return nodes;
}

// The dump of regroupFixture as built. The two belong together: a change to the fixture needs the
// same change here.
const std::string kRegroupUnchanged = (
    "Alpha(a1:01 a2:02 a3:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
    "Delta(d1:01 d2:02) Empty()");

} // namespace

TEST(CBAddFilesRegroupingTest, ParentsAreFoundByWalkingTheRoots)
{
    const CBAddFilesItemList roots = regroupFixture();
    EXPECT_EQ(CBAddFilesRegrouping::parentOf(roots, regroupFind(roots, "b3").get()), regroupFind(roots, "B2"));
    EXPECT_EQ(CBAddFilesRegrouping::parentOf(roots, regroupFind(roots, "B2").get()), regroupFind(roots, "Bravo"));
    EXPECT_EQ(CBAddFilesRegrouping::parentOf(roots, regroupFind(roots, "a2").get()), regroupFind(roots, "Alpha"));
    // Null is the answer both for a root and for a node outside the tree, so it alone does not
    // show which of the two was asked about.
    EXPECT_EQ(CBAddFilesRegrouping::parentOf(roots, regroupFind(roots, "Alpha").get()), nullptr);
    // Climbs through all levels, from c2 over the disc C1 to Charlie.
    EXPECT_EQ(CBAddFilesRegrouping::topLevelAlbum(roots, regroupFind(roots, "c2")), regroupFind(roots, "Charlie"));
    const auto stranger = regroupTrack("x", "01", 1);
    EXPECT_EQ(CBAddFilesRegrouping::parentOf(roots, stranger.get()), nullptr);
}

// Dragged nodes -> what the drag takes along.
TEST(CBAddFilesRegroupingTest, DragStartKeepsAlbumsOrElseDiscsOrElseTracks)
{
    const CBAddFilesItemList roots = regroupFixture();
    // The highest kind in the selection wins and the rest is left behind. In the first row Alpha
    // and Delta push out a1 and B1. In the second the album Empty pushes out a1 and is then
    // dropped itself for having no tracks, so nothing remains.
    struct Case
    {
        QStringList dragged;
        QString kept;
    } cases[] = {
        {{"a1", "Alpha", "B1", "Delta"}, "Alpha Delta"},
        {{"a1", "Empty"}, ""},            // an album among them, but an empty one
        {{"a1", "B1", "b3", "C1"}, "B1 C1"},
        {{"a1", "d2", "a1"}, "a1 d2"},    // a node selected twice counts once
        {{"b3"}, "b3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(regroupTitles(CBAddFilesRegrouping::draggingItems(roots, regroupNodes(roots, c.dragged))), c.kept.toStdString())
            << c.dragged.join(' ').toStdString();
    }
}

// Dragged nodes (as filtered at drag start), target, child index (-1: onto the target itself) ->
// the tree after the drop, whether the outline collapses and the nodes that arrived.
TEST(CBAddFilesRegroupingTest, DropsRegroupAndRenumber)
{
    // Each row names one drop and the complete tree expected after it. Only the list that receives
    // nodes is renumbered from 01: when d1 leaves for Alpha, Delta keeps "d2:02". An album left
    // with a lone disc takes that disc's tracks directly, as Bravo does once B2 has gone.
    struct Case
    {
        const char* what;
        QStringList dragged;
        QString target;
        // Counts positions before the dragged nodes are taken out. Dropping a1 at 3 in a1 a2 a3
        // removes one node ahead of that place, so it lands at 2 and gives a2 a3 a1.
        int childIndex;
        QString after;
        // True in the rows where nodes change to another album, false where they stay within their
        // own.
        bool collapse;
        // What arrived can differ from what was dragged: dropping Bravo on Delta reports its discs
        // B1 and B2, and dropping Delta on Empty reports the tracks d1 and d2.
        QString dropped;
    } cases[] = {
        {"album without discs onto an album: a disc of it, after the target's own tracks gathered into a disc",
         {"Alpha"}, "Delta", -1,
         "Alpha() Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(Delta:01(d1:01 d2:02) Alpha:02(a1:01 a2:02 a3:03)) Empty()",
         true, "Alpha"},
        {"album with discs onto an album: its discs move, an empty album keeps its title",
         {"Bravo"}, "Delta", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo() Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(Delta:01(d1:01 d2:02) B1:02(b1:01 b2:02) B2:03(b3:01)) Empty()",
         true, "B1 B2"},
        {"album with discs onto an album of discs, at the top",
         {"Bravo"}, "Charlie", 0,
         "Alpha(a1:01 a2:02 a3:03) Bravo() Charlie(B1:01(b1:01 b2:02) B2:02(b3:01) C1:03(c1:01 c2:02 c3:03)) "
         "Delta(d1:01 d2:02) Empty()",
         true, "B1 B2"},
        {"album without discs onto an empty album: its tracks move in directly",
         {"Delta"}, "Empty", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta() Empty(d1:01 d2:02)",
         true, "d1 d2"},
        {"a disc leaving two: the album's lone disc left gives the album its tracks",
         {"B2"}, "Delta", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(b1:01 b2:02) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(Delta:01(d1:01 d2:02) B2:02(b3:01)) Empty()",
         true, "B2"},
        {"a track out of a lone disc: loose tracks and no disc",
         {"c1"}, "Delta", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(c2:02 c3:03) "
         "Delta(d1:01 d2:02 c1:03) Empty()",
         true, "c1"},
        {"two tracks out of a lone disc: the second leaves the album too, never doubled",
         {"c1", "c2"}, "Delta", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(c3:03) "
         "Delta(d1:01 d2:02 c1:03 c2:04) Empty()",
         true, "c1 c2"},
        {"a track into its own lone disc stays in it",
         {"c1"}, "C1", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c2:01 c3:02 c1:03)) "
         "Delta(d1:01 d2:02) Empty()",
         false, "c1"},
        {"a track moved down in its album", {"a1"}, "Alpha", 3,
         "Alpha(a2:01 a3:02 a1:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(d1:01 d2:02) Empty()",
         false, "a1"},
        {"a track moved up in its album", {"a3"}, "Alpha", 0,
         "Alpha(a3:01 a1:02 a2:03) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(d1:01 d2:02) Empty()",
         false, "a3"},
        {"a track from another album lands where it was dropped", {"d1"}, "Alpha", 2,
         "Alpha(a1:01 a2:02 d1:03 a3:04) Bravo(B1:01(b1:01 b2:02) B2:02(b3:01)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(d2:02) Empty()",
         true, "d1"},
        {"tracks into a disc of another album, read numbers replaced", {"a2", "a3"}, "B2", 0,
         "Alpha(a1:01) Bravo(B1:01(b1:01 b2:02) B2:02(a2:01 a3:02 b3:03)) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(d1:01 d2:02) Empty()",
         true, "a2 a3"},
        {"a track and a disc not filtered by the caller: only the disc moves", {"b3", "B1"}, "Delta", -1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(b3:01) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(Delta:01(d1:01 d2:02) B1:02(b1:01 b2:02)) Empty()",
         true, "B1"},
        {"a track between the discs of its own album", {"b3"}, "Bravo", 1,
         "Alpha(a1:01 a2:02 a3:03) Bravo(B1:01(b1:01 b2:02) b3:02 B2:03()) Charlie(C1:01(c1:01 c2:02 c3:03)) "
         "Delta(d1:01 d2:02) Empty()",
         false, "b3"},
    };
    for (const Case& c : cases) {
        CBAddFilesItemList roots = regroupFixture();
        // The nodes are looked up before the drop, while the tree still has the shape the case
        // describes.
        const auto dragging = regroupNodes(roots, c.dragged);
        // acceptDrop changes roots in place and returns what the outline needs afterwards.
        const auto result = CBAddFilesRegrouping::acceptDrop(roots, dragging, regroupFind(roots, c.target), c.childIndex);
        EXPECT_TRUE(result.accepted) << c.what;
        EXPECT_EQ(regroupDump(roots), c.after.toStdString()) << c.what;
        EXPECT_EQ(result.collapse, c.collapse) << c.what;
        EXPECT_EQ(regroupTitles(result.nodes), c.dropped.toStdString()) << c.what;
        // Every node sits in one place only.
        QSet<const CBAddFilesItem*> seen;
        // A std::function, because the lambda calls itself for the children. Meeting a node a
        // second time means a drop added it in one place without removing it from another.
        std::function<void(const CBAddFilesItemList&)> count = [&](const CBAddFilesItemList& nodes) {
            for (const auto& node : nodes) {
                EXPECT_FALSE(seen.contains(node.get())) << c.what << " " << node->title().toStdString();
                seen.insert(node.get());
                count(node->children());
            }
        };
        count(roots);
    }
}

// Dragged nodes, target -> refused, and nothing changes.
TEST(CBAddFilesRegroupingTest, RefusedDropsChangeNothing)
{
    using Refusal = CBAddFilesRegrouping::Refusal;
    // A refusal covers the whole drag. Alpha alone may go onto Delta, but Alpha together with
    // Delta may not, because the target is one of the dragged nodes. A disc refuses both albums
    // and other discs, and a track refuses everything dropped onto it.
    struct Case
    {
        QStringList dragged;
        QString target; // empty: the outline's top level
        Refusal refusal;
    } cases[] = {
        {{"a1"}, "", Refusal::NoTarget},
        {{"a1"}, "d1", Refusal::OntoTrack},
        {{"Alpha"}, "d1", Refusal::OntoTrack},
        {{"B2"}, "C1", Refusal::GroupOntoDisc},
        {{"Alpha"}, "B1", Refusal::GroupOntoDisc},
        {{"Empty"}, "Alpha", Refusal::EmptyGroup},
        {{}, "Alpha", Refusal::NothingDragged},
        {{"Alpha"}, "Alpha", Refusal::OntoDraggedNode},
        {{"Alpha", "Delta"}, "Delta", Refusal::OntoDraggedNode},
    };
    for (const Case& c : cases) {
        CBAddFilesItemList roots = regroupFixture();
        const auto dragging = regroupNodes(roots, c.dragged);
        const auto target = c.target.isEmpty() ? nullptr : regroupFind(roots, c.target);
        // Asked first, since it leaves the tree as it is; acceptDrop must then come to the same
        // decision by itself.
        EXPECT_EQ(CBAddFilesRegrouping::refusal(roots, dragging, target), c.refusal) << c.dragged.join(' ').toStdString();
        const auto result = CBAddFilesRegrouping::acceptDrop(roots, dragging, target, -1);
        EXPECT_FALSE(result.accepted);
        EXPECT_TRUE(result.nodes.isEmpty());
        EXPECT_EQ(regroupDump(roots), kRegroupUnchanged) << c.dragged.join(' ').toStdString();
    }

    // Nodes of an earlier scan are no longer shown: nothing to move.
    CBAddFilesItemList roots = regroupFixture();
    // The second fixture has the same titles but other node objects, so a lookup by title would
    // wrongly accept its a1.
    const CBAddFilesItemList earlier = regroupFixture();
    EXPECT_EQ(CBAddFilesRegrouping::refusal(roots, {regroupFind(earlier, "a1")}, regroupFind(roots, "Delta")),
              Refusal::NotInTree);
    EXPECT_FALSE(CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(earlier, "a1")}, regroupFind(roots, "Delta"), 0).accepted);
    EXPECT_EQ(regroupDump(roots), kRegroupUnchanged);
}

TEST(CBAddFilesRegroupingTest, GroupLengthsFollowTheirTracks)
{
    CBAddFilesItemList roots = regroupFixture();
    // Delta gathers its tracks into a disc and gets Alpha; Bravo loses B2.
    CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(roots, "Alpha")}, regroupFind(roots, "Delta"), -1);
    const auto delta = CBAddFilesMusicItem::from(regroupFind(roots, "Delta"));
    // The gathered disc holds d1 and d2: 400 + 410 = 810.
    EXPECT_EQ(CBAddFilesMusicItem::from(delta->children().at(0))->length(), QStringLiteral("810"));
    // The album adds Alpha's 100 + 110 + 120 = 330 to the 810 of its first disc, which makes 1140.
    EXPECT_EQ(delta->length(), QStringLiteral("1140"));

    // A disc of tracks and discs: only the tracks are gathered into it.
    roots = regroupFixture();
    // Puts the loose track b3 in front of the discs B1 and B2 and leaves B2 empty, which is the
    // mixed album the next drop needs.
    CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(roots, "b3")}, regroupFind(roots, "Bravo"), 0);
    CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(roots, "Charlie")}, regroupFind(roots, "Bravo"), -1);
    EXPECT_EQ(regroupDump(roots), std::string("Alpha(a1:01 a2:02 a3:03) Bravo(Bravo:01(b3:01) B1:02(b1:01 b2:02) B2:03() C1:04(c1:01 c2:02 c3:03)) "
                             "Charlie() Delta(d1:01 d2:02) Empty()"));
    // Finds the album, although its first child is now a disc with the same title, because the
    // search tests a node before its children.
    const auto bravo = CBAddFilesMusicItem::from(regroupFind(roots, "Bravo"));
    EXPECT_EQ(CBAddFilesMusicItem::from(bravo->children().at(0))->length(), QStringLiteral("220"));
    // A disc without tracks has an empty length and not "0".
    EXPECT_EQ(CBAddFilesMusicItem::from(bravo->children().at(2))->length(), QString());
    // The gathered 220, B1 with 410, nothing from B2 and C1 with 930 add up to 1560.
    EXPECT_EQ(bravo->length(), QStringLiteral("1560"));
    // The new disc takes its album name and artist from the album that gathered it.
    EXPECT_EQ(CBAddFilesMusicItem::from(bravo->children().at(0))->albumName(), QStringLiteral("Bravo"));
    EXPECT_EQ(CBAddFilesMusicItem::from(bravo->children().at(0))->artist(), QStringLiteral("bob"));
}

TEST(CBAddFilesRegroupingTest, RootsAreSortedByArtistIgnoringCase)
{
    CBAddFilesItemList roots = regroupFixture();
    // In a comparison by case the lower-case "bob" would sort behind "Cid", "Dee" and "Eve".
    // Ignoring case keeps Bravo first and sends Alpha, now "zed", to the end.
    CBAddFilesMusicItem::from(roots.at(0))->setArtist(QStringLiteral("zed"));
    // The drop itself is incidental; sorting the roots is part of accepting it.
    CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(roots, "d1")}, regroupFind(roots, "Charlie"), -1);
    EXPECT_EQ(regroupTitles(roots), std::string("Bravo Charlie Delta Empty Alpha"));
}

// The track-order window shows one album alone.
TEST(CBAddFilesRegroupingTest, OneAlbumReordersItsTracks)
{
    CBAddFilesItemList all = regroupFixture();
    // A list with one root that shares its nodes with the full tree, so moves made here also
    // change the album held in all.
    CBAddFilesItemList roots{all.at(0)};
    auto result = CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(roots, "a2")}, roots.at(0), 0);
    EXPECT_TRUE(result.accepted);
    EXPECT_FALSE(result.collapse);
    EXPECT_EQ(regroupDump(roots), std::string("Alpha(a2:01 a1:02 a3:03)"));
    // With -1 the tracks go to the end in the order they were dragged: a3 stays, then a2, then a1.
    result = CBAddFilesRegrouping::acceptDrop(roots, {regroupFind(roots, "a2"), regroupFind(roots, "a1")}, roots.at(0), -1);
    EXPECT_EQ(regroupDump(roots), std::string("Alpha(a3:01 a2:02 a1:03)"));
    // The album itself cannot be dropped anywhere in its own outline.
    EXPECT_FALSE(CBAddFilesRegrouping::acceptDrop(roots, {roots.at(0)}, roots.at(0), 0).accepted);
    EXPECT_EQ(regroupDump(roots), std::string("Alpha(a3:01 a2:02 a1:03)"));
}
