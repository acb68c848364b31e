#pragma once

// The person combo box of the edit screens: the user types a name, the screen fills the list as
// it hears the typing. While the user types it posts "PersonComboBoxCellTyped"; when editing ends
// it empties and closes its list, and either posts "PersonComboBoxEndEditing" (ended by Return or
// Tab) or, ended any other way (a click elsewhere), clears the text. Return and Escape stay in the
// box: they never press the window's default or cancel button.
//
// Its list drops down below the text in a window that takes neither the keyboard nor the mouse:
// keys typed while it shows go on into the text, Up and Down choose an entry (the text becomes
// that entry), Escape closes it, a click on an entry chooses it. A click anywhere else closes the
// list and reaches what was clicked, as it would without the list.
//
// Both notifications carry, as user info, "comboBox" (the box, a QObject*) and "typedText"; the
// editor of a table's combo-box cell also carries that cell under "comboBoxCell".

#include <QComboBox>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QListView;
class QAbstractItemView;

class CBLazyComboBox : public QComboBox
{
public:
    explicit CBLazyComboBox(QWidget* parent = nullptr);
    ~CBLazyComboBox() override;

    // The box's entries as a list under the text; with no entries, no list.
    void showPopup() override;
    void hidePopup() override;
    bool isPopupShown() const;
    // The list window (a child of the box, freed with it).
    QAbstractItemView* listView() const;
    // The table cell this box edits, when it is a cell's editor (not owned).
    void setComboBoxCell(QObject* cell) { m_comboBoxCell = cell; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textDidChange(const QString& text);
    // `withMovement`: ended by a key that moves on (Return, Tab), not by a click elsewhere.
    void textDidEndEditing(bool withMovement);
    QVariantMap notificationInfo() const;
    // Row -1 is the text as typed.
    void chooseRow(int row);
    int chosenRow() const;
    void placeList();

    QListView* m_list = nullptr;
    QPointer<QObject> m_comboBoxCell;
    QString m_typedText;
    QPoint m_shownAt;
    // Set while Tab or Backtab typed in the box moves the focus on.
    bool m_tabbing = false;
};
