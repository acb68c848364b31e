#pragma once

// The two diagnostic sinks the registry and the shell write to, both as "file [line]: text": the
// optional debug log and the system log. The debug sink goes to qDebug until the debug log file
// takes it over.

#include <QString>

namespace CBLogLines {
void debug(const char* file, int line, const QString& text);
void system(const char* file, int line, const QString& text);
} // namespace CBLogLines

#define CB_DEBUG_LINE(text) CBLogLines::debug(__FILE__, __LINE__, (text))
#define CB_SYSTEM_LOG(text) CBLogLines::system(__FILE__, __LINE__, (text))
