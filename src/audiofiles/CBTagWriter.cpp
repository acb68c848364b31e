/*
 * Carries values both ways between database records and the tags of their audio files.
 * updateFilesFromDatabase turns records into nodes, fills the gaps of each track from its disc and
 * album, and has writeMetadataFromItem save it. That method edits a temporary copy through
 * CBTagWriteStream and renames it over the original once it has been synced and read back.
 * updateDatabaseFromFiles goes the other way, reading files with CBTagReader and storing the
 * values through CBAddFilesAlbums. In both directions the type of the last record decides how the
 * list is treated, and records of another type are skipped.
 */
#include "audiofiles/CBTagWriter.h"

#include "audiofiles/CBAudioFileScanner.h"
#include "audiofiles/CBAddFilesAlbums.h"
#include "audiofiles/CBTagReader.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBPerson.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBLabel.h"
#include "model/CBRoles.h"
#include "model/CBTrack.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The static is shared by every write in the process and has no lock, so the hook has to be set
// while no write is running.
CBTagWriter::StepHook& cbTagWriteHook()
{
    static CBTagWriter::StepHook hook;
    return hook;
}

// The result is an errno value that makes the step fail as if the system had reported it; 0, also
// the answer without a hook, lets it go on.
int cbTagWriteFault(CBTagWriter::Step step)
{
    const CBTagWriter::StepHook& hook = cbTagWriteHook();
    return hook ? hook(step) : 0;
}

