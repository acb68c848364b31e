// The web account and the web collection as the program's installed cloud services: the stored
// login, the single-cover upload through the comparison controller (without its window). The
// cloud sync's counts are later work.

#include "cloud/CBConnectWindowController.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBDebugger.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplication.h"
#include "shell/CBCloudServices.h"

#include <QWidget>

namespace {

class CBCloudServicesMusic : public CBCloudServices
{
public:
    // A sign-in the keychain could not store still holds for the session: the answer is whether
    // the account is signed in after the load, not whether the keychain had the item.
    bool retrieveLogin() override
    {
        CBAccountManager& account = CBAccountManager::sharedManager();
        account.retrieveLogin();
        return account.signedIn();
    }

    // The cloud sync is not there yet: the cloud counts are 0, and the answer tells the main
    // window to count the local changes, later, as the cloud's answer would come.
    void determineCloudSyncStatus(CBDocument*, bool notify) override
    {
        CBDebugLog(QStringLiteral("determineCloudSyncStatus (notify %1): no cloud sync yet, cloud counts are 0").arg(notify));
        // The answer is for the main window that asked: it goes with that window, so a window
        // closed meanwhile (or the next collection's, opening) never gets it.
        QWidget* asking = CBApplication::sharedApplication() ? CBApplication::sharedApplication()->mainWindow() : nullptr;
        if (!asking)
            return;
        CBPerformAfterDelay(
            [] {
                CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("CBDeterminedSyncStatus"), nullptr,
                                                                       {{QStringLiteral("object"), 1}});
            },
            0.5, asking);
    }

    bool uploadCoverForCollectible(CBCollectible* collectible, QString* error) override
    {
        CBConnectWindowController controller;
        return controller.uploadCoverForCollectible(collectible, error);
    }
};

CBCloudServicesMusic& cloudServicesMusic()
{
    static CBCloudServicesMusic services;
    return services;
}

// The library is linked whole, so the services are there before main() runs.
const bool s_cloudServicesInstalled = [] {
    CBCloudServices::install(&cloudServicesMusic());
    return true;
}();

} // namespace
