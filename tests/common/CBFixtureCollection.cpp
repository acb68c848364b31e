/*
 * Builds small music collections from in-memory rows and stores them as a package on disk. The row
 * lists come from testAlbums, screenshotAlbums or titled; write makes the package's folders and
 * store, hands a context to fill, and saves once at the end. For each row, fill creates an album
 * with its related objects in that context and puts cover pictures and music files straight into
 * the cover folder. The folder must therefore exist before fill runs, and a caller using fill
 * directly has to save the context itself.
 */
#include "CBFixtureCollection.h"

#include "foundation/CBItem.h"
#include "foundation/CBLoan.h"
#include "foundation/CBPerson.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicModel.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace CBFixtureCollection {

QList<CBFixtureAlbum> testAlbums()
{
    // The rows differ on purpose in what they leave out: the last has no artist, genre or cover,
    // so fill skips those branches for it, while its rating of 0 is still given.
    return {
        {.title = "Abbey Road", .artist = "The Beatles", .genre = "Rock", .format = "CD", .year = "1969", .rating = 9,
         .status = 2, .cover = QColor(0x2d, 0x6a, 0x4f), .tracks = 5},
        {.title = "Kind of Blue", .artist = "Miles Davis", .genre = "Jazz", .format = "Vinyl", .year = "1959", .rating = 10,
         .status = 2, .cover = QColor(0x1d, 0x3d, 0x8f), .tracks = 3, .linked = true},
        {.title = "Goldberg Variations", .artist = "Glenn Gould", .genre = "Classical", .format = "CD", .year = "1955",
         .rating = 7, .status = 2, .cover = QColor(0x8f, 0x2d, 0x2d), .tracks = 6, .lent = true},
        {.title = "Homework", .artist = "Daft Punk", .genre = "Electronic", .format = "MP3", .year = "1997", .rating = 6,
         .status = 2, .cover = QColor(0x6a, 0x3d, 0x8f), .tracks = 3},
        {.title = "Untitled Demo", .format = "Cassette", .year = "2001", .rating = 0, .status = 2, .tracks = 4},
    };
}

// Extends testAlbums to eight rows. The music files go to index 0, so reordering testAlbums would
// move them to another album.
QList<CBFixtureAlbum> screenshotAlbums()
{
    QList<CBFixtureAlbum> albums = testAlbums();
    albums[0].musicFiles = 2;
    albums.append({.title = "Led Zeppelin IV", .artist = "Led Zeppelin", .genre = "Rock", .format = "Vinyl", .year = "1971",
                   .rating = 8, .status = 2, .cover = QColor(0x7a, 0x5a, 0x2a), .tracks = 6});
    albums.append({.title = "OK Computer", .artist = "Radiohead", .genre = "Rock", .format = "CD", .year = "1997", .rating = 10,
                   .status = 2, .cover = QColor(0x3a, 0x7a, 0x9a), .tracks = 6});
    albums.append({.title = "Blue Train", .artist = "John Coltrane", .genre = "Jazz", .format = "CD", .year = "1957", .rating = 8,
                   .status = 2, .cover = QColor(0x20, 0x50, 0x70), .tracks = 5});
    return albums;
}

// Rows with nothing but a title, in the order given; duplicate titles stay separate rows.
QList<CBFixtureAlbum> titled(const QStringList& titles)
{
    QList<CBFixtureAlbum> albums;
    for (const QString& title : titles)
        albums.append({.title = title});
    return albums;
}

namespace {

// The circle spans y 30 to 230 and the title box starts at 236, so a wrapped title stays clear of
// it. An existing file at the path is overwritten.
void drawCover(const CBFixtureAlbum& album, const QString& path)
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(album.cover);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(album.cover.lighter(150));
    painter.drawEllipse(QPointF(150, 130), 100, 100);
    painter.setBrush(album.cover.darker(160));
    painter.drawEllipse(QPointF(150, 130), 28, 28);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(10, 236, 280, 60), Qt::AlignCenter | Qt::TextWordWrap, album.title);
    // Painting has to be finished before the image is written out.
    painter.end();
    image.save(path, "JPG");
}

} // namespace

