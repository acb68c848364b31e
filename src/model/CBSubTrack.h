#pragma once

// A part of a track (a movement, a medley's song). A value it lacks is its track's; its credits
// by role are always its track's.

#include "model/CBLevelFamily.h"
#include "model/CBMusicCollectible.h"

CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBTrack)
CB_STORED_DECLARE(CBSubTrack)

class CBSubTrack : public CBMusicCollectible
{
    CB_OBJECT(CBSubTrack)
public:
    CB_TO_ONE(CBTrack, Track)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, else its track's own (not the track's inherited ones).
    QList<CBArtist*> getInheritedMusicArtists() const override;
    QList<CBArtist*> artistsShownFromParent() const override;
    QList<CBComposer*> getInheritedMusicComposers() const override;
    int getTableViewType() const override { return kTrackListTableViewType; }

    // The album of its track's disc (through the track's header when the track has no disc).
    CBAlbum* getAlbum() const override;
    // That disc; nullptr without one.
    CBDisc* getDisc() const;
    CBItem* mainParent() override;
    // A sub-track counts no tracks: "" rather than "0".
    QString tracksCount() const override { return QStringLiteral(""); }
    // Its own file, or nothing.
    std::optional<QStringList> musicFiles() const override;

    // Search, picture and display-name members shared with the header.
    CB_LEVEL_FAMILY

    // ---- Pictures (image names); its large picture is its album's ----

    QVariant defaultItemSmallIcon() const override { return QStringLiteral("SubTrack.png"); }
    QVariant imageRepresentation() const;

    // ---- XML ----

    // "<type>subtrack</type>", the title (always), artists, composers and "<duration>" in seconds,
    // inside the element when one is named.
    QString toXML(const QString& elementName) const override;
    // The sub-track's element of the collection file: the common block, then its lyrics file when
    // it has one.
    using CBMusicCollectible::exportXMLToString;
    void exportXMLToString(QString& exportString) const override;
    // A copy with new roles; genres, studios, label and track pick list are shared. It has no
    // track until the caller adds it to one.
    static CBSubTrack* duplicate(CBSubTrack* source, CBManagedObjectContext* context);

protected:
    // It answers no credit texts of one role: its inherited ones are always its track's.
    bool hasOwnRoleCreditTexts() const override { return false; }
    CBMusicCollectible* parentLevel() const override;
};
