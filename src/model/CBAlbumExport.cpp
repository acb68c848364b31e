// The album's "music" element: the collection file holds one per album, and the details document
// renders one through the chosen template.

#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLoan.h"
#include "foundation/CBOwner.h"
#include "foundation/CBProduct.h"
#include "foundation/CBTag.h"
#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"
#include "model/CBBoxset.h"
#include "model/CBDisc.h"
#include "model/CBLevelFamily.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBMusicLookup.h"
#include "platform/CBUserDefaults.h"

namespace {

using EscapedStrings::escapedXMLString;
using XMLExport::closeElement;
using XMLExport::element;
using XMLExport::openElement;

// Seconds since 1 January 2001 UTC: the time stamp after a cover's address.
constexpr qint64 kReferenceDateSecs = 978307200;

// Null and empty text both leave the element out altogether. Fields handed straight to element,
// such as storagedevice, skip this check and are passed on even when empty.
void appendText(QString& xml, QStringView name, const QString& text)
{
    if (!text.isEmpty())
        xml += element(name, text);
}

// A pick-list value with its display elements; nothing without one.
void appendValue(QString& xml, const char* name, const CBLookupItem* value)
{
    if (value)
        value->exportXMLToString(xml, QString::fromLatin1(name), true);
}

// The values by DisplayName inside the list element, written even when empty.
template<class Value>
void appendValues(QString& xml, QStringView list, const QString& name, QList<Value*> values)
{
    // The list is a by-value copy, so sorting it leaves the album's own order alone. Names compare
    // by character code, which puts "Zebra" before "apple", and values with equal names keep their
    // incoming order. The comparison and the loop below dereference the entries unchecked, so the
    // list must hold no null.
    std::stable_sort(values.begin(), values.end(),
                     [](const Value* a, const Value* b) { return a->DisplayName() < b->DisplayName(); });
    xml += openElement(list);
    for (const Value* value : std::as_const(values))
        value->exportXMLToString(xml, name, true);
    xml += closeElement(list);
}

// A price is written twice, as currency under its own name and as a decimal under the name with
// "float" added: 12.5 as purchaseprice gives purchaseprice and purchasepricefloat. A missing, zero
// or negative price writes neither, so a reader cannot tell a price of 0 from no price.
void appendPrice(QString& xml, const QString& name, std::optional<double> price)
{
    if (price.value_or(0) > 0)
        xml += XMLExport::toXMLCurrency(*price, name) + XMLExport::toXMLDecimal(*price, name + QStringLiteral("float"));
}

// A cover's file address as the collection file writes it, the time stamp (when there is one)
// after the CDATA section.
QString coverElement(QStringView name, const QString& path, const QString& stamp)
{
    // The stamp is joined on without escaping. That holds because it is either empty or "?"
    // followed by a plain number, which contains no markup characters.
    return openElement(name) + EscapedStrings::cdataEscapedFileURL(path) + stamp + closeElement(name);
}

// The product's small template icon for a format name, asked by selector; "" while the product
// has no icons.
QString formatTemplateIcon(const QString& formatName)
{
    // The product is asked at run time whether it answers this selector, so a product class
    // without format icons still works. The cast gives null when no product is set, and that case
    // takes the same way out.
    const QString selector = QStringLiteral("formatIcons:forTemplate:");
    auto* product = dynamic_cast<CBObject*>(CBProduct::current());
    if (!product || !product->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("No format icons"));
        return QStringLiteral("");
    }
    return product->performSelector(selector, {formatName, true}).toString();
}

} // namespace

// Without the flag the front and back covers go out unstamped; the backdrop keeps its stamp either
// way.
void CBAlbum::exportXMLToString(QString& xml) const
{
    exportXMLToString(xml, false);
}

