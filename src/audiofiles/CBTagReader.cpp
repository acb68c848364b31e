/*
 * Reads tags, audio properties and cover pictures from audio files with TagLib and fills nodes
 * with them. parseMetadataForItem and readScannedFile both open the file through CBTagReadStream
 * and pass it to cbTagFillFromOpenFile, which asks the general tag first, then the property map,
 * then the ID3v2 frames. Tag text is cleaned by textFromTag on the way, apart from the title of a
 * scanned file. storeCoverForAlbumItem tries one track after another until one yields a picture. A
 * stream is declared before the FileRef that uses it, so that it is destroyed after it.
 */
#include "audiofiles/CBTagReader.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/EscapedStrings.h"

#include <QFileInfo>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// to8Bit(true) yields UTF-8, which is what fromStdString expects, so characters outside Latin-1
// survive.
QString cbTagQString(const TagLib::String& text)
{
    return QString::fromStdString(text.to8Bit(true));
}

QString cbTagJoined(const TagLib::StringList& values, bool keepEntities)
{
    // The values are joined before the repair and the entity decoding, which therefore see one
    // text: "Rock" and "Pop" become "Rock Pop".
    QStringList texts;
    for (const TagLib::String& value : values)
        texts.append(cbTagQString(value));
    return CBTagReader::textFromTag(texts.join(QLatin1Char(' ')), keepEntities);
}

// Only regular files are opened: TagLib would block on a pipe or read a device without end.
bool cbTagIsRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// A read-only stream over a file for reading tags. TagLib's own file stream opens every file for
// writing first, and asks the file's length with three seeks before every block it reads; here a
// seek only moves the position, each block is one pread, and the length is taken once when the
// file opens (nothing writes the file while its tags are read). A block never reaches past the end.
class CBTagReadStream : public TagLib::IOStream
{
public:
    explicit CBTagReadStream(const QString& path)
        : m_name(QFile::encodeName(path))
    {
        m_fd = ::open(m_name.constData(), O_RDONLY | O_CLOEXEC);
        struct stat info{};
        // If the size cannot be read, the descriptor is closed again, so an open stream has a
        // valid m_length.
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0)
            m_length = long(info.st_size);
        else
            close();
    }
    ~CBTagReadStream() override { close(); }

    TagLib::FileName name() const override { return m_name.constData(); }
    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (m_fd < 0 || length == 0)
            return TagLib::ByteVector();
        // Never more than the file holds from here: a bad size field must not allocate gigabytes.
        const long left = m_length > m_position ? m_length - m_position : 0;
        // With 1000 bytes in the file and the position at 900, a request for 4096 becomes 100. At
        // or past the end the block is empty.
        length = qMin(length, static_cast<unsigned long>(left));
        if (length == 0)
            return TagLib::ByteVector();
        TagLib::ByteVector block(static_cast<unsigned int>(length));
        unsigned long done = 0;
        // pread may return less than asked or be interrupted by a signal, so the loop goes on
        // until the block is full. An error or an early end stops it; the block is then cut to the
        // bytes that arrived, and the position moves by just as many.
        while (done < length) {
            const ssize_t got = ::pread(m_fd, block.data() + done, length - done, off_t(m_position) + off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<unsigned long>(got);
        }
        block.resize(static_cast<unsigned int>(done));
        m_position += long(done);
        return block;
    }
    // The calls that would change the file, these three and truncate below, do nothing.
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_fd >= 0; }
    void seek(long offset, Position from) override
    {
        if (m_fd < 0)
            return;
        // An offset from the end counts from the length taken at opening. A position past the end
        // is allowed; readBlock then returns nothing.
        const long base = from == Beginning ? 0 : from == Current ? m_position : m_length;
        // A seek before the start fails and leaves the position, as with a file.
        if (base + offset >= 0)
            m_position = base + offset;
    }
    long tell() const override { return m_position; }
    long length() override { return m_fd >= 0 ? m_length : 0; }
    void truncate(long) override {}

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    QByteArray m_name;
    int m_fd = -1;
    long m_position = 0;
    long m_length = 0;
};

// The file opened for reading its tags and audio properties (average accuracy); a null reference
// when it cannot be opened or TagLib knows no kind for it. The stream must outlive the reference.
void cbTagOpen(std::optional<CBTagReadStream>& stream, TagLib::FileRef& file, const QString& path)
{
    stream.emplace(path);
    // When the stream did not open, `file` stays as it was passed in, which is a null reference
    // for the callers here.
    if (stream->isOpen())
        file = TagLib::FileRef(&*stream, true, TagLib::AudioProperties::Average);
}

