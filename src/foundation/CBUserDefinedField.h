#pragma once

// A field the user added to the collection: a name, one of seven types, the list levels it applies
// to (table view types joined with ";") and a position. Not a numbered item: it keeps a UniqueID of
// its own. The application delegate keeps the open collection's definitions and answers every
// registry question about a user field from them (column, folder and pick-list records below).
//
// Types are stored by their internal name (FieldTypeString); FieldType() is an in-memory cache of
// the number. An unknown stored name reads as 99 and an empty one as 7; both behave like text.

#include "foundation/CBMetadataTypes.h"
#include "store/CBStoredAccessors.h"

#include <QVariant>
#include <functional>

class CBManagedObjectContext;

CB_STORED_DECLARE(CBUserDefinedField)

class CBUserDefinedField : public CBManagedObject
{
    CB_OBJECT(CBUserDefinedField)
public:
    enum Type {
        TypeText = 0,
        TypePickList = 1,
        TypeInteger = 2,
        TypeDecimal = 3,
        TypeCheckbox = 4,
        TypeDate = 5,
        TypeCheckList = 6,
        TypeNotFound = 99,
    };

    CB_STRING_ATTRIBUTE(FieldName)
    CB_STRING_ATTRIBUTE(FieldTypeString)
    CB_STRING_ATTRIBUTE(MetaKey)
    CB_STRING_ATTRIBUTE(TableViewTypes)
    CB_INT_ATTRIBUTE(FieldIndex)
    CB_STRING_ATTRIBUTE(DefaultValue)
    CB_INT64_ATTRIBUTE(UniqueID)

    // ---- Class operations ----

    // A new definition inserted in the context, numbered one above the highest stored UniqueID
    // (under the process-wide unique-number lock).
    static CBUserDefinedField* newUserDefinedField(CBManagedObjectContext* context);
    // "UDFxUDFx" and ten random letters "a" to "y", not used by any definition in the context.
    // Null (with a system-log line) when 1,000 draws in a row were all taken.
    static QString generateMetaKey(CBManagedObjectContext* context);
    // The source of the meta key's 32-bit random numbers; an empty function restores the system's.
    using RandomSource = std::function<quint32()>;
    static void setRandomSource(RandomSource source);

    // Eight internal names (the eighth is empty) and seven display names.
    static QStringList internalTypeStringArray();
    static QStringList fullTypeStringArray();
    // The name at the index; the empty text outside the list.
    static QString internalTypeString(int type);
    static QString fullTypeString(int type);
    // The index of the first equal name; TypeNotFound when none is (also for a null text).
    static int fieldTypeFromInternalString(const QString& name);
    static int fieldTypeFromFullString(const QString& name);
    // Whether the editor asks before converting existing values from one type to the other.
    static bool shouldWarnForChangeFieldType(int fromType, int toType);
    // "4" for the sub-item levels 4, 8 and 9, "2" for the others. Levels 0 and 5 have no list type:
    // a null text and a debug line (never an exception: the levels come from stored data).
    static QString tableViewTypeToListType(int tableViewType);
    // "2" gives 1; "4" gives 8 for the music product, 9 for the book and comic products; anything
    // else gives 1 with a debug line.
    static int listTypeToTableViewType(const QString& listType);

    // ---- The definition ----

    int FieldType() const;
    void setFieldType(int type);
    void awakeFromFetch() override;

    bool hasTableViewType(int tableViewType) const;
    // Every ";"-separated part is one of the field's levels; a null text is true.
    bool hasTableViewTypes(const QString& tableViewTypes) const;
    QStringList getTableViewTypesArray() const;
    // Shown for an item without a value: nil for the two number types, 0 for a check box, the
    // empty text otherwise.
    QVariant emptyValue() const;

    _CBTableColumnMetadata getColumnMetaData() const;
    // All-empty unless the field is a pick list or a check list.
    _CBFolderMetadata getFolderMetaData() const;
    _CBEditLookupMetadata getEditLookupMetaData() const;

    // Deletes the pick-list entries unless the change is between pick list and check list, then
    // sets the type. The items' values are converted by CBUserDefinedValue::changeFieldType.
    void changeFieldType(int type);
    void changeTableViewType(const QString& tableViewTypes);
    // Deletes every pick-list entry of the field and saves the collection's context.
    void removeUserDefinedLookupItems();

    // Appends the "<userdefinedfield>" element (no line breaks). Levels without a list type are
    // left out. The collection file writes the label as typed; the stored blobs keep the form
    // their readers match names by (entity forms decoded before escaping).
    void exportXMLToString(QString& buffer, bool labelAsTyped = false) const;

private:
    mutable int m_fieldType = 0;
};
