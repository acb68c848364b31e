#pragma once

// An album, the top music level: what the lists, folders, templates, searches and the levels
// below read from it by key. Its texts are in CBAlbumText.cpp, its search text, icon and folder
// node in CBAlbumPresentation.cpp.

#include "model/CBMusicCollectible.h"

#include <QHash>
#include <memory>

struct CBMusicSearchRequest;

CB_STORED_DECLARE(CBArtistPerson)
CB_STORED_DECLARE(CBBoxset)
CB_STORED_DECLARE(CBChorusPerson)
CB_STORED_DECLARE(CBComposerPerson)
CB_STORED_DECLARE(CBComposition)
CB_STORED_DECLARE(CBConductorPerson)
CB_STORED_DECLARE(CBCreditPerson)
CB_STORED_DECLARE(CBDisc)
CB_STORED_DECLARE(CBLinkAlbum)
CB_STORED_DECLARE(CBLookupItemBoxset)
CB_STORED_DECLARE(CBLookupItemMusic)
CB_STORED_DECLARE(CBOrchestraPerson)
CB_STORED_DECLARE(CBStorageDevice)
CB_STORED_DECLARE(CBAlbum)

class CBAlbum : public CBMusicCollectible
{
    CB_OBJECT(CBAlbum)
public:
    CB_STRING_ATTRIBUTE(UPC)
    CB_STRING_ATTRIBUTE(TourName)
    CB_BOOL_ATTRIBUTE(Rare)
    CB_INT_ATTRIBUTE(RPM)
    CB_DOUBLE_ATTRIBUTE(VinylWeight)
    CB_STRING_ATTRIBUTE(OrigReleaseYear)
    CB_STRING_ATTRIBUTE(OrigReleaseMonth)
    CB_STRING_ATTRIBUTE(OrigReleaseDay)
    CB_INT_ATTRIBUTE(NrDiscs)
    CB_INT_ATTRIBUTE(DiscIndex)
    CB_STRING_ATTRIBUTE(ThumbFilePath)
    CB_STRING_ATTRIBUTE(ArtistFirstLetter)
    CB_STRING_ATTRIBUTE(Backdrop)
    CB_TO_MANY(CBDisc, Discs)
    CB_TO_MANY(CBLinkAlbum, LocalLinks)
    CB_TO_MANY(CBLinkAlbum, OnlineLinks)
    CB_TO_MANY(CBLookupItemMusic, Extras)
    CB_TO_MANY(CBLookupItemMusic, Sounds)
    CB_TO_ONE(CBLookupItemMusic, Country)
    CB_TO_ONE(CBLookupItemBoxset, Condition)
    CB_TO_ONE(CBLookupItemBoxset, MediaCondition)
    CB_TO_ONE(CBLookupItemMusic, Location)
    CB_TO_ONE(CBLookupItemBoxset, Store)
    CB_TO_ONE(CBLookupItemMusic, Packaging)
    CB_TO_ONE(CBLookupItemMusic, Spars)
    CB_TO_ONE(CBLookupItemMusic, VinylColor)
    CB_TO_ONE(CBBoxset, Boxset)
    CB_TO_ONE(CBLookupItemMusic, AlbumLookup1)
    CB_TO_ONE(CBLookupItemMusic, AlbumLookup2)
    CB_TO_ONE(CBLookupItemMusic, Format)

    CB_MUSIC_LEVEL_RELATIONS
    // Its own roles, possibly none.
    QList<CBArtist*> getInheritedMusicArtists() const override { return Artists(); }
    QList<CBComposer*> getInheritedMusicComposers() const override { return Composers(); }
    CBAlbum* getAlbum() const override { return const_cast<CBAlbum*>(this); }

    // ---- Display names of its pick-list values, for editing and lists ----

    const QString& boxsetString() const
    {
        resolveDisplayNames();
        return m_boxsetString;
    }
    void setBoxsetString(const QString& name)
    {
        resolveDisplayNames();
        m_boxsetString = name;
    }
    const QString& vinylColorString() const
    {
        resolveDisplayNames();
        return m_vinylColorString;
    }
    void setVinylColorString(const QString& name)
    {
        resolveDisplayNames();
        m_vinylColorString = name;
    }
    // The fourteen display names from the values they stand for (null for an unset value).
    void loadTransients() override;
    void unloadTransients() override;
    void loadDisplayNames() override;
    QStringList keyPathsNeedsObserving() const override;
    // The base's defaults, then today as purchase date when kFieldDefaultSetPurchaseDate is on.
    void setFieldDefaults() override;
    // The default purchase price: the text's integer value, fractions dropped, 0 for no number.
    void setPrice(const QVariant& price);

