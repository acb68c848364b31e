// The password store: what every keychain answers, checked on the tests' keychain in memory and
// on the desktop's (QtKeychain over the secret service of a throwaway, unlocked gnome-keyring on a
// private session bus).

#include "CBMemoryCredentials.h"

#include "platform/CBCredentialLookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

const QString kKeychainTestService = QStringLiteral("Music Archivist Keychain Test");

// Missing items, adding, refusing a second add, replacing, and items kept apart by service and
// account: the same on every keychain.
void expectKeychainContract(CBCredentialLookup& keychain)
{
    const QString service = kKeychainTestService;
    const QString account = QStringLiteral("ella");

    EXPECT_EQ(keychain.storedPassword(service, account), std::nullopt);
    EXPECT_EQ(keychain.storedUserName(service, account), QString());
    // Nothing to replace: nothing is added either.
    EXPECT_FALSE(keychain.replacePassword(service, account, QStringLiteral("first")));
    EXPECT_EQ(keychain.storedPassword(service, account), std::nullopt);

    ASSERT_TRUE(keychain.addPassword(service, account, QStringLiteral("first")));
    EXPECT_EQ(keychain.storedPassword(service, account), QStringLiteral("first"));
    EXPECT_EQ(keychain.storedUserName(service, account), account);
    // A second add of the same item fails and keeps the first password.
    EXPECT_FALSE(keychain.addPassword(service, account, QStringLiteral("second")));
    EXPECT_EQ(keychain.storedPassword(service, account), QStringLiteral("first"));

    const QString replaced = QStringLiteral("sëcret \"pass\" 2");
    EXPECT_TRUE(keychain.replacePassword(service, account, replaced));
    EXPECT_EQ(keychain.storedPassword(service, account), replaced);

    EXPECT_EQ(keychain.storedPassword(service, QStringLiteral("jdoe")), std::nullopt);
    EXPECT_EQ(keychain.storedPassword(QStringLiteral("Music Archivist Other Test"), account), std::nullopt);
    ASSERT_TRUE(keychain.addPassword(service, QStringLiteral("jdoe"), QStringLiteral("other")));
    EXPECT_EQ(keychain.storedPassword(service, QStringLiteral("jdoe")), QStringLiteral("other"));
    EXPECT_EQ(keychain.storedPassword(service, account), replaced);

    // An item is found by its account: none is stored without one.
    EXPECT_FALSE(keychain.addPassword(service, QString(), QStringLiteral("nameless")));
    EXPECT_EQ(keychain.storedPassword(service, QString()), std::nullopt);
    EXPECT_EQ(keychain.storedUserName(service, QString()), QString());
}

// Set in the rerun that runs inside the private session.
constexpr char kKeyringSessionVariable[] = "ARCHIVIST_KEYRING_SESSION";

// Starts gnome-keyring-daemon with its login keyring unlocked, waits (bounded) until it owns the
// secret service's name, runs the test program and stops the daemon. Exit 77: no daemon came up.
const char kKeyringSessionScript[] = R"(
printf '%s' "$ARCHIVIST_KEYRING_UNLOCK" | gnome-keyring-daemon --foreground --unlock --components=secrets &
daemon=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
    kill "$daemon" 2>/dev/null
    echo "gnome-keyring-daemon did not take the secret service's name on the private session bus"
    exit 77
  fi
  sleep 0.1
done
"$1" "$2"
status=$?
kill "$daemon"
wait "$daemon"
exit "$status"
)";

struct CBKeyringSessionRun
{
    bool skipped = false;
    // Why the rerun failed or was skipped; empty when it passed.
    QString message;
};

// Runs the current test again in a fresh process on a private session bus with a throwaway keyring,
// so neither the user's keychain nor a bus this process may already use is touched.
CBKeyringSessionRun rerunInKeyringSession()
{
    for (const char* program : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return {true, QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(program))};
    }
    // QtKeychain reaches the secret service only through libsecret, which it loads when first used.
    QLibrary libsecret(QStringLiteral("secret-1"), 0);
    if (!libsecret.load())
        return {true, QStringLiteral("libsecret is not installed (scripts/setup installs it): ") + libsecret.errorString()};
    libsecret.unload();

    QTemporaryDir home;
    if (!home.isValid())
        return {false, QStringLiteral("no temporary folder: ") + home.errorString()};
    const QString runtime = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKeyringSessionVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("ARCHIVIST_KEYRING_UNLOCK"), QStringLiteral("archivist-test-keyring"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // A KDE session would send QtKeychain to KWallet.
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
        environment.remove(QLatin1String(desktop));

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()));

    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so a session that hangs goes with everything it started.
    session.setChildProcessModifier([] { ::setsid(); });
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QString::fromLatin1(kKeyringSessionScript), QStringLiteral("keyring-session"),
                   QCoreApplication::applicationFilePath(), filter});
    if (!session.waitForStarted(30000))
        return {true, QStringLiteral("dbus-run-session did not start: ") + session.errorString()};
    session.closeWriteChannel();
    if (!session.waitForFinished(120000)) {
        ::kill(-pid_t(session.processId()), SIGKILL);
        session.waitForFinished(10000);
        return {false, QStringLiteral("the keyring session did not end in 120 s:\n")
                           + QString::fromLocal8Bit(session.readAll())};
    }
    const QString output = QString::fromLocal8Bit(session.readAll());
    if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == 77)
        return {true, output.trimmed()};
    if (session.exitStatus() != QProcess::NormalExit || session.exitCode() != 0
        || !output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        return {false, QStringLiteral("the run inside the keyring session failed:\n") + output};
    return {};
}

} // namespace

TEST(CBMemoryCredentialsTest, KeepsTheContractOfEveryKeychain)
{
    CBMemoryCredentials keychain;
    expectKeychainContract(keychain);
}

TEST(CBMemoryCredentialsTest, AStoreThatRefusesSaysSoAndKeepsWhatItHad)
{
    CBMemoryCredentials keychain;
    ASSERT_TRUE(keychain.addPassword(kKeychainTestService, QStringLiteral("ella"), QStringLiteral("first")));
    keychain.refusesWrites = true;

    EXPECT_FALSE(keychain.replacePassword(kKeychainTestService, QStringLiteral("ella"), QStringLiteral("second")));
    EXPECT_FALSE(keychain.addPassword(kKeychainTestService, QStringLiteral("jdoe"), QStringLiteral("other")));
    EXPECT_EQ(keychain.storedPassword(kKeychainTestService, QStringLiteral("ella")), QStringLiteral("first"));
    EXPECT_EQ(keychain.storedPassword(kKeychainTestService, QStringLiteral("jdoe")), std::nullopt);
}

TEST(CBKeychainCredentialsTest, StoresReadsAndReplacesThroughTheSecretService)
{
    if (qEnvironmentVariableIsEmpty(kKeyringSessionVariable)) {
        const CBKeyringSessionRun run = rerunInKeyringSession();
        if (run.skipped)
            GTEST_SKIP() << run.message.toStdString();
        EXPECT_TRUE(run.message.isEmpty()) << run.message.toStdString();
        return;
    }
    // Inside the keyring session: the keychain the shell installed at start-up.
    CBCredentialLookup* keychain = CBCredentialLookup::installed();
    ASSERT_NE(keychain, nullptr);
    expectKeychainContract(*keychain);
}
