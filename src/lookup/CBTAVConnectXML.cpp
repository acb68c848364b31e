#include "lookup/CBTAVConnectXML.h"

#include "foundation/CBDebugger.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

#include <QString>

QString CBTAVConnectXML::actionName(int action)
{
    switch (action) {
    case kActionSearchImages:
        return QStringLiteral("searchimages");
    case kActionImageLink:
        return QStringLiteral("imagelink");
    case kActionMissingBarcode:
        return QStringLiteral("missingbarcode");
    default:
        return QString();
    }
}

void CBTAVConnectXML::writeConnectXMLHeader(QString& xml, int action, bool includeUser)
{
    const CBApplication* application = CBApplication::sharedApplication();
    const CBApplicationDelegate* delegate = application ? application->delegate() : nullptr;
    xml += QLatin1String("<stashworks><meta>");
    xml += QStringLiteral("<appversion>%1.%2.%3</appversion>")
               .arg(application ? application->majorNumber() : 0)
               .arg(application ? application->minorNumber() : 0)
               .arg(application ? application->buildNumber() : 0);
    xml += QStringLiteral("<application>%1</application>").arg(delegate ? delegate->applicationName().toLower() : QString());
    xml += QLatin1String("<platform>M</platform>");
    xml += QStringLiteral("<datasetversion>%1</datasetversion>").arg(delegate ? delegate->dataSetVersion() : 0);
    if (includeUser)
        CBDebugLog(QStringLiteral("No account block in this build; the request goes without a user"));
    xml += QStringLiteral("<action>%1</action>").arg(actionName(action));
    xml += QStringLiteral("<revision>%1</revision>").arg(delegate ? delegate->connectRevision() : 0);
    xml += QLatin1String("</meta>");
}

void CBTAVConnectXML::writeConnectXMLFooter(QString& xml)
{
    xml += QLatin1String("</stashworks>");
}
