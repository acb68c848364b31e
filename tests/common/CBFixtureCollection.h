#pragma once

// The collections the window tests open and scripts/screenshots shows, written with the
// program's own model: albums from a table, drawn covers, tracks, a loan, a link to the online
// database. One builder, so a test and a picture show the same collection.

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class CBManagedObjectContext;

// One album; what is left empty is not set at all.
struct CBFixtureAlbum
{
    QString title;
    QString artist;
    QString genre;
    QString format;
    QString year;
    std::optional<int> rating;
    std::optional<int> status;
    // A cover is drawn in this colour, with the title on it.
    QColor cover;
    // One disc of that many numbered tracks of a few minutes each; no disc when 0.
    int tracks = 0;
    // The first that many tracks have a music file (an empty file beside the covers).
    int musicFiles = 0;
    // Linked to the online database (album and disc identifiers).
    bool linked = false;
    // The album's online identifier when linked ("1234" when empty).
    QString tavID;
    // Lent to Ann Berg forty days ago, due ten days ago.
    bool lent = false;
};

namespace CBFixtureCollection {

//   album                 artist        genre       format   year  rating  other
//   Abbey Road            The Beatles   Rock        CD       1969  9       cover
//   Kind of Blue          Miles Davis   Jazz        Vinyl    1959  10      cover, linked
//   Goldberg Variations   Glenn Gould   Classical   CD       1955  7       cover, lent (overdue)
//   Homework              Daft Punk     Electronic  MP3      1997  6       cover
//   Untitled Demo         -             -           Cassette 2001  0       no cover
// All owned (status 2), each with one disc of three to six tracks.
QList<CBFixtureAlbum> testAlbums();
// The test albums and three more (two rock, one jazz), so a folder holds several; the first two
// tracks of Abbey Road have music files.
QList<CBFixtureAlbum> screenshotAlbums();
// Albums with nothing but their titles.
QList<CBFixtureAlbum> titled(const QStringList& titles);

// Adds the albums to `context` (unsaved); covers are drawn into `coverFolder`.
void fill(CBManagedObjectContext* context, const QString& coverFolder, const QList<CBFixtureAlbum>& albums);
// Writes a collection package holding the albums (store and Images folder); answers the error,
// empty when it is written.
QString write(const QString& package, const QList<CBFixtureAlbum>& albums);

} // namespace CBFixtureCollection
