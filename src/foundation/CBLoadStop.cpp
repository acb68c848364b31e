/*
 * Keeps a per-thread chain of stop scopes; each restores its predecessor, so they must end in
 * reverse order.
 */
#include "foundation/CBLoadStop.h"

namespace {

thread_local CBLoadStop::Scope* tActiveLoadStop = nullptr;

} // namespace

CBLoadStop::Scope::Scope(std::function<bool()> shouldStop)
    : m_shouldStop(std::move(shouldStop)), m_previous(tActiveLoadStop)
{
    tActiveLoadStop = this;
}

CBLoadStop::Scope::~Scope()
{
    tActiveLoadStop = m_previous;
}

bool CBLoadStop::requested()
{
    Scope* scope = tActiveLoadStop;
    if (!scope)
        return false;
    // After the first true the callback isn't asked again; an empty one never stops.
    if (!scope->m_stopped && scope->m_shouldStop && scope->m_shouldStop())
        scope->m_stopped = true;
    return scope->m_stopped;
}
