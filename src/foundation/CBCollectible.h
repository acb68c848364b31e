#pragma once

// Base of everything the user collects: titles, status, prices, covers, owner, tags and loans.

#include "foundation/CBItem.h"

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
