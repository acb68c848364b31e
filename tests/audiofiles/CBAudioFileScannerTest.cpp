/*
 * Checks the scan that turns audio files or a music library file into the tree of albums, discs
 * and tracks. scan fills items from the disk or the library and then groups them into folderItems;
 * viewMode chooses the source and the grouping. Several tests skip the reading, fill items by hand
 * and call generateFoldersWithFilteredItems, so they need no files. The others write a small tree
 * into a temporary folder and follow progress through progressHandler, which can also cancel the
 * scan.
 */
#include "audiofiles/CBAudioFileScanner.h"

#include "CBTestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ScanFields = std::initializer_list<std::pair<const char*, QString>>;

// Fields are set by key, so their values pass through the node's own handling. A field that is not
// listed stays null, which the grouping treats differently from an empty text.
CBAddFilesItemPtr scanTrack(const QString& filename, const QString& trackPath, ScanFields fields)
{
    auto node = std::make_shared<CBAddFilesMusicItem>(QString(), filename);
    node->setTrackPath(trackPath);
    for (const auto& [key, value] : fields)
        node->setValueForKey(value, QLatin1String(key));
    return node;
}

// The pointer does not own the node, so the list it came from must outlive its use.
CBAddFilesMusicItem* scanMusic(const CBAddFilesItemPtr& node)
{
    return CBAddFilesMusicItem::from(node);
}

QStringList scanTitles(const CBAddFilesItemList& nodes)
{
    QStringList titles;
    // Writes "<nil>" for a null title, so a comparison can tell it from an empty one.
    for (const CBAddFilesItemPtr& node : nodes)
        titles.append(node->title().isNull() ? QStringLiteral("<nil>") : node->title());
    return titles;
}

