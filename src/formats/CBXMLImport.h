#pragma once

// The import pass of the XML collection import, on a thread of its own: each item element of the
// file is written again as text, loaded by the model into a new album (load context 12) in a
// context of its own on the collection's store, saved at once and merged into the main context on
// the main thread. A refused item, one too large, or one whose save fails is not kept and is
// counted; the pass ends with one outcome. Destroying it stops the pass and waits for its thread.

#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBObject.h"
#include "store/CBManagedObjectContext.h"

#include <atomic>
#include <mutex>
#include <thread>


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

private:
    class Reader;
    void import();
    bool cancelled() const;
    // Stores one item's text; false when it is not kept.
    bool storeItem(const QByteArray& item, CBManagedObjectContext* context);

    const QString m_baseTagName;
    std::atomic<quint32> m_processedItems{0};
    quint32 m_totalCount = 0;
    CBXMLImportDelegate* m_delegate = nullptr;
    QString m_importFileName;
    QString m_coverDirectory;
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_storing;
    std::thread m_thread;
};
