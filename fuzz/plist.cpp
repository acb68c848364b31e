// Property lists: whatever parses is written again, and the written form reads back to itself. A
// list above the size cap is refused unread, by the text reader and by the file reader alike, and
// below it the file reader answers what the text reader does.

#include "FuzzSupport.h"

#include "platform/CBPropertyList.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QString error;

    // A cap of 64 to 4144 bytes chosen by the first byte, so inputs fall on both sides of it.
    const qint64 cap = 64 + (size ? data[0] : 0) * 16;
    const std::optional<QVariant> capped = CBPropertyList::fromXml(input, &error, cap);
    if (input.size() > cap)
        FUZZ_CHECK(!capped && error.contains(QStringLiteral("too large")));
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("input.plist"));
    {
        QFile out(file);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly) && out.write(input) == input.size());
    }
    const std::optional<QVariant> read = CBPropertyList::readFile(file, &error, cap);
    FUZZ_CHECK(read.has_value() == capped.has_value());
    if (read)
        FUZZ_CHECK(CBPropertyList::toXml(*read) == CBPropertyList::toXml(*capped));
    else
        FUZZ_CHECK(error.contains(file));

    const std::optional<QVariant> value = CBPropertyList::fromXml(input, &error);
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
    FUZZ_CHECK(CBPropertyList::same(*again, *value));
    return 0;
}