TagLib::String cbTagWriteString(const QString& text)
{
    // toStdString gives UTF-8, which has to be named here because TagLib takes a std::string for
    // Latin-1 by default.
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// pwrite may take fewer bytes than offered, so the rest is offered again from where it stopped. It
// ignores the descriptor's own position, which leaves the stream's m_position as the only one that
// counts.
bool cbTagWriteAll(int fd, const char* data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// Returns fewer bytes than asked only at the end of the file, and -1 on an error, so callers can
// tell the two apart.
ssize_t cbTagReadAll(int fd, char* data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// TagLib's own file stream drops write errors, so a full disk would pass for a good save. This
// stream writes the copy through a descriptor and remembers the first error. Its name is the
// original's, which is what TagLib looks at to tell the file's kind.
class CBTagWriteStream : public TagLib::IOStream
{
public:
    // The descriptor is borrowed. The stream does not close it, so the caller keeps it open while
    // the stream is in use and closes it afterwards.
    CBTagWriteStream(int fd, const QByteArray& name, bool readOnly)
        : m_fd(fd), m_name(name), m_readOnly(readOnly)
    {
    }
    int error() const { return m_error; }

    TagLib::FileName name() const override { return m_name.constData(); }
    bool readOnly() const override { return m_readOnly; }
    bool isOpen() const override { return m_fd >= 0; }
    long tell() const override { return long(m_position); }
    // TagLib may call this to reset the state of a stream. It does nothing, so that an error seen
    // once is still there when the save is judged.
    void clear() override {}

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        // The block is sized by what the file still holds, so a wrong length field cannot ask for
        // more memory than that.
        const off_t available = std::max<off_t>(0, currentLength() - m_position);
        TagLib::ByteVector block(static_cast<unsigned int>(std::min<off_t>(off_t(length), available)), 0);
        const ssize_t n = block.isEmpty() ? 0 : cbTagReadAll(m_fd, block.data(), block.size(), m_position);
        if (n < 0) {
            fail();
            return TagLib::ByteVector();
        }
        block.resize(static_cast<unsigned int>(n));
        m_position += n;
        return block;
    }

    void writeBlock(const TagLib::ByteVector& data) override
    {
        // A write to a read-only stream counts as an error too. After a failure the position stays
        // where it was.
        if (m_readOnly || !cbTagWriteAll(m_fd, data.data(), data.size(), m_position)) {
            fail();
            return;
        }
        m_position += data.size();
    }

    // Puts `data` in place of `replace` bytes at `start`. In a 100-byte file, 10 bytes for 4 at 0
    // give a delta of 6, so bytes 4 to 99 move up to 10. With 4 bytes for 10 the delta is -6:
    // bytes 10 to 99 move down to 4 and the file is cut to 94. When the data is longer, the tail
    // has to move before the write, which would otherwise run over it.
    void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override
    {
        const off_t length = currentLength();
        const off_t tailStart = off_t(start + replace);
        const off_t delta = off_t(data.size()) - off_t(replace);
        if (delta > 0)
            moveTail(tailStart, length, delta);
        else if (delta < 0) {
            moveTail(tailStart, length, delta);
            truncate(long(length + delta));
        }
        m_position = off_t(start);
        writeBlock(data);
    }

    void removeBlock(unsigned long start, unsigned long length) override
    {
        // With no data to put in, the whole length is a gap, which the tail moves down to close.
        insert(TagLib::ByteVector(), start, length);
    }

    void seek(long offset, Position p) override
    {
        switch (p) {
        case Beginning: m_position = offset; break;
        case Current: m_position += offset; break;
        case End: m_position = currentLength() + offset; break;
        }
    }

    long length() override { return long(currentLength()); }

    void truncate(long length) override
    {
        if (m_readOnly || ::ftruncate(m_fd, off_t(length)) != 0)
            fail();
    }

private:
    // The size is asked anew each time, because writing, inserting and truncating change it.
    off_t currentLength()
    {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            fail();
            return 0;
        }
        return info.st_size;
    }

    // Moves [from, end) by `delta` bytes, in pieces, starting at the end that cannot overwrite
    // what is still to move.
    void moveTail(off_t from, off_t end, off_t delta)
    {
        constexpr off_t piece = 1 << 20;
        QByteArray buffer;
        if (delta > 0) {
            // Growing works from the end back: each piece lands higher up, on bytes that have
            // already moved or past the old end.
            for (off_t stop = end; stop > from && !m_error;) {
                const off_t size = std::min(piece, stop - from);
                buffer.resize(size);
                if (cbTagReadAll(m_fd, buffer.data(), size_t(size), stop - size) != size
                    || !cbTagWriteAll(m_fd, buffer.constData(), size_t(size), stop - size + delta))
                    fail();
                stop -= size;
            }
        } else {
            // Shrinking works from the front: each piece lands lower down, on bytes that are being
            // replaced or have already moved. A short read counts as an error in both loops, and
            // an error ends them.
            for (off_t begin = from; begin < end && !m_error;) {
                const off_t size = std::min(piece, end - begin);
                buffer.resize(size);
                if (cbTagReadAll(m_fd, buffer.data(), size_t(size), begin) != size
                    || !cbTagWriteAll(m_fd, buffer.constData(), size_t(size), begin + delta))
                    fail();
                begin += size;
            }
        }
    }

    void fail()
    {
        // The first error is the one to report, since later ones may only follow from it. EIO
        // stands in when errno is 0, because 0 in m_error means no error.
        if (!m_error)
            m_error = errno ? errno : EIO;
    }

    int m_fd;
    QByteArray m_name;
    bool m_readOnly;
    off_t m_position = 0;
    int m_error = 0;
};

// MP4 content is opened as MP4 whatever its name: TagLib would take a ".mp3" name as MPEG and
// put an ID3v2 tag in front of the container.
bool cbTagWriteIsMP4(int fd)
{
    // An MP4 file starts with a box whose four size bytes are followed by its type, "ftyp". A file
    // shorter than eight bytes is not taken for MP4.
    char head[8] = {};
    return cbTagReadAll(fd, head, sizeof head, 0) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

// Holds `mp4` for MP4 content and `ref` for anything else. file() is null when TagLib could not
// open the content; otherwise its pointer belongs to this struct and is valid only as long as the
// struct lives.
struct CbTagWriteOpened
{
    std::unique_ptr<TagLib::MP4::File> mp4;
    std::unique_ptr<TagLib::FileRef> ref;
    TagLib::File* file() const { return mp4 ? mp4.get() : (ref && !ref->isNull() ? ref->file() : nullptr); }
};

CbTagWriteOpened cbTagWriteOpen(int fd, TagLib::IOStream* stream)
{
    CbTagWriteOpened opened;
    if (cbTagWriteIsMP4(fd)) {
        opened.mp4 = std::make_unique<TagLib::MP4::File>(stream, true, TagLib::AudioProperties::Average);
        // Content marked as MP4 that TagLib refuses is not tried as another kind.
        if (!opened.mp4->isValid())
            opened.mp4.reset();
    } else {
        opened.ref = std::make_unique<TagLib::FileRef>(stream, true, TagLib::AudioProperties::Average);
    }
    return opened;
}

// Changes the open file only in memory; the caller's save() writes it. The title is not among the
// values set.
void cbTagWriteApply(const CBAddFilesMusicItem& item, TagLib::File* file, bool id3Frames)
{
    if (TagLib::Tag* tag = file->tag()) {
        QString artist = item.artist();
        qsizetype start = 0;
        while (start < artist.size() && artist.at(start).isSpace())
            ++start;
        tag->setArtist(cbTagWriteString(artist.mid(start)));
        tag->setAlbum(cbTagWriteString(item.albumName()));
        // An empty number leaves the file's own track number alone. "05" becomes 5, and text that
        // is not a number becomes 0.
        if (!item.number().isEmpty())
            tag->setTrack(static_cast<unsigned int>(std::max(0, item.number().toInt())));
    }
    // Has to come after the setters above: setProperties writes the whole map back, so a map read
    // earlier would bring back the old artist and album. Keys that are not replaced here keep
    // their values.
    TagLib::PropertyMap properties = file->properties();
    // An empty value takes the key out: an empty item would stay in the file as an empty tag (MP4
    // keeps one), and a key that is absent reads back as the same empty value.
    const auto replace = [&](const char* key, const QString& value) {
        if (value.isEmpty())
            properties.erase(key);
        else
            properties.replace(key, TagLib::StringList(cbTagWriteString(value)));
    };
    replace("COMPOSER", item.composer());
    replace("GENRE", item.genre());
    replace("DATE", item.releaseYear());
    replace("LABEL", item.label());
    replace("COMMENT", item.notes());
    file->setProperties(properties);

    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
    if (!id3Frames || !mpeg)
        return;
    // True creates the tag when there is none. The frames are set after setProperties, which would
    // otherwise put the old album artist, conductor and BPM back from the map.
    TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(true);
    const auto textFrame = [&](const char* id, const QString& value) {
        // Removing first makes this a replacement, or a plain removal when the value is empty. The
        // tag takes ownership of a frame given to addFrame, so nothing is deleted here.
        id3->removeFrames(id);
        if (value.isEmpty())
            return;
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(cbTagWriteString(value));
        id3->addFrame(frame);
    };
    textFrame("TPE2", item.albumArtist());
    textFrame("TPE3", item.conductor());
    textFrame("TBPM", item.BPM());
    // The embedded pictures go even when the node has no cover to put in their place.
    id3->removeFrames("APIC");
    if (!item.cover().isEmpty()) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        if (!item.MIMEtype().isEmpty())
            picture->setMimeType(cbTagWriteString(item.MIMEtype()));
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        const QByteArray cover = item.cover();
        picture->setPicture(TagLib::ByteVector(cover.constData(), static_cast<unsigned int>(cover.size())));
        id3->addFrame(picture);
    }
}

// Copies the open file `from` into the new file `to`; false at the first failed read or write.
bool cbTagWriteCopy(int from, int to)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // Both sides work with explicit offsets, so the positions of the descriptors do not matter.
    for (off_t offset = 0;;) {
        const ssize_t n = cbTagReadAll(from, buffer.data(), size_t(buffer.size()), offset);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!cbTagWriteAll(to, buffer.constData(), size_t(n), offset))
            return false;
        offset += n;
    }
}

