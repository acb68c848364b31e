#pragma once

#include "foundation/CBDebugger.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// The debug log switched on into a desktop folder of its own while it lives.
class CBDebugLogCatcher
{
public:
    CBDebugLogCatcher()
    {
        CBDebugger::closeSharedDebugger();
        CBDebugger::setDesktopFolderOverride(m_desktop.path());
        CBDebugger::enableDebugger(true);
    }
    ~CBDebugLogCatcher()
    {
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setDesktopFolderOverride(QString());
    }
    CBDebugLogCatcher(const CBDebugLogCatcher&) = delete;
    CBDebugLogCatcher& operator=(const CBDebugLogCatcher&) = delete;

    // What was written so far; the next line opens the log again.
    QString text() const
    {
        CBDebugger::closeSharedDebugger();
        QFile log(CBDebugger::filePath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QTemporaryDir m_desktop;
};
