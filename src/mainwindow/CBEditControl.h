#pragma once

// What the value transfer needs of an entry control: its text, what kind of control it is (a
// pop-up shows a title, a text view a text), the clear mark a clearable control sets when Delete
// is pressed in it while empty in multiple edit, and emptying it once its value has been taken.
// The clearable controls of the edit screens implement it.

#include <QString>

enum class CBEditControlKind { Field, ComboBox, TextView, PopUpButton };

class CBEditControl
{
public:
    virtual ~CBEditControl() = default;

    virtual CBEditControlKind controlKind() const = 0;
    // The text a field, combo box or text view holds; a pop-up's selected title.
    virtual QString stringValue() const = 0;
    virtual void setStringValue(const QString& text) = 0;
    // Delete was pressed in the empty control during multiple edit: the value is to be cleared
    // on every edited item.
    virtual bool isClearMultipleValuesSet() const { return false; }
    // Empties the control (a pop-up's title, a text view's text, a field's text).
    virtual void reset() { setStringValue(QString()); }
};
