#pragma once

// What the web account and the cloud sync offer the program: the stored login read at start-up,
// the cloud counts behind the main window's sync button and a cover uploaded to the web
// collection. They install it at start-up; until then the cloud commands are disabled and skip
// with a debug line.

#include "platform/CBInstalled.h"
#include "platform/CBModalRunner.h"

class CBCollectible;
class CBDocument;
#include <QString>

#include <optional>

// How a cover upload ended. SignInAsked: nobody was signed in, so the sign-in window was opened
// instead; nothing was sent and nothing failed.
enum class CBCoverUpload
{
    Uploaded,
    Failed,
    SignInAsked,
};

// The figures behind the main window's sync button, as the cloud sync last worked them out.
struct CBCloudSyncFigures
{
    int localChanges = 0;
    int localDeletes = 0;
    int cloudChanges = 0;
    int cloudDeletes = 0;
    int cloudItems = 0;
};

class CBCloudServices : public CBInstalled<CBCloudServices>
{
public:
    virtual ~CBCloudServices() = default;

    // Loads the account's user name and password from the stored login; false when the account
    // is not signed in afterwards (nothing stored, and no sign-in of this session).
    virtual bool retrieveLogin() = 0;
    // Asks the sync service for the cloud counts (when `notify`, or when the document keeps a
    // count of the last update) and answers by posting "CBDeterminedSyncStatus".
    virtual void determineCloudSyncStatus(CBDocument* document, bool notify) = 0;
    // The figures of the document's last status answer; all 0 before the first one.
    virtual CBCloudSyncFigures cloudSyncFigures(CBDocument* document) const
    {
        (void)document;
        return {};
    }
    // The user name of the signed-in account; empty while nobody is signed in.
    virtual QString signedInUserName() const { return {}; }
    // Uploads the collectible's front cover; Failed with the reason in `error`.
    virtual CBCoverUpload uploadCoverForCollectible(CBCollectible* collectible, QString* error) = 0;

    // The cover commands of the main window and the edit screen: uploads the collectible's front
    // cover ("No cover specified" without one) and answers the alert that tells how it went, or
    // none when the sign-in window opened instead. The caller shows the alert.
    static std::optional<CBAlert> uploadCover(CBCloudServices& cloud, CBCollectible* collectible);
};