std::optional<QByteArray> cbTagAcceptedPicture(const TagLib::ByteVector& bytes)
{
    // The size is checked before the bytes are copied and decoded, so an oversized picture costs
    // neither. The QByteArray holds its own copy and can outlive the TagLib file.
    if (bytes.isEmpty() || qint64(bytes.size()) > CBImageStorage::kMaxImageFileSize)
        return std::nullopt;
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    if (!CBImageStorage::decodesAsImage(data)) {
        CBDebugLog(QStringLiteral("Picture in a tag is not an image"));
        return std::nullopt;
    }
    return data;
}

void cbTagFillNumbers(CBAddFilesMusicItem& item, const TagLib::Tag* tag)
{
    if (!item.filename().isEmpty()) {
        QString name = CBAddFilesPaths::lastComponent(item.filename());
        name = CBAddFilesPaths::deletingExtension(CBAddFilesPaths::deletingExtension(name));
        QString fromName = QString::number(CBTagReader::trackNumberFromFilename(name));
        // A three-digit number carries the disc in front: 104 gives disc "01" and track "04". The
        // disc is set even when the track number is already there or comes from the tag.
        if (fromName.size() == 3) {
            item.setBelongsToDiscNr(QString::asprintf("%02d", fromName.left(1).toInt()));
            fromName = fromName.right(2);
        }
        if (item.number().isEmpty()) {
            // TagLib reports a missing track number as 0. A number in the tag wins over the one in
            // the file name.
            if (tag && tag->track() != 0)
                item.setNumber(QString::asprintf("%02u", tag->track()));
            else if (!fromName.isEmpty() && fromName.toInt() != 0)
                item.setNumber(QString::asprintf("%02d", fromName.toInt()));
        }
    }
}

// A null `file` still yields the file size and the number from the file name. A `size` of 0 or
// more spares asking the file system; -1 has it looked up.
void cbTagFillFromOpenFile(CBAddFilesMusicItem& item, const QString& path, TagLib::FileRef& file, qint64 size = -1)
{
    if (item.fileSize().isEmpty())
        item.setFileSize(QString::number(size >= 0 ? size : QFileInfo(path).size()));
    if (file.isNull()) {
        cbTagFillNumbers(item, nullptr);
        return;
    }
    TagLib::Tag* tag = file.tag();
    if (tag) {
        if (item.artist().isEmpty())
            item.setArtist(CBTagReader::textFromTag(cbTagQString(tag->artist())));
        if (item.albumName().isEmpty())
            item.setAlbumName(CBTagReader::textFromTag(cbTagQString(tag->album())));
    }
    cbTagFillNumbers(item, tag);

    if (const TagLib::AudioProperties* audio = file.audioProperties()) {
        if (item.length().isEmpty() && audio->lengthInSeconds() != 0)
            item.setLength(QString::number(audio->lengthInSeconds()));
        if (item.bitRate().isEmpty() && audio->bitrate() != 0)
            item.setBitRate(QString::number(audio->bitrate()));
    }

    const TagLib::PropertyMap properties = file.file()->properties();
    // Fills one field from one key when the field is empty and the key exists. `cut` limits the
    // length, 0 meaning no limit: with 4, the date "1999-05-12" is stored as "1999".
    const auto fromProperty = [&](const char* key, QString (CBAddFilesMusicItem::*getter)() const,
                                  void (CBAddFilesMusicItem::*setter)(const QString&), int cut) {
        if (!(item.*getter)().isEmpty() || !properties.contains(key))
            return;
        QString value = cbTagJoined(properties[key], false);
        if (cut > 0 && value.size() > cut)
            value = value.left(cut);
        (item.*setter)(value);
    };
    fromProperty("COMPOSER", &CBAddFilesMusicItem::composer, &CBAddFilesMusicItem::setComposer, 0);
    fromProperty("GENRE", &CBAddFilesMusicItem::genre, &CBAddFilesMusicItem::setGenre, 0);
    fromProperty("DATE", &CBAddFilesMusicItem::releaseYear, &CBAddFilesMusicItem::setReleaseYear, 4);
    fromProperty("LABEL", &CBAddFilesMusicItem::label, &CBAddFilesMusicItem::setLabel, 0);
    fromProperty("COMMENT", &CBAddFilesMusicItem::notes, &CBAddFilesMusicItem::setNotes, 0);

    // ID3v2 frames only from a file that is MPEG; other kinds have none to give.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file());
    // False asks TagLib not to create a tag, so a file without one gives null and the frames are
    // skipped.
    TagLib::ID3v2::Tag* id3 = mpeg ? mpeg->ID3v2Tag(false) : nullptr;
    if (!id3)
        return;
    const TagLib::ID3v2::FrameListMap& frames = id3->frameListMap();
    // Text frames contribute their whole field list, other frames their toString(). A missing
    // frame gives a null string, which the callers below store only in a field that was empty
    // anyway.
    const auto frameText = [&](const char* id, bool keepEntities, bool firstOnly) -> QString {
        if (!frames.contains(id) || frames[id].isEmpty())
            return QString();
        TagLib::StringList values;
        for (TagLib::ID3v2::Frame* frame : frames[id]) {
            if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
                values.append(text->fieldList());
            else
                values.append(frame->toString());
            if (firstOnly)
                break;
        }
        return cbTagJoined(values, keepEntities);
    };
    if (item.albumArtist().isEmpty())
        item.setAlbumArtist(frameText("TPE2", false, false));
    if (item.conductor().isEmpty())
        item.setConductor(frameText("TPE3", false, false));
    // TPE3 gave nothing, so the tag's own properties are searched for a key that reads "Conductor"
    // in upper or lower case.
    if (item.conductor().isEmpty()) {
        const TagLib::PropertyMap tagProperties = id3->properties();
        for (auto it = tagProperties.begin(); it != tagProperties.end(); ++it) {
            if (QString::fromStdString(it->first.to8Bit(true)).compare(QLatin1String("Conductor"), Qt::CaseInsensitive) == 0) {
                item.setConductor(cbTagJoined(it->second, false));
                break;
            }
        }
    }
    // Only the first TBPM frame counts, and its entities are left undecoded.
    if (item.BPM().isEmpty())
        item.setBPM(frameText("TBPM", true, true));
}

