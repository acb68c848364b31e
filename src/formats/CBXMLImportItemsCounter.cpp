/*
 * Parses a file on a worker thread, adds up the end tags of the base element and gives the
 * delegate at most one answer. startCounting() launches count(), whose stream subclass raises the
 * shared atomic total as it reads. cancelled() is polled throughout the parse and once more after
 * it, and a cancelled count reports nothing.
 */
#include "formats/CBXMLImportItemsCounter.h"

#include "formats/CBXMLImportStream.h"
#include "foundation/CBDebugger.h"

namespace {

class CBXMLImportTagCount : public CBXMLImportStream
{
public:
    CBXMLImportTagCount(const QByteArray& tag, std::atomic<quint32>& count, std::function<bool()> stop)
        : m_tag(tag), m_count(count), m_stop(std::move(stop))
    {
    }

protected:
    bool shouldStop() override { return m_stop(); }
    void elementEnded(const char* localName) override
    {
        // Compares text, not pointers. Nested items each count, matching the import pass, which
        // also advances at every such end tag.
        if (m_tag == localName)
            ++m_count;
    }

private:
    const QByteArray m_tag;
    std::atomic<quint32>& m_count;
    const std::function<bool()> m_stop;
};

} // namespace

CB_REGISTER_CLASS(CBXMLImportItemsCounter, CBObject) {}

CBXMLImportItemsCounter::CBXMLImportItemsCounter() : m_baseTagName(CBXMLImportStream::baseTagName()) {}

CBXMLImportItemsCounter::~CBXMLImportItemsCounter()
{
    // Set before the join, which would otherwise wait for the whole file to be parsed.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool CBXMLImportItemsCounter::cancelled() const
{
    return m_stopping || (m_delegate && m_delegate->shouldCancelXMLCounter());
}

void CBXMLImportItemsCounter::startCounting(const QString& path)
{
    // A finished thread stays joinable until the destructor joins it, so one object counts only
    // once.
    if (m_isRunning || m_thread.joinable()) {
        CBDebugLog(QStringLiteral("Warning: Counter is still running"));
        return;
    }
    m_fileName = path;
    m_numberOfTags = 0;
    m_isRunning = true;
    m_thread = std::thread([this] { count(); });
}

void CBXMLImportItemsCounter::count()
{
    CBXMLImportTagCount pass(m_baseTagName.toUtf8(), m_numberOfTags, [this] { return cancelled(); });
    const CBXMLImportStream::Outcome outcome = pass.parseFile(m_fileName);
    m_isRunning = false;
    CBDebugLog(QStringLiteral("Counter stopped running"));
    // One answer, once the file is done with.
    if (cancelled() || !m_delegate)
        return;
    switch (outcome) {
    case CBXMLImportStream::Outcome::Stopped:
        return;
    case CBXMLImportStream::Outcome::Failed:
    case CBXMLImportStream::Outcome::Unreadable:
        m_delegate->XMLItemErrorEncountered(QStringLiteral("XML Parsing error: %1").arg(pass.firstError()));
        return;
    case CBXMLImportStream::Outcome::Finished:
        break;
    }
    CBDebugLog(QStringLiteral("Number of tags: %1").arg(m_numberOfTags.load()));
    // The delegate takes an int: 3,000,000,000 tags would be reported as 2,147,483,647.
    if (m_numberOfTags > 0)
        m_delegate->XMLItemCountDone(int(qMin<quint32>(m_numberOfTags, INT_MAX)));
    else
        m_delegate->XMLItemErrorEncountered(QStringLiteral("No albums found in the import file."));
}
