/*
 * Implements the switching of the clear mark and wires it into six Qt widgets. Each keyPressEvent
 * offers Backspace and Delete to deleteCommand and hands them to the Qt base class when they are
 * refused. The shared mark code reaches its widget through the virtual putText and showMarked.
 * Text set by code emits no textEdited, so the line edits and the combo box can use that signal to
 * tell the user's typing from their own writes. The text view compares its text before and after
 * the key instead.
 */
#include "mainwindow/CBClearableControls.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "platform/CBUserDefaults.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <limits>

void cbPaintClearMark(QWidget* widget, bool marked)
{
    // Only the Base role changes, so text and selection colours stay. Unmarking sets plain white,
    // not the colour the widget had before.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, marked ? QColor(Qt::lightGray) : QColor(Qt::white));
    widget->setPalette(palette);
}

void cbSetTextKeepingSelection(QLineEdit* edit, const QString& text)
{
    // setText drops the selection and moves the caret to the end, so both are read first.
    // selectionStart is -1 without a selection; then only the caret is put back.
    const int position = edit->cursorPosition();
    const int start = edit->selectionStart();
    const int length = int(edit->selectedText().size());
    edit->setText(text);
    if (start >= 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(position);
}

bool cbIsDeleteKey(const QKeyEvent* event)
{
    // Keys of the numeric keypad carry KeypadModifier. Masking it out lets the keypad's Delete
    // count too, while Shift+Delete and the like keep their usual meaning.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete);
}

void CBClearableMark::setIsEditingMultipleValues(bool multiple)
{
    // Setting the mode that is already on keeps a mark the user has set.
    if (multiple != m_editingMultipleValues)
        m_clearAll = false;
    m_editingMultipleValues = multiple;
}

void CBClearableMark::resetClearableObject()
{
    showMarked(false);
    putText(resetText());
    m_clearAll = false;
}

// In multiple edit, Delete in a field showing "abc" returns false and edits the text as usual. In
// an empty field the first press sets the mark and the second takes it off. The emptiness test is
// skipped once the mark is set, so it can be removed whatever the control shows.
bool CBClearableMark::deleteCommand()
{
    if (!m_editingMultipleValues)
        return false;
    if (!m_clearAll && !isEmptyForClearing())
        return false;
    m_clearAll = !m_clearAll;
    putText(clearedText());
    showMarked(m_clearAll);
    return true;
}

// The edit that drops the mark is used up: typing "a" into a marked text field leaves it empty,
// and only the next "a" stays. On true the caller must not go on with the text it was handed,
// which has been replaced.
bool CBClearableMark::typingDropsMark()
{
    if (!m_editingMultipleValues || !m_clearAll)
        return false;
    m_clearAll = false;
    showMarked(false);
    putText(clearedText());
    return true;
}

// Text field

CBClearableTextField::CBClearableTextField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
}

void CBClearableTextField::keyPressEvent(QKeyEvent* event)
{
    if (cbIsDeleteKey(event) && deleteCommand()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool CBClearableTextField::isEmptyForClearing() const
{
    return CBString::isBlank(text());
}

void CBClearableTextField::controlTextDidChange()
{
    if (typingDropsMark())
        return;
    if (!m_autoCapitalisating || !CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesAutoCapTyping))
        return;
    const QString typed = text();
    const QString capitalized = CBString::capitalizedTypedTitle(typed);
    // A needless setText would also throw away the undo history.
    if (capitalized == typed)
        return;
    // The caret stays where the user typed.
    cbSetTextKeepingSelection(this, capitalized);
}

// Combo box

CBClearableComboBox::CBClearableComboBox(QWidget* parent) : QComboBox(parent)
{
    // Must come before the connect below: lineEdit() is null until the box is editable.
    setEditable(true);
    // A typed value stays a typed value: the list is not extended by it.
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { typingDropsMark(); });
}

