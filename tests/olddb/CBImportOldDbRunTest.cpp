// The conversion window run as a person runs it, over a real collection: the file chosen in the
// open panel, the albums converted one a turn behind the progress sheet, the save and the closing
// message. A cancel part-way, the same file twice, the next index number, an unreadable file, a
// failed save, a step that throws, and the window reached from the launch offer's "Yes".

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBFailingDiskSync.h"
#include "CBOldArchiveWriter.h"
#include "CBStoreDump.h"
#include "CBTestPaths.h"
#include "formatwindows/CBImportOldDbController.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "olddb/CBOldDatabaseConversion.h"
#include "olddb/CBOldRecords.h"
#include "platform/CBWholeFile.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBStoreSQLite.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <QTimeZone>

#include <sys/stat.h>

namespace CBImportOldDbRunTestParts {

// Builds a small old album: one disc holding one track. The hash comes from the number alone, so
// two albums made with the same number carry the same old hash, which the test of importing twice
// relies on. The index stays 0 unless it is given.
std::shared_ptr<CBOldAlbum> oldAlbum(int number, uint32_t index = 0)
{
    auto album = std::make_shared<CBOldAlbum>(0);
    album->mTitle = QStringLiteral("Album %1").arg(number);
    album->index = index;
    album->mRating = -1;
    album->mInCollection = 1;
    album->mConnectHash = QStringLiteral("old-hash-%1").arg(number);
    auto track = std::make_shared<CBOldTrack>(0);
    track->mTitle = QStringLiteral("Track of %1").arg(number);
    track->mLength = 200;
    auto disc = std::make_shared<CBOldDisc>(0);
    disc->setMItems({track});
    album->setMItems({disc});
    return album;
}

// Numbers run from 1 and serve as the index too, so oldAlbums(3) gives "Album 1" to "Album 3" with
// indexes 1 to 3. The tests below expect these titles.
QList<std::shared_ptr<CBOldAlbum>> oldAlbums(int count)
{
    QList<std::shared_ptr<CBOldAlbum>> albums;
    for (int i = 1; i <= count; ++i)
        albums.append(oldAlbum(i, uint32_t(i)));
    return albums;
}

// Holds one open, empty collection and at most one conversion window for each test. Modal windows,
// panels and alerts are answered from a queue in runner(), so a test has to queue its answers
// before it starts the step that shows them.
class CBImportOldDbRunTest : public CBSettingsSession
{
public:
    void SetUp() override
    {
        // A fatal failure inside beginSession would return from that function alone; the macro
        // makes SetUp stop as well, before a collection is opened in a session that was not set
        // up.
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true}));
        QString error;
        document = CBOpenEmptyCollection(folder.filePath(QStringLiteral("Target.musiclib")), &error);
        ASSERT_TRUE(document) << error.toStdString();
    }

    // The order matters. Both hooks are static and would otherwise reach into the next test. The
    // window goes before the document, to which it was given a plain pointer, and the session ends
    // when no document is left.
    void TearDown() override
    {
        CBImportOldDbController::setHoldForTesting({});
        CBPersistentStoreCoordinator::setConnectionHookForTesting({});
        importer.reset();
        closeDocuments();
        document.reset();
        endSession();
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a
        // value. A failed write is recorded and the path is still returned.
        EXPECT_TRUE(CBWholeFile::write(path, bytes));
        return path;
    }

    QString writeOldCollection(const QString& name, const QList<std::shared_ptr<CBOldAlbum>>& albums)
    {
        CBOldArchiveWriter writer;
        return writeFile(name, writer.archive(albums));
    }

    void openWindow()
    {
        // Ownership moves from the returned pointer to importer, narrowed to the controller's own
        // type. With a null result the ASSERT below ends this function before the window is used.
        importer.reset(dynamic_cast<CBImportOldDbController*>(
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBImportOldDbController")).release()));
        ASSERT_TRUE(importer);
        // The document is set before the window is loaded, so it is known by the time the controls
        // exist.
        importer->setRootDocument(document.get());
        importer->loadWindow();
        importer->window()->show();
    }

    // The answers a whole run needs: the progress sheet (held until the albums are done), the
    // ending sheet and the closing alert.
    static void answerRun(CBImportOldDbController* running, bool ending = true)
    {
        // This runs while the progress sheet is up. Processing events lets the albums be converted
        // turn by turn; returning at once would answer the sheet while albums are still waiting.
        runner().answerWindow([running](QWidget*) {
            processEventsUntil([running] { return !running->isImporting() || running->progressWindow()->isHidden(); });
            return CBModalResponseCancelled;
        });
        // A run stopped by an exception shows no ending sheet. An answer queued for it would be
        // left over, so such a test passes false.
        if (ending)
            runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });
        runner().answerAlert(CBAlertFirstButtonReturn);
    }

    // Runs the file through the window as Import does; answers the closing alert's text (empty
    // when none came).
    QString runImport(const QString& path, bool ending = true)
    {
        // A window the test has already opened is kept, with the choices made in it. After
        // importer.reset() a new one is opened here.
        if (!importer)
            openWindow();
        importer->setOldDbFilePath(path);
        CBImportOldDbController* running = importer.get();
        // Queued before startImport, because the progress sheet may ask for its answer during that
        // call.
        answerRun(running, ending);
        importer->startImport();
        // startImport returns before the albums are done; the rest of the run needs the event
        // loop. The sheets still pending are delivered afterwards, so that the closing alert is
        // recorded before its text is read.
        processEventsUntil([running] { return running->isFinished(); });
        runner().deliverPendingSheets();
        return closingText();
    }

    // The last alert with the title wins, since the runner keeps the waits of earlier runs in the
    // same test. The failure messages have titles of their own, so an empty answer for the default
    // title means that no success was reported.
    static QString closingText(const QString& title = QStringLiteral("Items Imported"))
    {
        QString text;
        for (const CBModalWait& wait : runner().waits())
            if (wait.kind == CBModalWaitKind::Alert && wait.title == title)
                text = wait.text;
        return text;
    }

    QList<CBAlbum*> storedAlbums() const
    {
        QList<CBAlbum*> albums;
        for (CBManagedObject* object : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))))
            if (auto* album = dynamic_cast<CBAlbum*>(object))
                albums.append(album);
        return albums;
    }

    // Sorted because the fetch asks for no order. The order is that of text, so "Album 10" would
    // come before "Album 2".
    QStringList storedTitles() const
    {
        QStringList titles;
        for (CBAlbum* album : storedAlbums())
            titles.append(album->Title());
        titles.sort();
        return titles;
    }

    std::shared_ptr<CBMusicDocument> document;
    // Null until openWindow() runs. Tests reset it to start again with a fresh window.
    std::unique_ptr<CBImportOldDbController> importer;
};

