/*
 * Turns three keys of a table into notifications posted with the table as object, and leaves every
 * other key to QTableView.
 */
#include "settings/CBFieldTableView.h"

#include "platform/CBNotificationCenter.h"

#include <QKeyEvent>

const QString CBFieldTableView::deleteNotification = QStringLiteral("CBFieldTableViewDelete");
const QString CBFieldTableView::spaceBarNotification = QStringLiteral("CBFieldTableViewSpaceBar");

CB_REGISTER_CLASS(CBFieldTableView, CBObject) {}

CBFieldTableView::CBFieldTableView(QWidget* parent) : QTableView(parent) {}

CBFieldTableView::~CBFieldTableView() = default;

void CBFieldTableView::keyPressEvent(QKeyEvent* event)
{
    // Backspace is the key labelled Delete on many keyboards; Delete is the forward delete.
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        CBNotificationCenter::defaultCenter().postNotification(deleteNotification, this);
        // The key ends here: an ignored event would travel on to the parent widget. QTableView
        // does not see it either, so Space leaves the selection alone.
        event->accept();
        return;
    case Qt::Key_Space:
        CBNotificationCenter::defaultCenter().postNotification(spaceBarNotification, this);
        event->accept();
        return;
    default:
        QTableView::keyPressEvent(event);
    }
}
