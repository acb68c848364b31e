#pragma once

// The base of the hardware barcode scanners (the keyboard wedge and the serial reader): it owns
// the "device present" flag and announces each real change of it.

#include "platform/CBObject.h"

#include <QString>

// Posted on the main thread with the scanner as object, only when its connected flag changes.
inline const QString CBScannerDidConnectNotification = QStringLiteral("CBScannerDidConnectNotification");
inline const QString CBScannerDidDisconnectNotification = QStringLiteral("CBScannerDidDisconnectNotification");

class CBScanner : public CBObject
{
    CB_OBJECT(CBScanner)

public:
    CBScanner();
    ~CBScanner() override;

    // Each kind of scanner keeps its own single instance; asking the base throws the plain text
    // "CBScanner is abstract!" (a QString, not a CBException).
    static CBScanner* sharedScanner();

    // 1 keyboard wedge, 2 serial; the base raises "AbstractMethod".
    virtual int scannerType() const;

    bool isConnected() const { return m_connected; }
    // Storing the value it already has posts nothing.
    void setConnected(bool connected);

private:
    bool m_connected = false;
};
