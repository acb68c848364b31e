/*
 * Drives whole collections through opening, editing, saving, reverting, moving and closing, and
 * checks the outcome in the live document and again in what lies on disk. A typical test builds a
 * package with makePackage, opens it through open or openAs, changes it by way of its context or
 * albums, and reads it back with storedTitles, preferencesOnDisk or snapshot. Small document
 * subclasses replace a single virtual method to count tree rebuilds, hold the pre-load step or
 * make it throw. Alerts are answered in advance through the shared modal runner. The application
 * font, the application version and the save step hook outlive a document, so tests that change
 * them put them back.
 */
#include "CBDocumentFixture.h"
#include "CBWarningCatcher.h"

#include "foundation/CBPreferenceKeys.h"
#include "model/CBDisc.h"
#include "platform/CBConditionLock.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUndoManager.h"
#include "shell/CBEntityArrayController.h"

#include <QFont>
#include <QSemaphore>
#include <atomic>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>

// A main window that counts the rebuilds of its folder tree.
class CBTreeCountingWindow : public CBObject
{
    CB_OBJECT(CBTreeCountingWindow)
public:
    // Starts at 0 with each window, so a collection opened again is counted afresh, and grows by
    // one for each call of the registered operation below.
    int reloads = 0;
};

// Registration is what ties the class to its name: the counting document below names its window
// controller only by string, and the string has to match this class.
CB_REGISTER_CLASS(CBTreeCountingWindow, CBObject)
{
    // The cast is unchecked, which holds because the operation is registered for this class alone.
    // The empty QVariant stands for a call without a result.
    cls.addOperation(QStringLiteral("reloadOutlineView"), [](CBObject* window, const QVariantList&) {
        ++static_cast<CBTreeCountingWindow*>(window)->reloads;
        return QVariant();
    });
}

// Differs from the music document only in the window it asks for, so opening, fonts and closing
// run the ordinary code while the tree rebuilds become countable.
class CBTreeCountingDocument : public CBMusicDocument
{
public:
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBTreeCountingWindow"); }
};

namespace {

// Marks a store as written by another model version, as an older program left it.
bool setStoreVersion(const QString& file, int number, const QString& identifier)
{
    sqlite3* db = nullptr;
    // SQLite hands back a handle even when opening fails, so the function does not return early:
    // the later steps are skipped through ok and the close below runs on either path.
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK;
    const QByteArray sql = QStringLiteral("UPDATE cb_metadata SET value = '%1' WHERE key = 'versionNumber';"
                                          "UPDATE cb_metadata SET value = '%2' WHERE key = 'versionIdentifier';")
                               .arg(number)
                               .arg(identifier)
                               .toUtf8();
    // One exec runs both statements, but sqlite3_changes reports the last one only. This line
    // therefore proves that exactly one versionIdentifier row was changed; the versionNumber row
    // is proved by the metadata read at the end.
    ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(db) == 1;
    sqlite3_close(db);
    // Read after the connection is closed, and through the coordinator, so the check sees the
    // number as the program itself will see it on opening.
    return ok && CBPersistentStoreCoordinator::metadataForPersistentStore(file).value(QStringLiteral("versionNumber")).toInt() == number;
}

class CBDocumentTest : public CBDocumentFixture
{
protected:
    // The titles of the all-collectibles controller's arranged objects, sorted.
    static QStringList rootTitles(CBDocument* document)
    {
        // Sorting makes the expected lists independent of the controller's order. Asking for the
        // arranged objects also prepares the controller's content, so a test that wants to see the
        // unprepared state has to look before it calls this.
        QStringList titles;
        for (CBObject* album : document->allRootObjectsController()->arrangedObjects())
            titles.append(album->valueForKey(QStringLiteral("Title")).toString());
        titles.sort();
        return titles;
    }

    // Counts the Album objects the context holds at this moment, each comparison adding 0 or 1. It
    // fetches nothing itself, so 0 shows that no album has been brought into the context yet.
    static qsizetype albumsRead(CBDocument* document)
    {
        qsizetype n = 0;
        for (CBManagedObject* object : document->managedObjectContext()->registeredObjects())
            n += object->entity()->name() == QStringLiteral("Album");
        return n;
    }

    // The new album is only an unsaved insertion in the given context; the caller decides whether
    // it gets saved, merged or reverted. The cast result is used unchecked, so the Album entity
    // has to be realised as a CBAlbum.
    static CBAlbum* newAlbum(CBManagedObjectContext* context, const QString& title)
    {
        auto* album = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), context));
        album->setTitle(title);
        return album;
    }
};

// ---- Opening ----