TEST_F(CBImportOldDbRunTest, EveryAlbumIsConvertedSavedAndCounted)
{
    const QString path = writeOldCollection(QStringLiteral("Three.qdb"), oldAlbums(3));
    EXPECT_EQ(runImport(path), QStringLiteral("3 items updated successfully."));
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("Album 1"), QStringLiteral("Album 2"), QStringLiteral("Album 3")}));
    EXPECT_FALSE(context()->hasChanges()) << "saved";
    EXPECT_EQ(importer->allItemsValue(), QStringLiteral("Importing Albums: 3/3"));
    // The window closes by itself once the run has ended.
    EXPECT_FALSE(importer->window()->isVisible());
}

TEST_F(CBImportOldDbRunTest, OneAlbumIsOneItem)
{
    EXPECT_EQ(runImport(writeOldCollection(QStringLiteral("One.qdb"), oldAlbums(1))),
              QStringLiteral("1 item updated successfully."));
}

TEST_F(CBImportOldDbRunTest, CancelAfterThreeOfTenKeepsTheThree)
{
    const QString path = writeOldCollection(QStringLiteral("Ten.qdb"), oldAlbums(10));
    openWindow();
    CBImportOldDbController* running = importer.get();
    // The run asks this hook as it goes. At index 3 three albums are done and the fourth has not
    // begun. The check of shouldStop() keeps a second call at the same index from clicking again,
    // and the answer false lets the run go on.
    CBImportOldDbController::setHoldForTesting([running] {
        if (running->processAlbumIdx() == 3 && !running->shouldStop())
            running->progressWindow()->findChild<QAbstractButton*>(QStringLiteral("progressCancelButton"))->click();
        return false;
    });
    // A cancelled run still reports and saves what it has converted.
    EXPECT_EQ(runImport(path), QStringLiteral("3 items updated successfully."));
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("Album 1"), QStringLiteral("Album 2"), QStringLiteral("Album 3")}));
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(CBImportOldDbRunTest, AlbumsAreSavedAlongTheRunAndTheDiskSyncedAtItsEnd)
{
    // A save every few albums keeps any one turn of the loop short; they need not wait for the
    // disk until the run ends.
    const int perSave = CBOldDatabaseConversion::kAlbumsPerSave;
    const QString path = writeOldCollection(QStringLiteral("Many.qdb"), oldAlbums(perSave + 5));
    openWindow();
    CBImportOldDbController* running = importer.get();
    CBManagedObjectContext* target = context();
    // Stays -1 if the hook never meets the index, so the comparison below fails instead of passing
    // unnoticed. It also makes the hook measure once, however often it is asked at that index.
    qint64 storedMidway = -1;
    bool deferredMidway = false;
    CBImportOldDbController::setHoldForTesting([&, running, target] {
        if (running->processAlbumIdx() == perSave + 2 && storedMidway < 0) {
            // A second context sees what has been saved, not what the import's context still
            // holds. At index perSave + 2 that is the first batch of perSave albums.
            CBManagedObjectContext reader(document->persistentStoreCoordinator());
            storedMidway = reader.countForFetchRequest(CBFetchRequest(QStringLiteral("Album")));
            deferredMidway = target->defersDiskSync();
        }
        return false;
    });
    EXPECT_EQ(runImport(path), QStringLiteral("%1 items updated successfully.").arg(perSave + 5));
    EXPECT_EQ(storedMidway, perSave) << "the first batch saved, the two after it not yet";
    EXPECT_TRUE(deferredMidway);
    EXPECT_FALSE(context()->defersDiskSync()) << "the end puts the saves on the disk";
    // Counted through a fresh context again, so the last five albums must have been saved and not
    // just converted.
    CBManagedObjectContext reader(document->persistentStoreCoordinator());
    EXPECT_EQ(reader.countForFetchRequest(CBFetchRequest(QStringLiteral("Album"))), perSave + 5);
}

