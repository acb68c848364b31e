#pragma once

// One row of a preferences page: the control a page shows for one setting, handed to the
// window's control factory by value. A page is the rows whose screenID is its ID, in order.

#include <QString>
#include <QStringList>

// The kinds of control a row makes (controlType); any other number leaves a gap.
enum CBPrefControlType : int {
    CBPrefCheckBox = 0,     // titles: the label; keys: the value key
    CBPrefRadioGroup = 1,   // titles: the options (tags 1..n); keys: the tag key
    CBPrefGroupBox = 2,     // titles: the box title; opens a group
    CBPrefPopUp = 3,        // titles: the label is the last; keys: ["selectedValue",] key
    CBPrefFolderPath = 4,   // titles: the box title is the last; keys: the path key
    CBPrefEmbeddedView = 5, // titles: the view's property name is the last
    CBPrefPushButton = 6,   // titles: button title, label, note; actionName
    CBPrefNumberStepper = 7, // titles: the label is the last; keys: the number key
    CBPrefNote = 8,         // titles: the text is the last
    CBPrefSpacer = 9,
};

struct _CBPrefMetadata
{
    QString screenID;
    int controlType = CBPrefSpacer;
    QStringList titles;
    // The value key is always the last entry; a pop-up may put "selectedValue" first.
    QStringList keys;
    // Pop-ups only: the binding's name, then the key path.
    QStringList secondBinding;
    // The control goes into the group box the last group-box header opened.
    bool inGroupBox = false;
    // Selector of the controller sent by radio groups, pop-ups and push buttons (sender: the
    // control).
    QString actionName;
    // Bound through the negate-boolean transformer.
    bool negate = false;
};

// A row without second binding, action or negate: how the shipped tables are written.
inline _CBPrefMetadata CBPrefRow(const QString& screenID, int controlType, const QStringList& titles,
                                 const QString& key = {}, bool inGroupBox = false)
{
    _CBPrefMetadata row;
    row.screenID = screenID;
    row.controlType = controlType;
    row.titles = titles;
    if (!key.isEmpty())
        row.keys = QStringList{key};
    row.inGroupBox = inGroupBox;
    return row;
}
