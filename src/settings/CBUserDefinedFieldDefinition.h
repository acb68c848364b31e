#pragma once

// An editable copy of one user-defined field while the fields editor is open, or one of its
// group rows (type 99). The editor changes copies only; its save writes them back to the stored
// fields and rewrites the items' values. The preview widgets are the editor's (children of its
// window); the definition only points at them.

#include "platform/CBObject.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class CBUserDefinedField;

class CBUserDefinedFieldDefinition : public CBObject
{
    CB_OBJECT(CBUserDefinedFieldDefinition)

public:
    static constexpr int kLabelType = 99;

    CBUserDefinedFieldDefinition() = default;
    // No flags, index -1, empty texts.
    explicit CBUserDefinedFieldDefinition(int fieldType) : fieldType(fieldType) {}

    CBUserDefinedField* field = nullptr;
    QPointer<QWidget> control;
    QPointer<QWidget> label;
    QPointer<QWidget> scrollView;
    QList<QPointer<QWidget>> otherControls;
    bool deleted = false;
    bool modified = false;
    bool added = false;
    QString metaKey;
    int fieldIndex = -1;
    int fieldType = 0;
    QString fieldName;
    QString defaultValue;
    QString tableViewTypes;

    bool isLabel() const { return fieldType == kLabelType; }
    QString fieldTypeString() const;
    // The default as the list shows it: a date in the long style, a check box "yes" or "no".
    QString defaultStringValue() const;
    bool hasTableViewType(int tableViewType) const;
    // Whether the level list differs from the stored field's (by count or by an entry).
    bool hasTableViewTypeChanges() const;
    // The name; a non-empty one also goes on the preview's label and check box.
    void changeFieldName(const QString& name);
    void changeFieldTypeFromString(const QString& typeName);

    // The date default's stored form: "dd-MM-yyyy"; the empty text for no date.
    static QString dateDefaultString(int day, int month, int year);

    // Orderings: more levels first; of two single levels the lower first; else by index.
    // Answer -1, 0 or 1.
    static int definitionCompare(const CBUserDefinedFieldDefinition* left, const CBUserDefinedFieldDefinition* right);
    static int fieldCompare(const CBUserDefinedField* left, const CBUserDefinedField* right);
};
