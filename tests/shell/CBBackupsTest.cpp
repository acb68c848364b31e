// Backup runs, the index they share, the one-time move of old copies and restores, with index files
// made in code and a fixed clock.

#include "CBBackupFixture.h"
#include "CBDebugLogCatcher.h"
#include "CBSmallFileSystem.h"
#include "CBWarningCatcher.h"

#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <unistd.h>

namespace {

class CBBackupsTest : public CBBackupFixture
{
protected:
    struct Listed
    {
        const char* fileName;
        QString date;
        bool fileExists;
    };

    // The collection's element and the copies it lists, in a fresh backup folder.
    QString prepareCopies(const QString& folderName, CBDocument* document, const QList<Listed>& listed)
    {
        const QString folder = useBackupFolder(folderName);
        CBBackupCollection collection{document->displayName(), guidOf(document), {}};
        for (const Listed& entry : listed) {
            collection.backups.append({QString::fromLatin1(entry.fileName), QStringLiteral("0.9.0"), entry.date, QStringLiteral("2")});
            if (entry.fileExists)
                writeFile(folder + QLatin1Char('/') + QString::fromLatin1(entry.fileName), QByteArray(QByteArray("copy ") + entry.fileName));
        }
        CBBackupCollection other{QStringLiteral("Another collection"), QStringLiteral("another-guid"),
                                 {{QStringLiteral("Another_01-01-2020-10_00_00"), QStringLiteral("0.9.0"),
                                   QStringLiteral("01-01-2020-10_00_00"), QStringLiteral("7")}}};
        writeIndex({other, collection});
        return folder;
    }

    const CBBackupCollection* collectionOf(const CBBackupIndex& index, CBDocument* document) const
    {
        return index.findCollection(document->displayName(), guidOf(document));
    }
};

const QString kNewCopy = QStringLiteral("Runs_15-03-2024-12_00_00");

} // namespace

// A run copies the store, lists the copy last and then deletes the copies at least the chosen
// number of days old; an unset number keeps every copy. An entry whose file is missing goes
// whatever the setting; one whose date does not parse counts as new.
TEST_F(CBBackupsTest, ARunKeepsCopiesByTheDaysSetting)
{
    CBDocument* document = open(makePackage(QStringLiteral("Runs.qdbx")));
    ASSERT_TRUE(document);
    const QList<Listed> listed{
        {"Runs_old", stampDaysAgo(40), true},
        {"Runs_recent", stampDaysAgo(2), true},
        {"Runs_unparsable", QStringLiteral("sometime last week"), true},
        {"Runs_missing", stampDaysAgo(1), false},
        {"Runs_today", stampDaysAgo(0), true},
    };
    struct Case
    {
        const char* name;
        QVariant days; // nil: unset
        QStringList kept;
    };
    const Case cases[] = {
        {"unset", QVariant(), {"Runs_old", "Runs_recent", "Runs_unparsable", "Runs_today"}},
        {"0", 0, {}},
        {"1", 1, {"Runs_unparsable", "Runs_today"}},
        {"30", 30, {"Runs_recent", "Runs_unparsable", "Runs_today"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.days, kPreferencesBackupDays);
        const QString folder = prepareCopies(QStringLiteral("Backup-%1").arg(QString::fromLatin1(c.name)), document, listed);
        const QByteArray otherBefore = readBytes(indexPath());

        ASSERT_TRUE(document->updateBackups(document->fileURL()));

        const CBBackupIndex index = readIndex();
        ASSERT_EQ(index.collections.size(), 2);
        EXPECT_EQ(index.collections[0].name, QStringLiteral("Another collection"));
        EXPECT_EQ(index.collections[0].backups.size(), 1);
        const CBBackupCollection* mine = collectionOf(index, document);
        ASSERT_TRUE(mine);
        EXPECT_EQ(fileNames(mine->backups), c.kept + QStringList{kNewCopy});
        const CBBackupEntry& added = mine->backups.last();
        EXPECT_EQ(added.date, QStringLiteral("15-03-2024-12_00_00"));
        EXPECT_EQ(added.itemCount, QStringLiteral("2"));
        EXPECT_EQ(added.appVersion, CBDocument::bundleVersion());
        for (const Listed& entry : listed) {
            const QString file = folder + QLatin1Char('/') + QString::fromLatin1(entry.fileName);
            const bool kept = c.kept.contains(QString::fromLatin1(entry.fileName));
            EXPECT_EQ(QFileInfo::exists(file), kept) << entry.fileName;
            if (kept)
                EXPECT_EQ(readBytes(file), QByteArray(QByteArray("copy ") + entry.fileName));
        }
        // The copy is a sound store of the collection, and nothing half-made is left beside it.
        QString error;
        EXPECT_TRUE(CBPersistentStoreCoordinator::checkStoreFile(*document->managedObjectModel(), folder + QLatin1Char('/') + kNewCopy, &error))
            << str(error);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), c.kept.size() + 1);
    }
}

