/*
 * Gathers the identity afresh at each call and keeps no copy, so a sign-in between two calls shows
 * in the next result.
 */
#include "cloud/CBConnectIdentityCurrent.h"

#include "cloudsync/CBAccountManager.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

CBConnectIdentity currentConnectIdentity()
{
    CBConnectIdentity identity;
    const CBApplication* application = CBApplication::sharedApplication();
    // Without an application the delegate is null too, so both blocks are skipped and their fields
    // keep their defaults; the account fields are filled either way.
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    if (application) {
        identity.major = application->majorNumber();
        identity.minor = application->minorNumber();
        identity.build = application->buildNumber();
    }
    if (delegate) {
        identity.appName = delegate->applicationName();
        identity.endpoint = QUrl(delegate->connectSyncURL());
    }
    const CBAccountManager& account = CBAccountManager::sharedManager();
    identity.userName = account.tavuserName();
    identity.passwordDigest = account.passwordDigest();
    return identity;
}
