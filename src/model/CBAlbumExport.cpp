// The album's "music" element: the collection file holds one per album, and the details document
// renders one through the chosen template.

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
#include "platform/CBUserDefaults.h"

namespace {

using EscapedStrings::cdataEscapedXMLString;
using EscapedStrings::escapedXMLString;

// Seconds since 1 January 2001 UTC: the time stamp after a cover's address.
constexpr qint64 kReferenceDateSecs = 978307200;

QString element(const QString& name, const QString& text)
{
    return QStringLiteral("<%1>%2</%1>").arg(name, text);
}

void appendText(QString& xml, const char* name, const QString& text)
{
    if (!text.isEmpty())
        xml += element(QString::fromLatin1(name), escapedXMLString(text));
}

// A pick-list value with its display elements; nothing without one.
void appendValue(QString& xml, const char* name, const CBLookupItem* value)
{
    if (value)
        value->exportXMLToString(xml, QString::fromLatin1(name), true);
}

// The values by DisplayName inside the list element, written even when empty.
template<class Value>
void appendValues(QString& xml, const char* list, const char* name, QList<Value*> values)
{
    std::stable_sort(values.begin(), values.end(),
                     [](const Value* a, const Value* b) { return a->DisplayName() < b->DisplayName(); });
    xml += QStringLiteral("<%1>").arg(QString::fromLatin1(list));
    for (const Value* value : std::as_const(values))
        value->exportXMLToString(xml, QString::fromLatin1(name), true);
    xml += QStringLiteral("</%1>").arg(QString::fromLatin1(list));
}

void appendPrice(QString& xml, const QString& name, std::optional<double> price)
{
    if (price.value_or(0) > 0)
        xml += XMLExport::toXMLCurrency(*price, name) + XMLExport::toXMLDecimal(*price, name + QStringLiteral("float"));
}

// A cover's file address as the collection file writes it.
QString fileURL(const QString& path)
{
    return cdataEscapedXMLString(EscapedStrings::fileURLString(path));
}

// The product's small template icon for a format name, asked by selector; "" while the product
// has no icons.
QString formatTemplateIcon(const QString& formatName)
{
    const QString selector = QStringLiteral("formatIcons:forTemplate:");
    auto* product = dynamic_cast<CBObject*>(CBProduct::current());
    if (!product || !product->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("No format icons"));
        return QStringLiteral("");
    }
    return product->performSelector(selector, {formatName, true}).toString();
}

} // namespace

void CBAlbum::exportXMLToString(QString& xml) const
{
    exportXMLToString(xml, false);
}

