#pragma once

// Base of the five music levels (album, disc, header, track, sub-track). Each level entity
// declares the relationships below with inverses of its own; they are read here under one name.
//
// A level with no value of its own shows its parent's: sub-track → track → header, else disc →
// album. Keys a level does not define (user-field keys, relations only a parent has) are asked of
// the parent; an empty answer (nil, "", or a list without elements; the number 0 is a value) goes
// on up the tree.

#include "foundation/CBCollectible.h"

#include <QSet>
#include <array>
#include <memory>

class CBClass;
class CBPerson;
class CBUserDefinedField;

CB_STORED_DECLARE(CBAlbum)
CB_STORED_DECLARE(CBArtist)
CB_STORED_DECLARE(CBChorus)
CB_STORED_DECLARE(CBComposer)
CB_STORED_DECLARE(CBCompositionCollectible)
CB_STORED_DECLARE(CBConductor)
CB_STORED_DECLARE(CBCredit)
CB_STORED_DECLARE(CBLabel)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBMusicUserDefinedLookupItem)
CB_STORED_DECLARE(CBMusician)
CB_STORED_DECLARE(CBOrchestra)
CB_STORED_DECLARE(CBMusicCollectible)

// The texts a level shows of its own when it has them, else of the levels above it (a disc its
// album's, a header its disc's, a track its header's and then its disc's, a sub-track its
// track's). The album answers its own (CBAlbum::inheritedText).
#define CB_INHERITED_TEXTS(X)                                                                             \
    X(Artist) X(ArtistSort) X(ArtistFirstLetter) X(Chorus) X(ChorusSort) X(Composer) X(ComposerSort)      \
    X(Composition) X(CompositionSort) X(Conductor) X(ConductorSort) X(Engineer) X(EngineerSort) X(Format) \
    X(FormatSort) X(Genre) X(GenreSort) X(Label) X(LabelSort) X(Musician) X(MusicianSort) X(Orchestra)    \
    X(OrchestraSort) X(Producer) X(ProducerSort) X(Songwriter) X(SongwriterSort) X(Studio) X(StudioSort)  \
    X(UserCredit1) X(UserCredit1Sort) X(UserCredit2) X(UserCredit2Sort)

#define CB_INHERITED_TEXT_ENUMERATOR(Name) Name,
enum class CBInheritedText { CB_INHERITED_TEXTS(CB_INHERITED_TEXT_ENUMERATOR) };
#undef CB_INHERITED_TEXT_ENUMERATOR

// What a disc, header, track or sub-track gives its album's search text, as plain values: taken
// from the level's objects, or read from the store's rows when every text is rebuilt.
struct CBLevelSearchValues
{
    QString title;
    // Tracks and sub-tracks only.
    QString subTitle;
    QString labelName;
    // The persons of its roles of every kind and its compositions, by their display names.
    QStringList names;
    QStringList userFieldTexts;
    // Each non-empty value once.
    void addTo(QSet<QString>& texts) const;
};

class CBMusicCollectible : public CBCollectible
{
    CB_OBJECT(CBMusicCollectible)
public:
    // The table view type of discs, headers, tracks and sub-tracks (the track list).
    static constexpr int kTrackListTableViewType = 8;