TEST_F(CBImportOldDbRunTest, ANewCollectionTakesTheAlbumsOrTheWindowClosesOnCancel)
{
    const QString path = writeOldCollection(QStringLiteral("New.qdb"), oldAlbums(2));
    const QString package = folder.filePath(QStringLiteral("Fresh"));

    // Cancelled: nothing converted, the window closes.
    openWindow();
    // Selection 1 puts the albums into a new collection, whose place is asked for in a panel. The
    // next answer cancels that panel.
    importer->setDatabaseSelection(1);
    importer->setOldDbFilePath(path);
    runner().answerPanelCancel();
    importer->startImport();
    // No events need to be processed: after the cancelled panel, the window is already closed when
    // startImport returns.
    EXPECT_FALSE(importer->window()->isVisible());
    EXPECT_TRUE(storedAlbums().isEmpty());
    EXPECT_EQ(CBApplication::sharedApplication()->mainWindowDocument(), document.get());

    // Chosen: the albums go into the new collection, which is the open one afterwards.
    importer.reset();
    openWindow();
    // The choice belongs to the window, so it has to be made again in the new one.
    importer->setDatabaseSelection(1);
    runner().answerPanel({package});
    EXPECT_EQ(runImport(path), QStringLiteral("2 items updated successfully."));
    CBDocument* made = CBApplication::sharedApplication()->mainWindowDocument();
    ASSERT_TRUE(made);
    // The import opened another document and made it the main one; the fixture's own collection is
    // no longer in front.
    EXPECT_NE(made, document.get());
    EXPECT_EQ(made->allRootObjects().size(), 2);
    EXPECT_FALSE(made->managedObjectContext()->hasChanges());
}

TEST_F(CBImportOldDbRunTest, CoversNamingADeviceOrAPipeDoNotHoldTheRun)
{
    const QString fifo = folder.filePath(QStringLiteral("front.fifo"));
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. Reading
    // /dev/zero never comes to an end. A conversion that read either as a cover would hang, so
    // reaching the closing message is the main part of this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QList<std::shared_ptr<CBOldAlbum>> albums = oldAlbums(2);
    albums[0]->mCoverFront = QStringLiteral("/dev/zero");
    albums[0]->mCoverBack = fifo;
    albums[1]->mCoverFront = fifo;
    EXPECT_EQ(runImport(writeOldCollection(QStringLiteral("Devices.qdb"), albums)), QStringLiteral("2 items updated successfully."));
    for (CBAlbum* album : storedAlbums()) {
        // The covers are dropped but their albums are kept and counted.
        EXPECT_EQ(album->FrontCover(), QString());
        EXPECT_EQ(album->BackCover(), QString());
    }
}

