#pragma once

// Base of everything the user collects: titles, status, prices, covers, owner, tags and loans.

#include "foundation/CBItem.h"

#include <QDateTime>

struct _xmlNode;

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

    // ---- Identity and running number ----

    // The item's number, then a new ConnectHash when it has none.
    void autoSetUniqueID();
    // The running number counter (the next number to give) is the preference
    // kPreferencesIndexNumber; it is written back only while kPreferencesAutoIncrementIndexNumber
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
    bool isUntitled() const;
    // The first character of Title; null when untitled.
    virtual QString firstLetter() const;
    QString alphabetBarFirstLetter() const { return firstLetter(); }
    // "0-9" for a digit, "-..-" for ".", else the upper-case first character of titleString
    // without its article; null for an empty title.
    QString TitleFirstLetter() const;
    // The first characters of the ";"-pieces of the kPreferencesFirstLetterField column's sort
    // value, joined with ";"; null when there is no such column or value.
    QString dynamicFirstLetter() const;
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
    bool isLinked() const;
    bool shouldAskAboutLinking() const;
    // Unless linked, TAVID becomes "-999".
    void neverAskAboutLinking();
    void clearTavID();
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

    const QString& ownerString() const { return m_ownerString; }
    void setOwnerString(const QString& name) { m_ownerString = name; }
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
    void setFieldDefaults();
    // generateSearchField and the user-field texts, one a line, into the SearchString object.
    void updateSearchField();
    bool hasBeenChanged() const { return hasChanges(); }
    // By the main list's sort column; -1, 0 or 1.
    int compare(const CBCollectible* other) const;
    static CBCollectible* duplicate(CBCollectible* source, CBManagedObjectContext* context);

    // Tree and folders.
    int getTableViewType() const override { return 1; }
    virtual QList<CBManagedObject*> children() const { return {}; }
    virtual int childrenCount() const { return 0; }
    virtual bool isLeafNode() const { return true; }
    CBItem* mainParent() override { return this; }

    // ---- Supplied by the product; the base raises "AbstractMethod" ----

    virtual QString generateSearchField() const;
    virtual QString getImageKeywords() const;
    virtual QString getAdditionalKeywords() const;
    virtual QString getImageParams() const;
    virtual QString getNotificationParams() const;
    virtual QString getBarcode() const;
    virtual void setBarcode(const QString& barcode);
    virtual QString itemXPath() const;
    virtual void updateConflictWithSyncItemWithXML(const QString& xml);
    virtual void exportXMLToString(QString& exportString, bool includeImageTimeStamps) const;
    virtual void exportConnectXMLToString(QString& exportString) const;

    // ---- Hooks for the user-field values, blob and covers (no-ops here) ----

    // After insertion: read the (empty) blob; after a fetch: forget the blob's state.
    virtual void loadUserFieldBlob() {}
    virtual void forgetUserFieldBlobState() {}
    // An edit: set the dirty mark and rebuild the blob.
    virtual void markDirtyAndRebuildBlob() {}
    // The non-empty text forms of the item's user-field values.
    virtual QStringList userFieldSearchTexts() const { return {}; }
    // Defaults of user fields that have none on this item.
    virtual void applyUserFieldDefaults() {}
    // The item's user-field values onto a copy.
    virtual void copyUserFieldValuesTo(CBCollectible*) const {}
    // The item's cover files copied for a copy (a cover kept by absolute path stays shared).
    virtual void duplicateCoversTo(CBCollectible*) const {}
    // Watching the item's own FrontCover.
    virtual void startObservingFrontCover() {}
    virtual void stopObservingFrontCover() {}

    // ---- Loans read from XML ----

    // A loan element: loaner found or created by display name, dates, note and title. A loan
    // that came back goes to the history only; one in progress is also LastLoan. Nothing happens
    // without an element or unless the item is loading with overriding of existing values.
    CBLoan* parseLoan(_xmlNode* loanElement);

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;

private:
    QString m_ownerString;
};