    CB_STRING_ATTRIBUTE(SubTitle)
    CB_INT_ATTRIBUTE(BPM)
    CB_INT_ATTRIBUTE(Position)
    CB_INT_ATTRIBUTE(Rank)
    CB_INT_ATTRIBUTE(OriginalOrder)
    CB_INT_ATTRIBUTE(NrTracks)
    CB_STRING_ATTRIBUTE(ReleaseYear)
    CB_STRING_ATTRIBUTE(ReleaseMonth)
    CB_STRING_ATTRIBUTE(ReleaseDay)
    CB_STRING_ATTRIBUTE(RecordingYear)
    CB_STRING_ATTRIBUTE(RecordingMonth)
    CB_STRING_ATTRIBUTE(RecordingDay)
    CB_STRING_ATTRIBUTE(SubmissionYear)
    CB_STRING_ATTRIBUTE(SubmissionMonth)
    CB_STRING_ATTRIBUTE(SubmissionDay)
    CB_STRING_ATTRIBUTE(CatNr)
    CB_STRING_ATTRIBUTE(Bitrate)
    CB_STRING_ATTRIBUTE(FileSize)
    CB_INT_ATTRIBUTE(Live)
    CB_STRING_ATTRIBUTE(Lyrics)
    CB_STRING_ATTRIBUTE(LyricsFile)
    CB_STRING_ATTRIBUTE(MusicFile)
    CB_STRING_ATTRIBUTE(TrackText1)
    CB_TO_MANY(CBArtist, Artists)
    CB_TO_MANY(CBComposer, Composers)
    CB_TO_MANY(CBMusician, Musicians)
    CB_TO_MANY(CBConductor, Conductors)
    CB_TO_MANY(CBOrchestra, Orchestras)
    CB_TO_MANY(CBChorus, Choruses)
    CB_TO_MANY(CBCredit, Credits)
    CB_TO_MANY(CBCompositionCollectible, Compositions)
    CB_TO_MANY(CBLookupItemMusic, Genres)
    CB_TO_MANY(CBLookupItemMusic, Studios)
    CB_TO_MANY(CBMusicUserDefinedLookupItem, UserDefinedLookupItem)
    CB_TO_ONE(CBLabel, Label)
    CB_TO_ONE(CBLookupItemMusic, TrackLookup1)

    // ---- Relations every level answers; the base raises "AbstractMethod" ----
    // (CB_MUSIC_LEVEL_RELATIONS below gives a level its own relations.)

    virtual QList<CBArtist*> getMusicArtists() const;
    virtual QList<CBComposer*> getMusicComposers() const;
    virtual QList<CBCredit*> getMusicCredits() const;
    virtual QList<CBLookupItemMusic*> getMusicGenres() const;
    virtual QList<CBMusician*> getMusicMusicians() const;
    virtual QList<CBLookupItemMusic*> getMusicStudios() const;
    virtual QList<CBConductor*> getMusicConductors() const;
    virtual QList<CBOrchestra*> getMusicOrchestras() const;
    virtual QList<CBChorus*> getMusicChoruses() const;
    virtual QList<CBCompositionCollectible*> getMusicCompositions() const;
    virtual CBLabel* getMusicLabel() const;
    // The level's own roles when it has any, else those of its parent (each level says which).
    virtual QList<CBArtist*> getInheritedMusicArtists() const;
    // The artists the level shows when it has none of its own (its parent's, each level says
    // which); none for the album.
    virtual QList<CBArtist*> artistsShownFromParent() const { return {}; }
    // A collection file lists every level's shown artists, inherited ones too: read back, a
    // level whose artists only repeat what it would show anyway gets none of its own again. From
    // the level down through its children, so each compares with its restored parent.
    void dropArtistsRepeatingParent();
    // Roles the running pass of XML rows made on this level: they are not people the level
    // already had, so a load that keeps existing values still takes every person of the list.
    void noteRoleFromThisLoad(const CBItem* role) { m_rolesFromThisLoad.insert(role); }
    bool isRoleFromThisLoad(const CBItem* role) const { return m_rolesFromThisLoad.contains(role); }
    void xmlRowsWillApply() override { m_rolesFromThisLoad.clear(); }
    void xmlRowsDidApply() override { m_rolesFromThisLoad.clear(); }
    virtual QList<CBComposer*> getInheritedMusicComposers() const;
    // The number of tracks as text.
    virtual QString tracksCount() const;

    // ---- Base answers the levels replace ----

    // The level's album (the album itself); nullptr when it cannot be reached.
    virtual CBAlbum* getAlbum() const;
    virtual int getNumberTracks() const { return 0; }
    // The text "0" here; levels with tracks answer them.
    virtual QVariant allTracks() const;
    virtual QString header() const;
    virtual QString TOC() const { return {}; }
    virtual QString SlotColumn() const { return {}; }
    virtual std::optional<QStringList> musicFiles() const { return std::nullopt; }
    virtual bool isPlayableFromTop() const { return false; }
    // MusicFile; nil when it is empty.
    virtual QString getPlaylist() const;
    QString generateSearchField() const override;
    // Where a level's element sits in XML loaded into it.
    QString itemXPath() const override;
    // Clears the display-name fields only.
    void unloadTransients() override;

