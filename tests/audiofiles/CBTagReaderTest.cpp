/*
 * Runs CBTagReader on copies of audio fixtures, on damaged or special files and on plain strings,
 * and compares what it stores or returns. Most tests write their files into a QTemporaryDir, which
 * deletes them when the test ends, then pass an item and a path to the reader and check the item
 * through its getters. The cover test builds album items with track children instead, since the
 * search walks the tracks and looks in each one's folder. tagFixture and tagWrite supply the
 * files, and tagFields lets one loop compare many getters.
 */
#include "audiofiles/CBTagReader.h"

#include "CBTestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void. If the fixture
// can't be opened, the failure is recorded and the caller goes on with empty data.
QByteArray tagFixture(const char* name)
{
    QFile file(CBTestPaths::fixtures("/audio/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Creates the parent folders first, so callers can pass names such as "Album/x.ogg". A failed
// ASSERT leaves this helper but not the calling test. The data is flushed when the QFile goes out
// of scope, so the file is complete once the helper returns.
void tagWrite(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(data);
}

using TagGetter = QString (CBAddFilesMusicItem::*)() const;

struct TagField
{
    const char* name;
    TagGetter get;
};

// The order must match the expected lists in the format test, which are compared by index. A new
// getter needs a new value at the same place in each row there; a swapped pair would not be caught
// by the size check.
const TagField tagFields[] = {
    {"artist", &CBAddFilesMusicItem::artist},           {"albumName", &CBAddFilesMusicItem::albumName},
    {"number", &CBAddFilesMusicItem::number},           {"belongsToDiscNr", &CBAddFilesMusicItem::belongsToDiscNr},
    {"length", &CBAddFilesMusicItem::length},           {"bitRate", &CBAddFilesMusicItem::bitRate},
    {"composer", &CBAddFilesMusicItem::composer},       {"genre", &CBAddFilesMusicItem::genre},
    {"releaseYear", &CBAddFilesMusicItem::releaseYear}, {"label", &CBAddFilesMusicItem::label},
    {"notes", &CBAddFilesMusicItem::notes},             {"albumArtist", &CBAddFilesMusicItem::albumArtist},
    {"conductor", &CBAddFilesMusicItem::conductor},     {"BPM", &CBAddFilesMusicItem::BPM},
};

} // namespace

// File x field. The name in the folder gives the numbers; the tags give the rest in Unicode.
TEST(CBTagReaderTest, ReadsEachFormatIntoTheEmptyFields)
{
    QTemporaryDir dir;
    // The name in each row matters as well as the fixture. "2-Wave.wav" has no tag values and gets
    // number 02 from its name, padded to two digits, while 1999 stays whole and sets no disc. "101
    // - Intro.mp3" ends with 05, the number the same fixture gives under a name without digits, so
    // the tag's number wins over the name's.
    struct Case
    {
        const char* fixture;
        const char* name;
        // artist, albumName, number, disc, length, bitRate, composer, genre, year, label, notes,
        // albumArtist, conductor, BPM
        QStringList expected;
    } cases[] = {
        {"tagged.mp3", "101 - Intro.mp3",
         {"歌手", "Été Album", "05", "01", "1", "32", "Composer A", "Rock Pop", "2004", "Rock & Roll Records", "A note",
          "Band Leader", "Dirigent Ö", "120"}},
        {"legacy.mp3", "1999 - Song.mp3",
         {"Björk", "", "1999", "", "1", "32", "", "Rock & Roll", "", "", "", "", "Café Latin", ""}},
        {"tagged.flac", "Album/03 Flac.flac",
         {"Ärtist", "Flac Album", "03", "", "2", "4", "Comp", "Rock Pop", "2004", "Label X", "Hello", "", "", ""}},
        {"tagged.ogg", "Album/x.ogg",
         {"Ärtist", "Ogg Album", "03", "", "2", "8", "Comp", "Rock Pop", "2004", "Label X", "Hello", "", "", ""}},
        {"tagged.m4a", "Album/y.m4a",
         {"M4A Ärtist", "M4A Album", "07", "", "2", "65", "", "Pop", "", "", "", "", "", ""}},
        {"plain.wav", "Album/2-Wave.wav", {"", "", "02", "", "1", "32", "", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        tagWrite(path, tagFixture(c.fixture));
        CBAddFilesMusicItem item(QString(), QLatin1String(c.name));
        CBTagReader::parseMetadataForItem(item, path);
        // Must stop the test on a mismatch, because at() below may not be called with an index
        // past the end.
        ASSERT_EQ(c.expected.size(), qsizetype(std::size(tagFields)));
        for (size_t i = 0; i < std::size(tagFields); ++i) {
            // Named first: gcc 12's bounds checking miscompiles a member call through an indexed element.
            const auto& field = tagFields[i];
            EXPECT_EQ((item.*field.get)(), c.expected.at(qsizetype(i))) << c.name << " " << field.name;
        }
        EXPECT_EQ(item.fileSize(), QString::number(QFileInfo(path).size())) << c.name;
    }
}

TEST(CBTagReaderTest, ValuesAlreadyPresentAreNeverReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    tagWrite(path, tagFixture("tagged.mp3"));
    CBAddFilesMusicItem item(QString(), QStringLiteral("a.mp3"));
    item.setArtist(QStringLiteral("Library Artist"));
    item.setGenre(QStringLiteral("Jazz"));
    // Differs from the fixture's own number, 05, so an overwrite would show. The album artist is
    // left empty to prove that the tags were read at all.
    item.setNumber(QStringLiteral("09"));
    CBTagReader::parseMetadataForItem(item, path);
    EXPECT_EQ(item.artist(), QStringLiteral("Library Artist"));
    EXPECT_EQ(item.genre(), QStringLiteral("Jazz"));
    EXPECT_EQ(item.number(), QStringLiteral("09"));
    EXPECT_EQ(item.albumArtist(), QStringLiteral("Band Leader"));
}

// What is not a readable audio file: nothing is invented, nothing blocks.
TEST(CBTagReaderTest, BrokenAndSpecialFilesAreSafe)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("x.mp3");
    tagWrite(text, "just some text, not audio\n");
    const QString truncated = dir.filePath("04 - cut.mp3");
    // Twenty bytes are too few for the tags or any audio, so the 04 expected below can come from
    // the file name alone.
    tagWrite(truncated, tagFixture("tagged.mp3").left(20));
    const QString fifo = dir.filePath("pipe.mp3");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A reader that opened it without checking the file type would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    CBAddFilesMusicItem fromText(QString(), QStringLiteral("x.mp3"));
    CBTagReader::parseMetadataForItem(fromText, text);
    EXPECT_TRUE(fromText.artist().isEmpty());
    EXPECT_TRUE(fromText.length().isEmpty());
    // The size comes from the file system, so it is set even when the content holds no audio.
    EXPECT_EQ(fromText.fileSize(), QString::number(QFileInfo(text).size()));

    CBAddFilesMusicItem fromTruncated(QString(), QStringLiteral("04 - cut.mp3"));
    CBTagReader::parseMetadataForItem(fromTruncated, truncated);
    EXPECT_EQ(fromTruncated.number(), QStringLiteral("04"));

    CBAddFilesMusicItem fromFifo(QString(), QStringLiteral("pipe.mp3"));
    CBTagReader::parseMetadataForItem(fromFifo, fifo);
    EXPECT_TRUE(fromFifo.fileSize().isEmpty());
    EXPECT_FALSE(CBTagReader::readScannedFile(fromFifo, fifo));

    CBAddFilesMusicItem missing;
    CBTagReader::parseMetadataForItem(missing, dir.filePath("none.mp3"));
    EXPECT_TRUE(missing.fileSize().isEmpty());

    EXPECT_EQ(CBTagReader::getBitrateFromFilepath(CBTestPaths::fixtures("/audio/tagged.mp3")), QStringLiteral("32"));
    // Tests for null, not just empty: a bit rate that can't be read comes back as a null string,
    // whatever the reason.
    EXPECT_TRUE(CBTagReader::getBitrateFromFilepath(text).isNull());
    EXPECT_TRUE(CBTagReader::getBitrateFromFilepath(fifo).isNull());
    EXPECT_TRUE(CBTagReader::getBitrateFromFilepath(dir.filePath("none.mp3")).isNull());
}

// Unlike the path used above, readScannedFile also reports success and sets the title and the
// track path. The name has no digits, so number 05 can come from the tag only.
TEST(CBTagReaderTest, ScannedFileTakesItsTitleFromTheTag)
{
    CBAddFilesMusicItem item(QString(), QStringLiteral("tagged.mp3"));
    const QString path = CBTestPaths::fixtures("/audio/tagged.mp3");
    EXPECT_TRUE(CBTagReader::readScannedFile(item, path));
    EXPECT_EQ(item.title(), QStringLiteral("Café Intro"));
    EXPECT_EQ(item.trackPath(), path);
    EXPECT_EQ(item.number(), QStringLiteral("05"));
}

// The argument is both input and output: the number is returned and its text cut from the name.
// From "Artist - 07 - Song" the piece "- 07 -" goes, and the spaces on both sides of it stay,
// hence the double space. Zero means no number, so "00 - Zero" keeps its name. A value too large
// for int is clamped to INT_MAX, and 101 is not split into disc and track here.
TEST(CBTagReaderTest, TrackNumberFromFilename)
{
    struct Case
    {
        QString name;
        int number;
        QString rest;
    } cases[] = {
        {"03 - Song", 3, "Song"},
        {"Artist - 07 - Song", 7, "Artist  Song"},
        {"2001 - Song", 2001, "Song"},
        {"101 - Intro", 101, "Intro"},
        {"Song", 0, "Song"},
        {"00 - Zero", 0, "00 - Zero"},
        {"99999999999 - Huge", INT_MAX, "Huge"},
    };
    for (const Case& c : cases) {
        // A copy, because the call changes it and the messages below still need the original.
        QString name = c.name;
        EXPECT_EQ(CBTagReader::trackNumberFromFilename(name), c.number) << qPrintable(c.name);
        EXPECT_EQ(name, c.rest) << qPrintable(c.name);
    }
}

// Unicode stays; the legacy form (UTF-8 bytes as Latin-1 characters) is repaired when it decodes.
TEST(CBTagReaderTest, LegacyFormIsRepairedOnlyWhenItDecodes)
{
    // In UTF-8 é is the two bytes C3 A9, which the legacy form stores as two characters; decoded
    // together they give é again. A real Latin-1 é is the single byte E9, which is not valid UTF-8
    // at the end of a word, so that text is kept.
    struct Case
    {
        QString stored;
        QString shown;
    } cases[] = {
        {"plain", "plain"},
        {"Café", "Café"},                                      // real Latin-1: kept
        {QString::fromLatin1("Caf\xc3\xa9"), "Café"},          // legacy: repaired
        {"東京", "東京"},                                      // beyond Latin-1: kept
        {"Rock &amp; Roll", "Rock & Roll"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBTagReader::textFromTag(c.stored), c.shown) << qPrintable(c.stored);
    // With true as second argument the entity is left as it stands.
    EXPECT_EQ(CBTagReader::textFromTag("a &amp; b", true), QStringLiteral("a &amp; b"));
}

namespace {

// Album of the given tracks (full paths), in order.
std::shared_ptr<CBAddFilesMusicItem> coverAlbum(const QStringList& paths)
{
    auto album = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Album"), QStringLiteral("f"), CBAddFilesItemList());
    for (const QString& path : paths) {
        auto track = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("t"), QFileInfo(path).fileName());
        // The full path is needed because the folder pictures are looked up beside the track.
        track->setTrackPath(path);
        album->mutableChildren().append(track);
    }
    return album;
}

// Returns encoded PNG bytes, which the cover test both writes to disk and expects back unchanged.
// The files carry a .jpg name all the same, so a picture has to be accepted by its content and not
// by its suffix.
QByteArray otherPicture()
{
    // The fixture's picture with another colour: tells the sources apart.
    QByteArray png = tagFixture("cover.png");
    QImage image;
    image.loadFromData(png);
    image.fill(Qt::blue);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

TEST(CBTagReaderTest, CoversInTheOrderOfTracksAndSources)
{
    QTemporaryDir dir;
    const QByteArray cover = tagFixture("cover.png");
    const QByteArray folderPicture = otherPicture();
    const QByteArray wave = tagFixture("plain.wav");
    tagWrite(dir.filePath("a/1.wav"), wave);
    tagWrite(dir.filePath("a/Cover.jpg"), folderPicture);
    tagWrite(dir.filePath("b/2.mp3"), tagFixture("tagged.mp3"));
    tagWrite(dir.filePath("c/3.wav"), wave);
    tagWrite(dir.filePath("c/folder.jpg"), folderPicture);
    tagWrite(dir.filePath("d/4.wav"), wave);
    tagWrite(dir.filePath("d/cover.jpg"), folderPicture); // lower case: not looked for
    tagWrite(dir.filePath("e/5.m4a"), tagFixture("tagged.m4a"));
    tagWrite(dir.filePath("f/6.wav"), wave);
    tagWrite(dir.filePath("f/folder.jpg"), "not a picture");
    tagWrite(dir.filePath("g/7.wav"), wave);
    {
        // Resizing sets the length without writing data, so the file takes hardly any disk space
        // where sparse files are supported. The qint64 is needed: 2 * 1024 * 1024 * 1024 is
        // 2147483648, one more than a 32-bit int can hold.
        QFile sparse(dir.filePath("g/folder.jpg"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    tagWrite(dir.filePath("h/8.wav"), wave);
    // mkfifo creates no folders, so the track in h has to be written first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("h/folder.jpg")).constData(), 0600), 0);

    // trackWithCover is an index into tracks. In the sparse file row the first track yields
    // nothing and the search moves on to the second, hence 1.
    struct Case
    {
        const char* name;
        QStringList tracks;
        QByteArray expected;
        int trackWithCover; // -1: none
    } cases[] = {
        {"first track's folder picture before the second's tag", {dir.filePath("a/1.wav"), dir.filePath("b/2.mp3")}, folderPicture, 0},
        {"attached picture of an MP3", {dir.filePath("b/2.mp3")}, cover, 0},
        {"folder.jpg", {dir.filePath("c/3.wav")}, folderPicture, 0},
        {"cover.jpg is not Cover.jpg", {dir.filePath("d/4.wav")}, QByteArray(), -1},
        {"MP4 cover art", {dir.filePath("e/5.m4a")}, cover, 0},
        {"a folder.jpg that is no image", {dir.filePath("f/6.wav")}, QByteArray(), -1},
        {"a 2 GiB sparse folder.jpg is refused", {dir.filePath("g/7.wav"), dir.filePath("c/3.wav")}, folderPicture, 1},
        {"a FIFO named folder.jpg is refused", {dir.filePath("h/8.wav")}, QByteArray(), -1},
    };
    for (const Case& c : cases) {
        auto album = coverAlbum(c.tracks);
        CBTagReader::storeCoverForAlbumItem(*album);
        EXPECT_EQ(album->cover(), c.expected) << c.name;
        for (qsizetype i = 0; i < album->children().size(); ++i) {
            auto* track = CBAddFilesMusicItem::from(album->children().at(i));
            // The track whose file or folder supplied the picture keeps a copy besides the album;
            // the others must stay without one.
            EXPECT_EQ(track->cover(), i == c.trackWithCover ? c.expected : QByteArray()) << c.name << " track " << i;
        }
        EXPECT_TRUE(album->MIMEtype().isEmpty()) << c.name;
    }

    // An album whose files give nothing keeps its cover; disc children are searched too.
    auto kept = coverAlbum({dir.filePath("d/4.wav")});
    // The lower-case cover.jpg beside this track is not looked for, so nothing is found and the
    // old bytes must survive.
    kept->setCover(QByteArray("old"));
    CBTagReader::storeCoverForAlbumItem(*kept);
    EXPECT_EQ(kept->cover(), QByteArray("old"));
    auto withDisc = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Album"), QStringLiteral("f"), CBAddFilesItemList());
    // Here the album's child is itself an item with children, so the picture has to be found one
    // level deeper and still reach the outer album.
    withDisc->mutableChildren().append(coverAlbum({dir.filePath("b/2.mp3")}));
    CBTagReader::storeCoverForAlbumItem(*withDisc);
    EXPECT_EQ(withDisc->cover(), cover);
}

// Tags TagLib finds by seeking from the end (ID3v1 in the last 128 bytes, APE before it) read as
// well as those at the start, also from a file nobody may write.
TEST(CBTagReaderTest, TagsAtTheEndOfAReadOnlyFileAreRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Folder/07 - End.mp3");
    tagWrite(path, tagFixture("tagged.mp3"));
    {
        // The inner block closes the file before its permissions change and it is read again. The
        // false skips the audio properties, which are not needed for editing tags.
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
        ASSERT_TRUE(file.isValid());
        file.strip(TagLib::MPEG::File::ID3v2);
        // true creates the tag if there is none. The file object owns it, so it must not be
        // deleted here.
        TagLib::ID3v1::Tag* end = file.ID3v1Tag(true);
        end->setTitle("End Title");
        end->setArtist("End Artist");
        end->setAlbum("End Album");
        end->setTrack(9);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray bytes = tagFixture("tagged.mp3");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // An ID3v1 tag is a 128-byte block that starts with "TAG". This check and the size comparison
    // prove that the fixture was really rewritten, so the values below can't come from its former
    // tag.
    ASSERT_EQ(written.readAll().right(128).left(3), QByteArray("TAG"));
    ASSERT_NE(written.size(), bytes.size());

    CBAddFilesMusicItem scanned(QString(), QStringLiteral("Folder/07 - End.mp3"));
    ASSERT_TRUE(CBTagReader::readScannedFile(scanned, path));
    EXPECT_EQ(scanned.title(), QStringLiteral("End Title"));
    EXPECT_EQ(scanned.artist(), QStringLiteral("End Artist"));
    EXPECT_EQ(scanned.albumName(), QStringLiteral("End Album"));
    // Track 9 is padded to 09 and wins over the 07 in the file name.
    EXPECT_EQ(scanned.number(), QStringLiteral("09"));
    EXPECT_FALSE(scanned.length().isEmpty());
    EXPECT_EQ(scanned.fileSize(), QString::number(written.size()));

    // The same file read through the other entry point must agree on artist and length, and its
    // bit rate must equal what getBitrateFromFilepath returns.
    CBAddFilesMusicItem parsed(QString(), QStringLiteral("Folder/07 - End.mp3"));
    CBTagReader::parseMetadataForItem(parsed, path);
    EXPECT_EQ(parsed.artist(), scanned.artist());
    EXPECT_EQ(parsed.length(), scanned.length());
    EXPECT_EQ(parsed.bitRate(), CBTagReader::getBitrateFromFilepath(path));
}
