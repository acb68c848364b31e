/*
 * Swaps Qt's process-wide message handler on construction and puts the earlier one back on
 * destruction, so nested catchers must end in reverse order. The handler is a static function with
 * no object, so the messages lie in one static list behind one mutex. A new catcher therefore
 * empties what an outer one had collected.
 */
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings (the system log among them) written while it lives, from any thread.
class CBWarningCatcher
{
public:
    CBWarningCatcher()
    {
        QMutexLocker lock(&mutex());
        messages().clear();
        m_previous = qInstallMessageHandler(&handler);
    }
    ~CBWarningCatcher() { qInstallMessageHandler(m_previous); }
    CBWarningCatcher(const CBWarningCatcher&) = delete;
    CBWarningCatcher& operator=(const CBWarningCatcher&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return messages();
    }
    QString all() const { return lines().join(u'\n'); }
    void clear()
    {
        QMutexLocker lock(&mutex());
        messages().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Other types are dropped, not passed on to m_previous.
        if (type != QtWarningMsg)
            return;
        QMutexLocker lock(&mutex());
        messages().append(message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& messages()
    {
        static QStringList collected;
        return collected;
    }
    QtMessageHandler m_previous = nullptr;
};
