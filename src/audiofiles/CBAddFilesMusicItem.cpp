/*
 * Holds the text fields and cover of a scanned music node and exposes them by name through key
 * registration. Values enter through the setters, which either trim, trim and decode HTML
 * entities, or store the text unchanged. Two nodes of one album can then be recognised by
 * isSameAlbum, and gaps in one filled from another by fillEmptyfieldsWithItem. Both work on the
 * stored values, so they depend on the clean-up done when a value was set.
 */
#include "audiofiles/CBAddFilesMusicItem.h"

#include "foundation/EscapedStrings.h"

namespace {

// Null stays null instead of becoming empty, because isSameAlbum treats a null title as no title
// at all.
QString cbMusicItemTrimmed(const QString& value)
{
    return value.isNull() ? QString() : value.trimmed();
}

// Trims first and decodes second, so " Tom &amp; Co " becomes "Tom & Co". White space that comes
// out of an entity is not trimmed again.
QString cbMusicItemDecoded(const QString& value)
{
    return value.isNull() ? QString() : EscapedStrings::stringByDecodingHTMLEntities(value.trimmed());
}

} // namespace

CB_REGISTER_CLASS(CBAddFilesMusicItem, CBAddFilesItem)
{
// The key is the getter's own name turned into text, so renaming a getter also renames the key
// that callers look up.
#define CB_MUSIC_ITEM_KEY(getter, setter) cls.addKey(#getter, &CBAddFilesMusicItem::getter, &CBAddFilesMusicItem::setter);
    CB_MUSIC_ITEM_KEY(artist, setArtist)
    CB_MUSIC_ITEM_KEY(number, setNumber)
    CB_MUSIC_ITEM_KEY(length, setLength)
    CB_MUSIC_ITEM_KEY(genre, setGenre)
    CB_MUSIC_ITEM_KEY(albumName, setAlbumName)
    CB_MUSIC_ITEM_KEY(albumArtist, setAlbumArtist)
    CB_MUSIC_ITEM_KEY(composer, setComposer)
    CB_MUSIC_ITEM_KEY(releaseYear, setReleaseYear)
    CB_MUSIC_ITEM_KEY(label, setLabel)
    CB_MUSIC_ITEM_KEY(cover, setCover)
    CB_MUSIC_ITEM_KEY(MIMEtype, setMIMEtype)
    CB_MUSIC_ITEM_KEY(notes, setNotes)
    CB_MUSIC_ITEM_KEY(conductor, setConductor)
    CB_MUSIC_ITEM_KEY(bitRate, setBitRate)
    CB_MUSIC_ITEM_KEY(sampleRate, setSampleRate)
    CB_MUSIC_ITEM_KEY(trackPath, setTrackPath)
    CB_MUSIC_ITEM_KEY(fileSize, setFileSize)
    CB_MUSIC_ITEM_KEY(BPM, setBPM)
    CB_MUSIC_ITEM_KEY(rating, setRating)
    CB_MUSIC_ITEM_KEY(belongsToDiscNr, setBelongsToDiscNr)
#undef CB_MUSIC_ITEM_KEY
}

// The title is trimmed here because a virtual call made while the base is being constructed would
// not reach this class's setTitle.
CBAddFilesMusicItem::CBAddFilesMusicItem(const QString& title, const QString& filename)
    : CBAddFilesItem(cbMusicItemTrimmed(title), filename)
{
}

CBAddFilesMusicItem::CBAddFilesMusicItem(const QString& title, const QString& filename,
                                         const CBAddFilesItemList& children)
    : CBAddFilesItem(cbMusicItemTrimmed(title), filename, children)
{
}

void CBAddFilesMusicItem::setTitle(const QString& title)
{
    CBAddFilesItem::setTitle(cbMusicItemTrimmed(title));
}

