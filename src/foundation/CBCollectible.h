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
};
