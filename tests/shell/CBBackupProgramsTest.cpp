// Two running copies of the program: one package is open in one of them only, and two runs that
// list copies in the one index at the same time both keep their entries. The other copy is a
// child of the test process (the same program, as the lock sees it) or the backup helper.

#include "CBBackupFixture.h"
#include "CBWarningCatcher.h"

#include "shell/CBPackageLock.h"
#include "CBTestPaths.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSysInfo>
#include <csignal>
#include <limits>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Another running copy of this program: a child of the test process that holds a package's lock,
// or that runs only, while a lock file names it.
class OtherCopy
{
public:
    enum class Mode { Holds, Runs };

    OtherCopy(const QString& package, Mode mode)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            char answer = '1';
            if (mode == Mode::Holds) {
                static std::shared_ptr<CBPackageLock> held;
                held = CBPackageLock::acquire(package);
                answer = held && held->isHeld() ? '1' : '0';
            }
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // A safety stop only: the child answers at once.
        pollfd wait{ready[0], POLLIN, 0};
        char answer = '0';
        if (m_pid > 0 && ::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &answer, 1) == 1)
            m_ready = answer == '1';
        ::close(ready[0]);
    }
    ~OtherCopy() { kill(); }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }
    // Ends it as a crash would: nothing of it is cleaned up.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

class CBBackupProgramsTest : public CBBackupFixture
{
protected:
    static QString lockFile(const QString& package) { return package + QStringLiteral("/.lock"); }

    // A lock file as the program writes it: process id, program, host.
    static void writeLock(const QString& package, qint64 pid, const QString& program)
    {
        writeFile(lockFile(package), QStringLiteral("%1\n%2\n%3\n").arg(pid).arg(program, QSysInfo::machineHostName()).toUtf8());
    }

    static qint64 holderOf(const QString& package)
    {
        QLockFile file(lockFile(package));
        qint64 pid = 0;
        return file.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
    }

    static QString thisProgram() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }
};

} // namespace

// A package open in another running copy of the program is refused before anything of it is read
// or written: no backup run, no move of old copies, the lock and every file as they were, and the
// user told which process has it, opening as saving over it. A lock whose process was killed, whose
// process id names another program, or that no process holds (a package copied while its program
// ran) is taken over; the lock goes when the collection closes.
TEST_F(CBBackupProgramsTest, APackageOpenInAnotherRunningCopyIsRefused)
{
    defaults().setObject(true, kPreferencesAutomaticallyBackup);
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "outside every package");
    PackageContents contents;
    contents.otherItems.insert(QStringLiteral("Held_01-02-2009-10_00_00"), "an old copy kept inside");
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<OtherCopy>(const QString& package)> holder;
        bool refused;
    };
    const Case cases[] = {
        {"a running copy of the program holds it",
         [](const QString& package) { return std::make_unique<OtherCopy>(package, OtherCopy::Mode::Holds); }, true},
        {"its holder was killed",
         [](const QString& package) {
             auto other = std::make_unique<OtherCopy>(package, OtherCopy::Mode::Holds);
             EXPECT_TRUE(other->ready());
             other->kill();
             return other;
         },
         false},
        {"the lock names a process that has ended",
         [this](const QString& package) {
             writeLock(package, std::numeric_limits<int>::max(), thisProgram());
             return std::unique_ptr<OtherCopy>();
         },
         false},
        {"the lock names a process of another program",
         [this](const QString& package) {
             writeLock(package, ::getppid(), thisProgram());
             return std::unique_ptr<OtherCopy>();
         },
         false},
        {"the package was copied while its program ran",
         [this](const QString& package) {
             auto other = std::make_unique<OtherCopy>(package, OtherCopy::Mode::Runs);
             writeLock(package, other->pid(), thisProgram());
             return other;
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = makePackage(QStringLiteral("Held%1.qdbx").arg(n++), contents);
        const std::unique_ptr<OtherCopy> other = c.holder(package);
        if (other && c.refused)
            ASSERT_TRUE(other->ready());
        const QByteArray lockBefore = readBytes(lockFile(package));
        const auto packageBefore = snapshot(package);
        const QByteArray indexBefore = readBytes(indexPath());
        const auto copiesBefore = snapshot(folder);
        QString error;

        CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);

        if (c.refused) {
            EXPECT_FALSE(document);
            EXPECT_EQ(error, QStringLiteral("It is open in another running copy of the program (process %1).").arg(other->pid()));
            EXPECT_EQ(readBytes(lockFile(package)), lockBefore);
            EXPECT_EQ(snapshot(package), packageBefore);
            EXPECT_EQ(readBytes(indexPath()), indexBefore);
            EXPECT_EQ(snapshot(folder), copiesBefore);
            EXPECT_EQ(readBytes(decoy), QByteArray("outside every package"));
            // Told as the small window's Open tells it.
            delegate.showNoCollectionWindow();
            ASSERT_TRUE(delegate.noCollectionWindow());
            CBModalRunner::shared().answerPanel({package});
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
            delegate.noCollectionWindow()->findChild<QPushButton*>(QStringLiteral("open"))->click();
            EXPECT_EQ(CBModalRunner::shared().waits().last().title, QStringLiteral("The collection \"%1\" could not be opened.").arg(package));
            EXPECT_FALSE(CBApplication::sharedApplication()->mainWindowDocument());
            // Saving another collection over it is refused the same way.
            CBDocument* mine = open(makePackage(QStringLiteral("Mine.qdbx")));
            ASSERT_TRUE(mine);
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
            delegate.savePanelDidEnd(package);
            EXPECT_EQ(CBModalRunner::shared().waits().last().title, QStringLiteral("The collection could not be saved as \"%1\".").arg(package));
            EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), mine);
            EXPECT_EQ(readBytes(lockFile(package)), lockBefore);
            EXPECT_EQ(snapshot(package), packageBefore);
            mine->close();
            continue;
        }
        ASSERT_TRUE(document) << str(error);
        processEventsUntil([document] { return document->hasFinishedOpening(); });
        EXPECT_EQ(holderOf(package), qint64(::getpid()));
        EXPECT_EQ(document->allRootObjects().size(), 2);
        document->close();
        EXPECT_FALSE(QFileInfo::exists(lockFile(package)));
        // Free again for another copy of the program.
        OtherCopy next(package, OtherCopy::Mode::Holds);
        EXPECT_TRUE(next.ready());
    }
}