// Creates missing parent folders first. A failed ASSERT leaves just this helper and not the
// calling test. The file is closed when the function returns, so its content is on disk before a
// scan starts.
void scanWrite(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray scanFixture(const char* name)
{
    QFile file(CBTestPaths::fixtures("/audio/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

// Extensions are given without a dot and compared without regard to case; an empty one is not
// supported.
TEST(CBAudioFileScannerTest, SupportedExtensions)
{
    struct Case
    {
        QString extension;
        bool supported;
    } cases[] = {
        {"mp3", true}, {"flac", true}, {"FLAC", true}, {"MP3", true}, {"m4a", true}, {"wav", true}, {"ogg", true},
        {"mp4", true}, {"wma", true},  {"ape", true},  {"vqf", true}, {"ac3", true}, {"txt", false}, {"jpg", false},
        {"xml", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBAudioFileScanner::isSupported(c.extension), c.supported) << qPrintable(c.extension);
}

// Folder mode: one group per folder, the album values taken from what the tracks share.
TEST(CBAudioFileScannerTest, FolderModeGroupsPerFolder)
{
    CBAudioFileScanner scanner;
    scanner.folderPath = QStringLiteral("/scan");
    // The nodes come unsorted and with uneven tags: A shares artist and genre but not the album
    // name, B shares just the composer, and the last file lies directly in the scanned folder.
    scanner.items = {
        scanTrack("A/1.mp3", "/scan/A/1.mp3", {{"albumName", "X"}, {"artist", "Band"}, {"genre", "Rock"}, {"number", "10"}, {"length", "10"}}),
        scanTrack("A/2.mp3", "/scan/A/2.mp3", {{"albumName", "Y"}, {"artist", "Band"}, {"genre", "Rock"}, {"number", "02"}, {"length", "20"}}),
        scanTrack("A/3.mp3", "/scan/A/3.mp3", {{"albumName", ""}, {"artist", "Band"}, {"genre", "Rock"}, {"number", "100"}}),
        scanTrack("B/1.mp3", "/scan/B/1.mp3", {{"artist", "Zed"}, {"genre", "Pop"}, {"composer", "C1"}}),
        scanTrack("B/2.mp3", "/scan/B/2.mp3", {{"artist", "Other"}, {"genre", "Jazz"}, {"composer", "C1"}}),
        scanTrack("loose.mp3", "/scan/loose.mp3", {{"artist", "Alpha"}, {"label", "Rock & Roll"}}),
    };
    scanner.generateFoldersWithFilteredItems(false);
    // One group each for A, for B and for the scanned folder itself.
    ASSERT_EQ(scanner.filesFound, 3);
    // Sorted by artist (nil for mixed artists first), then title.
    EXPECT_EQ(scanTitles(scanner.folderItems), QStringList({"B", "scan", "Y"}));

    auto* mixed = scanMusic(scanner.folderItems.at(0));
    EXPECT_TRUE(mixed->artist().isNull());
    EXPECT_EQ(mixed->genre(), QStringLiteral(""));   // one differs: the album gets none
    EXPECT_EQ(mixed->composer(), QStringLiteral("C1"));
    EXPECT_EQ(scanMusic(mixed->children().at(0))->genre(), QStringLiteral("Pop"));
    // A value shared by the tracks moves up to the album and is emptied below, as the composer is
    // here. The genre differs, so each track keeps its own.
    EXPECT_EQ(scanMusic(mixed->children().at(0))->composer(), QStringLiteral(""));
    EXPECT_EQ(scanMusic(mixed->children().at(1))->artist(), QStringLiteral("Other"));

    auto* direct = scanMusic(scanner.folderItems.at(1));
    EXPECT_EQ(direct->filename(), QStringLiteral("/scan")); // files directly in the scanned folder
    EXPECT_EQ(direct->label(), QStringLiteral("Rock & Roll"));

    auto* album = scanMusic(scanner.folderItems.at(2));
    EXPECT_EQ(album->title(), QStringLiteral("Y"));    // the last non-empty album tag
    EXPECT_EQ(album->artist(), QStringLiteral("Band"));
    EXPECT_EQ(album->genre(), QStringLiteral("Rock"));
    // 10 + 20 = 30; the third track has no length and adds nothing.
    EXPECT_EQ(album->length(), QStringLiteral("30"));
    EXPECT_TRUE(album->isChecked());
    QStringList numbers;
    for (const CBAddFilesItemPtr& child : album->children()) {
        auto* track = scanMusic(child);
        numbers.append(track->number());
        EXPECT_EQ(track->genre(), QStringLiteral(""));
        // The shared artist is cleared to null on the track, while the genre becomes an empty
        // text. The name stays available there as the album artist.
        EXPECT_TRUE(track->artist().isNull());
        EXPECT_EQ(track->albumArtist(), QStringLiteral("Band"));
    }
    EXPECT_EQ(numbers, QStringList({"02", "10", "100"})); // numbers sort as text
}

TEST(CBAudioFileScannerTest, DiscSubGroupsAndLengths)
{
    CBAudioFileScanner scanner;
    scanner.folderPath = QStringLiteral("/scan");
    scanner.items = {
        scanTrack("A/a.mp3", "/scan/A/a.mp3", {{"belongsToDiscNr", "02"}, {"number", "01"}, {"length", "30"}}),
        scanTrack("A/b.mp3", "/scan/A/b.mp3", {{"belongsToDiscNr", "01"}, {"number", "02"}, {"length", "20"}}),
        scanTrack("A/c.mp3", "/scan/A/c.mp3", {{"belongsToDiscNr", "01"}, {"number", "01"}, {"length", "10"}}),
        // A loose track whose number equals a disc number is no disc: the next track keeps its own.
        scanTrack("C/a.mp3", "/scan/C/a.mp3", {{"number", "01"}}),
        scanTrack("C/b.mp3", "/scan/C/b.mp3", {{"belongsToDiscNr", "01"}, {"number", "05"}}),
    };
    scanner.generateFoldersWithFilteredItems(false);
    ASSERT_EQ(scanner.folderItems.size(), 2);
    auto* album = scanMusic(scanner.folderItems.at(0));
    // The album adds up its discs: 30 + 20 + 10 = 60.
    EXPECT_EQ(album->length(), QStringLiteral("60"));
    ASSERT_EQ(album->children().size(), 2);
    // Discs are sorted by number, so disc 01 comes first although a track of disc 02 was listed
    // before it. It holds b and c with 20 + 10 = 30 seconds.
    auto* disc1 = scanMusic(album->children().at(0));
    EXPECT_EQ(disc1->number(), QStringLiteral("01"));
    EXPECT_EQ(disc1->length(), QStringLiteral("30"));
    EXPECT_TRUE(disc1->trackPath().isEmpty());
    // Tracks are sorted inside a disc as well: c with number 01 comes before b with 02.
    EXPECT_EQ(scanMusic(disc1->children().at(0))->number(), QStringLiteral("01"));
    EXPECT_EQ(scanMusic(album->children().at(1))->length(), QStringLiteral("30"));

    auto* mixedAlbum = scanMusic(scanner.folderItems.at(1));
    ASSERT_EQ(mixedAlbum->children().size(), 2);
    auto* loose = scanMusic(mixedAlbum->children().at(0));
    EXPECT_TRUE(loose->isTrack());
    // A track without a disc number sits directly below the album as a plain file, next to the
    // disc made for b.
    EXPECT_FALSE(loose->hasChildrenList());
    EXPECT_EQ(mixedAlbum->children().at(1)->children().size(), 1);
}

// Library mode: one album per title and artist, or per title and folder.
TEST(CBAudioFileScannerTest, LibraryModeGroupsPerAlbum)
{
    CBAudioFileScanner scanner;
    scanner.viewMode = CBAudioFileScanner::LibraryMode;
    // Track 6 joins 5 through the folder, and 7 joins through its album artist A, which counts
    // before its artist X. Track 8 shares neither folder nor artist and gets an album of its own.
    scanner.items = {
        scanTrack("1.mp3", "/m/f1/1.mp3", {{"title", "no album 1"}}),
        scanTrack("2.mp3", "/m/f1/2.mp3", {{"title", "no album 2"}}),
        scanTrack("3.mp3", "/m/f2/3.mp3", {{"albumName", ""}, {"title", "empty 1"}}),
        scanTrack("4.mp3", "/m/f3/4.mp3", {{"albumName", ""}, {"title", "empty 2"}}),
        scanTrack("5.mp3", "/m/f4/5.mp3", {{"albumName", "Same"}, {"artist", "A"}}),
        scanTrack("6.mp3", "/m/f4/6.mp3", {{"albumName", "Same"}, {"artist", "B"}}), // same folder
        scanTrack("7.mp3", "/m/f5/7.mp3", {{"albumName", "Same"}, {"albumArtist", "A"}, {"artist", "X"}}), // same artist
        scanTrack("8.mp3", "/m/f6/8.mp3", {{"albumName", "Same"}, {"artist", "C"}}),
        scanTrack("9.mp3", QString(), {{"albumName", "Lost"}}),
    };
    scanner.generateFoldersWithFilteredItems(false);
    QMap<QString, int> sizes;
    // Adds up by title, since different albums can have the same one. "Same" is two albums with 3
    // + 1 tracks, which gives 4.
    for (const CBAddFilesItemPtr& album : scanner.folderItems)
        sizes[album->title().isNull() ? "<nil>" : album->title()] += int(album->children().size());
    EXPECT_EQ(scanner.filesFound, 5); // two nil albums, "", "Same" (A), "Same" (C); "Lost" dropped
    // Two albums with one track each: a null title matches nothing, although both files lie in the
    // same folder.
    EXPECT_EQ(sizes.value("<nil>"), 2);
    // One album with two tracks: empty titles do match, and both tracks lack an artist.
    EXPECT_EQ(sizes.value(""), 2);
    EXPECT_EQ(sizes.value("Same"), 4);
    EXPECT_FALSE(sizes.contains("Lost"));
}

namespace {

// Builds a library as property list text with tracks numbered from 100. The values are escaped
// here, so a caller passes them as the reader should get them back from the XML.
QByteArray libraryXML(const QList<QList<std::pair<QString, QString>>>& tracks, const QByteArray& tail)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\"><dict><key>Major Version</key><integer>1</integer>\n<key>Tracks</key><dict>\n";
    int id = 100;
    for (const auto& track : tracks) {
        xml += "<key>" + QByteArray::number(id) + "</key>\n<dict>\n<key>Track ID</key><integer>"
               + QByteArray::number(id) + "</integer>\n";
        for (const auto& [key, value] : track) {
            // These keys are written as integers and the others as strings, so a value such as the
            // rating reaches the reader as a string.
            const bool number = key == "Total Time" || key == "Track Number" || key == "Disc Number";
            xml += "<key>" + key.toUtf8() + "</key><" + (number ? "integer>" : "string>") + value.toHtmlEscaped().toUtf8()
                   + "</" + (number ? "integer>" : "string>") + "\n";
        }
        xml += "</dict>\n";
        ++id;
    }
    // The tail closes the document. An empty one leaves it open, which the test of a truncated
    // library uses.
    xml += tail;
    return xml;
}

// The playlist repeats the keys "Track ID", "Name" and "Album", so a reader that went on past
// "Playlists" would find one more track here.
const QByteArray libraryTail = "</dict>\n<key>Playlists</key><array><dict><key>Track ID</key><integer>1</integer>"
                               "<key>Name</key><string>After</string><key>Album</key><string>Playlist</string>"
                               "</dict></array></dict></plist>\n";

} // namespace

// The bar has a count behind it in a folder (the top-level entries) and while grouping, never
// while a library file is read.
TEST(CBAudioFileScannerTest, OnlyReadingALibraryReportsNothingCounted)
{
    QTemporaryDir dir;
    const QString library = dir.filePath("Library.xml");
    scanWrite(library, libraryXML({{{"Name", "One"}, {"Album", "Alb"}}, {{"Name", "Two"}, {"Album", "Alb"}}}, libraryTail));
    // An empty folder is enough: it is one top-level entry and so gives the progress a count.
    QDir(dir.path()).mkpath(QStringLiteral("Folder/Album"));
    // The label is built from artist and title. Both tracks lack an artist, which leaves two
    // spaces before "One" and "Two".
    const struct
    {
        int mode;
        QString path;
        QStringList uncounted;
    } cases[] = {
        {CBAudioFileScanner::LibraryMode, library,
         {QStringLiteral("Reading header and tag data from audio files."), QStringLiteral("A recently scanned song was  One"),
          QStringLiteral("A recently scanned song was  Two")}},
        {CBAudioFileScanner::FolderMode, dir.filePath("Folder"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CBAudioFileScanner scanner;
        // The line below assigns through a conditional that yields one of two members, so each
        // case sets just the path its mode reads.
        scanner.viewMode = c.mode;
        (c.mode == CBAudioFileScanner::LibraryMode ? scanner.libraryPath : scanner.folderPath) = c.path;
        QStringList uncounted;
        int counted = 0;
        scanner.progressHandler = [&](const CBAudioFileScanner::Progress& p) {
            // A report without a count is recorded by its upper label or, if that is empty, by its
            // lower one.
            if (p.counted)
                ++counted;
            else
                uncounted.append(p.upperLabel.isEmpty() ? p.lowerLabel : p.upperLabel);
        };
        scanner.scan();
        EXPECT_EQ(uncounted, c.uncounted);
        EXPECT_GT(counted, 0); // "Finalizing..." and the grouping
    }
}

TEST(CBAudioFileScannerTest, ReadsTheLibraryUpToPlaylists)
{
    QTemporaryDir dir;
    const QString library = dir.filePath("Library.xml");
    // "A &amp; B" is escaped once more when written, so the reader gets the entity as text and the
    // artist setter decodes it. Both spellings thus end as "A & B", and the two tracks fall into
    // one album.
    scanWrite(library, libraryXML({
        {{"Name", "Track ID"}, {"Artist", "A &amp; B"}, {"Album", "Alb"}, {"Total Time", "245999"}, {"Track Number", "3"},
         {"Disc Number", "1"}, {"Location", "file://localhost/Users/a/b.mp3"}, {"Genre", "Rock"}, {"Year", "1999"},
         {"Comments", "Track ID"}, {"Rating", "100"}, {"BPM", "128"}, {"Size", "1234"}},
        {{"Name", "Second"}, {"Album", "Alb"}, {"Artist", "A & B"}, {"Location", "file:///Users/a//My%20Song%C3%A9.mp3"}},
        {{"Name", "Nowhere"}, {"Album", "Gone"}},
    }, libraryTail));
    CBAudioFileScanner scanner;
    scanner.viewMode = CBAudioFileScanner::LibraryMode;
    scanner.libraryPath = library;
    QStringList labels;
    scanner.progressHandler = [&](const CBAudioFileScanner::Progress& p) {
        if (!p.lowerLabel.isEmpty())
            labels.append(p.lowerLabel);
    };
    scanner.scan();
    ASSERT_EQ(scanner.items.size(), 3); // the "Track ID" values start no track; the playlist is not read
    EXPECT_EQ(labels.value(0), QStringLiteral("A recently scanned song was A & B Track ID"));

    auto* first = scanMusic(scanner.items.at(2)); // sorted by title: "Nowhere", "Second", "Track ID"
    EXPECT_EQ(first->title(), QStringLiteral("Track ID"));
    // 245999 milliseconds become 245 seconds: the rest is cut off, where rounding would give 246.
    EXPECT_EQ(first->length(), QStringLiteral("245"));
    // Track and disc numbers are padded to two digits, which lets them sort as text.
    EXPECT_EQ(first->number(), QStringLiteral("03"));
    EXPECT_EQ(first->belongsToDiscNr(), QStringLiteral("01"));
    EXPECT_EQ(first->trackPath(), QStringLiteral("/Users/a/b.mp3"));
    EXPECT_EQ(first->filename(), QStringLiteral("b.mp3"));
    EXPECT_EQ(first->rating(), QStringLiteral("100"));
    EXPECT_EQ(first->fileSize(), QStringLiteral("1234"));
    auto* second = scanMusic(scanner.items.at(1));
    // Percent codes are decoded as UTF-8, and the doubled slash after "a" becomes a single one.
    EXPECT_EQ(second->trackPath(), QStringLiteral("/Users/a/My Songé.mp3"));
    EXPECT_EQ(second->filename(), QStringLiteral("My Songé.mp3"));
    EXPECT_TRUE(scanMusic(scanner.items.at(0))->trackPath().isEmpty());

    // "Alb" by "A & B" holds both located tracks; "Gone" had no file and is dropped.
    ASSERT_EQ(scanner.folderItems.size(), 1);
    auto* album = scanMusic(scanner.folderItems.at(0));
    EXPECT_EQ(album->title(), QStringLiteral("Alb"));
    EXPECT_EQ(album->artist(), QStringLiteral("A & B"));
}

TEST(CBAudioFileScannerTest, TruncatedLibraryKeepsWhatWasRead)
{
    QTemporaryDir dir;
    const QString library = dir.filePath("Library.xml");
    QByteArray xml = libraryXML({{{"Name", "One"}, {"Album", "A"}, {"Location", "file:///m/1.mp3"}},
                                 {{"Name", "Two"}, {"Album", "A"}, {"Location", "file:///m/2.mp3"}}},
                                "");
    // The closing tags and the location text take 33 of the 40 bytes, so the cut falls into the
    // opening tag of the second track's location. That track is never closed and does not become
    // an item.
    xml.chop(40); // inside the second track
    scanWrite(library, xml);
    CBAudioFileScanner scanner;
    scanner.viewMode = CBAudioFileScanner::LibraryMode;
    scanner.libraryPath = library;
    scanner.scan();
    EXPECT_EQ(scanTitles(scanner.items), QStringList({"One"}));
    EXPECT_EQ(scanner.filesFound, 1);

    // A library that does not exist ends the scan without items.
    CBAudioFileScanner missing;
    missing.viewMode = CBAudioFileScanner::LibraryMode;
    missing.libraryPath = dir.filePath("none.xml");
    missing.scan();
    EXPECT_TRUE(missing.items.isEmpty());
}

// The walk: regular files only, each folder once, whatever links point where.
TEST(CBAudioFileScannerTest, WalksRegularFilesOnceThroughLinksAndLoops)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("scan");
    scanWrite(root + "/Album1/01 - a.mp3", scanFixture("tagged.mp3"));
    scanWrite(root + "/Album1/b.flac", scanFixture("tagged.flac"));
    // The extension alone gets a file listed. This one holds no audio and cut.mp3 breaks off after
    // 20 bytes, yet both are expected among the items.
    scanWrite(root + "/Album1/x.mp3", "text, not audio");
    scanWrite(root + "/Album1/cut.mp3", scanFixture("tagged.mp3").left(20));
    scanWrite(root + "/top.ogg", scanFixture("tagged.ogg"));
    scanWrite(root + "/notes.txt", "notes");
    // A folder with an audio extension must be taken as a folder and not as a track.
    QDir().mkpath(root + "/Album1/dir.mp3");
    // Opening a pipe for reading waits until something writes to it, so a walk that tried to read
    // this one would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/Album1/pipe.mp3").constData(), 0600), 0);
    // The link points from Album1 back to the scanned folder, so following it without remembering
    // visited folders would not end.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/Album1/loop").constData()), 0);
    ASSERT_EQ(::symlink("Album1", QFile::encodeName(root + "/again").constData()), 0);

    CBAudioFileScanner scanner;
    scanner.folderPath = root;
    QStringList lower;
    scanner.progressHandler = [&](const CBAudioFileScanner::Progress& p) {
        if (!p.lowerLabel.isEmpty())
            lower.append(p.lowerLabel);
    };
    scanner.scan();
    QStringList files;
    for (const CBAddFilesItemPtr& node : scanner.items)
        files.append(node->filename());
    // Sorted here so that the check does not depend on the order of the walk.
    files.sort();
    EXPECT_EQ(files, QStringList({"Album1/01 - a.mp3", "Album1/b.flac", "Album1/cut.mp3", "Album1/x.mp3", "top.ogg"}));
    // Counts the entries directly in the scanned folder: Album1, again, notes.txt and top.ogg.
    // Files below them and unsupported files do not change the steps.
    EXPECT_EQ(scanner.scanningTotal, 4);
    // Upper case sorts first, so Album1 is walked before the link to it. Its files are listed
    // under that name, and "again" takes a step without adding files.
    EXPECT_EQ(lower, QStringList({"1 / 4: Album1", "2 / 4: again", "3 / 4: notes.txt", "4 / 4: top.ogg"}));
    // Album1 is one group and the scanned folder with top.ogg the other.
    EXPECT_EQ(scanner.filesFound, 2);
    for (const CBAddFilesItemPtr& node : scanner.items) {
        auto* track = scanMusic(node);
        // The filename is relative to the scanned folder, so folder and filename together give the
        // full path.
        EXPECT_EQ(track->trackPath(), root + "/" + track->filename()); // every file keeps its path
        EXPECT_FALSE(track->fileSize().isEmpty());
    }
}

TEST(CBAudioFileScannerTest, UntaggedFilesAreNamedByTheirPathWhenAsked)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("scan");
    scanWrite(root + "/Some Album/03 - Song.wav", scanFixture("plain.wav"));
    CBAudioFileScanner scanner;
    scanner.folderPath = root;
    scanner.useFilenameParsing = true;
    // Matched against "Some Album/03 - Song", the pattern yields the album "Some Album", the
    // number "03" and the title "Song".
    scanner.parsingFormats = {QStringLiteral("%al/%ix - %t")};
    scanner.scan();
    ASSERT_EQ(scanner.items.size(), 1);
    auto* track = scanMusic(scanner.items.at(0));
    EXPECT_EQ(track->title(), QStringLiteral("Song"));
    EXPECT_EQ(track->number(), QStringLiteral("03"));
    EXPECT_EQ(scanner.folderItems.at(0)->title(), QStringLiteral("Some Album"));

    // The same scanner runs again, and the parsed title must not survive the second scan. Without
    // parsing, an untagged file has an empty title and not a null one.
    scanner.useFilenameParsing = false;
    scanner.scan();
    EXPECT_EQ(scanMusic(scanner.items.at(0))->title(), QStringLiteral(""));
}

TEST(CBAudioFileScannerTest, CancelStopsTheWalkAndGroupsWhatWasRead)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("scan");
    for (const char* name : {"a/1.wav", "b/2.wav", "c/3.wav"})
        scanWrite(root + "/" + name, scanFixture("plain.wav"));
    CBAudioFileScanner scanner;
    scanner.folderPath = root;
    int counted = 0;
    // Cancelled when the second folder is reached: the first one's file was read.
    scanner.progressHandler = [&](const CBAudioFileScanner::Progress& p) {
        // The label for a folder is sent before that folder is read. The second label therefore
        // comes when a/1.wav is already an item and b/2.wav is not, and the cancel is issued from
        // inside the running scan.
        if (!p.lowerLabel.isEmpty() && ++counted == 2)
            scanner.cancel();
    };
    scanner.scan();
    EXPECT_EQ(scanner.items.size(), 1);
    // Grouping still runs after a cancel, so the one file read appears in an album.
    EXPECT_EQ(scanner.folderItems.size(), 1);
}

TEST(CBAudioFileScannerTest, HidingLinkedFilesComparesWholePathsExactly)
{
    CBAudioFileScanner scanner;
    scanner.folderPath = QStringLiteral("/scan");
    scanner.items = {scanTrack("A/1.mp3", "/scan/A/1.mp3", {}), scanTrack("A/2.mp3", "/scan/A/2.mp3", {}),
                     scanTrack("A/3.mp3", "/scan/A/3.mp3", {})};
    // The comparison respects case, so "/SCAN/A/2.mp3" hides nothing, and neither does the null
    // entry. One of three files goes and two remain. The call also rebuilds folderItems by itself.
    scanner.updatefilteredItems(QStringList({"/scan/A/1.mp3", "/SCAN/A/2.mp3", QString()}));
    ASSERT_TRUE(scanner.filteredItems);
    EXPECT_EQ(scanner.filteredItems->size(), 2);
    EXPECT_EQ(scanner.folderItems.at(0)->children().size(), 2);
    // Passing no list removes the filter, and the groups are rebuilt from the untouched items.
    scanner.updatefilteredItems(std::nullopt);
    EXPECT_FALSE(scanner.filteredItems);
    EXPECT_EQ(scanner.folderItems.at(0)->children().size(), 3);

    // Empties the album from outside, as happens when its files have been added;
    // additionalOperations then removes groups without children.
    scanner.folderItems.at(0)->mutableChildren().clear();
    scanner.additionalOperations();
    EXPECT_TRUE(scanner.folderItems.isEmpty());
}