void fill(CBManagedObjectContext* context, const QString& coverFolder, const QList<CBFixtureAlbum>& albums)
{
    // Related objects are asked for by their DisplayName, so rows naming the same genre, format or
    // artist go through the same key. Whether one was newly added is not needed here.
    const auto lookup = [context](const QString& entity, const QString& name) {
        bool added = false;
        return CBItem::objectWithEntityName(entity, QStringLiteral("DisplayName"), name, context, &added);
    };
    for (const CBFixtureAlbum& row : albums) {
        auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
        album->setTitle(row.title);
        if (!row.year.isEmpty())
            album->setReleaseYear(row.year);
        // Tests whether a rating is present, not its value: 0 is set as a rating, and an absent
        // one leaves the album untouched.
        if (row.rating)
            album->setMyRating(*row.rating);
        if (row.status)
            album->setCollectionStatus(*row.status);
        if (!row.genre.isEmpty())
            album->addObject(QStringLiteral("Genres"), lookup(QStringLiteral("Genre"), row.genre));
        if (!row.format.isEmpty())
            album->setValueForKey(CBVariant(lookup(QStringLiteral("Format"), row.format)), QStringLiteral("Format"));
        if (!row.artist.isEmpty()) {
            CBManagedObject* person = lookup(QStringLiteral("ArtistPerson"), row.artist);
            if (auto* named = dynamic_cast<CBPerson*>(person)) {
                named->generateFieldsFromDisplayName();
                named->updateSortName();
            }
            // The album does not hold the person directly; an Artist object with its own rank
            // stands between the two.
            CBManagedObject* role = CBItem::newObjectWithEntityName(QStringLiteral("Artist"), context);
            role->setValueForKey(CBVariant(person), QStringLiteral("ArtistPerson"));
            role->setValueForKey(1, QStringLiteral("Rank"));
            album->addObject(QStringLiteral("Artists"), role);
        }
        // Stays null for a row without tracks. The track loop then makes no pass, and the linked
        // branch checks for it.
        CBDisc* disc = nullptr;
        if (row.tracks > 0) {
            disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context));
            disc->setRank(1);
            disc->setTitle(row.title.isEmpty() ? QStringLiteral("Disc 1") : row.title + QStringLiteral(" - Disc 1"));
            album->addDiscsObject(disc);
        }
        for (int number = 1; number <= row.tracks; ++number) {
            auto* track = dynamic_cast<CBTrack*>(CBItem::newObjectWithEntityName(QStringLiteral("Track"), context));
            track->setTitle(QStringLiteral("Track %1").arg(number));
            track->setRank(number);
            track->setPosition(number);
            track->setOriginalOrder(number);
            // Only the first musicFiles tracks get a file, an empty one. Its name depends on the
            // track number alone, so albums filled into the same folder share track1.mp3.
            if (number <= row.musicFiles) {
                const QString file = coverFolder + QStringLiteral("/track%1.mp3").arg(number);
                QFile(file).open(QIODevice::WriteOnly);
                track->setMusicFile(file);
            }
            // Lengths vary by track and title: "Abbey Road" is 10 bytes, so its track 1 lasts 150
            // + 37 + 10 = 197 seconds and track 2 lasts 234.
            track->setLengthFromSecs(150 + 37 * number + int(row.title.toUtf8().size()));
            disc->addTracksObject(track);
        }
        if (row.linked) {
            album->setTAVID(row.tavID.isEmpty() ? QStringLiteral("1234") : row.tavID);
            if (disc)
                disc->setTAVDiscID(QStringLiteral("5678"));
        }
        if (row.cover.isValid()) {
            // "Abbey Road" becomes abbey_road_f.jpg. The album keeps the bare file name, unlike
            // the music files, which are stored with their folder. Titles that differ only in case
            // would share one picture.
            const QString file = row.title.toLower().replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral("_f.jpg");
            drawCover(row, coverFolder + QLatin1Char('/') + file);
            album->setFrontCover(file);
        }
        if (row.lent) {
            auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context));
            // Dates count from the moment of filling, so the loan is ten days overdue whenever the
            // fixture is made.
            loan->setLoanDate(QDateTime::currentDateTime().addDays(-40));
            loan->setDueDate(QDateTime::currentDateTime().addDays(-10));
            loan->setValueForKey(CBVariant(lookup(QStringLiteral("Loaner"), QStringLiteral("Ann Berg"))), QStringLiteral("Loaner"));
            loan->setValueForKey(CBVariant(album), QStringLiteral("CollectibleLast"));
        }
        // Comes last, when the row's fields and links are all in place.
        album->updateSearchField();
    }
}

// Returns an empty string on success, otherwise a message that is never empty, so callers can test
// for emptiness. A failure leaves behind whatever was already created in the package.
QString write(const QString& package, const QList<CBFixtureAlbum>& albums)
{
    const QString images = package + QStringLiteral("/Images");
    if (!QDir().mkpath(images))
        return QStringLiteral("%1 could not be made").arg(images);
    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    if (!coordinator->addPersistentStore(package + QStringLiteral("/Music_data"), &error))
        return error.isEmpty() ? QStringLiteral("The store could not be opened") : error;
    CBManagedObjectContext context(coordinator);
    fill(&context, images, albums);
    if (!context.save(&error))
        return error.isEmpty() ? QStringLiteral("The store could not be saved") : error;
    return {};
}

} // namespace CBFixtureCollection
