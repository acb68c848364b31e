// A separate program that the file-link kill test starts: it opens a collection and moves its
// images to the place the setting names, as the "Move Images" window's start button does, and can
// stop itself with SIGKILL at a step of the run after saying so on its standard output.
//
//   archivist_move_helper <package> internal|external <external folder> [keep]
//
// "internal" moves every image into the collection's "Images" folder, "external" into the folder
// given; "keep" leaves the originals. Each step of the run is told as "STEP <step>#<n> <path>";
// ARCHIVIST_STOP_AT="<step>" or "<step>#<n>" stops at the n-th time (1 when left out) it is reached:
//   copied    a file's bytes are at their target, not yet compared
//   verified  the target is known to hold the source's bytes (a copy, or an equal file there)
//   saved     the save that records the new paths is in the store, no original removed yet
//   removed   an original has just been removed
// The home, data and configuration folders come from the environment the test gives.

#include "filelinks/CBFileLink.h"
#include "filelinks/CBMoveFilesController.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "CBHelperDocument.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObjectContext.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

QString stopStep;
int stopCount = 1;
// Steps may be told on any thread: a removal is seen wherever it happens.
QMutex stepsMutex;
QHash<QString, int> stepsSeen;
// The files copied from: a removal of one of them is a "removed" step.
QSet<QByteArray> sources;
std::atomic<bool> moving = false;

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void step(const QString& name, const QString& path)
{
    QMutexLocker lock(&stepsMutex);
    const int count = ++stepsSeen[name];
    say(QStringLiteral("STEP %1#%2 %3").arg(name).arg(count).arg(path));
    if (name != stopStep || count != stopCount)
        return;
    say(QStringLiteral("STOPPED %1#%2").arg(name).arg(count));
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

} // namespace

// Stands in front of the C library's unlink, which QFile::remove calls: the removal of an original
// is seen right after it happened, on the thread that made it.
extern "C" int unlink(const char* path) noexcept
{
    using Unlink = int (*)(const char*);
    static const auto real = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
    const int result = real(path);
    if (result != 0 || !moving)
        return result;
    bool original = false;
    {
        QMutexLocker lock(&stepsMutex);
        original = sources.contains(QByteArray(path));
    }
    if (original)
        step(QStringLiteral("removed"), QString::fromLocal8Bit(path));
    return result;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4 || (arguments[2] != u"internal" && arguments[2] != u"external")) {
        say(QStringLiteral("usage: <package> internal|external <external folder> [keep]"));
        return 2;
    }
    const QStringList stop = qEnvironmentVariable("ARCHIVIST_STOP_AT").split(u'#');
    stopStep = stop.value(0);
    stopCount = stop.size() > 1 ? stop[1].toInt() : 1;

    // Registered before anything else observes saves, so it hears the move's save before the
    // originals that save lets go of are removed.
    CBNotificationCenter::defaultCenter().addObserver(CBManagedObjectContextDidSaveNotification, nullptr,
                                                      [](const CBNotification&) {
                                                          if (moving)
                                                              step(QStringLiteral("saved"), QString());
                                                      });
    CBFileLink::setStepHookForTesting([](const QString& name, const QString& source, const QString& target) {
        {
            QMutexLocker lock(&stepsMutex);
            sources.insert(QFile::encodeName(source));
        }
        step(name, target);
    });

    CBMusicApplicationDelegate delegate;
    delegate.init();
    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(true);
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(false, kPreferencesAutomaticallyBackup);
    defaults.setObject(false, kPreferencesShowViewCollection);
    defaults.setObject(arguments[2] == u"external" ? 2 : 0, kPreferencesSaveImageIn);
    defaults.setObject(arguments[3], kPreferencesSaveImageFolder);

    QString error;
    CBDocument* document = openHelperDocument(arguments[1], &error);
    if (!document) {
        say(QStringLiteral("FAILED %1").arg(error));
        return 1;
    }

    std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMoveFilesController"));
    auto* mover = dynamic_cast<CBMoveFilesController*>(made.get());
    if (!mover) {
        say(QStringLiteral("FAILED no CBMoveFilesController"));
        return 1;
    }
    mover->setRootDocument(document);
    mover->loadWindow();
    mover->window()->show();
    mover->setDeleteOriginalFile(arguments.value(4) != u"keep");
    const auto runUntilFinished = [mover] {
        QDeadlineTimer limit(60000);
        while (!mover->isFinished() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // The progress sheet stays up until the run has reached its closing message.
    runner.answerWindow([&runUntilFinished](QWidget*) {
        runUntilFinished();
        return CBModalResponseCancelled;
    });
    runner.answerAlert(CBAlertFirstButtonReturn); // "Images Moved"
    moving = true;
    mover->startMove();
    runUntilFinished();
    runner.deliverPendingSheets();
    moving = false;
    const bool done = mover->isFinished() && runner.scriptProblems().isEmpty();
    say(done ? QStringLiteral("DONE %1").arg(mover->filesMoved())
             : QStringLiteral("FAILED %1").arg(runner.scriptProblems()));
    made.reset();
    document->close();
    return done ? 0 : 1;
}
