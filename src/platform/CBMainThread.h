#pragma once

// The main thread is the Qt application's thread; work from other threads comes back to it here.

#include <functional>

class QObject;

bool CBIsMainThread();
// Throws "IsNotMainThread" with "Needs to be run in the main thread!" off the main thread.
void CBAssertIsMainThread();
// Runs `work` on the main thread. On the main thread it runs at once. Elsewhere, with `wait` the
// caller blocks until it has run; without, it is queued.
void CBPerformOnMainThread(std::function<void()> work, bool wait = false);
// Runs `work` on the main thread after `seconds`. A `context` object, when given, cancels the call
// when it is destroyed first. Answers an id for CBCancelDelayedPerform.
int CBPerformAfterDelay(std::function<void()> work, double seconds, QObject* context = nullptr);
void CBCancelDelayedPerform(int id);
