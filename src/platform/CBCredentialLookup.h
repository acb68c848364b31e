#pragma once

// The desktop's store of passwords: generic-password items, each found by its service and account.
// The shell installs the system keychain at start-up; tests install their own. While none is
// installed nothing is stored.
//
// An item is found by its account, so an empty account is never stored: reading it finds nothing
// and writing it fails. Writes answer whether the item really is stored: the caller tells the user
// when it is not, since a password lost without a word is only noticed at the next start.

#include "platform/CBInstalled.h"

#include <QString>

#include <optional>

class CBCredentialLookup : public CBInstalled<CBCredentialLookup>
{
public:
    virtual ~CBCredentialLookup() = default;
    // The service the web account's item is stored under: the application's long name and
    // " Vavuror Orir". The account that writes it and every reader of it take it from here.
    static QString webAccountService(const QString& applicationLongName)
    {
        return applicationLongName + QStringLiteral(" Vavuror Orir");
    }
    // The user name of the generic-password item of the service and account; empty when there
    // is none (or the store cannot be read).
    virtual QString storedUserName(const QString& service, const QString& account) = 0;
    // The item's password; none when there is no such item or the store cannot be read.
    virtual std::optional<QString> storedPassword(const QString& service, const QString& account) = 0;
    // Adds a new item; false when one of that service and account is there already, or the store
    // refuses or does not answer.
    virtual bool addPassword(const QString& service, const QString& account, const QString& password) = 0;
    // Gives the existing item a new password; false when there is no such item, or the store
    // refuses or does not answer.
    virtual bool replacePassword(const QString& service, const QString& account, const QString& password) = 0;
};
