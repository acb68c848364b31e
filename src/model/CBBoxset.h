#pragma once

// A box set: a pick-list value with covers, dates and prices of its own.

#include "foundation/CBLookupItemMusic.h"

class QImage;
struct _xmlNode;

CB_STORED_DECLARE(CBLookupItemBoxset)
CB_STORED_DECLARE(CBBoxset)

class CBBoxset : public CBLookupItemMusic
{
    CB_OBJECT(CBBoxset)
public:
    CB_STRING_ATTRIBUTE(FrontCover)
    CB_STRING_ATTRIBUTE(BackCover)
    CB_STRING_ATTRIBUTE(UPC)
    CB_STRING_ATTRIBUTE(Notes)
    CB_STRING_ATTRIBUTE(ReleaseDay)
    CB_STRING_ATTRIBUTE(ReleaseMonth)
    CB_STRING_ATTRIBUTE(ReleaseYear)
    CB_STRING_ATTRIBUTE(PurchaseDay)
    CB_STRING_ATTRIBUTE(PurchaseMonth)
    CB_STRING_ATTRIBUTE(PurchaseYear)
    CB_DOUBLE_ATTRIBUTE(PurchasePrice)
    CB_DOUBLE_ATTRIBUTE(CurrentValue)
    CB_TO_ONE(CBLookupItemBoxset, Store)
    CB_TO_ONE(CBLookupItemBoxset, Condition)

    // ---- Display names of Store and Condition while the box set is edited ----
    // Nil while the transients are not loaded. The transient step turns an edited name back into
    // its value.
    QString storeString() const { return m_storeString; }
    void setStoreString(const QString& name) { m_storeString = name; }
    QString conditionString() const { return m_conditionString; }
    void setConditionString(const QString& name) { m_conditionString = name; }
    void loadTransients() override;
    void unloadTransients() override;
    // storeString, conditionString.
    QStringList keyPathsNeedsObserving() const override;

    // "<class name> (<display name>) (Albums: <albums>)".
    QString description() const override;

    // The pick-list manager's column titles and the keys they show; the keys after the last title
    // have no column.
    static QStringList editLookupColumns();
    static QStringList editLookupKeys();

    // ---- Covers ----
    // The full path of the cover: a bare name lies in the open collection's image folder, "~" is
    // expanded; null without a cover.
    QString frontCoverImageLocation() const;
    QString backCoverImageLocation() const;
    // The picture at that path; a null image when there is none or it cannot be read.
    QImage frontCoverImage() const;
    QImage backCoverImage() const;

    // ---- The collection file ----
    using CBLookupItemMusic::exportXMLToString;
    // Appends the "boxset" element: names, covers as file addresses, barcode, notes with their
    // line breaks as "<br>", purchase and release dates, prices above 0, store and condition.
    void exportXMLToString(QString& exportString) const;
    // Reads a "boxset" element as written above. Only elements present change a value, but for
    // the store and the condition, which a missing element clears. The display name is the
    // caller's: it found the box set by it.
    void parseBoxset(_xmlNode* element);

    // ---- Cover image search ----
    // "title" (DisplayName) and "barcode" (UPC), as dictionaries of keywordType, keywordValue
    // and defaultChecked.
    QVariant getImageKeywords() const override;
    // "title" and "barcode" as dictionaries of paramName and paramValue.
    QVariant getNotificationParams() const override;

private:
    QString m_storeString;
    QString m_conditionString;
};
