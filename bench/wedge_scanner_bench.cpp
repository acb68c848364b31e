// The keyboard-wedge scanner in the running program: from the last key of a capture (F10, the
// encoded text, Return) to the scanned code entering the open collection's receiveBarcodes. The
// goal is at most 5 ms.
//
// As the program runs: a QApplication, the application's key watch installed, a made-up
// collection of 1,000 albums open with its main window shown and active. A typing thread plays
// the keyboard: every key goes through Qt's window-system interface (as QTest does for a window),
// so it takes the way a real key takes from the platform plugin on (shortcut check, the window,
// the key watch, the scanner) and the main thread is woken from its event loop for it, as by a
// key from the display server. Capital letters and "+" come with Shift pressed and released
// around them. Each key is a press and a release, the benchmark's argument in µs apart (2000: a
// fast wedge; 0: keys as fast as the program takes them).
//
// The moment the code enters receiveBarcodes is seen by what it does synchronously: it starts the
// collection's 1.0 s batch wait, taken here through the one-shot timer factory (the timers are the
// program's own delayed calls; the batch wait is held, never fires, so no add window opens).
// BM_WedgeToIntakeSetter measures the same up to the scanner's intake setter instead, so the
// document's own share shows. One iteration is one capture; the manual time is its latency, and
// median_us, p99_us and worst_us are taken over the run's captures. load1 is /proc/loadavg's
// first figure at the start of the run.
//
// Run: taskset -c 6,7 ./wedge_scanner_bench (offscreen; QT_QPA_PLATFORM=xcb under xvfb-run for
// the X11 plugin). ARCHIVIST_BENCH_DIR keeps the collection package between runs.

#include "CBBenchPackages.h"
#include "CBCueCatCapture.h"
#include "platform/CBMainThread.h"
#include "platform/CBPropertyList.h"
#include "scanners/CBCueCatScanner.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "shell/CBOneShotTimer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QInputDevice>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <sys/resource.h>
#include <time.h>
#include <vector>

#include "CBBenchMain.h"

// QtGui's entry for test key events (QTest::keyClick on a window uses it): the event goes to the
// window-system queue; from another thread it wakes the main thread and waits until delivered.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace {

using namespace CBBenchPackages;
using WedgeClock = std::chrono::steady_clock;

constexpr int kWedgeAlbums = 1000;
constexpr int kWedgeCaptures = 300;
// The collection's batch wait (CBDocumentBarcodes.cpp), by which its start is told apart.
constexpr double kWedgeBatchSeconds = 1.0;

// The open collection; the document controller owns it.
CBDocument*& wedgeDocument()
{
    static CBDocument* open = nullptr;
    return open;
}

// ---- The moment a code arrives ----

struct WedgeArrival
{
    bool armed = false;
    int arrivals = 0;
    WedgeClock::time_point at;
    double cpuAt = 0;
    rusage usageAt{};
};

rusage wedgeThreadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

// The main thread's processor time, in seconds.
double wedgeThreadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// When the Return reaches the window, before the key watch (application filters run latest
// installed first), so the latency splits into Qt's way to the window and the program's part.
class WedgeReturnSeen final : public QObject
{
public:
    WedgeClock::time_point at;
    double cpuAt = 0;
    rusage usageAt{};
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            at = WedgeClock::now();
            cpuAt = wedgeThreadCpu();
            usageAt = wedgeThreadUsage();
            seen = true;
        }
        return false;
    }
};

WedgeReturnSeen& wedgeReturnSeen()
{
    static WedgeReturnSeen* seen = new WedgeReturnSeen;
    return *seen;
}

WedgeArrival& wedgeArrival()
{
    static WedgeArrival arrival;
    return arrival;
}

// The program's timer (a delayed call on the main thread), but a batch wait started while a
// capture is under way marks the arrival and is held.
class WedgeBenchTimer final : public CBOneShotTimer
{
public:
    ~WedgeBenchTimer() override { stop(); }

    void start(double seconds, std::function<void()> fire) override
    {
        const WedgeClock::time_point now = WedgeClock::now();
        stop();
        WedgeArrival& arrival = wedgeArrival();
        if (arrival.armed && seconds == kWedgeBatchSeconds) {
            arrival.at = now;
            arrival.cpuAt = wedgeThreadCpu();
            arrival.usageAt = wedgeThreadUsage();
            ++arrival.arrivals;
            arrival.armed = false;
            m_held = true;
            return;
        }
        m_id = CBPerformAfterDelay(
            [this, fire = std::move(fire)] {
                m_id = 0;
                const std::function<void()> call = fire;
                call();
            },
            seconds);
    }

