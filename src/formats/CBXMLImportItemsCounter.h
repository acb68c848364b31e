#pragma once

// The counting pass of the XML collection import: counts the item elements of the file (at any
// depth) on a thread of its own, so the import pass can show its progress as items of a total.
// Destroying it stops the count and waits for its thread.

#include "foundation/CBXMLImportProtocols.h"
#include "platform/CBObject.h"

#include <atomic>
#include <thread>

class CBXMLImportItemsCounter : public CBObject, public CBXMLImportItemsCounting
{
    CB_OBJECT(CBXMLImportItemsCounter)

public:
    CBXMLImportItemsCounter();
    ~CBXMLImportItemsCounter() override;

    void setDelegate(CBXMLImportItemsCounterDelegate* delegate) override { m_delegate = delegate; }
    void startCounting(const QString& path) override;

    quint32 numberOfTags() const { return m_numberOfTags; }
    bool isRunning() const { return m_isRunning; }

private:
    void count();
    bool cancelled() const;

    CBXMLImportItemsCounterDelegate* m_delegate = nullptr;
    const QString m_baseTagName;
    std::atomic<quint32> m_numberOfTags{0};
    QString m_fileName;
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
