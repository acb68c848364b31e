#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A termination request (logout, kill, Ctrl+C) becomes an orderly quit: the handler only writes a
// byte, and the event loop quits when it reads it.
int signalSockets[2] = {-1, -1};

void requestQuit(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
}

void quitOnTerminationRequests(QApplication& app, CBApplicationDelegate& delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        CBSystemLog(QStringLiteral("Termination requests will end the program without saving"));
        return;
    }
    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&delegate] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalSockets[0], &byte, 1);
        delegate.terminate();
    });
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

// The program's life: the delegate is made and set up, launching finishes from the event loop,
// and everything is saved and closed in order as the application quits.
int main(int argc, char** argv)
{
    // The details pane's web engine: its sandbox cannot start as root (containers, test machines).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Archivist"));
    QApplication::setApplicationVersion(QStringLiteral(ARCHIVIST_VERSION));

    CBMusicApplicationDelegate delegate;
    delegate.init();
    app.setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    quitOnTerminationRequests(app, delegate);
    CBApplication::sharedApplication()->installEventHook();
    delegate.awakeFromNib();
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &app, [&delegate] {
        CBRunGuarded("Finishing launching", [&] { delegate.applicationDidFinishLaunching(); });
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] {
        CBRunGuarded("Terminating", [&] { delegate.applicationWillTerminate(); });
    });
    return app.exec();
}
