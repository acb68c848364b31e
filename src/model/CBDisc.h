#pragma once

// A disc of an album; its tracks lie on it directly or under its headers.

#include "model/CBLevelFamily.h"
#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBStorageDevice)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBDisc)

struct CBDiscHeldTracks;

// The disc's and the track's name for the one Rank order of the levels.
namespace CBLevelTexts {
using CBLevelFamily::byRank;
} // namespace CBLevelTexts

struct CBMusicSearchRequest;

class CBDisc : public CBMusicCollectible
{
    CB_OBJECT(CBDisc)
public:
    // Stored; the music base answers nil on the other levels. Setting it sets HexCddbID, the
    // disc ID of the TOC ("00000000" for none): every road that sets a TOC comes through here,
    // the key's setter included.
    QString TOC() const override { return CBStored::Value<QString>::get(storedValueForKey(CBStored::key<"TOC">())); }
    void setTOC(const QString& toc);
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
    QList<CBArtist*> artistsShownFromParent() const override;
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

    // ---- Inherited values ----

    // Its genres and its album's, each once.
    QList<CBLookupItemMusic*> allGenres() const;
    // Its own storage device's name; discs are where storage is kept.
    QString allStorageDevicesString() const override { return storageDeviceString(); }
    // The album's original release, "year-month-day" without leading zeros, 0 for a missing part.
    QString origReleaseDateSortString() const;
    QString SlotColumn() const override;

    // ---- Search: a disc keeps no search text; its album's takes in its addSearchFieldsToSet ----

    void updateSearchField() override {}

    // ---- Display ----

    // The names of its format, label, storage device, slot and track pick list.
    void loadTransients() override;
    void loadDisplayNames() override;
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

    // ---- Loading from XML (CBDiscLoading.cpp) ----

    // One "detail" element: a header (type "header", load context 42) or else a track (39),
    // ranked after the disc's items; a track's Position and OriginalOrder count the disc's own
    // tracks. One that cannot be made is logged and skipped.
    void parseDetails(_xmlNode* element);
    // An update's "detail". Overriding: added as above (a header the disc has, found by the
    // element's values, moves to the end). Else the disc keeps a header it has with the element's
    // values or position, and a track at the element's position; a new header is ranked by its
    // position, a new track takes its position as rank and original order.
    void updateDetails(_xmlNode* element);
    // The text becomes TAVDiscID; a disc never to be linked ("-999") stays so when it is "0".
    void parseTAVDiscID(_xmlNode* element);
    static void registerLoading(CBClass& cls);
    // A pass of rows keeps what the update compares (the positions and titles the disc holds,
    // each element's place among its list's tracks of that title) from its first element on.
    void xmlRowsWillApply() override;
    void xmlRowsDidApply() override;

    // ---- User fields: the disc's own step, then its headers' and its tracks' ----

    void setUDFXML(bool includeChildren) override;
    void changeTableViewType(const QString& tableViewTypes, const QString& metaKey) override;
    void changeFieldType(int newType, const QString& metaKey) override;
    void removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields) override;
    void removeAllUserLookupItemsForKey(const QString& metaKey) override;

    // ---- Cloud form (CBDiscCloud.cpp) ----

    // Appends the disc's cloud element: hash, online id, number, counts and length, title, its
    // own artists and composers, then every track in playing order (renumbered first; headers
    // leave no trace of their own), its rank and its storage.
    void exportConnectXMLToString(QString& exportString) override;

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
    // The online lookup's search for searchRequest(); null while the lookup is absent.
    std::unique_ptr<CBObject> generateSearch() const;
    // What the search asks: the disc, query type 6 when linked else 7, the disc id of its TOC,
    // the album's composers (when the disc has composers) or artists, title, barcode and online
    // id, and the disc's online id.
    CBMusicSearchRequest searchRequest() const;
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

private:
    // Built by the first update of a pass, kept up to date by the tracks it adds; none outside a pass.
    std::shared_ptr<CBDiscHeldTracks> m_heldTracks;
    bool m_inRowPass = false;
};
