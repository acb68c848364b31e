// What the details pane does with a link, and how it marks the quick-search term.

#include "foundation/CBDetailsLinks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Decision = CBDetailsLinkDecision;
using Type = CBDetailsNavigationType;

// Both sides of a comparison go through this conversion, so a failing check prints readable UTF-8
// text. A null and an empty QString both become "", which is why a row may write {} for a target
// that comes back either way.
std::string detailsText(const QString& text)
{
    return text.toStdString();
}

// Gives EXPECT_STREQ a word to print where the bare enumerator would show up as a number. The
// switch has no default, so a compiler can warn when a new action is added without a name here;
// "?" covers a value that matches no case.
const char* actionName(Decision::Action action)
{
    switch (action) {
    case Decision::Use: return "Use";
    case Decision::Ignore: return "Ignore";
    case Decision::SearchCover: return "SearchCover";
    case Decision::ShowImage: return "ShowImage";
    case Decision::EditRating: return "EditRating";
    case Decision::PlayAll: return "PlayAll";
    case Decision::PlayDisc: return "PlayDisc";
    case Decision::OpenFile: return "OpenFile";
    case Decision::OpenURL: return "OpenURL";
    }
    return "?";
}

class CBDetailsLinksTest : public ::testing::Test
{
protected:
    // Builds a small album on disk for each test. A fatal failure here makes gtest skip the test
    // body, so the table never runs against a half-made folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // The names are chosen for what a link has to encode: a blank, a letter outside ASCII and
        // a real plus sign. "other.pdf" exists on disk but goes into none of the lists below, so
        // its rows test membership in the album and not mere existence.
        for (const char* name : {"My File A.pdf", "Song One.mp3", "Tr é+k.flac", "front.jpg", "other.pdf", "run.sh", "app.desktop"})
            touch(root + u'/' + QString::fromUtf8(name));
        // The owner's execute bit is what sets run.sh apart as a program. app.desktop gets no such
        // bit and is expected to be ignored all the same.
        QFile::setPermissions(root + QStringLiteral("/run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // run.sh and app.desktop are put on the album's own list on purpose. Their rows expect
        // Ignore although the list contains them, so being listed is necessary but not sufficient
        // for a file to be opened.
        files.linkedFiles = {root + QStringLiteral("/My File A.pdf"), root + QStringLiteral("/run.sh"),
                             root + QStringLiteral("/app.desktop")};
        files.covers = {root + QStringLiteral("/front.jpg")};
        files.trackFiles = {root + QStringLiteral("/Song One.mp3"), root + QStringLiteral("/Tr é+k.flac")};
    }

    // Opening for writing creates the empty file, and the destructor closes it. The assertion
    // returns from this helper only; the loop in SetUp goes on, but the recorded fatal failure
    // still keeps the test body from running.
    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << detailsText(path);
    }

    // Removes the folder with everything in it when the fixture goes away, so each test has its
    // own files and leaves none behind.
    QTemporaryDir dir;
    QString root;
    CBShownAlbumFiles files;
};

} // namespace