void CBAlbum::exportXMLToString(QString& xml, bool includeImageTimeStamps) const
{
    // The stamp is "?" and the seconds since the reference date with six decimals: 978307201500 ms
    // becomes 978307201.5, less 978307200 leaves 1.5, written "?1.500000". It is taken once at the
    // start, so all stamped images of one export carry the same value.
    const QString stamp = QStringLiteral("?") + QString::asprintf("%f", QDateTime::currentMSecsSinceEpoch() / 1000.0
                                                                             - double(kReferenceDateSecs));
    xml += openElement(u"music");
    CBMusicCollectible::exportXMLToString(xml);
    xml += element(u"nrtracks", tracksCount());
    xml += element(u"length", LengthMins() + u':' + LengthSecs());
    appendText(xml, u"albumtext1", UserText1());
    appendText(xml, u"albumtext2", UserText2());
    appendValue(xml, "albumlookup1", AlbumLookup1());
    appendValue(xml, "albumlookup2", AlbumLookup2());
    // The listid is one higher than the stored status, while the name is looked up with the status
    // itself: status 0, which also stands in for a missing one, gives listid 1 and the name for 0.
    // The name is filled in by the last arg call, so a percent sign in it is not taken for a place
    // marker.
    const int status = CollectionStatus().value_or(0);
    xml += QStringLiteral("<collectionstatus listid=\"%1\">%2</collectionstatus>")
               .arg(status + 1)
               .arg(escapedXMLString(collectionStatusName(status)));
    // A missing rating is written as 0, the same as a rating of 0.
    xml += element(u"myrating", QString::number(MyRating().value_or(0)));
    // The text compared below must stay the same as the fallback name in defaultItemSmallIconName.
    // If one changes alone, formats without an icon take the template branch. That method matches
    // on the sort name, while the template icon is asked for by display name.
    if (const CBLookupItemMusic* format = Format()) {
        // A format the program has an icon for names the template's icon; any other is written
        // as a plain value.
        if (defaultItemSmallIconName() == u"UnknownFormatAlbum.png") {
            appendValue(xml, "format", format);
        } else {
            xml += openElement(u"format");
            xml += element(u"templateimage", formatTemplateIcon(format->DisplayName()));
            xml += element(u"displayname", format->DisplayName());
            xml += closeElement(u"format");
        }
    }
    if (const CBBoxset* boxset = Boxset())
        boxset->exportXMLToString(xml);
    appendValue(xml, "country", Country());
    appendValue(xml, "store", Store());
    appendPrice(xml, QStringLiteral("purchaseprice"), PurchasePrice());
    appendPrice(xml, QStringLiteral("currentvalue"), CurrentValue());
    exportDateToXMLString(xml, PurchaseYear(), PurchaseMonth(), PurchaseDay(), QStringLiteral("purchasedate"));
    appendValue(xml, "condition", Condition());
    appendValue(xml, "mediacondition", MediaCondition());
    if (const CBOwner* owner = Owner())
        owner->exportXMLToString(xml, QStringLiteral("owner"));
    exportDateToXMLString(xml, OrigReleaseYear(), OrigReleaseMonth(), OrigReleaseDay(), QStringLiteral("origreleasedate"));
    appendText(xml, u"upc", UPC());
    appendValue(xml, "location", Location());
    xml += element(u"quantity", QString::number(Quantity().value_or(0)));
    xml += element(u"nrdiscs", QString::number(Discs().size()));
    appendValues(xml, u"extras", QStringLiteral("extra"), Extras());
    appendValues(xml, u"tags", QStringLiteral("tag"), Tags());
    xml += element(u"index", QString::number(Index().value_or(0)));
    appendValue(xml, "spars", Spars());
    appendValues(xml, u"sounds", QStringLiteral("sound"), Sounds());
    appendValue(xml, "packaging", Packaging());
    // Both kinds of link share this one element, online ones first. They are sorted separately
    // because parseLink numbers each kind from 1, so a merged sort would mix two unrelated rank
    // series.
    xml += openElement(u"links");
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(OnlineLinks()))
        link->exportXMLToString(xml, false);
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(LocalLinks()))
        link->exportXMLToString(xml, true);
    xml += closeElement(u"links");
    appendText(xml, u"tourname", TourName());
    // The time is written as local time, day first: 3 February 2021 at 14:05:09 becomes 03-02-2021
    // 14:05:09. Without a valid edit date the date element is still written, with empty text.
    const QDateTime edited = LastEditDate();
    xml += openElement(u"lastmodified")
           + element(u"date", edited.isValid() ? edited.toLocalTime().toString(QStringLiteral("dd'-'MM'-'yyyy' 'HH':'mm':'ss"))
                                               : QString())
           + closeElement(u"lastmodified");
    // The front cover's path is used in up to three places: here without a stamp, in coverfront,
    // and as the background when there is no backdrop.
    const QString front = frontCoverImageLocation();
    xml += front.isEmpty() ? QStringLiteral("<thumbfilepath/>") : element(u"thumbfilepath", front);
    exportDetails(xml, discsByRank());
    // An album with no Rare value is written just like one marked as not rare.
    xml += XMLExport::toXMLYesNoWithBool(Rare().value_or(false) ? 1 : 0, QStringLiteral("rare"));
    xml += element(u"bpalbumid", checkedTavID());
    // modifyResultXML looks for this exact name on import and renames it for the revision row, so
    // a new name here needs the same change there.
    xml += element(u"bpmusiclastreceivedrevision", QString::number(TAVLastRevision().value_or(0)));
    xml += element(u"storagedevice", storageDeviceString());
    xml += element(u"slot", slotString());
    appendValue(xml, "vinylcolor", VinylColor());
    // The shortest precision writes the fewest digits that read back to the same number, so 180
    // stays "180" and 0.1 stays "0.1". Unlike a price, a weight of 0 is written.
    if (const std::optional<double> weight = VinylWeight())
        xml += element(u"vinylweight", QString::number(*weight, 'g', QLocale::FloatingPointShortest));
    // Here the listid is the stored number itself, not shifted as for the collection status,
    // because parseRPM stores what it reads without changing it.
    xml += QStringLiteral("<rpm listid=\"%1\">%2</rpm>").arg(RPM().value_or(0)).arg(escapedXMLString(rpmString()));
    appendText(xml, u"allcredits", allCreditsString());
    // The day is the local one: a submission at 23:30 UTC on the 1st counts as the 2nd in a zone
    // one hour ahead. A missing time stays invalid through the conversion and leads to the text
    // fields below.
    const QDate submitted = LastSubmissionDate().toLocalTime().date();
    if (submitted.isValid()) {
        // Month and day are padded to two digits, so 5 March 2020 gives "2020", "03" and "05".
        const auto part = [&submitted](const char* format) { return submitted.toString(QString::fromLatin1(format)); };
        exportDateToXMLString(xml, part("yyyy"), part("MM"), part("dd"), QStringLiteral("submissiondate"));
    } else {
        // A collection file read in keeps its submission date in these texts only: without them
        // written back, the date would be lost on the next export.
        exportDateToXMLString(xml, SubmissionYear(), SubmissionMonth(), SubmissionDay(), QStringLiteral("submissiondate"));
    }
    const QString timeStamp = includeImageTimeStamps ? stamp : QString();
    if (!front.isEmpty())
        xml += coverElement(u"coverfront", front, timeStamp);
    if (const QString back = backCoverImageLocation(); !back.isEmpty())
        xml += coverElement(u"coverback", back, timeStamp);
    if (const QString backdrop = backdropImageLocation(); !backdrop.isEmpty()) {
        // The backdrop always carries its stamp: templates show it as a page background.
        xml += coverElement(u"backdrop", backdrop, stamp);
        xml += coverElement(u"backdropurl", backdrop, stamp);
        // At most one backgroundbackdrop is written. The backdrop wins, and the front cover takes
        // its place only when there is no backdrop and the preference is 1.
        xml += XMLExport::fileURLElement(u"backgroundbackdrop", backdrop);
    } else if (!front.isEmpty()
               && CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesShowFrontCover) == 1) {
        xml += XMLExport::fileURLElement(u"backgroundbackdrop", front);
    }
    if (const CBLoan* loan = LastLoan())
        loan->exportXMLToString(xml);
    xml += closeElement(u"music");
}

