#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QTreeView>
#include <QWidget>
#include <QSocketNotifier>
#include <QTabBar>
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

// ARCHIVIST_SCREENSHOT=<file.png>: once the collection's window is up and the collection has
// opened, waits ARCHIVIST_SCREENSHOT_DELAY milliseconds (2000), saves a picture of the window and
// quits; with ARCHIVIST_SCREENSHOT_OPEN_ROWS=1 the list's rows are opened two levels deep first, as
// a person would click them open; with ARCHIVIST_SCREENSHOT_DETAIL_VIEW=1 the details area's
// Statistics segment is chosen first. scripts/screenshots runs the program so.
void takeScreenshotWhenOpen(QApplication& app, CBApplicationDelegate& delegate)
{
    const QString file = qEnvironmentVariable("ARCHIVIST_SCREENSHOT");
    if (file.isEmpty())
        return;
    bool delayOk = false;
    int delay = qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_DELAY", &delayOk);
    if (!delayOk)
        delay = 2000;
    auto* poll = new QTimer(&app);
    auto deadline = std::make_shared<QDeadlineTimer>(60000);
    QObject::connect(poll, &QTimer::timeout, &app, [poll, deadline, file, delay, &delegate] {
        QWidget* window = CBApplication::sharedApplication()->mainWindow();
        CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
        const bool open = window && window->isVisible() && document && document->hasFinishedOpening();
        if (!open && !deadline->hasExpired())
            return;
        poll->stop();
        if (open && qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_OPEN_ROWS") == 1)
            if (auto* list = window->findChild<QTreeView*>(QStringLiteral("listTableView")))
                QTimer::singleShot(delay / 2, list, [list] { list->expandToDepth(1); });
        if (open && qEnvironmentVariableIntValue("ARCHIVIST_SCREENSHOT_DETAIL_VIEW") == 1)
            if (auto* segments = window->findChild<QTabBar*>(QStringLiteral("detailViewControl")))
                QTimer::singleShot(delay / 2, segments, [segments] { segments->setCurrentIndex(1); });
        QTimer::singleShot(open ? delay : 0, poll, [file, &delegate] {
            QWidget* shown = CBApplication::sharedApplication()->mainWindow();
            if (!shown || !shown->grab().save(file))
                CBSystemLog(QStringLiteral("The screenshot %1 could not be taken").arg(file));
            delegate.terminate();
        });
    });
    poll->start(200);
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
    takeScreenshotWhenOpen(app, delegate);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&delegate] {
        CBRunGuarded("Terminating", [&] { delegate.applicationWillTerminate(); });
    });
    return app.exec();
}