    // ---- Value inheritance ----

    // Keys "Album <user-field key>" read the album's user field; any other key the level lacks is
    // asked of the parent while the answer is empty. Never raises.
    QVariant valueForUndefinedKey(const QString& key) const override;
    static bool isEmptyValue(const QVariant& value);
    // The text form of the level's value of the field, else its parent's inherited text.
    QString getInheritedUDFStringValueForField(const CBUserDefinedField* field) const;
    // The non-empty inherited texts of every user field of the collection that applies to the level.
    void addInheritedUDFSearchFieldsToSet(QSet<QString>& texts) const;

    // ---- Dates (each part is text; its integer value counts, 0 when it holds none) ----

    // Local midnight of year, month and day; nil when a part is 0 or the calendar has no such day.
    QDateTime releaseDate() const;
    // Day and month given: that day (year 0 when no year); else year and month: the first of that
    // month; else nil.
    QDateTime recordingDate() const;
    QString releaseDateString() const;
    // A level without any recording part shows its album's recording date.
    QString recordingDateString() const;
    // "year-month-day" without leading zeros; a level without any release part sorts by its
    // album's release.
    QString releaseDateSortString() const;
    QString recordingDateSortString() const;

    // ---- Lengths (minutes and seconds stored as "%02i" texts) ----

    virtual QString LengthMins() const;
    virtual QString LengthSecs() const;
    // The stored pair as numbers, what a track's LengthMins and LengthSecs read back as: sums
    // over many tracks add these rather than format and parse each text.
    int storedLengthMinutes() const;
    int storedLengthSeconds() const;
    // Stores "%02i" of the value's integer value (nil or a text without a number stores "00").
    void setLengthMins(const QVariant& minutes);
    void setLengthSecs(const QVariant& seconds);
    void setLengthFromSecs(const QVariant& totalSeconds);
    // "mm:ss" with seconds beyond 59 carried into the minutes.
    virtual QString Length() const;
    // Total seconds with at least two digits ("05").
    QString secs() const;
    // Total seconds as a plain number ("5").
    QString SecsFromLength() const;
    QString discIndex() const;

    // ---- Edit state of the user fields ----

    // The first preparation keeps the blob for a cancel and allows the rollback; false (and no
    // change) when the level is already prepared.
    bool prepareItemForBeginEdit() override;
    void commitUDFEdits() { m_allowRollback = false; }
    // Cancel: a level below the album whose rollback is allowed puts back the blob kept when its
    // edit began and reloads its values; the album keeps its own. Then the levels below.
    virtual void rollBackUDFEdits();
    const QString& prevUDFXML() const { return m_prevUDFXML; }
    void setPrevUDFXML(const QString& blob) { m_prevUDFXML = blob; }
    bool allowRollback() const { return m_allowRollback; }
    void setAllowRollback(bool allow) { m_allowRollback = allow; }

    // Moves the old fixed track pick list and text (TrackLookup1, TrackText1) into user fields
    // named by the labels "151" and "150" of the field-label dictionary (or nil), then has each
    // level below load its blob and do the same. Nothing on albums.
    void migrateOldUserFields(const QVariant& fieldLabels) override;