// ---- The online lookup's search ----

std::unique_ptr<CBObject> CBAlbum::generateSearch() const
{
    // An album without discs passes null here, which the request accepts by going without a disc
    // id.
    return generateSearchWithDisc(discWithLowestRank());
}

// The result is null when no lookup is installed, so callers must check it. Otherwise the caller
// owns the search it gets.
std::unique_ptr<CBObject> CBAlbum::generateSearchWithDisc(const CBDisc* disc) const
{
    CBMusicLookup* lookup = CBMusicLookup::installed();
    if (!lookup) {
        CBDebugLog(QStringLiteral("No online lookup: no search for the album"));
        return nullptr;
    }
    return lookup->generateSearch(searchRequestWithDisc(disc));
}

// The request points back at this album without owning it, so the album has to outlive it. The
// cast is needed because the field is not const. Composers take precedence: an album with both
// composers and artists is searched by its composers.
CBMusicSearchRequest CBAlbum::searchRequestWithDisc(const CBDisc* disc) const
{
    CBMusicSearchRequest request;
    request.collectible = const_cast<CBAlbum*>(this);
    request.queryType = isLinked() ? 6 : 7;
    request.artist = !Composers().isEmpty() ? allComposersStringWithoutSwapping() : allArtistsStringWithoutSwapping();
    request.title = Title();
    request.barcode = UPC();
    request.tavAlbumID = TAVID();
    if (disc)
        request.tavDiscID = disc->TAVDiscID();
    return request;
}