    void stop() override
    {
        if (m_id != 0)
            CBCancelDelayedPerform(m_id);
        m_id = 0;
        m_held = false;
    }

    bool isActive() const override { return m_id != 0 || m_held; }

private:
    int m_id = 0;
    bool m_held = false;
};

// ---- The keyboard ----

// Plays a capture as a keyboard types it, from a thread of its own; the time just before the
// Return goes out is kept in `returnAt`.
void wedgeType(QWindow* window, const QString& capture, int gapMicros, WedgeClock::time_point* returnAt)
{
    const auto pause = [gapMicros] {
        if (gapMicros > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(gapMicros));
    };
    const auto stroke = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
        pause();
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
        pause();
    };
    stroke(Qt::Key_F10, Qt::NoModifier, {});
    for (QChar c : capture) {
        const bool shifted = c.isUpper() || c == u'+';
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        if (shifted) {
            qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            pause();
        }
        stroke(key, shifted ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
        if (shifted) {
            qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
            pause();
        }
    }
    *returnAt = WedgeClock::now();
    stroke(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
}

// ---- The program ----

// The made-up collection open as the program opens one, its main window shown and active.
QWindow* wedgeMainWindow()
{
    CBDocument*& open = wedgeDocument();
    if (!open) {
        const QString package = QDir(packageFolder()).filePath(QStringLiteral("Wedge_%1.musiclib").arg(kWedgeAlbums));
        if (!QFile::exists(package + QStringLiteral("/Music_data"))) {
            CBSyntheticCollectionOptions options;
            options.albums = kWedgeAlbums;
            writePackage(package, options);
            CBPropertyList::writeFile(package + QStringLiteral("/preferences.plist"), QVariantMap());
        }
        open = openAndWait(package);
        CBApplication::sharedApplication()->installEventHook();
        qApp->installEventFilter(&wedgeReturnSeen());
        // The keyboard device Qt makes on the first key: a platform plugin makes it at start-up
        // on the main thread, so it is made here and not on the typing thread.
        QInputDevice::primaryKeyboard();
        CBOneShotTimer::setFactoryForTesting([] { return std::make_unique<WedgeBenchTimer>(); });
    }
    QWidget* main = CBApplication::sharedApplication()->mainWindow();
    if (!main || !main->isVisible())
        qFatal("the collection's main window is not shown");
    main->activateWindow();
    main->raise();
    QDeadlineTimer deadline(5000);
    while (QGuiApplication::focusWindow() != main->windowHandle() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (QGuiApplication::focusWindow() != main->windowHandle())
        qFatal("the collection's main window did not become active");
    // Whatever the opening left queued runs before the first capture.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return main->windowHandle();
}

double wedgeLoad()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly))
        return -1;
    return loadavg.readAll().split(' ').value(0).toDouble();
}

double wedgePercentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// The moment a code arrived and the main thread's processor time then.
struct WedgeMoment
{
    WedgeClock::time_point at;
    double cpu = 0;
    rusage usage{};
};

