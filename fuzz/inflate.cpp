// Raw inflate and the zipped text forms: damaged input fails cleanly and within the output bound;
// whatever inflates deflates and inflates back to itself.

#include "FuzzSupport.h"

#include "foundation/CBStringEncodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    if (const std::optional<QByteArray> inflated = CBString::uncompress2(input)) {
        FUZZ_CHECK(inflated->size() <= CBString::inflatedSizeLimit(input.size()));
        const std::optional<QByteArray> deflated = CBString::compress3(*inflated);
        FUZZ_CHECK(deflated);
        FUZZ_CHECK(CBString::uncompress2(*deflated) == *inflated);
    }
    // A small limit must hold too.
    if (const std::optional<QByteArray> limited = CBString::uncompress2(input, 64))
        FUZZ_CHECK(limited->size() <= 64);

    const QString text = QString::fromLatin1(input);
    (void)CBString::unzippedString(text);
    (void)CBString::unmangledString(text);

    const QString plain = QString::fromUtf8(input);
    const std::optional<QString> zipped = CBString::zippedString(plain);
    FUZZ_CHECK(zipped);
    FUZZ_CHECK(CBString::unzippedString(*zipped) == plain);
    return 0;
}