void CBClearableComboBox::keyPressEvent(QKeyEvent* event)
{
    if (cbIsDeleteKey(event) && deleteCommand()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CBClearableComboBox::isEmptyForClearing() const
{
    return CBString::isBlank(currentText());
}

void CBClearableComboBox::showMarked(bool marked)
{
    cbPaintClearMark(this, marked);
    // The inner line edit draws the text area, so it has to be painted as well.
    if (lineEdit())
        cbPaintClearMark(lineEdit(), marked);
    setFrame(!marked);
}

// Decimal field

CBClearableTextValueField::CBClearableTextValueField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { typingDropsMark(); });
}

void CBClearableTextValueField::keyPressEvent(QKeyEvent* event)
{
    if (cbIsDeleteKey(event) && deleteCommand()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool CBClearableTextValueField::isEmptyForClearing() const
{
    // Compares the number, not the text, so that a field showing "0.00" can take the mark.
    return CBString::decimalValue(text()) == 0.0;
}

// Whole-number field

CBClearableTextIntField::CBClearableTextIntField(QWidget* parent) : QLineEdit(parent)
{
    // The number shown is the number kept: a letter typed into a field that shows an item's 5
    // must put 5 back, not the 0 the field started with.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& shown) {
        // Texts such as "" or "5a" leave m_currentNumber alone, which keeps a number to go back
        // to.
        static const QRegularExpression wholeNumber(QStringLiteral("^-?\\d+$"));
        if (wholeNumber.match(shown).hasMatch())
            m_currentNumber = CBString::integerValue(shown);
    });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (typingDropsMark() || !isEditingMultipleValues())
            return;
        static const QRegularExpression notDigits(QStringLiteral("[^0-9]+"));
        // From a shown 5, typing "5a" puts 5 back, while "57" becomes the new number.
        // setCurrentValue writes through setText, so this handler is not entered again.
        setCurrentValue(typed.contains(notDigits) ? m_currentNumber : CBString::integerValue(typed));
    });
}

void CBClearableTextIntField::setCurrentValue(qint32 value)
{
    m_currentNumber = value;
    setText(QString::number(value));
}

void CBClearableTextIntField::increment()
{
    // Counts from the text shown, not from m_currentNumber, and stops at the largest qint32, where
    // adding 1 would overflow.
    const qint32 value = CBString::integerValue(text());
    if (value < std::numeric_limits<qint32>::max())
        setCurrentValue(value + 1);
}

void CBClearableTextIntField::decrement()
{
    const qint32 value = CBString::integerValue(text());
    if ((m_allowNegativeValues || value != 0) && value > std::numeric_limits<qint32>::min())
        setCurrentValue(value - 1);
}

void CBClearableTextIntField::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Stepping writes with setText, which would not drop the mark, so the arrows do not step while
    // it is set.
    if (plain && !clearAll() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        if (event->key() == Qt::Key_Up)
            increment();
        else
            decrement();
        event->accept();
        return;
    }
    if (cbIsDeleteKey(event) && deleteCommand()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool CBClearableTextIntField::isEmptyForClearing() const
{
    return CBString::integerValue(text()) == 0;
}

// Text view

CBClearableTextView::CBClearableTextView(QWidget* parent) : QPlainTextEdit(parent)
{
}

void CBClearableTextView::keyPressEvent(QKeyEvent* event)
{
    if (cbIsDeleteKey(event) && deleteCommand()) {
        event->accept();
        return;
    }
    // QPlainTextEdit has no signal for user edits alone. Keys that only move the caret leave the
    // text equal and so keep the mark.
    const QString before = toPlainText();
    QPlainTextEdit::keyPressEvent(event);
    // Only what the user typed drops the mark, not a text the screen puts in.
    if (toPlainText() != before)
        typingDropsMark();
}

bool CBClearableTextView::isEmptyForClearing() const
{
    return CBString::isBlank(toPlainText());
}

// Table view

CBClearableTableView::CBClearableTableView(QWidget* parent) : QTableView(parent)
{
    setAlternatingRowColors(true);
}

void CBClearableTableView::keyPressEvent(QKeyEvent* event)
{
    if (cbIsDeleteKey(event) && deleteCommand()) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CBClearableTableView::showMarked(bool marked)
{
    cbPaintClearMark(viewport(), marked);
    // Alternate rows are filled from another palette role than Base and would not turn grey.
    setAlternatingRowColors(!marked);
}
