// Replies of the music database read into results, as each query type reads them: the first byte
// picks the type, the rest is the reply. A result's details, when it holds any, must still give
// its covers' addresses without a crash, and a TOC turned into details must be well-formed XML.

#include "FuzzSupport.h"

#include "lookup/CBSearchResultMusic.h"

namespace {

// The fuzzer does not go on the network: every download fails at once.
class NoNetwork final : public CBResultDownloads
{
public:
    void load(const QString&, int, Callbacks) override {}
    Reply loadSynchronously(const QString&, int) override { return Reply{QByteArray(), 0, true}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kTypes[] = {5, 6, 7, 8, 26, 43};
    const int queryType = kTypes[data[0] % std::size(kTypes)];
    const QByteArray reply = fuzz::bytes(data + 1, size - 1);
    static NoNetwork offline;
    CBResultDownloads::install(&offline);
    fuzz::collection().freshContext();
    const CBSearchResult::Results results = CBSearchResultMusic::searchResultsFromXML(reply, queryType, nullptr);
    for (const auto& result : results) {
        FUZZ_CHECK(result);
        // Cover addresses are read; their downloads fail.
        result->fetchCovers(true, nullptr);
    }
    FUZZ_CHECK(fuzz::isWellFormedXML(QString::fromUtf8(CBSearchResultMusic::detailsFromTOC(QString::fromUtf8(reply)))));
    return 0;
}
