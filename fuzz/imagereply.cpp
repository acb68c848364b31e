// Replies of the cover image search read into image results: every result has numbers of its
// own and the count never exceeds the "image" elements of the text.

#include "FuzzSupport.h"

#include "lookup/CBSearchResultImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply = fuzz::bytes(data, size);
    const CBSearchResult::Results results = CBSearchResultImage::searchResultsFromXML(reply);
    FUZZ_CHECK(qsizetype(results.size()) <= reply.count("image"));
    for (const auto& result : results)
        FUZZ_CHECK(dynamic_cast<const CBSearchResultImage*>(result.get()));
    return 0;
}
