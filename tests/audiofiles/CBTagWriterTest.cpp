#include "audiofiles/CBTagWriter.h"

#include "../model/CBMusicFixture.h"

#include "CBTestPaths.h"
#include "audiofiles/CBTagReader.h"
#include "foundation/CBLookupItemMusic.h"
#include "model/CBLabel.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

namespace {

QByteArray writerBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

// A copy of the fixture under `name` in `dir`; its full path.
QString writerCopy(const QTemporaryDir& dir, const char* fixture, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(CBTestPaths::fixtures("/audio/") + QLatin1String(fixture), path)) << fixture;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Every value the writer puts into a file, with "&" and text beyond Latin-1.
std::shared_ptr<CBAddFilesMusicItem> writerNode()
{
    auto owner = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Not written"), QString());
    CBAddFilesMusicItem& node = *owner;
    node.setArtist(QStringLiteral("Café 東京"));
    node.setAlbumName(QStringLiteral("Rock & Roll Ålbum"));
    node.setNumber(QStringLiteral("11"));
    node.setComposer(QStringLiteral("Dvořák"));
    node.setGenre(QStringLiteral("Rock & Roll"));
    node.setReleaseYear(QStringLiteral("1999"));
    node.setLabel(QStringLiteral("Label & Söhne"));
    node.setNotes(QStringLiteral("Notes <b> & 日本"));
    node.setAlbumArtist(QStringLiteral("Album Ärtist"));
    node.setConductor(QStringLiteral("Conductor & Co"));
    node.setBPM(QStringLiteral("128"));
    node.setCover(writerBytes(CBTestPaths::fixtures("/audio/cover.png")));
    node.setMIMEtype(QStringLiteral("image/png"));
    return owner;
}

using WriterGetter = QString (CBAddFilesMusicItem::*)() const;
struct WriterField
{
    const char* name;
    WriterGetter get;
};
const WriterField writerGenericFields[] = {
    {"artist", &CBAddFilesMusicItem::artist},   {"albumName", &CBAddFilesMusicItem::albumName},
    {"number", &CBAddFilesMusicItem::number},   {"composer", &CBAddFilesMusicItem::composer},
    {"genre", &CBAddFilesMusicItem::genre},     {"releaseYear", &CBAddFilesMusicItem::releaseYear},
    {"label", &CBAddFilesMusicItem::label},     {"notes", &CBAddFilesMusicItem::notes},
};
const WriterField writerFrameFields[] = {
    {"albumArtist", &CBAddFilesMusicItem::albumArtist},
    {"conductor", &CBAddFilesMusicItem::conductor},
    {"BPM", &CBAddFilesMusicItem::BPM},
};

std::shared_ptr<CBAddFilesMusicItem> writerRead(const QString& path)
{
    // The name holds no number: the track number comes from the tag.
    auto read = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("t"), QFileInfo(path).fileName());
    CBTagReader::parseMetadataForItem(*read, path);
    return read;
}

QString writerTagTitle(const QString& path)
{
    TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    return file.isNull() || !file.tag() ? QStringLiteral("<none>") : QString::fromStdString(file.tag()->title().to8Bit(true));
}

QString writerTagArtist(const QString& path)
{
    TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    return file.isNull() || !file.tag() ? QStringLiteral("<none>") : QString::fromStdString(file.tag()->artist().to8Bit(true));
}

QString writerProperty(const QString& path, const char* key)
{
    TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    if (file.isNull())
        return QStringLiteral("<none>");
    return QString::fromStdString(file.file()->properties()[key].toString(" | ").to8Bit(true));
}

// The ID3v2 frames the generic path must not touch, as text.
QString writerFrames(const QString& path)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag)
        return QStringLiteral("<no ID3v2>");
    QStringList texts;
    for (const char* id : {"TPE2", "TPE3", "TBPM", "APIC"}) {
        const TagLib::ID3v2::FrameList frames = tag->frameListMap()[id];
        for (TagLib::ID3v2::Frame* frame : frames)
            texts.append(QLatin1String(id) + QLatin1Char('=') + QString::number(frame->size()) + QLatin1Char(':')
                         + QString::fromStdString(frame->toString().to8Bit(true)));
    }
    return texts.join(QLatin1Char('|'));
}

