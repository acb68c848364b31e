#pragma once

// A simulated serial scanner behind the driver interface: a device that can be plugged in and
// out, stores the barcodes it "scans" as the reader's records, has the reader's ASCII and
// time-stamp modes, and fails any call on request. Like the driver, it posts its events to the
// application event target while polling is on. Tests and screenshots use it.

#include "scanners/CBOpticonDriver.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

class CBOpticonSimulator : public CBOpticonDriver
{
public:
    static constexpr std::uint32_t kEventClass = 0x4f504e44; // 'OPND'
    static constexpr std::uint32_t kKindInsert = 1;
    static constexpr std::uint32_t kKindRemove = 2;
    static constexpr std::uint32_t kKindDataAvailable = 3;
    // The time stamp the device appends in time-stamp mode.
    static inline const QByteArray kTimeStamp = QByteArrayLiteral("0912");

    explicit CBOpticonSimulator(bool present = true) : m_present(present) {}
    ~CBOpticonSimulator() override;

    // ---- The device, as a person handles it ----
    void plugIn();
    void unplug();
    // Stores a scan (with its time stamp in time-stamp mode) and, while polling, announces data.
    void scan(std::uint8_t symbology, const QByteArray& text);
    // Stores a scan as scan does, without announcing it.
    void storeScan(std::uint8_t symbology, const QByteArray& text);
    // Stores a record as given: its length byte, symbology and text bytes (no event).
    void storeRecord(std::uint8_t length, std::uint8_t symbology, const QByteArray& text);
    // Announces data while polling (as the driver would after a batch of scans).
    void announceData();
    void setASCIIMode(bool on) { m_ascii = on; }
    void setRTCMode(bool on) { m_timeStamps = on; }
    // Makes the named call ("getBarcode", "clearDataCmd", …) answer failure; for getBarcode,
    // from the given record index on.
    void failCall(const QString& call, int fromIndex = 0);

    // ---- What the program did ----
    int storedCount() const { return int(m_records.size()); }
    int clearCount() const { return m_clears; }
    bool isPolling() const { return m_polling; }
    int liveInterfaces() const { return int(m_live.size()); }
    // Calls made with a handle that was never made or already destroyed.
    int callsOnDeadInterfaces() const { return m_deadCalls; }
    QStringList calls() const { return m_calls; }

    // ---- The driver ----
    OPNInterface CreateOPNInterface() override;
    int interrogateCmd(OPNInterface handle) override;
    std::uint32_t getEventClass() override { return kEventClass; }
    std::uint32_t getEventKindInsert() override { return kKindInsert; }
    std::uint32_t getEventKindRemove() override { return kKindRemove; }
    std::uint32_t getEventKindDataAvailable() override { return kKindDataAvailable; }
    int getLibraryVersion(OPNInterface handle, char* buffer, int size) override;
    int enablePolling(OPNInterface handle) override;
    void disablePolling(OPNInterface handle) override;
    int readData(OPNInterface handle, std::uint32_t* count) override;
    int getASCIIMode(OPNInterface handle, std::uint8_t* flag) override;
    int getRTCMode(OPNInterface handle, std::uint8_t* flag) override;
    int getBarcode(OPNInterface handle, std::uint8_t* record, int index, int* size) override;
    int clearDataCmd(OPNInterface handle) override;
    void DestroyOPNInterface(OPNInterface handle) override;

private:
    // Records the call; false when it must fail or the handle is not alive.
    bool enter(const char* call, OPNInterface handle);
    void post(std::uint32_t kind);

    QList<QByteArray> m_records;
    QSet<QString> m_failing;
    int m_failBarcodeFrom = 0;
    QSet<quintptr> m_live;
    quintptr m_nextHandle = 1;
    QStringList m_calls;
    int m_clears = 0;
    int m_deadCalls = 0;
    bool m_present = true;
    bool m_polling = false;
    bool m_ascii = true;
    bool m_timeStamps = false;
};
