/*
 * Builds the sync's plain values, some from arguments and some from decoded reply text. The state
 * and cover readers parse the whole reply and walk down it by element name, while the chunk reader
 * first cuts the text into items and parses each piece alone. Both ways rely on the XML helpers
 * accepting a null parent: a missing element turns into empty text or 0 further down instead of
 * needing a check at each step. Nothing is shared between calls, since each reader makes its own
 * document and copies what it needs out of it.
 */
#include "cloudsync/TAVSyncTypes.h"

#include "cloudsync/TAVSyncService.h"
#include "cloudsync/TAVSyncXML.h"

TAVSyncParameters TAVSyncParameters::syncParametersWithURL(const QUrl& syncURL, const QString& username,
                                                           const QString& password, const QDateTime& lastSyncDate,
                                                           int lastUpdateCount, const QString& xmlTagName,
                                                           const QString& xmlListTagName, const QString& xmlInfoTagName,
                                                           const QString& appVersion, int clearCount, int dataSetVersion)
{
    TAVSyncParameters parameters;
    parameters.syncURL = syncURL;
    parameters.username = username;
    parameters.password = password;
    parameters.lastSyncDate = lastSyncDate;
    parameters.lastUpdateCount = lastUpdateCount;
    parameters.xmlTagName = xmlTagName;
    parameters.xmlListTagName = xmlListTagName;
    parameters.xmlInfoTagName = xmlInfoTagName;
    parameters.appVersion = appVersion;
    parameters.clearCount = clearCount;
    parameters.dataSetVersion = dataSetVersion;
    return parameters;
}

// Changes a copy, so the parameters it is called on keep their own position.
TAVSyncParameters TAVSyncParameters::withLastUpdateCount(int count) const
{
    TAVSyncParameters parameters = *this;
    parameters.lastUpdateCount = count;
    return parameters;
}

TAVSyncResponse TAVSyncResponse::responseWithIsError(bool isError, int responseCode, const QString& responseMessage)
{
    TAVSyncResponse response;
    response.isError = isError;
    response.responseCode = responseCode;
    response.responseMessage = responseMessage;
    return response;
}

TAVSyncItem TAVSyncItem::initWithXML(const QString& xml, const QString& guid, bool isDeleted, int usn)
{
    TAVSyncItem item;
    item.xml = xml;
    item.guid = guid;
    item.isDeleted = isDeleted;
    item.usn = usn;
    return item;
}

// A reply without "meta" gives the same zeros and invalid dates as one whose fields are all empty,
// so the result alone cannot tell a failed exchange from an empty state.
TAVSyncStateData TAVSyncStateData::syncStateDataWithXML(const QString& decodedReply)
{
    TAVSyncStateData state;
    // The nodes read below point into this document's tree, so it has to stay in scope until the
    // last field is copied.
    const TAVSyncXMLDocument document(decodedReply);
    const _xmlNode* meta = TAVSyncXMLDocument::firstChild(document.root(), "meta");
    if (!meta)
        return state;
    state.time = TAVSyncService::formatServerDate(TAVSyncXMLDocument::childText(meta, "time"));
    state.updateCount = TAVSyncXMLDocument::childInteger(meta, "updatecount");
    state.fullSyncBefore = TAVSyncService::formatServerDate(TAVSyncXMLDocument::childText(meta, "fullsyncbefore"));
    // The flag travels as a number: "1" gives true, while "0", empty text or a missing element
    // gives false.
    state.isCleared = TAVSyncXMLDocument::childInteger(meta, "iscleared") != 0;
    state.total = TAVSyncXMLDocument::childInteger(meta, "total");
    state.updates = TAVSyncXMLDocument::childInteger(meta, "updates");
    state.deletes = TAVSyncXMLDocument::childInteger(meta, "deletes");
    // The id sits one level deeper than the other fields. Without a "user" element the inner call
    // gives null, which childText reads as empty text.
    state.userIDString = TAVSyncXMLDocument::childText(TAVSyncXMLDocument::firstChild(meta, "user"), "id");
    state.clearCount = TAVSyncXMLDocument::childInteger(meta, "clearcount");
    state.downChunkSize = TAVSyncXMLDocument::childInteger(meta, "sizechunk");
    state.upChangeChunkSize = TAVSyncXMLDocument::childInteger(meta, "sizeupdates");
    state.upDeleteChunkSize = TAVSyncXMLDocument::childInteger(meta, "sizedeletes");
    return state;
}

