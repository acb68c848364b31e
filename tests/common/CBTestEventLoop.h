#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <source_location>

// Runs the main event loop until `done` holds. Tests wait for what they need to see (a timer's
// effect, a view reloaded, a page recorded), never for a length of time. The patience is only a
// safety stop against a broken build hanging: should it run out, the test fails there, naming the
// line that waited; the answer tells whether `done` held.
template<typename Pred>
bool processEventsUntil(Pred done, int patienceMilliseconds = 30000,
                        std::source_location where = std::source_location::current())
{
    QDeadlineTimer safety(patienceMilliseconds);
    while (!done()) {
        if (safety.hasExpired()) {
            ADD_FAILURE_AT(where.file_name(), int(where.line()))
                << "waited " << patienceMilliseconds << " ms for a condition that never held";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
