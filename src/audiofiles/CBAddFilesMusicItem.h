#pragma once

// A node of scanned music: a track (it has a trackPath), a disc (a child without one) or an album
// (a root). Values stay as the user sees them; escaping for XML happens where XML is written.

#include "audiofiles/CBAddFilesItem.h"

#include <QByteArray>

class CBAddFilesMusicItem : public CBAddFilesItem
{
    CB_OBJECT(CBAddFilesMusicItem)

public:
    CBAddFilesMusicItem() = default;
    CBAddFilesMusicItem(const QString& title, const QString& filename);
    CBAddFilesMusicItem(const QString& title, const QString& filename, const CBAddFilesItemList& children);

    // Trimmed at both ends (a null title stays null: such a node never matches an album).
    void setTitle(const QString& title) override;

#define CB_MUSIC_ITEM_FIELD(getter, setter)      \
    QString getter() const { return m_##getter; } \
    void setter(const QString& value);
    CB_MUSIC_ITEM_FIELD(artist, setArtist)
    CB_MUSIC_ITEM_FIELD(number, setNumber)
    CB_MUSIC_ITEM_FIELD(length, setLength)
    CB_MUSIC_ITEM_FIELD(genre, setGenre)
    CB_MUSIC_ITEM_FIELD(albumName, setAlbumName)
    CB_MUSIC_ITEM_FIELD(albumArtist, setAlbumArtist)
    CB_MUSIC_ITEM_FIELD(composer, setComposer)
    CB_MUSIC_ITEM_FIELD(releaseYear, setReleaseYear)
    CB_MUSIC_ITEM_FIELD(label, setLabel)
    CB_MUSIC_ITEM_FIELD(MIMEtype, setMIMEtype)
    CB_MUSIC_ITEM_FIELD(notes, setNotes)
    CB_MUSIC_ITEM_FIELD(conductor, setConductor)
    CB_MUSIC_ITEM_FIELD(bitRate, setBitRate)
    CB_MUSIC_ITEM_FIELD(sampleRate, setSampleRate)
    CB_MUSIC_ITEM_FIELD(trackPath, setTrackPath)
    CB_MUSIC_ITEM_FIELD(fileSize, setFileSize)
    CB_MUSIC_ITEM_FIELD(BPM, setBPM)
    CB_MUSIC_ITEM_FIELD(rating, setRating)
    CB_MUSIC_ITEM_FIELD(belongsToDiscNr, setBelongsToDiscNr)
#undef CB_MUSIC_ITEM_FIELD

    QByteArray cover() const { return m_cover; }
    void setCover(const QByteArray& cover) { m_cover = cover; }

    // Roles; album and disc need to know whether the node has a parent in the tree.
    bool isTrack() const { return !m_trackPath.isEmpty(); }
    bool isDisc(bool hasParent) const { return hasParent && m_trackPath.isEmpty(); }
    static bool isAlbum(bool hasParent) { return !hasParent; }
    bool isEmpty() const { return children().isEmpty(); }

    // Same album: the titles (trimmed) are equal, and the artists (trimmed, nil as "") are equal
    // or the node's filename is `path`. `location` is not consulted.
    bool isSameAlbum(const QString& albumTitle, const QString& artist, const QString& location,
                     const QString& path) const;
    // Copies the other node's values into every field of this one that is empty.
    void fillEmptyfieldsWithItem(const CBAddFilesMusicItem& other);

    QString description() const override;

    // The music node of a shared node (nullptr for another kind).
    static CBAddFilesMusicItem* from(const CBAddFilesItemPtr& item)
    {
        return dynamic_cast<CBAddFilesMusicItem*>(item.get());
    }

private:
    QString m_artist, m_number, m_length, m_genre, m_albumName, m_albumArtist, m_composer, m_releaseYear,
        m_label, m_MIMEtype, m_notes, m_conductor, m_bitRate, m_sampleRate, m_trackPath, m_fileSize, m_BPM,
        m_rating, m_belongsToDiscNr;
    QByteArray m_cover;
};
