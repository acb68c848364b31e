#pragma once

// One proposed change between the local collection and the web collection: remove, add or
// update an album, or upload its cover. A row keeps the album's object identity and the context
// to resolve it in, never a live object, and a private copy of its cloud item element, so rows
// outlive the reply they were read from and can move from the comparison thread to a transfer
// thread (which hands them its own context first).

#include "store/CBManagedObjectID.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CBCollectible;
class CBManagedObjectContext;
struct CBConnectIdentity;
struct _xmlNode;
struct _xmlDoc;

enum CBConnectSyncType {
    kSyncRemove = 0,
    kSyncAdd = 1,
    kSyncUpdate = 2,
    kSyncUploadCover = 3,
    kSyncDownloadCover = 4,
    kSyncUnknown = -1
};

// A progress report of a worker: the message and a fraction 0..1. The caller decides how it
// reaches the main thread.
using CBConnectProgress = std::function<void(const QString& message, double progress)>;

class CBConnectSyncItemBase
{
public:
    // `xmlNode` (may be null) is copied; `collectibleID` may be invalid for a cloud-only item.
    CBConnectSyncItemBase(const CBManagedObjectID& collectibleID, int syncType, int direction, _xmlNode* xmlNode,
                          const QString& connectHash, bool isChecked);
    virtual ~CBConnectSyncItemBase();
    CBConnectSyncItemBase(const CBConnectSyncItemBase&) = delete;
    CBConnectSyncItemBase& operator=(const CBConnectSyncItemBase&) = delete;

    // ---- Fields ----
    const CBManagedObjectID& collectibleID() const { return m_collectibleID; }
    void setCollectibleID(const CBManagedObjectID& objectID) { m_collectibleID = objectID; }
    int syncType() const { return m_syncType; }
    // 0 upload (local to cloud), 1 download.
    int direction() const { return m_direction; }
    // The row's own copy of the cloud item element; null for a local-only album.
    _xmlNode* xmlNode() const;
    const QString& connectHash() const { return m_connectHash; }
    bool isChecked() const { return m_isChecked; }
    void setChecked(bool checked) { m_isChecked = checked; }
    const QHash<QString, QString>& tableColumnValuesDict() const { return m_columnValues; }
    // The column's text; empty when the row has none.
    QString columnValue(const QString& identifier) const { return m_columnValues.value(identifier); }
    CBManagedObjectContext* context() const { return m_context; }
    void setContext(CBManagedObjectContext* context) { m_context = context; }
    const QString& lastError() const { return m_lastError; }
    // The difference text of the last comparison.
    const QString& updatesList() const { return m_updatesList; }

    // ---- Kinds ----
    // "Remove", "Add", "Update", "Upload Cover", "Download Cover", "Unknown"; empty for others.
    static QString syncTypeStringForType(int syncType);
    QString syncTypeString() const { return syncTypeStringForType(m_syncType); }
    // Bundle image name; empty for the cover kinds and others.
    QString iconName() const;
    QColor textColor() const;
    // 0 for the window's process types 0, 2 and 4, else 1.
    static int directionForProcesstype(int processType);

    // ---- Album ----
    // The album in the row's context with its user-field blob loaded; null when there is none.
    CBCollectible* collectible() const;
    // The text of the last node at the path under the cloud item; empty when none.
    QString stringFromXMLNodeForXPath(const QString& path) const;
    // As above, "0" when none.
    QString valuestringFromXMLNodeForXPath(const QString& path) const;
    // The texts of every node at the path.
    QStringList stringsFromXMLNodeForXPath(const QString& path) const;

    virtual int queryTypeForConnectXML() const;
    // Fills the column values on top of "SyncType".
    virtual void addTableColumnValuesToDict();
    // <0 when this row comes first, 0, >0.
    virtual int sortCompare(const CBConnectSyncItemBase& other) const;
    // Non-zero when the album and its cloud item differ; the base appends the difference text to
    // the log when it holds more than its header.
    virtual int compareWithCollectible();

    // ---- Transfers ----
    bool canUploadCover() const;
    // Applies the row in the context; answers whether it did.
    bool processIntoLocalCollection(CBManagedObjectContext* context);
    // Sends the album's front cover with the cover document; false with lastError saying why
    // (the server's message when it gave one).
    bool uploadCover(const CBConnectIdentity& identity, const QString& coverDocument);
    // Fetches the cloud's front cover when it differs; false (with the reason) when it failed.
    bool downloadCover(QString* why = nullptr);

    // "image/jpeg", "image/gif", "image/png"; empty for none of the extensions.
    static QString getImageMimeTypeForPath(const QString& path);
    // Every element followed by ", ".
    static QString stringFromSet(const QSet<QString>& set);
    // Both texts lower-cased and trimmed of spaces and tabs, then the mode's rule: 0 equal.
    static int compareLocalStringWithConnectString(const QString& local, const QString& connect, int mode);
    static int compareLocalStringWithConnectStringWithLength(const QString& local, const QString& connect,
                                                             int mode, int length);
    static bool isStringSetEqual(const QSet<QString>& a, const QSet<QString>& b);

    // The time written in the difference text's header; the system clock unless a test sets one
    // (an empty function restores it).
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();

protected:
    void setColumnValue(const QString& identifier, const QString& value) { m_columnValues.insert(identifier, value); }
    QString& updatesListRef() { return m_updatesList; }
    // Where a downloaded cover goes; empty with the reason when the folder cannot be used.
    QString coverFolder(bool* isInternal, QString* why) const;

private:
    CBManagedObjectID m_collectibleID;
    int m_syncType = kSyncUnknown;
    int m_direction = 0;
    std::shared_ptr<_xmlDoc> m_xmlDocument;
    QString m_connectHash;
    bool m_isChecked = true;
    QHash<QString, QString> m_columnValues;
    CBManagedObjectContext* m_context = nullptr;
    QString m_lastError;
    QString m_updatesList;
};

using CBConnectRow = std::shared_ptr<CBConnectSyncItemBase>;