// A copy that fails records nothing and deletes nothing, however old the earlier copies are.
TEST_F(CBBackupsTest, AFailedCopyRecordsNothingAndPrunesNothing)
{
    CBDocument* document = open(makePackage(QStringLiteral("Runs.qdbx")));
    ASSERT_TRUE(document);
    defaults().setObject(0, kPreferencesBackupDays);
    struct Case
    {
        const char* name;
        std::function<void(const QString& folder)> breakIt;
    };
    const Case cases[] = {
        {"the copy stops half-way",
         [](const QString&) {
             CBBackups::setStepHookForTesting([](const QString& step) { return step != u"backup copying"; });
         }},
        {"the copy stops before it takes its name",
         [](const QString&) { CBBackups::setStepHookForTesting([](const QString& step) { return step != u"backup copied"; }); }},
        {"no backup folder can be made", [this](const QString&) { writeFile(path(QStringLiteral("a file")), "in the way");
                                                                  defaults().setObject(path(QStringLiteral("a file/Backup")), kPreferencesBackupFolder); }},
        // Nothing is made, removed or pruned inside a collection package.
        {"the backup folder lies inside a package",
         [this, document](const QString&) { defaults().setObject(QString(document->filePath() + QStringLiteral("/Backups")), kPreferencesBackupFolder); }},
        {"the backup folder leads into a package", [this, document](const QString&) {
             ASSERT_TRUE(QFile::link(document->filePath(), path(QStringLiteral("package link"))));
             defaults().setObject(path(QStringLiteral("package link")), kPreferencesBackupFolder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = prepareCopies(QStringLiteral("Backup-%1").arg(QString::fromLatin1(c.name)), document,
                                             {{"Runs_old", stampDaysAgo(40), true}, {"Runs_today", stampDaysAgo(0), true}});
        const QByteArray indexBefore = readBytes(indexPath());
        const auto filesBefore = snapshot(folder);
        const QStringList packageBefore = QDir(document->filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        c.breakIt(folder);
        CBWarningCatcher warnings;
        EXPECT_FALSE(document->updateBackups(document->fileURL()));
        CBBackups::setStepHookForTesting({});
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("Error: "))) << str(warnings.all());
        EXPECT_EQ(readBytes(indexPath()), indexBefore);
        EXPECT_EQ(snapshot(folder), filesBefore);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
        EXPECT_EQ(QDir(document->filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), packageBefore);
    }
}

// An index that does not read (not XML, another root, cut short, entities beyond the reader's
// limit) is kept aside byte for byte under a name of its own, never over one kept earlier; a new
// index begins with the copy just made, the user is told once a run of the program, and the
// store and a file outside the folder stay as they were.
TEST_F(CBBackupsTest, AnUnreadableIndexIsKeptAsideAndANewOneBegins)
{
    CBDocument* document = open(makePackage(QStringLiteral("Runs.qdbx")));
    ASSERT_TRUE(document);
    const QString store = document->filePath() + QStringLiteral("/Music_data");
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "not the index");
    writeIndex({{QStringLiteral("Another"), QStringLiteral("another-guid"),
                 {{QStringLiteral("Another_01-01-2020-10_00_00"), QStringLiteral("0.9"), QStringLiteral("01-01-2020-10_00_00"), QStringLiteral("3")}}}});
    const QByteArray whole = readBytes(indexPath());
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE backups [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">\n").arg(i).arg(i - 1).toUtf8();
    laughs += "]>\n<backups><database name=\"&l9;\"/></backups>\n";
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not XML", "not xml at all"},
        {"another root", "<?xml version=\"1.0\"?><other/>"},
        {"cut short in an element", "<backups><database name=\"x\"><backup>"},
        {"a real index cut short", whole.left(whole.size() / 2)},
        {"a billion laughs", laughs},
    };
    const QString kept = supportFolder() + QStringLiteral("/backups.xml.unreadable-15-03-2024-12_00_00");
    QMap<QString, QByteArray> keptEarlier;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBBackups::resetNoticesForTesting();
        writeFile(indexPath(), c.bytes);
        const QByteArray storeBefore = digest(store);
        const int alertsBefore = int(CBModalRunner::shared().waits().size());
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);

        ASSERT_TRUE(document->updateBackups(document->fileURL()));

        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_EQ(waits.size(), alertsBefore + 1);
        EXPECT_EQ(waits.last().title, QStringLiteral("The list of backups could not be read, so a new list was begun."));
        // Kept beside the index, the earlier ones (of the same second) as they were.
        const QString suffix = run == 0 ? QString() : QStringLiteral("_%1").arg(run + 1);
        const QString copy = kNewCopy + suffix;
        const QString aside = kept + suffix;
        EXPECT_EQ(readBytes(aside), c.bytes);
        for (auto it = keptEarlier.constBegin(); it != keptEarlier.constEnd(); ++it)
            EXPECT_EQ(readBytes(it.key()), it.value()) << str(it.key());
        keptEarlier.insert(aside, c.bytes);
        const CBBackupIndex index = readIndex();
        ASSERT_EQ(index.collections.size(), 1);
        EXPECT_EQ(index.collections[0].guid, guidOf(document));
        EXPECT_EQ(fileNames(index.collections[0].backups), QStringList{copy});
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + copy));
        EXPECT_EQ(digest(store), storeBefore);
        EXPECT_EQ(integrity(store), QStringLiteral("ok"));
        EXPECT_EQ(readBytes(decoy), QByteArray("not the index"));
        ++run;
    }

    // A second index that does not read in the same run of the program is kept aside as well,
    // and not told again.
    CBBackups::setClockForTesting([] { return clockNow().addSecs(30); });
    writeFile(indexPath(), "<backups>");
    const qsizetype alerts = CBModalRunner::shared().waits().size();
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    EXPECT_EQ(CBModalRunner::shared().waits().size(), alerts);
    EXPECT_EQ(readBytes(supportFolder() + QStringLiteral("/backups.xml.unreadable-15-03-2024-12_00_30")), QByteArray("<backups>"));
    EXPECT_EQ(readIndex().collections.size(), 1);
}

// The run at open that cannot make or list its copy says so once a run of the program, and the
// collection opens and works as usual: the index, the copies and a file outside the folder stay
// as they were, and no half-made copy is left. Packages of an older data model make the open wait
// for its run, so its notice comes before the open finishes.
TEST_F(CBBackupsTest, AFailedRunAtOpenIsToldOnceAndTheCollectionStaysUsable)
{
    defaults().setObject(true, kPreferencesAutomaticallyBackup);
    PackageContents older;
    older.preferences = QVariantMap{{kPreferencesAutoIncrementIndexNumber, true}};
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "outside the folder");
    int indexHold = -1;
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        QString logged;
    };
    const Case cases[] = {
        {"the backup folder lies inside a package",
         [this] { defaults().setObject(path(QStringLiteral("Elsewhere.qdbx/Backup")), kPreferencesBackupFolder); },
         QStringLiteral("lies inside a collection package")},
        {"a file stands where the folder would be",
         [this] {
             writeFile(path(QStringLiteral("in the way")), "a file");
             defaults().setObject(path(QStringLiteral("in the way/Backup")), kPreferencesBackupFolder);
         },
         QStringLiteral("Create folder failed")},
        // Held through a descriptor of its own, as another program would hold it.
        {"another program holds the index",
         [this, &indexHold] {
             indexHold = ::open(QFile::encodeName(indexPath() + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT, 0600);
             ASSERT_GE(indexHold, 0);
             ASSERT_EQ(::flock(indexHold, LOCK_EX | LOCK_NB), 0);
             CBBackups::setIndexPatienceForTesting(0);
         },
         QStringLiteral("the backup index is held by another program")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBBackups::resetNoticesForTesting();
        const QString folder = useBackupFolder(QStringLiteral("Backup-%1").arg(n));
        writeIndex({{QStringLiteral("Another"), QStringLiteral("another-guid"),
                     {{QStringLiteral("Another_01-01-2020-10_00_00"), QStringLiteral("0.9"), QStringLiteral("01-01-2020-10_00_00"), QStringLiteral("3")}}}});
        writeFile(folder + QStringLiteral("/Another_01-01-2020-10_00_00"), "a copy");
        const QString first = makePackage(QStringLiteral("First%1.qdbx").arg(n), older);
        const QString second = makePackage(QStringLiteral("Second%1.qdbx").arg(n), older);
        c.breakIt();
        const QByteArray indexBefore = readBytes(indexPath());
        const auto copiesBefore = snapshot(folder);
        const auto decoyBefore = readBytes(decoy);
        const qsizetype alerts = CBModalRunner::shared().waits().size();
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        CBWarningCatcher warnings;

        QString error;
        CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(first), true, &error);
        ASSERT_TRUE(document) << str(error);
        processEventsUntil([document] { return document->hasFinishedOpening(); });

        ASSERT_EQ(CBModalRunner::shared().waits().size(), alerts + 1);
        EXPECT_EQ(CBModalRunner::shared().waits().last().title, QStringLiteral("The collection could not be backed up."));
        EXPECT_TRUE(warnings.all().contains(c.logged)) << str(warnings.all());
        EXPECT_EQ(document->allRootObjects().size(), 2);
        CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())
            ->setValueForKey(QStringLiteral("Added"), QStringLiteral("Title"));
        EXPECT_TRUE(document->saveDocument());
        EXPECT_EQ(readBytes(indexPath()), indexBefore);
        EXPECT_EQ(snapshot(folder), copiesBefore);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        EXPECT_EQ(readBytes(decoy), decoyBefore);
        document->close();
        EXPECT_EQ(storedTitles(first).size(), 3);

        // The same failure at the next open in this run of the program is not told again.
        CBDocument* again = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(second), true, &error);
        ASSERT_TRUE(again) << str(error);
        processEventsUntil([again] { return again->hasFinishedOpening(); });
        EXPECT_EQ(CBModalRunner::shared().waits().size(), alerts + 1);
        again->close();
        if (indexHold >= 0)
            ::close(indexHold);
        indexHold = -1;
        CBBackups::setIndexPatienceForTesting({});
        ++n;
    }
}

