// Backup runs, the index they share, the one-time move of old copies and restores, with index files
// made in code and a fixed clock.

#include "CBBackupFixture.h"
#include "CBWarningCatcher.h"

#include <QMenu>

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = prepareCopies(QStringLiteral("Backup-%1").arg(QString::fromLatin1(c.name)), document,
                                             {{"Runs_old", stampDaysAgo(40), true}, {"Runs_today", stampDaysAgo(0), true}});
        const QByteArray indexBefore = readBytes(indexPath());
        const auto filesBefore = snapshot(folder);
        c.breakIt(folder);
        CBWarningCatcher warnings;
        EXPECT_FALSE(document->updateBackups(document->fileURL()));
        CBBackups::setStepHookForTesting({});
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("Error: "))) << str(warnings.all());
        EXPECT_EQ(readBytes(indexPath()), indexBefore);
        EXPECT_EQ(snapshot(folder), filesBefore);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

// An index file that is no index is left alone and no copy is made.
TEST_F(CBBackupsTest, AnUnreadableIndexStopsTheRun)
{
    CBDocument* document = open(makePackage(QStringLiteral("Runs.qdbx")));
    ASSERT_TRUE(document);
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    for (const QByteArray& bytes : {QByteArray("not xml at all"), QByteArray("<?xml version=\"1.0\"?><other/>"),
                                    QByteArray("<backups><database name=\"x\"><backup>")}) {
        SCOPED_TRACE(bytes.constData());
        writeFile(indexPath(), bytes);
        CBWarningCatcher warnings;
        EXPECT_FALSE(document->updateBackups(document->fileURL()));
        EXPECT_EQ(readBytes(indexPath()), bytes);
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + kNewCopy));
    }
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
    delegate.setBackupsMenu(&menu);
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

// The copies older versions kept inside the package move out once; the store's own log files,
// which have no extension either, stay with it.
TEST_F(CBBackupsTest, MovingOldCopiesOutOfThePackageLeavesTheStoresLogFiles)
{
    PackageContents contents;
    contents.otherItems = {{QStringLiteral("Music_data 2009"), "an old copy"},
                           {QStringLiteral("notes.txt"), "kept"},
                           {QStringLiteral("Music_data-wal"), "the store's log"},
                           {QStringLiteral("Music_data-shm"), "the store's index of its log"}};
    const QString package = makePackage(QStringLiteral("Moving.qdbx"), contents);
    auto document = std::make_shared<CBMusicDocument>();
    document->setDocumentStoreURL(QUrl::fromLocalFile(package));
    document->readOrCreateDocumentPreferences(package);

    EXPECT_FALSE(document->moveOldBackups(document->fileURL())) << "no backup folder is stored yet";
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/Music_data 2009")));

    const QString folder = useBackupFolder(QStringLiteral("Backup"));
    EXPECT_TRUE(document->moveOldBackups(document->fileURL()));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/old_Moving_Music_data 2009")), QByteArray("an old copy"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    for (const char* kept : {"Music_data", "Music_data-wal", "Music_data-shm", "notes.txt", "preferences.plist"})
        EXPECT_TRUE(QFileInfo::exists(package + QLatin1Char('/') + QLatin1String(kept))) << kept;
    EXPECT_EQ(document->preferenceForKey(kPreferenceOldBackupsHasMoved), QVariant(true));
}

// A restore backs the present state up first, sparing the chosen copy whatever its age; the copy
// gets the "-RESTORED" name in the folder and the index alike; the store is replaced with no log
// of the old store left to be replayed into it; and the open that follows makes no backup.
TEST_F(CBBackupsTest, ARestoreReplacesTheStoreWithTheChosenCopyAndKeepsIt)
{
    CBDocument* document = open(makePackage(QStringLiteral("Restore.qdbx")));
    ASSERT_TRUE(document);
    const QString package = document->filePath();
    const QString store = package + QStringLiteral("/Music_data");
    const QString folder = useBackupFolder(QStringLiteral("Backup"));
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
        left.sort();
        EXPECT_EQ(left, (QStringList{QStringLiteral("Images"), QStringLiteral("Music_data"), QStringLiteral("notes.txt"),
                                     QStringLiteral("preferences.plist")}));
        CBBackups::setClockForTesting([] { return clockNow().addSecs(120); });
    }
}
