#include "shell/CBOneShotTimer.h"

#include "platform/CBMainThread.h"

namespace {

CBOneShotTimer::Factory& testFactory()
{
    static CBOneShotTimer::Factory factory;
    return factory;
}

// A deferred call on the main thread, cancelled when the wait starts again or the timer goes.
class CBEventLoopTimer final : public CBOneShotTimer
{
public:
    ~CBEventLoopTimer() override { stop(); }

    void start(double seconds, std::function<void()> fire) override
    {
        stop();
        m_id = CBPerformAfterDelay(
            [this, fire = std::move(fire)] {
                m_id = 0;
                // A copy: the call may destroy this timer.
                const std::function<void()> call = fire;
                call();
            },
            seconds);
    }

    void stop() override
    {
        if (m_id != 0)
            CBCancelDelayedPerform(m_id);
        m_id = 0;
    }

    bool isActive() const override { return m_id != 0; }

private:
    int m_id = 0;
};

} // namespace

std::unique_ptr<CBOneShotTimer> CBOneShotTimer::make()
{
    if (const Factory& factory = testFactory())
        return factory();
    return std::make_unique<CBEventLoopTimer>();
}

void CBOneShotTimer::setFactoryForTesting(Factory factory)
{
    testFactory() = std::move(factory);
}