// A package without its store does not open and says so. Damage that leaves the store whole is
// told once per run, and the collection stays usable: it opens, browses and saves. Preferences that
// cannot be used leave the document without a document level and are never written over; an
// "Images" that is no folder leaves the collection without covers. What was damaged, and a file
// outside the package, stay byte for byte.
TEST_F(CBDocumentTest, DamageBesideTheStoreIsToldOnceAndTheCollectionStaysUsable)
{
    struct Case
    {
        const char* name;
        // Runs on the finished package before it is opened, so each row starts from an intact
        // collection and breaks one thing.
        std::function<void(const QString& package)> damage;
        QString title; // empty: the open fails
        QString text;
        // The item whose state is compared before the first open and after the second. Rows that
        // damage something other than the preferences name it themselves.
        QString damaged = QStringLiteral("preferences.plist");
    };
    // Builds a damage step that overwrites the preferences with the given bytes. The bytes are
    // captured by value because the step runs long after this call has returned.
    const auto preferences = [](const QByteArray& bytes) {
        return [bytes](const QString& package) { writeFile(package + QStringLiteral("/preferences.plist"), bytes); };
    };
    // The placeholder stays open here and is filled with the package's file name when the alert is
    // compared, for example "preferences not a property list.qdbx".
    const QString unreadable = QStringLiteral("The settings of the collection \"%1\" cannot be read.");
    const Case cases[] = {
        {"no store file", [](const QString& package) { QFile::remove(package + QStringLiteral("/Music_data")); }, {},
         QStringLiteral("holds no collection store (Music_data)")},
        {"preferences not a dictionary", preferences("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"),
         unreadable, QStringLiteral("holds no dictionary")},
        {"preferences not a property list", preferences("just some text"), unreadable, QStringLiteral("line 1")},
        {"preferences of 40 MiB",
         [](const QString& package) {
             QFile file(package + QStringLiteral("/preferences.plist"));
             // 40 << 20 is 41943040 bytes, which is the 40.0 MiB of the expected text and above
             // its limit of 32.0 MiB. Resizing reaches that length without the test writing any
             // data. A failed ASSERT leaves only this lambda, not the test.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(40 << 20));
         },
         unreadable, QStringLiteral("the property list is too large (40.0 MiB; at most 32.0 MiB are read)")},
        {"preferences a pipe",
         [](const QString& package) {
             const QString file = package + QStringLiteral("/preferences.plist");
             // mkfifo fails on a name that exists, so the ordinary file goes first. The pipe has
             // no writer, and a plain blocking open for reading would wait on it forever: the
             // document has to look at the kind of file before it reads.
             QFile::remove(file);
             ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
         },
         unreadable, QStringLiteral("not a regular file")},
        {"Images a file",
         [](const QString& package) {
             // A file cannot take the name while the folder is there, so the folder and its covers
             // are removed first.
             QDir(package + QStringLiteral("/Images")).removeRecursively();
             writeFile(package + QStringLiteral("/Images"), "a file where the covers go");
         },
         QStringLiteral("The \"Images\" of the collection \"%1\" is not a folder."), QStringLiteral("is not a folder"),
         QStringLiteral("Images")},
    };
    // What an item is: its bytes' digest, or its kind when it holds no bytes to read.
    const auto state = [](const QString& item) -> QByteArray {
        const QFileInfo info(item);
        // The kinds are sorted out before any byte is read: a digest is taken of regular files
        // only, so the pipe is described as "not a file" and never opened here.
        if (!info.exists())
            return "missing";
        if (!info.isFile())
            return info.isDir() ? "folder" : "not a file";
        return QCryptographicHash::hash(readBytes(item), QCryptographicHash::Sha256);
    };
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "outside every package");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = makePackage(QString::fromLatin1(c.name) + QStringLiteral(".qdbx"));
        c.damage(package);
        const QString damaged = package + QLatin1Char('/') + c.damaged;
        const QByteArray before = state(damaged);
        // The runner's list of waits grows through the whole loop. Remembering its length lets
        // each case look at its own alerts only.
        const qsizetype told = CBModalRunner::shared().waits().size();
        // The answer has to be queued before the open, because the alert comes up while the
        // opening runs. The row that fails to open expects no alert, so it queues none.
        if (!c.title.isEmpty())
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        QString error;
        CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
        // A failed open speaks through the error string alone: the number of alerts has to be the
        // same as before.
        if (c.title.isEmpty()) {
            EXPECT_FALSE(document);
            EXPECT_TRUE(error.contains(c.text)) << str(error);
            EXPECT_EQ(CBModalRunner::shared().waits().size(), told);
            continue;
        }
        ASSERT_TRUE(document) << str(error);
        // The alert may come at any point of the opening, so the count below is taken only once
        // the opening has ended.
        processEventsUntil([document] { return document->hasFinishedOpening(); });
        QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(told);
        ASSERT_EQ(waits.size(), 1);
        EXPECT_EQ(waits[0].title, c.title.arg(QFileInfo(package).fileName()));
        EXPECT_TRUE(waits[0].text.contains(c.text)) << str(waits[0].text);

        // Usable: it browses and saves.
        QStringList titles;
        for (CBCollectible* album : document->allRootObjects())
            titles.append(album->Title());
        titles.sort();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
        newAlbum(document->managedObjectContext(), QStringLiteral("Added"));
        EXPECT_TRUE(document->saveDocument());
        // The word in the alert's title picks the rows with damaged preferences. In the "Images"
        // row the preferences are intact, and these expectations would not hold.
        if (waits[0].title.contains(QStringLiteral("settings"))) {
            // No document level: reads fall back to the user defaults, writes change nothing.
            defaults().setObject(QStringLiteral("from defaults"), QStringLiteral("kSomeKey"));
            document->setPreference(QStringLiteral("ignored"), QStringLiteral("kSomeKey"));
            EXPECT_EQ(document->preferenceForKey(QStringLiteral("kSomeKey")).toString(), QStringLiteral("from defaults"));
            EXPECT_EQ(document->documentPreferences(), nullptr);
            EXPECT_FALSE(document->savePreferencesToFile());
        }
        document->close();
        // The titles are read from the store after the close, which shows that the added album
        // reached the disk and not just the context.
        EXPECT_TRUE(storedTitles(package).contains(QStringLiteral("Added")));

        // Opened again in the same run: nothing more is told.
        CBDocument* again = open(package);
        ASSERT_TRUE(again);
        // told + 1 is the single alert of the first opening. The damage is still in place, as the
        // last check of the loop shows, so the second opening meets it again and stays silent.
        EXPECT_EQ(CBModalRunner::shared().waits().size(), told + 1);
        again->close();
        EXPECT_EQ(state(damaged), before);
    }
    EXPECT_EQ(readBytes(decoy), QByteArray("outside every package"));
}

