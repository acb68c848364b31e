/*
 * Turns the outcome of a front-cover upload into the alert the caller shows. A missing collectible
 * or cover becomes an error without the service being asked; a sign-in request yields no alert,
 * and success or failure ends in one alert with an OK button.
 */
#include "shell/CBCloudServices.h"

#include "foundation/CBCollectible.h"

std::optional<CBAlert> CBCloudServices::uploadCover(CBCloudServices& cloud, CBCollectible* collectible)
{
    QString error(QLatin1String(""));
    // Starting as Failed sends the no-cover case down the error path below.
    CBCoverUpload result = CBCoverUpload::Failed;
    if (!collectible || collectible->frontCoverImageLocation().isEmpty())
        error = QStringLiteral("No cover specified");
    else
        result = cloud.uploadCoverForCollectible(collectible, &error);
    if (result == CBCoverUpload::SignInAsked)
        return std::nullopt;
    CBAlert alert;
    alert.messageText = QStringLiteral("Cover Upload to TAV Cloud");
    alert.buttons = {QStringLiteral("OK")};
    if (result == CBCoverUpload::Uploaded) {
        alert.informativeText = QStringLiteral("Cover uploaded successfully.");
        return alert;
    }
    QString reason = CBAlertTextForReply(error, QStringLiteral("The cover upload's answer"));
    // An error says why, even where the service could not.
    if (reason.isEmpty())
        reason = QStringLiteral("TAV Cloud gave no reason.");
    alert.informativeText = QStringLiteral("Error while uploading cover. %1").arg(reason);
    return alert;
}
