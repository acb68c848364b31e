/*
 * Entry controls and cell delegates that pass typed, completed or dropped values on to a binding,
 * a model or a delegate. The cell field editor and the editable table work together through the
 * table's keyDownResignsFocus flag: the editor raises it for Return or Tab before it gives up
 * focus, and the table reads it when the editor closes. If the flag is up, the table starts a
 * short timer, and the timer opens the next column whose metadata calls for typing. The order
 * matters, because losing focus in another way lowers the flag.
 */
#include "mainwindow/CBEditControls.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBString.h"
#include "platform/CBObject.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBLazyComboBox.h"
#include "shell/CBWidgetBinding.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

// Title field

CBTitleTextField::CBTitleTextField(QWidget* parent) : QLineEdit(parent)
{
    // The field writes the capitalised text itself; the binding would write the typed one.
    setProperty(kWritesOwnValue, true);
    // textEdited is sent for the user's edits but not for setText, so text set by the program does
    // not start another round of writing.
    connect(this, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
}

void CBTitleTextField::controlTextDidChange()
{
    // Looked up on every change, so a binding made or removed after construction is respected.
    CBWidgetBinding* binding = CBWidgetBinding::bindingOf(this, QStringLiteral("value"));
    if (!binding)
        return;
    const QString keyPath = binding->binding().observedKeyPath();
    if (keyPath.isEmpty())
        return;
    QString value = text();
    if (CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesAutoCapTyping))
        value = CBString::capitalizedTypedTitle(value);
    {
        // The field shows the text itself, keeping the caret; the model's echo would move it.
        CBBinding::Silence silence(binding->binding());
        // Each observed object gets the same value, so in a multiple edit one keystroke reaches
        // them all.
        for (CBObject* object : binding->binding().observedObjects())
            object->setValueForKeyPath(QVariant(value), keyPath);
    }
    // Done after the models are written, and only when capitalising changed something; otherwise
    // the field already shows the stored value.
    if (value != text())
        cbSetTextKeepingSelection(this, value);
}

// Cell that refuses emptiness

void CBNotEmptyTextFieldCell::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // An editor that is not a line edit falls through to the default transfer. Text of blanks only
    // counts as typed and is stored as it is.
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit && edit->text().isEmpty()) {
        model->setData(index, QStringLiteral("New Field"));
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// Completion field editor

CBAutocompleteTextField::CBAutocompleteTextField(bool shouldTypeFilter, QWidget* parent)
    : QLineEdit(parent), m_shouldTypeFilter(shouldTypeFilter)
{
}

void CBAutocompleteTextField::setCompletionList(QCompleter* completer)
{
    // Without this, setting the same completer twice would connect it twice and insert each choice
    // twice.
    if (m_completer)
        m_completer->disconnect(this);
    m_completer = completer;
    if (!completer)
        return;
    // The completer is tied to the field as a plain widget, not through QLineEdit::setCompleter,
    // so the field itself decides when the list opens and what a choice inserts.
    completer->setWidget(this);
    // The list chooses by Return (or a click); browsing it is a movement that inserts nothing.
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& completion) { insertCompletion(completion, 0, text().size(), Movement::Return); });
    connect(completer, qOverload<const QString&>(&QCompleter::highlighted), this,
            [this](const QString& completion) { insertCompletion(completion, 0, text().size(), Movement::Other); });
}

// With the type filter off, each movement replaces the partial word. With it on, Return and Tab
// replace it, Other does nothing, and None inserts only where the word is still empty. For example
// "Jo" with start 0, length 2 and completion "John" becomes "John" with the caret at 4.
void CBAutocompleteTextField::insertCompletion(const QString& completion, qsizetype start, qsizetype length,
                                               Movement movement)
{
    const auto replace = [&] {
        QString updated = text();
        updated.replace(start, length, completion);
        setText(updated);
        setCursorPosition(int(start + completion.size()));
    };
    if (!m_shouldTypeFilter || movement == Movement::Return || movement == Movement::Tab) {
        replace();
        return;
    }
    if (movement != Movement::None)
        return;
    // While typing, a completion only fills a word not yet begun.
    if (length == 0 && !completion.isEmpty()) {
        QString updated = text();
        updated.insert(start, completion);
        setText(updated);
        setCursorPosition(int(start + completion.size()));
    }
}