// A backup folder on a disk that is really full (a small file system of its own, see
// CBSmallFileSystem.h; skipped where none can be made): the run at open fails and says so, leaves
// no half-made copy, the earlier copy and the index as they were, and the collection opens and
// saves as usual.
TEST_F(CBBackupsTest, ACopyOntoAFullDiskIsToldAndLeavesNothingBehind)
{
    // Opening a collection starts threads: the test runs again in a fresh process, never in a
    // forked copy of this one, where a lock another thread held at the fork would never be freed.
    CB_RUN_ON_SMALL_FILE_SYSTEM(path(QStringLiteral("Backup")), "size=64k");
    const QString folder = CBSmallFileSystem::mountedFolder();
    defaults().setObject(folder, kPreferencesBackupFolder);
    defaults().setObject(true, kPreferencesAutomaticallyBackup);
    PackageContents older;
    older.preferences = QVariantMap{{kPreferencesAutoIncrementIndexNumber, true}};
    const QString package = makePackage(QStringLiteral("Full.qdbx"), older);
    const QString earlier = QStringLiteral("Full_01-01-2020-10_00_00");
    writeIndex({{QStringLiteral("Full"), QString(), {{earlier, QStringLiteral("0.9"), QStringLiteral("01-01-2020-10_00_00"), QStringLiteral("2")}}}});
    const QByteArray indexBefore = readBytes(indexPath());
    const QByteArray storeBefore = digest(package + QStringLiteral("/Music_data"));

    QFile copy(folder + QLatin1Char('/') + earlier);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    ASSERT_EQ(copy.write("an earlier copy"), 15);
    copy.close();
    ASSERT_TRUE(CBSmallFileSystem::fill(folder));
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    QString error;
    CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
    ASSERT_TRUE(document) << str(error);
    ASSERT_TRUE(processEventsUntil([document] { return document->hasFinishedOpening(); }));
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_FALSE(waits.isEmpty());
    EXPECT_EQ(waits.last().title, QStringLiteral("The collection could not be backed up."));
    EXPECT_EQ(document->allRootObjects().size(), 2);
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())
        ->setValueForKey(QStringLiteral("Added"), QStringLiteral("Title"));
    ASSERT_TRUE(document->saveDocument());
    document->close();
    EXPECT_EQ(readBytes(indexPath()), indexBefore);
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{earlier, QStringLiteral("filler")}));
    EXPECT_EQ(readBytes(folder + QLatin1Char('/') + earlier), "an earlier copy");
    EXPECT_EQ(storedTitles(package).size(), 3);
    EXPECT_NE(digest(package + QStringLiteral("/Music_data")), storeBefore);
}

// Two packages with one display name in different folders keep their own lists by their
// identities: each sees only its copies, and the days setting of one deletes none of the other's.
// An element written before identities were kept goes to the first collection that runs.
TEST_F(CBBackupsTest, TwoCollectionsOfOneNameKeepSeparateLists)
{
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    writeFile(folder + QStringLiteral("/Same_legacy"), "an old copy");
    writeIndex({{QStringLiteral("Same"), QString(), {{QStringLiteral("Same_legacy"), QStringLiteral("0.9"), stampDaysAgo(3), QStringLiteral("4")}}}});
    QMenu menu;
    QDir().mkpath(path(QStringLiteral("first")));
    QDir().mkpath(path(QStringLiteral("second")));

    CBDocument* first = open(makePackage(QStringLiteral("first/Same.qdbx")));
    ASSERT_TRUE(first);
    const QString firstGuid = guidOf(first);
    ASSERT_TRUE(first->updateBackups(first->fileURL()));
    first->close();

    defaults().setObject(0, kPreferencesBackupDays);
    PackageContents three;
    three.albumTitles.append(QStringLiteral("Third"));
    CBDocument* second = open(makePackage(QStringLiteral("second/Same.qdbx"), three));
    ASSERT_TRUE(second);
    ASSERT_NE(guidOf(second), firstGuid);
    // In place of the one the collection's menu bar handed in.
    delegate.setBackupsMenu(&menu);
    ASSERT_TRUE(second->updateBackups(second->fileURL()));

    const CBBackupIndex index = readIndex();
    ASSERT_EQ(index.collections.size(), 2);
    EXPECT_EQ(index.collections[0].guid, firstGuid);
    EXPECT_EQ(fileNames(index.collections[0].backups),
              (QStringList{QStringLiteral("Same_legacy"), QStringLiteral("Same_15-03-2024-12_00_00")}));
    EXPECT_EQ(index.collections[1].name, QStringLiteral("Same"));
    EXPECT_EQ(index.collections[1].guid, guidOf(second));
    // Made in the same second, the second copy takes a name of its own.
    EXPECT_EQ(fileNames(index.collections[1].backups), QStringList{QStringLiteral("Same_15-03-2024-12_00_00_2")});
    EXPECT_EQ(index.collections[1].backups[0].itemCount, QStringLiteral("3"));
    for (const QString& name : {QStringLiteral("Same_legacy"), QStringLiteral("Same_15-03-2024-12_00_00")})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + name)) << str(name);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Same_15-03-2024-12_00_00_2 3 Albums"));
    EXPECT_EQ(menu.actions()[0]->data().toString(), QStringLiteral("Same_15-03-2024-12_00_00_2"));
}

