#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

// Runs the main event loop until `done` or a generous safety stop; the stop only keeps a broken
// build from hanging, the verdict comes from the state checked afterwards.
template<typename Pred>
void processEventsUntil(Pred done, int patienceMilliseconds = 20000)
{
    QDeadlineTimer safety(patienceMilliseconds);
    while (!done() && !safety.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
