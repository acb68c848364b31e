#pragma once

// One item's value of one user-defined field: the value as stored text, the meta key of its field
// and the context of the item that owns it. Not stored by itself: the item keeps a list of these
// and writes them into its user-field blob. The field is looked up by meta key every time, so a
// value whose field was removed simply has none.
//
// Stored forms (strValue) by field type:
//   text            the text as typed
//   pick list       the UniqueID of one user pick-list entry ("12")
//   number (whole)  a decimal integer ("-3")
//   decimals        the number with "." and no grouping ("2.5", "0", "-1.25"); empty means none
//   check box       "0" or "1"
//   date            day, month and year joined with "-" ("5-3-2001"); a missing day or month is
//                   "0", a missing year "0000"
//   check list      UniqueIDs of the ticked entries joined with ";" ("3;7")
//
// The item arguments are the stored item owning the value; pick-list operations attach it to and
// detach it from the entries. Use a value on the thread of its item's context.

#include "platform/CBObject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class CBItem;
class CBManagedObjectContext;
class CBUserDefinedField;
class CBUserDefinedLookupItem;
struct _xmlNode;

class CBUserDefinedValue : public CBObject
{
    CB_OBJECT(CBUserDefinedValue)
public:
    CBUserDefinedValue();
    ~CBUserDefinedValue() override;

    // ---- Plain fields ----
    const QString& strValue() const { return m_strValue; }
    void setStrValue(const QString& value) { m_strValue = value; }
    void setStringValue(const QString& value) { m_strValue = value; }
    const QString& fieldMetaKey() const { return m_fieldMetaKey; }
    void setFieldMetaKey(const QString& metaKey) { m_fieldMetaKey = metaKey; }
    CBManagedObjectContext* context() const { return m_context; }
    void setContext(CBManagedObjectContext* context) { m_context = context; }

    // ---- Forms ----
    // The definition with the value's meta key, or nullptr.
    CBUserDefinedField* field() const;
    // The field's FieldIndex; -1 without a field.
    int getFieldIndex() const;
    // The display text: the entry's name for a pick list, the sorted names joined with ";" for a
    // check list, "0" for an unset check box, the date text (or "00-00-0000") for a date, else
    // strValue.
    QString stringValue() const;
    // stringValue, but a date field answers strValue (or "00-00-0000").
    QString unformattedStringValue() const;
    // Typed: a whole number (nil when empty), a decimal number (nil when empty or not a number),
    // a boolean for a check box, the display text for the other types.
    QVariant getValue() const;
    // Dates sort by getDateSortString, everything else by getValue.
    QVariant getSortValue() const;
    bool isEmptyValue() const;

    // ---- Setting ----
    // From a typed object (number, text, ";"-joined names or a list of names); nothing without a
    // field.
    void setValue(const QVariant& value, CBItem* item);
    // From text, stored in the form of the given type (used also while the field still has its
    // old type, when values are converted).
    void setValueFromString(const QString& text, CBItem* item, int fieldType);
    // Converts to a new type while the field still has the old one; a check list keeps its first
    // entry when it becomes a pick list.
    void changeFieldType(int newType, CBItem* item);

    // ---- Pick-list entries ----
    CBUserDefinedLookupItem* getUserDefinedLookupItemByID(qint64 uniqueID) const;
    // The entry a file's value names by `id`, when this collection's entry of that id has the
    // file's text as its name (or the file gives none): ids of another collection name other entries.
    CBUserDefinedLookupItem* entryOfFile(const QString& id, const QString& text) const;
    // The entry whose id is strValue; nullptr when empty or 0 or less.
    CBUserDefinedLookupItem* getUserDefinedLookupItem() const;
    // Entries for ";"-joined ids, in their order; ids without an entry are skipped.
    QList<CBUserDefinedLookupItem*> getUserDefinedLookupItemsByIDString(const QString& ids) const;
    QList<CBUserDefinedLookupItem*> getUserDefinedLookupItems() const;
    // The entries' names, sorted by name, joined with ";".
    QString getUserDefinedLookupItemsDisplayNames() const;
    // The item leaves its entry; for a non-empty name the entry of that name is found or created
    // and the item attached. Answers the entry (nullptr for an empty name). strValue is unchanged.
    CBUserDefinedLookupItem* setUserDefinedLookupItemByDisplayName(const QString& name, CBItem* item);
    // As above for ";"-joined names; answers the entries' ids joined with ";".
    QString setUserDefinedLookupItemsByDisplayNames(const QString& names, CBItem* item);
    QString setUserDefinedLookupItemsByArray(const QList<CBUserDefinedLookupItem*>& entries, CBItem* item);
    void removeUserDefinedLookupItem(CBUserDefinedLookupItem* entry, CBItem* item);
    void removeUserDefinedLookupItems(const QList<CBUserDefinedLookupItem*>& entries, CBItem* item);
    void removeItemsFromCheckListByIDs(const QString& ids, CBItem* item);
    void addUserDefinedLookupItem(CBUserDefinedLookupItem* entry, CBItem* item);
    void addUserDefinedLookupItems(const QList<CBUserDefinedLookupItem*>& entries, CBItem* item);
    void addItemsToCheckListByIDs(const QString& ids, CBItem* item);

    // ---- Dates ----
    // "5-3-2001" splits at "-"; "5 Mar 2001" gives day, month number and year; two words or fewer
    // without "-" give nothing.
    static QStringList getDatePartsFromString(const QString& text);
    // The parts of strValue for a date field; empty otherwise.
    QStringList getDateParts() const;
    // Fills day, month and year as far as there are parts; the others keep their values.
    void getDateStringParts(QString& day, QString& month, QString& year) const;
    // Date fields only.
    void setDateFromYear(const QString& year, const QString& month, const QString& day);
    QString getDateString() const;
    // "year-month-day" of the integers, not zero-padded.
    QString getDateSortString() const;
    // A partial date for display: the long date, "March 1999" (calendar year), the year alone, or
    // null when there is no year.
    static QString getDateStringFromYear(const QString& year, const QString& month, const QString& day);
    // "<value>…</value>" of a partial date, or the empty text; `format` (a Qt date format) replaces
    // the chosen form when given.
    static QString exportYMDToXMLString(const QString& year, const QString& month, const QString& day,
                                        const QString& format = QString());

    // ---- XML ----
    // Appends "<userdefinedvalue>" with the field's definition and the value; `forTemplate` writes
    // dates in their display form for the details templates.
    void exportXMLToString(QString& buffer, bool forTemplate) const;
    // Reads a "<userdefinedvalue>" element, finding the field by name, type and levels (a field whose
    // name the writer shortened counts under the name it was written as), or creating it. Leaves strValue untouched when the element lacks what its type needs, or when a field
    // had to be made and no meta key was free.
    void loadValueFromXMLNode(_xmlNode* node, CBItem* item);

    // The decimal type's internal notation: "." and no grouping; any number, also 0 and below.
    static QString decimalToInternalString(double number);
    // A number from text that may use "," as grouping; nil for the empty text or no number.
    static QVariant decimalFromString(const QString& text);

private:
    int fieldTypeOrText() const;
    void storeDate(const QString& year, const QString& month, const QString& day);
    CBUserDefinedLookupItem* findOrCreateEntry(const QString& name, CBItem* item) const;

    QString m_strValue;
    QString m_fieldMetaKey;
    CBManagedObjectContext* m_context = nullptr;
};
