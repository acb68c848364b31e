/*
 * Turns a change of one scanner's connected flag into a notification and leaves the questions
 * about the kind of scanner to the subclasses.
 */
#include "scanners/CBScanner.h"

#include "platform/CBNotificationCenter.h"

CB_REGISTER_CLASS(CBScanner, CBObject)
{
    cls.addKey(QStringLiteral("connected"), &CBScanner::isConnected, &CBScanner::setConnected);
    cls.addKey(QStringLiteral("scannerType"), &CBScanner::scannerType);
}

CBScanner::CBScanner() = default;

CBScanner::~CBScanner() = default;

CBScanner* CBScanner::sharedScanner()
{
    throw QStringLiteral("CBScanner is abstract!");
}

int CBScanner::scannerType() const
{
    CBRaiseAbstractMethod("-[CBScanner scannerType]");
}

void CBScanner::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    // Stored before the post, so an observer that asks isConnected from inside the notification
    // reads the new value.
    m_connected = connected;
    CBNotificationCenter::defaultCenter().postNotification(
        connected ? CBScannerDidConnectNotification : CBScannerDidDisconnectNotification, this);
}
