#pragma once

// The serial scanner's driver as the program uses it: exactly the calls it makes, with the
// vendor library's names and argument shapes. The vendor's library exists for another platform
// only, so the program's slot for a real driver stays empty here; the simulated device
// (CBOpticonSimulator) stands behind this interface in tests and screenshots.
//
// The driver announces the device through driver events of its own class: inserted, removed,
// data available, posted to the application event target (CBOpticonEventTarget).

#include <cstdint>

// The driver's opaque handle for one interface to the device.
using OPNInterface = void*;

class CBOpticonDriver
{
public:
    virtual ~CBOpticonDriver() = default;

    virtual OPNInterface CreateOPNInterface() = 0;
    // -1 when no device answers; anything else counts as a device present.
    virtual int interrogateCmd(OPNInterface handle) = 0;
    virtual std::uint32_t getEventClass() = 0;
    virtual std::uint32_t getEventKindInsert() = 0;
    virtual std::uint32_t getEventKindRemove() = 0;
    virtual std::uint32_t getEventKindDataAvailable() = 0;
    // Writes a zero-ended version text into the buffer of `size` bytes.
    virtual int getLibraryVersion(OPNInterface handle, char* buffer, int size) = 0;
    // 0 on success; the driver then posts its events.
    virtual int enablePolling(OPNInterface handle) = 0;
    virtual void disablePolling(OPNInterface handle) = 0;
    // 0 on success; `count` ← the number of barcodes the device holds.
    virtual int readData(OPNInterface handle, std::uint32_t* count) = 0;
    // 0 on success; `flag` non-zero when the device sends ASCII.
    virtual int getASCIIMode(OPNInterface handle, std::uint8_t* flag) = 0;
    // 0 on success; `flag` non-zero when each barcode ends with a 4-character time stamp.
    virtual int getRTCMode(OPNInterface handle, std::uint8_t* flag) = 0;
    // 0 on success; fills the record (byte 0 length, byte 1 symbology, then the text ended by a
    // zero byte) of `*size` bytes for the barcode at `index`.
    virtual int getBarcode(OPNInterface handle, std::uint8_t* record, int index, int* size) = 0;
    // 0 on success; the device's stored barcodes are erased.
    virtual int clearDataCmd(OPNInterface handle) = 0;
    virtual void DestroyOPNInterface(OPNInterface handle) = 0;
};
