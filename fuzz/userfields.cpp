// User-field values read from a collectible's blob: the input is the blob's XML text (dirty mark,
// scaled cover size and values), zipped as the program stores it. What was read is written as
// XML that reads back to the same values.

#include "FuzzSupport.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/CBUserDefinedValue.h"

namespace {

CBCollectible* newAlbum(CBManagedObjectContext* context)
{
    auto* album = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
    FUZZ_CHECK(album);
    return album;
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
    const auto read = fuzz::userFieldValues(values);
    // Asking for the dirty mark or the cover size may read the rebuilt blob again: the values
    // must come back on the same fields.
    (void)album->getDirty();
    (void)album->getScaledImageSize();
    FUZZ_CHECK(fuzz::userFieldValues(values) == read);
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
    FUZZ_CHECK(fuzz::userFieldValues(copy->getUserDefinedValues()) == read);
    return 0;
}
