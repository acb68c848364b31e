// The phone export window: two phones found (announced by hand, as Avahi may not run where the
// pictures are made), no phone at all with the help link, the change sheet of an update export
// with one addition unticked (a mixed group box), the progress sheet while a phone that never
// greets keeps the export waiting, and the alert that ends a zip file export on a new account.

#include "CBScreenshotSteps.h"
#include "cloud/CBMobileExportWindowController.h"
#include "cloudsync/CBMobileDevice.h"
#include "cloudsync/CBServiceBrowser.h"
#include "cloudsync/CBSyncCollectible.h"
#include "foundation/CBCollectible.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBDocument.h"
#include "store/CBManagedObjectContext.h"

#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTcpServer>
#include <QWindow>

namespace {

// Left to the end of the process: the program quits right after the picture.
CBMobileExportWindowController*& phoneSceneWindow()
{
    static CBMobileExportWindowController* window = nullptr;
    return window;
}

// A phone that takes connections and never says a word.
QTcpServer*& phoneSceneSilentPhone()
{
    static QTcpServer* server = nullptr;
    return server;
}

bool phoneSceneShown(QWidget* widget)
{
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

void phoneSceneAnnounce(const QString& name, const QByteArray& model, quint16 port)
{
    CBServiceBrowser* browser = phoneSceneWindow()->serviceBrowser();
    browser->serviceFound(name);
    browser->serviceResolved(name, name.section(QLatin1Char(' '), 0, 0) + QStringLiteral("-phone.local."),
                             QStringLiteral("127.0.0.1"), port);
    browser->txtRecordUpdated(name, {{QStringLiteral("device"), model}, {QStringLiteral("type"), QByteArrayLiteral("music")}});
}

// The window as the menu opens it, left up without a modal run so the scene goes on; its
// browser hears only what the scene announces.
// `folder` the folder a file export remembers; none: the window proposes one.
CBScreenshotStep phoneSceneOpenStep(const QString& folder = QDir::tempPath())
{
    return {QStringLiteral("the open collection"),
            [] { return CBApplication::sharedApplication()->mainWindowDocument() != nullptr; },
            [folder] {
                CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
                if (folder.isEmpty())
                    CBUserDefaults::standardUserDefaults().removeObjectForKey(kPreferencesExportZipDirectory);
                else
                    CBUserDefaults::standardUserDefaults().setObject(folder, kPreferencesExportZipDirectory);
                std::unique_ptr<CBWindowController> made
                    = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBMobileExportWindowController"));
                phoneSceneWindow() = dynamic_cast<CBMobileExportWindowController*>(made.release());
                CBMobileExportWindowController* window = phoneSceneWindow();
                window->setRootDocument(document);
                window->serviceBrowser()->setDiscoveryFactory({});
                window->loadWindow();
                window->centerOnMainWindow();
                window->window()->show();
            }};
}

CBScreenshotStep phoneSceneShownStep(std::function<void()> act = {})
{
    return {QStringLiteral("the export window"),
            [] { return phoneSceneWindow() && phoneSceneShown(phoneSceneWindow()->window()); }, std::move(act)};
}

void phoneSceneTwoPhones()
{
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    CBUserDefaults::standardUserDefaults().setObject(document->filePath(), previousDatabasePathName);
    phoneSceneAnnounce(QStringLiteral("Ann's iPhone"), "iphone", 7001);
    phoneSceneAnnounce(QStringLiteral("Kitchen iPad"), "ipad", 7002);
    phoneSceneWindow()->setSelectedServiceIndex(0);
}

// The phone was exported to from this collection: its record holds every album but the first
// two (offered as additions), the third edited since (an update) and an album deleted since
// (a removal).
void phoneSceneRecordedPhone()
{
    CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument();
    phoneSceneAnnounce(QStringLiteral("Ann's iPhone"), "iphone", 7001);
    CBMobileDevice* phone = phoneSceneWindow()->serviceBrowser()->services().constFirst().get();
    const QDateTime exported = QDateTime::currentDateTimeUtc().addDays(-1);
    CBSyncRows rows;
    const QList<CBCollectible*> albums = document->allRootObjects();
    for (int i = 2; i < albums.size(); ++i)
        if (CBSyncRow row = CBMobileChanges::rowForAlbum(albums.at(i)))
            rows.append(row);
    auto gone = std::make_shared<CBSyncMusic>();
    gone->setUniqueID(qint64(990001));
    gone->setTitle(QStringLiteral("Sold at the flea market"));
    gone->setArtist(QStringLiteral("The Departed"));
    gone->setYear(QStringLiteral("1979"));
    rows.append(gone);
    if (albums.size() > 2) {
        albums.at(2)->setValueForKey(QDateTime::currentDateTimeUtc(), QStringLiteral("LastEditDate"));
        document->managedObjectContext()->save();
    }
    CBSavedMobileDevice record;
    record.setIdString(phone->idString());
    record.setLastExportDate(exported);
    record.setSyncArray(rows);
    document->setPreference(record.archivedData(), phone->idString());
    CBUserDefaults::standardUserDefaults().setObject(document->filePath(), previousDatabasePathName);
    phoneSceneWindow()->setSelectedServiceIndex(0);
    phoneSceneWindow()->setSelectedReplaceUpdateRadio(1);
    phoneSceneWindow()->startExportClicked();
}

bool phoneSceneChangesShown()
{
    return phoneSceneWindow() && phoneSceneShown(phoneSceneWindow()->changesPanel());
}

void phoneSceneUntickAnAddition()
{
    QTableView* table = phoneSceneWindow()->changesTableView();
    QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (phoneSceneWindow()->changes().at(row)->syncStatus() == CBSyncCollectible::Addition) {
            model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
            table->selectRow(row);
            return;
        }
}

void phoneSceneExportToSilentPhone()
{
    phoneSceneSilentPhone() = new QTcpServer;
    phoneSceneSilentPhone()->listen(QHostAddress::LocalHost);
    phoneSceneAnnounce(QStringLiteral("Ann's iPhone"), "iphone", phoneSceneSilentPhone()->serverPort());
    phoneSceneWindow()->setSelectedServiceIndex(0);
    phoneSceneWindow()->startExportButton()->click();
}

QList<CBScreenshotStep> phoneFoundSteps()
{
    return {phoneSceneOpenStep(), phoneSceneShownStep(phoneSceneTwoPhones),
            {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> phoneNoneSteps()
{
    return {phoneSceneOpenStep(), phoneSceneShownStep(), {QStringLiteral("the window drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> phoneChangesSteps()
{
    return {phoneSceneOpenStep(), phoneSceneShownStep(phoneSceneRecordedPhone),
            {QStringLiteral("the change sheet"), phoneSceneChangesShown, phoneSceneUntickAnAddition},
            {QStringLiteral("the rows drawn"), CBScreenshotAfter(700), nullptr}};
}

QList<CBScreenshotStep> phoneProgressSteps()
{
    return {phoneSceneOpenStep(), phoneSceneShownStep(phoneSceneExportToSilentPhone),
            {QStringLiteral("the progress sheet"),
             [] { return phoneSceneWindow() && phoneSceneShown(phoneSceneWindow()->progressPanel()); }, nullptr},
            {QStringLiteral("the sheet drawn"), CBScreenshotAfter(1500), nullptr}};
}

// A zip file export on a new account, to the folder the window proposes.
QList<CBScreenshotStep> phoneDoneSteps()
{
    return {phoneSceneOpenStep(QString()), phoneSceneShownStep([] {
                phoneSceneWindow()->fileRadio()->click();
                phoneSceneWindow()->startExportButton()->click();
            }),
            {QStringLiteral("the end's alert"), [] { return CBAlertShown(QStringLiteral("Export finished")); }, nullptr},
            {QStringLiteral("the alert drawn"), CBScreenshotAfter(700), nullptr}};
}

} // namespace

CB_SCREENSHOT_SCENE("phone-export-found", phoneFoundSteps)
CB_SCREENSHOT_SCENE("phone-export-none", phoneNoneSteps)
CB_SCREENSHOT_SCENE("phone-export-changes", phoneChangesSteps)
CB_SCREENSHOT_SCENE("phone-export-progress", phoneProgressSteps)
CB_SCREENSHOT_SCENE("phone-export-done", phoneDoneSteps)
