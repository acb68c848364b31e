// A separate program that the cloud-sync kill test starts: it opens a collection and syncs it once
// with the cloud, as the sync window's "Sync Changes" does, and can stop at a change the run
// applies or confirms, say so on its standard output and wait there to be killed.
//
//   archivist_sync_helper <package> <service host:port>
//
// ARCHIVIST_STOP_AT="<n>" stops before the n-th applied or confirmed change (an add, update,
// delete or conflict, a server's confirmation); "<n>+" right after it. The account is "ann&co" /
// "secret". The home, data and configuration folders come from the environment the test gives.

#include "cloud/CBCloudSync.h"
#include "cloudsync/CBAccountManager.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBDocument.h"
#include "CBHelperDocument.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class CBHelperSync : public CBCloudSync
{
public:
    int stopAt = 0;
    bool stopAfter = false;
    QStringList ends;

    void deleteWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override
    {
        step(QStringLiteral("delete"), [&] { CBCloudSync::deleteWithSyncItem(item, meta); });
    }
    void addWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override
    {
        step(QStringLiteral("add"), [&] { CBCloudSync::addWithSyncItem(item, meta); });
    }
    void updateWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override
    {
        step(QStringLiteral("update"), [&] { CBCloudSync::updateWithSyncItem(item, meta); });
    }
    void conflictWithSyncItem(const TAVSyncItem& item, const TAVSyncMeta& meta) override
    {
        step(QStringLiteral("conflict"), [&] { CBCloudSync::conflictWithSyncItem(item, meta); });
    }
    void serverDidUpdateSyncableItem(TAVSyncableItem* item, const TAVSyncMeta& meta) override
    {
        step(QStringLiteral("uploaded"), [&] { CBCloudSync::serverDidUpdateSyncableItem(item, meta); });
    }
    void serverDidDeleteItemWithGUID(const QString& guid, const TAVSyncMeta& meta) override
    {
        step(QStringLiteral("deleted"), [&] { CBCloudSync::serverDidDeleteItemWithGUID(guid, meta); });
    }
    void syncServiceDidSync(TAVSyncService* service) override
    {
        ends.append(QStringLiteral("sync"));
        CBCloudSync::syncServiceDidSync(service);
    }
    void syncServiceDidCancel(TAVSyncService*) override { ends.append(QStringLiteral("cancel")); }
    void syncServiceDidEncounterError(TAVSyncService*, const TAVSyncResponse& response) override
    {
        ends.append(QStringLiteral("error: ") + response.responseMessage);
    }

private:
    template<typename Work>
    void step(const QString& name, Work work)
    {
        ++m_steps;
        const bool stopping = m_steps == stopAt;
        if (stopping && !stopAfter)
            stop(name);
        work();
        if (stopping && stopAfter)
            stop(name);
    }
    // Waits for the kill; the run's thread waits for this call meanwhile.
    void stop(const QString& name)
    {
        say(QStringLiteral("STOPPED %1 %2").arg(m_steps).arg(name));
        for (;;)
            ::pause();
    }
    int m_steps = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        say(QStringLiteral("usage: <package> <service host:port>"));
        return 2;
    }

    CBMusicApplicationDelegate delegate;
    delegate.init();
    CBModalRunner::shared().setScripted(true);
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    defaults.setObject(arguments[2], QStringLiteral("kPreferencesServiceHostOverride"));
    defaults.setObject(false, kPreferencesShowViewCollection);
    CBAccountManager& account = CBAccountManager::sharedManager();
    account.setTavuserName(QStringLiteral("ann&co"));
    account.setTavpassword(QStringLiteral("secret"));

    QString error;
    CBDocument* document = openHelperDocument(arguments[1], &error);
    if (!document) {
        say(QStringLiteral("FAILED %1").arg(error));
        return 1;
    }

    CBHelperSync sync;
    const QString stop = qEnvironmentVariable("ARCHIVIST_STOP_AT");
    sync.stopAfter = stop.endsWith(u'+');
    sync.stopAt = QStringView(stop).left(stop.size() - (sync.stopAfter ? 1 : 0)).toInt();
    sync.setRootDocument(document);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn); // "Finished syncing changes"
    sync.mySyncService()->start(sync.getSyncParameters());
    QDeadlineTimer limit(60000);
    while ((sync.isRunning() || TAVSyncService::threadsUnderWay() > 0) && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool done = sync.ends == QStringList{QStringLiteral("sync")};
    say(done ? QStringLiteral("DONE") : QStringLiteral("FAILED %1").arg(sync.ends.join(u'|')));
    document->close();
    return done ? 0 : 1;
}