// A copy, a restored copy and a kept-aside index take a name nothing uses, and never one that is
// there, whatever stands there: a file, a link to nothing, a folder. What stood there stays.
TEST_F(CBBackupsTest, NamesAreTakenWithoutReplacingWhatIsThere)
{
    const QString folder = path(QStringLiteral("Names"));
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "led to");
    struct Case
    {
        const char* name;
        std::function<void(const QString& taken)> standThere;
    };
    const Case cases[] = {
        {"a file", [this](const QString& taken) { writeFile(taken, "there first"); }},
        {"a link to nothing", [this](const QString& taken) { ASSERT_TRUE(QFile::link(path(QStringLiteral("nothing")), taken)); }},
        {"a link to a file", [decoy](const QString& taken) { ASSERT_TRUE(QFile::link(decoy, taken)); }},
        {"a folder", [this](const QString& taken) { writeFile(taken + QStringLiteral("/inside"), "there first"); }},
    };
    for (const CBBackups::Naming how : {CBBackups::Naming::Rename, CBBackups::Naming::Link}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString base = QStringLiteral("Copy_15-03-2024-12_00_00");
            c.standThere(folder + QLatin1Char('/') + base);
            writeFile(folder + QLatin1Char('/') + base + QStringLiteral("_2"), "there first");
            const auto before = snapshot(folder);
            const QString from = folder + QStringLiteral("/.partial");
            writeFile(from, "the new copy");
            QString error;
            EXPECT_EQ(CBBackups::placeUnderUnusedName(from, folder, base, how, &error), base + QStringLiteral("_3")) << str(error);
            EXPECT_EQ(readBytes(folder + QLatin1Char('/') + base + QStringLiteral("_3")), QByteArray("the new copy"));
            EXPECT_EQ(QFileInfo::exists(from), how == CBBackups::Naming::Link);
            QFile::remove(from);
            auto after = snapshot(folder);
            after.remove(base + QStringLiteral("_3"));
            EXPECT_EQ(after, before);
            EXPECT_EQ(readBytes(decoy), QByteArray("led to"));
        }
    }
}

// At open the run goes on a thread of its own, after the collection got its identity; when the
// open migrates the store, the copy is made first, of the store as it was. The menu follows on the
// main thread.
TEST_F(CBBackupsTest, TheRunAtOpenHasTheCollectionsIdentityAndCopiesBeforeAMigration)
{
    useBackupFolder(QStringLiteral("Backup"));
    defaults().setObject(true, kPreferencesAutomaticallyBackup);
    QMenu menu;
    delegate.setBackupsMenu(&menu);
    PackageContents older;
    // Without a recorded data-model version the open migrates.
    older.preferences = QVariantMap{{kPreferencesAutoIncrementIndexNumber, true}};
    const QString package = makePackage(QStringLiteral("Older.qdbx"), older);

    QString error;
    CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
    ASSERT_TRUE(document) << str(error);
    // In place of the one the collection's menu bar handed in.
    delegate.setBackupsMenu(&menu);
    ASSERT_TRUE(document->shouldMigrate());
    // No event has been processed yet: the copy is there and listed all the same.
    const CBBackupIndex index = readIndex();
    ASSERT_EQ(index.collections.size(), 1);
    EXPECT_EQ(index.collections[0].guid, guidOf(document));
    EXPECT_EQ(preferencesOnDisk(package).value(kSyncPersistDBGUID).toString(), guidOf(document));
    ASSERT_EQ(index.collections[0].backups.size(), 1);
    EXPECT_TRUE(menu.actions().isEmpty());
    processEventsUntil([&] { return menu.actions().size() == 1 && document->hasFinishedOpening(); });
    EXPECT_EQ(menu.actions().size(), 1);
}

// The copies older versions kept inside the package move out once: only files named as copies
// are named. The store's own log files, other files without an extension and a link named as a
// copy stay where they are.
TEST_F(CBBackupsTest, MovingOldCopiesOutOfThePackageTakesOnlyCopies)
{
    PackageContents contents;
    contents.otherItems = {{QStringLiteral("Moving_01-02-2009-10_00_00"), "an old copy"},
                           {QStringLiteral("Moving_01-02-2009-10_00_00_2"), "another old copy"},
                           {QStringLiteral("Music_data 2009"), "someone else's file"},
                           {QStringLiteral("Moving_99-99-2009-10_00_00"), "no time stamp"},
                           {QStringLiteral("notes.txt"), "kept"},
                           {QStringLiteral("Music_data-wal"), "the store's log"},
                           {QStringLiteral("Music_data-shm"), "the store's index of its log"}};
    const QString package = makePackage(QStringLiteral("Moving.qdbx"), contents);
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "outside every package");
    ASSERT_TRUE(QFile::link(decoy, package + QStringLiteral("/Moving_03-04-2010-10_00_00")));
    auto document = std::make_shared<CBMusicDocument>();
    document->setDocumentStoreURL(QUrl::fromLocalFile(package));
    document->readOrCreateDocumentPreferences(package);

    EXPECT_FALSE(document->moveOldBackups(document->fileURL())) << "no backup folder is stored yet";
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/Moving_01-02-2009-10_00_00")));
    // A folder inside a package, named or reached through a link, takes nothing.
    const QString other = makePackage(QStringLiteral("Other.qdbx"));
    ASSERT_TRUE(QFile::link(other, path(QStringLiteral("leads into a package"))));
    const auto packageBefore = snapshot(package);
    const auto otherBefore = snapshot(other);
    for (const QString& inside : {QString(other + QStringLiteral("/Backup")), path(QStringLiteral("leads into a package"))}) {
        SCOPED_TRACE(str(inside));
        defaults().setObject(inside, kPreferencesBackupFolder);
        EXPECT_FALSE(document->moveOldBackups(document->fileURL()));
        EXPECT_EQ(snapshot(package), packageBefore);
        EXPECT_EQ(snapshot(other), otherBefore);
        EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Backup")));
        EXPECT_FALSE(document->preferenceForKey(kPreferenceOldBackupsHasMoved).toBool());
    }

    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    EXPECT_TRUE(document->moveOldBackups(document->fileURL()));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/old_Moving_Moving_01-02-2009-10_00_00")), QByteArray("an old copy"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/old_Moving_Moving_01-02-2009-10_00_00_2")), QByteArray("another old copy"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 2);
    for (const char* kept : {"Music_data", "Music_data-wal", "Music_data-shm", "notes.txt", "preferences.plist",
                             "Music_data 2009", "Moving_99-99-2009-10_00_00"})
        EXPECT_TRUE(QFileInfo::exists(package + QLatin1Char('/') + QLatin1String(kept))) << kept;
    EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Moving_03-04-2010-10_00_00")).isSymLink());
    EXPECT_EQ(readBytes(decoy), QByteArray("outside every package"));
    EXPECT_EQ(document->preferenceForKey(kPreferenceOldBackupsHasMoved), QVariant(true));
}

