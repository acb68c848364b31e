// A separate program that the kill test starts: it opens a collection and makes a backup of it, or
// restores one of its copies, and can stop at a named step, say so on its standard output and
// wait there to be killed.
//
//   archivist_backup_helper backup <package> <backup folder>
//   archivist_backup_helper restore <package> <backup folder> <copy file name>
//
// ARCHIVIST_STOP_AT="<step>" or "<step>#<n>" stops at the n-th time (1 when left out) the step is
// reached; SIGUSR1 lets it go on. The home, data and configuration folders come from the
// environment the test gives.

#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBBackups.h"
#include "shell/CBDocument.h"
#include "CBHelperDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t resumed = 0;

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Held back, in every thread made from here on, until the main thread waits for it below: a
    // signal sent as soon as the stop is told is neither lost nor taken by another thread.
    sigset_t resume;
    sigemptyset(&resume);
    sigaddset(&resume, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &resume, nullptr);
    std::signal(SIGUSR1, [](int) { resumed = 1; });
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4 || (arguments[1] == u"restore" && arguments.size() < 5)) {
        say(QStringLiteral("usage: backup|restore <package> <backup folder> [<copy>]"));
        return 2;
    }
    const QString command = arguments[1];

    CBMusicApplicationDelegate delegate;
    delegate.init();
    CBModalRunner::shared().setScripted(true);
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(false, kPreferencesAutomaticallyBackup);
    defaults.setObject(arguments[3], kPreferencesBackupFolder);

    const QStringList stop = qEnvironmentVariable("ARCHIVIST_STOP_AT").split(u'#');
    const QString stopStep = stop.value(0);
    int remaining = stop.size() > 1 ? stop[1].toInt() : 1;
    CBBackups::setStepHookForTesting([&](const QString& step) {
        if (step == stopStep && --remaining == 0) {
            say(QStringLiteral("STOPPED %1").arg(step));
            sigset_t waiting;
            sigemptyset(&waiting);
            while (!resumed)
                sigsuspend(&waiting);
            say(QStringLiteral("RESUMED %1").arg(step));
        }
        return true;
    });

    QString error;
    CBDocument* document = openHelperDocument(arguments[2], &error);
    if (!document) {
        say(QStringLiteral("FAILED %1").arg(error));
        return 1;
    }
    if (!document->hasFinishedOpening()) {
        say(QStringLiteral("FAILED the collection did not finish opening"));
        return 1;
    }
    const bool done = command == u"backup" ? document->updateBackups(document->fileURL())
                                           : document->restoreBackup(arguments[4]);
    for (const CBModalWait& wait : CBModalRunner::shared().waits())
        say(QStringLiteral("ALERT %1").arg(wait.title));
    say(done ? QStringLiteral("DONE") : QStringLiteral("FAILED"));
    if (CBDocument* open = CBDocumentController::sharedDocumentController().firstDocument())
        open->close();
    return done ? 0 : 1;
}