QStringList writerLeftovers(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\.")));
}

struct WriterHookReset
{
    ~WriterHookReset() { CBTagWriter::setStepHookForTesting({}); }
};

} // namespace

// Node -> tags -> node, per format: each field the format carries comes back as written, and the
// tag holds real Unicode (a player that never heard of this program shows the same text).
TEST(CBTagWriterTest, WrittenFieldsReadBackPerFormat)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* fixture;
        const char* name;
        bool frames;
    } cases[] = {
        {"tagged.mp3", "a.mp3", true},   {"tagged.flac", "b.flac", false}, {"tagged.ogg", "c.ogg", false},
        {"tagged.m4a", "d.m4a", false},  {"plain.wav", "e.wav", false},
    };
    const auto nodeOwner = writerNode();
    const CBAddFilesMusicItem& node = *nodeOwner;
    for (const Case& c : cases) {
        const QString path = writerCopy(dir, c.fixture, QLatin1String(c.name));
        const QString title = writerTagTitle(path);
        ASSERT_EQ(CBTagWriter::writeMetadataFromItem(node, path), CBTagWriter::WriteResult::Written) << c.name;
        const auto readOwner = writerRead(path);
        const CBAddFilesMusicItem& read = *readOwner;
        for (const WriterField& field : writerGenericFields)
            EXPECT_EQ((read.*field.get)(), (node.*field.get)()) << c.name << " " << field.name;
        for (const WriterField& field : writerFrameFields)
            EXPECT_EQ((read.*field.get)(), c.frames ? (node.*field.get)() : QString()) << c.name << " " << field.name;
        EXPECT_EQ(writerTagTitle(path), title) << c.name;
        EXPECT_EQ(writerTagArtist(path), QStringLiteral("Café 東京")) << c.name;
        // As stored, not only as read back (reading decodes entities): plain text, no "&amp;".
        EXPECT_EQ(writerProperty(path, "GENRE"), QStringLiteral("Rock & Roll")) << c.name;
        EXPECT_EQ(writerProperty(path, "LABEL"), QStringLiteral("Label & Söhne")) << c.name;
        EXPECT_TRUE(writerLeftovers(dir).isEmpty()) << c.name;
    }
    const QString mp3 = dir.filePath("a.mp3");
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    ASSERT_TRUE(file.ID3v2Tag(false));
    const TagLib::ID3v2::FrameList pictures = file.ID3v2Tag(false)->frameListMap()["APIC"];
    ASSERT_EQ(pictures.size(), 1u);
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    ASSERT_TRUE(picture);
    EXPECT_EQ(QByteArray(picture->picture().data(), picture->picture().size()), node.cover());
    EXPECT_EQ(picture->mimeType(), TagLib::String("image/png"));
    EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(QString::fromStdString(file.ID3v2Tag(false)->frameListMap()["TPE2"].front()->toString().to8Bit(true)),
              QStringLiteral("Album Ärtist"));
}

