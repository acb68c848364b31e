#pragma once

// Points the program's support folder (the generic data location) at a folder of its own for the
// scope, so that a search queue saved by one test is not read back by another, nor by the user.

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

class CBSupportFolderScope
{
public:
    CBSupportFolderScope() : m_previous(qgetenv("XDG_DATA_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_folder.path().toLocal8Bit());
    }
    ~CBSupportFolderScope()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    CBSupportFolderScope(const CBSupportFolderScope&) = delete;
    CBSupportFolderScope& operator=(const CBSupportFolderScope&) = delete;

    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
    bool m_hadPrevious;
};
