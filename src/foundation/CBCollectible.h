#pragma once

// Base of everything the user collects: titles, status, prices, covers, owner, tags and loans.

#include "foundation/CBItem.h"

class QByteArray;
#include <QDateTime>

struct _xmlNode;
struct CBDetailsTemplate;
struct CBSearchResultSource;
class CBDetailsView;
class CBLookupItem;
class CBFolderNode;
class CBClass;

CB_STORED_DECLARE(CBLoan)
CB_STORED_DECLARE(CBOwner)
CB_STORED_DECLARE(CBSearchString)
CB_STORED_DECLARE(CBTag)
CB_STORED_DECLARE(CBCollectible)

class CBCollectible : public CBItem
{
    CB_OBJECT(CBCollectible)
public:
    CB_STRING_ATTRIBUTE(Title)
    CB_STRING_ATTRIBUTE(TitleSort)
    CB_STRING_ATTRIBUTE(Notes)
    CB_STRING_ATTRIBUTE(UserText1)
    CB_STRING_ATTRIBUTE(UserText2)
    CB_INT_ATTRIBUTE(Index)
    CB_INT_ATTRIBUTE(CollectionStatus)
    CB_INT_ATTRIBUTE(Quantity)
    CB_INT_ATTRIBUTE(MyRating)
    CB_DATE_ATTRIBUTE(LastEditDate)
    CB_DATE_ATTRIBUTE(LastSubmissionDate)
    CB_STRING_ATTRIBUTE(TAVID)
    CB_INT64_ATTRIBUTE(TAVLastRevision)
    CB_STRING_ATTRIBUTE(ConnectHash)
    CB_STRING_ATTRIBUTE(FrontCover)
    CB_STRING_ATTRIBUTE(BackCover)
    CB_STRING_ATTRIBUTE(PurchaseDay)
    CB_STRING_ATTRIBUTE(PurchaseMonth)
    CB_STRING_ATTRIBUTE(PurchaseYear)
    CB_DOUBLE_ATTRIBUTE(PurchasePrice)
    CB_DOUBLE_ATTRIBUTE(CurrentValue)
    CB_ATTRIBUTE(QString, userDefinedValuesXML, setUserDefinedValuesXML, userDefinedValuesXML)
    CB_TO_ONE(CBOwner, Owner)
    CB_TO_MANY(CBTag, Tags)
    CB_TO_ONE(CBLoan, LastLoan)
    CB_TO_MANY(CBLoan, LoanHistory)
    CB_TO_ONE(CBSearchString, SearchString)

    // ---- Images (CBCollectibleImages.cpp) ----
    // Kinds (tags): 1 front cover, 2 back cover, 3 preview art, 4 movie poster, 5 to 7 backdrop,
    // 8 series backdrop. A cover in the collection's own image folder is recorded by its bare file
    // name, anywhere else by its full path.

