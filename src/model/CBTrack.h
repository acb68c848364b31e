#pragma once

// A track, directly on a disc or under a header.

#include "model/CBDisc.h"

CB_STORED_DECLARE(CBHeader)
CB_STORED_DECLARE(CBSubTrack)
CB_STORED_DECLARE(CBTrack)

class CBTrack : public CBMusicCollectible
{
    CB_OBJECT(CBTrack)
public:
    CB_STRING_ATTRIBUTE(Offset)
    CB_TO_ONE(CBHeader, Header)
    CB_TO_MANY(CBSubTrack, SubTracks)
    // The disc the track lies on: under a header always the header's disc, whatever is stored.
    CBDisc* Disc() const;
    // The stored relation (inverse of the disc's Tracks), set for a track directly on a disc.
    CBDisc* storedDisc() const { return CBStored::toOne<CBDisc>(this, CBStored::key<"Disc">()); }
    void setDisc(CBDisc* disc) { CBStored::setToOne<CBDisc>(this, disc, CBStored::key<"Disc">()); }

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else its header's inherited ones, else its disc's inherited ones.
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBArtist*> artistsShownFromParent() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    QString tracksCount() const override { return QStringLiteral("1"); }
    // The album of Disc().
    CBAlbum* getAlbum() const override;
    CBItem* mainParent() override;
    int getTableViewType() const override { return kTrackListTableViewType; }
    // Its header's title, or "".
    QString header() const override;
    // Its sub-tracks by Rank.
    QList<CBManagedObject*> children() const override;
    int childrenCount() const override;
    bool isLeafNode() const override { return childrenCount() == 0; }

    // ---- Cloud identity ----

    // Its number, then, once the track has a title and while its ConnectHash is empty, the MD5
    // (lower-case hex) of "%02d%@%d" of Position, the trimmed title and the length in seconds,
    // kept from then on. A track never takes a UUID: an untitled one keeps the empty hash.
    void autoSetUniqueID() override;
    // The candidate whose ConnectHash is `hash`, letter case ignored; nullptr for an empty hash,
    // which every untitled track shares and so identifies none.
    static CBTrack* trackWithConnectHash(const QList<CBTrack*>& candidates, const QString& hash);

    // ---- Inherited values ----

    // Its genres with those of its header, disc and album, each once.
    QList<CBLookupItemMusic*> allGenres() const;

    // ---- Search: a track keeps no search text; its album's takes in its addSearchFieldsToSet ----

    // Its own texts, one a line, sorted.
    QString generateSearchField() const override;
    // Its title and the inherited texts of its people, label and user fields.
    void addInheritedSearchFieldsToSet(QSet<QString>& texts) const;
    QString generateInheritedSearchField() const;
    // Whether the inherited search text contains the text, letter case ignored.
    bool inheritedSearchStringContains(const QString& text) const;
    void updateSearchField() override {}

    // ---- Display and playback ----

    // The names of its label and track pick list.
    void loadTransients() override;
    void loadDisplayNames() override;
    QStringList keyPathsNeedsObserving() const override;
    QVariant defaultItemSmallIcon() const override;
    // Its MusicFile; none without one.
    std::optional<QStringList> musicFiles() const override;
    bool isPlayableFromTop() const override { return !MusicFile().isEmpty(); }

    // ---- Loading from XML (CBTrackLoading.cpp) ----

    // One "detail" element: a sub-track (load context 39) ranked after the track's others; one
    // that cannot be made is logged and skipped.
    void parseDetails(_xmlNode* element);
    static void registerLoading(CBClass& cls);

    // ---- User fields: the track's own step, then its sub-tracks' ----

    void setUDFXML(bool includeChildren) override;
    void changeTableViewType(const QString& tableViewTypes, const QString& metaKey) override;
    void changeFieldType(int newType, const QString& metaKey) override;
    void removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields) override;
    void removeAllUserLookupItemsForKey(const QString& metaKey) override;

    // ---- Cloud form (CBTrackCloud.cpp) ----

    // Makes the hash when the track has none, then appends its cloud element: hash, title, its
    // running number on the disc (Index, not Position), its own artists and its total seconds.
    void exportConnectXMLToString(QString& exportString) override;

    // ---- Collection file, phone export and copies (CBTrackExport.cpp) ----

    // The common block, then its length and total seconds, its sub-tracks in "detail" elements
    // and its lyrics file.
    using CBMusicCollectible::exportXMLToString;
    void exportXMLToString(QString& exportString) const override;
    // The phone export's track: type, title, track count, position, own artists and composers,
    // its sub-tracks' compact forms in "<tracks>" and its total seconds; inside the element when
    // one is named.
    QString toXML(const QString& elementName) const override;
    // A copy with its own roles, links and sub-tracks; pick-list values are shared. It has no
    // disc or header until the caller adds it to one.
    static CBTrack* duplicate(CBTrack* source, CBManagedObjectContext* context);
    static void registerExport(CBClass& cls);

protected:
    // A new track starts without a cloud identity: it is made from its title later.
    void awakeFromInsert() override;
    // Its header, else its disc: a header's answer already ends at the header's disc.
    CBMusicCollectible* parentLevel() const override;
    QList<CBMusicCollectible*> childLevels() const override;
};
