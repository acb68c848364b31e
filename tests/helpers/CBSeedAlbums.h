/*
 * Turns rows of plain data into album graphs in a context and draws a cover file for each row that
 * has a colour. The seed function takes the rows one by one: it makes the album, attaches
 * looked-up genre, format and artist, adds one disc with generated tracks, then the optional
 * parts. Empty texts, an invalid colour and false flags leave their part out. Nothing is saved
 * here, and the cover folder must already exist. Drawing the title needs a running GUI
 * application, because it uses fonts.
 */
#pragma once

// Albums made in code for the main window's tests and screenshots: distinct genres and formats,
// drawn covers, a few tracks each, one album lent (overdue), one linked to the online database.

#include "foundation/CBItem.h"
#include "foundation/CBLoan.h"
#include "foundation/CBPerson.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>

// Rows are filled by position, so a member added or moved in the middle shifts the values in the
// lists below. The texts must not be null, because seed reads their first character; an empty one
// means "none".
struct CBSeedAlbum
{
    const char* title;
    const char* artist;
    const char* genre;
    const char* format;
    const char* year;
    int rating;
    // An invalid colour, as QColor() gives, means the album gets no cover.
    QColor cover;
    // Both flags default to false, so a row names them only when it needs one; a lent album that
    // isn't linked has to spell out false, true.
    bool linked = false;
    bool lent = false;
};