    // "f", "b", "p" (3 and 4), "d" (5 to 7); empty for any other kind.
    static QString imageKindLetter(int tag);
    // The attribute a kind is recorded in; null for 8 and unknown kinds.
    static QString imageAttributeForTag(int tag);
    // "<UniqueID>_<letter>_<title>.jpg", the title lower-cased, cut to 25 characters and cleaned.
    QString generateImageFileName(int tag) const;
    QString fileNameForFrontCover() const;
    QString fileNameForBackCover() const;
    // The full path of a recorded cover; null when none is recorded.
    QString frontCoverImageLocation() const;
    QString backCoverImageLocation() const;
    QString frontCoverImageLocationForUpload() const;
    // Whether the cover should be fetched: yes when none is recorded or its file is missing. A
    // missing file's name is forgotten only when its folder can be reached, so covers in an
    // unmounted user folder are kept. Preview art and backdrop: no when the entity lacks them.
    bool shouldDownloadFrontCover();
    bool shouldDownloadBackCover();
    bool shouldDownloadPreviewArt();
    bool shouldDownloadBackdrop();
    // Writes the data under the kind's generated name in `directory` (undoably) and records it.
    // False (after a system-log line) for null data, or when the file cannot be written.
    bool saveCoverData(const QByteArray& data, const QString& directory, int tag, bool isInternalStorage);
    // Writes the data to directory/fileName (undoably); for undoing a removal. False for null data.
    bool saveCoverData(const QByteArray& data, const QString& directory, const QString& fileName);
    // Records the cover of the kind; true when the value changed. A replaced file the user may
    // lose goes once the change is saved and no record refers to it. `oldFile` is not used.
    bool setCover(const QString& value, const QString& oldFile, int tag);
    // Series backdrops (kind 8) belong to the product; the base does nothing and answers false.
    virtual bool saveLookupItemsBackdrop(const QString& value, const QString& oldFile);
    // Reads the file and stores it as the kind in the configured storage place.
    bool loadCoverFromFile(const QString& path, int tag);
    // Copies the file into the configured storage place as "<UniqueID>_<suffix>_<title>.jpg"
    // without recording it; answers the written path, empty when nothing was written.
    QString loadImageFromFile(const QString& path, const QString& suffix);
    // A cover named in imported XML: the file of that name (the last component, "\\" read as
    // "/", a query after the extension dropped) directly in the XML file's folder; empty when
    // there is no such file or no folder.
    static QString resolveFilePath(const QString& path, const QString& folderPath);
    // Stores a cover named in imported XML as the kind: with a folder, the file resolved there;
    // without one, the path itself (a "file:" address made plain). Only an image file (as for
    // saveCovers) is stored. False when nothing was stored.
    bool saveImportedCover(const QString& path, const QString& folderPath, int tag);
    // Stores already fetched image bytes as the kind in the configured place; false when empty.
    bool saveDownloadedCover(const QByteArray& data, int tag);
    // Moves every recorded image of the item into `directory` and records it there by the
    // storage place's rule; the old files go once the change is saved and nothing refers to them.
    // Missing files are left recorded as they are. False when the folder cannot be used.
    bool moveImagesToDirectory(const QString& directory, bool isInternalStorage);
    static bool canDeleteCurrentCoverAtPath(const QString& path);
    // Schedules the item's cover files for removal once the delete is saved (kept while any
    // other record still refers to them).
    bool validateForDelete(QString* error) override;
    // A cover for a copy of an item: a file of its own beside the original ("-copy", then
    // "-copy-2", ... before ".jpg"), recorded the same way. A path outside the storage places,
    // which is never deleted, is shared as it is. Null for null. `source` is not used.
    static QString duplicateCover(const QString& recorded, const CBCollectible* source);
    // Gives this item (a fresh copy) its own files for every recorded image.
    void duplicateCovers();
    // Stores the dropped image of {"imageData", "tag", "directory", "isInternal"} and marks the
    // item dirty; false when nothing was stored.
    bool saveCoverDataFromDictionary(const QVariantMap& dictionary);
    // Covers named in imported XML wait here until saveCovers or resolveImageFilePaths.
    QString coverFront() const { return waitingCover(&WaitingCovers::front); }
    QString coverBack() const { return waitingCover(&WaitingCovers::back); }
    QString coverPreview() const { return waitingCover(&WaitingCovers::preview); }
    QString coverMoviePoster() const { return waitingCover(&WaitingCovers::moviePoster); }
    QString coverBackdrop() const { return waitingCover(&WaitingCovers::backdrop); }
    // The waiting path named by its getter ("coverFront", ...); null for an unknown name.
    QString waitingCoverPath(const QString& getter) const;
    // Stores the waiting paths (front, back, movie poster, backdrop, preview) in the configured
    // place, each only as a file of its name directly in the folder of the XML file that named it
    // (resolveFilePath; the document's file, so XML read from memory names none) that is at most
    // CBImageStorage::kMaxImageFileSize bytes and decodes as an image. Other paths are skipped;
    // the paths stay set.
    void saveCovers() override;
    // Brings in the covers of the application's import image types, found by file name in the
    // XML file's folder; only image files, as for saveCovers. Nothing happens for an empty folder.
    virtual void resolveImageFilePaths(const QString& folderPath);
    // Parse handlers of the waiting paths: a non-empty text with "%20", "%23", "%25" decoded; the
    // folder of the element's document file is kept for saveCovers.
    void parseFrontCover(_xmlNode* element);
    void parseBackCover(_xmlNode* element);
    void parseMoviePoster(_xmlNode* element);
    void parseBackdrop(_xmlNode* element);
    void parsePreviewCover(_xmlNode* element);
    // Grows with every stored cover and every change of a fetched item's FrontCover, so image
    // views know to reload; 0 after insert or fetch.
    int frontCoverVersion() const { return m_frontCoverVersion; }
    // "<UniqueID>_<tavID>_<Title>_<frontCoverVersion>".
    QString imageUID() const;