// A restore backs the present state up first, sparing the chosen copy whatever its age; the copy
// gets the "-RESTORED" name in the folder and the index alike; the store is replaced with no log
// of the old store left to be replayed into it; and the open that follows makes no backup. The
// cloud was never in step with the restored store: its sync position is gone (the next sync is a
// first one) and so are the marks the copy held, while the collection keeps its identity.
TEST_F(CBBackupsTest, ARestoreReplacesTheStoreWithTheChosenCopyAndKeepsIt)
{
    CBDocument* document = open(makePackage(QStringLiteral("Restore.qdbx")));
    ASSERT_TRUE(document);
    const QString package = document->filePath();
    const QString store = package + QStringLiteral("/Music_data");
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    // The copy holds an album changed since a sync; the collection is in step with the cloud at 7.
    albumTitled(document, QStringLiteral("Blue Hour"))->setDirty(true);
    ASSERT_TRUE(document->saveDocument());
    document->setPreference(7, kSyncPersistLastUpdateCount);
    const QString identity = document->preferenceForKey(kSyncPersistDBGUID).toString();
    ASSERT_FALSE(identity.isEmpty());
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    const QString chosen = QStringLiteral("Restore_15-03-2024-12_00_00");
    const QByteArray chosenBytes = digest(folder + QLatin1Char('/') + chosen);

    CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())->setValueForKey(
        QStringLiteral("Added later"), QStringLiteral("Title"));
    ASSERT_TRUE(document->saveDocument());
    defaults().setObject(0, kPreferencesBackupDays);
    defaults().setObject(true, kPreferencesAutomaticallyBackup);
    CBBackups::setClockForTesting([] { return clockNow().addSecs(60); });
    QMenu menu;
    delegate.setBackupsMenu(&menu);

    // A log left over from the old store (as a crash leaves it) would be replayed into the
    // restored store if it stayed: one is put there once the collection has closed.
    bool sawNoLog = false;
    CBBackups::setStepHookForTesting([&](const QString& step) {
        if (step == u"restore closed") {
            auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
            EXPECT_TRUE(coordinator->addPersistentStore(store));
            QByteArray log;
            {
                CBManagedObjectContext context(coordinator);
                CBItem::newObjectWithEntityName(QStringLiteral("Album"), &context)->setValueForKey(QStringLiteral("Stale"), QStringLiteral("Title"));
                EXPECT_TRUE(context.save());
                log = readBytes(store + QStringLiteral("-wal"));
            }
            coordinator.reset();
            EXPECT_FALSE(log.isEmpty());
            writeFile(store + QStringLiteral("-wal"), log);
        }
        if (step == u"restore renaming")
            sawNoLog = !QFileInfo::exists(store + QStringLiteral("-wal")) && !QFileInfo::exists(store + QStringLiteral("-shm"));
        return true;
    });

    ASSERT_TRUE(document->restoreBackup(chosen));
    EXPECT_TRUE(sawNoLog);
    CBDocument* restored = CBApplication::sharedApplication()->mainWindowDocument();
    ASSERT_TRUE(restored);
    processEventsUntil([restored] { return restored->hasFinishedOpening(); });
    EXPECT_EQ(restored->filePath(), package);
    QStringList titles;
    for (CBCollectible* album : restored->allRootObjects())
        titles.append(album->Title());
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    EXPECT_EQ(restored->preferenceForKey(kSyncPersistLastUpdateCount).toInt(), -1);
    EXPECT_EQ(restored->preferenceForKey(kSyncPersistDBGUID).toString(), identity);
    EXPECT_EQ(restored->dirtyCollectiblesCount(), 0);

    const QString restoredName = chosen + QStringLiteral(" 2 Albums-RESTORED");
    const QString presentCopy = QStringLiteral("Restore_15-03-2024-12_01_00");
    const CBBackupIndex index = readIndex();
    ASSERT_EQ(index.collections.size(), 1);
    EXPECT_EQ(fileNames(index.collections[0].backups), (QStringList{restoredName, presentCopy}));
    EXPECT_EQ(index.collections[0].backups[1].itemCount, QStringLiteral("3"));
    EXPECT_EQ(digest(folder + QLatin1Char('/') + restoredName), chosenBytes);
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + chosen));
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QString(restoredName + QStringLiteral(" 2 Albums")));

    // The open after the restore made no backup: its thread, had there been one, ends with the
    // document.
    restored->close();
    EXPECT_EQ(readIndex().collections[0].backups.size(), 2);
    EXPECT_FALSE(preferencesOnDisk(package).contains(kPreferenceJustRestored));
    EXPECT_EQ(preferencesOnDisk(package).value(kSyncPersistLastUpdateCount).toInt(), -1);
    QStringList left = QDir(package).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Images"), QStringLiteral("Music_data"), QStringLiteral("notes.txt"),
                                 QStringLiteral("preferences.plist")}));
    EXPECT_EQ(integrity(store), QStringLiteral("ok"));
    EXPECT_EQ(storedTitles(package), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
}

