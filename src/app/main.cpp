#include "platform/CBSystemLog.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QTimer>

// The program's life: the delegate is made and set up, launching finishes from the event loop,
// and everything is saved and closed in order as the application quits.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Archivist"));
    QApplication::setApplicationVersion(QStringLiteral(ARCHIVIST_VERSION));

    CBMusicApplicationDelegate delegate;
    delegate.init();
    app.setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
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
