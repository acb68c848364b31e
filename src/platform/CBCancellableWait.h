#pragma once

// A worker's wait for one call it handed to the main thread, which it leaves when its run is
// cancelled: the main thread may then be the one waiting for the worker, and neither would move.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class CBCancellableWait
{
public:
    // The main thread's call is done.
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }
    // Until the call is done (true) or `cancelled` is set (false).
    bool waitUnless(const std::atomic<bool>& cancelled)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done && !cancelled)
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        return m_done;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};
