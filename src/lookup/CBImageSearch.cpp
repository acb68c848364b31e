#include "lookup/CBImageSearch.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBStringEncodings.h"
#include "foundation/EscapedStrings.h"
#include "lookup/CBSearchResultImage.h"
#include "lookup/CBTAVConnectXML.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"

namespace {

constexpr int kNotificationTimeoutSeconds = 30;

void appendElement(QString& xml, const QString& name, const QString& value)
{
    xml += QStringLiteral("<%1>%2</%1>").arg(name, value);
}

const CBApplicationDelegate* imageSearchAppDelegate()
{
    const CBApplication* application = CBApplication::sharedApplication();
    return application ? application->delegate() : nullptr;
}

} // namespace

CB_REGISTER_CLASS(CBImageSearch, CBSearch)
{
}

CBImageSearch::CBImageSearch()
{
    setSearchStatus(QStringLiteral("Not Searched"));
}

CBSearch::Results CBImageSearch::searchResultsFromXML(const QString& xml, int queryType, CBObject* owner) const
{
    Results results;
    for (std::unique_ptr<CBSearchResult>& image : CBSearchResultImage::searchResultsFromXML(xml.toUtf8(), queryType, owner))
        results.append(std::shared_ptr<CBObject>(image.release()));
    return results;
}

void CBImageSearch::headerToXMLWriter(QString& xml, int action)
{
    CBTAVConnectXML::writeConnectXMLHeader(xml, action, false);
    xml += QLatin1String("<data>");
}

void CBImageSearch::footerToXMLWriter(QString& xml)
{
    xml += QLatin1String("</data>");
    CBTAVConnectXML::writeConnectXMLFooter(xml);
}

void CBImageSearch::paramsToXMLWriter(QString& xml) const
{
    xml += QStringLiteral("<maxresults>%1</maxresults>").arg(kMaxResults);
    for (const CBImageParam& param : m_imageParams)
        if (!param.ParamName().isEmpty() && !param.ParamValue().isEmpty())
            appendElement(xml, param.ParamName(), EscapedStrings::cdataEscapedXMLString(param.ParamValue()));
    xml += QLatin1String("<keywords>");
    for (const CBImageKeyword& keyword : m_keywords)
        if (!keyword.KeywordType().isEmpty() && !keyword.KeywordValue().isEmpty())
            xml += QStringLiteral("<keyword type=\"%1\">%2</keyword>")
                       .arg(keyword.KeywordType(), EscapedStrings::cdataEscapedXMLString(keyword.KeywordValue()));
    xml += QLatin1String("</keywords>");
}

QString CBImageSearch::searchRequestText() const
{
    QString xml;
    xml.reserve(2000);
    headerToXMLWriter(xml, CBTAVConnectXML::kActionSearchImages);
    paramsToXMLWriter(xml);
    footerToXMLWriter(xml);
    return xml;
}

QString CBImageSearch::notificationText() const
{
    QString xml;
    xml.reserve(2000);
    xml += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    headerToXMLWriter(xml, CBTAVConnectXML::kActionImageLink);
    xml += QLatin1String("<keywords/>");
    for (const CBImageParam& param : m_notificationParams)
        if (!param.ParamName().isEmpty() && !param.ParamValue().isEmpty())
            appendElement(xml, param.ParamName(), EscapedStrings::escapedXMLString(param.ParamValue()));
    footerToXMLWriter(xml);
    return xml;
}

QString CBImageSearch::coverSearchURL()
{
    const CBApplicationDelegate* delegate = imageSearchAppDelegate();
    return delegate ? delegate->serviceURL(CBServiceHost::MusicXML, QStringLiteral("/findcover_v2.php")) : QString();
}

QString CBImageSearch::makeQueryForType(int) const
{
    const std::optional<QString> scrambled = CBString::mangledString(searchRequestText());
    if (!scrambled)
        return QString();
    return QStringLiteral("%1?q=%2").arg(coverSearchURL(), *scrambled);
}

void CBImageSearch::notifyServer() const
{
    const CBApplicationDelegate* delegate = imageSearchAppDelegate();
    const std::optional<QString> scrambled = CBString::mangledString(notificationText());
    CBResultDownloads* downloads = CBResultDownloads::installed();
    if (!delegate || !scrambled || !downloads) {
        CBDebugLog(QStringLiteral("The chosen image is not reported: no network or no service address"));
        return;
    }
    downloads->load(QStringLiteral("%1?q=%2").arg(delegate->imageNotificationURLString(), *scrambled), kNotificationTimeoutSeconds, {});
}
