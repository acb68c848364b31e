#pragma once

// The per-album and per-removal work of the phone export, run on the engine's pool: the item XML
// of a run of albums (read together in a context of its own on the collection's store) with two
// JPEG thumbnails each, or the item of a row the phone should drop. Each album reports its text to
// the engine, in the order given.

#include "formats/CBAlbumRun.h"
#include "store/CBManagedObjectID.h"

#include <QList>
#include <QRunnable>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class CBManagedObjectContext;
class CBPersistentStoreCoordinator;

class CBXMLExportOperationDelegate
{
public:
    virtual ~CBXMLExportOperationDelegate() = default;
    // On the operation's thread, with one item's XML.
    virtual void itemExportDone(const QString& text) = 0;
    virtual bool shouldCancel() const = 0;
    // On the operation's thread, before its report, when the album has a front cover.
    virtual void itemHasCover() {}
    // A context on the store for the calling thread, kept for its next album (emptied after
    // each); null makes the operation open one of its own.
    virtual CBManagedObjectContext* contextForCurrentThread() { return nullptr; }
};

class CBXMLExportOperation : public QRunnable
{
public:
    // `imageCode` 1 makes low-resolution thumbnails, anything else high resolution; they go into
    // "small" and "large" of `workFolder`.
    CBXMLExportOperation(const CBManagedObjectID& collectibleID, CBXMLExportOperationDelegate* delegate,
                         int imageCode, std::shared_ptr<CBPersistentStoreCoordinator> coordinator,
                         const QString& workFolder);
    // A run of albums read with a few queries per relationship for the whole run instead of
    // several per disc, track and role; each still reports on its own.
    CBXMLExportOperation(const QList<CBManagedObjectID>& collectibleIDs, CBXMLExportOperationDelegate* delegate,
                         int imageCode, std::shared_ptr<CBPersistentStoreCoordinator> coordinator,
                         const QString& workFolder);

    static std::unique_ptr<CBXMLExportOperation> operationWithArguments(
        const CBManagedObjectID& collectibleID, CBXMLExportOperationDelegate* delegate, int imageCode,
        std::shared_ptr<CBPersistentStoreCoordinator> coordinator, const QString& workFolder);

    // The run's first album (an invalid identity for an empty run).
    CBManagedObjectID collectibleID() const { return m_collectibleIDs.value(0); }
    const QList<CBManagedObjectID>& collectibleIDs() const { return m_collectibleIDs; }
    int imageCode() const { return m_imageCode; }

    void run() override { main(); }
    // Reports each album once, in order; an album no longer in the store reports no text. Once
    // the engine cancels, nothing more is reported.
    void main();

    // The relationships an album's item XML reads.
    static const CBAlbumRun::ReadAhead& itemReadAhead();

    // The thumbnail boxes of an image code (width x height).
    static QSize smallBox(int imageCode);
    static QSize largeBox(int imageCode);
    // Fits the cover into both boxes and writes "<uniqueID>.jpg" into the two folders (JPEG
    // quality 40 small, 50 large). False, with nothing written, when the cover cannot be read;
    // a thumbnail that cannot be written is logged and skipped.
    static bool writeThumbnails(const QString& coverPath, const QString& uniqueID, int imageCode,
                                const QString& smallFolder, const QString& largeFolder);

private:
    QList<CBManagedObjectID> m_collectibleIDs;
    CBXMLExportOperationDelegate* m_delegate;
    int m_imageCode;
    std::shared_ptr<CBPersistentStoreCoordinator> m_coordinator;
    QString m_workFolder;
};

class CBXMLExportDeleteOperation : public QRunnable
{
public:
    CBXMLExportDeleteOperation(CBXMLExportOperationDelegate* delegate, qint64 uniqueID);

    static std::unique_ptr<CBXMLExportDeleteOperation> operationWithDelegate(CBXMLExportOperationDelegate* delegate,
                                                                             qint64 uniqueID);

    qint64 uniqueID() const { return m_uniqueID; }

    void run() override { main(); }
    void main();

    // "<item><id>N</id></item>".
    static QString deleteItemXML(qint64 uniqueID);

private:
    CBXMLExportOperationDelegate* m_delegate;
    qint64 m_uniqueID;
};