// A copy that is no sound store is refused before anything changes: the collection stays open on
// its store, the index and the copies stay as they were, and the user is told.
TEST_F(CBBackupsTest, ACorruptCopyLeavesEverythingAsItWasAndAlerts)
{
    CBDocument* document = open(makePackage(QStringLiteral("Restore.qdbx")));
    ASSERT_TRUE(document);
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    const QString copy = folder + QStringLiteral("/Restore_15-03-2024-12_00_00");
    const QByteArray good = readBytes(copy);
    QByteArray damaged = good;
    for (qsizetype i = damaged.size() / 2; i < damaged.size(); ++i)
        damaged[i] = char(0xa5);
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {{"garbage", "no store at all"}, {"damaged pages", damaged}, {"cut short", good.left(good.size() / 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(copy, c.bytes);
        const QByteArray indexBefore = readBytes(indexPath());
        const auto copiesBefore = snapshot(folder);
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        EXPECT_FALSE(document->restoreBackup(QStringLiteral("Restore_15-03-2024-12_00_00")));
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_FALSE(waits.isEmpty());
        EXPECT_EQ(waits.last().kind, CBModalWaitKind::Alert);
        EXPECT_EQ(waits.last().title, QStringLiteral("The backup could not be restored."));
        EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), document);
        EXPECT_EQ(document->allRootObjects().size(), 2);
        EXPECT_EQ(readBytes(indexPath()), indexBefore);
        EXPECT_EQ(snapshot(folder), copiesBefore);
    }
}

// A restore stopped once the collection has closed puts the collection back on its own store,
// opens it again and says so.
// The collection comes back in a new main window, at the place and size the person left the old
// one, with no small window left behind it: after a restore and after one that reopens the original.
TEST_F(CBBackupsTest, ARestoreReopensTheWindowWhereItWas)
{
    CBDocument* document = open(makePackage(QStringLiteral("Frame.qdbx")));
    ASSERT_TRUE(document);
    useBackupFolder(QStringLiteral("Backup"));
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    struct Case
    {
        const char* name;
        const char* stopAt; // the step the restore stops at; empty: none
        bool restored;
    };
    const Case cases[] = {{"restored", "", true}, {"the original reopened", "restore renaming", false}};
    int minutes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int later = ++minutes * 60;
        CBBackups::setClockForTesting([later] { return clockNow().addSecs(later); });
        if (!c.restored)
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        QPointer<QWidget> before = CBApplication::sharedApplication()->mainWindow();
        ASSERT_TRUE(before && before->screen());
        // Once the collection has closed, no window is left: the small window shows, as it does
        // when the last window closes.
        CBBackups::setStepHookForTesting([this, stop = QString::fromLatin1(c.stopAt)](const QString& step) {
            if (step == u"restore closed")
                delegate.lastWindowDidClose();
            return step != stop;
        });
        const QRect screen = before->screen()->availableGeometry();
        // Well inside the screen, which a restored frame is kept within.
        const QRect frame(screen.topLeft() + QPoint(31, 47) + QPoint(20, 15) * minutes,
                          (screen.size() * 2 / 3).expandedTo(before->minimumSize()));
        ASSERT_TRUE(screen.contains(frame));
        before->setGeometry(frame);
        ASSERT_EQ(before->geometry(), frame);

        CBDocument* current = CBApplication::sharedApplication()->mainWindowDocument();
        const QString chosen = fileNames(CBBackups::entries(QStringLiteral("Frame"), guidOf(current))).first();
        EXPECT_EQ(current->restoreBackup(chosen), c.restored);
        CBDocument* reopened = CBApplication::sharedApplication()->mainWindowDocument();
        ASSERT_TRUE(reopened);
        processEventsUntil([reopened] { return reopened->hasFinishedOpening(); });
        QWidget* after = CBApplication::sharedApplication()->mainWindow();
        ASSERT_TRUE(after);
        EXPECT_FALSE(before) << "the old window went with its collection";
        EXPECT_TRUE(after->isVisible());
        EXPECT_EQ(after->geometry(), frame);
        // The small window does not stay behind the window that took the old one's place.
        ASSERT_TRUE(delegate.noCollectionWindow());
        EXPECT_FALSE(delegate.noCollectionWindow()->isVisible());
    }
}

TEST_F(CBBackupsTest, ARestoreThatFailsAfterClosingReopensTheOriginal)
{
    CBDocument* document = open(makePackage(QStringLiteral("Restore.qdbx")));
    ASSERT_TRUE(document);
    const QString package = document->filePath();
    useBackupFolder(QStringLiteral("Backup"));
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())->setValueForKey(
        QStringLiteral("Added later"), QStringLiteral("Title"));
    ASSERT_TRUE(document->saveDocument());
    CBBackups::setClockForTesting([] { return clockNow().addSecs(60); });
    for (const char* stop : {"restore copying", "restore renaming"}) {
        SCOPED_TRACE(stop);
        CBBackups::setStepHookForTesting([stop](const QString& step) { return step != QLatin1String(stop); });
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        CBDocument* current = CBApplication::sharedApplication()->mainWindowDocument();
        const QString chosen = fileNames(CBBackups::entries(QStringLiteral("Restore"), guidOf(current))).first();
        EXPECT_FALSE(current->restoreBackup(chosen));
        CBDocument* reopened = CBApplication::sharedApplication()->mainWindowDocument();
        ASSERT_TRUE(reopened);
        processEventsUntil([reopened] { return reopened->hasFinishedOpening(); });
        EXPECT_EQ(reopened->allRootObjects().size(), 3);
        EXPECT_EQ(CBModalRunner::shared().waits().last().title, QStringLiteral("The backup could not be restored."));
        QStringList left = QDir(package).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        left.removeAll(QStringLiteral("Music_data-wal"));
        left.removeAll(QStringLiteral("Music_data-shm"));
        // The reopened collection holds its package.
        EXPECT_EQ(left.removeAll(QStringLiteral(".lock")), 1);
        left.sort();
        EXPECT_EQ(left, (QStringList{QStringLiteral("Images"), QStringLiteral("Music_data"), QStringLiteral("notes.txt"),
                                     QStringLiteral("preferences.plist")}));
        CBBackups::setClockForTesting([] { return clockNow().addSecs(120); });
    }
}

namespace {

// Index entries that are no plain file of the backup folder, and what they would reach.
class CBBackupReachTest : public CBBackupsTest
{
protected:
    struct Foreign
    {
        const char* what;
        QString fileName;
    };

