// Entity decoding and XML escaping: any text, escaped by any of the escaping functions, makes
// well-formed XML. The first byte says whether the rest is UTF-8 or raw UTF-16 (which can hold
// unpaired surrogates).

#include "FuzzSupport.h"

#include "foundation/EscapedStrings.h"
#include "foundation/XMLExport.h"

#include <QVariant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QString text = data[0] & 1 ? QString(reinterpret_cast<const QChar*>(rest.constData()), rest.size() / 2)
                                     : QString::fromUtf8(rest);

    const QString decoded = EscapedStrings::stringByDecodingHTMLEntities(text);
    for (const QString& value : {text, decoded}) {
        const QString escaped = EscapedStrings::escapedXMLString(value);
        FUZZ_CHECK(fuzz::isWellFormedXML(QStringLiteral("<a>") + escaped + QStringLiteral("</a>")));
        FUZZ_CHECK(fuzz::isWellFormedXML(QStringLiteral("<a b=\"") + escaped + QStringLiteral("\"/>")));
        FUZZ_CHECK(fuzz::isWellFormedXML(QStringLiteral("<a>") + EscapedStrings::cdataEscapedXMLString(value)
                                         + QStringLiteral("</a>")));
        const QString number = XMLExport::toXML(QVariant(value), QStringLiteral("a"));
        FUZZ_CHECK(number.isNull() || fuzz::isWellFormedXML(number));
    }
    const QString withoutControls = EscapedStrings::removeControlCharacters(text);
    FUZZ_CHECK(EscapedStrings::removeControlCharacters(withoutControls) == withoutControls);
    (void)EscapedStrings::escapeWhiteSpaces(text);
    (void)EscapedStrings::getStringFromCString(rest.constData()); // QByteArray data ends with a NUL
    return 0;
}