TEST_F(CBImportOldDbRunTest, TheSameFileTwiceSharesNoHash)
{
    const QString path = writeOldCollection(QStringLiteral("Twice.qdb"), oldAlbums(2));
    runImport(path);
    // Without this the second run would go through the window that has already finished.
    importer.reset();
    runImport(path);
    const QList<CBAlbum*> albums = storedAlbums();
    ASSERT_EQ(albums.size(), 4);
    QSet<QString> hashes;
    QSet<qint64> ids;
    for (CBAlbum* album : albums) {
        hashes.insert(album->ConnectHash());
        ids.insert(album->UniqueID());
    }
    // Both runs read "old-hash-1" and "old-hash-2". Four different hashes from four albums mean
    // that the second pair was given new ones, while an old hash still in the set shows that the
    // first run kept what the file said.
    EXPECT_EQ(hashes.size(), 4);
    EXPECT_EQ(ids.size(), 4);
    EXPECT_TRUE(hashes.contains(QStringLiteral("old-hash-1")));
}

TEST_F(CBImportOldDbRunTest, TheNextIndexNumberOnlyGrows)
{
    struct Case
    {
        const char* name;
        QList<uint32_t> indexes;
        int expectedNext;
    };
    // The collection starts at 50. The highest old index 120 moves the next number to 120 + 1 =
    // 121. With 49 the file would ask for 49 + 1 = 50, which is no more than the present value, so
    // it stays.
    const Case cases[] = {
        {"old indexes up to 120", {10, 120, 30}, 121},
        {"old indexes below 50", {10, 49, 3}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back for each case, because the first leaves 121 behind. Its albums do stay in the
        // collection, and the second case still expects 50, so the number follows the preference
        // and the file, not the albums already stored.
        document->setPreference(50, kPreferencesIndexNumber);
        QList<std::shared_ptr<CBOldAlbum>> albums;
        for (uint32_t index : c.indexes)
            albums.append(oldAlbum(int(index), index));
        importer.reset();
        runImport(writeOldCollection(QStringLiteral("Indexed.qdb"), albums));
        EXPECT_EQ(document->preferenceForKey(kPreferencesIndexNumber).toInt(), c.expectedNext);
    }
}

TEST_F(CBImportOldDbRunTest, AnUnreadableFileEndsInTheReadersAlertOnly)
{
    // Saved before the dump is taken, so the comparison at the end starts from a settled state.
    ASSERT_TRUE(document->saveDocument());
    const QString before = CBStoreDump::dump(context());
    const QString fifo = folder.filePath(QStringLiteral("pipe.qdb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Three ways to be unreadable: wrong content, no content, and a pipe on which a plain open for
    // reading would wait for ever.
    const QString paths[] = {writeFile(QStringLiteral("Garbage.qdb"), QByteArray("not an archive at all")),
                             writeFile(QStringLiteral("Empty.qdb"), QByteArray()), fifo};
    openWindow();
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // The runner's list grows through the loop; its length now marks where the waits of this
        // file begin.
        const qsizetype waits = runner().waits().size();
        importer->setOldDbFilePath(path);
        CBImportOldDbController* running = importer.get();
        runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });
        runner().answerAlert(CBAlertFirstButtonReturn);
        importer->startImport();
        runner().deliverPendingSheets();
        processEventsUntil([running] { return !running->isImporting(); });
        const QList<CBModalWait> seen = runner().waits().mid(waits);
        QStringList alerts;
        for (const CBModalWait& wait : seen)
            if (wait.kind == CBModalWaitKind::Alert)
                alerts.append(wait.title);
        // One alert and no other: neither a success message nor a second complaint may follow it.
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Opening collection failed")});
        EXPECT_TRUE(importer->window()->isVisible()) << "the user may choose another file";
    }
    // An empty difference means that none of the three attempts left a trace in the collection.
    EXPECT_EQ(CBStoreDump::difference(before, CBStoreDump::dump(context())), QString());
}