    void SetUp() override
    {
        CBBackupsTest::SetUp();
        document = open(makePackage(QStringLiteral("MyCollection.qdbx")));
        ASSERT_TRUE(document);
        store = document->filePath() + QStringLiteral("/Music_data");
        folder = useBackupFolder(QStringLiteral("Backup"));
        decoy = path(QStringLiteral("decoy.txt"));
        writeFile(decoy, "not a copy");
        // A sound store beside the folder: a restore that reached it would succeed.
        victim = path(QStringLiteral("victimstore"));
        QString error;
        ASSERT_TRUE(CBPersistentStoreCoordinator::copyStoreFile(store, victim, &error)) << str(error);
        writeFile(folder + QStringLiteral("/sub/x"), "in a folder of the backup folder");
        ASSERT_TRUE(QFile::link(decoy, folder + QStringLiteral("/link-out")));
        ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/link-victim")));
        ASSERT_TRUE(QFile::link(store, folder + QStringLiteral("/link-store")));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("nothing here")), folder + QStringLiteral("/link-dangling")));
        foreign = {
            {"the live store through \"..\"", QStringLiteral("../MyCollection.qdbx/Music_data")},
            {"a store beside the folder", QStringLiteral("../victimstore")},
            {"an absolute path", decoy},
            {"an absolute path to the live store", store},
            {"empty", QString()},
            {"\".\"", QStringLiteral(".")},
            {"\"..\"", QStringLiteral("..")},
            {"a file in a folder of the folder", QStringLiteral("sub/x")},
            {"a link leading out", QStringLiteral("link-out")},
            {"a link to a store outside", QStringLiteral("link-victim")},
            {"a link to the live store", QStringLiteral("link-store")},
            {"a link to nothing", QStringLiteral("link-dangling")},
        };
        reachable = {store, decoy, victim, folder + QStringLiteral("/sub/x")};
        outside = digests();
    }

    // Every file a stray name could reach, by its bytes.
    QMap<QString, QByteArray> digests() const
    {
        QMap<QString, QByteArray> files;
        for (const QString& file : reachable)
            files.insert(file, digest(file));
        return files;
    }

    QList<CBBackupEntry> foreignEntries(const QString& date) const
    {
        QList<CBBackupEntry> entries;
        for (const Foreign& f : foreign)
            entries.append({f.fileName, QStringLiteral("0.9.0"), date, QStringLiteral("2")});
        return entries;
    }

    CBDocument* document = nullptr;
    QString store;
    QString folder;
    QString decoy;
    QString victim;
    QList<Foreign> foreign;
    QStringList reachable;
    QMap<QString, QByteArray> outside;
};

} // namespace

// However old, an entry naming anything but a plain file of the backup folder is skipped with a
// debug line and kept as it is: the live store, files beside the folder and the files links lead
// to stay byte for byte. A copy of the folder as old is pruned in the same run.
TEST_F(CBBackupReachTest, ARunNeverPrunesWhatAnEntryReachesOutsideTheFolder)
{
    defaults().setObject(0, kPreferencesBackupDays);
    writeFile(folder + QStringLiteral("/MyCollection_old"), "an old copy");
    QList<CBBackupEntry> listed = foreignEntries(stampDaysAgo(40));
    listed.insert(3, {QStringLiteral("MyCollection_old"), QStringLiteral("0.9.0"), stampDaysAgo(40), QStringLiteral("2")});
    writeIndex({{document->displayName(), guidOf(document), listed}});

    CBDebugLogCatcher debugLog;
    ASSERT_TRUE(document->updateBackups(document->fileURL()));

    const CBBackupIndex index = readIndex();
    ASSERT_EQ(index.collections.size(), 1);
    QList<CBBackupEntry> kept = foreignEntries(stampDaysAgo(40));
    kept.append({QStringLiteral("MyCollection_15-03-2024-12_00_00"), CBDocument::bundleVersion(),
                 QStringLiteral("15-03-2024-12_00_00"), QStringLiteral("2")});
    ASSERT_EQ(index.collections[0].backups.size(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(index.collections[0].backups[i].fileName, kept[i].fileName);
        EXPECT_EQ(index.collections[0].backups[i].date, kept[i].date);
        EXPECT_EQ(index.collections[0].backups[i].itemCount, kept[i].itemCount);
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/MyCollection_old")));
    EXPECT_EQ(digests(), outside);
    for (const char* link : {"link-out", "link-victim", "link-store", "link-dangling"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + QLatin1String(link)).isSymLink()) << link;
    const QString log = debugLog.text();
    for (const Foreign& f : foreign)
        EXPECT_TRUE(log.contains(QStringLiteral("The backup entry \"%1\" is not used").arg(f.fileName))) << f.what;
    EXPECT_EQ(integrity(store), QStringLiteral("ok"));
}

// A restore of such an entry is refused before any file is opened: no backup run, no link, the
// collection open on its store, the index and every file as they were, and the user told. So is
// one whose new name, made of the index's item count, would lead out of the folder.
TEST_F(CBBackupReachTest, ARestoreOfAnEntryReachingOutsideTheFolderIsRefused)
{
    writeFile(folder + QStringLiteral("/MyCollection_counted"), "a copy");
    QList<CBBackupEntry> listed = foreignEntries(stampDaysAgo(1));
    listed.append({QStringLiteral("MyCollection_counted"), QStringLiteral("0.9.0"), stampDaysAgo(1), QStringLiteral("2/../../stolen")});
    writeIndex({{document->displayName(), guidOf(document), listed}});
    QList<Foreign> cases = foreign;
    cases.append({"a new name leading out", QStringLiteral("MyCollection_counted")});
    QStringList steps;
    CBBackups::setStepHookForTesting([&steps](const QString& step) {
        steps.append(step);
        return true;
    });
    for (const Foreign& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray indexBefore = readBytes(indexPath());
        const auto copiesBefore = snapshot(folder);
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);

        EXPECT_FALSE(document->restoreBackup(c.fileName));

        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_FALSE(waits.isEmpty());
        EXPECT_EQ(waits.last().title, QStringLiteral("The backup could not be restored."));
        EXPECT_EQ(steps, QStringList());
        EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), document);
        EXPECT_EQ(document->allRootObjects().size(), 2);
        EXPECT_EQ(readBytes(indexPath()), indexBefore);
        EXPECT_EQ(snapshot(folder), copiesBefore);
        EXPECT_EQ(digests(), outside);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("stolen"))));
    }
}