void wedgeFigures(benchmark::State& state, const char* name, const std::vector<double>& values)
{
    const std::string prefix(name);
    state.counters[prefix + "median_us"] = wedgePercentile(values, 0.5);
    state.counters[prefix + "p99_us"] = wedgePercentile(values, 0.99);
    state.counters[prefix + "worst_us"] = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One run: each iteration types one capture and waits, in the main thread's event loop, until
// the typing thread is done; `arrived` tells the moment the code arrived. Besides the latency:
// to_window is the Return's way to the window (the typing thread's post, the main thread's
// wake-up, Qt's shortcut check), in_program from the window to the arrival (the key watch, the
// scanner's decoding, the delivery) and in_program_cpu the main thread's processor time in it;
// the page faults and forced switches of the main thread in that part are counted over the run
// and given for the slowest capture (slowest_*).
void wedgeRun(benchmark::State& state, const std::function<bool(WedgeMoment*)>& arrived,
              const std::function<void()>& arm)
{
    QWindow* window = wedgeMainWindow();
    CBCueCatScanner* scanner = CBCueCatScanner::sharedScanner();
    WedgeReturnSeen& seen = wedgeReturnSeen();
    const int gapMicros = int(state.range(0));
    state.counters["load1"] = wedgeLoad();
    std::vector<double> latencies;
    std::vector<double> toWindow;
    std::vector<double> inProgram;
    std::vector<double> inProgramCpu;
    latencies.reserve(kWedgeCaptures);
    int n = 0;
    int missed = 0;
    int wrong = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    long preempted = 0;
    double slowest = -1;
    for (auto _ : state) {
        const QByteArray code = QByteArray::number(978000000000LL + n++);
        const QString capture = CBCueCatCapture::capture("000000000012345", "E13", code);
        WedgeClock::time_point returnAt;
        QEventLoop loop;
        seen.seen = false;
        arm();
        std::thread typist([&] {
            wedgeType(window, capture, gapMicros, &returnAt);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        typist.join();
        WedgeMoment moment;
        if (!arrived(&moment) || !seen.seen) {
            ++missed;
            state.SetIterationTime(0);
            continue;
        }
        if (scanner->code() != QLatin1String(code))
            ++wrong;
        const double seconds = std::chrono::duration<double>(moment.at - returnAt).count();
        latencies.push_back(seconds * 1e6);
        toWindow.push_back(std::chrono::duration<double>(seen.at - returnAt).count() * 1e6);
        inProgram.push_back(std::chrono::duration<double>(moment.at - seen.at).count() * 1e6);
        inProgramCpu.push_back((moment.cpu - seen.cpuAt) * 1e6);
        const long minor = moment.usage.ru_minflt - seen.usageAt.ru_minflt;
        const long major = moment.usage.ru_majflt - seen.usageAt.ru_majflt;
        const long switched = moment.usage.ru_nivcsw - seen.usageAt.ru_nivcsw;
        minorFaults += minor;
        majorFaults += major;
        preempted += switched;
        if (seconds > slowest) {
            slowest = seconds;
            state.counters["slowest_minor_faults"] = double(minor);
            state.counters["slowest_major_faults"] = double(major);
            state.counters["slowest_preempted"] = double(switched);
        }
        state.SetIterationTime(seconds);
    }
    state.counters["captures"] = double(latencies.size());
    state.counters["missed"] = missed;
    state.counters["wrong_code"] = wrong;
    state.counters["in_program_minor_faults"] = double(minorFaults);
    state.counters["in_program_major_faults"] = double(majorFaults);
    state.counters["in_program_preempted"] = double(preempted);
    state.counters["over_5ms"] = double(std::count_if(latencies.begin(), latencies.end(), [](double us) { return us > 5000; }));
    wedgeFigures(state, "", latencies);
    wedgeFigures(state, "to_window_", toWindow);
    wedgeFigures(state, "in_program_", inProgram);
    wedgeFigures(state, "in_program_cpu_", inProgramCpu);
    if (missed)
        state.SkipWithError("a capture did not reach the intake");
}

void BM_WedgeToReceiveBarcodes(benchmark::State& state)
{
    const int before = wedgeArrival().arrivals;
    wedgeRun(
        state,
        [](WedgeMoment* moment) {
            WedgeArrival& arrival = wedgeArrival();
            const bool arrived = !arrival.armed && wedgeDocument()->isBarcodeBatchPending();
            arrival.armed = false;
            *moment = {arrival.at, arrival.cpuAt, arrival.usageAt};
            return arrived;
        },
        [] { wedgeArrival().armed = true; });
    state.counters["document_arrivals"] = wedgeArrival().arrivals - before;
}
BENCHMARK(BM_WedgeToReceiveBarcodes)
    ->Arg(2000)
    ->Arg(0)
    ->Iterations(kWedgeCaptures)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_WedgeToIntakeSetter(benchmark::State& state)
{
    static bool arrived = false;
    static WedgeMoment arrivedAt;
    CBCueCatScanner* scanner = CBCueCatScanner::sharedScanner();
    scanner->setIntake([](const QStringList&) {
        arrivedAt = {WedgeClock::now(), wedgeThreadCpu(), wedgeThreadUsage()};
        arrived = true;
    });
    wedgeRun(
        state,
        [](WedgeMoment* moment) {
            *moment = arrivedAt;
            return std::exchange(arrived, false);
        },
        [] { arrived = false; });
    scanner->setIntake({});
}
BENCHMARK(BM_WedgeToIntakeSetter)
    ->Arg(2000)
    ->Arg(0)
    ->Iterations(kWedgeCaptures)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return CBRunCollectionBenchmarks(argc, argv, workDir().filePath(QStringLiteral("defaults.plist")), [] {
        CBOneShotTimer::setFactoryForTesting({});
        wedgeDocument() = nullptr;
    });
}