    // ---- Text forms (CBMusicCollectibleText.cpp) ----
    // Persons' shown names (last name first when the user asks) by Rank, joined by "; "; persons
    // without a display name are left out. The musicians read "Name(Instrument);Name".
    QString allArtistsString() const;
    QString allComposersString() const;
    QString allConductorsString() const;
    QString allOrchestrasString() const;
    QString allChorusesString() const;
    QString allCompositionsString() const;
    QString allMusiciansString() const;
    // Sort names, persons without one left out: composers and musicians by Rank, the others in
    // the sets' own order (by Rank too on a level that sortsEveryRoleByRank).
    QString allComposersStringSort() const;
    QString allConductorsStringSort() const;
    QString allOrchestrasStringSort() const;
    QString allChorusesStringSort() const;
    QString allMusiciansStringSort() const;
    QString allCompositionsStringSort() const;
    // The level's own artists by the name persons sort on (display or sort name, as the user sets).
    QString allArtistsStringSort() const;
    QString allArtistsStringWithoutSwapping() const;
    QString allComposersStringWithoutSwapping() const;
    // The distinct named persons of the inherited artists, by Rank.
    QList<CBPerson*> allArtistsArray() const;
    // First letters of their last names (else shown names), joined by "; ".
    QString allArtistsFirstLetterString() const;
    QString alphabetBarFirstLetter() const override;
    QString composerStringSort() const;
    QString composerString() const;
    QString musicianString() const;
    QString musicianStringSort() const;
    // Pick-list values (and the distinct persons or compositions of roles) by sort name.
    QString genresString() const;
    QString genresStringSort() const;
    QString studiosString() const;
    QString studiosStringSort() const;
    QString compositionsString() const;
    QString compositionsStringSort() const;
    QString conductorsString() const;
    QString conductorsStringSort() const;
    QString orchestrasString() const;
    QString orchestrasStringSort() const;
    QString chorusesString() const;
    QString chorusesStringSort() const;
    // The level's own searchable texts, each non-empty one once: title, label, the persons of every
    // role set, compositions and user-field values. The album gathers them level by level.
    virtual void addSearchFieldsToSet(QSet<QString>& texts) const;
    // Those values (no subtitle: the album's text takes that of tracks and sub-tracks only).
    CBLevelSearchValues searchValues() const;
    // "" in place of nil, for list titles.
    QString theTitle() const;
    QString theArtists() const;
    QString theComposers() const;
    // "(1999)", or "".
    QString theReleaseYear() const;
    // "Who - Title (mm:ss)" or "Title - Who (mm:ss)" (kPreferencesDisplayFormatForTracksDiscs);
    // composers stand before artists; "Title (mm:ss)" without either.
    QString outlineTitle() const override;
    // Position above 0 as a plain number, else "".
    QString positionString() const;

    // ---- Credits by role (0 all, 1 engineer, 2 producer, 3 songwriter, 4 and 5 the user's) ----

    // The level's credits of the role (every credit for 0) by Rank: the persons' shown names
    // (creditedName) of persons with a display name, or the sort names of persons with one,
    // joined by "; ".
    QString creditStringWithRoleID(int roleID) const;
    QString creditStringSortWithRoleID(int roleID) const;
    QString allCreditsString() const { return creditStringWithRoleID(0); }
    QString allCreditsStringSort() const { return creditStringSortWithRoleID(0); }
    QString engineerString() const { return creditStringWithRoleID(1); }
    QString engineerStringSort() const { return creditStringSortWithRoleID(1); }
    QString producerString() const { return creditStringWithRoleID(2); }
    QString producerStringSort() const { return creditStringSortWithRoleID(2); }
    QString songwriterString() const { return creditStringWithRoleID(3); }
    QString songwriterStringSort() const { return creditStringSortWithRoleID(3); }
    QString userCredit1String() const { return creditStringWithRoleID(4); }
    QString userCredit1StringSort() const { return creditStringSortWithRoleID(4); }
    QString userCredit2String() const { return creditStringWithRoleID(5); }
    QString userCredit2StringSort() const { return creditStringSortWithRoleID(5); }

    // ---- Inherited texts (CB_INHERITED_TEXTS) ----

    // Below the album: the first non-empty own text of the level and the levels above it, up to
    // the album; "" when there is none. The album answers its own.
    virtual QString inheritedText(CBInheritedText which) const;
#define CB_INHERITED_TEXT_GETTER(Name) \
    QString inherited##Name() const { return inheritedText(CBInheritedText::Name); }
    CB_INHERITED_TEXTS(CB_INHERITED_TEXT_GETTER)
#undef CB_INHERITED_TEXT_GETTER
    // The member of that name ("inheritedArtist", ..., or "allStorageDevicesString"); "" for others.
    QString inheritedValue(const QString& member) const;
    // The storage device names of the level's disc (the parent's answer; "" without a disc).
    virtual QString allStorageDevicesString() const;

