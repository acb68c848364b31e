#include "mainwindow/CBDatePopupButton.h"

#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"

#include <QPointer>

CBDatePopupButton::CBDatePopupButton(QWidget* parent)
    : QComboBox(parent)
{
}

void CBDatePopupButton::showPopup()
{
    if (!m_action) {
        CBDebugLog(QStringLiteral("Date pop-up button %1: no action").arg(objectName()));
        return;
    }
    // The button may be gone by then (its window closed): the context cancels the call.
    CBPerformAfterDelay(
        [button = QPointer<CBDatePopupButton>(this)] {
            if (button && button->m_action)
                button->m_action(button);
        },
        0, this);
}
