// User-field values read from a collectible's blob: the input is the blob's XML text (dirty mark,
// scaled cover size and values), zipped as the program stores it. What was read is written as
// XML that reads back to the same values.

#include "FuzzSupport.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/CBUserDefinedValue.h"
#include "foundation/EscapedStrings.h"

#include <algorithm>

namespace {

CBCollectible* newAlbum(CBManagedObjectContext* context)
{
    auto* album = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
    FUZZ_CHECK(album);
    return album;
}

// Each value's field and typed value as the blob keeps it, in the order of the fields. Texts are
// taken as the escaped form writes them: it leaves out controls and format characters and decodes
// escaped forms first, and a value left empty is not written.
QList<QPair<QString, QVariant>> byField(const QList<CBUserDefinedValue*>& values)
{
    QList<QPair<QString, QVariant>> pairs;
    for (const CBUserDefinedValue* value : values) {
        QVariant typed = value->getValue();
        if (typed.typeId() == QMetaType::QString) {
            typed = EscapedStrings::stringByDecodingHTMLEntities(EscapedStrings::escapedXMLString(typed.toString()));
            if (typed.toString().isEmpty())
                continue;
        }
        pairs.append({value->fieldMetaKey(), typed});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QString> blob = CBString::zippedString(QString::fromUtf8(fuzz::bytes(data, size)));
    FUZZ_CHECK(blob);
    CBManagedObjectContext* context = fuzz::collection().freshContext();
    CBCollectible* album = newAlbum(context);
    album->setUserDefinedValuesXML(*blob);
    const QList<CBUserDefinedValue*>& values = album->getUserDefinedValues();
    const auto read = byField(values);
    // Asking for the dirty mark or the cover size may read the rebuilt blob again: the values
    // must come back on the same fields.
    (void)album->getDirty();
    (void)album->getScaledImageSize();
    FUZZ_CHECK(byField(values) == read);
    for (const CBUserDefinedValue* value : values) {
        (void)value->stringValue();
        (void)value->getSortValue();
    }

    QString forTemplate;
    album->exportUDFXMLToString(forTemplate);
    FUZZ_CHECK(fuzz::isWellFormedXML(forTemplate));
    FUZZ_CHECK(fuzz::isWellFormedXML(album->saveUserDefinedValuesToXML()));

    CBCollectible* copy = newAlbum(context);
    copy->setUserDefinedValuesXML(album->userDefinedValuesXML());
    // Compared by field, as the template export sorts the list, and typed: a whole number is
    // written in its plain form ("-06" comes back as "-6").
    FUZZ_CHECK(byField(copy->getUserDefinedValues()) == read);
    return 0;
}
