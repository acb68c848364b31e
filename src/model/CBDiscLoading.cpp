// A disc's headers and tracks from the "detail" elements of online details, updates and the
// collection file, and its online disc id.

#include "model/CBDisc.h"
#include "model/CBMusicQueryTypes.h"

#include "foundation/CBDebugger.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"

#include <libxml/tree.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {


bool isHeaderElement(_xmlNode* element)
{
    return CBItem::attributeOfXMLNode(element, "type") == QLatin1String("header");
}

// The position the element gives the item made from it: its "position" child's number, 0 without.
int positionOfElement(_xmlNode* element)
{
    return CBItem::integerValue(CBItem::lastStringForXPath(element, QStringLiteral("position")));
}

template<class Level>
bool hasPosition(const QList<Level*>& levels, int position)
{
    return std::any_of(levels.begin(), levels.end(),
                       [position](const Level* level) { return level->Position().value_or(0) == position; });
}

bool isTrackElement(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST "detail")
        && !isHeaderElement(const_cast<xmlNode*>(node));
}

} // namespace

// What an update compares an element with: the positions and titles of the disc's own tracks, and
// for the list the elements come from, each track element's place among those of its title.
// Asked again for every element, the disc's tracks and the elements before it made each pass
// grow with the square of the tracks.
struct CBDiscHeldTracks
{
    QSet<int> positions;
    QHash<QString, qsizetype> titles;
    const xmlNode* list = nullptr;
    QHash<const xmlNode*, qsizetype> occurrences;

    explicit CBDiscHeldTracks(const CBDisc* disc)
    {
        const QList<CBTrack*> tracks = disc->Tracks();
        for (const CBTrack* track : tracks)
            note(track);
    }

    void note(const CBTrack* track)
    {
        positions.insert(track->Position().value_or(0));
        ++titles[track->Title()];
    }

    // The element is the n-th track element of its list with its title: n.
    qsizetype occurrenceOf(const xmlNode* element, const QString& title)
    {
        if (element->parent && element->parent != list) {
            list = element->parent;
            occurrences.clear();
            QHash<QString, qsizetype> seen;
            for (const xmlNode* node = list->children; node; node = node->next) {
                if (isTrackElement(node))
                    occurrences.insert(node, ++seen[CBItem::lastStringForXPath(const_cast<xmlNode*>(node), QStringLiteral("title"))]);
            }
        }
        if (const auto found = occurrences.constFind(element); found != occurrences.constEnd())
            return found.value();
        qsizetype occurrence = 1;
        for (const xmlNode* node = element->prev; node; node = node->prev) {
            if (isTrackElement(node) && CBItem::lastStringForXPath(const_cast<xmlNode*>(node), QStringLiteral("title")) == title)
                ++occurrence;
        }
        return occurrence;
    }

    // Whether the disc already holds the track the element describes: the element is the n-th
    // track of its list with its title, and the disc has at least n tracks of its own with that
    // title. Without this, a reply merged again appended its tracks a second time wherever their
    // position did not already stand on the disc.
    bool holdsTrackOfElement(_xmlNode* element)
    {
        const QString title = CBItem::lastStringForXPath(element, QStringLiteral("title"));
        if (title.isEmpty())
            return false;
        return titles.value(title) >= occurrenceOf(element, title);
    }
};

namespace {

void logUnknown(_xmlNode* element)
{
    CBSystemLog(QStringLiteral("Unknown: %1").arg(CBItem::xmlTextOfNode(element)));
}

// A new header or track from the element; one that cannot be made is logged.
template<class Level>
Level* insertFromElement(const CBDisc* disc, const QString& entity, _xmlNode* element, int queryType, bool overriding)
{
    auto* level = dynamic_cast<Level*>(CBItem::insertObjectWithEntityNameFromXMLElement(
        entity, element, queryType, disc->managedObjectContext(), overriding));
    if (!level)
        logUnknown(element);
    return level;
}

// The track after the disc's items, numbered after its own tracks.
void appendTrack(CBDisc* disc, CBTrack* track, int rank, int ownTracks)
{
    track->setRank(rank);
    track->setOriginalOrder(ownTracks + 1);
    track->setPosition(ownTracks + 1);
    track->updateSearchField();
    disc->addTracksObject(track);
}

} // namespace

