#pragma once

#include "CBTestEventLoop.h"
#include "mainwindow/CBLayoutWindowController.h"

#include <limits>

// Whether a main window still has steps put off to the next turns of the event loop (0 to 20 ms
// on: a rebuild's reload, the selection restored after it, the layout adjusted), posted calls run
// first. Slower steps (a repaint half a second on, the cloud count, the chart) are waited for by
// what they do.
inline bool followUpStepsPending()
{
    QCoreApplication::sendPostedEvents();
    return CBLayoutWindowController::hasPendingDelayedSteps(100);
}

// Runs the event loop until those steps have all run, however late a loaded machine runs them.
inline void runFollowUpSteps(std::source_location where = std::source_location::current())
{
    processEventsUntil([] { return !followUpStepsPending(); }, 30000, where);
}

// Runs the event loop until closed windows are gone with every step they had put off.
inline void runUntilClosedWindowsAreGone(std::source_location where = std::source_location::current())
{
    processEventsUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !CBLayoutWindowController::hasPendingDelayedSteps(std::numeric_limits<int>::max());
        },
        30000, where);
}
