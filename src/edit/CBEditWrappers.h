#pragma once

// Edit wrappers: in-memory copies of the discs, headers, tracks and sub-tracks of the one album
// being edited, linked into a tree that mirrors the stored one. The edit screens read and write
// the copies; the stored objects change only when a wrapper is pushed (parents before children),
// except for moves and relation changes, which reach the stored objects at once. Every write
// lands in the edit's undo group; a wrapper never saves, inserts or deletes stored objects.
//
// A parent owns its child lists and the wrappers in them. A list is built from the stored
// children the first time it is asked for, and never reads them again.

#include "platform/CBObject.h"

#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class CBAlbum;
class CBArtist;
class CBComposer;
class CBCredit;
class CBDisc;
class CBHeader;
class CBLookupItemMusic;
class CBMusicCollectible;
class CBMusician;
class CBSubTrack;
class CBTrack;
class CBHeaderWrapper;
class CBTrackWrapper;
class CBSubTrackWrapper;

// The values a wrapper copies, in the order they are filled and written back: (name, setter).
#define CB_WRAPPER_VALUES(TEXT, NUMBER)                                                                   \
    TEXT(Title, setTitle) TEXT(TitleSort, setTitleSort) TEXT(SubTitle, setSubTitle)                       \
    NUMBER(OriginalOrder, setOriginalOrder) NUMBER(Position, setPosition) NUMBER(NrTracks, setNrTracks)    \
    TEXT(LengthMins, setLengthMins) TEXT(LengthSecs, setLengthSecs) NUMBER(BPM, setBPM) NUMBER(Rank, setRank) \
    TEXT(RecordingDay, setRecordingDay) TEXT(RecordingMonth, setRecordingMonth)                           \
    TEXT(RecordingYear, setRecordingYear) TEXT(ReleaseDay, setReleaseDay) TEXT(ReleaseMonth, setReleaseMonth) \
    TEXT(ReleaseYear, setReleaseYear) TEXT(SubmissionDay, setSubmissionDay)                               \
    TEXT(SubmissionMonth, setSubmissionMonth) TEXT(SubmissionYear, setSubmissionYear)                     \
    TEXT(Bitrate, setBitrate) TEXT(FileSize, setFileSize) NUMBER(Live, setLive) TEXT(CatNr, setCatNr)     \
    TEXT(MusicFile, setMusicFile) TEXT(LyricsFile, setLyricsFile) TEXT(Lyrics, setLyrics)                 \
    TEXT(conditionString, setConditionString) TEXT(countryString, setCountryString)                       \
    TEXT(formatString, setFormatString) TEXT(labelString, setLabelString)                                 \
    TEXT(locationString, setLocationString) TEXT(packagingString, setPackagingString)                     \
    TEXT(sparsString, setSparsString) TEXT(storageDeviceString, setStorageDeviceString)                   \
    TEXT(slotString, setSlotString) TEXT(storeString, setStoreString)                                     \
    TEXT(albumLookup1String, setAlbumLookup1String) TEXT(albumLookup2String, setAlbumLookup2String)       \
    TEXT(trackLookup1String, setTrackLookup1String) TEXT(TrackText1, setTrackText1) TEXT(Notes, setNotes) \
    NUMBER(MyRating, setMyRating)

class CBMusicCollectibleWrapper : public CBObject
{
    CB_OBJECT(CBMusicCollectibleWrapper)
public:
    CBMusicCollectibleWrapper();
    ~CBMusicCollectibleWrapper() override;

    // Copies the values and user fields of the object and wraps it. False when the object is not
    // of the wrapper's level (the disc and track wrappers); the common values are copied anyway.
    // Child lists are neither built nor refilled.
    virtual bool setFromMusicCollectible(CBMusicCollectible* object);
    // Writes the values, user fields and level values to the wrapped object, then pushes the
    // children. Every absent child list of the subtree is built first, so the children are
    // copied before the parent's user-field removals reach them.
    void pushChangesToMusicCollectible();

    // ---- Values: a text or number may be absent, and absence is copied and written back ----

#define CB_WRAPPER_TEXT_ACCESSORS(Name, Setter)                     \
    const QString& Name() const { return m_values.Name; }          \
    void Setter(const QString& value) { m_values.Name = value; }
#define CB_WRAPPER_NUMBER_ACCESSORS(Name, Setter)                   \
    std::optional<int> Name() const { return m_values.Name; }      \
    void Setter(std::optional<int> value) { m_values.Name = value; }
    CB_WRAPPER_VALUES(CB_WRAPPER_TEXT_ACCESSORS, CB_WRAPPER_NUMBER_ACCESSORS)
#undef CB_WRAPPER_TEXT_ACCESSORS
#undef CB_WRAPPER_NUMBER_ACCESSORS

    CBMusicCollectible* MusicCollectible() const { return m_object; }
    void setMusicCollectible(CBMusicCollectible* object) { m_object = object; }
    // Texts by the field's meta key, in the forms the stored values parse back.
    const QMap<QString, QString>& userDefinedValues() const { return m_userDefinedValues; }
    void setUserDefinedValues(const QMap<QString, QString>& values) { m_userDefinedValues = values; }

