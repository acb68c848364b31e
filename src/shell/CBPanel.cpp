/*
 * Remembers the input widget inside a dialog that last had focus, from application-wide focus
 * changes, so that restoreResponder can return focus to it.
 */
#include "shell/CBPanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool isTextLike(const QWidget* widget)
{
    return dynamic_cast<const QComboBox*>(widget) || dynamic_cast<const QLineEdit*>(widget)
           || dynamic_cast<const QTextEdit*>(widget) || dynamic_cast<const QPlainTextEdit*>(widget)
           || dynamic_cast<const QAbstractItemView*>(widget);
}

} // namespace

CBPanel::CBPanel(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

CBPanel::~CBPanel()
{
    // Hiding in ~QDialog can still move focus, when m_firstResponder is already destroyed; Qt's
    // own disconnect comes only in ~QObject.
    disconnect(m_focusConnection);
}

void CBPanel::focusChanged(QWidget* now)
{
    // Null, a button or a widget in another window leaves the remembered one in place.
    if (now && isAncestorOf(now) && isTextLike(now))
        m_firstResponder = now;
}

void CBPanel::restoreResponder()
{
    if (m_firstResponder)
        m_firstResponder->setFocus(Qt::OtherFocusReason);
}
