// The collection's totals for the totals window. The sums and averages are kept in single
// precision, as the window has always shown them: prices and ratings add up as 32-bit floats.

#include "shell/CBMusicDocument.h"

#include "model/CBAlbum.h"
#include "shell/CBKeyValuePair.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <cmath>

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

} // namespace

std::vector<std::unique_ptr<CBKeyValuePair>> CBMusicDocument::databaseTotals() const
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
    // The walk reads every disc, header and track: one fetch of each kind reads their rows at once,
    // where the walk would read them one query at a time.
    CBManagedObjectContext* context = managedObjectContext();
    for (const char* entity : {"Disc", "Header", "Track"})
        context->executeFetchRequest(CBFetchRequest(QLatin1String(entity)));
    for (CBCollectible* collectible : allRootObjects()) {
        const auto* album = dynamic_cast<const CBAlbum*>(collectible);
        if (!album)
            continue;
        const int quantity = album->Quantity().value_or(0);
        ++unique;
        albums += quantity;
        discs += album->numberOfDiscs() * quantity;
        tracks += album->getNumberTracks() * quantity;
        seconds += album->getTotalLengthSecs() * quantity;
        if (const float rating = float(album->MyRating().value_or(0)); rating > 0.0f) {
            ratingSum += rating;
            ++rated;
        }
        if (const float price = float(album->PurchasePrice().value_or(0.0)); price > 0.0f) {
            purchaseSum += price * float(quantity);
            purchaseQuantity += quantity;
        }
        if (const float value = float(album->CurrentValue().value_or(0.0)); value > 0.0f) {
            currentSum += value * float(quantity);
            currentQuantity += quantity;
        }
    }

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
