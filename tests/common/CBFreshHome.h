#pragma once

// A home folder of the test's own, as a new user has it: nothing in it (no Desktop, no Documents)
// and no user-dirs file elsewhere that would name other folders. HOME and XDG_CONFIG_HOME are
// put back when the scope ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

class CBFreshHome
{
public:
    CBFreshHome()
        : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")), m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", QFile::encodeName(m_folder.path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~CBFreshHome()
    {
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
    }
    CBFreshHome(const CBFreshHome&) = delete;
    CBFreshHome& operator=(const CBFreshHome&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig;
};
