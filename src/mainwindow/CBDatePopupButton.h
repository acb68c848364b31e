#pragma once

// A pop-up button (the loan manager's due date) whose click runs its action instead of opening
// its menu. The action runs on the next turn of the event loop, once the click has been handled,
// so it may open a modal popup (the calendar) while another modal window is up.

#include <QComboBox>
#include <functional>

class CBDatePopupButton : public QComboBox
{
public:
    using Action = std::function<void(CBDatePopupButton* sender)>;

    explicit CBDatePopupButton(QWidget* parent = nullptr);

    // Given the button; none set: a click does nothing (debug line).
    void setAction(Action action) { m_action = std::move(action); }

    // Called by a click, the keyboard or code: runs the action later, never the menu.
    void showPopup() override;

private:
    Action m_action;
};
