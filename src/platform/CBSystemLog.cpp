/*
 * Builds log lines and writes them to qWarning; a caught exception is first turned into text, then
 * logged the same way.
 */
#include "platform/CBSystemLog.h"

#include "platform/CBObject.h"

#include <QDebug>
#include <cstring>
#include <exception>

QString CBSourceMessage(const char* sourceFile, int line, const QString& text)
{
    QString file;
    if (sourceFile) {
        // "src/platform/A.cpp" becomes "A.cpp"; a null source leaves the name empty.
        const char* slash = std::strrchr(sourceFile, '/');
        file = QString::fromUtf8(slash ? slash + 1 : sourceFile);
    }
    return file + u" [" + QString::number(line) + u"]: " + text;
}

void CBSystemLogFromSource(const char* sourceFile, int line, const QString& text)
{
    // Without noquote, QDebug would put the line in quotes and escape it.
    qWarning().noquote() << CBSourceMessage(sourceFile, line, text);
}

void CBLogCurrentException(const QString& what, const char* sourceFile, int line)
{
    QString exception;
    // Rethrowing with no exception in flight would call std::terminate.
    if (!std::current_exception()) {
        CBSystemLogFromSource(sourceFile, line, what + u" reported an exception outside a handler");
        return;
    }
    try {
        // Rethrown only to learn its type; the handlers below catch everything.
        throw;
    } catch (const CBException& e) {
        exception = e.name() + u": " + e.reason();
    } catch (const std::exception& e) {
        exception = QString::fromLocal8Bit(e.what());
    } catch (...) {
        exception = QStringLiteral("an exception of unknown type");
    }
    CBSystemLogFromSource(sourceFile, line, what + u" was stopped by " + exception);
}