// Null when the field is used outside an editable table; the callers test for that.
CBEditableTableView* CBAutocompleteTextField::grandparentTable() const
{
    // A cell editor's parent is the table's viewport.
    QWidget* parent = parentWidget();
    return parent ? dynamic_cast<CBEditableTableView*>(parent->parentWidget()) : nullptr;
}

void CBAutocompleteTextField::openCompletionList()
{
    if (m_completer) {
        // The prefix comes first, because complete() shows the entries that match the current
        // prefix.
        m_completer->setCompletionPrefix(text());
        m_completer->complete();
    }
}

void CBAutocompleteTextField::focusInEvent(QFocusEvent* event)
{
    // Both flags start lowered, so a Return or Tab that ended an earlier edit cannot count for
    // this one.
    m_wasKeyDown = false;
    if (CBEditableTableView* table = grandparentTable())
        table->setKeyDownResignsFocus(false);
    QLineEdit::focusInEvent(event);
    openCompletionList();
}

void CBAutocompleteTextField::focusOutEvent(QFocusEvent* event)
{
    // After Return or Tab the table's flag must survive until its editor closes. A loss of focus
    // for another reason, such as a click elsewhere, lowers it, and the table then stays where it
    // is.
    if (!m_wasKeyDown)
        if (CBEditableTableView* table = grandparentTable())
            table->setKeyDownResignsFocus(false);
    m_wasKeyDown = false;
    QLineEdit::focusOutEvent(event);
}

void CBAutocompleteTextField::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Escape cancels the edit: the text goes back to what it was when editing began.
    if (key == Qt::Key_Escape)
        setText(m_oldText);
    if (key == Qt::Key_Return || key == Qt::Key_Tab) {
        // Both flags are set before clearFocus(), since focusOutEvent runs inside that call and
        // would otherwise lower the table's flag.
        m_wasKeyDown = true;
        if (CBEditableTableView* table = grandparentTable())
            table->setKeyDownResignsFocus(true);
        clearFocus();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    if (!m_shouldTypeFilter)
        return;
    // Keys that delete, move the caret or browse do not reopen the list.
    static const QList<int> quietKeys{Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right,
                                      Qt::Key_Up, Qt::Key_Down, Qt::Key_Enter, Qt::Key_F5};
    if (quietKeys.contains(key))
        return;
    // A name with a space in it is typed out, not looked up.
    if (text().size() >= 2 && text().contains(u' '))
        return;
    openCompletionList();
}

// Vertically centred cell

QRect CBVerticallyCenteredTextFieldCell::centeredRect(const QRect& bounds, int lineHeight)
{
    // A cell 30 high with a line of 20 leaves 10, so the rectangle starts 5 lower. An odd
    // remainder puts the extra pixel below, and a line as tall as the cell or taller keeps the
    // full bounds.
    const int difference = bounds.height() - lineHeight;
    if (difference <= 0)
        return bounds;
    return QRect(bounds.x(), bounds.y() + difference / 2, bounds.width(), lineHeight);
}

void CBVerticallyCenteredTextFieldCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the vertical bits are replaced; the column's horizontal alignment stays.
    option->displayAlignment = (option->displayAlignment & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter;
}

void CBVerticallyCenteredTextFieldCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                             const QModelIndex&) const
{
    editor->setGeometry(centeredRect(option.rect, editor->sizeHint().height()));
}

// Drop field

CBDragDropTextField::CBDragDropTextField(QWidget* parent) : CBClearableTextField(parent)
{
    setAcceptDrops(true);
}

