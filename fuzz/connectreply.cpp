// Replies of the web collection read as the comparison reads them: any body gives one outcome, a
// document only when the text parsed, a message only from a response, and the items and their
// hashes can be walked without a crash.

#include "FuzzSupport.h"

#include "cloudsync/CBConnectReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Outcome = CBConnectReply::Outcome;
    const QByteArray body = fuzz::bytes(data, size);
    // The body as sent (encoded), and the same bytes taken as already decoded XML.
    const CBConnectReply replies[] = {CBConnectReply::read(body), CBConnectReply::readDecoded(body)};
    for (const CBConnectReply& reply : replies) {
        const Outcome outcome = reply.outcome();
        const bool parsed = outcome == Outcome::NoResponse || outcome == Outcome::ServerError || outcome == Outcome::Ok;
        FUZZ_CHECK(parsed == (reply.document() != nullptr));
        FUZZ_CHECK(reply.isError() == (outcome != Outcome::Ok));
        if (outcome != Outcome::ServerError && outcome != Outcome::Ok)
            FUZZ_CHECK(reply.message().isEmpty());
        for (_xmlNode* item : reply.items(QStringLiteral("data/musicinfo/musiclist/music"))) {
            FUZZ_CHECK(item);
            (void)CBConnectReply::childText(item, "hash");
            (void)CBConnectReply::childText(item, "coverfrontfilesize");
        }
    }
    return 0;
}
