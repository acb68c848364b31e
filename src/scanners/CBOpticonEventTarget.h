#pragma once

// The application event target the serial scanner's driver posts to: handlers are installed for
// event types (class and kind) with a user-data pointer, and each event reaches the handlers
// installed when it is delivered, on the main thread. A handler removed before a queued event is
// delivered never sees it.

#include <QList>
#include <cstdint>

struct CBDriverEvent
{
    std::uint32_t eventClass = 0;
    std::uint32_t kind = 0;
};

// The platform's answer for an event a handler does not take.
constexpr int kCBEventNotHandledErr = -9874;

// handler call (reserved, null), event, user data → 0 handled, kCBEventNotHandledErr not.
using CBDriverEventHandler = int (*)(void* handlerCall, const CBDriverEvent& event, void* userData);

class CBOpticonEventTarget
{
public:
    static CBOpticonEventTarget& applicationTarget();

    // Answers a reference for removal, 0 when the handler could not be installed.
    int installEventHandler(CBDriverEventHandler handler, const QList<CBDriverEvent>& types, void* userData);
    void removeEventHandler(int reference);

    // From any thread: queued for the main thread's event loop (at once on the main thread with
    // no event loop running is never assumed: it is always queued).
    void postEvent(const CBDriverEvent& event);
    // Delivers now, on the calling (main) thread: the first installed handler for the event's type
    // that takes it answers; kCBEventNotHandledErr when none does.
    int sendEvent(const CBDriverEvent& event);

    // Tests: the next installations fail.
    void setInstallFailsForTesting(bool fails) { m_installFails = fails; }
    int installedHandlerCount() const { return int(m_handlers.size()); }

private:
    struct Installed
    {
        int reference = 0;
        CBDriverEventHandler handler = nullptr;
        QList<CBDriverEvent> types;
        void* userData = nullptr;
    };
    QList<Installed> m_handlers;
    int m_nextReference = 1;
    bool m_installFails = false;
};
