#pragma once

// The requests to quit that do not come from the program's own menus: termination signals
// (SIGTERM, SIGINT, SIGHUP), the desktop's log-out and the platform's quit. Each becomes the
// delegate's orderly quit (CBApplicationDelegate::terminate), whatever window is up.

#include <QObject>
#include <memory>

class CBApplicationDelegate;

// Installs the handlers; they stay while the returned object lives, which gives the signals'
// earlier handlers back when it goes. Main thread, once at a time.
std::unique_ptr<QObject> CBQuitOnTerminationRequests(CBApplicationDelegate& delegate);