void CBAlbum::exportXMLToString(QString& xml, bool includeImageTimeStamps) const
{
    const QString stamp = QStringLiteral("?") + QString::asprintf("%f", QDateTime::currentMSecsSinceEpoch() / 1000.0
                                                                             - double(kReferenceDateSecs));
    xml += QStringLiteral("<music>");
    CBMusicCollectible::exportXMLToString(xml);
    xml += element(QStringLiteral("nrtracks"), tracksCount());
    xml += element(QStringLiteral("length"), LengthMins() + u':' + LengthSecs());
    appendText(xml, "albumtext1", UserText1());
    appendText(xml, "albumtext2", UserText2());
    appendValue(xml, "albumlookup1", AlbumLookup1());
    appendValue(xml, "albumlookup2", AlbumLookup2());
    const int status = CollectionStatus().value_or(0);
    xml += QStringLiteral("<collectionstatus listid=\"%1\">%2</collectionstatus>")
               .arg(status + 1)
               .arg(escapedXMLString(collectionStatusName(status)));
    xml += element(QStringLiteral("myrating"), QString::number(MyRating().value_or(0)));
    if (const CBLookupItemMusic* format = Format()) {
        // A format the program has an icon for names the template's icon; any other is written
        // as a plain value.
        if (defaultItemSmallIconName() == u"UnknownFormatAlbum.png") {
            appendValue(xml, "format", format);
        } else {
            xml += QStringLiteral("<format>");
            xml += element(QStringLiteral("templateimage"), escapedXMLString(formatTemplateIcon(format->DisplayName())));
            xml += element(QStringLiteral("displayname"), escapedXMLString(format->DisplayName()));
            xml += QStringLiteral("</format>");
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
    appendText(xml, "upc", UPC());
    appendValue(xml, "location", Location());
    xml += element(QStringLiteral("quantity"), QString::number(Quantity().value_or(0)));
    xml += element(QStringLiteral("nrdiscs"), QString::number(Discs().size()));
    appendValues(xml, "extras", "extra", Extras());
    appendValues(xml, "tags", "tag", Tags());
    xml += element(QStringLiteral("index"), QString::number(Index().value_or(0)));
    appendValue(xml, "spars", Spars());
    appendValues(xml, "sounds", "sound", Sounds());
    appendValue(xml, "packaging", Packaging());
    xml += QStringLiteral("<links>");
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(OnlineLinks()))
        link->exportXMLToString(xml, false);
    for (const CBLinkAlbum* link : CBLevelFamily::byRank(LocalLinks()))
        link->exportXMLToString(xml, true);
    xml += QStringLiteral("</links>");
    appendText(xml, "tourname", TourName());
    const QDateTime edited = LastEditDate();
    xml += QStringLiteral("<lastmodified><date>%1</date></lastmodified>")
               .arg(edited.isValid() ? edited.toLocalTime().toString(QStringLiteral("dd'-'MM'-'yyyy' 'HH':'mm':'ss"))
                                     : QString());
    const QString front = frontCoverImageLocation();
    xml += front.isEmpty() ? QStringLiteral("<thumbfilepath/>") : element(QStringLiteral("thumbfilepath"), escapedXMLString(front));
    exportDetails(xml, discsByRank());
    xml += XMLExport::toXMLYesNoWithBool(Rare().value_or(false) ? 1 : 0, QStringLiteral("rare"));
    xml += element(QStringLiteral("bpalbumid"), escapedXMLString(checkedTavID()));
    xml += element(QStringLiteral("bpmusiclastreceivedrevision"), QString::number(TAVLastRevision().value_or(0)));
    xml += element(QStringLiteral("storagedevice"), escapedXMLString(storageDeviceString()));
    xml += element(QStringLiteral("slot"), escapedXMLString(slotString()));
    appendValue(xml, "vinylcolor", VinylColor());
    if (const std::optional<double> weight = VinylWeight())
        xml += element(QStringLiteral("vinylweight"), QString::number(*weight, 'g', QLocale::FloatingPointShortest));
    xml += QStringLiteral("<rpm listid=\"%1\">%2</rpm>").arg(RPM().value_or(0)).arg(escapedXMLString(rpmString()));
    appendText(xml, "allcredits", allCreditsString());
    const QDate submitted = LastSubmissionDate().toLocalTime().date();
    const auto part = [&submitted](const char* format) {
        return submitted.isValid() ? QVariant(submitted.toString(QString::fromLatin1(format))) : QVariant();
    };
    exportDateToXMLString(xml, part("yyyy"), part("MM"), part("dd"), QStringLiteral("submissiondate"));
    const QString timeStamp = includeImageTimeStamps ? stamp : QString();
    if (!front.isEmpty())
        xml += element(QStringLiteral("coverfront"), fileURL(front) + timeStamp);
    if (const QString back = backCoverImageLocation(); !back.isEmpty())
        xml += element(QStringLiteral("coverback"), fileURL(back) + timeStamp);
    if (const QString backdrop = backdropImageLocation(); !backdrop.isEmpty()) {
        // The backdrop always carries its stamp: templates show it as a page background.
        xml += element(QStringLiteral("backdrop"), fileURL(backdrop) + stamp);
        xml += element(QStringLiteral("backdropurl"), fileURL(backdrop) + stamp);
        xml += element(QStringLiteral("backgroundbackdrop"), fileURL(backdrop));
    } else if (!front.isEmpty()
               && CBUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("kPreferencesShowFrontCover")) == 1) {
        xml += element(QStringLiteral("backgroundbackdrop"), fileURL(front));
    }
    if (const CBLoan* loan = LastLoan())
        loan->exportXMLToString(xml);
    xml += QStringLiteral("</music>");
}