    // Their keys, for the class record.
    static void registerTextForms(CBClass& cls);
    // The keys of the credits of one role (engineerString ... userCredit2StringSort), for the
    // records of the levels that answer them: every level but the sub-track.
    static void registerRoleCreditTexts(CBClass& cls);

    // ---- Collection-file block and copies (CBMusicCollectibleExport.cpp) ----

    // The elements every level writes first inside its own element, with no element around them:
    // user-defined values, number, position, index, titles, notes, rating, BPM, dates, the person
    // and pick-list lists, label, audio file, compositions, artist first letter, live and the
    // remaining texts. Each level appends its own elements after them.
    using CBCollectible::exportXMLToString;
    void exportXMLToString(QString& exportString) const override;
    // A new level in the context with the collectible's copy of the source and the music values
    // set again through their setters (lengths come out normalised), transients loaded. Roles,
    // pick-list values and child levels are each level's own copy's work.
    static CBMusicCollectible* duplicate(CBMusicCollectible* source, CBManagedObjectContext* context);
    // "<details>" with each level's own element inside a "detail" element whose type is its kind
    // ("disc", "header", "track", "subtrack"), in the order given; nothing without levels.
    template<class Level>
    static void exportDetails(QString& exportString, const QList<Level*>& levels)
    {
        exportDetailElements(exportString, QList<const CBMusicCollectible*>(levels.begin(), levels.end()));
    }
    static void exportDetailElements(QString& exportString, const QList<const CBMusicCollectible*>& levels);
    // "<length>" ("mm:ss") and "<lengthsecs>" (total seconds), each in CDATA: the length as the
    // track list's levels write it and their rows read it back.
    void exportLengthElements(QString& exportString) const;
    // A level below the album is shown as its album: the album's document; null without one.
    QString detailsDocument(const CBDetailsTemplate& variant) const override;
    static void registerExport(CBClass& cls);
    // Registers the level's copy as the class operation "duplicate:inContext:" (source, context).
    using CopyFunction = CBMusicCollectible* (*)(CBMusicCollectible* source, CBManagedObjectContext* context);
    static void registerCopy(CBClass& cls, CopyFunction copy);
    template<class Level>
    static void registerCopy(CBClass& cls)
    {
        registerCopy(cls, [](CBMusicCollectible* source, CBManagedObjectContext* context) -> CBMusicCollectible* {
            auto* level = dynamic_cast<Level*>(source);
            return level ? Level::duplicate(level, context) : nullptr;
        });
    }

    // ---- Display names of the level's to-one pick-list values, for editing and lists ----

#define CB_MUSIC_DISPLAY_NAME(Getter, Setter, Index)                                    \
    const QString& Getter() const                                                      \
    {                                                                                  \
        resolveDisplayNames();                                                         \
        return displayName(Index);                                                     \
    }                                                                                  \
    void Setter(const QString& name)                                                   \
    {                                                                                  \
        resolveDisplayNames();                                                         \
        setDisplayName(Index, name);                                                   \
    }
    CB_MUSIC_DISPLAY_NAME(conditionString, setConditionString, 0)
    CB_MUSIC_DISPLAY_NAME(mediaConditionString, setMediaConditionString, 1)
    CB_MUSIC_DISPLAY_NAME(countryString, setCountryString, 2)
    CB_MUSIC_DISPLAY_NAME(formatString, setFormatString, 3)
    CB_MUSIC_DISPLAY_NAME(labelString, setLabelString, 4)
    CB_MUSIC_DISPLAY_NAME(locationString, setLocationString, 5)
    CB_MUSIC_DISPLAY_NAME(packagingString, setPackagingString, 6)
    CB_MUSIC_DISPLAY_NAME(sparsString, setSparsString, 7)
    CB_MUSIC_DISPLAY_NAME(storageDeviceString, setStorageDeviceString, 8)
    CB_MUSIC_DISPLAY_NAME(slotString, setSlotString, 9)
    CB_MUSIC_DISPLAY_NAME(storeString, setStoreString, 10)
    CB_MUSIC_DISPLAY_NAME(albumLookup1String, setAlbumLookup1String, 11)
    CB_MUSIC_DISPLAY_NAME(albumLookup2String, setAlbumLookup2String, 12)
    CB_MUSIC_DISPLAY_NAME(trackLookup1String, setTrackLookup1String, 13)
#undef CB_MUSIC_DISPLAY_NAME