// Returns the first picture that is accepted. One that is refused does not end the search, which
// goes on with the next source. The folder's images are tried even when the track itself cannot be
// opened, and they come before the MP4 cover, so a "folder.jpg" hides the picture inside an MP4
// file. Of several pictures in one tag only the first is looked at.
std::optional<QByteArray> cbTagPictureOfTrack(const QString& trackPath)
{
    std::optional<CBTagReadStream> stream;
    std::optional<TagLib::FileRef> file;
    if (cbTagIsRegularFile(trackPath)) {
        stream.emplace(trackPath);
        // False leaves out the audio properties, which the search for a picture does not use.
        if (stream->isOpen())
            file.emplace(&*stream, false);
        // From here on a set `file` means that TagLib opened it, which both blocks below rely on.
        if (file && file->isNull())
            file.reset();
    }
    if (file) {
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file->file())) {
            if (TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(false)) {
                const TagLib::ID3v2::FrameList pictures = id3->frameListMap()["APIC"];
                if (!pictures.isEmpty()) {
                    if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front())) {
                        if (auto data = cbTagAcceptedPicture(picture->picture()))
                            return data;
                    }
                }
            }
        }
    }
    const QString folder = CBAddFilesPaths::deletingLastComponent(trackPath);
    for (const char* name : {"folder.jpg", "Cover.jpg"}) {
        const QString candidate = folder + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo::exists(candidate))
            continue;
        if (auto data = CBImageStorage::readImageFile(candidate, CBImageStorage::ImageCheck::DecodesAsImage))
            return data;
    }
    if (file) {
        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file->file())) {
            if (TagLib::MP4::Tag* tag = mp4->tag(); tag && tag->contains("covr")) {
                const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
                if (!covers.isEmpty()) {
                    if (auto data = cbTagAcceptedPicture(covers.front().data()))
                        return data;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

QString CBTagReader::textFromTag(const QString& text, bool keepEntities)
{
    if (text.isNull())
        return QString();
    QString result = text;
    bool beyondAscii = false;
    bool withinLatin1 = true;
    // Only text whose characters all fit in one byte can be UTF-8 stored as Latin-1, and plain
    // ASCII reads the same either way. "Ã©" (0xC3, 0xA9), the two bytes of "é", qualifies for
    // repair; text with a single character above 0xFF does not.
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            beyondAscii = true;
        if (c.unicode() > 0xFF)
            withinLatin1 = false;
    }
    if (beyondAscii && withinLatin1) {
        const QString repaired = EscapedStrings::getStringFromCString(text.toUtf8().constData());
        // Null means the text did not decode, so it is kept as it was.
        if (!repaired.isNull())
            result = repaired;
    }
    return keepEntities ? result : EscapedStrings::stringByDecodingHTMLEntities(result);
}

// Splits the name at its dashes and takes the first part that starts with a number other than 0.
// The other parts are put together without their dashes: "Album - 03 - Song" gives 3 and "Album
// Song", with both inner spaces kept.
int CBTagReader::trackNumberFromFilename(QString& name)
{
    const QStringList parts = name.split(QLatin1Char('-'));
    const auto leadingNumber = [](const QString& part) {
        qsizetype i = 0;
        while (i < part.size() && part.at(i).isSpace())
            ++i;
        bool negative = false;
        if (i < part.size() && (part.at(i) == QLatin1Char('+') || part.at(i) == QLatin1Char('-'))) {
            negative = part.at(i) == QLatin1Char('-');
            ++i;
        }
        qint64 value = 0;
        while (i < part.size() && part.at(i) >= QLatin1Char('0') && part.at(i) <= QLatin1Char('9') && value < INT_MAX) {
            value = value * 10 + (part.at(i).unicode() - '0');
            ++i;
        }
        value = qMin<qint64>(value, INT_MAX);
        return int(negative ? -value : value);
    };
    for (const QString& part : parts) {
        const int number = leadingNumber(part);
        if (number == 0)
            continue;
        QString rest;
        for (const QString& other : parts) {
            // Parts are compared by their text, so another part that reads the same as the
            // number's part is left out too.
            if (other != part)
                rest += other;
        }
        qsizetype start = 0;
        while (start < rest.size() && rest.at(start).isSpace())
            ++start;
        name = rest.mid(start);
        return number;
    }
    return 0;
}

void CBTagReader::parseMetadataForItem(CBAddFilesMusicItem& item, const QString& path)
{
    if (!cbTagIsRegularFile(path))
        return;
    std::optional<CBTagReadStream> stream;
    TagLib::FileRef file;
    cbTagOpen(stream, file, path);
    cbTagFillFromOpenFile(item, path, file);
}

bool CBTagReader::readScannedFile(CBAddFilesMusicItem& item, const QString& path, qint64 knownRegularFileSize)
{
    // A size of 0 or more is the caller's word that the path is a regular file, so the check is
    // skipped.
    if (knownRegularFileSize < 0 && !cbTagIsRegularFile(path))
        return false;
    std::optional<CBTagReadStream> stream;
    TagLib::FileRef file;
    cbTagOpen(stream, file, path);
    if (file.isNull())
        return false;
    // A file that opens without a tag leaves the node untouched, yet the result is still true.
    if (TagLib::Tag* tag = file.tag()) {
        // The title is taken as the tag holds it: write-back never touches it.
        item.setTitle(cbTagQString(tag->title()));
        item.setTrackPath(path);
        cbTagFillFromOpenFile(item, path, file, knownRegularFileSize);
    }
    return true;
}

QString CBTagReader::getBitrateFromFilepath(const QString& path)
{
    if (!cbTagIsRegularFile(path))
        return QString();
    TagLib::FileRef file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
    if (file.isNull() || !file.audioProperties() || file.audioProperties()->bitrate() == 0)
        return QString();
    return QString::number(file.audioProperties()->bitrate());
}

void CBTagReader::storeCoverForAlbumItem(CBAddFilesMusicItem& album)
{
    const CBAddFilesItemList& children = album.children();
    CBAddFilesItemList tracks;
    // The last child decides for all: if it is a track, the children are the tracks, otherwise
    // they are taken as discs and their children are used. An album without children ends up with
    // no tracks and no cover.
    const CBAddFilesMusicItem* last = children.isEmpty() ? nullptr : CBAddFilesMusicItem::from(children.last());
    if (last && last->isTrack())
        tracks = children;
    else
        for (const CBAddFilesItemPtr& child : children)
            tracks += child->children();
    for (const CBAddFilesItemPtr& entry : tracks) {
        CBAddFilesMusicItem* track = CBAddFilesMusicItem::from(entry);
        if (!track || !track->isTrack())
            continue;
        if (std::optional<QByteArray> picture = cbTagPictureOfTrack(track->trackPath())) {
            // The search ends at the first picture, so the files of later tracks are not opened.
            album.setCover(*picture);
            track->setCover(*picture);
            return;
        }
    }
}