TEST_F(CBImportOldDbRunTest, AFailedSaveIsToldAndNotCounted)
{
    // Albums that need new pages of a store that may not grow: a full disk as SQLite meets it.
    QList<std::shared_ptr<CBOldAlbum>> albums = oldAlbums(2);
    // Notes of 262,144 characters can't fit into the free room of the existing pages, so saving
    // them has to make the file grow.
    for (const auto& album : albums)
        album->mNotes = QString(256 * 1024, QLatin1Char('n'));
    const QString path = writeOldCollection(QStringLiteral("Unsaved.qdb"), albums);
    // The hook limits a connection to the number of pages the store has now, so SQLite answers a
    // save that needs more as if the disk were full. Should the count not be readable, 1 does as
    // well, since SQLite does not lower the limit below the present size.
    CBPersistentStoreCoordinator::setConnectionHookForTesting([](CBSQLiteConnection& db) {
        auto pages = db.prepareOnce(QStringLiteral("PRAGMA page_count"));
        const qint64 count = pages && pages->step() == CBSQLiteStatement::Row ? pages->int64(0) : 1;
        db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(count));
    });
    const auto& coordinator = document->persistentStoreCoordinator();
    // Setting the same path opens the store again, which is what brings the hook to a new
    // connection. The limit belongs to the connection, so the second such call, after the hook is
    // cleared, lifts it.
    coordinator->setStorePath(coordinator->storePath());
    runImport(path);
    CBPersistentStoreCoordinator::setConnectionHookForTesting({});
    coordinator->setStorePath(coordinator->storePath());
    EXPECT_EQ(closingText(), QString()) << "no success message";
    EXPECT_TRUE(closingText(QStringLiteral("Saving the imported albums failed")).contains(QStringLiteral("could not be saved")));
    // The window closes after a failed save too, unlike after a file that could not be read.
    EXPECT_FALSE(importer->window()->isVisible());
}

TEST_F(CBImportOldDbRunTest, ARefusedClosingSyncIsToldAndNotCounted)
{
    // The saves along the run wait for no disk; when the one sync at its end fails, the albums
    // may not outlast a power cut, so no success is reported.
    // Armed after the save of the first batch, which began the re-opened store's log (a log's
    // first frames sync its header even then): the closing save only adds frames.
    const int perSave = CBOldDatabaseConversion::kAlbumsPerSave;
    // One album more than a batch: the first batch is saved along the run, and one album is left
    // for the closing save, whose sync is to fail.
    const QString path = writeOldCollection(QStringLiteral("Unsynced.qdb"), oldAlbums(perSave + 1));
    CBFailingDiskSync disk;
    const auto& coordinator = document->persistentStoreCoordinator();
    coordinator->setStorePath(coordinator->storePath());
    openWindow();
    CBImportOldDbController* running = importer.get();
    CBImportOldDbController::setHoldForTesting([&disk, running, perSave] {
        // Asked again and again, the hook keeps the failure off until the last album is done, so
        // the save of the first batch goes through.
        disk.arm(running->processAlbumIdx() == perSave + 1);
        return false;
    });
    runImport(path);
    disk.arm(false);
    // Shows that the failure was really met; without it the test could pass for some other reason.
    EXPECT_GE(disk.refused(), 1);
    EXPECT_EQ(closingText(), QString()) << "no success message";
    // The wording differs from the message for a full disk: here the albums were saved, but the
    // disk did not confirm them.
    EXPECT_TRUE(closingText(QStringLiteral("Saving the imported albums failed")).contains(QStringLiteral("could not be written to the disk")))
        << closingText(QStringLiteral("Saving the imported albums failed")).toStdString();
    // The store is opened again after the failure is switched off, so the fixture closes it
    // through a connection that met no refused sync.
    coordinator->setStorePath(coordinator->storePath());
}

TEST_F(CBImportOldDbRunTest, AnExceptionEndsTheRunWithAnAlert)
{
    const QString path = writeOldCollection(QStringLiteral("Throws.qdb"), oldAlbums(4));
    // Thrown from inside a step of the run, at the first time the hook is asked. The controller
    // has to catch it there and turn it into an alert that carries the exception's text.
    CBImportOldDbController::setHoldForTesting([] () -> bool { throw CBException(QStringLiteral("Test"), QStringLiteral("a broken album")); });
    openWindow();
    // False because a stopped run goes from the progress sheet straight to the alert.
    runImport(path, false);
    EXPECT_TRUE(closingText(QStringLiteral("Import stopped")).contains(QStringLiteral("a broken album")));
    EXPECT_EQ(closingText(), QString());
    EXPECT_FALSE(importer->progressWindow()->isVisible());
    EXPECT_FALSE(importer->window()->isVisible());
    EXPECT_FALSE(context()->defersDiskSync()) << "a stopped run's saves are put on the disk";
}

} // namespace