// Nodes built from records carry no number: the file's track number and title stay; empty values
// clear the artist, the album and the properties, and leave no empty tag behind (an M4A file kept
// an empty item for each, which players list as a blank field).
TEST(CBTagWriterTest, EmptyValuesClearAndTheTrackNumberStays)
{
    QTemporaryDir dir;
    for (const char* fixture : {"tagged.mp3", "tagged.flac", "tagged.ogg", "tagged.m4a"}) {
        const QString path = writerCopy(dir, fixture, QStringLiteral("t.") + QFileInfo(fixture).suffix());
        const QString number = writerRead(path)->number();
        const QString title = writerTagTitle(path);
        ASSERT_FALSE(number.isEmpty()) << fixture;
        CBAddFilesMusicItem empty(QStringLiteral("x"), QString());
        empty.setTrackPath(path);
        ASSERT_EQ(CBTagWriter::writeMetadataFromItem(empty, path), CBTagWriter::WriteResult::Written) << fixture;
        const auto readOwner = writerRead(path);
        const CBAddFilesMusicItem& read = *readOwner;
        EXPECT_EQ(read.number(), number) << fixture;
        EXPECT_EQ(writerTagTitle(path), title) << fixture;
        EXPECT_EQ(writerTagArtist(path), QString()) << fixture;
        for (const WriterField& field : writerGenericFields)
            if (QLatin1String(field.name) != QLatin1String("number"))
                EXPECT_EQ((read.*field.get)(), QString()) << fixture << " " << field.name;
        TagLib::FileRef file(QFile::encodeName(path).constData(), false);
        ASSERT_FALSE(file.isNull()) << fixture;
        const TagLib::PropertyMap properties = file.file()->properties();
        for (const char* key : {"COMPOSER", "GENRE", "DATE", "LABEL", "COMMENT"})
            EXPECT_FALSE(properties.contains(key)) << fixture << " " << key;
    }
    // In the container itself: no composer, genre, year, comment or label atom is left.
    const QByteArray m4a = writerBytes(dir.filePath("t.m4a"));
    for (const char* atom : {"\xa9" "wrt", "\xa9" "gen", "\xa9" "day", "\xa9" "cmt", "LABEL"})
        EXPECT_FALSE(m4a.contains(atom)) << atom;
}

// MP4 content gets the generic fields and properties and never an ID3v2 tag, even under an "mp3"
// name; an upper-case "MP3" name gets the generic fields only, its frames stay as they were.
TEST(CBTagWriterTest, FramesOnlyForMpegUnderALowerCaseMp3Name)
{
    QTemporaryDir dir;
    const auto nodeOwner = writerNode();
    const CBAddFilesMusicItem& node = *nodeOwner;
    for (const char* name : {"m.m4a", "m.mp3"}) {
        const QString path = writerCopy(dir, "tagged.m4a", QLatin1String(name));
        ASSERT_EQ(CBTagWriter::writeMetadataFromItem(node, path), CBTagWriter::WriteResult::Written) << name;
        const QByteArray bytes = writerBytes(path);
        EXPECT_EQ(bytes.mid(4, 4), QByteArray("ftyp")) << name;
        EXPECT_FALSE(bytes.contains("ID3")) << name;
        EXPECT_FALSE(bytes.contains("TPE2")) << name;
        TagLib::MP4::File mp4(QFile::encodeName(path).constData(), false);
        ASSERT_TRUE(mp4.isValid()) << name;
        EXPECT_EQ(QString::fromStdString(mp4.tag()->album().to8Bit(true)), node.albumName()) << name;
    }

    const QString upper = writerCopy(dir, "tagged.mp3", QStringLiteral("X.MP3"));
    const QString frames = writerFrames(upper);
    ASSERT_TRUE(frames.contains(QLatin1String("TPE2="))) << qPrintable(frames);
    ASSERT_EQ(CBTagWriter::writeMetadataFromItem(node, upper), CBTagWriter::WriteResult::Written);
    EXPECT_EQ(writerFrames(upper), frames);
    const auto readOwner = writerRead(upper);
        const CBAddFilesMusicItem& read = *readOwner;
    for (const WriterField& field : writerGenericFields)
        EXPECT_EQ((read.*field.get)(), (node.*field.get)()) << field.name;
}

