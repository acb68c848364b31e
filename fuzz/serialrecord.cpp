// The serial scanner's record reader: any record bytes, of any size, read inside the record only;
// a batch of records read through the simulated device gives non-empty codes no longer than the
// record can hold, or nothing at all.

#include "FuzzSupport.h"

#include "scanners/CBOpticonScanner.h"
#include "scanners/CBOpticonSimulator.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::startApplication();
    if (size < 1)
        return 0;
    const bool timeStamps = data[0] & 1;
    const bool ascii = !(data[0] & 2);
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);

    // The whole input as one record of exactly its size, so any read past it is caught.
    {
        const int recordSize = int(std::min<qsizetype>(rest.size(), kCBOpticonRecordSize));
        std::vector<std::uint8_t> record(rest.constData(), rest.constData() + recordSize);
        const std::optional<QString> text = CBOpticonRecordText(record.data(), recordSize, timeStamps);
        if (text) {
            FUZZ_CHECK(!text->isEmpty());
            FUZZ_CHECK(text->size() <= recordSize - 2);
            FUZZ_CHECK(text->size() < record[0]);
            FUZZ_CHECK(CBOpticonTrimAddOn(record[1], *text).size() <= text->size());
        }
    }

    // Records separated by 0xff bytes: length, symbology, text.
    CBOpticonSimulator device;
    device.setRTCMode(timeStamps);
    device.setASCIIMode(ascii);
    for (const QByteArray& piece : rest.split('\xff')) {
        if (piece.size() < 2)
            continue;
        device.storeRecord(std::uint8_t(piece.at(0)), std::uint8_t(piece.at(1)), piece.mid(2));
    }
    const int stored = device.storedCount();
    const OPNInterface handle = device.CreateOPNInterface();
    const QStringList codes = CBOpticonExtractBarcodes(device, handle);
    device.DestroyOPNInterface(handle);
    FUZZ_CHECK(codes.size() <= stored);
    FUZZ_CHECK(ascii || codes.isEmpty());
    for (const QString& code : codes) {
        FUZZ_CHECK(!code.isEmpty());
        FUZZ_CHECK(code.size() <= kCBOpticonRecordSize - 2);
    }
    FUZZ_CHECK(device.storedCount() == (ascii ? 0 : stored));
    return 0;
}
