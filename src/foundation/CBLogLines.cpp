/*
 * Prefixes a message with the bare name of its source file and the line, then sends it unquoted to
 * Qt's debug or warning output.
 */
#include "foundation/CBLogLines.h"

#include <QDebug>
#include <QFileInfo>

namespace {
QString lineText(const char* file, int line, const QString& text)
{
    // The text is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1 [%2]: %3").arg(QFileInfo(QString::fromUtf8(file)).fileName()).arg(line).arg(text);
}
} // namespace

namespace CBLogLines {

void debug(const char* file, int line, const QString& text)
{
    qDebug().noquote() << lineText(file, line, text);
}

void system(const char* file, int line, const QString& text)
{
    qWarning().noquote() << lineText(file, line, text);
}

} // namespace CBLogLines