namespace CBImportOldDbRunTestParts {

// The data folder (and so the support folder) in a folder of the test's own while it lives.
class CBDataHomeScope
{
public:
    // The old value is read while the members are built, before the body overwrites it.
    explicit CBDataHomeScope(const QString& path)
        : m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        , m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", path.toUtf8());
    }
    // Puts the variable back as it was, so that later tests in the same process find their own
    // data folder.
    ~CBDataHomeScope()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }

private:
    // qgetenv answers an empty value both for an unset variable and for an empty one. This flag
    // tells them apart, so an unset variable is removed again and not left empty.
    bool m_had;
    QByteArray m_old;
};

// The window opens naming the file found in the support folder, whole, ready to import; Browse…
// can still choose another.
TEST_F(CBImportOldDbRunTest, TheLaunchOffersYesOpensTheRealWindow)
{
    // Has to come before supportFolder() is asked, which depends on the variable.
    const CBDataHomeScope data(folder.filePath(QStringLiteral("data")));
    const QString support = delegate.supportFolder();
    // Fatal on purpose: if the folder were not inside the test's own, the next lines would write
    // into the real support folder of whoever runs the test.
    ASSERT_TRUE(support.startsWith(folder.path())) << support.toStdString();
    const QString path = support + QStringLiteral("/Music.qdb");
    const QString other = folder.filePath(QStringLiteral("Elsewhere.qdb"));
    CBOldArchiveWriter writer;
    ASSERT_TRUE(CBWholeFile::write(path, writer.archive(oldAlbums(2))));
    // Three albums here and two in the file that is offered, so the closing message tells which of
    // them was imported.
    ASSERT_TRUE(CBWholeFile::write(other, CBOldArchiveWriter().archive(oldAlbums(3))));

    // The answers are queued in the order they are needed: the offer, the window itself, the panel
    // that Browse opens, the progress sheet, the ending sheet and the closing alert. All must
    // stand ready before finishLaunchingMusic, which runs through the whole sequence.
    runner().answerAlert(CBAlertFirstButtonReturn); // "Yes"
    bool sawWindow = false;
    runner().answerWindow([&sawWindow, path, other](QWidget* window) {
        sawWindow = window->objectName() == QLatin1String("ImportFromOldDb");
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("pathField"));
        auto* import = window->findChild<QAbstractButton*>(QStringLiteral("importButton"));
        // Closes the window if a control is missing, so the test fails on its later checks instead
        // of using a null pointer.
        if (!field || !import)
            return CBModalResponseClosed;
        EXPECT_EQ(field->text(), path);
        EXPECT_EQ(field->toolTip(), path);
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(path)) << "the whole path shows";
        EXPECT_TRUE(import->isEnabled());
        // Browse takes the panel answer queued further down. Its result arrives by way of the
        // sheets and the event loop, so the field is waited for before Import is clicked.
        window->findChild<QAbstractButton*>(QStringLiteral("browseButton"))->click();
        runner().deliverPendingSheets();
        processEventsUntil([field, other] { return field->text() == other; });
        import->click();
        // The whole import runs inside this answer, and its sheets are answered from the queue
        // meanwhile. It returns when the window has hidden itself at the end.
        processEventsUntil([window] { return !window->isVisible(); });
        return CBModalResponseClosed;
    });
    runner().answerPanel({other});
    runner().answerWindow([](QWidget* sheet) {
        processEventsUntil([sheet] { return sheet->isHidden(); });
        return CBModalResponseCancelled;
    });
    runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });
    runner().answerAlert(CBAlertFirstButtonReturn);

    delegate.finishLaunchingMusic();
    // The checks inside the answer would be skipped silently if the window never came; this flag
    // makes that a failure.
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(closingText(), QStringLiteral("3 items updated successfully."));
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("Album 1"), QStringLiteral("Album 2"), QStringLiteral("Album 3")}));
    EXPECT_TRUE(defaults().boolForKey(kCheckForOldDbDone));
}

} // namespace

