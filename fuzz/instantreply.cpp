// Replies of an instant search (JSON) read into suggestions through a product subclass: every
// suggestion comes from an element of the top-level object's "suggest" array.

#include "FuzzSupport.h"

#include "lookup/CBInstantSearch.h"
#include "lookup/CBInstantSearchResult.h"

#include <QJsonObject>

namespace {

class Suggestion : public CBInstantSearchResult
{
public:
    void loadFromJSONDictionary(const QJsonObject& json) override
    {
        setConnectName(json.value(QLatin1String("name")).toString());
        setBPID(json.value(QLatin1String("id")).toString());
    }
    QString getResultString() const override { return connectName(); }
};

class Search : public CBInstantSearch
{
public:
    std::unique_ptr<CBSearchResult> createNewResult() const override { return std::make_unique<Suggestion>(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Search search;
    search.processReturnData(fuzz::bytes(data, size));
    const CBSearch::Results results = search.searchResultsFromXML(search.resultXML());
    FUZZ_CHECK(results.empty() || search.resultXML().contains(QLatin1String("suggest")));
    return 0;
}
