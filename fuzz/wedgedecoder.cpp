// The keyboard-wedge decoder: any capture gives at most one barcode, never an empty one; a
// 12-digit EAN-13 comes out with its check digit, an IB5 code with at most 13 characters.

#include "FuzzSupport.h"

#include "scanners/CBCueCatScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::startApplication();
    const QString capture = QString::fromUtf8(fuzz::bytes(data, size));

    for (int part = -1; part <= 5; ++part)
        (void)CBCueCatScanner::extractString(capture, part);
    if (capture.count(u'.') != 4)
        FUZZ_CHECK(CBCueCatScanner::extractString(capture, 3).isNull());

    // The capture buffer as the typed keys leave it; Return then decodes it.
    CBCueCatScanner scanner;
    scanner.setString(capture);
    const QString barcode = scanner.extractBarcode();
    if (barcode.isNull())
        return 0;
    FUZZ_CHECK(!barcode.isEmpty());
    if ((scanner.type() == u"E13" || scanner.type() == u"IBN") && scanner.code().size() == 12) {
        bool digits = true;
        for (QChar c : scanner.code())
            digits = digits && c >= u'0' && c <= u'9';
        if (digits) {
            FUZZ_CHECK(barcode.size() == 13 && barcode.startsWith(scanner.code()));
            int sum = 0;
            for (int i = 0; i < 13; ++i)
                sum += barcode.at(i).digitValue() * (i % 2 ? 3 : 1);
            FUZZ_CHECK(sum % 10 == 0);
        }
    }
    if (scanner.type() == u"IB5")
        FUZZ_CHECK(barcode.size() <= 13);
    return 0;
}