// Each row is one navigation request with the decision expected for it. The rows share one file
// list, so a local path is accepted or ignored by comparison with the same album throughout.
TEST_F(CBDetailsLinksTest, NavigationPolicyTable)
{
    // A row without a link but with an image is a click on a picture. The target stays empty where
    // the action needs no path or address, and disc is 0 except for PlayDisc, where
    // "playdisc2.html" yields 2.
    struct Case
    {
        QString link;
        QString image;
        Type type;
        Decision::Action action;
        QString target;
        int disc;
    };
    // The plain root serves for expected targets, the escaped one for links. Keeping "/" out of
    // the escaping leaves the folder structure intact, while a blank in the temporary path would
    // turn into "%20".
    const QString r = root;
    const QString rootURL = QString::fromLatin1(QUrl::toPercentEncoding(r, "/"));
    const Case cases[] = {
        // The pane's own load goes through; anything else that is not a click stays put.
        {QStringLiteral("file:///x/"), {}, Type::OwnLoad, Decision::Use, {}, 0},
        {QStringLiteral("http://example.org/form"), {}, Type::Other, Decision::Ignore, {}, 0},
        // The music window's links.
        {QStringLiteral("http://playall.html/"), {}, Type::LinkClicked, Decision::PlayAll, {}, 0},
        {QStringLiteral("http://playdisc2.html/"), {}, Type::LinkClicked, Decision::PlayDisc, {}, 2},
        {QStringLiteral("http://playdiscx.html/"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://playdisc2"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://playtrack_") + rootURL + QStringLiteral("/Song+One.mp3.html"), {}, Type::LinkClicked,
         Decision::OpenFile, r + QStringLiteral("/Song One.mp3"), 0},
        // "+" is a blank, escapes are UTF-8: "%2B" stays a plus sign.
        {QStringLiteral("http://playtrack_") + rootURL + QStringLiteral("/Tr+%C3%A9%2Bk.flac"), {}, Type::LinkClicked,
         Decision::OpenFile, r + QStringLiteral("/Tr é+k.flac"), 0},
        {QStringLiteral("file://localhost") + r + QStringLiteral("/Song%20One.mp3.html"), {}, Type::LinkClicked,
         Decision::OpenFile, r + QStringLiteral("/Song One.mp3"), 0},
        // A music link without the file-address prefix, or too short to hold a path: nothing.
        {QStringLiteral("x.mp3.html"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("file://localhost/.html"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://evil.example/song.mp3.html"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        // The generic links.
        {QStringLiteral("http://searchcover.html/"), {}, Type::LinkClicked, Decision::SearchCover, {}, 0},
        {{}, QStringLiteral("file://") + rootURL + QStringLiteral("/front.jpg"), Type::LinkClicked, Decision::ShowImage,
         r + QStringLiteral("/front.jpg"), 0},
        {QStringLiteral("http://editrating.html/"), {}, Type::LinkClicked, Decision::EditRating, {}, 0},
        {QStringLiteral("http://personimage.html/"), QStringLiteral("https://img.example/small/p.jpg"), Type::LinkClicked,
         Decision::ShowImage, QStringLiteral("https://img.example/original/p.jpg"), 0},
        {QStringLiteral("http://local_") + rootURL + QStringLiteral("/My+File%20A.pdf"), {}, Type::LinkClicked,
         Decision::OpenFile, r + QStringLiteral("/My File A.pdf"), 0},
        {QStringLiteral("http://local_https//host.example/path"), {}, Type::LinkClicked, Decision::OpenURL,
         QStringLiteral("https://host.example/path"), 0},
        {QStringLiteral("https://example.org/band"), {}, Type::LinkClicked, Decision::OpenURL,
         QStringLiteral("https://example.org/band"), 0},
        {QStringLiteral("mailto:band@example.org"), {}, Type::LinkClicked, Decision::OpenURL,
         QStringLiteral("mailto:band@example.org"), 0},
        // Refused: a file that is not the album's, a program, a .desktop file, file: and
        // javascript: links, other schemes.
        {QStringLiteral("http://local_") + rootURL + QStringLiteral("/other.pdf"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://local_/etc/passwd"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://local_") + rootURL + QStringLiteral("/run.sh"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://local_") + rootURL + QStringLiteral("/app.desktop"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://playtrack_") + rootURL + QStringLiteral("/other.pdf"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://local_relative/path.pdf"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("file://") + rootURL + QStringLiteral("/My%20File%20A.pdf"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("javascript:alert(1)"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("smb://server/share"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
        {QStringLiteral("http://personimage.html/"), {}, Type::LinkClicked, Decision::Ignore, {}, 0},
    };
    // These are non-fatal expectations, so one wrong row does not hide the rows after it. The link
    // is printed with each failure, since the line number alone would not tell which row failed.
    for (const Case& c : cases) {
        const Decision d = CBDecideDetailsNavigation(c.link, c.image, c.type, files);
        EXPECT_STREQ(actionName(d.action), actionName(c.action)) << detailsText(c.link) << " / " << detailsText(c.image);
        EXPECT_EQ(detailsText(d.target), detailsText(c.target)) << detailsText(c.link);
        EXPECT_EQ(d.disc, c.disc) << detailsText(c.link);
    }
}

// Membership compares cleaned paths. No "sub" folder exists, so "/sub/../front.jpg" can only match
// if ".." is resolved in the text and not by asking the disk.
TEST_F(CBDetailsLinksTest, AnAlbumFileIsKnownByItsPathHoweverWritten)
{
    EXPECT_TRUE(files.contains(root + QStringLiteral("/./Song One.mp3")));
    EXPECT_TRUE(files.contains(root + QStringLiteral("/sub/../front.jpg")));
    EXPECT_FALSE(files.contains(root + QStringLiteral("/other.pdf")));
    // A default-constructed object has empty lists and so contains nothing, not even a file that
    // exists.
    EXPECT_FALSE(CBShownAlbumFiles{}.contains(root + QStringLiteral("/front.jpg")));
}

// Each row gives the source HTML, the term and the full HTML expected back, so a change to any
// markup outside the mark shows up as well.
TEST(CBHighlightSearchTermTest, MarksTextOnlyOncePerElement)
{
    // The marker is filled with the matched source text, keeping its own capitals: the term "love"
    // yields a span around "Love".
    const QString mark = QStringLiteral("<span class=\"searchresult\">%1</span>");
    struct Case
    {
        const char* html;
        const char* term;
        QString expected;
    };
    // The term is compared with the text as displayed, but the mark goes around the source. "& j"
    // therefore matches "& J" in "Tom & Jerry" and wraps "&amp; J", leaving "erry" behind, while
    // "amp" finds nothing in the same text. In the two-cell row a single arg() call fills both
    // "%1" places.
    const Case cases[] = {
        // A plain word, the first occurrence in its element, case-insensitively.
        {"<p>Love me do, love</p>", "love", QStringLiteral("<p>%1 me do, love</p>").arg(mark.arg(QStringLiteral("Love")))},
        // Terms that are also markup: tags, attributes and entities stay whole.
        {"<p class=\"x\">Tom &amp; Jerry</p>", "amp", QStringLiteral("<p class=\"x\">Tom &amp; Jerry</p>")},
        {"<p class=\"x\">First class</p>", "class", QStringLiteral("<p class=\"x\">First %1</p>").arg(mark.arg(QStringLiteral("class")))},
        {"<div><span>a span</span></div>", "span", QStringLiteral("<div><span>a %1</span></div>").arg(mark.arg(QStringLiteral("span")))},
        {"<p>Tom &amp; Jerry</p>", "& j", QStringLiteral("<p>Tom %1erry</p>").arg(mark.arg(QStringLiteral("&amp; J")))},
        // Each element its own mark; the rest of a marked element is left.
        {"<td>Rock</td><td>Rock</td>", "rock",
         QStringLiteral("<td>%1</td><td>%1</td>").arg(mark.arg(QStringLiteral("Rock")))},
        {"<p>rock <b>rock</b></p>", "rock", QStringLiteral("<p>%1 <b>rock</b></p>").arg(mark.arg(QStringLiteral("rock")))},
        // An element holding an image, an address or a link is left alone.
        {"<p>Rock <img src=\"c.jpg\"></p>", "rock", QStringLiteral("<p>Rock <img src=\"c.jpg\"></p>")},
        {"<p>Rock <a href=\"http://example.org/\">site</a></p>", "rock",
         QStringLiteral("<p>Rock <a href=\"http://example.org/\">site</a></p>")},
        {"<p>Rock at file:///music</p>", "rock", QStringLiteral("<p>Rock at file:///music</p>")},
        // Never in scripts, styles or the title.
        {"<head><title>Rock</title><style>.rock{}</style></head><script>var rock;</script><p>x</p>", "rock",
         QStringLiteral("<head><title>Rock</title><style>.rock{}</style></head><script>var rock;</script><p>x</p>")},
        // Text outside any element, an empty term, no match.
        {"Rock", "rock", QStringLiteral("Rock")},
        {"<p>Rock</p>", "", QStringLiteral("<p>Rock</p>")},
        {"<p>Rock</p>", "jazz", QStringLiteral("<p>Rock</p>")},
    };
    // Both inputs are read as UTF-8, and the HTML and term are printed on failure to identify the
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(detailsText(CBHighlightSearchTerm(QString::fromUtf8(c.html), QString::fromUtf8(c.term))), detailsText(c.expected))
            << c.html << " / " << c.term;
}