// Each key the open stamps, absent or present beforehand.
TEST_F(CBDocumentTest, OpeningStampsVersionsAndSyncKeysAndKeepsExistingSyncValues)
{
    struct Case
    {
        const char* name;
        QVariantMap preferences;
        bool shouldMigrate;
        // Null when the preferences held no database version before the open, otherwise that
        // version as it was before the new stamp replaced it.
        QString prevDBVersion;
        qlonglong updateCount; // after the open
        QString guid;          // after the open; empty: a new one
    };
    const QVariantMap base{{kPreferencesAutoIncrementIndexNumber, true}, {kCheckForOldSearchStrings, true}};
    // Copies the base map and inserts the entries into the copy, so the rows share the base keys
    // without changing each other.
    auto with = [&](std::initializer_list<std::pair<QString, QVariant>> entries) {
        QVariantMap map = base;
        for (const auto& [key, value] : entries)
            map.insert(key, value);
        return map;
    };
    // Only the row already stamped "8" needs no migration. A missing version counts as needing
    // one, also when an application version is present: the last row gives true together with a
    // null previous version.
    const Case cases[] = {
        {"nothing stamped yet", base, true, QString(), -1, QString()},
        {"older store version", with({{kPreferencesDatabaseVersion, QStringLiteral("7")}}), true, QStringLiteral("7"), -1, QString()},
        {"current version, synced before",
         with({{kPreferencesDatabaseVersion, QStringLiteral("8")},
               {kSyncPersistLastUpdateCount, qlonglong(42)},
               {kSyncPersistDBGUID, QStringLiteral("GUID-OF-THE-COLLECTION")}}),
         false, QStringLiteral("8"), 42, QStringLiteral("GUID-OF-THE-COLLECTION")},
        {"old application version only", with({{kPreferencesApplicationVersion, QStringLiteral("0.1")}}), true, QString(), -1,
         QString()},
    };
    // This is a setting of the whole process, given a known value so that the stamp can be
    // compared exactly, and emptied again after the loop.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4.5"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageContents contents;
        contents.preferences = c.preferences;
        const QString package = makePackage(QString::fromLatin1(c.name) + QStringLiteral(".qdbx"), contents);
        CBDocument* document = open(package);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->shouldMigrate(), c.shouldMigrate);
        EXPECT_EQ(document->prevDBVersion(), c.prevDBVersion);
        // Comparing two QStrings treats null and empty as equal, so the line above cannot tell "no
        // version was stored" from "an empty one was stored". This one does.
        EXPECT_EQ(document->prevDBVersion().isNull(), c.prevDBVersion.isNull());
        // Read while the document is still open, so the stamps must have been written by the
        // opening itself and not by a save or the close.
        const QVariantMap stamped = preferencesOnDisk(package);
        EXPECT_EQ(stamped.value(kPreferencesDatabaseVersion).toString(), QStringLiteral("8"));
        EXPECT_EQ(stamped.value(kPreferencesApplicationVersion).toString(), QStringLiteral("3.4.5"));
        EXPECT_EQ(stamped.value(kSyncPersistLastUpdateCount).toLongLong(), c.updateCount);
        const QString guid = stamped.value(kSyncPersistDBGUID).toString();
        // A new identifier is random, so only its length of 32 characters can be checked. One that
        // was already stored must come through unchanged, or the collection would lose its
        // identity for syncing.
        if (c.guid.isEmpty())
            EXPECT_EQ(guid.size(), 32) << str(guid);
        else
            EXPECT_EQ(guid, c.guid);
        document->close();
    }
    QCoreApplication::setApplicationVersion(QString());
}

// The list font a collection keeps in its application preferences becomes the program's when the
// collection opens: the name alone, or the font of that name and size.
TEST_F(CBDocumentTest, OpeningAppliesTheListFontOfTheCollection)
{
    CBApplication* application = CBApplication::sharedApplication();
    // The font and its name belong to the shared application and are kept here, to start every
    // case from the same state and to restore them at the end.
    const QFont initial = application->defaultFont();
    const QString initialName = application->defaultFontName();
    // Picks a family other than the current one, so that a change can be seen: an initial "Serif"
    // gives "Monospace", anything else gives "Serif".
    const QString family = initial.family() == QLatin1String("Serif") ? QStringLiteral("Monospace") : QStringLiteral("Serif");
    struct Case
    {
        const char* name;
        QVariant size;
        double expectedSize; // 0: the size stays
    };
    // Without a size only the font's name changes and the font itself has to stay equal to the
    // initial one. 17.5 has an exact binary form, so it can be compared with plain equality after
    // its trip through the preferences.
    const Case cases[] = {{"name only", QVariant(), 0}, {"name and size", 17.5, 17.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        application->setDefaultFont(initial);
        application->setDefaultFontName(initialName);
        PackageContents contents;
        contents.preferences->insert(kCBPreferencesFontName, family);
        if (c.size.isValid())
            contents.preferences->insert(kCBPreferencesFontPointSize, c.size);
        CBDocument* document = open(makePackage(QString::fromLatin1(c.name) + QStringLiteral(".qdbx"), contents));
        ASSERT_TRUE(document);
        EXPECT_EQ(application->defaultFontName(), family);
        if (c.expectedSize > 0) {
            EXPECT_EQ(application->defaultFont().family(), family);
            EXPECT_EQ(application->defaultFont().pointSizeF(), c.expectedSize);
        } else {
            EXPECT_EQ(application->defaultFont(), initial);
        }
        document->close();
    }
    application->setDefaultFont(initial);
    application->setDefaultFontName(initialName);
}

TEST_F(CBDocumentTest, AnEditSavedAndClosedIsThereWhenTheCollectionOpensAgain)
{
    const QString package = makePackage(QStringLiteral("Edited.qdbx"));
    QDir(package + QStringLiteral("/Images")).removeRecursively();
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->theCollectionString(), QStringLiteral("Collection - Edited.qdbx"));
    albumTitled(document, QStringLiteral("Blue Hour"))->setTitle(QStringLiteral("Blue Hour (Remastered)"));
    EXPECT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(document->saveDocument());
    EXPECT_FALSE(document->isDocumentEdited());
    // A save makes the image folder when it is missing.
    EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Images")).isDir());
    const QString guid = document->preferenceForKey(kSyncPersistDBGUID).toString();
    document->close();
    EXPECT_TRUE(controller().documents().isEmpty());

    EXPECT_EQ(storedTitles(package), (QStringList{QStringLiteral("Blue Hour (Remastered)"), QStringLiteral("Kind of Green")}));
    document = open(package);
    ASSERT_TRUE(document);
    EXPECT_TRUE(albumTitled(document, QStringLiteral("Blue Hour (Remastered)")));
    // The first opening stamped the current database version, so the second has nothing to
    // migrate, and the sync identifier remains the one given then.
    EXPECT_FALSE(document->shouldMigrate());
    EXPECT_EQ(document->preferenceForKey(kSyncPersistDBGUID).toString(), guid);
}

