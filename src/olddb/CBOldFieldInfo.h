#pragma once

// A field descriptor of the previous program: which field of a record a column or an editor
// shows (its key path), under which tag, and what a new record starts with. The old records
// compare themselves through it; the descriptor itself knows no value texts (the field classes
// built on it did), so its string values are empty.

#include "olddb/CBTypedStreamReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CBOldCollectible;

class CBOldFieldInfo
{
public:
    // The user default holding every field's default value under its field tag.
    static constexpr const char* kDefaultValuesKey = "defaultValues";

    const CBOldFieldInfo& field() const { return *this; }
    // The field tag stands for the descriptor in property lists.
    QString plistRepresentation() const { return fieldTag; }
    static QStringList plistWithInfoList(const QList<CBOldFieldInfo>& infos);
    // Descriptors are equal when their field tags are.
    bool isEqual(const CBOldFieldInfo& other) const { return fieldTag == other.fieldTag; }

    // Empty text, with a debug line reminding that the descriptor has no value text.
    QString stringValueForItem(const CBOldArchivable& item) const;
    QString displayValueForItem(const CBOldArchivable& item) const { return stringValueForItem(item); }
    // The two string values compared ignoring case: -1, 0 or 1.
    int compareItem(const CBOldArchivable& item, const CBOldArchivable& other) const;
    bool itemContainsText(const CBOldArchivable& item, const QString& text, bool senseCase) const;

    CBOldValue nullValue() const { return {}; }
    // A value whose description is empty (nothing, an empty text) counts as no value.
    bool isNullValue(const CBOldValue& value) const;
    // Set the item's value at fieldName to nothing.
    void clearFieldForItem(CBOldArchivable& item) const;
    void setUndefValueForItem(CBOldArchivable& item) const { clearFieldForItem(item); }
    // The item's value at fieldName; while `inherit` is on and it is no value, the parent's, then
    // the parent's parent's, up to the album.
    CBOldValue valueWithInheritance(const CBOldCollectible& item) const;
    // The descriptor relates no other records and keeps no preferences or metadata of its own.
    QList<CBOldValue> relatedObjectsForItem(const CBOldArchivable&) const { return {}; }
    void prefsChanged() {}
    void addMetaData(QVariantMap&, const CBOldArchivable&) const {}

    // Stores the value and mirrors it in the user default "defaultValues" under the field tag; no
    // value removes the entry.
    void setDefaultValue(const CBOldValue& value);

    QString fieldName; // the record's key path
    QString fieldTag;
    QString category;
    QString userName;
    QString defaultDisplay;
    CBOldValue defaultValue;
    bool inherit = false;
    float columnWidth = 0;
};
