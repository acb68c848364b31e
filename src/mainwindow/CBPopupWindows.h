#pragma once

// Three small modal popups that let a person pick one value near the mouse: a calendar for a date,
// a number field with a stepper, and a table of check boxes for several values at once. A caller
// makes one by class name (CBWindowController::modalWindowWithSubClass), places it (placeNearMouse),
// fills it, runs showModal and then reads returnCode: 1 committed, 0 cancelled (also for the close
// button). Only on 1 does it take date, value or the checked entries into the edited object.

#include "shell/CBWindowController.h"

#include <QDate>
#include <QMap>
#include <QPointer>
#include <QString>

class QCalendarWidget;
class QLineEdit;
class QPoint;
class QPushButton;
class QTableWidget;

class CBCalendarPopupController : public CBWindowController
{
    CB_OBJECT(CBCalendarPopupController)

public:
    // The calendar's place: 60 points left of and 184 below the mouse.
    static constexpr int kLeftOfMouse = 60;
    static constexpr int kBelowMouse = 184;

    // The date shown and chosen; null for none. Picking a day in the calendar sets it.
    QDate date() const { return m_date; }
    void setDate(const QDate& date);
    int returnCode() const { return m_returnCode; }

    // Hidden unless the caller shows it, so a date can be cleared only where that makes sense.
    bool clearHidden() const { return m_clearHidden; }
    void setClearHidden(bool hidden);

    // Ends with 1 keeping the date picked (a double click on a day does the same).
    void commitWindow() override;
    void cancelWindow() override;
    // No date, 1, and the window closes.
    void clearDate();

    // Moves the window to its place against `mouse` (global) and drops its title bar.
    void placeNearMouse(const QPoint& mouse);

    QCalendarWidget* calendar() const;
    QPushButton* clearButton() const;

protected:
    void windowDidLoad() override;
    bool prepareItemForBeginEdit() override;

private:
    QPointer<QCalendarWidget> m_calendar;
    QPointer<QPushButton> m_clearButton;
    QDate m_date;
    int m_returnCode = 0;
    bool m_clearHidden = true;
};

class CBStepperPopupController : public CBWindowController
{
    CB_OBJECT(CBStepperPopupController)

public:
    // The stepper popup's place: 60 points left of and 55 below the mouse.
    static constexpr int kLeftOfMouse = 60;
    static constexpr int kBelowMouse = 55;

    int value() const { return m_value; }
    void setValue(int value);
    int returnCode() const { return m_returnCode; }

    // The value becomes the whole number the field's text starts with (0 when none), then 1.
    void commitWindow() override;
    void cancelWindow() override;
    // What the stepper's arrows do: the field's number plus or minus one.
    void stepBy(int steps);

    void placeNearMouse(const QPoint& mouse);

    QLineEdit* textField() const;

protected:
    void windowDidLoad() override;
    bool prepareItemForBeginEdit() override;

private:
    QPointer<QLineEdit> m_textField;
    int m_value = 0;
    int m_returnCode = 0;
};

class CBCheckboxTablePopupController : public CBWindowController
{
    CB_OBJECT(CBCheckboxTablePopupController)

public:
    // Each candidate value's display name with whether it is checked. Ticking a row changes it.
    const QMap<QString, bool>& dataSource() const { return m_dataSource; }
    void setDataSource(const QMap<QString, bool>& dataSource);
    // The checked names, in the table's order.
    QStringList checkedNames() const;
    int returnCode() const { return m_returnCode; }

    void commitWindow() override;
    void cancelWindow() override;

    // Its place: 60 points left of and 218 below the mouse; close to the main window's right
    // edge (less than 240 from it) it keeps 244 from that edge instead.
    static constexpr int kLeftOfMouse = 60;
    static constexpr int kBelowMouse = 218;
    static constexpr int kNearRightEdge = 240;
    static constexpr int kFromRightEdge = 244;
    // The left edge of the window for a mouse at `mouseX` and a main window ending at `rightEdge`.
    static int originX(int mouseX, int rightEdge);
    void placeNearMouse(const QPoint& mouse, int mainWindowRightEdge);

    QTableWidget* tableView() const;

protected:
    void windowDidLoad() override;
    bool prepareItemForBeginEdit() override;

private:
    void reloadTable();
    // Names in the order the table lists them: alphabetical, case aside.
    QStringList sortedNames() const;

    QPointer<QTableWidget> m_tableView;
    QMap<QString, bool> m_dataSource;
    int m_returnCode = 0;
    bool m_reloading = false;
};
