// Items loaded from XML text by the product's parsing rows, as every load context does: the first
// byte picks the load context (and the override flag), the rest is the XML. A collectible's
// user-field values must then be written as XML that reads back to the same values.

#include "FuzzSupport.h"

#include "foundation/CBCollectible.h"

namespace {

struct Load
{
    int queryType;
    const char* entity;
};

const Load kLoads[] = {
    {5, "Album"},        {6, "Album"},         {7, "Album"},  {12, "Album"}, {30, "Album"},
    {31, "Composition"}, {35, "ArtistPerson"}, {36, "Disc"},  {37, "Disc"},  {38, "Disc"},
    {39, "Track"},       {40, "Track"},        {41, "Header"}, {42, "Header"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Load& load = kLoads[(data[0] & 0x7f) % std::size(kLoads)];
    const bool overriding = data[0] & 0x80;
    const QByteArray xml = fuzz::bytes(data + 1, size - 1);

    CBManagedObjectContext* context = fuzz::collection().freshContext();
    auto* item = dynamic_cast<CBItem*>(CBItem::newObjectWithEntityName(QString::fromLatin1(load.entity), context));
    FUZZ_CHECK(item);
    auto* collectible = dynamic_cast<CBCollectible*>(item);
    if (collectible) {
        collectible->loadFromXML(xml, load.queryType, overriding);
    } else {
        item->setShouldOverrideExistingValues(overriding);
        item->loadFromXMLData(xml, load.queryType);
    }
    if (!collectible)
        return 0;

    // The user-field blob written after the load reads back to the same values.
    const auto values = fuzz::userFieldValues(collectible->getUserDefinedValues());
    FUZZ_CHECK(fuzz::isWellFormedXML(collectible->saveUserDefinedValuesToXML()));
    auto* copy = dynamic_cast<CBCollectible*>(CBItem::newObjectWithEntityName(QString::fromLatin1(load.entity), context));
    FUZZ_CHECK(copy);
    copy->setUserDefinedValuesXML(collectible->userDefinedValuesXML());
    FUZZ_CHECK(fuzz::userFieldValues(copy->getUserDefinedValues()) == values);
    return 0;
}
