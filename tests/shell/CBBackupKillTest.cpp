// A program of its own backs a collection up, or restores one of its copies, and is killed with
// SIGKILL at one step after another: during the copy, before and after each rename. After every
// kill the collection opens whole with one of its two states, every earlier copy is still there
// unchanged and listed, every listed copy opens, and the index parses.

#include "CBBackupFixture.h"
#include "CBTestPaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/types.h>

namespace {

const QString kPackage = QStringLiteral("Kill.qdbx");
// The cases that stop at "copying#2" need a copy long enough to reach that step, so run them again
// after lowering this.
constexpr int kAlbums = 2000;

// Copies depth first and gives up at the first failure, leaving what was copied so far. Hidden
// entries must be included: the index lies under ".local", and a clone without it would have no
// list of copies.
bool copyTree(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    if (source.isDir()) {
        if (!QDir().mkpath(to))
            return false;
        const QDir dir(from);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!copyTree(dir.filePath(name), to + QLatin1Char('/') + name))
                return false;
        return true;
    }
    return QFile::copy(from, to);
}

class CBBackupKillTest : public CBBackupFixture
{
protected:
    // Present means the old and the new albums are both there; Restored means only the old ones,
    // as in the earlier copy.
    enum class Holds { Present, Restored };

    // Both flags stay false when the helper does not start, falls silent, or ends with an error
    // before its stop, so neither kind of case passes by accident.
    struct Run
    {
        QString output;
        bool stopped = false;
        bool finished = false;
    };

    // The collection as it is (kAlbums "Old" and kAlbums "New" albums), its copy with only the old
    // ones, listed in the index, all under `root`, which serves as the helper's home as well.
    void makeScenario(const QString& root)
    {
        // While this object lives, the test process itself uses `root` as its home, so the index
        // lands there. Its destructor puts the fixture's home back, also when an ASSERT leaves
        // early.
        CBEmptyHome scenarioHome(root);
        PackageContents contents;
        contents.albumTitles.clear();
        for (int i = 0; i < kAlbums; ++i)
            contents.albumTitles.append(QStringLiteral("Old %1").arg(i));
        const QString relative = QDir(folder.path()).relativeFilePath(root + QLatin1Char('/') + kPackage);
        CBDocument* document = open(makePackage(relative, contents));
        ASSERT_TRUE(document);
        defaults().setObject(QString(root + QStringLiteral("/Backup")), kPreferencesBackupFolder);
        // The backup must come before the new albums are added: that is what makes the copy differ
        // from the collection, so that the two states can be told apart later.
        ASSERT_TRUE(document->updateBackups(document->fileURL()));
        for (int i = 0; i < kAlbums; ++i)
            CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())
                ->setValueForKey(QStringLiteral("New %1").arg(i), QStringLiteral("Title"));
        ASSERT_TRUE(document->saveDocument());
        // value(0) gives an empty name when nothing is listed, which the next check turns into a
        // failure.
        earlierCopy = fileNames(CBBackups::entries(QStringLiteral("Kill"), guidOf(document))).value(0);
        ASSERT_FALSE(earlierCopy.isEmpty());
        earlierDigest = digest(root + QStringLiteral("/Backup/") + earlierCopy);
        // Closed before the tree is cloned, so that no case starts from a package that is still in
        // use.
        document->close();
    }

    // The home is set in the child's environment alone; the test process keeps its own. An empty
    // `stopAt` lets the helper run to its end.
    Run runHelper(const QString& root, const QStringList& arguments, const QString& stopAt)
    {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("ARCHIVIST_STOP_AT"), stopAt);
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(CBTestPaths::backupHelper(), arguments);
        Run run;
        if (!helper.waitForStarted()) {
            ADD_FAILURE() << "the helper did not start";
            return run;
        }
        // The waits are a safety stop only: the helper says when it has stopped or finished.
        while (!run.stopped && helper.state() == QProcess::Running) {
            // Lines already buffered are looked for first, since waitForReadyRead waits for new
            // data and would sit out its time beside a line that has already come.
            if (helper.canReadLine() || helper.waitForReadyRead(60000)) {
                while (helper.canReadLine()) {
                    const QString line = QString::fromUtf8(helper.readLine());
                    run.output += line;
                    run.stopped = run.stopped || line.startsWith(QStringLiteral("STOPPED"));
                }
            } else {
                break;
            }
        }
        // The helper is killed while it waits at the step, so it gets no chance to tidy up.
        // Waiting for its end comes before any file is looked at, and CrashExit shows that the
        // signal ended it.
        if (run.stopped) {
            ::kill(pid_t(helper.processId()), SIGKILL);
            helper.waitForFinished(60000);
            EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        } else {
            helper.waitForFinished(60000);
            // The loop can end with output still unread, such as a last "DONE" that came as the
            // process ended.
            run.output += QString::fromUtf8(helper.readAll());
            run.finished = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
        }
        return run;
    }

    void checkAfter(const QString& root, Holds expected)
    {
        const QString package = root + QLatin1Char('/') + kPackage;
        // The store is checked before the document opens, so that nothing done at open can hide
        // damage.
        EXPECT_EQ(integrity(package + QStringLiteral("/Music_data")), QStringLiteral("ok"));
        CBDocument* document = open(package);
        ASSERT_TRUE(document);
        int old = 0;
        int added = 0;
        // Any title without the "Old " prefix counts as added: 2000 and 2000 are expected for
        // Present, 2000 and 0 for Restored.
        for (CBCollectible* album : document->allRootObjects())
            (album->Title().startsWith(QStringLiteral("Old ")) ? old : added) += 1;
        EXPECT_EQ(old, kAlbums);
        EXPECT_EQ(added, expected == Holds::Present ? kAlbums : 0);
        const QString guid = guidOf(document);
        document->close();

        CBBackupIndex index;
        QString error;
        // readIndex() would look in the fixture's home; this index belongs to the case's own root.
        ASSERT_EQ(index.load(root + QStringLiteral("/.local/share/Music Archivist/backups.xml"), &error),
                  CBBackupIndex::Status::Loaded)
            << str(error);
        const CBBackupCollection* listed = index.findCollection(QStringLiteral("Kill"), guid);
        ASSERT_TRUE(listed);
        QList<QByteArray> digests;
        for (const CBBackupEntry& entry : listed->backups) {
            const QString copy = root + QStringLiteral("/Backup/") + entry.fileName;
            EXPECT_TRUE(CBPersistentStoreCoordinator::checkStoreFile(*CBMusicModel::sharedModel(), copy, &error))
                << str(entry.fileName) << ": " << str(error);
            digests.append(digest(copy));
        }
        // Compared by bytes and not by name, because a restore gives the chosen copy a new name.
        // The digest taken in the scenario holds for each case, as the clones are byte for byte
        // the same.
        EXPECT_TRUE(digests.contains(earlierDigest)) << "the earlier copy is listed unchanged";
    }

    QString earlierCopy;
    QByteArray earlierDigest;
};

} // namespace

