#pragma once

// The loan window: edits one loan (who has the album, the loaner's e-mail, loan, due and return
// dates, a note). Run modally by lending, taking back and the loan manager. The window keeps its
// own copies of the dates and of the chosen loaner and writes them to the loan only on OK. It
// never undoes: its caller opens one undo group on the collection's undo manager before the run;
// OK ends that group and clears the undo actions, and on a return code of 0 the caller undoes it.
//
// Callers talk to it by class name and selector: setRootDocument (base), "setCurrentLoan:",
// centerOnMainWindow, showModal, then "returnCode" (1 after OK, else 0).

#include "shell/CBWindowController.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <memory>

class CBDatePopupButton;
class CBLoan;
class CBLoaner;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class CBLoanItemController : public CBWindowController
{
    CB_OBJECT(CBLoanItemController)

public:
    CBLoanItemController();
    ~CBLoanItemController() override;

    static QString windowNibName() { return QStringLiteral("Loan"); }

    // ---- The loan and its working copies ----

    // The loan edited (not owned). Setting one takes its loaner and its three dates as the
    // window's working copies and begins its edit (recording of the loaner text); the loan let go
    // ends its edit.
    CBLoan* currentLoan() const { return m_currentLoan; }
    void setCurrentLoan(CBLoan* loan);
    // The loaner chosen (not owned); the e-mail field shows its e-mail, empty without one.
    CBLoaner* currentLoaner() const { return m_currentLoaner; }
    void setCurrentLoaner(CBLoaner* loaner);
    // 1 after OK, 0 otherwise (also when the window was closed by its close box).
    int returnCode() const { return m_returnCode; }
    void setReturnCode(int code) { m_returnCode = code; }
    // The working dates; invalid means no date.
    const QDateTime& loanDate() const { return m_loanDate; }
    void setLoanDate(const QDateTime& date);
    const QDateTime& dueDate() const { return m_dueDate; }
    void setDueDate(const QDateTime& date);
    const QDateTime& returnDate() const { return m_returnDate; }
    void setReturnDate(const QDateTime& date);

    // ---- Editing ----

    // The base's, then the loan's own (starts recording changes of the loaner text). Answers the
    // base's result.
    bool prepareItemForBeginEdit() override;
    // The same with the end operations.
    bool prepareItemForEndEdit() override;
    // The base's (the focused field hands its text over), then a changed loaner text becomes the
    // loan's loaner, found or created by display name.
    void commitEdits() override;

    // ---- Actions ----

    // OK: the working loaner and dates go into the loan, a typed loaner name wins over the chosen
    // one, the caller's undo group ends and the undo actions go; return code 1.
    void commitWindow() override;
    // Cancel: closes with 0 at once when the loan has no unsaved changes; otherwise asks "Cancel
    // edit and discard your changes?" when kPreferencesConfirmOnCancel is 1, else closes with 0.
    void cancelWindow() override;
    // The answer to that question: anything but the default button ("No") closes with 0.
    void cancelAndClose(int answer);
    // The loaner list closed: the loaner with the selected display name is chosen (made when none
    // has it); no selection chooses none.
    void comboBoxWillDismiss();
    // The pick-list manager on the list "Loaned To".
    void openEditLoaner();
    // No return date: the loan stays or becomes outstanding on OK.
    void clearReturnDate();
    void windowWillClose() override;

    // The calendar popup on one of the three dates, and what it answers applied. Each date
    // button runs this; `which` is the button.
    void chooseDate(CBDatePopupButton* which);

    // ---- Outlets ----

    QComboBox* loanerComboBox() const;
    QLineEdit* loanerEmail() const;
    QLineEdit* itemTitle() const;
    CBDatePopupButton* loanDatePicker() const;
    CBDatePopupButton* dueDatePicker() const;
    CBDatePopupButton* returnDatePicker() const;
    QPushButton* clearReturnDateButton() const;
    QPushButton* editLoanerButton() const;
    QLineEdit* noteField() const;
    QWidget* contentView() const;
    QPushButton* OKButton() const;
    QPushButton* cancelButton() const;

    // The text a date button shows for a date; "No date" for none.
    static QString dateButtonText(const QDateTime& date);

protected:
    void windowDidLoad() override;

private:
    // The loaners' display names in SortName order, for the list.
    void reloadLoanerList();
    void showDates();
    void showEmail();
    void bindLoan();
    // Hides and closes the window, which ends the modal run.
    void closeWindow();
    // The working copy a date button edits.
    QDateTime* dateFor(const CBDatePopupButton* button);

    QPointer<QComboBox> m_loanerComboBox;
    QPointer<QLineEdit> m_loanerEmail;
    QPointer<QLineEdit> m_itemTitle;
    QPointer<CBDatePopupButton> m_loanDatePicker;
    QPointer<CBDatePopupButton> m_dueDatePicker;
    QPointer<CBDatePopupButton> m_returnDatePicker;
    QPointer<QPushButton> m_clearReturnDateButton;
    QPointer<QPushButton> m_editLoanerButton;
    QPointer<QLineEdit> m_noteField;
    QPointer<QWidget> m_contentView;
    QPointer<QPushButton> m_OKButton;
    QPointer<QPushButton> m_cancelButton;

    CBLoan* m_currentLoan = nullptr;
    CBLoaner* m_currentLoaner = nullptr;
    int m_returnCode = 0;
    QDateTime m_loanDate;
    QDateTime m_dueDate;
    QDateTime m_returnDate;
    // The calendar a date button opens starts on this day while its date is none.
    QDate m_returnPickerDay;
    // While the discard question is up, a second Cancel does not ask again.
    bool m_asking = false;
    // The loan's title beside the kind of item.
    QPointer<QLabel> m_loanTitle;
    // Whether this window began the loan's edit and has not ended it: a loan the caller has
    // undone away by the time the controller goes is not touched then.
    bool m_loanInEdit = false;
    // The question's answer finds nothing once the controller is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
