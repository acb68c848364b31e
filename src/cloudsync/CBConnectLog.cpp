/*
 * Keeps the comparison's log as a plain file that is opened and closed again by each append, so no
 * handle stays open between calls; without an Application Support folder, reset and append do
 * nothing.
 */
#include "cloudsync/CBConnectLog.h"

#include "foundation/NSFileManagerAdditions.h"
#include "platform/CBWholeFile.h"

#include <QFile>

QString CBConnectLog::path()
{
    const QString folder = NSFileManagerAdditions::applicationSupportDirectory();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/connectsynch.log");
}

void CBConnectLog::reset()
{
    const QString file = path();
    if (!file.isEmpty())
        CBWholeFile::write(file, QByteArray());
}

void CBConnectLog::append(const QString& text)
{
    const QString file = path();
    if (file.isEmpty())
        return;
    QFile log(file);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    log.write(text.toUtf8());
}
