#pragma once

// The keyboard-wedge scanner (a CueCat reader on USB): it types each scan as F10, an encoded
// text and Return. The application's key watch offers it every key event first; a capture is
// decoded and its barcode goes to the open document's barcode intake. Scanner type 1.

#include "scanners/CBScanner.h"
#include "scanners/CBUsbPresence.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CBOneShotTimer;
class QEvent;

class CBCueCatScanner : public CBScanner
{
    CB_OBJECT(CBCueCatScanner)

public:
    // The reader's USB identity.
    static constexpr unsigned kCueCatVendorID = 0x0458;
    static constexpr unsigned kCueCatProductID = 0x0101;
    // How long a capture waits for its Return.
    static constexpr double kCaptureSeconds = 2.0;

    // Where decoded barcodes go: the open document's receiveBarcodes unless a test sets another.
    using Intake = std::function<void(const QStringList& codes)>;

    // The single instance with the udev watch, made on first call (main thread).
    static CBCueCatScanner* sharedScanner();

    // A scanner of its own on the given presence watch (none: never connected); tests make these.
    explicit CBCueCatScanner(std::unique_ptr<CBUsbPresence> presence = {});
    ~CBCueCatScanner() override;
    // Takes the presence now and follows each change of it (the shared scanner does this once it
    // is in its slot, so an observer of the connect notice that asks for it finds it).
    void watchPresence();

    int scannerType() const override { return 1; }

    // True when the event was consumed (the caller drops it). Key events and any other event, as
    // the application's watch offers them.
    bool handleEvent(QEvent* event);

    // One piece of a capture ("." serial "." type "." code "."), decoded; null when the text does
    // not split into exactly 5 pieces, the piece is empty or it does not decode.
    static QString extractString(const QString& text, int part);
    // The barcode of the current capture buffer (also sets serial, type and code); null when it
    // does not decode (after a system-log line and a beep).
    QString extractBarcode();
    // Ends a capture: timer stopped, buffer dropped, not scanning.
    void reset();

    QString serial() const { return m_serial; }
    QString type() const { return m_type; }
    QString code() const { return m_code; }
    bool isScanning() const { return m_scanning; }
    QString string() const { return m_string; }
    void setString(const QString& string) { m_string = string; }
    bool hasCaptureTimer() const;
    QString description() const;

    void setIntake(Intake intake) { m_intake = std::move(intake); }
    // Tests count the beeps of undecodable captures; empty restores the system beep.
    static void setBeepForTesting(std::function<void()> beep);

private:
    void presenceChanged();
    void deliver(const QString& barcode);

    std::unique_ptr<CBUsbPresence> m_presence;
    std::unique_ptr<CBOneShotTimer> m_timer;
    Intake m_intake;
    QString m_serial;
    QString m_type;
    QString m_code;
    QString m_string;
    bool m_scanning = false;
};
