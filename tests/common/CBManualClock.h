#pragma once

// A clock of the test's own for the program's one-shot timers: nothing fires until the test
// moves it on.

#include "shell/CBOneShotTimer.h"

#include <QList>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

// Timers that fire when the test moves the clock on, in the order they fall due.
class CBManualClock
{
public:
    class Timer final : public CBOneShotTimer
    {
    public:
        explicit Timer(CBManualClock* clock) : m_clock(clock) { clock->m_timers.append(this); }
        ~Timer() override { m_clock->m_timers.removeAll(this); }
        void start(double seconds, std::function<void()> fire) override
        {
            m_due = m_clock->now + seconds;
            m_fire = std::move(fire);
        }
        void stop() override { m_fire = {}; }
        bool isActive() const override { return bool(m_fire); }

    private:
        friend class CBManualClock;
        CBManualClock* m_clock;
        double m_due = 0;
        std::function<void()> m_fire;
    };

    CBManualClock()
    {
        CBOneShotTimer::setFactoryForTesting([this] { return std::make_unique<Timer>(this); });
    }
    ~CBManualClock() { CBOneShotTimer::setFactoryForTesting({}); }

    // Moves the clock on; each timer due on the way fires at its own time.
    void advance(double seconds)
    {
        const double target = now + seconds + 1e-9;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* timer : std::as_const(m_timers))
                if (timer->isActive() && timer->m_due <= target && (!next || timer->m_due < next->m_due))
                    next = timer;
            if (!next)
                break;
            now = std::max(now, next->m_due);
            const std::function<void()> fire = std::exchange(next->m_fire, {});
            fire(); // may destroy the timer, or move the clock on itself
        }
        now = std::max(now, target);
    }

    double now = 0;

private:
    QList<Timer*> m_timers;
};
