// The streaming XML-to-dictionary parser over any bytes: the first byte picks the size of the
// pieces the rest arrives in. A document read without error gives the same tree and records in
// pieces as in one go, every record started is completed, and nothing is left open.

#include "FuzzSupport.h"

#include "formats/XMLStreamParser.h"

namespace {

class XMLStreamFuzzReader : public XMLStreamParser
{
    CB_OBJECT(XMLStreamFuzzReader)

public:
    int started = 0;
    QVariantList completed;

    void recordStarted(const QString&) { ++started; }
    void recordCompleted(const QVariant& value) { completed.append(value); }
};

struct XMLStreamFuzzRun
{
    QVariantMap document;
    QVariantList completed;
    bool failed = false;
};

XMLStreamFuzzRun readXMLStream(const QByteArray& xml, qsizetype piece)
{
    XMLStreamFuzzReader reader;
    reader.setStartCallback("recordStarted:", "music");
    reader.setCompleteCallback("recordCompleted:", "music");
    reader.setCompleteCallback("recordCompleted:", "disc");
    for (qsizetype offset = 0; offset < xml.size(); offset += piece)
        reader.parseData(xml.mid(offset, piece));
    reader.parseEnd();
    for (const QVariant& value : reader.completed)
        FUZZ_CHECK(value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QVariantMap);
    if (!reader.hasError()) {
        FUZZ_CHECK(reader.keyStack().isEmpty());
        FUZZ_CHECK(reader.started <= reader.completed.size());
    }
    return {reader.document(), reader.completed, reader.hasError()};
}

} // namespace

CB_REGISTER_CLASS(XMLStreamFuzzReader, XMLStreamParser)
{
    cls.addOperation("recordStarted:", &XMLStreamFuzzReader::recordStarted);
    cls.addOperation("recordCompleted:", &XMLStreamFuzzReader::recordCompleted);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray xml = fuzz::bytes(data + 1, size - 1);

    const XMLStreamFuzzRun whole = readXMLStream(xml, std::max<qsizetype>(xml.size(), 1));
    const XMLStreamFuzzRun pieces = readXMLStream(xml, piece);
    if (!whole.failed && !pieces.failed) {
        FUZZ_CHECK(whole.document == pieces.document);
        FUZZ_CHECK(whole.completed == pieces.completed);
    }
    return 0;
}
