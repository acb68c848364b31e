/*
 * Answers questions about a composition by walking its links: the owner sets, the use count and
 * the track list are worked out afresh on each call, so no cached copy has to follow a change of
 * links. The registration publishes these getters and the XML operations under string keys for
 * callers that work by name. Text and XML output read the stored attributes and relationships,
 * while the parse methods set the composer and the key. The two edit strings are separate copies:
 * loadTransients fills them from the relationships, unloadTransients drops them, and setting one
 * does not change the relationship.
 */
#include "model/CBComposition.h"
#include "model/CBMusicQueryTypes.h"

#include "foundation/CBMergeAdder.h"
#include "foundation/XMLExport.h"
#include "model/CBAlbum.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBCompositionKey.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBMusicPersons.h"
#include "model/CBSubTrack.h"
#include "model/CBTrack.h"

namespace {

// The load context of persons: a composer element carries a person's names.

const QString kOwnCompositions = QStringLiteral("Compositions");

using XMLExport::element;

// The owners of the composition's links at one level, each once, in link order.
template<class Owner>
QList<Owner*> ownersOfLinks(const CBComposition* composition, Owner* (CBCompositionCollectible::*owner)() const)
{
    QList<Owner*> owners;
    for (const CBCompositionCollectible* link : composition->CompositionCollectible()) {
        // Null for a link that sits at another level, so such links drop out here. Links on track
        // A, disc D and track A again give one entry, A, when asked for tracks. The contains test
        // scans the list, so the cost grows with the square of the number of owners.
        Owner* o = (link->*owner)();
        if (o && !owners.contains(o))
            owners.append(o);
    }
    return owners;
}

} // namespace

CB_REGISTER_CLASS(CBComposition, CBLookupItemMusic)
{
    using T = CBComposition;
    CBAddMergeAdder(cls, QStringLiteral("addCompositionCollectible:"), QStringLiteral("CompositionCollectible"));
    // "used" and "allTracks" resolve through the bases' registrations, which call the overrides.
    cls.addKey(QStringLiteral("keyString"), &T::keyString, &T::setKeyString);
    cls.addKey(QStringLiteral("composerString"), &T::composerString, &T::setComposerString);
    // Getter only: this text is computed from other values, as are the owner sets below, so there
    // is nothing to store into.
    cls.addKey(QStringLiteral("displayString"), &T::displayString);
    cls.addKey(QStringLiteral("CompositionDate"), &T::CompositionDate, &T::setCompositionDate);
    cls.addKey(QStringLiteral("Albums"), &T::Albums);
    cls.addKey(QStringLiteral("Discs"), &T::Discs);
    cls.addKey(QStringLiteral("Headers"), &T::Headers);
    cls.addKey(QStringLiteral("Tracks"), &T::Tracks);
    cls.addKey(QStringLiteral("SubTracks"), &T::SubTracks);
    cls.addOperation(QStringLiteral("parseComposer:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->parseComposer(CBItem::xmlNodeFromVariant(a.value(0)));
        return QVariant();
    });
    cls.addOperation(QStringLiteral("parseKey:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->parseKey(CBItem::xmlNodeFromVariant(a.value(0)));
        return QVariant();
    });
    // The text so far in, the text with the element appended out.
    cls.addOperation(QStringLiteral("exportXMLToString:"), [](CBObject* o, const QVariantList& a) {
        // A local copy: the caller's text stays as it was, and the longer text is only in the
        // return value. Without an argument, value(0) is an invalid variant and the text starts
        // empty.
        QString text = a.value(0).toString();
        static_cast<const T*>(o)->exportXMLToString(text);
        return QVariant(text);
    });
    cls.addOperation(QStringLiteral("editLookupColumns"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupColumns()); });
    cls.addOperation(QStringLiteral("editLookupKeys"), [](CBObject*, const QVariantList&) { return QVariant(T::editLookupKeys()); });
}

// ---- Uses, through the links ----