    // The level in titles and messages: "Disc", "Header", "Track", "SubTrack".
    QString levelName() const;

    // ---- User fields, each keyed by meta key ----

    // The text, or a null text.
    QString getUserDefinedValueForMetaKey(const QString& metaKey) const;
    // An empty text is kept only where it replaces a non-empty one (so the push empties the value).
    void addUserDefinedValue(const QMap<QString, QString>& values);
    // ";"-joined names added to (removed from) a check list's names, in order, each once.
    void addCheckItems(const QMap<QString, QString>& names);
    void removeCheckItems(const QMap<QString, QString>& names);
    // The next push removes the stored value.
    void removeUserDefinedValuesForField(const QString& metaKey);

    // ---- Answered by the wrapped object (nothing without one) ----

    QString allArtistsString() const;
    QString allArtistsStringSort() const;
    QString allComposersString() const;
    QString allComposersStringSort() const;
    QString allCreditsString() const;
    QString allMusiciansString() const;
    QString allMusiciansStringSort() const;
    QString Length() const;
    void loadTransients();
    void unloadTransients();
    void processTransientChanges();
    bool prepareItemForBeginEdit();
    bool prepareItemForEndEdit();

    // ---- From the copies ----

    // LengthMins × 60 + LengthSecs, at least two digits.
    QString secs() const;
    // Whether something at or below the row plays from a linked file; the stored paths count,
    // not the copies.
    virtual bool isPlayableFromTop() const { return false; }
    // The number of tracks as text; raises "AbstractMethod" where a level has none.
    virtual QString tracksCount() const;

protected:
    // Builds every absent child list below, before a push writes anything.
    virtual void buildChildLists() {}
    // Writes this level, then pushes the children (whose lists are built).
    virtual void writeChanges();
    static void buildChild(CBMusicCollectibleWrapper* child) { child->buildChildLists(); }
    static void writeChild(CBMusicCollectibleWrapper* child) { child->writeChanges(); }

private:
    struct Values
    {
#define CB_WRAPPER_TEXT_MEMBER(Name, Setter) QString Name;
#define CB_WRAPPER_NUMBER_MEMBER(Name, Setter) std::optional<int> Name;
        CB_WRAPPER_VALUES(CB_WRAPPER_TEXT_MEMBER, CB_WRAPPER_NUMBER_MEMBER)
#undef CB_WRAPPER_TEXT_MEMBER
#undef CB_WRAPPER_NUMBER_MEMBER
    };
    Values m_values;
    CBMusicCollectible* m_object = nullptr;
    QMap<QString, QString> m_userDefinedValues;
};

// The relations a level passes straight through to its stored object while that object is of
// the level's class: a getter and four mutators each, effective at once.
#define CB_WRAPPER_RELATION(Class, Name)                 \
    QList<Class*> Name() const;                         \
    void add##Name##Object(Class* object);              \
    void remove##Name##Object(Class* object);           \
    void add##Name(const QList<Class*>& objects);       \
    void remove##Name(const QList<Class*>& objects);

template<class Level>
class CBLevelWrapper : public CBMusicCollectibleWrapper
{
public:
    // The wrapped object when it is of this level, else null.
    Level* level() const;
    CB_WRAPPER_RELATION(CBCredit, Credits)
    CB_WRAPPER_RELATION(CBLookupItemMusic, Studios)
    CB_WRAPPER_RELATION(CBLookupItemMusic, Genres)
    CB_WRAPPER_RELATION(CBMusician, Musicians)
    CB_WRAPPER_RELATION(CBArtist, Artists)
    CB_WRAPPER_RELATION(CBComposer, Composers)
    QString compositionsString() const;
};

class CBDiscWrapper : public CBLevelWrapper<CBDisc>
{
    CB_OBJECT(CBDiscWrapper)
public:
    CBDiscWrapper();
    ~CBDiscWrapper() override;

    // Also copies TOC, then the stored HexCddbID over the derived one, and TAVDiscID.
    bool setFromMusicCollectible(CBMusicCollectible* object) override;

    const QString& TOC() const { return m_TOC; }
    // Also sets HexCddbID, the disc ID of the text.
    void setTOC(const QString& toc);
    const QString& HexCddbID() const { return m_HexCddbID; }
    void setHexCddbID(const QString& id) { m_HexCddbID = id; }
    const QString& TAVDiscID() const { return m_TAVDiscID; }
    void setTAVDiscID(const QString& id) { m_TAVDiscID = id; }

    CB_WRAPPER_RELATION(CBHeader, Headers)
    CB_WRAPPER_RELATION(CBTrack, Tracks)

