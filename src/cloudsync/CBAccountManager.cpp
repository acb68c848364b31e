/*
 * Keeps the account's user name and password in memory and moves them between the application
 * preference and the keychain. retrieveLogin fills both, saveLogin writes both out, and each ends
 * in updateSignedIn, which derives the signed-in flag from the two texts. The setters leave that
 * flag as it was, so it lags behind a changed text until one of those calls runs.
 */
#include "cloudsync/CBAccountManager.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBProduct.h"
#include "foundation/MD5.h"
#include "platform/CBCredentialLookup.h"

CBAccountManager& CBAccountManager::sharedManager()
{
    static CBAccountManager manager;
    return manager;
}

QString CBAccountManager::serviceName()
{
    const CBProduct* product = CBProduct::current();
    return CBCredentialLookup::webAccountService(product ? product->applicationLongName() : QString());
}

QString CBAccountManager::passwordDigest() const
{
    return MD5::MD5DigestHex(m_password.toUtf8());
}

bool CBAccountManager::retrieveLogin()
{
    const CBProduct* product = CBProduct::current();
    const QString userName = product ? product->applicationPreferenceForKey(ConnectUserName).toString() : QString();
    CBCredentialLookup* keychain = CBCredentialLookup::installed();
    std::optional<QString> password;
    if (keychain && !userName.isEmpty())
        password = keychain->storedPassword(serviceName(), userName);
    // Only a missing item fails here. An item that holds an empty text is loaded and answers true,
    // while signedIn() stays false.
    if (!password) {
        updateSignedIn();
        return false;
    }
    m_userName = userName;
    m_password = *password;
    updateSignedIn();
    return true;
}

bool CBAccountManager::saveLogin()
{
    // The name is written first and whatever the keychain does, so a false return can still leave
    // a new user name in the preferences.
    if (CBProduct* product = CBProduct::current())
        product->setApplicationPreference(m_userName.isEmpty() ? QVariant() : QVariant(m_userName), ConnectUserName);
    bool stored = false;
    CBCredentialLookup* keychain = CBCredentialLookup::installed();
    if (!keychain) {
        CBDebugLog(QStringLiteral("No keychain installed; the password is kept for this session only"));
    } else if (!m_userName.isEmpty()) {
        const QString service = serviceName();
        if (keychain->storedPassword(service, m_userName))
            stored = keychain->replacePassword(service, m_userName, m_password);
        else
            stored = keychain->addPassword(service, m_userName, m_password);
    }
    updateSignedIn();
    return stored;
}

void CBAccountManager::reset()
{
    m_userName.clear();
    m_password.clear();
    m_signedIn = false;
}

void CBAccountManager::updateSignedIn()
{
    m_signedIn = !m_userName.isEmpty() && !m_password.isEmpty();
}
