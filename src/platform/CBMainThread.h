#pragma once

// The main thread is the Qt application's thread; work from other threads comes back to it here.

#include <functional>

class QObject;

// True on the thread of the QCoreApplication; false when there is no application object.
bool CBIsMainThread();
// Throws "IsNotMainThread" with "Needs to be run in the main thread!" off the main thread.
void CBAssertIsMainThread();
// Runs `work` on the main thread. On the main thread it runs at once. Elsewhere, with `wait` the
// caller blocks until it has run; without, it is queued. With no application object it runs at once.
// A call run at once throws to its caller like any call; what escapes a queued call is written to
// the system log and stopped there, so the event loop and the waiting caller carry on.
void CBPerformOnMainThread(std::function<void()> work, bool wait = false);
// Runs `work` on the main thread after `seconds` (a single-shot timer; 0 means the next turn of
// the event loop). Callable from any thread. A `context` object, when given, cancels the call when
// it is destroyed first. Answers an id (never 0) for CBCancelDelayedPerform. What escapes the call
// is written to the system log and stopped there.
int CBPerformAfterDelay(std::function<void()> work, double seconds, QObject* context = nullptr);
// Cancels a call not yet run; an unknown or already-run id is ignored.
void CBCancelDelayedPerform(int id);