TEST_F(CBDocumentTest, AStoreOfAnOlderModelVersionIsMigratedOnOpening)
{
    PackageContents contents;
    contents.preferences->insert(kPreferencesDatabaseVersion, QStringLiteral("7"));
    const QString package = makePackage(QStringLiteral("Older.qdbx"), contents);
    // The older version is written in two places: the preferences give shouldMigrate and
    // prevDBVersion, while the store's metadata gives the version the store file itself carries.
    // Setting only one would leave the two disagreeing.
    ASSERT_TRUE(setStoreVersion(package + QStringLiteral("/Music_data"), 7, QStringLiteral("Music 7")));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->shouldMigrate());
    EXPECT_EQ(document->prevDBVersion(), QStringLiteral("7"));
    EXPECT_EQ(document->allRootObjects().size(), 2);
    // Looks at the metadata on disk with the document still open: the migration has to raise the
    // store's own version number, not only the stamp in the preferences.
    EXPECT_EQ(CBPersistentStoreCoordinator::metadataForPersistentStore(package + QStringLiteral("/Music_data"))
                  .value(QStringLiteral("versionNumber"))
                  .toInt(),
              CBMusicModel::kVersionNumber);
    EXPECT_EQ(preferencesOnDisk(package).value(kPreferencesDatabaseVersion).toString(), QStringLiteral("8"));
}

TEST_F(CBDocumentTest, DeletedIdentitiesSurviveReopeningUntilASyncConfirmsThem)
{
    const QString package = makePackage(QStringLiteral("Deleted.qdbx"));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    document->addDeletedCollectible(QStringLiteral("AAA"));
    document->addDeletedCollectible(QStringLiteral("BBB"));
    // No sync ran before the collection closed.
    document->close();

    document = open(package);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->deletedCollectibles(), (QStringList{QStringLiteral("AAA"), QStringLiteral("BBB")}));
    // Reverting reads the list again without repeating it.
    ASSERT_TRUE(document->revertToContentsOfURL(document->fileURL(), document->fileType()));
    // The two identities are already in memory when the revert reads them, so a reader that
    // appended without clearing would give 4 here.
    EXPECT_EQ(document->deletedCollectiblesCount(), 2);

    // The sync confirmed AAA.
    document->setDeletedCollectibles({QStringLiteral("BBB")});
    // The stored list has to be replaced and not added to: after the next opening AAA must be gone
    // and BBB alone remain.
    document->saveDeletedCollectibles();
    document->savePreferencesToFile();
    document->close();
    document = open(package);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->deletedCollectibles(), QStringList{QStringLiteral("BBB")});
}