    // ---- User-field blob and dirty mark ----
    // userDefinedValuesXML holds, zipped, "<dirty>1</dirty>" when changed since the last sync,
    // "<scaledimagesize>n</scaledimagesize>" when a scaled cover size of 1 or more is known, and
    // the values' storage form when there are values; the empty text when none of them is.
    // A fetched collectible reads the blob on first use of any of the three; a new one starts
    // clean. Use on the thread of the object's context.

    bool getDirty();
    // Marking a known clean item dirty posts "CBDeterminedSyncStatus" on the main thread, with
    // userInfo {"object": 0} (one more local change). Rebuilds the blob.
    void setDirty(bool dirty);
    int getScaledImageSize();
    void setScaledImageSize(int bytes);
    // -1 while not yet read from the blob (getDirty reads only the blob's head for it); a blob
    // set from elsewhere (undo, a refresh, a copy) makes it -1 again.
    int itemIsDirty() const { return m_itemIsDirty; }
    int scaledImageSize() const { return m_scaledImageSize; }
    QList<CBUserDefinedValue*>& getUserDefinedValues() override;
    // Reads the blob into memory (mark, size, values).
    void loadFromUDFXML() override;
    // Writes the blob from memory; parts not yet read are carried over from the stored blob.
    // When the text cannot be zipped the stored blob is kept.
    void setUDFXML(bool includeChildren) override;
    // The non-empty text forms of the item's user-field values, for the search text.
    QStringList userFieldSearchTexts();
    // Sets the default of every user field that has one and no value on this item.
    void applyUserFieldDefaults();
    // The item's user-field values onto a copy (dates by their stored text).
    void copyUserFieldValuesTo(CBCollectible* copy);

    // ---- Identity and running number ----

    // The item's number, then a new ConnectHash when it has none.
    void autoSetUniqueID() override;
    // The running number counter (the next number to give) is the preference
    // kPreferencesIndexNumber of the open collection (CBProduct::preferenceForKey); it is written back only while kPreferencesAutoIncrementIndexNumber
    // is on. Index is written raw (no change notice, no undo).
    void autoSetIncrementedIndex();
    // Gives back the number of a new item the user cancelled. The counter never drops below 1.
    void decreaseIndexNumber();
    // Null when the counter was never stored.
    static std::optional<int> indexCounter();
    static void setIndexCounter(int next);

    // ---- Titles and groups ----

    // theSortTitle when kPreferencesShowSortTitlesForCollectibles is on, else Title.
    QString titleString() const;
    void setTitleString(const QString& title);
    // Title only when kPreferencesDoNotSortOnSortTitle is on and sort titles are not shown.
    QString titleForSorting() const;
    // The trimmed TitleSort, else Title, without a leading article of kPreferencesTitleSort.
    QString theSortTitle() const;
    virtual bool isUntitled() const;
    // The first character of Title; null when untitled.
    virtual QString firstLetter() const;
    virtual QString alphabetBarFirstLetter() const { return firstLetter(); }
    // "0-9" for a digit, "-..-" for ".", else the upper-case first character of titleString
    // without its article; null for an empty title.
    QString TitleFirstLetter() const;
    // The first characters of the ";"-pieces of the kPreferencesFirstLetterField column's sort
    // value, joined with ";"; null when there is no such column or value.
    QString dynamicFirstLetter() const;
    // The same for many items: the key path of the first-letter field's column, found once, then
    // each item's letters at it (nothing for an empty key path).
    static QString firstLetterKeyPath();
    QString firstLettersAt(const QString& keyPath) const;
    // Reads ahead, for many items at once, what their values at the key path read: the stored
    // relationships and attribute it names (items listed are read in part), and what the items'
    // class knows a field reads of other objects (an album's artist fields read its artists and
    // their persons), so that a list sorted or lettered by it does not read them item by item.
    static void readAheadForKeyPath(const QList<CBObject*>& items, const QString& keyPath);
    // "Not In Collection", "Wanted", "In Collection", "For Sale", "On Order" for 0 to 4; "" else.
    static QString collectionStatusName(int status);
    QString collectionStatusString() const;
    virtual QString outlineTitle() const { return Title(); }
    QString undoString() const { return Title(); }
    static QString outlineTitleSort() { return QStringLiteral("caseInsensitiveCompare:"); }