void CBDragDropTextField::dragEnterEvent(QDragEnterEvent* event)
{
    // Copy is set so that the source of the drag is not told its data was moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CBDragDropTextField::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CBDragDropTextField::dropEvent(QDropEvent* event)
{
    // Addresses that are not local files are skipped, and each local file overwrites the one
    // before.
    QString path;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            path = url.toLocalFile();
    if (!path.isEmpty() && m_delegate)
        m_delegate->performDragDropOperation(path, this);
    // Taken in every case: a drop without files is not typed into the field either.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Editable table

CBEditableTableView::CBEditableTableView(QWidget* parent)
    : CBClearableTableView(parent), m_nextColumnTimer(new QTimer(this))
{
    m_nextColumnTimer->setSingleShot(true);
    m_nextColumnTimer->setInterval(100);
    connect(m_nextColumnTimer, &QTimer::timeout, this, [this] { selectNextColumn(m_editedColumn, m_editedRow); });
}

bool CBEditableTableView::isMovingToNextColumn() const
{
    return m_nextColumnTimer->isActive();
}

void CBEditableTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Noted before the base class closes the editor, so the move starts from the cell that was
    // edited.
    const QModelIndex edited = currentIndex();
    // The item delegate takes Tab and Return before the field editor sees them; its hint says so.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem ||
        hint == QAbstractItemDelegate::SubmitModelCache)
        m_keyDownResignsFocus = true;
    // The table moves on by itself, to a column that takes typing.
    CBClearableTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The last column has nothing to its right: with 4 columns, column 3 stops here.
    if (!edited.isValid() || !model() || edited.column() >= model()->columnCount(edited.parent()) - 1)
        return;
    if (!m_keyDownResignsFocus)
        return;
    // Kept as plain numbers for the timer, which fires after this call has returned. Starting a
    // running timer begins its 0.1 s again.
    m_editedColumn = edited.column();
    m_editedRow = edited.row();
    m_nextColumnTimer->start();
}

// For each candidate column the delegate first refreshes m_editedColumnMetadata, which is then
// tested. Columns with no edit type, buttons and date fields are passed over; if none is left, no
// editor opens.
void CBEditableTableView::selectNextColumn(int column, int row)
{
    if (!model())
        return;
    const int columns = model()->columnCount(rootIndex());
    for (int next = column + 1; next < columns; ++next) {
        if (m_editDelegate)
            m_editDelegate->updateMetadataFor(this, next, row);
        const QString& type = m_editedColumnMetadata.editType;
        if (!type.isEmpty() && type != u"editableButton" && type != u"editableDateField") {
            const QModelIndex index = model()->index(row, next, rootIndex());
            setCurrentIndex(index);
            edit(index);
            // With the old text selected, the first key typed replaces it.
            if (auto* field = qobject_cast<QLineEdit*>(indexWidget(index) ? indexWidget(index) : QApplication::focusWidget()))
                field->selectAll();
            return;
        }
        if (m_editDelegate)
            m_editDelegate->selectComboFieldForTable(this);
    }
}

// Combo box that opens itself

CBAutocompleteComboBox::CBAutocompleteComboBox(QWidget* parent) : QComboBox(parent)
{
    // This creates the line edit that setCompleter and the connection below rely on; before it,
    // lineEdit() is null.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The list it opens is the offer; completing inline would type for the user.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { textDidChange(text); });
}

void CBAutocompleteComboBox::focusInEvent(QFocusEvent* event)
{
    m_firstType = true;
    QComboBox::focusInEvent(event);
}

void CBAutocompleteComboBox::textDidChange(const QString& text)
{
    // setText does not send textEdited, so this does not call itself again.
    if (text.size() == 1)
        lineEdit()->setText(text.toUpper());
    // The list opens once per focus: the flag is raised in focusInEvent and lowered by the first
    // edit.
    if (m_firstType)
        showPopup();
    m_firstType = false;
}

// Table combo-box cell

QWidget* CBLazyComboBoxCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new CBLazyComboBox(parent);
    box->setComboBoxCell(const_cast<CBLazyComboBoxCell*>(this));
    return box;
}

bool CBLazyComboBoxCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // A click edits the cell at once, not after a second click.
    if (event->type() == QEvent::MouseButtonPress)
        if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
            if (index.flags() & Qt::ItemIsEditable) {
                // Made current first, so the table knows the edited cell; returning true ends the
                // handling of the press here.
                view->setCurrentIndex(index);
                view->edit(index);
                return true;
            }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