    // Built on the first call from the stored disc's headers / own tracks.
    const QList<CBHeaderWrapper*>& HeaderWrappers();
    const QList<CBTrackWrapper*>& TrackWrappers();
    // The edit screen's add and remove: the list takes (gives up) the wrapper and its back link.
    // The stored relation is the screen's to change.
    void appendHeaderWrapper(std::unique_ptr<CBHeaderWrapper> wrapper);
    void appendTrackWrapper(std::unique_ptr<CBTrackWrapper> wrapper);
    std::unique_ptr<CBHeaderWrapper> takeHeaderWrapper(CBHeaderWrapper* wrapper);
    std::unique_ptr<CBTrackWrapper> takeTrackWrapper(CBTrackWrapper* wrapper);

    // Moves the headers (with their tracks) / the tracks onto this disc, stored objects and
    // wrappers together. This list is built before the stored relation changes; a wrapper
    // without a parent is taken over by this list. Nothing unless this wraps a disc.
    void addHeaderWrappers(const QList<CBHeaderWrapper*>& headers);
    void addTrackWrappers(const QList<CBTrackWrapper*>& tracks);

    bool isPlayableFromTop() const override;
    // Its own tracks and those of its headers.
    QString tracksCount() const override;
    QString getPlaylist() const;
    CBAlbum* Album() const;

protected:
    void buildChildLists() override;
    void writeChanges() override;

private:
    QString m_TOC;
    QString m_HexCddbID;
    QString m_TAVDiscID;
    std::optional<QList<CBHeaderWrapper*>> m_headerWrappers;
    std::optional<QList<CBTrackWrapper*>> m_trackWrappers;
};

class CBHeaderWrapper : public CBLevelWrapper<CBHeader>
{
    CB_OBJECT(CBHeaderWrapper)
public:
    CBHeaderWrapper();
    ~CBHeaderWrapper() override;

    CBDiscWrapper* discWrapper() const { return m_discWrapper; }
    void setDiscWrapper(CBDiscWrapper* wrapper) { m_discWrapper = wrapper; }

    CB_WRAPPER_RELATION(CBTrack, Tracks)
    const QList<CBTrackWrapper*>& TrackWrappers();
    void appendTrackWrapper(std::unique_ptr<CBTrackWrapper> wrapper);
    std::unique_ptr<CBTrackWrapper> takeTrackWrapper(CBTrackWrapper* wrapper);
    // Moves the tracks under this header; as the disc's move.
    void addTrackWrappers(const QList<CBTrackWrapper*>& tracks);

    bool isPlayableFromTop() const override;
    QString tracksCount() const override;

protected:
    void buildChildLists() override;
    void writeChanges() override;

private:
    CBDiscWrapper* m_discWrapper = nullptr;
    std::optional<QList<CBTrackWrapper*>> m_trackWrappers;
};

class CBTrackWrapper : public CBLevelWrapper<CBTrack>
{
    CB_OBJECT(CBTrackWrapper)
public:
    CBTrackWrapper();
    ~CBTrackWrapper() override;

    // Also copies Offset.
    bool setFromMusicCollectible(CBMusicCollectible* object) override;

    const QString& Offset() const { return m_Offset; }
    void setOffset(const QString& offset) { m_Offset = offset; }
    // Exactly one is set while the wrapper hangs in the tree.
    CBDiscWrapper* discWrapper() const { return m_discWrapper; }
    void setDiscWrapper(CBDiscWrapper* wrapper) { m_discWrapper = wrapper; }
    CBHeaderWrapper* headerWrapper() const { return m_headerWrapper; }
    void setHeaderWrapper(CBHeaderWrapper* wrapper) { m_headerWrapper = wrapper; }

    CB_WRAPPER_RELATION(CBSubTrack, SubTracks)
    const QList<CBSubTrackWrapper*>& SubTrackWrappers();
    void appendSubTrackWrapper(std::unique_ptr<CBSubTrackWrapper> wrapper);
    std::unique_ptr<CBSubTrackWrapper> takeSubTrackWrapper(CBSubTrackWrapper* wrapper);
    void addSubTrackWrappers(const QList<CBSubTrackWrapper*>& subTracks);

    QString tracksCount() const override { return QStringLiteral("1"); }
    // The stored track's MusicFile, not the copy.
    bool isPlayableFromTop() const override;

protected:
    void buildChildLists() override;
    void writeChanges() override;

private:
    QString m_Offset;
    CBDiscWrapper* m_discWrapper = nullptr;
    CBHeaderWrapper* m_headerWrapper = nullptr;
    std::optional<QList<CBSubTrackWrapper*>> m_subTrackWrappers;
};

class CBSubTrackWrapper : public CBLevelWrapper<CBSubTrack>
{
    CB_OBJECT(CBSubTrackWrapper)
public:
    CBSubTrackWrapper();
    CBTrackWrapper* trackWrapper() const { return m_trackWrapper; }
    void setTrackWrapper(CBTrackWrapper* wrapper) { m_trackWrapper = wrapper; }

private:
    CBTrackWrapper* m_trackWrapper = nullptr;
};

#undef CB_WRAPPER_RELATION
