#pragma once

// The values of the two-way cloud sync's exchanges: what a run needs to talk to the service, and
// what its replies say. Plain values, safe to copy between threads. A child element a reply lacks
// reads as empty text: 0 for numbers, false for flags, no date for dates.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

struct _xmlNode;

struct TAVSyncParameters
{
    QUrl syncURL;
    QString username;
    QString password; // leaves the process only as its MD5 digest
    QDateTime lastSyncDate; // carried, never sent
    int lastUpdateCount = -1; // -1: the collection was never synced
    QString xmlTagName; // "music"
    QString xmlListTagName; // "musiclist"
    QString xmlInfoTagName; // "musicinfo"
    QString appVersion; // "major.minor.build"
    int clearCount = 0; // carried, never sent
    int dataSetVersion = 0;

    static TAVSyncParameters syncParametersWithURL(const QUrl& syncURL, const QString& username, const QString& password,
                                                   const QDateTime& lastSyncDate, int lastUpdateCount,
                                                   const QString& xmlTagName, const QString& xmlListTagName,
                                                   const QString& xmlInfoTagName, const QString& appVersion,
                                                   int clearCount, int dataSetVersion);
    // The same parameters from another position (the second download of a run).
    TAVSyncParameters withLastUpdateCount(int count) const;
};

struct TAVSyncResponse
{
    bool isError = false;
    int responseCode = 0;
    QString responseMessage;

    static TAVSyncResponse responseWithIsError(bool isError, int responseCode, const QString& responseMessage);
};

struct TAVSyncStateData
{
    QDateTime time;
    int updateCount = 0;
    QDateTime fullSyncBefore;
    bool isCleared = false;
    int total = 0;
    int updates = 0;
    int deletes = 0;
    QString userIDString;
    int clearCount = 0;
    int downChunkSize = 0;
    int upChangeChunkSize = 0;
    int upDeleteChunkSize = 0;

    // From a decoded "getsyncstate" reply; every field 0 or empty when the text is no XML.
    static TAVSyncStateData syncStateDataWithXML(const QString& decodedReply);
};

struct TAVSyncMeta
{
    QString userID;
    QString userName;
    QString action;
    int clearCount = 0;
    int updateCount = 0;
    QDateTime time;
    int chunkHighUSN = 0;
};

struct TAVSyncCoverInfo
{
    QString coverFront;
    QString coverFrontLarge;
    int coverFrontFileSize = 0;
    int coverFrontFileSizeLarge = 0;
    QString coverFrontDefault;
    int coverFrontFileSizeDefault = 0;

    bool hasDefaultCover() const { return coverFrontFileSizeDefault != 0; }

    // From one parsed item element (null gives the empty info).
    static TAVSyncCoverInfo syncCoverInfoWithCollectibleElement(const _xmlNode* item);
    // From a decoded "update" reply: the item at data/I/L/T (each step the first child of that
    // name) with the parameters' info, list and item tag names.
    static TAVSyncCoverInfo coverInfoFromUpdateReply(const QString& decodedReply, const TAVSyncParameters& parameters);
};

struct TAVSyncItem
{
    QString xml; // the item's whole element, opening to closing tag
    QString guid; // its hash
    bool isDeleted = false;
    int usn = 0;

    static TAVSyncItem initWithXML(const QString& xml, const QString& guid, bool isDeleted, int usn);
    // The items of a decoded "getsyncchunk" reply, scanned (not parsed whole) for "<T>" ... "</T>"
    // in reply order; a last opening tag without its closing tag ends the scan.
    static QList<TAVSyncItem> itemsInChunkReply(const QString& decodedReply, const QString& xmlTagName);
};