    // ---- Identity, discs and linking ----

    // Empty, or exactly "Untitled Album".
    bool isUntitled() const override;
    QString getBarcode() const override { return UPC(); }
    // Nil is ignored.
    void setBarcode(const QString& barcode) override;
    int numberOfDiscs() const;
    // The disc with the smallest Rank; nullptr without discs.
    CBDisc* discWithLowestRank() const;
    // Ranks 1..n in the present Rank order.
    void reorderDiscs();
    QList<CBDisc*> discsByRank() const;
    QList<CBManagedObject*> children() const override;
    int childrenCount() const override;
    bool isLeafNode() const override;
    // An online id on the album and on its first disc (none of "", "0" and the never-link "-999").
    bool isLinked() const override;
    // Unless linked: "-999" on the album and every disc.
    void neverAskAboutLinking() override;
    // The album, a disc or a track directly on a disc has unsaved changes.
    bool hasBeenChanged() const override;
    // The first disc's device in set order (not Rank); nullptr without discs.
    CBStorageDevice* StorageDevice() const;
    // The online lookup's search for the album: generateSearchWithDisc of the lowest-ranked disc;
    // null while the lookup is absent.
    std::unique_ptr<CBObject> generateSearch() const;
    std::unique_ptr<CBObject> generateSearchWithDisc(const CBDisc* disc) const;
    // What that search is asked: the album's texts and the given disc's online id.
    CBMusicSearchRequest searchRequestWithDisc(const CBDisc* disc) const;
    // The discs' slot names (set order, discs without one skipped) joined by ";"; "" when none.
    QString Slot() const;
    QString SlotColumn() const override { return Slot(); }
    std::optional<QStringList> musicFiles() const override;
    bool isPlayableFromTop() const override;
    // The discs' playlists one after the other.
    QString getPlaylist() const override;

    // ---- Lengths and counts, summed over the discs ----

    // 60 × the minutes summed + the seconds summed.
    int getTotalLengthSecs() const;
    QString LengthMins() const override;
    QString LengthSecs() const override;
    // "mm:ss " (with the blank) of the summed minutes and seconds, whole minutes carried out of
    // the seconds.
    QString Length() const override;
    // All tracks of all its discs.
    QString tracksCount() const override;
    int getNumberTracks() const override;
    // The tracks directly on the discs, not those under headers.
    QVariant allTracks() const override;

    // ---- Release values ----

    // "N/A", "33 ⅓", "45", "78" for 0 to 3; "" for anything else.
    QString rpmString() const;
    // Local midnight when year, month and day are all given and the day exists; else invalid.
    QDateTime origReleaseDate() const;
    QString origReleaseDateString() const;
    // "year-month-day" with 0 for a missing part.
    QString origReleaseDateSortString() const;
    // The release date's <year>, <month>, <day>, <date> fragment.
    QString xmlReleaseDate() const;

    // ---- Pick-list texts (CBAlbumText.cpp) ----

    QString extrasString() const;
    QString extrasStringSort() const;
    QString soundString() const;
    QString soundStringSort() const;
    // Every disc's device name followed by ";".
    QString allStorageDevicesString() const override;
    // The first character of allArtistsStringSort; null without artists.
    QString firstLetter() const override;
    // Null without artists (its one caller only tests for that).
    QString artistStringWithoutSemiColon() const;
    // "Title - Who (Year)" or "Who - Title (Year)" (kPreferencesDisplayFormatForAlbums); composers
    // stand before artists; without a year the text ends in a blank.
    QString outlineTitle() const override;

    // ---- Links: URLs by Rank, links without one left out, joined by "; " ----

    QString allLinks() const;
    QString allOnlineLinks() const { return allLinks(); }
    // The local links of the type; all of them for a type below 0.
    QString filesWithTypeID(int typeID) const;
    QString allFiles() const { return filesWithTypeID(-1); }
    QString imageFiles() const { return filesWithTypeID(1); }
    QString movieFiles() const { return filesWithTypeID(2); }
    QString playlistFiles() const { return filesWithTypeID(7); }
    QString otherFiles() const { return filesWithTypeID(0); }

    // ---- Values the levels below inherit: the album answers its own ----

    // Its own text of the member, except: its choruses, compositions, conductors and orchestras as
    // pick-list joins (conductorsString ...), its composers as composerString, and the display-name
    // fields of its format and label (formatString, labelString).
    QString inheritedText(CBInheritedText which) const override;