TAVSyncCoverInfo TAVSyncCoverInfo::syncCoverInfoWithCollectibleElement(const _xmlNode* item)
{
    TAVSyncCoverInfo info;
    info.coverFront = TAVSyncXMLDocument::childText(item, "coverfront");
    info.coverFrontLarge = TAVSyncXMLDocument::childText(item, "coverfrontlarge");
    info.coverFrontFileSize = TAVSyncXMLDocument::childInteger(item, "coverfrontfilesize");
    info.coverFrontFileSizeLarge = TAVSyncXMLDocument::childInteger(item, "coverfrontfilesizelarge");
    info.coverFrontDefault = TAVSyncXMLDocument::childText(item, "coverfrontdefault");
    // hasDefaultCover() tests this size, not the name above, so a reply without this element
    // counts as having no default cover.
    info.coverFrontFileSizeDefault = TAVSyncXMLDocument::childInteger(item, "coverfrontfilesizedefault");
    return info;
}

TAVSyncCoverInfo TAVSyncCoverInfo::coverInfoFromUpdateReply(const QString& decodedReply,
                                                           const TAVSyncParameters& parameters)
{
    const TAVSyncXMLDocument document(decodedReply);
    const _xmlNode* node = TAVSyncXMLDocument::firstChild(document.root(), "data");
    // With the tag names "musicinfo", "musiclist" and "music" the node moves from data to
    // musicinfo, musiclist and then music, so the order of the list matters. A step that finds
    // nothing leaves null, which the remaining steps pass along, and the result is the empty info.
    for (const QString& step : {parameters.xmlInfoTagName, parameters.xmlListTagName, parameters.xmlTagName})
        node = TAVSyncXMLDocument::firstChild(node, step.toUtf8().constData());
    return syncCoverInfoWithCollectibleElement(node);
}

QList<TAVSyncItem> TAVSyncItem::itemsInChunkReply(const QString& decodedReply, const QString& xmlTagName)
{
    QList<TAVSyncItem> items;
    if (xmlTagName.isEmpty())
        return items;
    // The closing bracket is part of the search text, so "<music>" does not match the start of
    // "<musiclist>".
    const QString opening = QLatin1Char('<') + xmlTagName + QLatin1Char('>');
    const QString closing = QLatin1String("</") + xmlTagName + QLatin1Char('>');
    qsizetype position = 0;
    for (;;) {
        const qsizetype start = decodedReply.indexOf(opening, position);
        if (start < 0)
            break;
        // Searching from the opening tag rather than from the old position skips a stray closing
        // tag in front of it.
        const qsizetype close = decodedReply.indexOf(closing, start);
        if (close < 0)
            break;
        // One past the item's last character: in "<music>a</music>" the closing tag starts at 8
        // and is 8 long, so the end is 16 and the piece keeps both tags.
        const qsizetype end = close + closing.size();
        const QString xml = decodedReply.mid(start, end - start);
        // Each item is read on its own, so one the cloud garbled costs only itself.
        const TAVSyncXMLDocument document(xml);
        const _xmlNode* root = document.root();
        // A piece that does not parse has a null root and is still appended, with its text, an
        // empty guid, no deletion flag and usn 0.
        items.append(initWithXML(xml, TAVSyncXMLDocument::childText(root, "hash"),
                                 TAVSyncXMLDocument::childInteger(root, "deleted") != 0,
                                 TAVSyncXMLDocument::childInteger(root, "usn")));
        // Going on behind the closing tag keeps the scan moving forward, so the loop ends.
        position = end;
    }
    return items;
}