    // ---- Last edit and online link ----

    // Now, marks the item dirty and rebuilds its user-field blob.
    void updateLastEditDate();
    // Short date and time in the user's locale, or "Never".
    QString lastEditDateString() const;
    // TAVID is set and none of "", "0", "-999".
    virtual bool isLinked() const;
    bool shouldAskAboutLinking() const;
    // Unless linked, TAVID becomes "-999".
    virtual void neverAskAboutLinking();
    virtual void clearTavID();
    void unlink() { clearTavID(); }
    virtual QString tavID() const { return QStringLiteral(""); }
    // The id as exported: "0" for "-999" or nil.
    QString checkedTavID() const;

    // ---- Purchase data ----

    // Null when day, month or year is 0 or empty; else local midnight of that date.
    QDateTime purchaseDate() const;
    QString purchaseDateString() const;
    // "%i-%i-%i" of year, month and day (0 for empty parts).
    QString purchaseDateSortString() const;
    // Always true; a part outside 0-9999, 0-12 or 0-31 is cleared (value and stored part).
    bool validatePurchaseYear(QVariant& value);
    bool validatePurchaseMonth(QVariant& value);
    bool validatePurchaseDay(QVariant& value);
    // Today's day, month and year into "<field>Day", "<field>Month", "<field>Year" where nil.
    void setCurrentDateToField(const QString& field);

    // ---- Related items as text ----

    // Read from the owner by loadTransients; for a waking item when first asked for.
    const QString& ownerString() const;
    void setOwnerString(const QString& name);
    void loadTransients() override;
    void unloadTransients() override;
    // Tags by theSortName, their DisplayName (theSortName) joined with "; ".
    QString tagsString() const;
    QString tagsStringSort() const;
    static QString getLookupItemListString(const QList<CBManagedObject*>& items);
    static QString getLookupItemListStringSort(const QList<CBManagedObject*>& items);
    // The persons of the role objects in <role>s by Rank, joined with "; ".
    QString personString(const QString& role, bool withSort) const;

    // ---- Other operations ----

    // Fills empty fields of a new item from the product's field-default table.
    virtual void setFieldDefaults();
    // generateSearchField and the user-field texts, one a line, into the SearchString object.
    // Levels below a collectible that keep no search text of their own do nothing instead.
    virtual void updateSearchField();
    // Whether the item has unsaved changes; a product class adds the objects it is made of.
    virtual bool hasBeenChanged() const { return hasChanges(); }
    // By the main list's sort column; -1, 0 or 1.
    int compare(const CBCollectible* other) const;
    static CBCollectible* duplicate(CBCollectible* source, CBManagedObjectContext* context);

    // Tree and folders.
    int getTableViewType() const override { return 1; }
    virtual QList<CBManagedObject*> children() const { return {}; }
    virtual int childrenCount() const { return 0; }
    virtual bool isLeafNode() const { return true; }
    CBItem* mainParent() override { return this; }
    // Makes the folder stand for this one item: it takes the structure, is a collectible folder
    // that never shows a count badge, numbered by UniqueID, holding this item alone.
    virtual void folderize(CBFolderNode* folder, const QStringList& structure);
    // Whether folderize makes the node stand for this collectible, as the base's does (a
    // subclass whose folderize does not answers false): a folder of such items keeps no nodes of
    // them, and knows it without making one.
    virtual bool makesItsNodeItsOwn() const { return true; }

    // ---- Supplied by the product; the base raises "AbstractMethod" ----

    virtual QString generateSearchField() const;
    // The cover image search's inputs: lists of keyword dictionaries (keywordType, keywordValue,
    // defaultChecked) and of parameter dictionaries (paramName, paramValue), or nil.
    virtual QVariant getImageKeywords() const;
    virtual QVariant getAdditionalKeywords() const;
    virtual QVariant getImageParams() const;
    virtual QVariant getNotificationParams() const;
    // A product class that overrides getBarcode registers it as the operation "getBarcode" too:
    // loans ask by selector.
    virtual QString getBarcode() const;
    virtual void setBarcode(const QString& barcode);
    virtual QString itemXPath() const;
    virtual void updateConflictWithSyncItemWithXML(const QString& xml);
    virtual void exportXMLToString(QString& exportString, bool includeImageTimeStamps) const;
    virtual void exportConnectXMLToString(QString& exportString);

