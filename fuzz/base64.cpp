// Base64: lenient decoding of any text gives bytes of the promised length; encoding round-trips.

#include "FuzzSupport.h"

#include "foundation/CBBase64.h"

// Uses each input twice, first as Base64 to decode, from bytes and from text, then as plain data
// to encode and decode back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray decoded = CBBase64::decode(input.constData(), input.size());
    qsizetype padding = 0;
    while (padding < input.size() && input.at(input.size() - 1 - padding) == '=')
        ++padding;
    // Only trailing '=' is left out of the count: "QUI=" must give 3 * 3 / 4 = 2 bytes.
    FUZZ_CHECK(decoded.size() == 3 * (input.size() - padding) / 4);

    const QString text = QString::fromUtf8(input);
    (void)CBBase64::decode(text);
    (void)CBBase64::decodeString(text);

    FUZZ_CHECK(CBBase64::decode(CBBase64::encode(input)) == input);
    // The text round trip runs only when utf8Text returns a value.
    if (const std::optional<QString> utf8 = CBBase64::utf8Text(input))
        FUZZ_CHECK(CBBase64::decodeString(CBBase64::encodeString(*utf8)) == *utf8);
    return 0;
}