QList<CBAlbum*> CBComposition::Albums() const { return ownersOfLinks(this, &CBCompositionCollectible::Album); }
QList<CBDisc*> CBComposition::Discs() const { return ownersOfLinks(this, &CBCompositionCollectible::Disc); }
QList<CBHeader*> CBComposition::Headers() const { return ownersOfLinks(this, &CBCompositionCollectible::Header); }
QList<CBTrack*> CBComposition::Tracks() const { return ownersOfLinks(this, &CBCompositionCollectible::Track); }
QList<CBSubTrack*> CBComposition::SubTracks() const
{
    return ownersOfLinks(this, &CBCompositionCollectible::SubTrack);
}

int CBComposition::used() const
{
    // Adds up owners without removing duplicates, unlike the owner sets. Two links on track A and
    // one on disc D make 3, although Tracks() and Discs() hold one entry each. A link without an
    // owner adds 0.
    int count = 0;
    for (const CBCompositionCollectible* link : CompositionCollectible())
        count += link->ownerCount();
    return count;
}

QList<CBManagedObject*> CBComposition::allTracks() const
{
    TrackList tracks;
    for (const CBCompositionCollectible* link : CompositionCollectible()) {
        if (CBTrack* track = link->Track())
            tracks.add(track);
        // Header and disc are passed on unchecked, and a link on a track has neither, so both
        // helpers must accept null. The last argument names the set by which they recognise tracks
        // with compositions of their own.
        addTracksOfHeader(link->Header(), tracks, kOwnCompositions);
        addTracksOfDisc(link->Disc(), tracks, kOwnCompositions);
        // An album is covered disc by disc, so the same rule about tracks with their own
        // compositions holds there too.
        if (const CBAlbum* album = link->Album()) {
            for (const CBDisc* disc : album->Discs())
                addTracksOfDisc(disc, tracks, kOwnCompositions);
        }
    }
    return tracks.list();
}

// ---- Texts ----

QString CBComposition::displayString() const
{
    // Built from left to right: "Sonata", key "C minor", opus "Op. 13" and composer "Beethoven"
    // become "Sonata in C minor, Op. 13 (Beethoven)". Passing both texts to a single arg call
    // matters, because chained calls would treat a "%1" inside a title as a place marker.
    QString text = DisplayName();
    if (const CBCompositionKey* key = Key())
        text = QStringLiteral("%1 in %2").arg(text, key->DisplayName());
    const QString opus = Opus();
    if (!opus.isEmpty())
        text = QStringLiteral("%1, %2").arg(text, opus);
    if (const CBComposerPerson* composer = Composer())
        text = QStringLiteral("%1 (%2)").arg(text, composer->DisplayName());
    return text;
}

void CBComposition::exportXMLToString(QString& exportString) const
{
    // The element is written even for a composition without a name; only the four name elements
    // are then left out, and date, composer, key and opus still follow.
    exportString += XMLExport::openElement(u"composition");
    const QString name = DisplayName();
    if (!name.isEmpty()) {
        // The sort element carries the display name too, not the pick-list sort name.
        exportString += element(u"title", name);
        exportString += element(u"displayname", name);
        exportString += element(u"sortname", name);
        exportString += element(u"displaytitle", displayString());
    }
    exportDateToXMLString(exportString, CompositionYear(), CompositionMonth(), CompositionDay(),
                          QStringLiteral("compositiondate"));
    // The qualified call picks the CBPerson version whatever the composer's own class defines, so
    // keep the qualifier when editing.
    if (const CBComposerPerson* composer = Composer())
        composer->CBPerson::exportXMLToString(exportString, QStringLiteral("composer"));
    if (const CBCompositionKey* key = Key())
        key->exportXMLToString(exportString, QStringLiteral("key"), true);
    const QString opus = Opus();
    if (!opus.isEmpty())
        exportString += element(u"opus", opus);
    exportString += XMLExport::closeElement(u"composition");
}

// ---- Date ----

