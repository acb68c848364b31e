#pragma once

// What the barcode scanners offer the program: the serial scanner's driver started at start-up
// and the phone-scanner link (its client set up, connected, its status for the main window's
// icon). The codes they scan go to the open document's receiveBarcodes. They install it at
// start-up; until then the scanner commands are disabled and skip with a debug line.

#include "platform/CBInstalled.h"

#include <QString>

class CBScannerServices : public CBInstalled<CBScannerServices>
{
public:
    virtual ~CBScannerServices() = default;

    virtual void initializeScanners() = 0;
    // The phone-scanner link's client takes a setting ("CodePage=4") before it connects.
    virtual void setClientConfiguration(const QString& configuration) = 0;
    // Logs in to the scanner server in the background; the outcome comes as
    // "kPelloScannerChangeStatus".
    virtual void connectXMPP() = 0;
    // 0 not connected, 1 connected to the phone, 2 disconnected, 3 connected to the server only,
    // 4 connection failed, 5 wrong scanner ID.
    virtual int currentStatus() const = 0;
};
