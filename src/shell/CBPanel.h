#pragma once

// A panel (dialog) that remembers the last text-like control that took the focus in it (a combo
// box, text field, text view or table), so the focus can go back there after another window had
// it for a while.

#include <QDialog>
#include <QPointer>

class CBPanel : public QDialog
{
public:
    explicit CBPanel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // Stops listening first: the dialog's own destruction moves the focus.
    ~CBPanel() override;

    // The remembered control; not owned, nullptr once it is gone.
    QWidget* theFirstResponder() const { return m_firstResponder; }
    // Gives the focus back to the remembered control.
    void restoreResponder();

private:
    void focusChanged(QWidget* now);

    QPointer<QWidget> m_firstResponder;
    QMetaObject::Connection m_focusConnection;
};
