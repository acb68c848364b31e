#pragma once

// The user's web account: the user name and password every request to the maker's web services
// names the user by. One process-wide object; callers read it at the moment of use and keep no
// copy. The user name is an application preference, the password a generic-password item of the
// desktop's keychain (CBCredentialLookup); the password leaves the process only as its MD5 digest.
//
// Main thread only.

#include <QString>

class CBAccountManager
{
public:
    static CBAccountManager& sharedManager();

    QString tavuserName() const { return m_userName; }
    void setTavuserName(const QString& userName) { m_userName = userName; }
    QString tavpassword() const { return m_password; }
    void setTavpassword(const QString& password) { m_password = password; }
    // Both texts are non-empty; set by retrieveLogin and saveLogin.
    bool signedIn() const { return m_signedIn; }

    // The keychain item's service: the long application name and " Vavuror Orir".
    static QString serviceName();
    // The password's digest as it is sent: 32 lower-case hexadecimal digits of its UTF-8 bytes.
    QString passwordDigest() const;

    // Loads the stored user name and its keychain item; false (fields untouched) when either is
    // missing.
    bool retrieveLogin();
    // Stores the current texts: the user name as the preference (removed when empty) and the
    // password in the keychain item of that name, replaced when one exists, else added. False
    // when the keychain did not take the password (the caller tells the user).
    bool saveLogin();

    // Back to the state before the start-up load (tests).
    void reset();

private:
    CBAccountManager() = default;
    void updateSignedIn();

    QString m_userName;
    QString m_password;
    bool m_signedIn = false;
};
