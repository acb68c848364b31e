#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// Puts the process under another local time zone (TZ) for its life and restores the old one.
class CBTimeZoneScope
{
public:
    explicit CBTimeZoneScope(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~CBTimeZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    CBTimeZoneScope(const CBTimeZoneScope&) = delete;
    CBTimeZoneScope& operator=(const CBTimeZoneScope&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};
