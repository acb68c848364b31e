#pragma once

// A heading that groups tracks on a disc. Its length, counts and files come from its tracks; a
// value it lacks is its disc's.

#include "model/CBLevelFamily.h"
#include "model/CBMusicCollectible.h"

struct _xmlNode;

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBHeader)

class CBHeader : public CBMusicCollectible
{
    CB_OBJECT(CBHeader)
public:
    CB_TO_ONE(CBDisc, Disc)
    CB_TO_MANY(CBTrack, Tracks)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else its disc's own (not the disc's inherited ones).
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBArtist*> artistsShownFromParent() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    int getTableViewType() const override { return kTrackListTableViewType; }

    // ---- Its tracks ----

    int getNumberTracks() const override { return int(countOfObjectsForKey(QStringLiteral("Tracks"))); }
    QString tracksCount() const override { return QString::number(getNumberTracks()); }
    QVariant allTracks() const override { return QString::number(getNumberTracks()); }
    // The tracks by Rank.
    QList<CBManagedObject*> children() const override;
    int childrenCount() const override { return getNumberTracks(); }
    bool isLeafNode() const override { return getNumberTracks() == 0; }
    // The sum of the tracks' minutes and the sum of their seconds, each "%02i": the seconds are
    // not carried into the minutes here (Length and secs carry them).
    // Minutes and seconds of the tracks' total length (seconds beyond 59 carried).
    QString LengthMins() const override;
    QString LengthSecs() const override;
    // The tracks' files, one a line, in set order; "" when none has one.
    QString getPlaylist() const override;
    // Every track's file in set order, null for a track without one.
    std::optional<QStringList> musicFiles() const override;
    bool isPlayableFromTop() const override;

    // ---- Album and disc ----

    CBAlbum* getAlbum() const override;
    CBItem* mainParent() override;
    // Its own genres and its disc's.
    QList<CBLookupItemMusic*> allGenres() const;

    // Search, picture and display-name members shared with the sub-track.
    CB_LEVEL_FAMILY

    // ---- Pictures (image names) ----

    QVariant defaultItemSmallIcon() const override { return QStringLiteral("Header.png"); }
    QVariant imageRepresentation() const { return QStringLiteral("header-large.png"); }

    // ---- XML ----

    // "<type>header</type>", title, numbers, dates, artists, composers, its tracks' compact forms
    // in "<tracks>" and its rank, inside the element when one is named.
    QString toXML(const QString& elementName) const override;
    // The header's elements of the collection file: the common block, track count, length and its
    // tracks, each in a "detail" element of type "track".
    using CBMusicCollectible::exportXMLToString;
    void exportXMLToString(QString& exportString) const override;
    // One "detail" element: a new track (load context 39) after the header's others.
    void parseDetails(_xmlNode* element);
    // A copy with new roles and tracks; genres, studios, label and track pick list are shared.
    // It has no disc until the caller adds it to one.
    static CBHeader* duplicate(CBHeader* source, CBManagedObjectContext* context);

    // ---- User fields: the header's own step, then each track's ----

    // The tracks always rebuild theirs with their sub-tracks', whatever the flag.
    void setUDFXML(bool includeChildren) override;
    void changeFieldType(int newType, const QString& metaKey) override;
    void changeTableViewType(const QString& tableViewTypes, const QString& metaKey) override;
    void removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields) override;
    void removeAllUserLookupItemsForKey(const QString& metaKey) override;

protected:
    // Its credits name their persons as entered (DisplayName), whatever the name order shown.
    QString creditedName(const CBPerson* person) const override;
    CBMusicCollectible* parentLevel() const override;
    QList<CBMusicCollectible*> childLevels() const override;

private:
    int totalTrackSeconds() const;
};
