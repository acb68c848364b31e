#include "shell/CBApplication.h"

#include "foundation/CBDebugger.h"
#include "shell/CBApplicationDelegate.h"
#include "shell/CBDocumentController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

CB_REGISTER_CLASS(CBApplication, CBObject) {}

CBApplication* CBApplication::sharedApplication()
{
    static CBApplication application;
    return &application;
}

CBApplication::CBApplication() = default;
CBApplication::~CBApplication() = default;

QString CBApplication::getVersionString() const
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(ARCHIVIST_VERSION) : version;
}

int CBApplication::versionComponent(int index) const
{
    const QStringList components = getVersionString().split(QLatin1Char('.'));
    return index < components.size() ? components.at(index).toInt() : 0;
}

int CBApplication::majorNumber() const
{
    return versionComponent(0);
}

int CBApplication::minorNumber() const
{
    return versionComponent(1);
}

int CBApplication::buildNumber() const
{
    return versionComponent(2);
}

int CBApplication::svnNumber() const
{
    return versionComponent(3);
}

QString CBApplication::appVersion() const
{
    return QStringLiteral("%1.%2.%3").arg(majorNumber()).arg(minorNumber()).arg(buildNumber());
}

CBDocument* CBApplication::mainWindowDocument() const
{
    return CBDocumentController::sharedDocumentController().firstDocument();
}

void CBApplication::closeDocumentsExcept(const CBDocument* document)
{
    CBDocumentController::sharedDocumentController().closeDocumentsExcept(document);
}

QString CBApplication::supportFolder() const
{
    if (!m_delegate)
        return {};
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataLocation.isEmpty())
        return {};
    const QString path = dataLocation + QLatin1Char('/') + m_delegate->applicationLongName();
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir())
            return path;
        CBSystemLog(QStringLiteral("ERROR: %1 should be a directory").arg(path));
        return {};
    }
    if (!QDir().mkpath(path)) {
        CBSystemLog(QStringLiteral("ERROR: Unable to create directory at %1").arg(path));
        return {};
    }
    return path;
}

QString CBApplication::temporaryFile() const
{
    return QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void CBApplication::setDelegate(CBApplicationDelegate* delegate)
{
    m_delegate = delegate;
    CBProduct::setCurrent(delegate);
}