// A save that fails at any step leaves the file byte for byte as it was and no copy behind. The
// faked errors stand for a folder that refuses the copy (the tests run as root, for whom a
// read-only folder is writable), a full disk and a failing device.
TEST(CBTagWriterTest, AFailedSaveLeavesTheFileAsItWas)
{
    WriterHookReset reset;
    QTemporaryDir dir;
    const auto nodeOwner = writerNode();
    const CBAddFilesMusicItem& node = *nodeOwner;
    const QString path = writerCopy(dir, "tagged.mp3", QStringLiteral("f.mp3"));
    const QByteArray before = writerBytes(path);
    struct Case
    {
        CBTagWriter::Step step;
        int error;
    } cases[] = {{CBTagWriter::Step::Copy, EACCES},
                 {CBTagWriter::Step::Save, ENOSPC},
                 {CBTagWriter::Step::Sync, EIO},
                 {CBTagWriter::Step::Rename, EXDEV}};
    for (const Case& c : cases) {
        CBTagWriter::setStepHookForTesting([&](CBTagWriter::Step step) { return step == c.step ? c.error : 0; });
        EXPECT_EQ(CBTagWriter::writeMetadataFromItem(node, path), CBTagWriter::WriteResult::Failed) << int(c.step);
        EXPECT_EQ(writerBytes(path), before) << int(c.step);
        EXPECT_TRUE(writerLeftovers(dir).isEmpty()) << int(c.step);
    }
    CBTagWriter::setStepHookForTesting({});

    // A file TagLib cannot read is not written either, and said so.
    const QString text = dir.filePath("text.mp3");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio at all\n");
    }
    EXPECT_EQ(CBTagWriter::writeMetadataFromItem(node, text), CBTagWriter::WriteResult::Unreadable);
    EXPECT_EQ(writerBytes(text), QByteArray("not audio at all\n"));
    EXPECT_EQ(CBTagWriter::writeMetadataFromItem(node, dir.filePath("gone.mp3")), CBTagWriter::WriteResult::Missing);
}

// A real failing write: the file may not grow beyond its size (as on a full disk), so the bigger
// tag cannot be saved. TagLib's own file stream would drop the error and call the save good.
TEST(CBTagWriterTest, AWriteTheSystemRefusesIsNotASave)
{
    QTemporaryDir dir;
    const QString path = writerCopy(dir, "tagged.mp3", QStringLiteral("g.mp3"));
    const QByteArray before = writerBytes(path);
    const auto nodeOwner = writerNode();
    CBAddFilesMusicItem& node = *nodeOwner;
    node.setNotes(QString(20000, QLatin1Char('n')));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(before.size()), rlim_t(before.size())};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto result = CBTagWriter::writeMetadataFromItem(node, path);
        ::_exit(result == CBTagWriter::WriteResult::Failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(writerBytes(path), before);
    EXPECT_TRUE(writerLeftovers(dir).isEmpty());
}