    // ---- Search text, images, folder node, cover search (CBAlbumPresentation.cpp) ----

    // Its own texts, its pick-list values and persons, every level below it and its links, each
    // distinct non-empty text once, one a line.
    QString generateSearchField() const override;
    // updateSearchField with the texts beyond the album's own row given (its pick-list values,
    // roles, links and levels), as CBAlbumSearchTextRows reads them, in place of the objects.
    void updateSearchFieldWithRelatedTexts(const QSet<QString>& relatedTexts);
    // The bundle image for the format's sort name.
    QString defaultItemSmallIconName() const;
    // The format's own image when it has one, else the bundle image named for the format.
    QVariant defaultItemSmallIcon() const override;
    // The front cover's file when it exists, else the bundle's "mainitem.png".
    QString imageRepresentation() const;
    // Null without a backdrop; a bare file name lies in the collection's image folder.
    QString backdropImageLocation() const;
    // The collectible's node with one child per disc by Rank.
    void folderize(CBFolderNode* folder, const QStringList& structure) override;
    // "artist", "title" and "barcode" (not ticked).
    QVariant getImageKeywords() const override;
    QVariant getAdditionalKeywords() const override { return {}; }
    // "tavalbumid" and the first disc's "tavdiscid".
    QVariant getImageParams() const override;
    // As above, then "title", "artist" and "barcode".
    QVariant getNotificationParams() const override;

    // ---- Loading from lookup replies and the collection file (CBAlbumLoading.cpp) ----

    // The rows of a load less what the download preferences leave out (each unless its setting
    // is 1): the front cover element, the back cover when a wrap-around cover makes it needless
    // (kSearchPreferencesDownloadBackCover 2, or 1 and the wrap-around cover is not "yes"), the
    // price rows, the genre row, and the "link" elements. Only online lookups are filtered.
    QStringList modifyResultXML(const QStringList& keys, _xmlNode* element, int queryType) override;
    // A collection-file record, then every level's artists that only repeat its parent's (the
    // file lists the inherited ones) go back to being inherited.
    bool loadFromXMLRootItemNode(_xmlNode* element, int queryType) override;
    using CBItem::loadFromXMLRootItemNode;
    static bool isOnlineLookupQueryType(int queryType);
    // The base's load; then the table of contents of the CD searched for goes to the first disc,
    // and the discs are renumbered 1..n.
    bool loadWithSearchResult(const CBSearchResultSource& result, bool overrideExistingValues) override;
    // The base's covers, then the box set's front and back covers found in the folder.
    void resolveImageFilePaths(const QString& folderPath) override;
    // RPM from the "listid" attribute; nothing without one.
    void parseRPM(_xmlNode* element);
    // While overriding: Rare from the "boolvalue" attribute (false without one).
    void parseRare(_xmlNode* element);
    // While overriding: the box set named by "displayname", found or created, reads the rest.
    void parseBoxset(_xmlNode* element);
    // The text as the album's value of the album-list user field of that name (made when missing).
    void parseAlbumLookup1(_xmlNode* element);
    void parseAlbumLookup2(_xmlNode* element);
    void parseAlbumText1(_xmlNode* element);
    void parseAlbumText2(_xmlNode* element);
    // While overriding the genres are replaced, not added to.
    void parseGenres(_xmlNode* element) override;
    // An album that has sounds keeps them unless overriding; else each "sound" child is added.
    void parseSounds(_xmlNode* element);
    void parseSound(_xmlNode* element);
    void parseExtras(_xmlNode* element);
    // Online links still naming the old web-collection address are moved to the web database
    // first, in every load; then, unless the album keeps the online links it has (not overriding),
    // each "link" child becomes a link.
    void parseLinks(_xmlNode* element);
    // An online link for the type "URL", else a local link, ranked after the others of its kind;
    // nothing without a "url".
    void parseLink(_xmlNode* element);
    // A new disc from one "detail" element (disc rows of the album details when the lookup loads
    // album details, else of other XML), titled after the album when untitled, ranked last when
    // unranked, identified by the element's "hash".
    void parseDetails(_xmlNode* element);
    // An update's "detail": reloads the disc with the element's online disc id ("-999" counting as
    // "0"), else adds a new disc. Nothing while the cloud sync writes the album.
    void updateDetails(_xmlNode* element);
    static void registerLoading(CBClass& cls);

    // ---- User fields and sync ----