QDateTime CBComposition::CompositionDate() const
{
    // toInt reports failure for an empty text, so a composition with only a year has no date here,
    // though its year is still exported. The year test is needed because QDate accepts negative
    // years.
    bool yearOk = false, monthOk = false, dayOk = false;
    const int year = CompositionYear().toInt(&yearOk);
    const int month = CompositionMonth().toInt(&monthOk);
    const int day = CompositionDay().toInt(&dayOk);
    if (!yearOk || !monthOk || !dayOk || year < 1)
        return {};
    // Parts that are numbers can still make no date: 1808, 2, 30 ends as an invalid QDateTime.
    const QDate date(year, month, day);
    return date.isValid() ? date.startOfDay() : QDateTime();
}

void CBComposition::setCompositionDate(const QDateTime& date)
{
    // All three parts are cleared together, so CompositionDate() then gives an invalid date again
    // instead of mixing old and new parts.
    if (!date.isValid()) {
        setCompositionDay(QString());
        setCompositionMonth(QString());
        setCompositionYear(QString());
        return;
    }
    // The day is taken in local time to match the getter, which builds local midnight. With a
    // local zone one hour ahead of UTC, 23:30 UTC on 5 March is stored as day 6. The time of day
    // is lost.
    const QDate local = date.toLocalTime().date();
    setCompositionDay(QString::number(local.day()));
    setCompositionMonth(QString::number(local.month()));
    setCompositionYear(QString::number(local.year()));
}

// ---- XML rows ----

void CBComposition::parseComposer(_xmlNode* element)
{
    if (!element)
        return;
    // An element that names nobody leaves the composer as it was.
    if (auto* composer = dynamic_cast<CBComposerPerson*>(objectWithEntityNameFromXMLElement(
            QStringLiteral("ComposerPerson"), element, CBMusicQueryType::kPerson, managedObjectContext())))
        setComposer(composer);
}

void CBComposition::parseKey(_xmlNode* element)
{
    if (!element)
        return;
    // The element's text is the only search value, so two elements with the same text ask for the
    // same key.
    const QVariantMap name{{QStringLiteral("Delegate.DisplayName"), stringFromXMLNode(element)}};
    if (auto* key = dynamic_cast<CBCompositionKey*>(objectWithEntityName(QStringLiteral("Key"), name, managedObjectContext())))
        setKey(key);
}

// ---- Editing ----

void CBComposition::loadTransients()
{
    // Loading again replaces an edited text with the current name from the relationship.
    const CBCompositionKey* key = Key();
    m_keyString = key ? key->DisplayName() : QString();
    const CBComposerPerson* composer = Composer();
    m_composerString = composer ? composer->DisplayName() : QString();
    CBLookupItemMusic::loadTransients();
}

void CBComposition::unloadTransients()
{
    // An edited text that has not been turned into a key or composer by now is lost; nothing in
    // this class writes it back.
    m_keyString.clear();
    m_composerString.clear();
    CBLookupItemMusic::unloadTransients();
}

QStringList CBComposition::keyPathsNeedsObserving() const
{
    // Spelled exactly as the keys in the registration above; rename them in both places together.
    return {QStringLiteral("keyString"), QStringLiteral("composerString")};
}

QStringList CBComposition::editLookupColumns()
{
    // Nine titles, matched to the keys by index. A title inserted here needs its key at the same
    // index in editLookupKeys, or the columns after it show the wrong values. "Key" and "Composer"
    // show the edit strings, which are empty until loadTransients has run.
    return {QStringLiteral("Title"), QStringLiteral("Opus"),     QStringLiteral("Day"),
            QStringLiteral("Month"), QStringLiteral("Year"),     QStringLiteral("Key"),
            QStringLiteral("Composer"), QStringLiteral("Used"), QStringLiteral("ID")};
}

// Paired with the columns by position; the last four have no column.
QStringList CBComposition::editLookupKeys()
{
    return {QStringLiteral("DisplayName"),     QStringLiteral("Opus"),           QStringLiteral("CompositionDay"),
            QStringLiteral("CompositionMonth"), QStringLiteral("CompositionYear"), QStringLiteral("keyString"),
            QStringLiteral("composerString"),  QStringLiteral("used"),           QStringLiteral("UniqueID"),
            QStringLiteral("Image"),           QStringLiteral("TemplateImage"),  QStringLiteral("ImageProcessedPath"),
            QStringLiteral("TemplateImageProcessedPath")};
}