void CBDisc::parseDetails(_xmlNode* element)
{
    if (!element)
        return;
    const int ownTracks = int(countOfTracks());
    const int rank = ownTracks + int(countOfHeaders()) + 1;
    if (isHeaderElement(element)) {
        if (auto* header = insertFromElement<CBHeader>(this, QStringLiteral("Header"), element, CBMusicQueryType::kHeader, true)) {
            header->setRank(rank);
            addHeadersObject(header);
        }
        return;
    }
    if (auto* track = insertFromElement<CBTrack>(this, QStringLiteral("Track"), element, CBMusicQueryType::kTrack, true))
        appendTrack(this, track, rank, ownTracks);
}

void CBDisc::updateDetails(_xmlNode* element)
{
    if (!element)
        return;
    const int ownTracks = int(countOfTracks());
    const int rank = ownTracks + int(countOfHeaders()) + 1;
    const bool overriding = shouldOverrideExistingValues();
    CBManagedObjectContext* context = managedObjectContext();

    if (isHeaderElement(element)) {
        // Only this disc's headers are candidates: a header of another album's disc with the same
        // values must stay where it is, with its tracks.
        const QList<CBHeader*> headers = Headers();
        const QList<CBManagedObject*> own(headers.begin(), headers.end());
        if (overriding) {
            auto* header = dynamic_cast<CBHeader*>(objectWithEntityNameFromXMLElement(
                QStringLiteral("Header"), element, CBMusicQueryType::kHeader, context, false, &own));
            if (!header) {
                logUnknown(element);
                return;
            }
            header->setRank(rank);
            addHeadersObject(header);
            return;
        }
        // The disc keeps the header it has: decided before anything is made or loaded, so the
        // kept header does not take the element's tracks a second time.
        if (existingObjectFromXMLElement(QStringLiteral("Header"), element, CBMusicQueryType::kHeader, context, &own)
            || hasPosition(headers, positionOfElement(element)))
            return;
        if (auto* header = insertFromElement<CBHeader>(this, QStringLiteral("Header"), element, CBMusicQueryType::kHeader, false)) {
            const int position = header->Position().value_or(0);
            header->setRank(position >= 1 ? position : rank);
            addHeadersObject(header);
        }
        return;
    }

    // Likewise a track at the element's position, or the track the element already gave the disc
    // (found by its title), stays, and nothing is made for the element.
    // Outside a pass of rows the disc's tracks are looked at for this element alone.
    std::optional<CBDiscHeldTracks> once;
    CBDiscHeldTracks* held = m_heldTracks.get();
    if (!overriding) {
        if (!held) {
            if (m_inRowPass)
                held = (m_heldTracks = std::make_shared<CBDiscHeldTracks>(this)).get();
            else
                held = &once.emplace(this);
        }
        const int position = positionOfElement(element);
        if ((position > 0 && held->positions.contains(position)) || held->holdsTrackOfElement(element))
            return;
    }
    auto* track = insertFromElement<CBTrack>(this, QStringLiteral("Track"), element, CBMusicQueryType::kTrack, false);
    if (!track)
        return;
    const int position = track->Position().value_or(0);
    if (overriding || position <= 0) {
        appendTrack(this, track, rank, ownTracks);
    } else {
        track->setOriginalOrder(position);
        track->setRank(position);
        track->updateSearchField();
        addTracksObject(track);
    }
    if (held)
        held->note(track);
}

void CBDisc::xmlRowsWillApply()
{
    CBMusicCollectible::xmlRowsWillApply();
    m_heldTracks.reset();
    m_inRowPass = true;
}

void CBDisc::xmlRowsDidApply()
{
    CBMusicCollectible::xmlRowsDidApply();
    m_heldTracks.reset();
    m_inRowPass = false;
}

void CBDisc::parseTAVDiscID(_xmlNode* element)
{
    // An update without an id leaves the link alone.
    if (!element)
        return;
    const QString text = stringFromXMLNode(element);
    if (text == QLatin1String("0") && TAVDiscID() == QLatin1String("-999"))
        return;
    setTAVDiscID(text);
}

void CBDisc::registerLoading(CBClass& cls)
{
    addXMLHandler(cls, QStringLiteral("parseDetails:"), &CBDisc::parseDetails);
    addXMLHandler(cls, QStringLiteral("updateDetails:"), &CBDisc::updateDetails);
    addXMLHandler(cls, QStringLiteral("parseTAVDiscID:"), &CBDisc::parseTAVDiscID);
}
