#pragma once

// How late the main loop runs: a 10 ms timer records the worst delay past its interval while the
// probe lives (the benches' max_late_ms).

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class CBLatenessProbe
{
public:
    CBLatenessProbe()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_maxLate = std::max(m_maxLate, now - m_last - 10);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 maxLateMs() const { return m_maxLate; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxLate = 0;
};
