#pragma once

// Who sends a web-collection request, and where to. Built on the main thread from the
// application, the account and the delegate's sync address, and handed to workers by value, so
// no worker ever reads the account or the preferences itself.

#include <QString>
#include <QUrl>

struct CBConnectIdentity
{
    QString appName; // "Music"
    int major = 0, minor = 0, build = 0;
    QString userName;
    QString passwordDigest; // 32 lower-case hex digits; the password itself never travels
    QUrl endpoint;          // the delegate's connectSyncURL
};