    // ---- Loading from XML (CBMusicCollectibleLoading.cpp) ----
    // Row handlers take the row's node, or null when the loader passes none. Texts are read with
    // their entities decoded.

    // The text as total seconds: LengthMins and LengthSecs replaced. Nothing without a node.
    void parseLength(_xmlNode* node);
    // Live from the "boolvalue" attribute's number: 0 without node, attribute or number.
    void parseLive(_xmlNode* node);
    // The notes as typed, which the collection file writes beside their display form: they
    // replace what the display form gave. Nothing without a node.
    void parseNotesText(_xmlNode* node);
    // The text as this level's value of the track-list user field of that name: a pick list for
    // the lookups, a text for the texts.
    void parseTrackLookup1(_xmlNode* node);
    void parseTrackLookup2(_xmlNode* node);
    void parseTrackText1(_xmlNode* node);
    void parseTrackText2(_xmlNode* node);
    // The node's text as the level's value of the user field of that name and type, applying to
    // the level's list (the field is made when the collection has none); nothing without a node.
    void setUserFieldFromXMLNode(_xmlNode* node, const QString& fieldName, int fieldType);

    // Element handlers: what one element describes, for the level to add to its set; nullptr for
    // nothing to add. Pick-list values are found or created by the text of the element's last
    // "displayname" child (exactly); studios, extras and sounds only while overriding.
    CBLookupItemMusic* parsedGenre(_xmlNode* element);
    CBLookupItemMusic* parsedStudios(_xmlNode* element);
    CBLookupItemMusic* parsedExtras(_xmlNode* element);
    CBLookupItemMusic* parsedSound(_xmlNode* element);
    CBLookupItemMusic* parsedSounds(_xmlNode* element);
    // A new composition link or role with the rank given, its composition or person found or
    // created from the element (load contexts 31 and 35); only while overriding.
    CBCompositionCollectible* parsedComposition(_xmlNode* element, int rank);
    CBOrchestra* parsedOrchestra(_xmlNode* element, int rank);
    CBChorus* parsedChorus(_xmlNode* element, int rank);
    CBConductor* parsedConductor(_xmlNode* element, int rank);
    // A new role ranked after the existing ones. A level that has named persons keeps them unless
    // overriding; a person whose display name equals one of theirs, letter case ignored, gets no
    // second role (the person found or created for it stays). Musicians and credits read their
    // person from the last "person" child; the musician takes the instrument named by
    // "instrument/displayname", the credit the role of its last "roleid" (an unknown one is
    // logged and skipped), and a credit's name is compared with every credit, whatever the role.
    CBArtist* parsedArtists(_xmlNode* element, const QList<CBArtist*>& existing);
    CBComposer* parsedComposers(_xmlNode* element, const QList<CBComposer*>& existing);
    CBMusician* parsedMusicians(_xmlNode* element, const QList<CBMusician*>& existing);
    CBCredit* parsedCredits(_xmlNode* element, const QList<CBCredit*>& existing);