// Syncing the folder makes the rename itself last through a crash. A failure is not reported,
// since the file has been replaced by then.
void cbTagWriteSyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Picks the role with the lowest rank; on equal ranks the earlier one in the list stays. Without a
// role, or with a role that has no person, the name is empty.
QString cbTagWriteFirstName(const QList<CBManagedObject*>& roles)
{
    const CBRole* first = nullptr;
    int firstRank = 0;
    for (CBManagedObject* object : roles) {
        auto* role = dynamic_cast<CBRole*>(object);
        if (!role)
            continue;
        const int rank = object->valueForKey(QStringLiteral("Rank")).toInt();
        if (!first || rank < firstRank) {
            first = role;
            firstRank = rank;
        }
    }
    const CBPerson* person = first ? first->person() : nullptr;
    return person ? person->DisplayName() : QString();
}

// The list comes by value, so the caller's order is untouched. A record without a rank counts as
// 0, and equal ranks keep their order.
template<class T>
QList<T*> cbTagWriteByRank(QList<T*> records)
{
    std::stable_sort(records.begin(), records.end(), [](T* a, T* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return records;
}

// Each parent fills only what is still empty, so the earlier one wins; callers pass the disc
// before the album. `out` holds plain pointers, so something else has to keep the nodes alive.
void cbTagWriteCollect(CBAddFilesMusicItem& track, const QList<const CBAddFilesMusicItem*>& parents, QList<CBAddFilesMusicItem*>& out)
{
    for (const CBAddFilesMusicItem* parent : parents)
        if (parent)
            track.fillEmptyfieldsWithItem(*parent);
    out.append(&track);
}

std::shared_ptr<CBAddFilesMusicItem> cbTagWriteNodeOf(const CBMusicCollectible* record)
{
    auto node = std::make_shared<CBAddFilesMusicItem>(record->Title(), QString());
    CBTagWriter::setValuesForItem(*node, record);
    return node;
}

} // namespace

void CBTagWriter::setStepHookForTesting(StepHook hook)
{
    // An empty function switches the hook off.
    cbTagWriteHook() = std::move(hook);
}

QString CBTagWriter::mimeTypeForFileAtPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    // MatchExtension goes by the name alone; the content is not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

// Copies only values that the record has, so an empty one leaves the node's field as it was.
void CBTagWriter::setValuesForItem(CBAddFilesMusicItem& item, const CBMusicCollectible* record)
{
    if (!record)
        return;
    const QString artist = cbTagWriteFirstName(record->objectsForKey(QStringLiteral("Artists")));
    if (!artist.isEmpty())
        item.setArtist(artist);
    const QString composer = cbTagWriteFirstName(record->objectsForKey(QStringLiteral("Composers")));
    if (!composer.isEmpty())
        item.setComposer(composer);
    const QString conductor = cbTagWriteFirstName(record->objectsForKey(QStringLiteral("Conductors")));
    if (!conductor.isEmpty())
        item.setConductor(conductor);
    if (const QString length = record->SecsFromLength(); !length.isEmpty())
        item.setLength(length);
    if (!record->Genres().isEmpty())
        item.setGenre(record->genresString());
    if (!record->ReleaseYear().isEmpty())
        item.setReleaseYear(record->ReleaseYear());
    if (const CBLabel* label = record->Label(); label && !label->DisplayName().isEmpty())
        item.setLabel(label->DisplayName());
    if (!record->Notes().isEmpty())
        item.setNotes(record->Notes());
    if (record->BPM().has_value())
        item.setBPM(QString::number(*record->BPM()));
    if (!record->FrontCover().isEmpty()) {
        const QString location = record->frontCoverImageLocation();
        // Read through the image storage's bound, like every other picture the program takes in.
        if (auto data = CBImageStorage::readImageFile(location, CBImageStorage::ImageCheck::AnyData)) {
            item.setMIMEtype(mimeTypeForFileAtPath(location));
            item.setCover(*data);
        }
    }
    if (dynamic_cast<const CBAlbum*>(record)) {
        // The album artist is the artist set at the top, so this has to stay after it. Tracks
        // receive both fields when the album node fills their gaps.
        item.setAlbumName(record->Title());
        item.setAlbumArtist(item.artist());
    }
}

// Gives one node per track in rank order, each with the path its values will be written to.
CBAddFilesItemList CBTagWriter::updateFilesTracks(const QList<CBTrack*>& tracks)
{
    CBAddFilesItemList nodes;
    for (CBTrack* track : cbTagWriteByRank(tracks)) {
        auto node = cbTagWriteNodeOf(track);
        node->setTrackPath(track->MusicFile());
        nodes.append(node);
    }
    return nodes;
}

CBAddFilesItemList CBTagWriter::updateFilesDiscs(const QList<CBDisc*>& discs)
{
    CBAddFilesItemList nodes;
    for (CBDisc* disc : cbTagWriteByRank(discs)) {
        auto node = cbTagWriteNodeOf(disc);
        node->setChildren(updateFilesTracks(disc->Tracks()));
        nodes.append(node);
    }
    return nodes;
}

CBTagWriter::Report CBTagWriter::updateFilesFromDatabase(const QList<CBCollectible*>& records)
{
    Report report;
    if (records.isEmpty())
        return report;
    // `collected` points to nodes that `keep` owns, directly or as children. Without `keep` they
    // would be gone before the writing loop.
    CBAddFilesItemList keep;
    QList<CBAddFilesMusicItem*> collected;
    CBCollectible* last = records.last();
    const auto discTracks = [&](const CBAddFilesItemPtr& discNode, const CBAddFilesMusicItem* album) {
        for (const CBAddFilesItemPtr& child : discNode->children())
            if (auto* track = CBAddFilesMusicItem::from(child))
                cbTagWriteCollect(*track, {CBAddFilesMusicItem::from(discNode), album}, collected);
    };
    if (dynamic_cast<CBAlbum*>(last)) {
        for (CBCollectible* record : records) {
            auto* album = dynamic_cast<CBAlbum*>(record);
            if (!album)
                continue;
            auto albumNode = cbTagWriteNodeOf(album);
            albumNode->setChildren(updateFilesDiscs(album->Discs()));
            keep.append(albumNode);
            for (const CBAddFilesItemPtr& discNode : albumNode->children())
                discTracks(discNode, albumNode.get());
        }
    } else if (dynamic_cast<CBDisc*>(last)) {
        QList<CBDisc*> discs;
        for (CBCollectible* record : records)
            if (auto* disc = dynamic_cast<CBDisc*>(record))
                discs.append(disc);
        for (CBDisc* disc : discs) {
            // A disc's tracks also take what only its album names (album title, artist), so
            // writing one disc does not clear them in the files.
            std::shared_ptr<CBAddFilesMusicItem> albumNode = disc->Album() ? cbTagWriteNodeOf(disc->Album()) : nullptr;
            const CBAddFilesItemList discNodes = updateFilesDiscs({disc});
            keep += discNodes;
            if (albumNode)
                keep.append(albumNode);
            for (const CBAddFilesItemPtr& discNode : discNodes)
                discTracks(discNode, albumNode.get());
        }
    } else if (dynamic_cast<CBTrack*>(last)) {
        QList<CBTrack*> tracks;
        for (CBCollectible* record : records)
            if (auto* track = dynamic_cast<CBTrack*>(record))
                tracks.append(track);
        for (CBTrack* track : tracks) {
            // One track in gives one node out, which makes first() below valid.
            const CBAddFilesItemList nodes = updateFilesTracks({track});
            keep += nodes;
            // The same for a track: its disc's and album's values fill what it lacks.
            CBDisc* disc = track->Disc();
            std::shared_ptr<CBAddFilesMusicItem> discNode = disc ? cbTagWriteNodeOf(disc) : nullptr;
            std::shared_ptr<CBAddFilesMusicItem> albumNode = disc && disc->Album() ? cbTagWriteNodeOf(disc->Album()) : nullptr;
            keep << discNode << albumNode;
            cbTagWriteCollect(*CBAddFilesMusicItem::from(nodes.first()), {discNode.get(), albumNode.get()}, collected);
        }
    } else {
        return report;
    }
    // Writing starts once all nodes are complete, and a file that fails does not stop those after
    // it.
    for (CBAddFilesMusicItem* track : collected) {
        switch (writeMetadataFromItem(*track, track->trackPath())) {
        case WriteResult::Written: ++report.written; break;
        case WriteResult::Missing:
            // A track that names no file has nothing to write; one whose file is gone is told.
            if (!track->trackPath().isEmpty())
                report.missing.append(track->trackPath());
            break;
        case WriteResult::Unreadable: report.unreadable.append(track->trackPath()); break;
        case WriteResult::Failed: report.failed.append(track->trackPath()); break;
        }
    }
    return report;
}

// The order is fixed: copy, edit, save, sync, read back, rename, sync the folder. Until the rename
// the original is only read, so a return before that point leaves the old file whole, and a copy
// already made is removed.
CBTagWriter::WriteResult CBTagWriter::writeMetadataFromItem(const CBAddFilesMusicItem& item, const QString& path)
{
    if (path.isEmpty())
        return WriteResult::Missing;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return WriteResult::Missing;
    // A link is written through to its file: the copy replaces the file, not the link.
    const QString target = info.canonicalFilePath();
    // `targetName` is the real file to replace, `folder` is where the copy goes, and `shownName`
    // is the path as given, whose ending tells TagLib the kind of file.
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const QByteArray shownName = QFile::encodeName(path);

    const int original = ::open(targetName.constData(), O_RDONLY | O_CLOEXEC);
    if (original < 0)
        return WriteResult::Unreadable;
    struct stat originalInfo {};
    ::fstat(original, &originalInfo);

    // The copy lies in the target's own folder because rename cannot cross file systems. mkostemp
    // fills in the six X in place, so copyName holds the real name afterwards.
    QByteArray copyName = folder + "/." + QFile::encodeName(QFileInfo(target).fileName()) + ".XXXXXX";
    int fault = cbTagWriteFault(Step::Copy);
    int copy = fault ? -1 : ::mkostemp(copyName.data(), O_CLOEXEC);
    bool copied = copy >= 0 && cbTagWriteCopy(original, copy);
    ::close(original);
    if (!copied) {
        CBDebugLog(QStringLiteral("Tags not written, no copy of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(fault ? fault : errno))));
        // Without a descriptor no copy was made, so there is nothing to remove.
        if (copy >= 0) {
            ::close(copy);
            ::unlink(copyName.constData());
        }
        return WriteResult::Failed;
    }
    ::fchmod(copy, originalInfo.st_mode & 07777);
    // Another user's file keeps its mode; only its owner cannot be kept.
    if (::fchown(copy, originalInfo.st_uid, originalInfo.st_gid) != 0)
        CBDebugLog(QStringLiteral("Tags of %1 written by another owner").arg(path));

    // For failures while `copy` is still open. It closes the descriptor, so it must not be used
    // after the close further down.
    const auto discard = [&](WriteResult result, const QString& why) {
        CBDebugLog(QStringLiteral("Tags not written to %1: %2").arg(path, why));
        ::close(copy);
        ::unlink(copyName.constData());
        return result;
    };

    {
        // The block ends TagLib's file and this stream before the copy is synced. `stream` is
        // declared first because the opened file keeps using it until it is destroyed.
        CBTagWriteStream stream(copy, shownName, false);
        CbTagWriteOpened opened = cbTagWriteOpen(copy, &stream);
        TagLib::File* file = opened.file();
        // TagLib takes any bytes under an "mp3" name for MPEG; without a single frame it is not.
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file); mpeg && mpeg->firstFrameOffset() < 0)
            file = nullptr;
        if (!file)
            return discard(WriteResult::Unreadable, QStringLiteral("TagLib cannot read it"));
        // The frames only a tag of MPEG audio holds, for a name ending in "mp3" exactly.
        cbTagWriteApply(item, file, path.endsWith(QLatin1String(".mp3")) && !opened.mp4);
        // save() may report success although a write was lost, so the stream's own error is
        // checked as well.
        const bool saved = file->save();
        fault = cbTagWriteFault(Step::Save);
        if (!saved || stream.error() || fault)
            return discard(WriteResult::Failed, saved ? QString::fromLocal8Bit(std::strerror(fault ? fault : stream.error()))
                                                      : QStringLiteral("TagLib cannot save it"));
    }
    // The data has to be on the disk before the rename; otherwise a crash could leave the name
    // pointing at an incomplete file.
    fault = cbTagWriteFault(Step::Sync);
    if (fault || ::fsync(copy) != 0)
        return discard(WriteResult::Failed, QString::fromLocal8Bit(std::strerror(fault ? fault : errno)));
    {
        // What was saved must still read as the same kind of file before it replaces the old one.
        CBTagWriteStream check(copy, shownName, true);
        if (!cbTagWriteOpen(copy, &check).file())
            return discard(WriteResult::Failed, QStringLiteral("the saved copy does not read back"));
    }
    // close can still report a delayed write error, which counts as a failure. The descriptor must
    // not be closed a second time, so discard is not used here.
    if (::close(copy) != 0) {
        copy = -1;
        ::unlink(copyName.constData());
        return WriteResult::Failed;
    }
    fault = cbTagWriteFault(Step::Rename);
    // rename replaces the target in one step: whoever opens the path gets either the old file or
    // the new one.
    if (fault || ::rename(copyName.constData(), targetName.constData()) != 0) {
        CBDebugLog(QStringLiteral("Tags not written to %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(fault ? fault : errno))));
        ::unlink(copyName.constData());
        return WriteResult::Failed;
    }
    // The file is already replaced, so the hook is only told and its answer is ignored.
    cbTagWriteFault(Step::Replaced);
    cbTagWriteSyncFolder(folder);
    return WriteResult::Written;
}

// Reads each track's file into a fresh node and passes the values to the record. The nodes are
// returned so that a disc or album can work out its common values from them.
CBAddFilesItemList CBTagWriter::updateTracks(const QList<CBTrack*>& tracks)
{
    CBAddFilesItemList nodes;
    for (CBTrack* track : cbTagWriteByRank(tracks)) {
        // The title comes from the record, since parseMetadataForItem does not set one.
        auto node = std::make_shared<CBAddFilesMusicItem>(track->Title(), QString());
        node->setTrackPath(track->MusicFile());
        CBTagReader::parseMetadataForItem(*node, track->MusicFile());
        CBAddFilesAlbums::setValuesForCollectible(track, *node, false);
        nodes.append(node);
    }
    return nodes;
}

CBAddFilesItemList CBTagWriter::updateDiscs(const QList<CBDisc*>& discs)
{
    CBAddFilesItemList nodes;
    for (CBDisc* disc : cbTagWriteByRank(discs)) {
        auto node = std::make_shared<CBAddFilesMusicItem>(disc->Title(), QString(), CBAddFilesItemList());
        // The children have to be in place before updateParentFolders, which derives the disc's
        // values from them. `one` shares the node, so what changes there is seen in `node`.
        node->setChildren(updateTracks(disc->Tracks()));
        CBAddFilesItemList one{node};
        CBAudioFileScanner().updateParentFolders(one);
        CBAddFilesAlbums::setValuesForCollectible(disc, *node, false);
        nodes.append(node);
    }
    return nodes;
}

void CBTagWriter::updateDatabaseFromFiles(const QList<CBCollectible*>& records)
{
    if (records.isEmpty())
        return;
    CBCollectible* last = records.last();
    if (dynamic_cast<CBAlbum*>(last)) {
        for (CBCollectible* record : records) {
            auto* album = dynamic_cast<CBAlbum*>(record);
            if (!album)
                continue;
            // The album's common values come from its tracks' files as read. Deriving each disc
            // first would move them onto the discs and leave the album's values as they were.
            auto node = std::make_shared<CBAddFilesMusicItem>(album->Title(), QString(), CBAddFilesItemList());
            for (CBDisc* disc : cbTagWriteByRank(album->Discs())) {
                // Where the tracks name different albums, the name from the last of them stays as
                // the disc's title.
                auto discNode = std::make_shared<CBAddFilesMusicItem>(disc->Title(), QString(), updateTracks(disc->Tracks()));
                // A disc takes the album title its files name, as when it is updated alone.
                for (const CBAddFilesItemPtr& child : discNode->children())
                    if (auto* track = CBAddFilesMusicItem::from(child); track && !track->albumName().isEmpty())
                        discNode->setTitle(track->albumName());
                node->mutableChildren().append(discNode);
            }
            CBAddFilesItemList one{node};
            CBAudioFileScanner().updateParentFolders(one);
            CBAddFilesAlbums::setValuesForCollectible(album, *node, false);
            album->loadTransients();
        }
    } else if (dynamic_cast<CBDisc*>(last)) {
        QList<CBDisc*> discs;
        for (CBCollectible* record : records)
            if (auto* disc = dynamic_cast<CBDisc*>(record))
                discs.append(disc);
        updateDiscs(discs);
    } else if (dynamic_cast<CBTrack*>(last)) {
        QList<CBTrack*> tracks;
        for (CBCollectible* record : records)
            if (auto* track = dynamic_cast<CBTrack*>(record))
                tracks.append(track);
        updateTracks(tracks);
    } else {
        return;
    }
    // Comes after the updates, so that the albums reload from the new values. The call is made per
    // record, so two tracks of one album reload it twice.
    if (auto* music = dynamic_cast<CBMusicCollectible*>(last); music && music->getAlbum()) {
        for (CBCollectible* record : records)
            if (auto* level = dynamic_cast<CBMusicCollectible*>(record); level && level->getAlbum())
                level->getAlbum()->loadTransients();
    }
}