namespace CBSeedAlbums {

//   album                 artist        genre       format   year  rating  other
//   Abbey Road            The Beatles   Rock        CD       1969  9       cover
//   Kind of Blue          Miles Davis   Jazz        Vinyl    1959  10      cover, linked
//   Goldberg Variations   Glenn Gould   Classical   CD       1955  7       cover, lent (overdue)
//   Homework              Daft Punk     Electronic  MP3      1997  6       cover
//   Untitled Demo         -             -           Cassette 2001  0       no cover
inline QList<CBSeedAlbum> testAlbums()
{
    return {
        {"Abbey Road", "The Beatles", "Rock", "CD", "1969", 9, QColor(0x2d, 0x6a, 0x4f)},
        {"Kind of Blue", "Miles Davis", "Jazz", "Vinyl", "1959", 10, QColor(0x1d, 0x3d, 0x8f), true},
        {"Goldberg Variations", "Glenn Gould", "Classical", "CD", "1955", 7, QColor(0x8f, 0x2d, 0x2d), false, true},
        {"Homework", "Daft Punk", "Electronic", "MP3", "1997", 6, QColor(0x6a, 0x3d, 0x8f)},
        {"Untitled Demo", "", "", "Cassette", "2001", 0, QColor()},
    };
}

// The test albums and three more rock albums, so one folder holds several.
inline QList<CBSeedAlbum> screenshotAlbums()
{
    // The added rows leave both flags off, so there is still one linked and one lent album. Rock
    // now holds three albums and Jazz two.
    QList<CBSeedAlbum> albums = testAlbums();
    albums.append({"Led Zeppelin IV", "Led Zeppelin", "Rock", "Vinyl", "1971", 8, QColor(0x7a, 0x5a, 0x2a)});
    albums.append({"OK Computer", "Radiohead", "Rock", "CD", "1997", 10, QColor(0x3a, 0x7a, 0x9a)});
    albums.append({"Blue Train", "John Coltrane", "Jazz", "CD", "1957", 8, QColor(0x20, 0x50, 0x70)});
    return albums;
}

inline void drawCover(const CBSeedAlbum& seed, const QString& path)
{
    QImage image(300, 300, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill has to come before any drawing.
    image.fill(seed.cover);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Both discs take their shade from the cover colour, one brighter and one darker, so they
    // stand out on any of the colours used here.
    painter.setBrush(seed.cover.lighter(150));
    painter.drawEllipse(QPointF(150, 130), 100, 100);
    painter.setBrush(seed.cover.darker(160));
    painter.drawEllipse(QPointF(150, 130), 28, 28);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    // The large circle ends at y = 130 + 100 = 230, so the title's box, from 236 down to 296,
    // stays clear of it. Long titles wrap within its 280 pixels.
    painter.drawText(QRect(10, 236, 280, 60), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(seed.title));
    // Ends the painting before the image is read for saving.
    painter.end();
    image.save(path, "JPG");
}

// Fills a context with the albums; covers are drawn into `coverFolder`.
inline void seed(CBManagedObjectContext* context, const QString& coverFolder, const QList<CBSeedAlbum>& albums)
{
    // Finds the value by display name or makes it, so two rock albums share one genre. Whether it
    // was new is not passed on to the caller.
    const auto lookup = [context](const char* entity, const char* name) {
        bool added = false;
        return CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"), QString::fromUtf8(name),
                                            context, &added);
    };
    for (const CBSeedAlbum& seed : albums) {
        auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
        album->setTitle(QString::fromUtf8(seed.title));
        album->setReleaseYear(QString::fromLatin1(seed.year));
        album->setMyRating(seed.rating);
        album->setCollectionStatus(2);
        if (*seed.genre)
            album->addObject(QStringLiteral("Genres"), lookup("Genre", seed.genre));
        if (*seed.format)
            album->setValueForKey(CBVariant(lookup("Format", seed.format)), QStringLiteral("Format"));
        if (*seed.artist) {
            CBManagedObject* person = lookup("ArtistPerson", seed.artist);
            // Runs for found people as well as new ones, since the lookup doesn't tell them apart.
            if (auto* named = dynamic_cast<CBPerson*>(person)) {
                named->generateFieldsFromDisplayName();
                named->updateSortName();
            }
            // The artist is not attached directly: a role object carries the person and the rank,
            // and the album holds the role.
            CBManagedObject* role = CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context);
            role->setValueForKey(CBVariant(person), QStringLiteral("ArtistPerson"));
            role->setValueForKey(1, QStringLiteral("Rank"));
            album->addObject(QStringLiteral("Artists"), role);
        }
        auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context));
        disc->setRank(1);
        album->addDiscsObject(disc);
        // A few tracks of a few minutes each.
        const int tracks = 3 + int(qstrlen(seed.title) % 4);
        // The title's length picks 3 to 6 tracks: "Abbey Road" has 10 bytes, 10 % 4 = 2, so it
        // gets 5.
        for (int number = 1; number <= tracks; ++number) {
            auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), context));
            track->setTitle(QStringLiteral("Track %1").arg(number));
            // Each track is 37 seconds longer than the one before. For "Abbey Road" the first
            // lasts 150 + 37 + 10 = 197 seconds and the fifth 345. No randomness is involved, so
            // the lengths are the same on each run.
            track->setLengthFromSecs(150 + 37 * number + int(qstrlen(seed.title)));
            disc->addTracksObject(track);
        }
        // The ids are fixed, so two linked rows in one list would share them.
        if (seed.linked) {
            album->setTAVID(QStringLiteral("1234"));
            disc->setTAVDiscID(QStringLiteral("5678"));
        }
        if (seed.cover.isValid()) {
            // "Kind of Blue" becomes "kind_of_blue_f.jpg". Only spaces are replaced, so a title
            // must otherwise suit a file name, and two rows with the same title would write the
            // same file. The album stores the bare name, without the folder.
            const QString file = QStringLiteral("%1_f.jpg").arg(QString::fromUtf8(seed.title).toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
            drawCover(seed, coverFolder + QLatin1Char('/') + file);
            album->setFrontCover(file);
        }
        if (seed.lent) {
            auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context));
            // Both dates count from now, so the loan stays ten days overdue whenever this runs.
            loan->setLoanDate(QDateTime::currentDateTime().addDays(-40));
            loan->setDueDate(QDateTime::currentDateTime().addDays(-10));
            loan->setValueForKey(CBVariant(lookup("Loaner", "Ann Berg")), QStringLiteral("Loaner"));
            loan->setValueForKey(CBVariant(album), QStringLiteral("CollectibleLast"));
        }
        // Comes after everything is attached, so that it works on the complete album.
        album->updateSearchField();
    }
}

} // namespace CBSeedAlbums
