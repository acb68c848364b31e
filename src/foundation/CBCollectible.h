#pragma once

// Base of everything the user collects: titles, status, prices, covers, owner, tags and loans.

#include "foundation/CBItem.h"

class QByteArray;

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
    // there is no such file.
    static QString resolveFilePath(const QString& path, const QString& folderPath);
    // Stores a cover named in imported XML as the kind: with a folder, the file resolved there;
    // without one, the path itself (a "file:" address made plain). False when nothing was stored.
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
    // -1 while not yet read from the blob.
    int itemIsDirty() const { return m_itemIsDirty; }
    int scaledImageSize() const { return m_scaledImageSize; }
    QList<CBUserDefinedValue*>& getUserDefinedValues() override;
    // Reads the blob into memory (mark, size, values).
    void loadFromUDFXML() override;
    // Writes the blob from memory; parts not yet read are carried over from the stored blob.
    // When the text cannot be zipped the stored blob is kept.
    void setUDFXML(bool includeChildren) override;

private:
    void settleNewCollectible();
    int m_itemIsDirty = -1;
    int m_scaledImageSize = -1;
};
