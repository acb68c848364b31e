#pragma once

// A keychain in memory for tests: the items by service and account, and a switch that makes the
// store refuse every write, as a locked or absent keychain does. Install it with
// CBCredentialLookup::install and put the previous one back afterwards.

#include "platform/CBCredentialLookup.h"

#include <QMap>
#include <QPair>
#include <QString>

class CBMemoryCredentials : public CBCredentialLookup
{
public:
    using Key = QPair<QString, QString>; // service, account

    QString storedUserName(const QString& service, const QString& account) override
    {
        return storedPassword(service, account) ? account : QString();
    }

    std::optional<QString> storedPassword(const QString& service, const QString& account) override
    {
        if (account.isEmpty())
            return std::nullopt;
        const auto item = items.constFind({service, account});
        if (item == items.constEnd())
            return std::nullopt;
        return *item;
    }

    bool addPassword(const QString& service, const QString& account, const QString& password) override
    {
        if (refusesWrites || account.isEmpty() || items.contains({service, account}))
            return false;
        items.insert({service, account}, password);
        return true;
    }

    bool replacePassword(const QString& service, const QString& account, const QString& password) override
    {
        if (refusesWrites || !items.contains({service, account}))
            return false;
        items.insert({service, account}, password);
        return true;
    }

    QMap<Key, QString> items;
    bool refusesWrites = false;
};
