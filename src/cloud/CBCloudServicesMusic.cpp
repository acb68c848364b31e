// The web account and the web collection as the program's installed cloud services: the stored
// login, the cloud figures of the main window's sync button, the single-cover upload through the
// comparison controller (without its window).

#include "cloud/CBCloudSync.h"
#include "cloud/CBConnectWindowController.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBMainThread.h"
#include "platform/CBNotificationCenter.h"
#include "shell/CBApplication.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>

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

    // One windowless sync object per main window works out the figures; its answer is the
    // "CBDeterminedSyncStatus" notification, after which the main window reads them here.
    void determineCloudSyncStatus(CBDocument* document, bool notify) override
    {
        QWidget* asking = CBApplication::sharedApplication() ? CBApplication::sharedApplication()->mainWindow() : nullptr;
        if (!asking || !document)
            return;
        CBCloudSync* sync = syncFor(document, asking);
        // A question to the cloud goes at once (it does not block), so it is about the state the
        // collection has now.
        if (notify || document->preferenceForKey(kSyncPersistLastUpdateCount).toInt() > 0) {
            sync->determineCloudSyncStatus(notify);
            return;
        }
        // Otherwise the answer is known, but comes in a later turn: it makes the main window read
        // every album, which the turn that opens a collection must not wait for. It goes with
        // the window that asked, so a window closed meanwhile (or the next collection's,
        // opening) never gets it.
        const std::weak_ptr<CBCloudSync> weak = m_syncs.value(document).sync;
        CBPerformAfterDelay(
            [weak] {
                const std::shared_ptr<CBCloudSync> kept = weak.lock();
                // A position stored meanwhile (a run ended) brings its own question.
                CBDocument* document = kept ? kept->rootDocument() : nullptr;
                if (document && document->preferenceForKey(kSyncPersistLastUpdateCount).toInt() <= 0)
                    kept->determineCloudSyncStatus(false);
            },
            0, asking);
    }

    CBCloudSyncFigures cloudSyncFigures(CBDocument* document) const override
    {
        const auto found = m_syncs.constFind(document);
        if (found == m_syncs.constEnd() || !found->window || !found->sync)
            return {};
        const CBCloudSync& sync = *found->sync;
        return {sync.numLocalChanges(), sync.numLocalDeletes(), sync.numCloudChanges(), sync.numCloudDeletes(),
                sync.numCloudItems()};
    }

    QString signedInUserName() const override
    {
        const CBAccountManager& account = CBAccountManager::sharedManager();
        return account.signedIn() ? account.tavuserName() : QString();
    }

    CBCoverUpload uploadCoverForCollectible(CBCollectible* collectible, QString* error) override
    {
        CBConnectWindowController controller;
        if (controller.uploadCoverForCollectible(collectible, error))
            return CBCoverUpload::Uploaded;
        // Nobody signed in: the controller opened the sign-in window and sent nothing.
        return CBAccountManager::sharedManager().signedIn() ? CBCoverUpload::Failed : CBCoverUpload::SignInAsked;
    }

private:
    struct StatusSync
    {
        QPointer<QWidget> window;
        std::shared_ptr<CBCloudSync> sync;
    };

    // The document's sync object, made again for a new main window; it goes with its window.
    CBCloudSync* syncFor(CBDocument* document, QWidget* window)
    {
        StatusSync& entry = m_syncs[document];
        if (!entry.sync || entry.window != window) {
            entry.window = window;
            entry.sync = std::make_shared<CBCloudSync>();
            entry.sync->setRootDocument(document);
            QObject::connect(window, &QObject::destroyed, [this, document, window] {
                const auto found = m_syncs.find(document);
                if (found != m_syncs.end() && (found->window.isNull() || found->window == window))
                    m_syncs.erase(found);
            });
        }
        return entry.sync.get();
    }

    QHash<CBDocument*, StatusSync> m_syncs;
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