    // ---- XML forms and the details document (CBCollectibleXML.cpp) ----

    // The phone export's item element: identity, status, hash, online id, notes, titles, index,
    // the loan in progress and whether there is a front cover, then one element per record of the
    // product's collectible-export table; inside the element when one is named.
    QString toXML(const QString& elementName) const override;
    // The item's full export without image time stamps. The music levels write their own
    // collection-file elements instead.
    virtual void exportXMLToString(QString& exportString) const;
    // What is sent to the online database: the item's full export.
    virtual void submitXMLToString(QString& exportString) const;
    // The status plus one ("1" Not In Collection ... "5" On Order).
    QString CollectionStatusToXML() const;
    // The purchase date's year, month, day and date elements; "" without a purchase date.
    QString xmlPurchaseDate() const;
    // The document the details templates render: the XML declaration, the stylesheet instruction
    // naming the template's XSL file, then "<tag>info" holding the metadata (stylesheet and base
    // address), the document's template texts and field metadata, and "<tag>list" with the item's
    // full export with image time stamps. Null when the item's collection is not open or the
    // template names no XSL file. A product whose items show another item's document (a level
    // of an album showing the album) answers that one.
    virtual QString detailsDocument(const CBDetailsTemplate& variant) const;
    // Builds the document for the variant (an object answering "parent.basePath",
    // "parent.xslFile" and "cssFile") and hands it to the view; nothing without either.
    void showInWebview(CBDetailsView* view, const CBObject* templateVariant) const;
    // The phone export's change-list row of the item, filled through the product's sync-item
    // records; null while the product has no row class.
    std::unique_ptr<CBObject> generateExportInfo() const;
    static void registerXMLOperations(CBClass& cls);

    // ---- Data ranks (CBCollectibleXML.cpp) ----
    // The user's order of the values of an ordered pick-list relation: a keyed archive of a
    // dictionary from a value's UniqueID (as text) to its number from 0. An archive that cannot be
    // read counts as none. A product keeps it in an attribute of its own; the music product keeps none.

    // Values without a number go to the end, in the order given; a new dictionary for no archive.
    static QByteArray updateDataRank(const QByteArray& dataRank, const QList<CBLookupItem*>& items);
    // For the edit screens' rows (checked flag "isChecked", the value "lastManagedItem"): the
    // values of unchecked rows leave the order, the rest are numbered again from 0 keeping their
    // order, values of checked rows without a number go to the end; unchecked rows get the
    // "tempRank" 9999.
    static QByteArray updateDataRank(const QByteArray& dataRank, const QList<CBObject*>& proxies);
    // Each value's in-memory tempRank becomes its number (nil without one); nothing without an archive.
    static void assignTempRank(const QByteArray& dataRank, const QList<CBLookupItem*>& items);
    // The value of the lowest number (a missing one counts as 0; on equal numbers the later
    // value wins), its tempRank set; null without an archive.
    static CBLookupItem* lookupItemWithLowestRank(const QList<CBLookupItem*>& items, const QByteArray& dataRank);

    // ---- Loans read from XML ----

    // A loan element: loaner found or created by display name, dates, note and title. A loan
    // that came back goes to the history only; one in progress is also LastLoan. Nothing happens
    // without an element or unless the item is loading with overriding of existing values.
    CBLoan* parseLoan(_xmlNode* loanElement);

    // ---- Loading from XML and search results (CBCollectibleLoading.cpp) ----

