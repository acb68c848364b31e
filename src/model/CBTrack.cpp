/*
 * Places a track between the header or disc above it and the sub-tracks below it. A header, when
 * there is one, decides the disc, and the album and its picture are found through that disc; roles
 * and genres are gathered from the levels above. The rest makes the hash a track is recognised by,
 * builds search texts from sets, and registers the keys through which tables and predicates read a
 * track.
 */
#include "model/CBTrack.h"

#include "foundation/CBLookupItemMusic.h"
#include "foundation/CBString.h"
#include "foundation/MD5.h"
#include "model/CBAlbum.h"
#include "model/CBHeader.h"
#include "model/CBLevelFamily.h"
#include "model/CBSubTrack.h"

namespace {

// Keeps the order of first appearance and compares pointers, so two separate genre objects with
// the same name both stay in the list.
void appendNew(QList<CBLookupItemMusic*>& list, const QList<CBLookupItemMusic*>& more)
{
    for (CBLookupItemMusic* item : more)
        if (!list.contains(item))
            list.append(item);
}

// A QSet has no fixed order, so without the sort the same texts could give a different string on
// the next call.
QString sortedLines(const QSet<QString>& texts)
{
    QStringList lines(texts.begin(), texts.end());
    lines.sort();
    return lines.join(u'\n');
}

} // namespace

CBDisc* CBTrack::Disc() const
{
    // The stored disc is read only for a track without a header. A header that lies on no disc
    // gives null here, even when a stored disc is set.
    if (const CBHeader* header = Header())
        return header->Disc();
    return storedDisc();
}

QList<CBArtist*> CBTrack::getInheritedMusicArtists() const
{
    const QList<CBArtist*> own = Artists();
    // The track's own artists replace the inherited ones as a whole; the two lists are not merged.
    return own.isEmpty() ? artistsShownFromParent() : own;
}

QList<CBArtist*> CBTrack::artistsShownFromParent() const
{
    const QList<CBArtist*> fromHeader = Header() ? Header()->getInheritedMusicArtists() : QList<CBArtist*>();
    // The header's answer wins when it has one. The disc is asked directly only when there is no
    // header or the header's list is empty.
    if (!fromHeader.isEmpty() || !Disc())
        return fromHeader;
    return Disc()->getInheritedMusicArtists();
}

QList<CBComposer*> CBTrack::getInheritedMusicComposers() const
{
    const QList<CBComposer*> mine = ownElse(Composers(), Header(), &CBMusicCollectible::getInheritedMusicComposers);
    return ownElse(mine, Disc(), &CBMusicCollectible::getInheritedMusicComposers);
}

CBAlbum* CBTrack::getAlbum() const
{
    const CBDisc* disc = Disc();
    return disc ? disc->Album() : nullptr;
}

CBItem* CBTrack::mainParent()
{
    return getAlbum();
}

QString CBTrack::header() const
{
    const CBHeader* header = Header();
    const QString title = header ? header->Title() : QString();
    // Both a missing header and a null title become "", so callers do not meet a null string.
    return title.isNull() ? QStringLiteral("") : title;
}

QList<CBManagedObject*> CBTrack::children() const
{
    const QList<CBSubTrack*> parts = CBLevelTexts::byRank(SubTracks());
    // A list of sub-track pointers does not convert to a list of base pointers, so the sorted
    // items are copied over.
    return QList<CBManagedObject*>(parts.begin(), parts.end());
}

int CBTrack::childrenCount() const
{
    // Counts through the relation's key, so isLeafNode() does not have to build and sort the list
    // of children.
    return int(countOfObjectsForKey(QStringLiteral("SubTracks")));
}

// ---- Cloud identity ----

void CBTrack::autoSetUniqueID()
{
    CBItem::autoSetUniqueID();
    // An existing hash is kept, so a later change of title, position or length leaves the track's
    // identity as it was. An untitled track gets its hash on a later call, once it has a title.
    if (!ConnectHash().isEmpty() || Title().isEmpty())
        return;
    // Position 3, title " Intro " and a length of 125 seconds give the text "03Intro125". A
    // missing position counts as 0 and gives "00".
    const QString key = CBString::twoDigits(Position().value_or(0))
                        + CBString::stringByTrimmingLeadingAndEndingWhiteSpace(Title()) + SecsFromLength();
    setConnectHash(MD5::MD5DigestHex(key.toUtf8()));
}

CBTrack* CBTrack::trackWithConnectHash(const QList<CBTrack*>& candidates, const QString& hash)
{
    if (hash.trimmed().isEmpty())
        return nullptr;
    // The first match wins when several candidates carry the same hash, and null entries in the
    // list are skipped.
    for (CBTrack* track : candidates)
        if (track && track->ConnectHash().compare(hash, Qt::CaseInsensitive) == 0)
            return track;
    return nullptr;
}

void CBTrack::awakeFromInsert()
{
    CBMusicCollectible::awakeFromInsert();
    // Set after the base step, so that no hash from there remains: autoSetUniqueID() makes one
    // only while this is empty.
    setConnectHash(QStringLiteral(""));
}

