#pragma once

// Small controls of the main window's list, the edit screens, the pick-list manager and the search
// window: a title field that capitalises as the user types, table cells and their completing
// field editor, an editable table that moves on to the next column after Tab or Return, a field
// that takes dropped files, a combo box that opens its list on the first key, and a button that
// carries an identifier.

#include "foundation/CBMetadataTypes.h"
#include "mainwindow/CBClearableControls.h"

#include <QPushButton>
#include <QStyledItemDelegate>

class QCompleter;
class QTimer;

// Capitalises its whole text on every change (when the preference says so) and writes it to the
// object and key path of its "value" binding; without a binding it writes nothing.
class CBTitleTextField : public QLineEdit
{
public:
    explicit CBTitleTextField(QWidget* parent = nullptr);

private:
    void controlTextDidChange();
};

// A cell whose editing never ends empty: nothing typed gives "New Field".
class CBNotEmptyTextFieldCell : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The field editor of list and table cells (CBMainViewCell, CBPaddedTextCell). With the type filter on it reopens its completion
// list as the user types, until the text holds a space and two characters.
class CBAutocompleteTextField : public QLineEdit
{
public:
    enum class Movement { None, Return, Tab, Other };

    explicit CBAutocompleteTextField(bool shouldTypeFilter, QWidget* parent = nullptr);

    bool shouldTypeFilter() const { return m_shouldTypeFilter; }
    void setShouldTypeFilter(bool on) { m_shouldTypeFilter = on; }
    // The text as it was when editing began; put back when editing is cancelled.
    const QString& oldText() const { return m_oldText; }
    void setOldText(const QString& text) { m_oldText = text; }
    bool wasKeyDown() const { return m_wasKeyDown; }

    // The completion list (the caller fills its model). The field opens it itself.
    void setCompletionList(QCompleter* completer);
    QCompleter* completionList() const { return m_completer; }
    // Puts a completion offered for the partial word [start, start + length) in, as the movement
    // that chose it allows.
    void insertCompletion(const QString& completion, qsizetype start, qsizetype length, Movement movement);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openCompletionList();
    class CBEditableTableView* grandparentTable() const;

    QString m_oldText;
    QCompleter* m_completer = nullptr;
    bool m_wasKeyDown = false;
    bool m_shouldTypeFilter = false;
};

// Text drawn centred in the cell's height; its editor sits where the text was drawn.
class CBVerticallyCenteredTextFieldCell : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The cell's rectangle narrowed to a text line's height, centred.
    static QRect centeredRect(const QRect& bounds, int lineHeight);
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class CBButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    const QString& customIdentifier() const { return m_customIdentifier; }
    void setCustomIdentifier(const QString& identifier) { m_customIdentifier = identifier; }

private:
    QString m_customIdentifier;
};

class CBDragDropTextField;

class CBDragDropTextFieldDelegate
{
public:
    virtual ~CBDragDropTextFieldDelegate() = default;
    virtual void performDragDropOperation(const QString& path, CBDragDropTextField* control) = 0;
};

// Takes any drag; a drop of files hands the last file's path to its delegate.
class CBDragDropTextField : public CBClearableTextField
{
public:
    explicit CBDragDropTextField(QWidget* parent = nullptr);

    void setDelegate(CBDragDropTextFieldDelegate* delegate) { m_delegate = delegate; }
    using CBClearableMark::setClearAll;
    void setClearAll(int clearAll) { CBClearableMark::setClearAll(clearAll != 0); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CBDragDropTextFieldDelegate* m_delegate = nullptr;
};

class CBEditableTableView;

class CBEditableTableViewDelegate
{
public:
    virtual ~CBEditableTableViewDelegate() = default;
    // Fills the table's editedColumnMetadata for that cell.
    virtual void updateMetadataFor(CBEditableTableView* table, int column, int row) = 0;
    virtual void selectComboFieldForTable(CBEditableTableView* table) = 0;
};

// The people tables of the edit screens: after Tab or Return in a cell the next text column of the
// row is edited, 0.1 s later (also while a sheet is up); a click elsewhere does not move on.
class CBEditableTableView : public CBClearableTableView
{
public:
    explicit CBEditableTableView(QWidget* parent = nullptr);

    void setEditDelegate(CBEditableTableViewDelegate* delegate) { m_editDelegate = delegate; }
    _CBEditPersonTableColumnMetadata& editedColumnMetadata() { return m_editedColumnMetadata; }
    void setEditedColumnMetadata(const _CBEditPersonTableColumnMetadata& metadata) { m_editedColumnMetadata = metadata; }
    bool keyDownResignsFocus() const { return m_keyDownResignsFocus; }
    void setKeyDownResignsFocus(bool on) { m_keyDownResignsFocus = on; }

    // Edits the first column right of `column` in `row` whose edit type is a text to type.
    void selectNextColumn(int column, int row);
    // Whether a move to the next column is waiting for its 0.1 s.
    bool isMovingToNextColumn() const;

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    CBEditableTableViewDelegate* m_editDelegate = nullptr;
    _CBEditPersonTableColumnMetadata m_editedColumnMetadata;
    bool m_keyDownResignsFocus = false;
    QTimer* m_nextColumnTimer;
    int m_editedColumn = -1;
    int m_editedRow = -1;
};

// Opens its list on the first key of an edit; a single character typed is made upper case.
class CBAutocompleteComboBox : public QComboBox
{
public:
    explicit CBAutocompleteComboBox(QWidget* parent = nullptr);

    bool firstType() const { return m_firstType; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void textDidChange(const QString& text);

    bool m_firstType = false;
};

// The combo-box cell of the people tables: a click edits it at once. Its editor is the person
// combo box, whose "PersonComboBoxCellTyped" on each change lets the edit screen fill the list.
class CBLazyComboBoxCell : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
