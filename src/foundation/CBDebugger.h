#pragma once

// The optional debug log: a text file on the user's desktop, "<long name> - Debug.txt", switched
// on at launch when exactly Shift and Alt (Option) are held. Lines come from any thread; each is
// written whole. When the log is off every call does nothing.
//
// Write with CBDebugLog(text): it prefixes the source file's base name and line ("%s [%d]: %@")
// and does not even evaluate its argument while the log is off.

#include "platform/CBSystemLog.h"

#include <QString>
#include <QtCore/qnamespace.h>
#include <atomic>

class CBDebugger
{
public:
    // Sets the switch. It counts when the log is next created: by the first line written.
    static void enableDebugger(bool enabled);
    static bool isDebuggerEnabled();
    // The launch test: true only for exactly Shift+Alt, no other modifier.
    static bool shouldEnableForModifiers(Qt::KeyboardModifiers modifiers);

    // Appends "<yyyy-MM-dd HH:mm:ss>: <text>" and a line feed; the first line after opening is
    // preceded by the STARTED banner. Nothing when the log is off; errors are never reported.
    static void addDebug(const QString& text);
    // addDebug of "<file base name> [<line>]: <text>".
    static void addDebugFromSource(const char* sourceFile, int line, const QString& text);
    // Writes the STOPPED banner and closes the file; nothing when no log is open. A line written
    // afterwards, with the switch still on, opens the file again with a new STARTED banner.
    static void closeSharedDebugger();

    // "<Desktop>/<long name> - Debug.txt".
    static QString filePath();
    // Tests point the desktop folder elsewhere; an empty folder restores the real one.
    static void setDesktopFolderOverride(const QString& folder);

    // Cheap test for the macro: true while the switch is on or a log is open.
    static bool isActive() noexcept { return s_active.load(std::memory_order_relaxed); }

private:
    friend struct CBDebuggerState;
    static inline std::atomic<bool> s_active{false};
};

// CBSystemLog(text), the system log with the same message form, lives in the platform layer
// (platform/CBSystemLog.h), which writes to it too.

#define CBDebugLog(text)                                                                           \
    do {                                                                                           \
        if (CBDebugger::isActive())                                                                \
            CBDebugger::addDebugFromSource(__FILE__, __LINE__, (text));                            \
    } while (false)