TEST_F(CBBackupKillTest, AKilledBackupOrRestoreLeavesTheCollectionAndItsCopiesWhole)
{
    const QString scenario = path(QStringLiteral("scenario"));
    makeScenario(scenario);
    // An ASSERT that fails in makeScenario leaves only that function, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        const char* command;
        const char* stopAt; // empty: runs to its end
        Holds expected;
    };
    // The expected state changes at one point: up to "restore renaming" the collection still has
    // its present albums, and from "restore renamed" on it has the restored ones. A restore also
    // passes through backup steps, as it first backs up the present state.
    const Case cases[] = {
        {"backup", "backup copying#2", Holds::Present},
        {"backup", "backup copied", Holds::Present},
        {"backup", "backup renamed", Holds::Present},
        {"backup", "backup listed", Holds::Present},
        {"backup", "", Holds::Present},
        {"restore", "backup copying#2", Holds::Present},
        {"restore", "restore linked", Holds::Present},
        {"restore", "restore listed", Holds::Present},
        {"restore", "restore closed", Holds::Present},
        {"restore", "restore copying#2", Holds::Present},
        {"restore", "restore renaming", Holds::Present},
        {"restore", "restore renamed", Holds::Restored},
        {"restore", "", Holds::Restored},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " stopped at " + c.stopAt);
        // Each case works on a fresh clone, "case1" to "case13", so leftovers of one killed run
        // cannot affect the next.
        const QString root = path(QStringLiteral("case%1").arg(++number));
        ASSERT_TRUE(copyTree(scenario, root));
        QStringList arguments{QString::fromLatin1(c.command), root + QLatin1Char('/') + kPackage, root + QStringLiteral("/Backup")};
        if (QLatin1String(c.command) == u"restore")
            arguments.append(earlierCopy);
        const Run run = runHelper(root, arguments, QString::fromLatin1(c.stopAt));
        // A step name the helper never reaches fails here, so a step renamed in the program cannot
        // turn its case into a plain full run unnoticed.
        if (*c.stopAt)
            EXPECT_TRUE(run.stopped) << str(run.output);
        else
            EXPECT_TRUE(run.finished && run.output.contains(QStringLiteral("DONE"))) << str(run.output);
        checkAfter(root, c.expected);
    }
}
