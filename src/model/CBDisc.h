#pragma once

// A disc of an album; its tracks lie on it directly or under its headers.

#include "model/CBMusicCollectible.h"

#include <algorithm>

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBStorageDevice)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBDisc)

// The texts a level shows of its own when it has them, else of its parents: a disc its album's,
// a header its disc's, a track its header's and then its disc's.
#define CB_INHERITED_TEXTS(X)                                                                             \
    X(Artist) X(ArtistSort) X(ArtistFirstLetter) X(Chorus) X(ChorusSort) X(Composer) X(ComposerSort)      \
    X(Composition) X(CompositionSort) X(Conductor) X(ConductorSort) X(Engineer) X(EngineerSort) X(Format) \
    X(FormatSort) X(Genre) X(GenreSort) X(Label) X(LabelSort) X(Musician) X(MusicianSort) X(Orchestra)    \
    X(OrchestraSort) X(Producer) X(ProducerSort) X(Songwriter) X(SongwriterSort) X(Studio) X(StudioSort)  \
    X(UserCredit1) X(UserCredit1Sort) X(UserCredit2) X(UserCredit2Sort)

#define CB_INHERITED_TEXT_ENUMERATOR(Name) Name,
enum class CBInheritedText { CB_INHERITED_TEXTS(CB_INHERITED_TEXT_ENUMERATOR) };
#undef CB_INHERITED_TEXT_ENUMERATOR

// The credit texts by role number (0 all credits, 1 engineer, 2 producer, 3 songwriter, 4 and 5
// the user's two credits), each with its sort form.
#define CB_CREDIT_TEXTS(X) X(engineer, 1) X(producer, 2) X(songwriter, 3) X(userCredit1, 4) X(userCredit2, 5)

// In the class body of a level below the album with an inheritedText() of its own:
// inheritedArtist() ... inheritedUserCredit2Sort(), its credits by role (engineerString(),
// engineerStringSort() ... userCredit2StringSort(), allCreditsString() and allCreditsStringSort())
// and its Rank-ordered composer and musician sort texts.
#define CB_INHERITED_TEXT_GETTER(Name) \
    QString inherited##Name() const { return inheritedText(CBInheritedText::Name); }
#define CB_CREDIT_TEXT_GETTERS(Role, Number)                                          \
    QString Role##String() const { return creditStringWithRoleID(Number); }           \
    QString Role##StringSort() const { return creditStringSortWithRoleID(Number); }
#define CB_LEVEL_TEXT_GETTERS                                                                                  \
    CB_INHERITED_TEXTS(CB_INHERITED_TEXT_GETTER)                                                               \
    QString creditStringWithRoleID(int roleID) const { return CBLevelTexts::creditString(this, roleID, false); }   \
    QString creditStringSortWithRoleID(int roleID) const { return CBLevelTexts::creditString(this, roleID, true); } \
    CB_CREDIT_TEXTS(CB_CREDIT_TEXT_GETTERS)                                                                    \
    QString allCreditsString() const override { return creditStringWithRoleID(0); }                           \
    QString allCreditsStringSort() const { return creditStringSortWithRoleID(0); }                            \
    QString allComposersStringSort() const override { return composerStringSort(); }                         \
    QString allMusiciansStringSort() const override { return musicianStringSort(); }

