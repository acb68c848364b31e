#pragma once

// The import pass of the XML collection import, on a thread of its own: each item element of the
// file is written again as text, loaded by the model into a new album (load context 12) in a
// context of its own on the collection's store and saved at once. The saves go into one write
// transaction of the store, each album a savepoint: a failed save loses that album alone. The
// transaction commits every kAlbumsPerCommit albums or kCommitInterval, as soon as another
// context waits to write, and when the pass ends however it ends; each commit's albums are then
// merged into the main context on the main thread (the main context's connection sees them only
// from the commit on). A refused item, one too large, or one whose save or commit fails is not
// kept and is counted; a save or commit the store's disk refuses (full, failing) ends the pass
// there, with its reason. The pass ends with one outcome. Destroying it stops the pass and waits for
// its thread.

#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBObject.h"
#include "platform/CBNotificationCenter.h"
#include "store/CBManagedObjectContext.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>


class CBCollectible;

class CBXMLImport : public CBObject, public CBXMLImporting
{
    CB_OBJECT(CBXMLImport)

public:
    CBXMLImport();
    ~CBXMLImport() override;

    void initWithFileAtPath(const QString& path, const QString& coverDirectory) override;
    void setDelegate(CBXMLImportDelegate* delegate) override { m_delegate = delegate; }
    void startImport(int count) override;

    quint32 processedItems() const { return m_processedItems; }
    bool isRunning() const { return m_isRunning; }

    // Between albums the store's write-ahead log is restarted once it holds more frames than this.
    // Tests lower it to see that done with a few albums; 0 puts it back.
    static constexpr int kStoreLogFrames = CBManagedObjectContext::kLoopLogFrames;
    static void setStoreLogFramesForTesting(int frames);

    static constexpr int kAlbumsPerCommit = 100;
    // An item's text from this length on (an album of some thousand tracks) is loaded after a
    // commit, so no other context waits for the store while it is read.
    static constexpr qsizetype kLongItem = 1 << 20;
    static constexpr int kCommitInterval = 250; // milliseconds
    // Tests commit after fewer albums to see what lies between commits; 0 puts it back.
    static void setAlbumsPerCommitForTesting(int albums);

    // Called on the import thread each time an album's load asks whether to stop (before each
    // element of a list it reads), with the importer's context; empty puts it back.
    static void setLoadCheckHookForTesting(std::function<void(const CBManagedObjectContext*)> hook);

private:
    class Reader;
    enum class Stored { Kept, Refused, Stopped };
    void import();
    bool cancelled() const;
    // Cancelled, or the disk refused a save.
    bool shouldStop() const;
    void noteDiskRefusal(const CBManagedObjectContext* context, const QString& error);
    // Stores one item's text. Stopped: the pass was told to stop while the album was read, and
    // nothing of it is kept (not counted as refused).
    Stored storeItem(const QByteArray& item, CBManagedObjectContext* context);
    bool commitIsDue(const CBManagedObjectContext* context) const;
    // Keeps the file's number, or gives the album the next one.
    void number(CBCollectible* album);
    // Commits the albums saved since the last commit and merges them; those lost instead are
    // counted as not imported.
    void commitSaved(CBManagedObjectContext* context);

    const QString m_baseTagName;
    std::atomic<quint32> m_processedItems{0};
    quint32 m_totalCount = 0;
    CBXMLImportDelegate* m_delegate = nullptr;
    QString m_importFileName;
    QString m_coverDirectory;
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_storing;
    // The import thread's: the saves since the last commit, and since when.
    std::vector<CBNotification> m_uncommitted;
    QElapsedTimer m_sinceCommit;
    int m_notImported = 0;
    // Albums committed so far.
    int m_imported = 0;
    // Why the store's disk refused a save or commit, and at which item: the pass stops there, as
    // every next save would fail the same way.
    QString m_diskRefused;
    quint32 m_diskRefusedAt = 0;
    // The number the next album without one of its own gets: the collection's counter at the
    // start, then past every number the file gave. The counter itself moves at the end, past what
    // was stored.
    int m_nextIndex = 1;
    std::thread m_thread;
};
