// A program of its own syncs a collection with the emulator's cloud and is killed with SIGKILL at
// one change after another, before and after the change is applied or confirmed. Reopened and
// synced again to the end, the collection and the cloud hold the same albums: none lost, none
// twice, the cloud's changes in, the local changes and the removal up.

#include "../shell/CBDocumentFixture.h"
#include "CBServiceEmulator.h"
#include "CBTestPaths.h"

#include "foundation/CBPreferenceKeys.h"
#include "store/CBFetchRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/types.h>

namespace {

QJsonObject killTestItem(const QString& hash, const QString& title, int usn)
{
    return QJsonObject{{"usn", usn}, {"fields", QJsonObject{{"hash", hash}, {"title", title}}}};
}

// What both sides must hold at the end, as "hash title".
const QStringList kConverged = {"HASH-A Album A (cloud edit)", "HASH-C Album C", "HASH-D Album D",
                                "LOCAL-1 Local One",          "LOCAL-2 Local Two", "LOCAL-3 Local Three"};

} // namespace

class CBCloudSyncKillTest : public CBEmulatorSuite<CBDocumentFixture>
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        useEmulator();
    }
    void TearDown() override
    {
        ASSERT_TRUE(s_emulator->resetCloudState());
        CBDocumentFixture::TearDown();
    }

    // The cloud after A and B were synced (usn 1 and 2) and then changed by another device: C and
    // D added, A retitled. The collection in step at 2 holds A, three new albums and has removed B.
    QString makeScenario(const QString& name)
    {
        EXPECT_TRUE(s_emulator->loadCloudState(
            {{"fixture", "cloud_state.json"},
             {"items", QJsonArray{killTestItem("HASH-B", "Album B", 2), killTestItem("HASH-C", "Album C", 3),
                                  killTestItem("HASH-D", "Album D", 4), killTestItem("HASH-A", "Album A (cloud edit)", 5)}},
             {"updateCount", 5},
             {"sizeChunk", 1}}))
            << str(s_emulator->errorString());
        const QString package = path(name + QStringLiteral("/Kill.qdbx"));
        const QList<CBFixtureAlbum> albums = {{.title = QStringLiteral("Album A")},
                                              {.title = QStringLiteral("Local One")},
                                              {.title = QStringLiteral("Local Two")},
                                              {.title = QStringLiteral("Local Three")}};
        EXPECT_EQ(CBFixtureCollection::write(package, albums), QString());
        CBDocument* document = open(package);
        EXPECT_TRUE(document);
        if (!document)
            return {};
        const QMap<QString, QString> hashes = {{"Album A", "HASH-A"},
                                               {"Local One", "LOCAL-1"},
                                               {"Local Two", "LOCAL-2"},
                                               {"Local Three", "LOCAL-3"}};
        for (CBCollectible* album : document->allRootObjects()) {
            album->setConnectHash(hashes.value(album->Title()));
            album->setDirty(album->Title() != u"Album A");
        }
        document->addDeletedCollectible(QStringLiteral("HASH-B"));
        document->saveDeletedCollectibles();
        document->setPreference(2, kSyncPersistLastUpdateCount);
        QString error;
        EXPECT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
        EXPECT_TRUE(document->savePreferencesToFile());
        document->close();
        return package;
    }

    // Runs the helper; with a stop it is killed there. The output is answered.
    QString runHelper(const QString& home, const QString& package, const QString& stopAt, bool* finished)
    {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("ARCHIVIST_STOP_AT"), stopAt);
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(CBTestPaths::syncHelper(), {package, s_emulator->hostAndPort()});
        QString output;
        *finished = false;
        if (!helper.waitForStarted()) {
            ADD_FAILURE() << "the helper did not start";
            return output;
        }
        bool stopped = false;
        // The waits are a safety stop only: the helper says when it has stopped or finished.
        while (!stopped && helper.state() == QProcess::Running) {
            if (!helper.canReadLine() && !helper.waitForReadyRead(60000))
                break;
            while (helper.canReadLine()) {
                const QString line = QString::fromUtf8(helper.readLine());
                output += line;
                stopped = stopped || line.startsWith(QStringLiteral("STOPPED"));
            }
        }
        if (stopped) {
            ::kill(pid_t(helper.processId()), SIGKILL);
            helper.waitForFinished(60000);
        } else {
            helper.waitForFinished(60000);
            output += QString::fromUtf8(helper.readAll());
            *finished = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
        }
        return output;
    }

    QStringList collectionAlbums(const QString& package)
    {
        CBDocument* document = open(package);
        EXPECT_TRUE(document);
        if (!document)
            return {};
        QStringList albums;
        for (CBManagedObject* album :
             document->managedObjectContext()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            albums.append(album->valueForKey(QStringLiteral("ConnectHash")).toString() + u' '
                          + album->valueForKey(QStringLiteral("Title")).toString());
        albums.sort();
        dirtyLeft = document->dirtyCollectiblesCount();
        deletesLeft = document->deletedCollectiblesCount();
        document->close();
        return albums;
    }
    QStringList cloudAlbums()
    {
        QStringList albums;
        const std::optional<QJsonObject> state = s_emulator->cloudState();
        EXPECT_TRUE(state) << str(s_emulator->errorString());
        for (const QJsonValue& item : state.value_or(QJsonObject()).value("items").toArray())
            albums.append(item.toObject().value("hash").toString() + u' '
                          + item.toObject().value("fields").toObject().value("title").toString());
        albums.sort();
        return albums;
    }

    int dirtyLeft = 0;
    int deletesLeft = 0;
};

TEST_F(CBCloudSyncKillTest, ASyncKilledAnywhereEndsWithBothSidesTheSame)
{
    // A whole run applies three cloud changes (C, D, A) and has three uploads and one removal
    // confirmed: seven steps.
    const QStringList stops = {"1", "1+", "3", "3+", "4", "4+", "6+", "7", "7+"};
    for (const QString& stop : stops) {
        SCOPED_TRACE(str(QStringLiteral("killed at ") + stop));
        const QString name = QStringLiteral("at-") + QString(stop).replace(u'+', QStringLiteral("after"));
        const QString package = makeScenario(name);
        ASSERT_FALSE(package.isEmpty());
        const QString home = path(name + QStringLiteral("/home"));
        ASSERT_TRUE(QDir().mkpath(home));
        bool finished = false;
        const QString killed = runHelper(home, package, stop, &finished);
        ASSERT_TRUE(killed.contains(QStringLiteral("STOPPED"))) << str(killed);

        const QString again = runHelper(home, package, QString(), &finished);
        ASSERT_TRUE(finished) << str(again);
        EXPECT_EQ(collectionAlbums(package), kConverged);
        EXPECT_EQ(cloudAlbums(), kConverged);
        EXPECT_EQ(dirtyLeft, 0);
        EXPECT_EQ(deletesLeft, 0);
    }
}