// Artists come from tags and library files that may carry entities; the other texts are kept as
// given, trimmed. Label, genre, conductor and notes stay plain too: whoever writes XML escapes.
void CBAddFilesMusicItem::setArtist(const QString& value) { m_artist = cbMusicItemDecoded(value); }
void CBAddFilesMusicItem::setAlbumArtist(const QString& value) { m_albumArtist = cbMusicItemDecoded(value); }
void CBAddFilesMusicItem::setReleaseYear(const QString& value) { m_releaseYear = cbMusicItemTrimmed(value); }
void CBAddFilesMusicItem::setBelongsToDiscNr(const QString& value) { m_belongsToDiscNr = cbMusicItemTrimmed(value); }
void CBAddFilesMusicItem::setLabel(const QString& value) { m_label = cbMusicItemTrimmed(value); }
void CBAddFilesMusicItem::setGenre(const QString& value) { m_genre = cbMusicItemTrimmed(value); }
void CBAddFilesMusicItem::setConductor(const QString& value) { m_conductor = cbMusicItemTrimmed(value); }
void CBAddFilesMusicItem::setNotes(const QString& value) { m_notes = cbMusicItemTrimmed(value); }
// From here on values are stored exactly as given. For trackPath this matters, as isTrack only
// asks whether it is empty: a path of blanks would still make the node a track.
void CBAddFilesMusicItem::setNumber(const QString& value) { m_number = value; }
void CBAddFilesMusicItem::setLength(const QString& value) { m_length = value; }
void CBAddFilesMusicItem::setAlbumName(const QString& value) { m_albumName = value; }
void CBAddFilesMusicItem::setComposer(const QString& value) { m_composer = value; }
void CBAddFilesMusicItem::setMIMEtype(const QString& value) { m_MIMEtype = value; }
void CBAddFilesMusicItem::setBitRate(const QString& value) { m_bitRate = value; }
void CBAddFilesMusicItem::setSampleRate(const QString& value) { m_sampleRate = value; }
void CBAddFilesMusicItem::setTrackPath(const QString& value) { m_trackPath = value; }
void CBAddFilesMusicItem::setFileSize(const QString& value) { m_fileSize = value; }
void CBAddFilesMusicItem::setBPM(const QString& value) { m_BPM = value; }
void CBAddFilesMusicItem::setRating(const QString& value) { m_rating = value; }

bool CBAddFilesMusicItem::isSameAlbum(const QString& albumTitle, const QString& artist, const QString&,
                                      const QString& path) const
{
    // Only null is turned away; two titles that are empty but not null go on to the artist
    // comparison.
    if (title().isNull() || albumTitle.isNull())
        return false;
    // The comparison is case-sensitive: "Hits " equals "Hits" but not "hits".
    if (title().trimmed() != albumTitle.trimmed())
        return false;
    const QString own = m_artist.isEmpty() ? QStringLiteral("") : m_artist.trimmed();
    const QString given = artist.isEmpty() ? QStringLiteral("") : artist.trimmed();
    if (own == given)
        return true;
    // With different artists, as on a compilation, an equal filename still joins them. The null
    // checks keep two unset paths from counting as a match.
    return !filename().isNull() && !path.isNull() && filename() == path;
}

// Writes the members directly, without the setters. Title, filename, children and the checked
// state are left alone. Since trackPath is among the fields, filling a group from a track turns
// the group into a track.
void CBAddFilesMusicItem::fillEmptyfieldsWithItem(const CBAddFilesMusicItem& other)
{
#define CB_FILL(field) \
    if (m_##field.isEmpty()) \
        m_##field = other.m_##field;
    CB_FILL(artist)
    CB_FILL(number)
    CB_FILL(length)
    CB_FILL(genre)
    CB_FILL(albumName)
    CB_FILL(albumArtist)
    CB_FILL(composer)
    CB_FILL(releaseYear)
    CB_FILL(label)
    CB_FILL(cover)
    CB_FILL(MIMEtype)
    CB_FILL(notes)
    CB_FILL(conductor)
    CB_FILL(bitRate)
    CB_FILL(sampleRate)
    CB_FILL(trackPath)
    CB_FILL(fileSize)
    CB_FILL(BPM)
    CB_FILL(rating)
    CB_FILL(belongsToDiscNr)
#undef CB_FILL
}

QString CBAddFilesMusicItem::description() const
{
    // The three texts go into a single arg() call, which substitutes in one pass, so a title
    // containing "%3" is not mistaken for a placeholder.
    const auto shown = [](const QString& text) { return text.isNull() ? QStringLiteral("(null)") : text; };
    return QStringLiteral("checked: %1, title: %2, artist: %3, filename: %4")
        .arg(int(isChecked()))
        .arg(shown(title()), shown(m_artist), shown(filename()));
}
