// A track's sub-tracks from the "detail" elements of its XML.

#include "model/CBTrack.h"
#include "model/CBMusicQueryTypes.h"

#include "foundation/CBDebugger.h"
#include "model/CBSubTrack.h"

namespace {


} // namespace

void CBTrack::parseDetails(_xmlNode* element)
{
    if (!element)
        return;
    auto* subTrack = dynamic_cast<CBSubTrack*>(insertObjectWithEntityNameFromXMLElement(
        QStringLiteral("SubTrack"), element, CBMusicQueryType::kTrack, managedObjectContext(), true));
    // Covers both no object and one of another class. Only this element is skipped.
    if (!subTrack) {
        CBSystemLog(QStringLiteral("Unknown: %1").arg(xmlTextOfNode(element)));
        return;
    }
    // Counted before the new sub-track is added, so ranks start at 1: with two already there, the
    // next gets 3. Adding it first would leave a gap.
    const int order = int(countOfSubTracks()) + 1;
    subTrack->setRank(order);
    subTrack->setOriginalOrder(order);
    addSubTracksObject(subTrack);
}

void CBTrack::registerLoading(CBClass& cls)
{
    addXMLHandler(cls, QStringLiteral("parseDetails:"), &CBTrack::parseDetails);
}
