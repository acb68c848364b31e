/*
 * Declares small classes whose members cover the shapes a class record has to cope with: getters
 * by value and by const reference, optional and QVariant values, an enum, lists, object pointers,
 * and methods that raise or check the thread. Objects are linked by plain pointers, from shelf to
 * album to track and artist and on to the label. Nothing here deletes a linked object, so whoever
 * creates one must keep it alive while another points to it.
 */
#pragma once

// A small catalogue for the runtime's tests: a shelf of albums, each with tracks and an artist,
// the artist with a label. Keys and operations are declared by member pointer in the class
// records, as the program's own classes declare them.

#include "platform/CBObject.h"
#include "platform/CBValueTransformer.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <optional>

class ObjTestLabel : public CBObject
{
    CB_OBJECT(ObjTestLabel)
public:
    QString city() const { return m_city; }
    void setCity(const QString& city) { m_city = city; }

private:
    QString m_city;
};

class ObjTestArtist : public CBObject
{
    CB_OBJECT(ObjTestArtist)
public:
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    ObjTestLabel* label() const { return m_label; }
    void setLabel(ObjTestLabel* label) { m_label = label; }

private:
    QString m_name;
    // Only the address is kept; null, the starting value, means no label.
    ObjTestLabel* m_label = nullptr;
};

class ObjTestTrack : public CBObject
{
    CB_OBJECT(ObjTestTrack)
public:
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // Anything goes: a QVariant key takes every value.
    QVariant seconds() const { return m_seconds; }
    void setSeconds(const QVariant& seconds) { m_seconds = seconds; }
    // An empty optional means the track has no number, which stays distinct from number 0.
    std::optional<int> number() const { return m_number; }
    void setNumber(std::optional<int> number) { m_number = number; }

private:
    QString m_title;
    QVariant m_seconds;
    std::optional<int> m_number;
};

// The values skip 1, so a number between the smallest and the largest enumerator need not name a
// format.
enum class ObjTestFormat { Unknown = 0, Vinyl = 2, Tape = 3 };

class ObjTestAlbum : public CBObject
{
    CB_OBJECT(ObjTestAlbum)
public:
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // Read-only keys; the fixture fills them directly.
    QDate released() const { return m_released; }
    void setReleased(const QDate& released) { m_released = released; }
    const QList<ObjTestTrack*>& tracks() const { return m_tracks; }
    void setTracks(const QList<ObjTestTrack*>& tracks) { m_tracks = tracks; }

    ObjTestArtist* artist() const { return m_artist; }
    void setArtist(ObjTestArtist* artist) { m_artist = artist; }
    int rating() const { return m_rating; }
    void setRating(int rating) { m_rating = rating; }
    bool owned() const { return m_owned; }
    void setOwned(bool owned) { m_owned = owned; }
    double price() const { return m_price; }
    void setPrice(double price) { m_price = price; }
    QStringList tags() const { return m_tags; }
    void setTags(const QStringList& tags) { m_tags = tags; }
    ObjTestFormat format() const { return m_format; }
    void setFormat(ObjTestFormat format) { m_format = format; }

    // Operations.
    ObjTestTrack* trackNamed(const QString& title) const;
    // Appends without looking for null or duplicates. trackNamed dereferences the entries, so
    // callers must pass a real track.
    void addTrack(ObjTestTrack* track) { m_tracks.append(track); }
    // The count is printed, not used to repeat anything: prefix "x", times 2 and title "One" give
    // "x2One".
    QString describe(const QString& prefix, int times) const { return prefix + QString::number(times) + m_title; }
    // Programming errors: they raise as they always have.
    QString mustOverride() const { CBRaiseAbstractMethod("-[ObjTestAlbum mustOverride]"); }
    void mainThreadOnly();

private:
    QString m_title;
    QDate m_released;
    QList<ObjTestTrack*> m_tracks;
    ObjTestArtist* m_artist = nullptr;
    int m_rating = 0;
    bool m_owned = false;
    double m_price = 0;
    QStringList m_tags;
    ObjTestFormat m_format = ObjTestFormat::Unknown;
};

// Answers unknown keys itself, and has a key and an operation of its own.
class ObjTestLiveAlbum : public ObjTestAlbum
{
    CB_OBJECT(ObjTestLiveAlbum)
public:
    QString venue() const { return m_venue; }
    void setVenue(const QString& venue) { m_venue = venue; }
    QString encore(const QString& word) { return word + u'!'; }
    // Replaces the inherited handling with a text built from the key, so "foo" yields "?foo".
    QVariant valueForUndefinedKey(const QString& key) const override { return QString(u"?" + key); }

private:
    QString m_venue;
};

class ObjTestShelf : public CBObject
{
    CB_OBJECT(ObjTestShelf)
public:
    QList<ObjTestAlbum*> albums() const { return m_albums; }
    void setAlbums(const QList<ObjTestAlbum*>& albums) { m_albums = albums; }

private:
    QList<ObjTestAlbum*> m_albums;
};

// The pure virtual method means no object of this class itself can be created, though the class
// can still be registered.
class ObjTestAbstract : public CBObject
{
    CB_OBJECT(ObjTestAbstract)
public:
    virtual void mustOverride() = 0;
};

class ObjTestUpperTransformer : public CBValueTransformer
{
    CB_OBJECT(ObjTestUpperTransformer)
public:
    // An invalid QVariant converts to an empty string, so the result is then a QVariant holding an
    // empty string, not an invalid one.
    QVariant transformedValue(const QVariant& value) const override { return value.toString().toUpper(); }
};
