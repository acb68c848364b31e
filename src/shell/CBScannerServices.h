#pragma once

// What the barcode scanners offer the program: the serial scanner's driver started at start-up,
// the phone-scanner link (its client set up, connected, its status for the main window's icon)
// and the document's intake of scanned codes. They install it at start-up; until then the scanner
// commands are disabled and skip with a debug line.

#include "platform/CBInstalled.h"

#include <QStringList>

class CBDocument;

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
    // Codes scanned into the open collection: the batch goes on to the edit screen, the loan
    // manager or the add window.
    virtual void receiveBarcodes(CBDocument* document, const QStringList& codes) = 0;
};