// ---- Inherited values ----

QList<CBLookupItemMusic*> CBTrack::allGenres() const
{
    // Works on a local copy, so the additions do not reach the track's own relation. The order is
    // own genres, then the header's, then the disc's.
    QList<CBLookupItemMusic*> genres = Genres();
    if (const CBHeader* header = Header())
        appendNew(genres, header->Genres());
    if (const CBDisc* disc = Disc())
        appendNew(genres, disc->allGenres());
    return genres;
}

// ---- Search ----

QString CBTrack::generateSearchField() const
{
    QSet<QString> texts;
    addSearchFieldsToSet(texts);
    return sortedLines(texts);
}

void CBTrack::addInheritedSearchFieldsToSet(QSet<QString>& texts) const
{
    using W = CBInheritedText;
    // Empty texts would add blank lines to the search text. The set drops repeats, so a person who
    // is both artist and composer appears once.
    auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts.insert(text);
    };
    add(Title());
    // A further kind of inherited text can be found by this search only after it is added to this
    // list.
    for (W which : {W::Label, W::Artist, W::Chorus, W::Conductor, W::Composer, W::Composition, W::Engineer, W::Producer,
                    W::Songwriter, W::UserCredit1, W::UserCredit2, W::Musician, W::Orchestra})
        add(inheritedText(which));
    addInheritedUDFSearchFieldsToSet(texts);
}

QString CBTrack::generateInheritedSearchField() const
{
    QSet<QString> texts;
    addInheritedSearchFieldsToSet(texts);
    return sortedLines(texts);
}

// An empty text is found nowhere.
bool CBTrack::inheritedSearchStringContains(const QString& text) const
{
    // The text is built for each call and not kept, so the answer follows edits to the track and
    // to the levels above it.
    return !text.isEmpty() && generateInheritedSearchField().contains(text, Qt::CaseInsensitive);
}

// ---- Display and playback ----

void CBTrack::loadTransients()
{
    CBMusicCollectible::loadTransients();
    loadOrDeferDisplayNames();
}

void CBTrack::loadDisplayNames()
{
    CBLevelFamily::loadLabelTransients(this);
}

QStringList CBTrack::keyPathsNeedsObserving() const
{
    return CBLevelFamily::labelKeyPathsNeedsObserving();
}

QVariant CBTrack::defaultItemSmallIcon() const
{
    return QStringLiteral("Track.png");
}

std::optional<QStringList> CBTrack::musicFiles() const
{
    const QString file = MusicFile();
    return file.isEmpty() ? QStringList() : QStringList{file};
}

// ---- Tree of the levels ----

CBMusicCollectible* CBTrack::parentLevel() const
{
    // The header comes first so that its own values are not passed over on the way up to the disc.
    if (CBHeader* header = Header())
        return header;
    return Disc();
}

QList<CBMusicCollectible*> CBTrack::childLevels() const
{
    return levelList(SubTracks());
}

CB_REGISTER_CLASS(CBTrack, CBMusicCollectible)
{
    using T = CBTrack;
    CBMusicCollectible::registerRoleCreditTexts(cls);
    T::registerExport(cls);
    // Key-value readers (tables, predicates, key paths) get the header's disc too; setting the
    // key sets the stored relation.
    cls.addKey(QStringLiteral("Disc"), &T::Disc);
    // In the track list's image views a track shows its album's picture, and the views cache a
    // picture by imageUID: keyed by the title, two tracks "Intro" of two albums would share one.
    cls.addKey(QStringLiteral("imageUID"), [](const CBObject* o) {
        // Without an album there is no shared picture, so the title serves as the key.
        const CBAlbum* album = static_cast<const T*>(o)->getAlbum();
        return album ? album->valueForKey(QStringLiteral("imageUID")) : QVariant(static_cast<const T*>(o)->Title());
    });
    cls.addKey(QStringLiteral("imageTitle"), [](const CBObject* o) { return QVariant(static_cast<const T*>(o)->Title()); });
    cls.addKey(QStringLiteral("imageRepresentation"), [](const CBObject* o) {
        const CBAlbum* album = static_cast<const T*>(o)->getAlbum();
        return album ? album->valueForKey(QStringLiteral("imageRepresentation")) : QVariant();
    });
    cls.addKey(QStringLiteral("children"), &T::children);
    cls.addKey(QStringLiteral("childrenCount"), &T::childrenCount);
    cls.addKey(QStringLiteral("isLeafNode"), &T::isLeafNode);
    cls.addKey(QStringLiteral("allGenres"), &T::allGenres);
    cls.addKey(QStringLiteral("generateSearchField"), &T::generateSearchField);
    cls.addKey(QStringLiteral("generateInheritedSearchField"), &T::generateInheritedSearchField);
    cls.addOperation(QStringLiteral("inheritedSearchStringContains:"), &T::inheritedSearchStringContains);
    T::registerLoading(cls);
}
