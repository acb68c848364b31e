/*
 * Reads the installed scanner service's state and turns the phone link's status into an icon. The
 * scanner's type and name are asked for by selector name, while the status comes through the
 * service's own interface. Status becomes a name and the name a drawn picture, so the two icon
 * functions are meant to be chained, and the observer delivers later changes.
 */
#include "lookup/CBScannerStatus.h"

#include "platform/CBNotificationCenter.h"
#include "platform/CBObject.h"
#include "shell/CBScannerServices.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

CBScannerState CBCurrentScanner()
{
    CBScannerState state;
    // The cast gives null both when no service is installed and when it is not a CBObject; either
    // way the default state is returned. Each selector is checked before it is performed, and a
    // missing name still leaves a usable type.
    auto* manager = dynamic_cast<CBObject*>(CBScannerServices::installed());
    if (!manager || !manager->respondsToSelector(QStringLiteral("scannerType")))
        return state;
    state.manager = manager;
    state.type = manager->performSelector(QStringLiteral("scannerType")).toInt();
    if (manager->respondsToSelector(QStringLiteral("scannerName")))
        state.name = manager->performSelector(QStringLiteral("scannerName")).toString();
    return state;
}

int CBPhoneLinkStatus()
{
    const CBScannerServices* scanners = CBScannerServices::installed();
    // Without a service the status is 0, which shows the same empty icon as status 2.
    return scanners ? scanners->currentStatus() : 0;
}

QString CBPhoneLinkIconName(int status)
{
    switch (status) {
    case 0:
    case 2:
        return QStringLiteral("connection-empty-16x16");
    case 1:
        return QStringLiteral("connection-full-16x16");
    case 3:
        return QStringLiteral("connection-half-16x16");
    default:
        return {};
    }
}

QIcon CBPhoneLinkIcon(const QString& name)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.5));
    // The ring spans 2 to 14, so its 1.5 wide pen reaches from 1.25 to 14.75 and is not cut off by
    // the 16 pixel edge.
    const QRectF ring(2, 2, 12, 12);
    if (name.contains(QLatin1String("full")))
        painter.setBrush(QColor(0x2e, 0x9e, 0x3a));
    painter.drawEllipse(ring);
    if (name.contains(QLatin1String("half"))) {
        painter.setBrush(QColor(0xe0, 0xa0, 0x20));
        // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock:
        // starting at 90 and sweeping 180 fills the left half.
        painter.drawPie(ring, 90 * 16, 180 * 16);
    }
    return QIcon(pixmap);
}

void CBObservePhoneLinkStatus(const void* owner, std::function<void(const QVariant&)> changed)
{
    CBNotificationCenter::defaultCenter().addObserverFor(
        owner, QStringLiteral("kPelloScannerChangeStatus"), nullptr, [changed = std::move(changed)](const CBNotification& n) {
            // An "object" entry in the user info wins whenever the key is present, even with a
            // null value; otherwise the notification's own object is passed.
            changed(n.userInfo.contains(QStringLiteral("object")) ? n.userInfo.value(QStringLiteral("object")) : CBVariant(n.object));
        });
}