TEST_F(CBDocumentTest, RevertForgetsUnsavedChangesAndMovingRepointsTheStore)
{
    const QString package = makePackage(QStringLiteral("Revert.qdbx"));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    albumTitled(document, QStringLiteral("Kind of Green"))->setTitle(QStringLiteral("Unsaved"));
    // Reverting to the document's own URL and type throws away the edit in memory and goes back to
    // what the store holds, which is why the old title is found again.
    ASSERT_TRUE(document->revertToContentsOfURL(document->fileURL(), document->fileType()));
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(albumTitled(document, QStringLiteral("Kind of Green")));
    EXPECT_FALSE(albumTitled(document, QStringLiteral("Unsaved")));

    // Someone moved the package: the document follows, and saves reach the new place.
    const QString moved = path(QStringLiteral("Moved.qdbx"));
    // The folder is renamed on disk while the document is open. The document learns of it only
    // through setFileURL, which must also point the coordinator at the store in the new place, or
    // the next save would miss it.
    ASSERT_TRUE(QDir().rename(package, moved));
    document->setFileURL(QUrl::fromLocalFile(moved));
    EXPECT_EQ(document->persistentStoreCoordinator()->storePath(), moved + QStringLiteral("/Music_data"));
    albumTitled(document, QStringLiteral("Kind of Green"))->setTitle(QStringLiteral("Saved after the move"));
    ASSERT_TRUE(document->saveDocument());
    document->close();
    EXPECT_EQ(storedTitles(moved), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Saved after the move")}));
}

// ---- The all-collectibles controller ----

// Opening reads no album and the first count is a COUNT; once prepared, the controller follows
// saves, deletions and merged saves of other contexts, and a revert.
TEST_F(CBDocumentTest, TheAllCollectiblesControllerCountsFirstThenFollowsTheCollection)
{
    // The document's own opening steps, without the main window (whose folder tree reads the
    // albums it shows).
    const std::shared_ptr<CBMusicDocument> shown = openAs<CBMusicDocument>(makePackage(QStringLiteral("Root.qdbx")), true);
    // The shared pointer owns the document; this plain pointer only serves the helpers and is
    // valid as long as the owner lives.
    CBDocument* document = shown.get();
    processEventsUntil([document] { return document->hasFinishedOpening(); });
    ASSERT_TRUE(document->hasFinishedOpening());
    CBEntityArrayController* albums = document->allRootObjectsController();
    ASSERT_TRUE(albums);
    EXPECT_EQ(albums->managedObjectContext(), document->managedObjectContext());
    EXPECT_EQ(albums->entityName(), QStringLiteral("Album"));
    // The order of these checks matters. The count comes first and must leave the content
    // unprepared and the context without albums; rootTitles then asks for the objects and prepares
    // the controller, after which this state cannot be seen again.
    EXPECT_EQ(albumsRead(document), 0);
    EXPECT_EQ(albums->arrangedObjectsCount(), 2);
    EXPECT_FALSE(albums->isContentPrepared());
    EXPECT_EQ(albumsRead(document), 0);
    EXPECT_EQ(rootTitles(document), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    EXPECT_TRUE(albums->isContentPrepared());

    CBManagedObjectContext* context = document->managedObjectContext();
    newAlbum(context, QStringLiteral("Waltz for Debby"));
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(rootTitles(document), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green"),
                                                 QStringLiteral("Waltz for Debby")}));

    context->deleteObject(albumTitled(document, QStringLiteral("Blue Hour")));
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(rootTitles(document), (QStringList{QStringLiteral("Kind of Green"), QStringLiteral("Waltz for Debby")}));

    // Another context saves; the main context merges its save.
    std::unique_ptr<CBManagedObjectContext> other = document->managedObjectContextFromMainStore();
    newAlbum(other.get(), QStringLiteral("Moanin'"));
    CBNotification saved;
    // Observing with the other context as sender keeps saves of the main context out. The
    // notification is copied to a local because the merge needs it after the callback has ended,
    // and the observer is removed so that the lambda cannot outlive the locals it refers to.
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        CBManagedObjectContextDidSaveNotification, other.get(), [&](const CBNotification& n) { saved = n; });
    QString error;
    EXPECT_TRUE(other->save(&error)) << str(error);
    CBNotificationCenter::defaultCenter().removeObserver(token);
    context->mergeChangesFromContextDidSaveNotification(saved);
    EXPECT_EQ(rootTitles(document), (QStringList{QStringLiteral("Kind of Green"), QStringLiteral("Moanin'"),
                                                 QStringLiteral("Waltz for Debby")}));

    // The revert destroys every object of the context: the controller fetches the stored ones.
    newAlbum(context, QStringLiteral("Unsaved"));
    // Lets the controller see the unsaved insertion without a save: three stored albums and this
    // one make 4. The revert then has something to take away again.
    context->processPendingChanges();
    EXPECT_EQ(albums->arrangedObjectsCount(), 4);
    ASSERT_TRUE(document->revertToContentsOfURL(document->fileURL(), document->fileType()));
    EXPECT_EQ(rootTitles(document), (QStringList{QStringLiteral("Kind of Green"), QStringLiteral("Moanin'"),
                                                 QStringLiteral("Waltz for Debby")}));
}

// Readers that reach the controller by key path: the music delegate's link list is the discs of
// the document's albums, album after album.
TEST_F(CBDocumentTest, TheAllCollectiblesControllerAnswersByKeyPath)
{
    CBDocument* document = open(makePackage(QStringLiteral("Keys.qdbx")));
    ASSERT_TRUE(document);
    CBManagedObjectContext* context = document->managedObjectContext();
    QList<CBDisc*> discs;
    // The discs are collected in the order Blue Hour, Kind of Green. The link list is compared
    // with this list element by element, so the two titles cannot be swapped here.
    for (const QString& title : {QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}) {
        CBAlbum* album = albumTitled(document, title);
        ASSERT_TRUE(album);
        auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context));
        ASSERT_TRUE(disc);
        album->addDiscsObject(disc);
        discs.append(disc);
    }
    context->processPendingChanges();

    QList<CBObject*> arranged;
    // Along a key path the objects arrive wrapped in variants. They are unwrapped to pointers, so
    // the comparison shows that the very same objects come back, in the same order.
    for (const QVariant& value :
         document->valueForKeyPath(QStringLiteral("allRootObjectsController.arrangedObjects")).toList())
        arranged.append(CBObjectFromVariant(value));
    EXPECT_EQ(arranged, document->allRootObjectsController()->arrangedObjects());
    ASSERT_EQ(arranged.size(), 2);
    // In the arranged order (store order: Blue Hour first).
    EXPECT_EQ(delegate.getLinkObjects(document), discs);
}

// ---- Save as ----

TEST_F(CBDocumentTest, SaveAsOntoItsOwnPathChangesNothing)
{
    const QString package = makePackage(QStringLiteral("Same.qdbx"));
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    albumTitled(document, QStringLiteral("Blue Hour"))->setTitle(QStringLiteral("Unsaved"));
    // Taken after the edit and before the save, so it holds the package with its old title. An
    // equal snapshot afterwards shows that the edit was not written.
    const auto before = snapshot(package);
    QString error;
    // The trailing slash makes the URL differ in text from the one opened while naming the same
    // package, so the document has to compare paths and not strings.
    EXPECT_TRUE(document->writeSafelyToURL(QUrl::fromLocalFile(package + QStringLiteral("/")), document->fileType(),
                                           CBSaveOperation::SaveAs, &error))
        << str(error);
    EXPECT_EQ(snapshot(package), before);
    EXPECT_TRUE(document->isDocumentEdited());
    // Hidden entries are listed too, so a working folder left under a dotted name would also show
    // up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Same.qdbx")});
}