    // The level handlers the rows name: each adds the element handler's answer to the level's set
    // (compositions ranked after the highest link, the other roles after those present).
    // Genres: a level that has some keeps them unless overriding; else each "genre" child is added.
    virtual void parseGenres(_xmlNode* element);
    void parseGenre(_xmlNode* element);
    void parseStudios(_xmlNode* element);
    void parseComposition(_xmlNode* element);
    void parseOrchestra(_xmlNode* element);
    void parseChorus(_xmlNode* element);
    void parseConductor(_xmlNode* element);
    void parseArtists(_xmlNode* element);
    void parseComposers(_xmlNode* element);
    void parseMusicians(_xmlNode* element);
    void parseCredits(_xmlNode* element);
    // The owner from its whole element (name parts, sort name, address), found or made as any
    // person is; an element without a display name changes nothing.
    void parseOwner(_xmlNode* element);
    // Their selectors, for the class record.
    static void registerLoading(CBClass& cls);

protected:
    // Fields that join the artists' or composers' names read those roles and their persons.
    void readAheadForKeyPathOfItems(const QList<CBManagedObject*>& items, const QString& keyPath) const override;
    // The level's own text of an inherited member: its joined persons, pick-list values or credits
    // of a role, the names of its label and of its format (stored on albums and discs only), or
    // firstLetter.
    QString ownInheritedText(CBInheritedText which) const;
    // How credits name their persons: as the user orders names (DisplayNameOrFirstLastName).
    virtual QString creditedName(const CBPerson* person) const;
    // Whether the level's own credits of one role stand before its parent's in the inherited texts.
    virtual bool hasOwnRoleCreditTexts() const { return true; }
    // Whether conductors, orchestras and choruses sort by Rank as well.
    virtual bool sortsEveryRoleByRank() const { return false; }
    // The level asked when this one has no value; nullptr for the album and for a missing parent.
    virtual CBMusicCollectible* parentLevel() const { return nullptr; }
    // The album: the top of the tree, which answers its own value, empty or not.
    virtual bool isTopLevel() const { return false; }
    // The levels directly below, in the order the user-field operations visit them.
    virtual QList<CBMusicCollectible*> childLevels() const { return {}; }
    template<class... Level>
    static QList<CBMusicCollectible*> levelList(const QList<Level*>&... lists)
    {
        QList<CBMusicCollectible*> all;
        (all.append(QList<CBMusicCollectible*>(lists.begin(), lists.end())), ...);
        return all;
    }
    // The own roles when there are any, else the parent's set (nothing without a parent).
    template<class Role>
    static QList<Role*> ownElse(const QList<Role*>& own, const CBMusicCollectible* parent,
                                QList<Role*> (CBMusicCollectible::*parentSet)() const)
    {
        return own.isEmpty() && parent ? (parent->*parentSet)() : own;
    }

    // loadTransients reads the display names from the pick-list values (loadDisplayNames, through
    // the setters); for a waking level only when one is first asked for (a folder tree wakes
    // thousands of levels and shows none of these names).
    void loadOrDeferDisplayNames()
    {
        m_displayNamesDeferred = true;
        if (!isLoadingTransientsOnWake())
            resolveDisplayNames();
    }
    virtual void loadDisplayNames() {}
    void resolveDisplayNames() const
    {
        if (m_displayNamesDeferred) {
            m_displayNamesDeferred = false;
            const_cast<CBMusicCollectible*>(this)->loadDisplayNames();
        }
    }

private:
    // Made when a name is first set: a level that never shows one carries a pointer, not 14 texts.
    const QString& displayName(size_t index) const;
    void setDisplayName(size_t index, const QString& name);
    std::unique_ptr<std::array<QString, 14>> m_displayNames;
    mutable bool m_displayNamesDeferred = false;
    QSet<const CBItem*> m_rolesFromThisLoad;
    QString m_prevUDFXML;
    bool m_allowRollback = false;
};

// In a level's class body: the level answers its own relations.
#define CB_MUSIC_LEVEL_RELATIONS                                                                          \
    QList<CBArtist*> getMusicArtists() const override { return Artists(); }                              \
    QList<CBComposer*> getMusicComposers() const override { return Composers(); }                        \
    QList<CBCredit*> getMusicCredits() const override { return Credits(); }                              \
    QList<CBLookupItemMusic*> getMusicGenres() const override { return Genres(); }                       \
    QList<CBMusician*> getMusicMusicians() const override { return Musicians(); }                        \
    QList<CBLookupItemMusic*> getMusicStudios() const override { return Studios(); }                     \
    QList<CBConductor*> getMusicConductors() const override { return Conductors(); }                     \
    QList<CBOrchestra*> getMusicOrchestras() const override { return Orchestras(); }                     \
    QList<CBChorus*> getMusicChoruses() const override { return Choruses(); }                            \
    QList<CBCompositionCollectible*> getMusicCompositions() const override { return Compositions(); }    \
    CBLabel* getMusicLabel() const override { return Label(); }
