#pragma once

// The serial scanner (an Opticon reader that stores its scans): its driver polls the device and
// posts inserted, removed and data-available events; on data the scanner reads every stored
// barcode, trims add-on digits, clears the device and hands the barcodes to the open document's
// barcode intake in one list. Scanner type 2.

#include "scanners/CBOpticonDriver.h"
#include "scanners/CBOpticonEventTarget.h"
#include "scanners/CBScanner.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CBOpticonScanner : public CBScanner
{
    CB_OBJECT(CBOpticonScanner)

public:
    // Where read barcodes go: the open document's receiveBarcodes unless a test sets another.
    using Intake = std::function<void(const QStringList& codes)>;

    // The single instance, made on first call, on the driver set for it (none here: it never
    // connects).
    static CBOpticonScanner* sharedScanner();
    // The driver the shared scanner uses from its next start (the simulated device in
    // screenshots); a running shared scanner is stopped first. Empty by default.
    static void setSharedDriver(std::shared_ptr<CBOpticonDriver> driver);

    // A scanner of its own on the given driver (none: start does nothing); tests make these.
    explicit CBOpticonScanner(std::shared_ptr<CBOpticonDriver> driver = {});
    ~CBOpticonScanner() override;

    int scannerType() const override { return 2; }

    // Opens the driver, takes the device's presence, installs the event handler and starts
    // polling; nothing while running. A failure leaves it stopped.
    void start();
    // Stops polling, removes the event handler and destroys the interface: no driver event
    // reaches this scanner afterwards.
    void stop();
    bool isRunning() const { return m_running; }
    void setRunning(bool running) { m_running = running; }

    void setIntake(Intake intake) { m_intake = std::move(intake); }
    CBOpticonDriver* driver() const { return m_driver.get(); }
    OPNInterface driverInterface() const { return m_interface; }

private:
    friend int CBOpticonHandler(void* handlerCall, const CBDriverEvent& event, void* userData);
    void deliver(const QStringList& codes);

    std::shared_ptr<CBOpticonDriver> m_driver;
    OPNInterface m_interface = nullptr;
    int m_handlerReference = 0;
    bool m_running = false;
    Intake m_intake;
};

// The driver event handler; the user data is the scanner it was installed for.
int CBOpticonHandler(void* handlerCall, const CBDriverEvent& event, void* userData);

// Every barcode the device holds, in device order, the device cleared afterwards; empty after
// any failure (then the device keeps what it holds).
QStringList CBOpticonExtractBarcodes(CBOpticonDriver& driver, OPNInterface handle);

// The size of one barcode record.
constexpr int kCBOpticonRecordSize = 257;
// The text of one record (length byte, symbology, zero-ended text) of `size` bytes, its time
// stamp dropped when `timeStamps`, not yet trimmed; nullopt for a record to skip. Never reads
// outside the record.
std::optional<QString> CBOpticonRecordText(const std::uint8_t* record, int size, bool timeStamps);
// The text with the add-on digits its symbology carries dropped.
QString CBOpticonTrimAddOn(std::uint8_t symbology, const QString& text);
// The symbology's name; null when it is not one the reader knows.
QString CBOpticonSymbologyName(std::uint8_t symbology);
