#pragma once

// The desktop's store of passwords, as far as the program reads it: whether an item of a service
// and an account is stored, and its user name. The shell installs the system keychain at start-up;
// tests install their own. While none is installed nothing is stored.

#include "platform/CBInstalled.h"

class QString;

class CBCredentialLookup : public CBInstalled<CBCredentialLookup>
{
public:
    virtual ~CBCredentialLookup() = default;
    // The user name of the generic-password item of the service and account; empty when there
    // is none (or the store cannot be read).
    virtual QString storedUserName(const QString& service, const QString& account) = 0;
};
