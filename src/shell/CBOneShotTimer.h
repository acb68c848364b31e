#pragma once

// A one-shot wait that starts again when asked: the document's barcode batch waits on one. The
// program's runs on the main thread's event loop; tests put in timers driven by a clock of their
// own, so no test waits on the wall clock.

#include <functional>
#include <memory>

class CBOneShotTimer
{
public:
    using Factory = std::function<std::unique_ptr<CBOneShotTimer>()>;

    virtual ~CBOneShotTimer() = default;

    // Starts the wait anew (a wait under way is dropped); `fire` runs once when it is over,
    // unless the timer is stopped or destroyed first. `fire` may destroy the timer.
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // A new timer of the factory set for tests, else the event loop's.
    static std::unique_ptr<CBOneShotTimer> make();
    // An empty factory restores the event loop's timers.
    static void setFactoryForTesting(Factory factory);
};