TEST_F(CBDocumentTest, SaveAsCarriesTheStoreEveryItemAndTheUnsavedEditsAndLeavesTheOldPackageAlone)
{
    PackageContents contents;
    contents.otherItems.insert(QStringLiteral("Extra/inside.txt"), "a folder of its own");
    const QString package = makePackage(QStringLiteral("Old.qdbx"), contents);
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    albumTitled(document, QStringLiteral("Blue Hour"))->setTitle(QStringLiteral("Edited, never saved"));
    const auto oldBefore = snapshot(package);

    // Covers both kinds of target: the first does not exist, the second is a complete package that
    // has to be replaced. The second pass starts from the copy made by the first.
    for (const char* target : {"New.qdbx", "Replaced.qdbx"}) {
        SCOPED_TRACE(target);
        const QString copy = path(QString::fromLatin1(target));
        if (QString::fromLatin1(target) == QStringLiteral("Replaced.qdbx")) {
            // A package with its own album and its own extra file. Neither may be found after the
            // save, which tells replacing the target from merging into it.
            PackageContents stranger;
            stranger.albumTitles = {QStringLiteral("Stranger")};
            stranger.otherItems = {{QStringLiteral("stranger.txt"), "of the package replaced"}};
            makePackage(QStringLiteral("Replaced.qdbx"), stranger);
        }
        QString error;
        ASSERT_TRUE(document->writeSafelyToURL(QUrl::fromLocalFile(copy), document->fileType(), CBSaveOperation::SaveAs, &error))
            << str(error);
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(document->persistentStoreCoordinator()->storePath(), copy + QStringLiteral("/Music_data"));
        EXPECT_EQ(storedTitles(copy), (QStringList{QStringLiteral("Edited, never saved"), QStringLiteral("Kind of Green")}));
        // The copy is compared with the very first package in both passes. In the second one the
        // items have been copied twice and must still be the same byte for byte.
        for (const QString& item : {QStringLiteral("Images/cover.jpg"), QStringLiteral("preferences.plist"),
                                    QStringLiteral("notes.txt"), QStringLiteral("Extra/inside.txt")})
            EXPECT_EQ(readBytes(copy + QLatin1Char('/') + item), readBytes(package + QLatin1Char('/') + item)) << str(item);
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/stranger.txt")));
        // The document writes its next change into the copy's store.
        albumTitled(document, QStringLiteral("Kind of Green"))->setTitle(QStringLiteral("Kind of Blue"));
        ASSERT_TRUE(document->writeSafelyToURL(QUrl::fromLocalFile(copy), document->fileType(), CBSaveOperation::Save));
        EXPECT_EQ(storedTitles(copy), (QStringList{QStringLiteral("Edited, never saved"), QStringLiteral("Kind of Blue")}));
        // Puts the title back in memory without saving. The next pass expects "Kind of Green" in
        // its copy although the store it leaves holds "Kind of Blue", so it also proves once more
        // that unsaved edits are carried along.
        albumTitled(document, QStringLiteral("Kind of Blue"))->setTitle(QStringLiteral("Kind of Green"));
        document->setFileURL(QUrl::fromLocalFile(copy));
    }
    document->close();
    // Compared after the close, because closing could also write. Nothing done since the first
    // save as may have reached the package the document came from.
    EXPECT_EQ(snapshot(package), oldBefore);
    EXPECT_EQ(storedTitles(package), (QStringList{QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    // Nothing half-built is left beside the packages.
    for (const QString& name : QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << str(name);
}

TEST_F(CBDocumentTest, SaveAsThatFailsHalfWayLeavesAnExistingTargetAndTheDocumentAsTheyWere)
{
    const QString package = makePackage(QStringLiteral("Source.qdbx"));
    PackageContents existing;
    existing.albumTitles = {QStringLiteral("Already there")};
    const QString target = makePackage(QStringLiteral("Target.qdbx"), existing);
    const auto targetBefore = snapshot(target);
    CBDocument* document = open(package);
    ASSERT_TRUE(document);
    albumTitled(document, QStringLiteral("Blue Hour"))->setTitle(QStringLiteral("Unsaved"));

    for (const char* step : {"store", "contents", "context"}) {
        SCOPED_TRACE(step);
        const QString failing = QString::fromLatin1(step);
        // The hook is given the name of each step and stops the save by returning false. The name
        // is captured by value because the hook is held statically and outlives this pass of the
        // loop.
        CBDocument::setSaveStepHookForTesting([failing](const QString& now) { return now != failing; });
        QString error;
        // Made anew in each pass, so the warning found below belongs to this step and not to an
        // earlier one.
        CBWarningCatcher warnings;
        EXPECT_FALSE(document->writeSafelyToURL(QUrl::fromLocalFile(target), document->fileType(), CBSaveOperation::SaveAs, &error));
        EXPECT_TRUE(error.contains(failing)) << str(error);
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("Save error"))) << str(warnings.all());
        EXPECT_EQ(snapshot(target), targetBefore);
        // The document must still be attached to its own store after each failure, also when the
        // last step fails. Otherwise the next pass, and the ordinary save after the loop, would
        // work on the wrong package.
        EXPECT_EQ(document->persistentStoreCoordinator()->storePath(), package + QStringLiteral("/Music_data"));
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{QStringLiteral("Source.qdbx"), QStringLiteral("Target.qdbx")}));
    }
    // The hook is shared by all documents, so it has to be emptied before the save below and
    // before any later test.
    CBDocument::setSaveStepHookForTesting({});
    // Still on its own package, where its changes can be saved.
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(storedTitles(package), (QStringList{QStringLiteral("Kind of Green"), QStringLiteral("Unsaved")}));
    EXPECT_EQ(storedTitles(target), QStringList{QStringLiteral("Already there")});
}