// In a registration body with `using T = <level class>`: the keys of CB_LEVEL_TEXT_GETTERS.
#define CB_REGISTER_INHERITED_TEXT(Name) cls.addKey(QStringLiteral("inherited" #Name), &T::inherited##Name);
#define CB_REGISTER_CREDIT_TEXT(Role, Number)                                \
    cls.addKey(QStringLiteral(#Role "String"), &T::Role##String);            \
    cls.addKey(QStringLiteral(#Role "StringSort"), &T::Role##StringSort);
#define CB_REGISTER_LEVEL_TEXTS                                                              \
    CB_INHERITED_TEXTS(CB_REGISTER_INHERITED_TEXT)                                           \
    CB_CREDIT_TEXTS(CB_REGISTER_CREDIT_TEXT)                                                 \
    cls.addKey(QStringLiteral("allCreditsString"), &T::allCreditsString);                    \
    cls.addKey(QStringLiteral("allCreditsStringSort"), &T::allCreditsStringSort);            \
    cls.addOperation(QStringLiteral("creditStringWithRoleID:"), &T::creditStringWithRoleID); \
    cls.addOperation(QStringLiteral("creditStringSortWithRoleID:"), &T::creditStringSortWithRoleID);

// What the disc and the levels below it compute alike, on any level.
namespace CBLevelTexts {
// Levels, roles or credits by Rank (a missing one counts as 0), equal ranks in their own order.
template<class Ranked>
QList<Ranked*> byRank(QList<Ranked*> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const Ranked* a, const Ranked* b) { return a->Rank().value_or(0) < b->Rank().value_or(0); });
    return items;
}
// The level's own text for the member: its joined persons, genres or studios, credits of a role,
// the names of its label or format (albums and discs only), or firstLetter.
QString ownText(const CBMusicCollectible* level, CBInheritedText which);
// The persons of the level's credits of the role (every credit for 0) by Rank: shown names of
// persons with a display name, or the sort names of persons with one, joined by "; ".
QString creditString(const CBMusicCollectible* level, int roleID, bool sortForm);
// The level's own searchable texts: title, label, the names of its persons and compositions and
// its user-field texts; empty texts are left out.
void addSearchTexts(const CBMusicCollectible* level, QSet<QString>& texts);
} // namespace CBLevelTexts

class CBDisc : public CBMusicCollectible
{
    CB_OBJECT(CBDisc)
public:
    // Stored; the music base answers nil on the other levels.
    QString TOC() const override { return CBStored::Value<QString>::get(storedValueForKey(CBStored::key<"TOC">())); }
    void setTOC(const QString& toc) { setStoredValueForKey(CBStored::Value<QString>::put(toc), CBStored::key<"TOC">()); }
    CB_STRING_ATTRIBUTE(HexCddbID)
    CB_STRING_ATTRIBUTE(TAVDiscID)
    CB_TO_ONE(CBAlbum, Album)
    CB_TO_MANY(CBHeader, Headers)
    CB_TO_MANY(CBTrack, Tracks)
    CB_TO_ONE(CBStorageDevice, StorageDevice)
    CB_TO_ONE(CBLookupItemMusic, Slot)
    CB_TO_ONE(CBLookupItemMusic, Format)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else the album's own.
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    CBAlbum* getAlbum() const override { return Album(); }
    CBItem* mainParent() override;
    int getTableViewType() const override { return kTrackListTableViewType; }

    // ---- Tree and numbering ----

    // A disc's number is its place among the album's discs; the stored Index is not used.
    std::optional<int> Index() const { return Rank(); }
    // Its own tracks and headers by Rank.
    QList<CBManagedObject*> children() const override;
    int childrenCount() const override;
    bool isLeafNode() const override { return childrenCount() == 0; }
    // Its own tracks, then its headers, in the relations' order.
    QList<CBMusicCollectible*> allDiscItems() const;
    // Every track of the disc in playing order (its items by Rank, a header's tracks by Rank in
    // its place), each given its running number from 1 as Index. The only place that numbers
    // tracks: a track moved here keeps its old number until this runs.
    QList<CBTrack*> allDiscTracks();
    // The number of its own tracks ("%i"), leaving out those under headers.
    QVariant allTracks() const override;
    // Its own tracks and those under its headers.
    int getNumberTracks() const override;
    QString tracksCount() const override;

    // ---- Lengths, summed from the tracks; the stored pair is never read ----

    // Minutes and seconds of every track added up separately, then seconds in all.
    int getTotalLengthSecs() const;
    QString LengthMins() const override;
    QString LengthSecs() const override;

    // ---- Inherited values and credits ----

    // Its own text when not empty, else the album's of the same source.
    QString inheritedText(CBInheritedText which) const;
    CB_LEVEL_TEXT_GETTERS
    // Its genres and its album's, each once.
    QList<CBLookupItemMusic*> allGenres() const;
    // Its own storage device's name; discs are where storage is kept.
    QString allStorageDevicesString() const { return storageDeviceString(); }
    // The album's original release, "year-month-day" without leading zeros, 0 for a missing part.
    QString origReleaseDateSortString() const;
    QString SlotColumn() const override;

    // ---- Search: a disc keeps no search text; its album's takes in these ----

    void addSearchFieldsToSet(QSet<QString>& texts) const { CBLevelTexts::addSearchTexts(this, texts); }
    void updateSearchField() override {}

    // ---- Display ----

    // The names of its format, label, storage device, slot and track pick list.
    void loadTransients() override;
    QStringList keyPathsNeedsObserving() const override;
    // The image name for the disc's format (else its album's), by the first word of a fixed
    // list its format's sort name contains.
    QVariant defaultItemSmallIcon() const override;
    static QString iconNameForFormat(const QString& formatSortName);

    // ---- Playback ----

    // Its headers' tracks' files, then its own tracks' ("" for a track without one).
    std::optional<QStringList> musicFiles() const override;
    bool isPlayableFromTop() const override;
    // A line per own track with a file, then those of its headers' tracks.
    QString getPlaylist() const override;

    // ---- Online link, by the disc's own id (TAVDiscID) ----

    bool isLinked() const;
    // Unless the user chose never to link the disc ("-999").
    bool shouldAskAboutLinking() const;
    void neverAskAboutLinking();
    // The id becomes nil; unlike an album's, no "0" and no new edit date.
    void clearTavID();
    void unlink() { clearTavID(); }
    // "0" for "-999" and for none.
    QString checkedTAVDiscID() const;

    // ---- User fields: the disc's own step, then its headers' and its tracks' ----

    void setUDFXML(bool includeChildren) override;
    void changeTableViewType(const QString& tableViewTypes, const QString& metaKey) override;
    void changeFieldType(int newType, const QString& metaKey) override;
    void removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields) override;
    void removeAllUserLookupItemsForKey(const QString& metaKey) override;

    // ---- Collection file, submission, phone export, online search and copies (CBDiscExport.cpp) ----

    // The common block, then track count, length, online ids, TOC, storage slot and its tracks
    // and headers in Rank order, each in a "detail" element of its type. An absent online id is
    // written "0", never as something that reads back as an id.
    using CBMusicCollectible::exportXMLToString;
    void exportXMLToString(QString& exportString) const override;
    // "<music><disc>", the export above, "</disc></music>".
    void submitXMLToString(QString& exportString) const override;
    // The phone export's disc: hash, online id, number, counts, length, title, own artists and
    // composers, the compact forms of its headers and then of its own tracks in "<tracks>", rank
    // and storage slot; inside the element when one is named.
    QString toXML(const QString& elementName) const override;
    // A new "CBSearchMusic" filled by fillSearch; null while the online lookup's class is missing.
    std::unique_ptr<CBObject> generateSearch() const;
    // Gives the search its values by selector: the disc, query type 6 when linked else 7, the
    // disc id of its TOC, the album's composers (when the disc has composers) or artists, title,
    // barcode and online id, and the disc's online id.
    void fillSearch(CBObject* search) const;
    // A copy with its own roles, links, headers and tracks; pick-list values are shared. It has no
    // album until the caller adds it to one.
    static CBDisc* duplicate(CBDisc* source, CBManagedObjectContext* context);
    static void registerExport(CBClass& cls);

protected:
    // A disc that is not linked says so with "0".
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    CBMusicCollectible* parentLevel() const override;
    // Its headers, then its own tracks.
    QList<CBMusicCollectible*> childLevels() const override;
};