// The steps under the restore hold to the same rule on their own: giving a copy its new name, and
// replacing the store with a copy named by its path.
TEST_F(CBBackupReachTest, TheRestoresOwnStepsRefuseFilesOutsideTheFolder)
{
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    const QString copy = QStringLiteral("MyCollection_15-03-2024-12_00_00");
    const QByteArray indexBefore = readBytes(indexPath());
    const auto copiesBefore = snapshot(folder);
    struct Rename
    {
        const char* what;
        QString fileName;
        QString newFileName;
    };
    const Rename renames[] = {
        {"a store beside the folder", QStringLiteral("../victimstore"), QStringLiteral("taken")},
        {"an absolute path", victim, QStringLiteral("taken")},
        {"a link to a store outside", QStringLiteral("link-victim"), QStringLiteral("taken")},
        {"a new name beside the folder", copy, QStringLiteral("../stolen")},
        {"an empty new name", copy, QString()},
    };
    for (const Rename& r : renames) {
        SCOPED_TRACE(r.what);
        QString error;
        EXPECT_EQ(CBBackups::renameCopy(folder, document->displayName(), guidOf(document), r.fileName, r.newFileName, &error),
                  QString());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readBytes(indexPath()), indexBefore);
        EXPECT_EQ(snapshot(folder), copiesBefore);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("stolen"))));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/taken")));
    }

    // A copy of the same name in another folder is not the copy.
    const QString elsewhere = path(QStringLiteral("elsewhere/") + copy);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + copy, elsewhere));
    reachable.append(elsewhere);
    outside = digests();
    const QString paths[] = {victim, folder + QStringLiteral("/../victimstore"), folder + QStringLiteral("/link-victim"), elsewhere};
    for (const QString& given : paths) {
        SCOPED_TRACE(str(given));
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        EXPECT_FALSE(delegate.closeAndOpenDocument(given));
        EXPECT_EQ(CBModalRunner::shared().waits().last().title, QStringLiteral("The backup could not be restored."));
        EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), document);
        EXPECT_EQ(document->allRootObjects().size(), 2);
        EXPECT_EQ(digests(), outside);
        EXPECT_EQ(snapshot(folder), copiesBefore);
    }
}

// The folder is the user's own setting: one a package's preferences name is neither pruned, nor
// filled by the move of old copies, nor made.
TEST_F(CBBackupsTest, APackageCannotChooseTheBackupFolder)
{
    const QString chosen = path(QStringLiteral("Chosen by the package"));
    writeFile(chosen + QStringLiteral("/Chosen_old"), "the package's choice");
    PackageContents contents;
    contents.preferences->insert(kPreferencesBackupFolder, chosen);
    contents.otherItems.insert(QStringLiteral("Chosen_01-02-2009-10_00_00"), "an old copy");
    CBDocument* document = open(makePackage(QStringLiteral("Chosen.qdbx"), contents));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->preferenceForKey(kPreferencesBackupFolder).toString(), chosen);
    defaults().setObject(0, kPreferencesBackupDays);
    writeIndex({{document->displayName(), guidOf(document), {{QStringLiteral("Chosen_old"), QStringLiteral("0.9.0"), stampDaysAgo(40), QStringLiteral("2")}}}});
    const auto chosenBefore = snapshot(chosen);

    // No user default: the default folder, which is then stored; the move waits for it.
    EXPECT_FALSE(document->moveOldBackups(document->fileURL()));
    const QString standard = CBEmptyHome::documents() + QStringLiteral("/Stashworks/Music Archivist/Backup/");
    EXPECT_EQ(CBDocument::backupFolder(), standard);
    EXPECT_EQ(defaults().stringForKey(kPreferencesBackupFolder), standard);

    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    EXPECT_EQ(CBDocument::backupFolder(), folder);
    ASSERT_TRUE(document->updateBackups(document->fileURL()));
    EXPECT_TRUE(document->moveOldBackups(document->fileURL()));

    EXPECT_EQ(snapshot(chosen), chosenBefore);
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Chosen_old")});
    QStringList made = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    made.sort();
    EXPECT_EQ(made, (QStringList{QStringLiteral("Chosen_15-03-2024-12_00_00"), QStringLiteral("old_Chosen_Chosen_01-02-2009-10_00_00")}));
    // The entry's file is missing in the user's folder, so it goes from the index alone.
    EXPECT_EQ(fileNames(readIndex().collections.value(0).backups), QStringList{QStringLiteral("Chosen_15-03-2024-12_00_00")});
}

// A copy cut short leaves its temporary name behind; the next run removes it and its journal
// files, whatever process wrote it, unless that process still runs (another instance writing into
// the same folder). Nothing else goes: no real copy, no folder, no other name, and a link of that
// name goes without what it leads to.
TEST_F(CBBackupsTest, TheNextRunRemovesWhatACutShortCopyLeft)
{
    CBDocument* document = open(makePackage(QStringLiteral("Runs.qdbx")));
    ASSERT_TRUE(document);
    const QString earlier = QStringLiteral("Runs_14-03-2024-12_00_00");
    const QString folder = prepareCopies(QStringLiteral("Backup"), document, {{"Runs_14-03-2024-12_00_00", stampDaysAgo(1), true}});
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "not a copy");
    const QString mine = QString::number(::getpid());
    // Above any process id the system gives out: a writer that no longer runs.
    const QString gone = QString::number(std::numeric_limits<int>::max());
    const QString running = QString::number(::getppid());
    const QStringList leftovers{
        QStringLiteral(".Runs_14-03-2024-11_00_00.partial"),
        QStringLiteral(".Runs_14-03-2024-11_00_00.partial-journal"),
        QStringLiteral(".Runs_14-03-2024-11_30_00.%1.partial").arg(gone),
        QStringLiteral(".Runs_14-03-2024-11_45_00.%1.partial").arg(mine),
        QStringLiteral(".Runs_14-03-2024-11_45_00.%1.partial-wal").arg(mine),
    };
    for (const QString& name : leftovers)
        writeFile(folder + QLatin1Char('/') + name, "half a copy");
    ASSERT_TRUE(QFile::link(decoy, folder + QStringLiteral("/.Runs_link.partial")));
    const QStringList others{
        QStringLiteral(".Other_15-03-2024-11_59_00.%1.partial").arg(running),
        QStringLiteral("Runs.partial"),
        QStringLiteral(".hidden"),
        QStringLiteral("notes.partial.txt"),
    };
    for (const QString& name : others)
        writeFile(folder + QLatin1Char('/') + name, "someone else's");
    writeFile(folder + QStringLiteral("/.folder.partial/inside"), "in a folder");

    ASSERT_TRUE(document->updateBackups(document->fileURL()));

    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected = others + QStringList{QStringLiteral(".folder.partial"), earlier, kNewCopy};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readBytes(folder + QLatin1Char('/') + earlier), QByteArray("copy Runs_14-03-2024-12_00_00"));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/.folder.partial/inside")), QByteArray("in a folder"));
    for (const QString& name : others)
        EXPECT_EQ(readBytes(folder + QLatin1Char('/') + name), QByteArray("someone else's")) << str(name);
    EXPECT_EQ(readBytes(decoy), QByteArray("not a copy"));
    EXPECT_EQ(fileNames(CBBackups::entries(document->displayName(), guidOf(document))), (QStringList{earlier, kNewCopy}));
}