namespace CBImportOldDbRunTestParts {

// The file scripts/screenshots hands the program: ten albums of the newest layout. Its records
// carry fixed IDs, dates and hashes, so writing it again gives the same bytes.
QByteArray screenshotFileBytes()
{
    const QString titles[] = {QStringLiteral("Kind of Blue"), QStringLiteral("Abbey Road"), QStringLiteral("Pastel Blues"),
                              QStringLiteral("Autobahn"), QStringLiteral("Sunday at the Village Vanguard"), QStringLiteral("Blue"),
                              QStringLiteral("OK Computer"), QStringLiteral("Homogenic"), QStringLiteral("A Love Supreme"),
                              QStringLiteral("Lady Soul")};
    const QString artists[] = {QStringLiteral("Miles Davis"), QStringLiteral("The Beatles"), QStringLiteral("Nina Simone"),
                               QStringLiteral("Kraftwerk"), QStringLiteral("Bill Evans"), QStringLiteral("Joni Mitchell"),
                               QStringLiteral("Radiohead"), QStringLiteral("Björk"), QStringLiteral("John Coltrane"),
                               QStringLiteral("Aretha Franklin")};
    // Counted up before each use. An album takes six IDs: itself, its artist, its disc and three
    // tracks. The first album has 1001 to 1006 and the tenth ends at 1060. Moving one of these
    // steps changes the IDs and with them the bytes of the file.
    uint32_t oid = 1000;
    QList<std::shared_ptr<CBOldAlbum>> albums;
    for (int i = 0; i < 10; ++i) {
        auto album = std::make_shared<CBOldAlbum>(++oid);
        album->mTitle = titles[i];
        album->index = uint32_t(i + 1);
        album->mRating = 8;
        album->mInCollection = 1;
        // A fixed moment in UTC, so the bytes do not depend on the clock or time zone of the
        // machine.
        album->mLastEdited = QDateTime(QDate(2009, 3, 1), QTime(12, 0), QTimeZone::utc());
        album->mConnectHash = QStringLiteral("screenshot-%1").arg(i + 1);
        album->mArtists = {std::make_shared<CBOldPersonLookupItem>(++oid, artists[i])};
        auto disc = std::make_shared<CBOldDisc>(++oid);
        disc->mConnectHash = QStringLiteral("screenshot-disc-%1").arg(i + 1);
        QList<std::shared_ptr<CBOldMusicItem>> tracks;
        for (int t = 1; t <= 3; ++t) {
            auto track = std::make_shared<CBOldTrack>(++oid);
            track->mTitle = QStringLiteral("Track %1").arg(t);
            // Gives lengths of 197, 214 and 231 for the three tracks.
            track->mLength = uint32_t(180 + 17 * t);
            tracks.append(track);
        }
        disc->setMItems(tracks);
        album->setMItems({disc});
        albums.append(album);
    }
    CBOldArchiveWriter writer;
    // Passes 1061, the first number that no record uses.
    return writer.archive(albums, oid + 1);
}

TEST_F(CBImportOldDbRunTest, TheScreenshotsFileIsTheWritersAndConvertsWhole)
{
    const QString fixture = CBTestPaths::fixtures("/olddb/Ten Albums.qdb");
    // With the variable set, the stored file is replaced before it is compared. Without it, the
    // test just reads the file.
    if (qEnvironmentVariableIsSet("ARCHIVIST_WRITE_OLDDB_FIXTURE"))
        ASSERT_TRUE(CBWholeFile::write(fixture, screenshotFileBytes()));
    QFile file(fixture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << fixture.toStdString();
    // Compares byte for byte, so a change to the writer or to the records above shows up here
    // until the stored file is written again.
    EXPECT_EQ(file.readAll(), screenshotFileBytes()) << "write it again with ARCHIVIST_WRITE_OLDDB_FIXTURE=1";
    // Converts the stored file itself rather than a copy built for the test, so what the
    // screenshots use is known to be readable.
    EXPECT_EQ(runImport(fixture), QStringLiteral("10 items updated successfully."));
    EXPECT_EQ(storedAlbums().size(), 10);
    EXPECT_TRUE(storedTitles().contains(QStringLiteral("A Love Supreme")));
}

} // namespace
