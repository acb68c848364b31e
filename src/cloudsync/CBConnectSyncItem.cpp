/*
 * Gives a row its album-specific part: the values shown in the table, the order of rows, and the
 * check of a local album against its cloud element. The comparison puts a header into the base
 * class's updates list, adds one line for each difference, and lets the base class turn the number
 * of lines into a verdict. Ordering reads the stored column values, so addTableColumnValuesToDict
 * has to run on the rows before they are sorted. Direction 0 is an upload, where the local album
 * is the source, and 1 a download, where the cloud is.
 */
#include "cloudsync/CBConnectSyncItem.h"

#include "foundation/CBItem.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBOwner.h"
#include "foundation/CBString.h"
#include "foundation/CBTag.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBLabel.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"

#include <algorithm>

namespace {

// The pick-list names count only up to this many characters.
constexpr int kConnectNameLength = 50;

// An unset number becomes empty text, not "0", so an album without a rating differs from a cloud
// rating of "0" but matches a missing element.
QString connectNumberText(const std::optional<int>& number)
{
    return number ? QString::number(*number) : QString(QLatin1String(""));
}

// A pick-list field without a value reads as empty text, which is also what a missing cloud
// element gives, so the two agree.
QString connectDisplayName(const CBLookupItem* value)
{
    return value ? value->DisplayName() : QString(QLatin1String(""));
}

// The closing line break is part of the contract: the base class counts line breaks to find out
// whether anything differed. All three values go into one arg call, so a "%1" inside a title or
// note is not replaced in turn.
QString connectDifference(const char* what, const QString& local, const QString& cloud)
{
    return QStringLiteral("%1 do not match [local:\"%2\", <==> TAV Cloud \"%3\"] \n")
        .arg(QString::fromLatin1(what), local, cloud);
}

// Text that is no plain number with a decimal point counts as 0.0, the value an album without a
// price gets as well. " 12.5 " gives 12.5, while "" and "12,50" give 0.0.
double connectMoney(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

void CBConnectSyncItem::addTableColumnValuesToDict()
{
    // The cloud element supplies the columns where it is the incoming or the only version: a
    // removal on upload, whose album is not in the local collection, and an add or update on
    // download. A download's removal has no element and an upload's add or update shows local
    // data, so these read the album.
    const bool cloudSide = (direction() == 0 && syncType() == kSyncRemove) || (direction() == 1 && syncType() != kSyncRemove);
    if (cloudSide && xmlNode()) {
        setColumnValue(QStringLiteral("title"), stringFromXMLNodeForXPath(QStringLiteral("title")));
        setColumnValue(QStringLiteral("artist"), stringFromXMLNodeForXPath(QStringLiteral("artists/artist/displayname")));
        setColumnValue(QStringLiteral("year"), stringFromXMLNodeForXPath(QStringLiteral("releasedate/year/displayname")));
        setColumnValue(QStringLiteral("barcode"), stringFromXMLNodeForXPath(QStringLiteral("upc")));
        return;
    }
    auto* album = dynamic_cast<CBAlbum*>(collectible());
    if (!album)
        return;
    // Empty local values leave the column unset, whereas the cloud branch above stores its four
    // texts even when empty.
    const auto put = [this](const char* key, const QString& value) {
        if (!value.isEmpty())
            setColumnValue(QString::fromLatin1(key), value);
    };
    // Only the first artist found with rank 1 is shown; without one the artist column stays unset.
    for (CBArtist* artist : album->Artists()) {
        if (artist->Rank() == 1) {
            artist->loadTransients();
            put("artist", artist->artistPersonString());
            break;
        }
    }
    put("title", album->Title());
    put("year", album->ReleaseYear());
    put("barcode", album->UPC());
    put("coverFront", album->FrontCover());
}

int CBConnectSyncItem::sortCompare(const CBConnectSyncItemBase& other) const
{
    // The sync type groups the rows first; title and barcode only order rows of the same type.
    if (const int byKind = CBConnectSyncItemBase::sortCompare(other))
        return byKind;
    const int byTitle = columnValue(QStringLiteral("title")).compare(other.columnValue(QStringLiteral("title")),
                                                                     Qt::CaseInsensitive);
    if (byTitle != 0)
        return byTitle < 0 ? -1 : 1;
    // Albums with the same title, such as two pressings, are told apart by barcode. Rows equal
    // here too keep their order, as the builder sorts stably.
    return CBString::alphaNumericCompare(columnValue(QStringLiteral("barcode")), other.columnValue(QStringLiteral("barcode")));
}

// Serves as the comparator of a stable sort, so it must be a strict "less than": equal hashes give
// false both ways round. It ignores case just as the sort of the local discs does, otherwise the
// two lists would not line up.
bool CBConnectSyncItem::compareDiscsOnHash(_xmlNode* a, _xmlNode* b)
{
    const QString left = CBItem::lastStringForXPath(a, QStringLiteral("hash"));
    const QString right = CBItem::lastStringForXPath(b, QStringLiteral("hash"));
    return left.compare(right, Qt::CaseInsensitive) < 0;
}

// Pairs the discs by position, so both lists must already be in hash order, and returns at the
// first difference. Local hashes A, B against cloud a, C pass at position 0 and fail at position
// 1.
QString CBConnectSyncItem::compareDiscs(const QList<CBDisc*>& discs, const QList<_xmlNode*>& discsRemote) const
{
    const QString differentDiscs = QStringLiteral("Discs do not match - Check if the albums have different discs  \n");
    // This check also keeps the loop below from reading past the end of the shorter list.
    if (discs.size() != discsRemote.size())
        return differentDiscs;
    const bool upload = direction() == 0;
    for (qsizetype i = 0; i < discs.size(); ++i) {
        const CBDisc* disc = discs.at(i);
        _xmlNode* remote = discsRemote.at(i);
        const auto cloud = [remote](const char* path) {
            const QString text = CBItem::lastStringForXPath(remote, QString::fromLatin1(path));
            return text.isNull() ? QString(QLatin1String("")) : text;
        };
        if (disc->ConnectHash().compare(cloud("hash"), Qt::CaseInsensitive) != 0)
            return differentDiscs;
        const QString localID = disc->TAVDiscID();
        // An id difference is reported on download only, and not when the cloud id is empty: local
        // "12" against "" passes, against "34" it is reported.
        if (localID != QLatin1String("-999")
            && compareLocalStringWithConnectString(localID, cloud("bpdiscid"), upload ? 1 : 2) != 0 && !upload)
            return QStringLiteral("Tav DiscIDs do not match [local:%1 <=> TAV Cloud:%2  \n").arg(localID, cloud("bpdiscid"));
        const QString rank = connectNumberText(disc->Rank());
        // On download a missing cloud index is passed over, while on upload it counts: local rank
        // 2 against "" is a difference only when uploading.
        if (compareLocalStringWithConnectString(rank, cloud("index"), upload ? 0 : 2) != 0)
            return connectDifference("Disc indexes", rank, cloud("index"));
    }
    return QString(QLatin1String(""));
}

int CBConnectSyncItem::compareWithCollectible()
{
    // A reference to the base class's own list, which the lambdas below append to. It is cleared
    // first so that a repeated comparison does not keep old differences, and stays empty when
    // there is no album.
    QString& list = updatesListRef();
    list.clear();
    auto* album = dynamic_cast<CBAlbum*>(collectible());
    if (!album)
        return 0;
    const bool upload = direction() == 0;
    // The header has to be written before any difference and end in a line break, because the base
    // class allows for exactly this one line when it counts.
    list = QStringLiteral("%1 Synching %2 TAV Cloud: [Artist: %3, Title: %4] \n")
               .arg(now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")),
                    upload ? QStringLiteral("Up To") : QStringLiteral("Down From"), album->allArtistsString(),
                    album->Title());
    const auto cloud = [this](const char* path) { return stringFromXMLNodeForXPath(QString::fromLatin1(path)); };
    // As a set, so neither the order of the cloud's elements nor duplicates among them make a
    // difference.
    const auto cloudSet = [this](const char* path) {
        const QStringList texts = stringsFromXMLNodeForXPath(QString::fromLatin1(path));
        return QSet<QString>(texts.begin(), texts.end());
    };
    // Outer blanks and letter case are ignored in the check, but the report shows both texts as
    // they are.
    const auto plain = [&list](const char* what, const QString& local, const QString& remote, int mode = 0) {
        if (compareLocalStringWithConnectString(local, remote, mode) != 0)
            list += connectDifference(what, local, remote);
    };
    // Both sides are cut to the same length, so a local name of 60 characters matches a cloud copy
    // that holds only its first 50.
    const auto named = [&list](const char* what, const QString& local, const QString& remote) {
        if (compareLocalStringWithConnectStringWithLength(local, remote, 0, kConnectNameLength) != 0)
            list += connectDifference(what, local, remote);
    };
    // Sets are compared exactly: unlike in plain, "Rock" and "rock" are different entries here.
    const auto sets = [&list](const char* what, const QSet<QString>& local, const QSet<QString>& remote) {
        if (local != remote)
            list += connectDifference(what, stringFromSet(local), stringFromSet(remote));
    };

    // 1: the online id; "-999" (never to be linked) counts as none.
    {
        QString local = album->TAVID();
        if (local.isEmpty() || local == QLatin1String("-999"))
            local = QStringLiteral("0");
        const QString remote = cloud("bpalbumid");
        // A cloud id of 0 is no difference, so local "1234" against cloud "0" passes in both
        // directions. Local "-999" against cloud "1234" is reported, as "0" against "1234".
        if (compareLocalStringWithConnectString(local, remote, upload ? 1 : 2) != 0 && CBItem::integerValue(remote) > 0)
            list += connectDifference("Ids", local, remote);
    }
    plain("Titles", album->Title(), cloud("title"));
    {
        const QString remote = cloud("sorttitle");
        const QString local = album->TitleSort();
        // Without a cloud sort title, a local one counts only if it says more than the title: for
        // "The Wall", the sort title "The Wall" passes and "Wall, The" is reported.
        const bool differ = remote.trimmed().isEmpty()
                                ? (!local.isEmpty() && local != album->Title())
                                : compareLocalStringWithConnectString(local, remote, 0) != 0;
        if (differ)
            list += connectDifference("Title Sorts", local, remote);
    }
    plain("Ratings", connectNumberText(album->MyRating()), cloud("myrating"));
    plain("Notes", album->Notes(), cloud("notes"));
    plain("Barcodes", album->UPC(), cloud("upc"));
    {
        QSet<QString> local;
        for (const CBArtist* role : album->Artists())
            if (const CBArtistPerson* person = role->ArtistPerson())
                local.insert(person->DisplayName());
        sets("Artists", local, cloudSet("artists/artist/displayname"));
    }
    {
        QSet<QString> local;
        for (const CBComposer* role : album->Composers())
            if (const CBComposerPerson* person = role->ComposerPerson())
                local.insert(person->DisplayName());
        sets("Composers", local, cloudSet("composers/composer/displayname"));
    }
    {
        QList<CBDisc*> discs = album->Discs();
        // Sorts a copy of the list, so the album's own disc order is left alone.
        std::stable_sort(discs.begin(), discs.end(), [](const CBDisc* a, const CBDisc* b) {
            return a->ConnectHash().compare(b->ConnectHash(), Qt::CaseInsensitive) < 0;
        });
        QList<_xmlNode*> remote = CBItem::nodesForXPath(xmlNode(), QStringLiteral("discs/disc"));
        std::stable_sort(remote.begin(), remote.end(), &CBConnectSyncItem::compareDiscsOnHash);
        list += compareDiscs(discs, remote);
    }
    plain("Release Dates",
          CBItem::exportDateToConnectString(album->ReleaseYear(), album->ReleaseMonth(), album->ReleaseDay()),
          cloud("releasedate/date"));
    plain("Purchase Dates",
          CBItem::exportDateToConnectString(album->PurchaseYear(), album->PurchaseMonth(), album->PurchaseDay()),
          cloud("purchasedate/date"));
    named("Formats", connectDisplayName(album->Format()), cloud("format/displayname"));
    {
        QSet<QString> local;
        for (const CBLookupItemMusic* genre : album->Genres())
            local.insert(genre->DisplayName());
        sets("Genres", local, cloudSet("genres/genre/displayname"));
    }
    named("Locations", connectDisplayName(album->Location()), cloud("location/displayname"));
    named("Owners", album->Owner() ? album->Owner()->DisplayName() : QString(QLatin1String("")),
          cloud("owner/displayname"));
    named("Conditions", connectDisplayName(album->Condition()), cloud("condition/displayname"));
    named("Stores", connectDisplayName(album->Store()), cloud("store/displayname"));
    plain("Indexes", connectNumberText(album->Index()), cloud("index"));
    {
        const QString remote = valuestringFromXMLNodeForXPath(QStringLiteral("currentvalue"));
        // Both amounts are brought to two decimals before the text comparison, so a local 12.5
        // matches a cloud "12.50", and an album without a value matches a missing element ("0.00"
        // on both sides).
        const QString local = QString::asprintf("%.02f", album->CurrentValue().value_or(0.0));
        if (compareLocalStringWithConnectString(local, QString::asprintf("%.02f", connectMoney(remote)), 0) != 0)
            list += QStringLiteral("Current Values do not matches [local:\"%1\", <==> TAV Cloud \"%2\"] \n").arg(local, remote);
    }
    {
        const QString remote = valuestringFromXMLNodeForXPath(QStringLiteral("purchaseprice"));
        const QString local = QString::asprintf("%.02f", album->PurchasePrice().value_or(0.0));
        if (compareLocalStringWithConnectString(local, QString::asprintf("%.02f", connectMoney(remote)), 0) != 0)
            list += connectDifference("Purchase Prices", local, remote);
    }
    // Compares the id in the element's listid attribute, not a display name.
    plain("Collection Statuses", album->CollectionStatusToXML(), cloud("collectionstatus/@listid"));
    {
        QSet<QString> local;
        for (const CBTag* tag : album->Tags())
            local.insert(tag->DisplayName());
        sets("Tags", local, cloudSet("tags/tag/displayname"));
    }
    plain("Quantities", connectNumberText(album->Quantity()), cloud("quantity"));
    named("Record Labels", connectDisplayName(album->Label()), cloud("label/displayname"));
    named("Countries", connectDisplayName(album->Country()), cloud("country/displayname"));
    plain("Catalog Numbers", album->CatNr(), cloud("labelnumber"));

    // The base class gives 0 when only the header was written, otherwise logs the list and gives
    // -1.
    return CBConnectSyncItemBase::compareWithCollectible();
}
