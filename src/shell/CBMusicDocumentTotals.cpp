// The collection's totals for the totals window. The sums and averages are kept in single
// precision, as the window has always shown them: prices and ratings add up as 32-bit floats.
// A saved collection is summed from its rows (counts and lengths per disc, prices per album in
// key order, as the albums are listed); unsaved changes are only in the objects, so then every
// album is walked.

#include "shell/CBMusicDocument.h"

#include "foundation/CBDebugger.h"
#include "model/CBAlbum.h"
#include "shell/CBKeyValuePair.h"
#include "store/CBAggregateRequest.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QHash>
#include <cmath>
#include <optional>

namespace {

// Whole seconds as minutes and seconds ("%i:%02i").
QString minutesAndSeconds(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString twoDecimals(float value)
{
    return QString::asprintf("%.2f", double(value));
}

int rounded(float value)
{
    return int(std::floor(value + 0.5f));
}

// What the rows are made of.
struct Sums
{
    int albums = 0; // every album counted by its quantity
    int unique = 0;
    int discs = 0;
    int tracks = 0;
    int seconds = 0;
    float ratingSum = 0.0f;
    int rated = 0;
    float purchaseSum = 0.0f;
    int purchaseQuantity = 0;
    float currentSum = 0.0f;
    int currentQuantity = 0;

    // One album, in the order the albums are listed: the float sums depend on it.
    void add(int quantity, int discCount, int trackCount, int length, float rating, float price, float value)
    {
        ++unique;
        albums += quantity;
        discs += discCount * quantity;
        tracks += trackCount * quantity;
        seconds += length * quantity;
        if (rating > 0.0f) {
            ratingSum += rating;
            ++rated;
        }
        if (price > 0.0f) {
            purchaseSum += price * float(quantity);
            purchaseQuantity += quantity;
        }
        if (value > 0.0f) {
            currentSum += value * float(quantity);
            currentQuantity += quantity;
        }
    }
};

Sums walkedSums(CBManagedObjectContext* context, const QList<CBCollectible*>& collectibles)
{
    // The walk reads every disc, header and track: one fetch of each kind reads their rows at once,
    // where the walk would read them one query at a time.
    for (const char* entity : {"Disc", "Header", "Track"})
        context->executeFetchRequest(CBFetchRequest(QLatin1String(entity)));
    Sums sums;
    for (CBCollectible* collectible : collectibles) {
        const auto* album = dynamic_cast<const CBAlbum*>(collectible);
        if (!album)
            continue;
        sums.add(album->Quantity().value_or(0), album->numberOfDiscs(), album->getNumberTracks(),
                 album->getTotalLengthSecs(), float(album->MyRating().value_or(0)),
                 float(album->PurchasePrice().value_or(0.0)), float(album->CurrentValue().value_or(0.0)));
    }
    return sums;
}

// The same from the saved rows, without an object: nothing while the context holds unsaved
// changes. An album's tracks are its discs' own and those of their headers; its length the sum of
// theirs, minutes and seconds read as the tracks read them.
std::optional<Sums> storedSums(CBManagedObjectContext* context)
{
    if (context->hasChanges())
        return std::nullopt;
    using Function = CBAggregate::Function;
    QString error;
    const auto rows = [&](CBAggregateRequest request) {
        return error.isEmpty() ? CBExecuteAggregateRequest(context, request, &error) : QList<CBAggregateRow>();
    };
    const auto perObject = [](const char* entity, const char* toOne) {
        CBAggregateRequest request{QLatin1String(entity)};
        request.groupByObject();
        request.addAggregate(Function::Max, QLatin1String(toOne));
        return request;
    };
    const auto tracksBy = [](const char* toOne) {
        CBAggregateRequest request{QStringLiteral("Track")};
        request.groupByRelationship(QLatin1String(toOne));
        request.addAggregate(Function::Count);
        request.addAggregate(Function::IntegerSum, QStringLiteral("LengthMins"));
        request.addAggregate(Function::IntegerSum, QStringLiteral("LengthSecs"));
        return request;
    };
    CBAggregateRequest albumRequest(QStringLiteral("Album"));
    albumRequest.groupByObject();
    for (const char* key : {"Quantity", "MyRating", "PurchasePrice", "CurrentValue"})
        albumRequest.addAggregate(Function::Sum, QLatin1String(key));
    const QList<CBAggregateRow> albumRows = rows(albumRequest);
    const QList<CBAggregateRow> discRows = rows(perObject("Disc", "Album"));
    const QList<CBAggregateRow> headerRows = rows(perObject("Header", "Disc"));
    const QList<CBAggregateRow> discTracks = rows(tracksBy("Disc"));
    const QList<CBAggregateRow> headerTracks = rows(tracksBy("Header"));
    if (!error.isEmpty()) {
        CBDebugLog(QStringLiteral("Totals from the rows failed, the albums are walked: %1").arg(error));
        return std::nullopt;
    }

    struct Album
    {
        int discs = 0;
        int tracks = 0;
        qint64 seconds = 0;
    };
    QHash<qint64, Album> albums;
    albums.reserve(albumRows.size());
    for (const CBAggregateRow& row : albumRows)
        albums.insert(row.key, {});
    QHash<qint64, Album*> albumOfDisc;
    albumOfDisc.reserve(discRows.size());
    for (const CBAggregateRow& row : discRows) {
        const auto album = albums.find(row.values.at(0).toLongLong());
        if (album == albums.end())
            continue;
        ++album->discs;
        albumOfDisc.insert(row.key, &*album);
    }
    QHash<qint64, Album*> albumOfHeader;
    for (const CBAggregateRow& row : headerRows)
        if (Album* album = albumOfDisc.value(row.values.at(0).toLongLong()))
            albumOfHeader.insert(row.key, album);
    const auto addTracks = [](const QList<CBAggregateRow>& tracks, const QHash<qint64, Album*>& owners) {
        for (const CBAggregateRow& row : tracks) {
            Album* album = owners.value(row.key);
            if (!album)
                continue;
            album->tracks += int(row.values.at(0).toLongLong());
            album->seconds += row.values.at(1).toLongLong() * 60 + row.values.at(2).toLongLong();
        }
    };
    addTracks(discTracks, albumOfDisc);
    addTracks(headerTracks, albumOfHeader);

    Sums sums;
    for (const CBAggregateRow& row : albumRows) {
        const Album album = albums.value(row.key);
        // As the accessors answer them: whole numbers, nil as 0.
        sums.add(int(row.values.at(0).toLongLong()), album.discs, album.tracks, int(album.seconds),
                 float(int(row.values.at(1).toLongLong())), float(row.values.at(2).toDouble()),
                 float(row.values.at(3).toDouble()));
    }
    return sums;
}

} // namespace

std::vector<std::unique_ptr<CBKeyValuePair>> CBMusicDocument::databaseTotals() const
{
    CBManagedObjectContext* context = managedObjectContext();
    const std::optional<Sums> stored = storedSums(context);
    const Sums sums = stored ? *stored : walkedSums(context, allRootObjects());
    const auto& [albums, unique, discs, tracks, seconds, ratingSum, rated, purchaseSum, purchaseQuantity, currentSum,
                 currentQuantity] = sums;

    std::vector<std::unique_ptr<CBKeyValuePair>> rows;
    const auto row = [&rows](const char* key, const QString& value) {
        rows.push_back(CBKeyValuePair::keyValuePairWithKey(QLatin1String(key), value));
    };
    row("Number of Albums", QString::number(albums));
    row("Number of Unique Albums", QString::number(unique));
    row("Number of Discs", QString::number(discs));
    row("Number of Tracks", QString::number(tracks));
    row("Average Number of Tracks per Album", QString::number(albums ? rounded(float(tracks) / float(albums)) : 0));
    row("Average Number of Tracks per Disc", QString::number(discs ? rounded(float(tracks) / float(discs)) : 0));
    row("Average Rating", QStringLiteral("%1 Stars").arg(twoDecimals(rated ? ratingSum / float(rated) : 0.0f)));
    row("Total Length",
        QStringLiteral("%1 Hours %2 Mins").arg(seconds / 3600).arg((seconds / 60) % 60, 2, 10, QLatin1Char('0')));
    row("Average Album Length", minutesAndSeconds(albums ? seconds / albums : 0));
    row("Average Disc Length", minutesAndSeconds(discs ? seconds / discs : 0));
    row("Average Track Length", minutesAndSeconds(tracks ? seconds / tracks : 0));
    row("Total Purchase Price", twoDecimals(purchaseSum));
    row("Average Purchase Price", twoDecimals(purchaseSum / float(purchaseQuantity ? purchaseQuantity : 1)));
    row("Total Current Price", twoDecimals(currentSum));
    row("Average Current Price", twoDecimals(currentSum / float(currentQuantity ? currentQuantity : 1)));
    return rows;
}

QVariantList CBMusicDocument::databaseTotalsKeyValues()
{
    m_totalsRows = databaseTotals();
    QVariantList rows;
    for (const std::unique_ptr<CBKeyValuePair>& row : m_totalsRows)
        rows.append(CBVariant(row.get()));
    return rows;
}
