// Property lists: whatever parses is written again, and the written form reads back to itself.

#include "FuzzSupport.h"

#include "platform/CBPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<QVariant> value = CBPropertyList::fromXml(fuzz::bytes(data, size), &error);
    if (!value) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    // A value read from a property list is a property-list value, so it can always be written.
    const QByteArray written = CBPropertyList::toXml(*value, &error);
    FUZZ_CHECK(!written.isEmpty());
    const std::optional<QVariant> again = CBPropertyList::fromXml(written, &error);
    FUZZ_CHECK(again.has_value());
    // Compared as written text: a NaN never equals itself as a value.
    FUZZ_CHECK(CBPropertyList::toXml(*again) == written);
    return 0;
}
