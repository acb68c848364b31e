#pragma once

// Entry controls of the edit screens that can say "clear this value on every edited item". In
// multiple edit an empty control means "leave the value alone"; Delete pressed in an empty control
// sets the clear mark instead (the control turns light grey), Delete again or typing drops it. The
// store step reads isClearMultipleValuesSet and calls resetClearableObject afterwards. Outside
// multiple edit the mark is never set.

#include "mainwindow/CBEditControl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

class QKeyEvent;

// The mark and the mode, shared by every clearable control.
class CBClearableMark
{
public:
    virtual ~CBClearableMark() = default;

    bool isEditingMultipleValues() const { return m_editingMultipleValues; }
    // A change of mode drops the mark but leaves the look as it is until the control is reset.
    void setIsEditingMultipleValues(bool multiple);
    bool clearAll() const { return m_clearAll; }
    void setClearAll(bool clearAll) { m_clearAll = clearAll; }
    // Unmarked look, the control's empty text, no mark.
    void resetClearableObject();

protected:
    // Whether the control counts as empty for Delete to set the mark.
    virtual bool isEmptyForClearing() const = 0;
    // The text the control shows when the mark changes ("" for text, "0.00" for decimals ...).
    virtual QString clearedText() const = 0;
    // The text a reset leaves.
    virtual QString resetText() const { return clearedText(); }
    virtual void putText(const QString& text) = 0;
    virtual void showMarked(bool marked) = 0;

    // Backspace or Delete in the control: true when the key was taken for the mark.
    bool deleteCommand();
    // The user changed the text: true when that only dropped the mark (the text is then emptied).
    bool typingDropsMark();

private:
    bool m_editingMultipleValues = false;
    bool m_clearAll = false;
};

// Paints a clearable widget's background light grey (marked) or white.
void cbPaintClearMark(QWidget* widget, bool marked);
// Replaces a field's text, keeping its caret or selection where it was.
void cbSetTextKeepingSelection(QLineEdit* edit, const QString& text);
// Backspace or forward Delete without modifiers.
bool cbIsDeleteKey(const QKeyEvent* event);

class CBClearableTextField : public QLineEdit, public CBEditControl, public CBClearableMark
{
public:
    explicit CBClearableTextField(QWidget* parent = nullptr);

    bool isAutoCapitalisating() const { return m_autoCapitalisating; }
    void setIsAutoCapitalisating(bool on) { m_autoCapitalisating = on; }

    CBEditControlKind controlKind() const override { return CBEditControlKind::Field; }
    QString stringValue() const override { return text(); }
    void setStringValue(const QString& value) override { setText(value); }
    bool isClearMultipleValuesSet() const override { return clearAll(); }
    void reset() override { resetClearableObject(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool isEmptyForClearing() const override;
    QString clearedText() const override { return QString(); }
    void putText(const QString& value) override { setText(value); }
    void showMarked(bool marked) override { cbPaintClearMark(this, marked); }
    virtual void controlTextDidChange();

private:
    bool m_autoCapitalisating = false;
};

class CBClearableComboBox : public QComboBox, public CBEditControl, public CBClearableMark
{
public:
    explicit CBClearableComboBox(QWidget* parent = nullptr);

    CBEditControlKind controlKind() const override { return CBEditControlKind::ComboBox; }
    QString stringValue() const override { return currentText(); }
    void setStringValue(const QString& value) override { setEditText(value); }
    bool isClearMultipleValuesSet() const override { return clearAll(); }
    void reset() override { resetClearableObject(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool isEmptyForClearing() const override;
    QString clearedText() const override { return QString(); }
    void putText(const QString& value) override { setEditText(value); }
    // Marked: grey, without its frame.
    void showMarked(bool marked) override;
};

// Decimal numbers: 0 counts as empty and shows as "0.00".
class CBClearableTextValueField : public QLineEdit, public CBEditControl, public CBClearableMark
{
public:
    explicit CBClearableTextValueField(QWidget* parent = nullptr);

    CBEditControlKind controlKind() const override { return CBEditControlKind::Field; }
    QString stringValue() const override { return text(); }
    void setStringValue(const QString& value) override { setText(value); }
    bool isClearMultipleValuesSet() const override { return clearAll(); }
    void reset() override { resetClearableObject(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool isEmptyForClearing() const override;
    QString clearedText() const override { return QStringLiteral("0.00"); }
    void putText(const QString& value) override { setText(value); }
    void showMarked(bool marked) override { cbPaintClearMark(this, marked); }
};

// Whole numbers, stepped by Up and Down. In multiple edit a typed text with anything but digits
// puts the last accepted number back. The number is signed: Down below 0 (negatives allowed)
// gives -1.
class CBClearableTextIntField : public QLineEdit, public CBEditControl, public CBClearableMark
{
public:
    explicit CBClearableTextIntField(QWidget* parent = nullptr);

    qint32 currentNumber() const { return m_currentNumber; }
    void setCurrentNumber(qint32 number) { m_currentNumber = number; }
    bool allowNegativeValues() const { return m_allowNegativeValues; }
    void setAllowNegativeValues(bool allow) { m_allowNegativeValues = allow; }
    // Stores the number and shows it.
    void setCurrentValue(qint32 value);
    // What a stepper bound to the field reads.
    qint32 stepperValue() const { return m_currentNumber; }
    void increment();
    // Stops at 0 unless negatives are allowed.
    void decrement();

    CBEditControlKind controlKind() const override { return CBEditControlKind::Field; }
    QString stringValue() const override { return text(); }
    void setStringValue(const QString& value) override { setText(value); }
    bool isClearMultipleValuesSet() const override { return clearAll(); }
    void reset() override { resetClearableObject(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool isEmptyForClearing() const override;
    QString clearedText() const override { return QStringLiteral("0"); }
    void putText(const QString& value) override { setText(value); }
    void showMarked(bool marked) override { cbPaintClearMark(this, marked); }

    // Reset empties the field rather than showing 0.
    QString resetText() const override { return QString(); }

private:
    qint32 m_currentNumber = 0;
    bool m_allowNegativeValues = false;
};

class CBClearableTextView : public QPlainTextEdit, public CBEditControl, public CBClearableMark
{
public:
    explicit CBClearableTextView(QWidget* parent = nullptr);

    CBEditControlKind controlKind() const override { return CBEditControlKind::TextView; }
    QString stringValue() const override { return toPlainText(); }
    void setStringValue(const QString& value) override { setPlainText(value); }
    bool isClearMultipleValuesSet() const override { return clearAll(); }
    void reset() override { resetClearableObject(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool isEmptyForClearing() const override;
    QString clearedText() const override { return QString(); }
    void putText(const QString& value) override { setPlainText(value); }
    void showMarked(bool marked) override { cbPaintClearMark(viewport(), marked); }
};

// A list of related items; the mark means "remove all of them from every edited item". Delete
// toggles it whatever is selected; the rows stay.
class CBClearableTableView : public QTableView, public CBClearableMark
{
public:
    explicit CBClearableTableView(QWidget* parent = nullptr);

    bool isClearMultipleValuesSet() const { return clearAll(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool isEmptyForClearing() const override { return true; }
    QString clearedText() const override { return QString(); }
    void putText(const QString&) override {}
    void showMarked(bool marked) override;
};