// A process killed at any step of a write leaves the old file or the new one, and it opens.
TEST(CBTagWriterTest, AKilledWriteLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    struct Case
    {
        CBTagWriter::Step step;
        bool newFile;
    } cases[] = {{CBTagWriter::Step::Copy, false},
                 {CBTagWriter::Step::Save, false},
                 {CBTagWriter::Step::Sync, false},
                 {CBTagWriter::Step::Rename, false},
                 {CBTagWriter::Step::Replaced, true}};
    for (const Case& c : cases) {
        const QString path = writerCopy(dir, "tagged.mp3", QStringLiteral("k.mp3"));
        const QByteArray before = writerBytes(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CBTagWriter::setStepHookForTesting([&](CBTagWriter::Step step) {
                if (step == c.step)
                    ::raise(SIGKILL);
                return 0;
            });
            CBTagWriter::writeMetadataFromItem(*writerNode(), path);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << int(c.step);
        TagLib::FileRef file(QFile::encodeName(path).constData(), false);
        ASSERT_FALSE(file.isNull()) << int(c.step);
        if (c.newFile)
            EXPECT_EQ(writerTagArtist(path), QStringLiteral("Café 東京"));
        else
            EXPECT_EQ(writerBytes(path), before) << int(c.step);
    }
}

namespace {

class CBTagWriterRecordsTest : public CBMusicFixture
{
protected:
    CBLabel* label(const QString& name) { return person<CBLabel>("Label", name); }
};

QString writerGenres(const CBMusicCollectible* record)
{
    QStringList names;
    for (const CBLookupItemMusic* genre : record->Genres())
        names.append(genre->DisplayName());
    names.sort();
    return names.join(QLatin1String("; "));
}

QString writerArtists(const CBMusicCollectible* record)
{
    QStringList names;
    for (const CBArtist* credit : record->Artists())
        names.append(credit->person() ? credit->person()->DisplayName() : QString());
    names.sort();
    return names.join(QLatin1String("; "));
}

} // namespace

// Record -> tags -> record: an album's values go into every track's file (a track without an
// artist of its own takes the album's), and reading the files into a second album gives the same
// values back, plain "&" and non-ASCII included. Track titles never change.
TEST_F(CBTagWriterRecordsTest, AlbumValuesReachTheFilesAndComeBack)
{
    QTemporaryDir dir;
    CBAlbum* source = album(QStringLiteral("Rock & Roll Ålbum"));
    artist(source, QStringLiteral("Café 東京"));
    source->addGenresObject(person<CBLookupItemMusic>("Genre", "Rock & Roll"));
    source->setReleaseYear(QStringLiteral("1999"));
    source->setLabel(label(QStringLiteral("Label & Söhne")));
    source->setNotes(QStringLiteral("Notes & 日本"));
    role<CBComposer>("Composer", "ComposerPerson", person<CBComposerPerson>("ComposerPerson", "Dvořák"), source, "Composers");
    CBDisc* sourceDisc = disc(source);
    QStringList paths;
    int rank = 0;
    for (const char* fixture : {"tagged.mp3", "tagged.flac", "tagged.ogg", "tagged.m4a"}) {
        paths.append(writerCopy(dir, fixture, QStringLiteral("r.") + QFileInfo(fixture).suffix()));
        CBTrack* t = track(sourceDisc, QStringLiteral("Source %1").arg(rank));
        t->setRank(++rank);
        t->setMusicFile(paths.last());
    }
    CBTrack* noFile = track(sourceDisc, QStringLiteral("No file"));
    noFile->setRank(++rank);
    CBTrack* goneFile = track(sourceDisc, QStringLiteral("Gone"));
    goneFile->setRank(++rank);
    goneFile->setMusicFile(dir.filePath("gone.mp3"));

    const CBTagWriter::Report report = CBTagWriter::updateFilesFromDatabase({source});
    EXPECT_EQ(report.written, 4);
    // The track without a file has nothing to write; the one whose file is gone is told.
    EXPECT_EQ(report.missing, QStringList{goneFile->MusicFile()});
    EXPECT_TRUE(report.unreadable.isEmpty());
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_FALSE(report.allWritten());
    for (const QString& path : paths) {
        EXPECT_EQ(writerTagArtist(path), QStringLiteral("Café 東京")) << qPrintable(path);
        EXPECT_EQ(writerRead(path)->genre(), QStringLiteral("Rock & Roll")) << qPrintable(path);
    }

    CBAlbum* target = album(QStringLiteral("Old title"));
    CBDisc* targetDisc = disc(target);
    rank = 0;
    for (const QString& path : paths) {
        CBTrack* t = track(targetDisc, QStringLiteral("Mine %1").arg(rank));
        t->setRank(++rank);
        t->setMusicFile(path);
    }
    CBTagWriter::updateDatabaseFromFiles({target});
    EXPECT_EQ(target->Title(), source->Title());
    EXPECT_EQ(writerArtists(target), QStringLiteral("Café 東京"));
    EXPECT_EQ(writerGenres(target), QStringLiteral("Rock & Roll"));
    EXPECT_EQ(target->ReleaseYear(), QStringLiteral("1999"));
    ASSERT_TRUE(target->Label());
    EXPECT_EQ(target->Label()->DisplayName(), QStringLiteral("Label & Söhne"));
    EXPECT_EQ(target->Notes(), QStringLiteral("Notes & 日本"));
    EXPECT_EQ(target->Composers().size(), 1);
    QStringList titles;
    for (CBTrack* t : targetDisc->Tracks())
        titles.append(t->Title());
    titles.sort();
    EXPECT_EQ(titles, QStringList({"Mine 0", "Mine 1", "Mine 2", "Mine 3"}));
}

// Writing one track keeps what only its album names (title, artist) in the file; the files that
// were not written are counted, not passed over as written.
TEST_F(CBTagWriterRecordsTest, TracksAloneKeepTheirAlbumsValuesAndFailuresAreReported)
{
    WriterHookReset reset;
    QTemporaryDir dir;
    CBAlbum* owner = album(QStringLiteral("Owner Album"));
    artist(owner, QStringLiteral("Owner Artist"));
    CBDisc* d = disc(owner);
    CBTrack* good = track(d, QStringLiteral("Good"));
    good->setRank(1);
    good->setMusicFile(writerCopy(dir, "tagged.mp3", QStringLiteral("good.mp3")));
    CBTrack* text = track(d, QStringLiteral("Text"));
    text->setRank(2);
    text->setMusicFile(dir.filePath("text.mp3"));
    {
        QFile file(text->MusicFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    CBTrack* failing = track(d, QStringLiteral("Failing"));
    failing->setRank(3);
    failing->setMusicFile(writerCopy(dir, "tagged.flac", QStringLiteral("failing.flac")));
    const QByteArray failingBefore = writerBytes(failing->MusicFile());
    // The files are written in order; the text file never reaches a save, the second save is the
    // FLAC file's.
    int saves = 0;
    CBTagWriter::setStepHookForTesting([&](CBTagWriter::Step step) {
        return step == CBTagWriter::Step::Save && ++saves == 2 ? ENOSPC : 0;
    });

    const CBTagWriter::Report report = CBTagWriter::updateFilesFromDatabase({good, text, failing});
    EXPECT_EQ(report.written, 1);
    EXPECT_EQ(report.unreadable, QStringList({text->MusicFile()}));
    EXPECT_EQ(report.failed, QStringList({failing->MusicFile()}));
    EXPECT_FALSE(report.allWritten());
    EXPECT_EQ(writerTagArtist(good->MusicFile()), QStringLiteral("Owner Artist"));
    EXPECT_EQ(writerRead(good->MusicFile())->albumName(), QStringLiteral("Owner Album"));
    EXPECT_EQ(writerBytes(failing->MusicFile()), failingBefore);
}

// The same for a disc; the last record's kind decides, and a header is none of the three.
TEST_F(CBTagWriterRecordsTest, DiscsTakeTheirAlbumsValuesAndOtherKindsWriteNothing)
{
    QTemporaryDir dir;
    CBAlbum* owner = album(QStringLiteral("Disc Owner"));
    artist(owner, QStringLiteral("Disc Artist"));
    CBDisc* d = disc(owner);
    CBTrack* t = track(d, QStringLiteral("T"));
    t->setMusicFile(writerCopy(dir, "tagged.ogg", QStringLiteral("d.ogg")));
    CBHeader* h = header(d);
    const QByteArray before = writerBytes(t->MusicFile());
    EXPECT_EQ(CBTagWriter::updateFilesFromDatabase({t, h}).written, 0);
    EXPECT_EQ(writerBytes(t->MusicFile()), before);

    EXPECT_EQ(CBTagWriter::updateFilesFromDatabase({h, d}).written, 1);
    EXPECT_EQ(writerTagArtist(t->MusicFile()), QStringLiteral("Disc Artist"));
    EXPECT_EQ(writerRead(t->MusicFile())->albumName(), QStringLiteral("Disc Owner"));
}

TEST(CBTagWriterTest, MimeTypeOfAFile)
{
    QTemporaryDir dir;
    const QString png = writerCopy(dir, "cover.png", QStringLiteral("c.png"));
    const QString odd = dir.filePath("c.zzqq");
    QFile(odd).open(QIODevice::WriteOnly);
    EXPECT_EQ(CBTagWriter::mimeTypeForFileAtPath(png), QStringLiteral("image/png"));
    EXPECT_EQ(CBTagWriter::mimeTypeForFileAtPath(odd), QStringLiteral("application/octet-stream"));
    EXPECT_TRUE(CBTagWriter::mimeTypeForFileAtPath(dir.filePath("none.png")).isNull());
}
