#include "foundation/CBDebugger.h"

#include "foundation/CBProduct.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <memory>

namespace {

// The product's long name for the file name, asked of the product; the Qt
// application's name stands in while no product is set (early start-up, tests).
QString applicationLongName()
{
    if (const CBProduct* product = CBProduct::current())
        return product->applicationLongName();
    return QCoreApplication::applicationName();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// All state of the log, behind one lock: creating the log, writing lines and closing never
// overlap, so lines from different threads never mix.
struct CBDebuggerState
{
    QMutex mutex;
    bool enabled = false;
    bool loggerExists = false;       // the shared log: created by the first line, dropped by close
    std::unique_ptr<QFile> file;     // open from the first line written until close
    QString desktopOverride;

    static CBDebuggerState& shared()
    {
        static CBDebuggerState state;
        return state;
    }

    void updateActive() { CBDebugger::s_active.store(enabled || loggerExists, std::memory_order_relaxed); }

    QString filePath() const
    {
        const QString desktop = desktopOverride.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
            : desktopOverride;
        return QDir(desktop).filePath(applicationLongName() + u" - Debug.txt");
    }

    bool openFile()
    {
        auto opened = std::make_unique<QFile>(filePath());
        // Append creates a missing file and never truncates; unbuffered, so each line reaches
        // the file in one write and none is lost when the program dies.
        if (!opened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        file = std::move(opened);
        write(u"\n====================== STARTED: " + now() + u" ======================\n");
        return true;
    }

    void write(const QString& text) { file->write(text.toUtf8()); }
};

void CBDebugger::enableDebugger(bool enabled)
{
    CBDebuggerState& state = CBDebuggerState::shared();
    QMutexLocker lock(&state.mutex);
    state.enabled = enabled;
    state.updateActive();
}

bool CBDebugger::isDebuggerEnabled()
{
    CBDebuggerState& state = CBDebuggerState::shared();
    QMutexLocker lock(&state.mutex);
    return state.enabled;
}

bool CBDebugger::shouldEnableForModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers == (Qt::ShiftModifier | Qt::AltModifier);
}

void CBDebugger::addDebug(const QString& text)
{
    CBDebuggerState& state = CBDebuggerState::shared();
    QMutexLocker lock(&state.mutex);
    if (!state.loggerExists) {
        if (!state.enabled)
            return;
        state.loggerExists = true;
        state.updateActive();
    }
    // A file that cannot be opened now is tried again with the next line.
    if (!state.file && !state.openFile())
        return;
    state.write(now() + u": " + text + u'\n');
}

void CBDebugger::addDebugFromSource(const char* sourceFile, int line, const QString& text)
{
    addDebug(CBSourceMessage(sourceFile, line, text));
}

void CBDebugger::closeSharedDebugger()
{
    CBDebuggerState& state = CBDebuggerState::shared();
    QMutexLocker lock(&state.mutex);
    if (state.file) {
        state.write(u"\n====================== STOPPED: " + now() + u" ======================\n");
        state.file->close();
        state.file.reset();
    }
    state.loggerExists = false;
    state.updateActive();
}

QString CBDebugger::filePath()
{
    CBDebuggerState& state = CBDebuggerState::shared();
    QMutexLocker lock(&state.mutex);
    return state.filePath();
}

void CBDebugger::setDesktopFolderOverride(const QString& folder)
{
    CBDebuggerState& state = CBDebuggerState::shared();
    QMutexLocker lock(&state.mutex);
    state.desktopOverride = folder;
}
