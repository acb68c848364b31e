#pragma once

#include "olddb/CBOldDatabaseObject.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class CBOldAlbum;
class CBOldLoanInfo;
class CBOldLookupList;

// Root object of a collection file of the previous generation.
class CBOldDatabase : public CBOldArchivable
{
public:
    // Largest file read (the whole file is held in memory).
    static constexpr qint64 kMaxFileSize = qint64(1) << 30;

    CBOldDatabase();
    ~CBOldDatabase() override;

    // The only entry point: reads the bytes of a whole file. Any failure ends in the alert
    // "Opening collection failed" and answers nullptr; nothing escapes.
    static std::shared_ptr<CBOldDatabase> unarchive(const QByteArray& bytes);
    // The same without the alert: answers the root or throws CBTypedStreamError / CBException.
    static std::shared_ptr<CBOldDatabase> unarchiveOrThrow(const QByteArray& bytes);
    // The bytes of a regular file of at most kMaxFileSize; nullopt with `error` filled otherwise.
    static std::optional<QByteArray> readArchiveFile(const QString& path, QString* error = nullptr);

    // The process-wide next-ID counter: the first ID handed out is 1; it only grows.
    static uint32_t nextUniqueID();
    static uint32_t currentUniqueID();
    // Raises the counter to `id` when higher.
    static void raiseUniqueID(uint32_t id);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    int count() const { return int(rootObjects.size()); }
    bool empty() const { return rootObjects.isEmpty(); }
    void addList(const std::shared_ptr<CBOldLookupList>& list, const QString& listName);
    void removeList(const QString& listName);
    // Drops the album and every loan of it.
    void removeRootObject(const std::shared_ptr<CBOldAlbum>& album);
    void clearRootObjects();
    // The list of that name, made empty and added when missing (autoCreatedCBOldLookupListForName:).
    std::shared_ptr<CBOldLookupList> autoCreatedLookupList(const QString& listName);
    // Fills lookupLists from the bundle's "DefaultLookups" property list.
    void createDefaultLookupLists();
    // Where the default lists are read from (tests point it elsewhere); empty: the bundle's.
    static void setDefaultLookupsPath(const QString& path);
    static QString defaultLookupsPath();

    QList<std::shared_ptr<CBOldAlbum>> rootObjects;
    QMap<QString, std::shared_ptr<CBOldLookupList>> lookupLists;
    QList<std::shared_ptr<CBOldLoanInfo>> loans;
    uint32_t archiveVersion = 0;
    uint32_t appArchiveVersion = 0;
};