// Two programs back collections up into the one index at once. While one holds the index (between
// reading and writing it) the other's run waits, and past its patience fails, leaving the index as
// it was and no copy that nothing lists; once the first has written, the next run keeps its entry
// beside the first one's.
TEST_F(CBBackupProgramsTest, TwoProgramsListingCopiesAtOnceBothKeepThem)
{
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    const QString first = makePackage(QStringLiteral("First.qdbx"));
    CBDocument* second = open(makePackage(QStringLiteral("Second.qdbx")));
    ASSERT_TRUE(second);

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home->root());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home->root() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home->root() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("ARCHIVIST_STOP_AT"), QStringLiteral("backup index read"));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(CBTestPaths::backupHelper(), {QStringLiteral("backup"), first, folder});
    ASSERT_TRUE(helper.waitForStarted());
    QString output;
    // The waits are a safety stop only: the helper says when it has stopped.
    while (!output.contains(QStringLiteral("STOPPED")) && helper.waitForReadyRead(60000))
        output += QString::fromUtf8(helper.readAll());
    ASSERT_TRUE(output.contains(QStringLiteral("STOPPED backup index read"))) << str(output);
    const QStringList helperCopy = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(helperCopy.size(), 1);

    CBBackups::setIndexPatienceForTesting(0);
    CBWarningCatcher warnings;
    EXPECT_FALSE(second->updateBackups(second->fileURL()));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("the backup index is held by another program"))) << str(warnings.all());
    EXPECT_FALSE(QFileInfo::exists(indexPath()));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), helperCopy);

    ::kill(pid_t(helper.processId()), SIGUSR1);
    ASSERT_TRUE(helper.waitForFinished(60000));
    output += QString::fromUtf8(helper.readAll());
    ASSERT_EQ(helper.exitCode(), 0) << str(output);
    ASSERT_TRUE(second->updateBackups(second->fileURL()));

    const CBBackupIndex index = readIndex();
    ASSERT_EQ(index.collections.size(), 2);
    EXPECT_EQ(index.collections[0].name, QStringLiteral("First"));
    EXPECT_EQ(fileNames(index.collections[0].backups), helperCopy);
    EXPECT_EQ(index.collections[1].name, QStringLiteral("Second"));
    EXPECT_EQ(fileNames(index.collections[1].backups), QStringList{QStringLiteral("Second_15-03-2024-12_00_00")});
    for (const CBBackupCollection& collection : index.collections)
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + collection.backups.value(0).fileName));
}
