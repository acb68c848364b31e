#include "lookup/CBMusicSubmitController.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBString.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"

CB_REGISTER_CLASS(CBMusicSubmitController, CBSubmitController)
{
    cls.addKey(QStringLiteral("GUIDString"), [](const CBObject* o) {
        return QVariant(static_cast<const CBMusicSubmitController*>(o)->GUIDString());
    });
}

QString CBMusicSubmitController::getGroupID()
{
    if (m_GUIDString.isEmpty())
        m_GUIDString = CBString::UUID();
    return m_GUIDString;
}

void CBMusicSubmitController::setGroupID(const QString& groupID)
{
    m_GUIDString = groupID;
}

void CBMusicSubmitController::createBPSubmitFooter(QString& text, const QString& delimiter, const QVariantMap& info) const
{
    const QString groupID = info.value(QStringLiteral("groupID")).toString();
    CBDebugLog(QStringLiteral("GUID: %1").arg(groupID));
    text += delimiter + QStringLiteral("English") + delimiter + groupID + delimiter;
}

void CBMusicSubmitController::submissionFinished(const QString& groupID)
{
    // The report page takes the server's last answer, even one that is no submission ID, so that
    // the user can still report the album there; without any request it names the run's group.
    const QString reportID = hasResponseID() ? responseID() : groupID;
    setResponseID(QString());
    CBSubmitController::submissionFinished(groupID);
    if (reportID.isEmpty())
        return;
    if (auto* delegate = dynamic_cast<CBMusicApplicationDelegate*>(CBApplication::sharedApplication()->delegate()))
        delegate->reportToAtlasWithQueryString(QStringLiteral("id=%1&disc=0&toc=0").arg(reportID), false);
    else
        CBDebugLog(QStringLiteral("No music application delegate: the submission's report page is not opened"));
}
