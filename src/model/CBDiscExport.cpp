// A disc's collection-file element, submission form, phone-export element, online search and copy.

#include "model/CBDisc.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBLookupItemMusic.h"
#include "foundation/XMLExport.h"
#include "model/CBAlbum.h"
#include "model/CBHeader.h"
#include "model/CBLevelFamily.h"
#include "model/CBMusicLookup.h"
#include "model/CBStorageDevice.h"
#include "model/CBTrack.h"
#include "store/CBManagedObjectContext.h"

namespace {

using XMLExport::closeElement;
using XMLExport::element;
using XMLExport::openElement;

// What the own export and the phone element share after their identities: counts and length.
void appendCountAndLength(QString& xml, const CBDisc* disc)
{
    // The three elements are easy to mix up: length joins minutes and seconds with a colon, while
    // lengthsecs holds the seconds part alone as a plain number, not the total. Seconds of "05"
    // are therefore written as 5, and a text that is no number becomes 0.
    xml += element(u"nrtracks", QString::number(disc->getNumberTracks()));
    xml += element(u"length", disc->LengthMins() + u':' + disc->LengthSecs());
    xml += element(u"lengthsecs", QString::number(disc->LengthSecs().toInt()));
}

// Each element is written only when its relation is set, so a disc without storage adds nothing.
// The two exports call this at different places, which is why it stands apart from the counts and
// length.
void appendStorage(QString& xml, const CBDisc* disc)
{
    if (const CBStorageDevice* device = disc->StorageDevice())
        xml += device->toXML(QStringLiteral("storagedevice"));
    if (const CBLookupItemMusic* slot = disc->Slot())
        xml += XMLExport::cdataElement(u"storageslot", slot->DisplayName());
}

// An id read back from a text: anything but an id (absent, empty) must read as "not linked".
QString idText(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("0") : id;
}

} // namespace

void CBDisc::exportXMLToString(QString& xml) const
{
    CBMusicCollectible::exportXMLToString(xml);
    appendCountAndLength(xml, this);
    const QString id = idText(TAVDiscID());
    // The same id goes out under two element names, and both read 0 when the disc has none, so an
    // unlinked disc still has both elements.
    xml += element(u"tavdiscid", id);
    xml += element(u"bpdiscid", id);
    xml += element(u"toc", TOC());
    appendStorage(xml, this);
    // The disc's own format, which its rows read back.
    if (const CBLookupItemMusic* format = Format())
        format->exportXMLToString(xml, QStringLiteral("format"), true);
    // Tracks and headers interleaved by Rank.
    exportDetails(xml, CBLevelFamily::byRank(allDiscItems()));
}

// Wraps the disc's own export in a disc element inside a music element, closed in reverse order.
// The text is appended, so whatever the caller already put into xml stays in front.
void CBDisc::submitXMLToString(QString& xml) const
{
    xml += openElement(u"music") + openElement(u"disc");
    exportXMLToString(xml);
    xml += closeElement(u"disc") + closeElement(u"music");
}

QString CBDisc::toXML(const QString& elementName) const
{
    QString xml;
    // With an empty name the child elements come without a wrapper, and the closing step below
    // makes the same test so that the two stay paired.
    if (!elementName.isEmpty())
        xml += openElement(elementName);
    xml += element(u"hash", ConnectHash());
    // The stored id decides whether the disc counts as linked, but the value written is the one
    // checkedTAVDiscID() returns.
    xml += element(u"bpdiscid", TAVDiscID().isEmpty() ? QStringLiteral("0") : checkedTAVDiscID());
    xml += element(u"index", discIndex());
    appendCountAndLength(xml, this);
    xml += XMLExport::cdataElement(u"title", Title());
    xml += CBLevelFamily::compactPeople(this);
    const QList<CBHeader*> headers = CBLevelFamily::byRank(Headers());
    const QList<CBTrack*> tracks = CBLevelFamily::byRank(Tracks());
    if (!headers.isEmpty() || !tracks.isEmpty()) {
        // Headers first, each nesting its own tracks; then the tracks directly on the disc.
        xml += openElement(u"tracks");
        // Headers and direct tracks both go out as track elements. A header's own toXML writes a
        // type element reading header, and that tells the two apart.
        for (const CBHeader* header : headers)
            xml += header->toXML(QStringLiteral("track"));
        for (const CBTrack* track : tracks)
            xml += track->toXML(QStringLiteral("track"));
        xml += closeElement(u"tracks");
    }
    // Tests for presence, not for zero: a rank of 0 is written, a missing one leaves the element
    // out.
    if (const std::optional<int> rank = Rank())
        xml += element(u"rank", QString::number(*rank));
    appendStorage(xml, this);
    if (!elementName.isEmpty())
        xml += closeElement(elementName);
    return xml;
}

// Returns null when no lookup is installed, so a caller has to test the result before using it.
std::unique_ptr<CBObject> CBDisc::generateSearch() const
{
    CBMusicLookup* lookup = CBMusicLookup::installed();
    if (!lookup) {
        CBDebugLog(QStringLiteral("No online lookup: no search for the disc"));
        return nullptr;
    }
    return lookup->generateSearch(searchRequest());
}

CBMusicSearchRequest CBDisc::searchRequest() const
{
    CBMusicSearchRequest request;
    // The request takes a non-const pointer, hence the cast in this const method.
    request.collectible = const_cast<CBDisc*>(this);
    request.queryType = isLinked() ? 6 : 7;
    request.TOC = HexCddbID();
    const CBAlbum* album = Album();
    if (album) {
        // The disc's composers decide which text is used, but the text itself comes from the
        // album. A disc without an album leaves artist, title, barcode and album id as the request
        // was constructed.
        request.artist = !Composers().isEmpty() ? album->allComposersStringWithoutSwapping()
                                                : album->allArtistsStringWithoutSwapping();
        request.title = album->Title();
        request.barcode = album->UPC();
        request.tavAlbumID = album->TAVID();
    }
    request.tavDiscID = TAVDiscID();
    return request;
}

CBDisc* CBDisc::duplicate(CBDisc* source, CBManagedObjectContext* context)
{
    if (!source || !context)
        return nullptr;
    // The base class makes the copy, and the cast confirms that it is a disc. A null source, a
    // null context or a failed cast returns null before anything disc-specific is set.
    auto* copy = dynamic_cast<CBDisc*>(CBMusicCollectible::duplicate(source, context));
    if (!copy)
        return nullptr;
    copy->setTAVDiscID(source->TAVDiscID());
    copy->setTOC(source->TOC()); // and its disc ID with it
    // Format, slot and storage device are shared with the source: the copy points to the same
    // objects, whereas headers and tracks below are duplicated.
    copy->setFormat(source->Format());
    copy->setSlot(source->Slot());
    copy->setStorageDevice(source->StorageDevice());
    // The children are copied in a callback, so copyPeopleAndValues decides when that happens. The
    // disc copies its headers and direct tracks; CBHeader::duplicate sees to the tracks under each
    // header. A child whose copy comes back null is skipped.
    CBLevelFamily::copyPeopleAndValues(source, copy, context, [source, copy, context] {
        for (CBHeader* header : source->Headers())
            if (CBHeader* headerCopy = CBHeader::duplicate(header, context))
                copy->addHeadersObject(headerCopy);
        for (CBTrack* track : source->Tracks())
            if (CBTrack* trackCopy = CBTrack::duplicate(track, context))
                copy->addTracksObject(trackCopy);
    });
    return copy;
}

void CBDisc::registerExport(CBClass& cls)
{
    registerCopy<CBDisc>(cls);
}
