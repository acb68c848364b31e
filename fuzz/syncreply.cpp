// Replies of the two-way cloud sync read as the engine reads them: the response, the meta block,
// the sync state, the cover fields of an update and the items of a chunk, from any text. The
// chunk's items are pieces of the reply, in order, each from its opening to its closing tag.

#include "FuzzSupport.h"

#include "cloudsync/TAVSyncService.h"

namespace {

void readSyncReply(const QString& text)
{
    const TAVSyncResponse response = TAVSyncService::parseResponse(text);
    if (!response.isError)
        FUZZ_CHECK(text.contains(QLatin1String("response")));

    const TAVSyncMeta meta = TAVSyncService::parseMeta(text);
    const TAVSyncStateData state = TAVSyncStateData::syncStateDataWithXML(text);
    if (!text.contains(QLatin1String("meta"))) {
        FUZZ_CHECK(meta.userID.isEmpty() && meta.userName.isEmpty() && meta.action.isEmpty());
        FUZZ_CHECK(meta.updateCount == 0 && meta.clearCount == 0 && meta.chunkHighUSN == 0 && !meta.time.isValid());
        FUZZ_CHECK(state.updateCount == 0 && state.total == 0 && state.userIDString.isEmpty() && !state.time.isValid());
    }

    TAVSyncParameters parameters;
    parameters.xmlTagName = QStringLiteral("music");
    parameters.xmlListTagName = QStringLiteral("musiclist");
    parameters.xmlInfoTagName = QStringLiteral("musicinfo");
    const TAVSyncCoverInfo cover = TAVSyncCoverInfo::coverInfoFromUpdateReply(text, parameters);
    FUZZ_CHECK(cover.hasDefaultCover() == (cover.coverFrontFileSizeDefault != 0));

    const QList<TAVSyncItem> items = TAVSyncItem::itemsInChunkReply(text, parameters.xmlTagName);
    FUZZ_CHECK(items.size() <= text.count(QLatin1String("<music>")));
    qsizetype position = 0;
    for (const TAVSyncItem& item : items) {
        FUZZ_CHECK(item.xml.startsWith(QLatin1String("<music>")));
        FUZZ_CHECK(item.xml.endsWith(QLatin1String("</music>")));
        const qsizetype at = text.indexOf(item.xml, position);
        FUZZ_CHECK(at >= position);
        position = at + item.xml.size();
        if (!item.guid.isEmpty())
            FUZZ_CHECK(item.xml.contains(QLatin1String("hash")));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    // The bytes taken as already decoded, and as the encoded body the service sends.
    readSyncReply(text);
    if (const std::optional<QString> decoded = TAVSyncService::unMangleString(text))
        readSyncReply(*decoded);
    return 0;
}
