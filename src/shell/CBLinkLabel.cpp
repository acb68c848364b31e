/*
 * Carries one press flag through the mouse handlers, so that the action runs when a single left
 * click is released, not when it is pressed.
 */
#include "shell/CBLinkLabel.h"

#include <QMouseEvent>

CBLinkLabel::CBLinkLabel(QWidget* parent) : CBLinkLabel(QString(), parent) {}

CBLinkLabel::CBLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CBLinkLabel::mousePressEvent(QMouseEvent* event)
{
    m_singlePress = event->button() == Qt::LeftButton;
    event->accept();
}

void CBLinkLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click sends nothing: the first already did.
    m_singlePress = false;
    event->accept();
}

void CBLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_singlePress && event->button() == Qt::LeftButton;
    // Cleared before the action runs, so another release without a new press cannot run it again.
    m_singlePress = false;
    event->accept();
    if (click && m_action)
        m_action(this);
}
