#pragma once

// The system log: Qt's warning channel, for lines that must be kept even when the debug log is
// off. Each line names its source: "<file base name> [<line>]: <text>".

#include <QString>
#include <utility>

// "<file base name> [<line>]: <text>", the form of every log line.
QString CBSourceMessage(const char* sourceFile, int line, const QString& text);
void CBSystemLogFromSource(const char* sourceFile, int line, const QString& text);

#define CBSystemLog(text) CBSystemLogFromSource(__FILE__, __LINE__, (text))

// Call only inside a catch handler: writes a system-log line naming `what` and the exception
// being handled (a CBException by name and reason, a std::exception by its text).
void CBLogCurrentException(const QString& what, const char* sourceFile, int line);

// Runs `work` where an exception must not travel further (a call made from Qt's event loop):
// whatever escapes is written to the system log, under the caller's source line. Answers
// whether `work` finished normally.
// (The caller's place comes from the compiler built-ins: clang's library before 15 has no
// std::source_location.)
template<typename Work>
bool CBRunGuarded(const char* what, Work&& work, const char* sourceFile = __builtin_FILE(), int line = __builtin_LINE())
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        CBLogCurrentException(QString::fromUtf8(what), sourceFile, line);
        return false;
    }
}