    // With children: every disc's blob first (reaching the levels below), then its own.
    void setUDFXML(bool includeChildren) override;
    // The album's four old fixed fields (labels "133" to "136", levels "1"), then every disc's.
    void migrateOldUserFields(const QVariant& fieldLabels) override;
    // Takes the online id from a settled cloud item: the last "bpalbumid" of the album element,
    // when it is a number of 0 or more. Nothing else changes.
    void updateConflictWithSyncItemWithXML(const QString& xml) override;

    // ---- Cloud item: its form and the taking of cloud changes (CBAlbumCloud.cpp) ----

    // Appends the album's "music" element as the cloud keeps it, discs in their cloud form.
    void exportConnectXMLToString(QString& exportString) override;
    // The handlers of the cloud rows; each takes one element (null when the row's element is
    // missing). The artists of an "artists" element: a person whose name matches one of the
    // album's artists (letter case ignored) is updated from the element, any other gets a role.
    void connectArtists(_xmlNode* element);
    // The composers become those of the "composer" children.
    void connectComposers(_xmlNode* element);
    // Discs matched by "hash" (letter case ignored; an empty hash matches nothing): matched ones
    // are reloaded, unmatched elements become new discs and discs without an element are deleted,
    // each disc's tracks merged the same way. Deletions are saved in the album's own context.
    void parseAndUpdateWithConnectDiscsAndTracks(_xmlNode* element);
    // The tracks of the disc (those under its headers too) against the "tracks/track" elements.
    void updateTracksForDisc(CBDisc* disc, _xmlNode* discElement);
    // An album without discs gets one, ranked 1 and titled after the album.
    void addEmptyDisc(_xmlNode* element);

    // ---- Collection file and details document (CBAlbumExport.cpp) ----

    // The album's "music" element: the common block, then the album's own elements and its
    // discs, each in a "detail" element. With time stamps the cover addresses carry the time, so
    // a view showing the element reloads changed covers.
    void exportXMLToString(QString& exportString, bool includeImageTimeStamps) const override;
    // The same element without time stamps, as the collection file writes it.
    void exportXMLToString(QString& exportString) const override;

    // ---- Copies, folder drops and user-field upkeep (CBAlbumCopy.cpp) ----

    // A copy with roles, composition links, links and discs of its own, down to the sub-tracks;
    // pick-list values, owner and tags are shared. It gets a new number, cloud identity and
    // running number, and no online id.
    static CBAlbum* duplicate(CBAlbum* source, CBManagedObjectContext* context);
    // The first disc's online id goes too, then the album's.
    void clearTavID() override;
    // Dropped on a folder of the value: a new role (or composition link) for it, ranked after the
    // album's others. Without a value the album's roles of that kind go.
    void updateArtistPerson(CBArtistPerson* person);
    void updateChorusPerson(CBChorusPerson* person);
    void updateComposerPerson(CBComposerPerson* person);
    void updateConductorPerson(CBConductorPerson* person);
    void updateOrchestraPerson(CBOrchestraPerson* person);
    void updateComposition(CBComposition* composition);
    // A new credit of the role for the person, ranked last; without a person the album's credits
    // of that role go and the others stay.
    void updateCreditWithPerson(CBCreditPerson* person, int roleID);
    void updateEngineer(CBCreditPerson* person);
    void updateProducer(CBCreditPerson* person);
    void updateSongwriter(CBCreditPerson* person);
    void updateUserCredit1(CBCreditPerson* person);
    void updateUserCredit2(CBCreditPerson* person);
    // The album's own step, then every disc's, which pass it on down (CBDiscUserFields.cpp).
    void changeTableViewType(const QString& tableViewTypes, const QString& metaKey) override;
    void changeFieldType(int newType, const QString& metaKey) override;
    void removeUserDefinedValuesFromFieldList(const QList<CBUserDefinedField*>& fields) override;
    void removeAllUserLookupItemsForKey(const QString& metaKey) override;
    static void registerCopies(CBClass& cls);

    // Their keys, for the class record.
    static void registerAlbumTexts(CBClass& cls);
    static void registerPresentation(CBClass& cls);
    static void registerCloud(CBClass& cls);

protected:
    bool isTopLevel() const override { return true; }
    // Its conductors, orchestras and choruses sort by Rank too.
    bool sortsEveryRoleByRank() const override { return true; }
    QList<CBMusicCollectible*> childLevels() const override;

private:
    QString m_boxsetString;
    QString m_vinylColorString;
    // The texts beyond the album's own row, from the objects.
    void addRelatedSearchTexts(QSet<QString>& set) const;
    const QSet<QString>* m_givenRelatedSearchTexts = nullptr;
};