// ---- Pre-load step and closing ----

// Pre-loads one entity; its hook holds the step on a latch until a close asks it to stop.
class LatchedDocument : public CBMusicDocument
{
public:
    // Tells the test that the step has begun, then holds it until a stop is asked for. The test
    // thread blocks while it waits for entered, so this runs on another thread. The members are
    // mutable because the method is const.
    std::optional<QStringList> entitiesToLoadToCache() const override
    {
        entered.release();
        // Nothing in the test releases stopAsked, so the acquire simply times out after 10 ms and
        // the stop flag is looked at again: a pause instead of a busy loop.
        while (!shouldStopPreloading())
            stopAsked.tryAcquire(1, 10);
        finishedStep = true;
        // The second name is a probe. Had the loading gone on past the stop request, it would have
        // reached an entity that does not exist, and the test looks for that name among the
        // warnings.
        return QStringList{QStringLiteral("Album"), QStringLiteral("NoSuchEntity")};
    }
    mutable QSemaphore entered;
    mutable QSemaphore stopAsked;
    // Written by the pre-load thread and read by the test thread, hence atomic. It is set just
    // before the return, so seeing it true after close shows that close waited for the step.
    mutable std::atomic<bool> finishedStep{false};
};

class ThrowingDocument : public CBMusicDocument
{
public:
    // Fails before naming any entity, to show that an exception on the pre-load step neither stops
    // the opening nor leaves close waiting.
    std::optional<QStringList> entitiesToLoadToCache() const override { throw std::runtime_error("pre-load failed"); }
};

TEST_F(CBDocumentTest, CloseWaitsForThePreloadStepHeldOnALatch)
{
    const QString package = makePackage(QStringLiteral("Latched.qdbx"));
    auto document = openAs<LatchedDocument>(package, true);
    // Waits up to 20 seconds for the step to begin. Without this the close could come before the
    // step had started, and the test would pass without having tested the waiting.
    ASSERT_TRUE(document->entered.tryAcquire(1, 20000));
    EXPECT_TRUE(document->isPreloading());
    // The lock's condition is 1 while the pre-load step is running; the document opened without a
    // window, in the next test, shows 0.
    EXPECT_EQ(document->closingLock().condition(), 1);
    EXPECT_TRUE(document->willContinueOpening());
    CBWarningCatcher warnings;
    // The held step ends only when it is asked to stop, so close has to ask first and wait
    // afterwards. The other way round both sides would wait forever.
    document->close();
    EXPECT_FALSE(document->willContinueOpening());
    // The step had finished before close went on.
    EXPECT_TRUE(document->finishedStep);
    EXPECT_FALSE(document->isPreloading());
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller().documents().isEmpty());
    // It stopped at the stop request, after the entity it was reading.
    EXPECT_FALSE(warnings.all().contains(QStringLiteral("NoSuchEntity"))) << str(warnings.all());
    // The end of the open is not run for a closed document.
    QCoreApplication::processEvents();
    EXPECT_FALSE(document->hasFinishedOpening());
}

TEST_F(CBDocumentTest, ADocumentWithoutWindowAndOneWhosePreloadThrowsCloseWithoutHanging)
{
    const QString package = makePackage(QStringLiteral("Plain.qdbx"));
    {
        auto windowless = openAs<CBMusicDocument>(package, false);
        // Opened without a window there is no pre-load step, so the lock stands at 0 and close has
        // nothing to wait for.
        EXPECT_EQ(windowless->closingLock().condition(), 0);
        windowless->close();
        EXPECT_TRUE(windowless->isClosed());
    }
    {
        CBWarningCatcher warnings;
        auto throwing = openAs<ThrowingDocument>(package, true);
        processEventsUntil([&] { return throwing->hasFinishedOpening(); });
        // The open goes on after the failed step.
        EXPECT_TRUE(throwing->hasFinishedOpening());
        EXPECT_TRUE(warnings.all().contains(QStringLiteral("pre-load failed"))) << str(warnings.all());
        EXPECT_TRUE(throwing->canCloseDocument());
        throwing->close();
        EXPECT_TRUE(throwing->isClosed());
    }
}

