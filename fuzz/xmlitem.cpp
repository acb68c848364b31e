// The XML import's item re-serialiser: a collection file, read in chunks of a size the first byte
// picks, gives items whose framed text is always well-formed XML for the loader, and the pass ends
// with one outcome.

#include "FuzzSupport.h"

#include "formats/CBXMLImportStream.h"

namespace {

class CBXMLImportFuzzItems : public CBXMLImportItemCollector
{
public:
    CBXMLImportFuzzItems() : CBXMLImportItemCollector(QStringLiteral("music"), 1 << 20) {}
    int items = 0;

protected:
    void itemCollected(const QByteArray& item) override
    {
        ++items;
        if (item.isNull())
            return;
        FUZZ_CHECK(item.startsWith("<music"));
        FUZZ_CHECK(fuzz::isWellFormedXML(QString::fromUtf8(frame(QStringLiteral("music"), item))));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qint64 chunkSize = 1 + data[0] * 7;
    CBXMLImportFuzzItems pass;
    const CBXMLImportStream::Outcome outcome = pass.parseBytes(fuzz::bytes(data + 1, size - 1), chunkSize);
    FUZZ_CHECK((outcome == CBXMLImportStream::Outcome::Failed) == !pass.firstError().isNull());
    FUZZ_CHECK(outcome != CBXMLImportStream::Outcome::Stopped && outcome != CBXMLImportStream::Outcome::Unreadable);
    return 0;
}