    // Parses the text and loads the last element at itemXPath with the query type's rows. Null
    // or malformed text, or a text without such an element, writes a system-log line and answers
    // false with the item unchanged.
    bool loadFromXML(const QByteArray& xml, int queryType);
    // As above with the override flag set to `overrideExistingValues` for the load only.
    bool loadFromXML(const QByteArray& xml, int queryType, bool overrideExistingValues);
    // Loads the result's detail XML with its query type, stores its covers, capitalises the
    // title of an untitled item when kPreferencesAutoCapAdding is on and fills an empty
    // TitleSort. Answers whether the XML loaded.
    virtual bool loadWithSearchResult(const CBSearchResultSource& result, bool overrideExistingValues);
    // The rows, then the after-load steps: last edit date, search text and didUpdate when the
    // item changed, pending changes processed, transients reloaded.
    bool loadFromXMLRootItemNode(_xmlNode* element, int queryType) override;
    using CBItem::loadFromXMLRootItemNode;
    // The object that receives a result's covers: the item itself.
    virtual CBCollectible* getSearchItem(const CBSearchResultSource& result);
    // Stores one cover of the result; a downloaded file is removed afterwards, read or not.
    void saveCoverFromSearchResult(const CBSearchResultSource& result, int tag);
    bool didUpdate() const { return m_didUpdate; }
    bool didUpdateCover() const { return m_didUpdateCover; }
    // Handlers of the XML rows. "listid" 1 to 5 gives the five statuses and lower numbers the
    // first; a higher or non-numeric one is ignored rather than stored as a status without a name.
    void parseCollectionStatus(_xmlNode* element);
    // The text becomes TAVID; a never-link mark ("-999") survives an id of "0".
    void parseTAVID(_xmlNode* element);
    // No element gives 0; else the number of its "displayname" child, or of its own text.
    void parseMyRating(_xmlNode* element);
    // With an element and the override flag set, LastEditDate becomes now; the text is not read.
    void parseLastEditDate(_xmlNode* element);
    // A Quantity of 2 or more is kept unless overriding; else 1 without an element, else the
    // element's number (0 for text that is not one).
    void parseQuantity(_xmlNode* element);
    // The text read as a price into PurchasePrice (CurrentValue).
    void parsePurchasePrice(_xmlNode* element);
    void parseCurrentPrice(_xmlNode* element);
    // Tags become those of the "tag" children, found or created by display name.
    void parseTags(_xmlNode* element);
    void parseTag(_xmlNode* element);
    static void registerLoadingOperations(CBClass& cls);

    ~CBCollectible() override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void ownValueDidChange(const QString& key) override;
    // readAheadForKeyPath for items of this class (this item among them).
    virtual void readAheadForKeyPathOfItems(const QList<CBManagedObject*>& items, const QString& keyPath) const;

private:
    void settleNewCollectible();
    void userFieldBlobDidChange();
    int m_itemIsDirty = -1;
    bool m_writingBlob = false;
    int m_scaledImageSize = -1;
    QString m_ownerString;
    mutable bool m_ownerStringDeferred = false;
    bool m_didUpdate = false;
    bool m_didUpdateCover = false;
    // Made when an imported file names the first cover: a collectible read from the store carries
    // a pointer, not six texts. `folder` is that of the XML file the paths were read from (null for
    // XML from memory).
    struct WaitingCovers
    {
        QString front;
        QString back;
        QString preview;
        QString moviePoster;
        QString backdrop;
        QString folder;
    };
    std::unique_ptr<WaitingCovers> m_waitingCovers;
    QString waitingCover(QString WaitingCovers::*path) const { return m_waitingCovers ? m_waitingCovers.get()->*path : QString(); }
    int m_frontCoverVersion = 0;
    // A fetched item counts its own FrontCover changes.
    bool m_followsFrontCover = false;
    void setWaitingCover(QString WaitingCovers::*path, _xmlNode* element);

    // ---- Cloud sync: the item as the sync engine sees it (CBCollectibleSync.cpp) ----
public:
    // The sync identity: ConnectHash.
    QString getGUID() const { return ConnectHash(); }
    // Changed since the last sync (the dirty mark).
    bool getIsDirty() { return getDirty(); }
    // The item's cloud form (exportConnectXMLToString into a new text).
    QString getCloudV2XML();
    // The front cover's file; null when none is recorded or its file is missing.
    QString getCoverPath() const;
    // The cover bytes to upload; null without a readable cover. A cover wider or higher than
    // kCloudCoverSide pixels goes as a JPEG (quality 0.9) whose longer side is kCloudCoverSide and
    // whose other side is rounded down; its byte length becomes the scaled image size. A smaller
    // one goes as the file's own bytes and leaves the scaled size alone.
    QByteArray getCoverData();
    static constexpr int kCloudCoverSide = 750;
    // Set while the sync writes the item (the online update started by it included); handlers
    // skip work that must not run during a sync.
    bool syncingWithCloud() const { return m_syncingWithCloud; }
    void setSyncingWithCloud(bool syncing) { m_syncingWithCloud = syncing; }
    static void registerSyncOperations(CBClass& cls);

private:
    bool m_syncingWithCloud = false;
};