// The list font chosen with a collection open rebuilds its folder tree and is stored; the
// collection opened again takes it back, rebuilding its tree only once, at the end of the open.
// Before, the font was never stored, no tree was rebuilt, and the open asked the application for
// it by a name it did not answer.
TEST_F(CBDocumentTest, TheListFontIsStoredWithTheOpenCollectionAndComesBackWithIt)
{
    CBApplication* application = CBApplication::sharedApplication();
    const QFont initial = application->defaultFont();
    // Opens without display and then takes the window steps one by one, so that the counting
    // window exists before the opening ends. The pair keeps the document alive together with its
    // window; the window is null when the layout controller is of another class, which callers
    // check.
    const auto openWithWindow = [&](const QString& package) -> std::pair<std::shared_ptr<CBTreeCountingDocument>, CBTreeCountingWindow*> {
        auto document = openAs<CBTreeCountingDocument>(package, false);
        document->makeWindowControllers();
        document->showWindows();
        processEventsUntil([&] { return document->hasFinishedOpening(); });
        return {document, dynamic_cast<CBTreeCountingWindow*>(document->layoutController())};
    };

    // With nothing open the font is not stored.
    QFont unopened = initial;
    unopened.setPointSizeF(21);
    application->setDefaultFont(unopened);
    EXPECT_EQ(application->defaultFont(), unopened);
    EXPECT_FALSE(defaults().objectForKey(kCBPreferencesFontName).isValid());
    EXPECT_FALSE(defaults().objectForKey(kCBPreferencesFontPointSize).isValid());

    const QString package = makePackage(QStringLiteral("Fonts.qdbx"));
    auto [document, window] = openWithWindow(package);
    ASSERT_TRUE(window);
    ASSERT_TRUE(document->hasFinishedOpening());
    EXPECT_EQ(window->reloads, 1); // the open's own rebuild

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSizeF(17.5);
    application->setDefaultFont(chosen);
    // One rebuild from the opening and one from the new font make 2.
    EXPECT_EQ(window->reloads, 2);
    EXPECT_EQ(defaults().stringForKey(kCBPreferencesFontName), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(defaults().doubleForKey(kCBPreferencesFontPointSize), 17.5);
    // The font already set does nothing, not even a rebuild.
    application->setDefaultFont(chosen);
    EXPECT_EQ(window->reloads, 2);
    document->close();

    // The collection is closed by now, so going back to the initial font must leave the stored one
    // alone. It also makes sure that the font found after the next opening came from storage and
    // not from the application's memory.
    application->setDefaultFont(initial);
    EXPECT_EQ(defaults().stringForKey(kCBPreferencesFontName), QStringLiteral("DejaVu Serif"));
    auto [again, againWindow] = openWithWindow(package);
    ASSERT_TRUE(againWindow);
    EXPECT_EQ(application->defaultFont().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(application->defaultFont().pointSizeF(), 17.5);
    EXPECT_EQ(application->defaultFontName(), QStringLiteral("DejaVu Serif"));
    // This is a new window whose count began at 0. Taking back the stored font during the opening
    // must not add a rebuild of its own to the one at the end.
    EXPECT_EQ(againWindow->reloads, 1);
    again->close();
    application->setDefaultFont(initial);
}

TEST_F(CBDocumentTest, CanCloseAsksToSaveAnEditedCollection)
{
    struct Case
    {
        int answer;
        bool canClose;
        // The title expected in the store after the close. The edit renames "Blue Hour" to
        // "Saved", so the old title means that nothing was written.
        const char* stored;
    };
    const Case cases[] = {
        {CBAlertFirstButtonReturn, true, "Saved"},  // Save
        {CBAlertSecondButtonReturn, false, "Blue Hour"}, // Cancel
        {CBAlertThirdButtonReturn, true, "Blue Hour"},   // Don't Save
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const QString package = makePackage(QStringLiteral("Ask%1.qdbx").arg(c.answer));
        CBDocument* document = open(package);
        ASSERT_TRUE(document);
        EXPECT_TRUE(document->canCloseDocument()); // nothing to save: no question
        albumTitled(document, QStringLiteral("Blue Hour"))->setTitle(QStringLiteral("Saved"));
        // Queued only after the unedited check above, which must not use up an answer, and before
        // the question it is meant for.
        CBModalRunner::shared().answerAlert(c.answer);
        EXPECT_EQ(document->canCloseDocument(), c.canClose);
        // Called in every row, also after Cancel. Close itself neither asks nor saves, so the
        // Cancel row still finds the old title in its store.
        document->close();
        EXPECT_TRUE(storedTitles(package).contains(QString::fromLatin1(c.stored)));
    }
}

// ---- Package helpers ----

TEST_F(CBDocumentTest, CreateDirectoryRefusesShortPathsAndPathsUnderAFile)
{
    // An ordinary file stands where the refused paths would need a folder, once as the direct
    // parent and once two levels up.
    writeFile(path(QStringLiteral("file")), "x");
    const struct
    {
        QString path;
        bool made;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("/"), false},
        {path(QStringLiteral("file/below")), false},
        {path(QStringLiteral("file/below/deeper")), false},
        {path(QStringLiteral("a/b/c")), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBDocument::createDirectory(c.path), c.made) << str(c.path);
        if (c.made)
            EXPECT_TRUE(QFileInfo(c.path).isDir()) << str(c.path);
    }
}

TEST_F(CBDocumentTest, TheMusicDocumentNamesItsStoreAndVersions)
{
    // Built directly and never opened: names and versions have to be answered without a package or
    // a store.
    auto document = std::make_shared<CBMusicDocument>();
    EXPECT_EQ(document->databaseName(), QStringLiteral("Music"));
    EXPECT_EQ(document->databaseClass(), QStringLiteral("CBMusicDocument"));
    EXPECT_EQ(document->getUDFDBVersion(), 6);
    EXPECT_EQ(document->storeFileName(), QStringLiteral("Music_data"));
    EXPECT_EQ(document->bundleDatabaseVersion(), QString::number(CBMusicModel::kVersionNumber));
    // The migration tests use 7 as the older version, so the current number has to stay above it
    // for them to migrate anything. They also expect the text "8" after an open and need changing
    // when the model version is raised.
    EXPECT_GT(document->bundleDatabaseVersion().toInt(), 7);
    // An empty path gives an empty URL, not one made of the bare store name.
    EXPECT_EQ(document->documentStoreURLFromPath(QString()), QUrl());
    EXPECT_EQ(document->outlineViewType(), QStringLiteral("items"));
    EXPECT_FALSE(document->undoManager()->isUndoRegistrationEnabled());
    // The base class leaves the database name to its subclasses and raises when asked for it. The
    // failure line is reached only if no exception comes, and an exception of another type passes
    // this catch and fails the test as well.
    try {
        CBDocument base;
        (void)base.databaseName();
        ADD_FAILURE() << "databaseName did not raise";
    } catch (const CBException& exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("AbstractMethod"));
        EXPECT_TRUE(exception.reason().contains(QStringLiteral("-[CBDocument databaseName]")));
    }
}

} // namespace
