// The add and link files window over a real collection in a temporary folder, scanning copies of
// the audio fixtures offscreen: the albums, discs and tracks it shows, hiding files already linked,
// adding ticked albums (records, lists, closing), the already-in-collection question, a failed
// save, the album sheet's road by selector, and the installed audio-file service.

#include "../settings/CBOpenCollection.h"
#include "../settings/CBSettingsSession.h"
#include "CBStoreDump.h"
#include "CBTestEventLoop.h"
#include "CBTestPaths.h"
#include "addfiles/CBAddFilesChooserWindow.h"
#include "addfiles/CBAddFilesController.h"
#include "addfiles/CBAddFilesOutlineModel.h"
#include "addfiles/CBAddFilesScanningWindow.h"
#include "addfiles/CBAudioFilesService.h"
#include "addfiles/CBLinkTracksWindow.h"
#include "audiofiles/CBAddFilesAlbums.h"
#include "audiofiles/CBTagReader.h"
#include "audiofiles/CBTagWriter.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBWholeFile.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "shell/CBAudioFiles.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObject.h"
#include "store/CBRunOfSaves.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <atomic>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTableView>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>

namespace {

class CBAddFilesControllerTest : public CBSettingsSession
{
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(beginSession({.bundleDefaults = true}));
        QString error;
        document = CBReopenEmptyCollectionAs<CBMusicDocument>(folder.filePath(QStringLiteral("Files.musiclib")), &error);
        ASSERT_TRUE(document) << error.toStdString();
        // Alpha: two tagged MP3 files (album "Été Album" by "Band Leader", with a picture).
        // Beta: two Ogg files whose names put them on discs 1 and 2.
        music = folder.filePath(QStringLiteral("Music"));
        copyFixture("tagged.mp3", QStringLiteral("Alpha/01 - One.mp3"));
        copyFixture("tagged.mp3", QStringLiteral("Alpha/02 - Two.mp3"));
        copyFixture("tagged.ogg", QStringLiteral("Beta/101 - First.ogg"));
        copyFixture("tagged.ogg", QStringLiteral("Beta/201 - Second.ogg"));
        defaults().setObject(music, kAddFilesLatestPathToScan);
        defaults().setObject(false, kPreferencesUseFilenameParsing);
    }

    void TearDown() override
    {
        CBDocument::setSaveStepHookForTesting({});
        files.reset();
        closeDocuments();
        document.reset();
        endSession();
    }

    void copyFixture(const char* fixture, const QString& relative)
    {
        const QString target = music + QLatin1Char('/') + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QFile::copy(CBTestPaths::fixtures("/audio/") + QLatin1String(fixture), target));
    }

    QString path(const QString& relative) const { return music + QLatin1Char('/') + relative; }

    // `count` more folders "<stem> 1" …, each an album of its own by its tag.
    void addTaggedFolders(const QString& stem, int count)
    {
        for (int i = 1; i <= count; ++i) {
            const QString relative = QStringLiteral("%1 %2/01 - Song.mp3").arg(stem).arg(i);
            ASSERT_NO_FATAL_FAILURE(copyFixture("tagged.mp3", relative));
            CBAddFilesMusicItem tags(QStringLiteral("t"), QString());
            tags.setAlbumName(QStringLiteral("%1 %2").arg(stem).arg(i));
            tags.setArtist(QStringLiteral("Someone %1").arg(i));
            ASSERT_EQ(CBTagWriter::writeMetadataFromItem(tags, path(relative)), CBTagWriter::WriteResult::Written);
        }
    }

    // The window as the document's command opens it.
    void openWindow()
    {
        files.reset(dynamic_cast<CBAddFilesController*>(
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBAddFilesController")).release()));
        ASSERT_TRUE(files);
        files->setRootDocument(document.get());
        files->loadWindow();
        files->window()->show();
    }

    CBManagedObjectContext* context() const { return document->managedObjectContext(); }

    // The outline as text: "album [artist] {disc {track, ...}, track, ...}", one line per album.
    QStringList outline() const
    {
        CBAddFilesOutlineModel* model = files->outlineModel();
        QStringList lines;
        std::function<QString(const QModelIndex&)> describe = [&](const QModelIndex& index) {
            CBAddFilesItemPtr node = model->nodeAt(index);
            auto* music = CBAddFilesMusicItem::from(node);
            QString text = node->title().isNull() ? QStringLiteral("-") : node->title();
            if (music && music->isTrack())
                text = QStringLiteral("%1 %2:%3").arg(music->number(), CBAddFilesPaths::lastComponent(music->trackPath()), text);
            else if (music && !model->parent(index).isValid())
                text += QStringLiteral(" [%1]").arg(music->artist());
            else if (music)
                text = QStringLiteral("disc %1").arg(music->number());
            QStringList children;
            for (int row = 0; row < model->rowCount(index); ++row)
                children.append(describe(model->index(row, 0, index)));
            return children.isEmpty() ? text : QStringLiteral("%1 {%2}").arg(text, children.join(QStringLiteral(", ")));
        };
        for (int row = 0; row < model->rowCount(); ++row)
            lines.append(describe(model->index(row, 0)));
        lines.sort();
        return lines;
    }

    // Every album of the store: "title | tracks (file names) | cover or no cover", sorted.
    QStringList storedAlbums() const
    {
        QStringList lines;
        for (CBManagedObject* object : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")))) {
            auto* album = dynamic_cast<CBAlbum*>(object);
            QStringList tracks;
            for (CBDisc* disc : album->Discs())
                for (CBTrack* track : disc->Tracks())
                    tracks.append(QStringLiteral("%1:%2").arg(disc->Rank().value_or(-1)).arg(CBAddFilesPaths::lastComponent(track->MusicFile())));
            tracks.sort();
            lines.append(QStringLiteral("%1 | %2 | %3")
                             .arg(album->Title(), tracks.join(QLatin1Char(' ')),
                                  album->FrontCover().isEmpty() ? QStringLiteral("no cover") : QStringLiteral("cover")));
        }
        lines.sort();
        return lines;
    }

    // An album already stored, made the way adding makes one, with its tracks' music files.
    CBAlbum* storeAlbum(const QString& title, const QString& artist, const QStringList& musicFiles)
    {
        CBAddFilesMusicItem node(title, QStringLiteral("stored"));
        node.setArtist(artist);
        for (const QString& file : musicFiles) {
            auto track = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("Track"), file);
            track->setTrackPath(file);
            node.mutableChildren().append(track);
        }
        auto* album = dynamic_cast<CBAlbum*>(document->addCollectible());
        EXPECT_TRUE(album);
        if (album)
            CBAddFilesAlbums::setValuesForCollectible(album, node, true);
        EXPECT_TRUE(document->saveDocument());
        return album;
    }

    CBAddFilesItemPtr album(const QString& title) const
    {
        for (const CBAddFilesItemPtr& node : files->folderItems())
            if (node->title() == title)
                return node;
        return nullptr;
    }

    QString music;
    std::shared_ptr<CBMusicDocument> document;
    std::unique_ptr<CBAddFilesController> files;
};

// A sender with a tag, as the window's buttons give one.
class CBAddFilesTaggedSender : public CBObject
{
public:
    explicit CBAddFilesTaggedSender(int tag)
        : m_tag(tag)
    {
    }
    QVariant valueForKey(const QString& key) const override
    {
        return key == QLatin1String("tag") ? QVariant(m_tag) : CBObject::valueForKey(key);
    }

private:
    int m_tag;
};

} // namespace

TEST_F(CBAddFilesControllerTest, ScanShowsAlbumsWithDiscsAndTracks)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_EQ(files->filesFound()->text(), QStringLiteral("0"));
    EXPECT_FALSE(files->batchAddCheckedButton()->isEnabled());

    CBAddFilesTaggedSender showAll(1);
    files->scan(&showAll);

    EXPECT_TRUE(files->alreadyScannedOnce());
    EXPECT_FALSE(files->isScanning());
    EXPECT_FALSE(files->scanningWindow()->isVisible());
    EXPECT_EQ(files->itemsCount(), 4);
    EXPECT_EQ(files->filesFound()->text(), QStringLiteral("2"));
    EXPECT_EQ(outline(), (QStringList{
                             QStringLiteral("Ogg Album [Ärtist] {disc 01 {03 101 - First.ogg:Ogg Song}, "
                                            "disc 02 {03 201 - Second.ogg:Ogg Song}}"),
                             QStringLiteral("Été Album [Band Leader] {05 01 - One.mp3:Café Intro, "
                                            "05 02 - Two.mp3:Café Intro}"),
                         }));
    // Every album is ticked after a scan, so the ticked albums can be added.
    EXPECT_TRUE(files->batchAddCheckedButton()->isEnabled());
    EXPECT_FALSE(defaults().boolForKey(kAddFilesHideLinkedFile));
    // The scanning window showed the scan's last words.
    EXPECT_EQ(files->scanningWindow()->upperText(), QStringLiteral("Finalizing... this could take several minutes."));
}

TEST_F(CBAddFilesControllerTest, HidingLinkedFilesComparesWholePathsExactly)
{
    // One file linked under its exact path, another under its path in other letter case.
    const QString exact = path(QStringLiteral("Alpha/01 - One.mp3"));
    const QString otherCase = path(QStringLiteral("Beta/101 - first.ogg"));
    storeAlbum(QStringLiteral("Stored"), QStringLiteral("Someone"), {exact, otherCase});
    ASSERT_NO_FATAL_FAILURE(openWindow());

    CBAddFilesTaggedSender hideLinked(0);
    files->scan(&hideLinked);

    EXPECT_TRUE(defaults().boolForKey(kAddFilesHideLinkedFile));
    EXPECT_TRUE(files->hideLinkedFilesButton()->isChecked());
    EXPECT_EQ(files->itemsCount(), 4);
    ASSERT_TRUE(files->filteredItems().has_value());
    EXPECT_EQ(files->filteredItems()->size(), 3);
    EXPECT_EQ(outline(), (QStringList{
                             QStringLiteral("Ogg Album [Ärtist] {disc 01 {03 101 - First.ogg:Ogg Song}, "
                                            "disc 02 {03 201 - Second.ogg:Ogg Song}}"),
                             QStringLiteral("Été Album [Band Leader] {05 02 - Two.mp3:Café Intro}"),
                         }));

    // Switched off: every file is shown again.
    files->hideLinkedFilesButton()->click();
    EXPECT_FALSE(defaults().boolForKey(kAddFilesHideLinkedFile));
    EXPECT_FALSE(files->filteredItems().has_value());
    EXPECT_EQ(outline().size(), 2);
    EXPECT_TRUE(outline().constLast().contains(QLatin1String("01 - One.mp3")));
}

TEST_F(CBAddFilesControllerTest, AddingTickedAlbumsMakesRecordsAndEmptiesTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    ASSERT_EQ(files->folderItems().size(), 2);

    // Only Alpha ticked.
    const QString before = CBStoreDump::dump(context());
    album(QStringLiteral("Ogg Album"))->setIsChecked(false);
    files->batchAddCheckedButton()->setEnabled(true);
    files->batchAddCheckedButton()->click();
    QStringList made;
    for (const QString& line : CBStoreDump::difference(before, CBStoreDump::dump(context())).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String(".Title = ")) || line.contains(QLatin1String(".MusicFile = "))
            || line.contains(QLatin1String(".FrontCover = ")))
            made.append(line);
    EXPECT_EQ(made, (QStringList{
                        QStringLiteral("+ Album#1.FrontCover = \"1_f_.jpg\""),
                        QStringLiteral("+ Album#1.MusicFile = nil"),
                        QStringLiteral("+ Album#1.Title = \"Été Album\""),
                        QStringLiteral("+ Disc#0~0.FrontCover = nil"),
                        QStringLiteral("+ Disc#0~0.MusicFile = nil"),
                        QStringLiteral("+ Disc#0~0.Title = \"Été Album\""),
                        QStringLiteral("+ Track#1.FrontCover = nil"),
                        QStringLiteral("+ Track#1.MusicFile = \"%1\"").arg(path(QStringLiteral("Alpha/01 - One.mp3"))),
                        QStringLiteral("+ Track#1.Title = \"Café Intro\""),
                        QStringLiteral("+ Track#2.FrontCover = nil"),
                        QStringLiteral("+ Track#2.MusicFile = \"%1\"").arg(path(QStringLiteral("Alpha/02 - Two.mp3"))),
                        QStringLiteral("+ Track#2.Title = \"Café Intro\""),
                    }));
    // The cover the first file carries, saved in the collection's images.
    EXPECT_TRUE(QFileInfo::exists(document->internalCoverDirectory() + QStringLiteral("/1_f_.jpg")));

    EXPECT_EQ(storedAlbums(), QStringList{QStringLiteral("Été Album | 1:01 - One.mp3 1:02 - Two.mp3 | cover")});
    EXPECT_EQ(files->justAddedCollectibles().size(), 1);
    // The added album and its files left the lists; the rest stays.
    EXPECT_EQ(files->folderItems().size(), 1);
    EXPECT_EQ(files->itemsCount(), 2);
    EXPECT_EQ(outline().size(), 1);
    EXPECT_TRUE(files->window()->isVisible());
    // Saved: the store on disk has it.
    EXPECT_FALSE(document->isDocumentEdited());

    // The last album: the window closes by itself.
    album(QStringLiteral("Ogg Album"))->setIsChecked(true);
    files->addCheckedFiles();
    EXPECT_EQ(storedAlbums(), (QStringList{
                                  QStringLiteral("Ogg Album | 1:101 - First.ogg 2:201 - Second.ogg | no cover"),
                                  QStringLiteral("Été Album | 1:01 - One.mp3 1:02 - Two.mp3 | cover"),
                              }));
    EXPECT_EQ(files->itemsCount(), 0);
    EXPECT_TRUE(files->folderItems().isEmpty());
    EXPECT_TRUE(processEventsUntil([this] { return !files->window()->isVisible(); }));
    EXPECT_FALSE(defaults().boolForKey(kAddFilesScreenIsOpen));
}

// More albums than go in one save: the collection is saved every few albums while they go in,
// so what was added is in the store file before the run ends (a crash keeps it), with those saves
// leaving the disk to the run's end; the covers those saves name are synced first, and a failed
// sync along the way is told at the end. Cancel then keeps everything added, saved by the closing
// save.
TEST_F(CBAddFilesControllerTest, AddingSavesEveryFewAlbumsAndCancelKeepsThem)
{
    const int perSave = CBRunOfSaves::kItemsPerSave;
    const int folders = perSave + 5;
    ASSERT_NO_FATAL_FAILURE(addTaggedFolders(QStringLiteral("Delta"), folders));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    ASSERT_EQ(files->folderItems().size(), folders + 2);
    const QString storeFile = folder.filePath(QStringLiteral("Files.musiclib/Music_data"));
    // The albums a fresh open of the store file finds.
    const auto albumsOnDisk = [&storeFile] {
        static const QRegularExpression titleLine(QStringLiteral("^Album#\\d+\\.Title = "),
                                                  QRegularExpression::MultilineOption);
        return int(CBStoreDump::dumpStoreFile(storeFile).count(titleLine));
    };
    ASSERT_EQ(albumsOnDisk(), 0);

    // The first sync of the covers fails.
    int coverSyncs = 0;
    CBWholeFile::setFaultHookForTesting([&coverSyncs](CBWholeFile::Step step, int) {
        return step == CBWholeFile::Step::BatchSync && ++coverSyncs == 1 ? EIO : 0;
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    int albumsAtCancel = -1;
    int onDiskWhileAdding = -1;
    int coverSyncsWhileAdding = -1;
    bool deferredWhileAdding = false;
    QTimer watcher;
    watcher.setInterval(0);
    CBAddFilesScanningWindow* progress = files->scanningWindow();
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (albumsAtCancel >= 0 || !progress->isVisible() || !progress->cancelButton()->isEnabled())
            return;
        // Two albums past the first save's batch: that save has run, the run goes on.
        const int added = int(context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))).size());
        if (added < perSave + 2)
            return;
        onDiskWhileAdding = albumsOnDisk();
        coverSyncsWhileAdding = coverSyncs;
        deferredWhileAdding = context()->defersDiskSync();
        albumsAtCancel = added;
        progress->cancelButton()->click();
    });
    watcher.start();
    // One album (or one save) a turn, so the watcher sees every step.
    CBAddFilesController::setTurnLengthForTesting(0);
    files->addCheckedFiles();
    CBAddFilesController::setTurnLengthForTesting(-1);
    watcher.stop();
    CBWholeFile::setFaultHookForTesting({});

    ASSERT_GE(albumsAtCancel, perSave + 2);
    ASSERT_LT(albumsAtCancel, folders + 2);
    EXPECT_EQ(onDiskWhileAdding, perSave) << "the first batch was not saved while the run went on";
    EXPECT_EQ(coverSyncsWhileAdding, 1) << "the saved albums' covers were not synced before the save";
    EXPECT_TRUE(deferredWhileAdding);
    QStringList told;
    for (const CBModalWait& wait : runner().waits())
        told.append(wait.title);
    EXPECT_EQ(told, QStringList{QStringLiteral("The covers could not be written to disk")});
    EXPECT_FALSE(context()->defersDiskSync()) << "the run's end gives the saves back to the disk";
    // Cancel keeps what was added: in the collection and in the store file.
    EXPECT_EQ(int(context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))).size()), albumsAtCancel);
    EXPECT_EQ(albumsOnDisk(), albumsAtCancel);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(files->folderItems().size(), folders + 2 - albumsAtCancel);
}

// Many albums: the progress window counts them while they are added, the event loop runs between
// albums (the windows repaint, timers fire), and Cancel stops after the album in hand; the albums
// added are saved and leave the window, the rest stay to be added later.
TEST_F(CBAddFilesControllerTest, AddingManyAlbumsShowsProgressAndCancelKeepsWhatWasAdded)
{
    ASSERT_NO_FATAL_FAILURE(addTaggedFolders(QStringLiteral("Gamma"), 10));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    ASSERT_EQ(files->folderItems().size(), 12);

    struct Seen
    {
        QString upper;
        QString lower;
        bool visible;
    };
    QList<Seen> seen;
    int ticks = 0;
    int albumsAtCancel = -1;
    QTimer watcher;
    watcher.setInterval(0);
    CBAddFilesScanningWindow* progress = files->scanningWindow();
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        seen.append({progress->upperText(), progress->lowerText(), progress->isVisible()});
        // Cancel once a third of the albums are in.
        if (progress->isVisible() && progress->progressValue() >= 4.0 / 12 && progress->cancelButton()->isEnabled()) {
            albumsAtCancel = int(context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))).size());
            progress->cancelButton()->click();
        }
    });
    watcher.start();
    // One album a turn, so the watcher sees every count.
    CBAddFilesController::setTurnLengthForTesting(0);
    files->addCheckedFiles();
    CBAddFilesController::setTurnLengthForTesting(-1);
    watcher.stop();

    const QList<CBManagedObject*> stored = context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    // Cancel was pressed between two albums, once four or more were in: none was started after it.
    ASSERT_GE(albumsAtCancel, 4);
    ASSERT_LT(albumsAtCancel, 12);
    ASSERT_EQ(stored.size(), albumsAtCancel);
    EXPECT_GT(ticks, 2) << "the event loop did not run while adding";
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().visible);
    EXPECT_EQ(seen.first().upper, QStringLiteral("Adding albums to the collection."));
    bool counted = false;
    for (const Seen& s : seen)
        counted = counted || s.lower.startsWith(QStringLiteral("%1 / 12: ").arg(stored.size()));
    EXPECT_TRUE(counted) << "no \"n / 12\" line was shown";
    EXPECT_FALSE(progress->isVisible());
    // Saved, and gone from the window; the rest can still be added.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(files->folderItems().size(), 12 - stored.size());
    EXPECT_TRUE(files->window()->isVisible());
    files->addCheckedFiles();
    EXPECT_EQ(context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Album"))).size(), 12);
    EXPECT_TRUE(files->folderItems().isEmpty());
}

TEST_F(CBAddFilesControllerTest, AlreadyInCollectionQuestionBothWays)
{
    storeAlbum(QStringLiteral("Été Album"), QStringLiteral("Band Leader"), {});
    ASSERT_NO_FATAL_FAILURE(openWindow());
    struct Case
    {
        int answer;
        int storedAfter;
        int albumsLeft;
    };
    // "No" (the second button) skips the album and keeps it; "Yes" adds it anyway.
    for (const Case& c : {Case{CBAlertSecondButtonReturn, 1, 1}, Case{CBAlertFirstButtonReturn, 2, 0}}) {
        SCOPED_TRACE(c.answer);
        files->scan();
        album(QStringLiteral("Ogg Album"))->setIsChecked(false);
        runner().answerAlert(c.answer);
        files->addCheckedFiles();
        ASSERT_FALSE(runner().waits().isEmpty());
        EXPECT_EQ(runner().waits().constLast().title, QStringLiteral("Already in Collection"));
        EXPECT_EQ(runner().waits().constLast().text,
                  QStringLiteral("Band Leader - Été Album (2004)  already exists in your database. "
                                 "Would you like to add it anyway?"));
        int stored = 0;
        for (const QString& line : storedAlbums())
            stored += line.startsWith(QStringLiteral("Été Album")) ? 1 : 0;
        EXPECT_EQ(stored, c.storedAfter);
        EXPECT_EQ(album(QStringLiteral("Été Album")) ? 1 : 0, c.albumsLeft);
    }
}

TEST_F(CBAddFilesControllerTest, FailedSaveAfterAddingIsShown)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    album(QStringLiteral("Ogg Album"))->setIsChecked(false);
    CBDocument::setSaveStepHookForTesting([](const QString& step) { return step != QLatin1String("context"); });
    runner().answerAlert(CBAlertFirstButtonReturn);
    files->addCheckedFiles();

    ASSERT_FALSE(runner().waits().isEmpty());
    EXPECT_EQ(runner().waits().constLast().kind, CBModalWaitKind::Alert);
    EXPECT_TRUE(runner().waits().constLast().title.contains(QLatin1String("could not be saved")));
    EXPECT_TRUE(document->isDocumentEdited());
    // The record stays in the open collection and the window goes on.
    EXPECT_EQ(storedAlbums().size(), 1);
    EXPECT_EQ(files->folderItems().size(), 1);
}

// The added albums' covers are new files made lasting together, with one sync before the save
// (no file's own sync before it); when that sync reports a write-back error the user is told, and
// the albums are still saved with their covers.
TEST_F(CBAddFilesControllerTest, CoversAreSyncedTogetherAndAFailedSyncIsShown)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    QStringList steps;
    CBWholeFile::setFaultHookForTesting([&steps](CBWholeFile::Step step, int) {
        if (step == CBWholeFile::Step::Sync)
            steps.append(QStringLiteral("file"));
        if (step == CBWholeFile::Step::BatchSync)
            steps.append(QStringLiteral("batch"));
        return step == CBWholeFile::Step::BatchSync ? EIO : 0;
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    files->addCheckedFiles();
    CBWholeFile::setFaultHookForTesting({});

    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first(), QStringLiteral("batch")) << steps.join(u' ').toStdString();
    EXPECT_EQ(steps.count(QStringLiteral("batch")), 1);
    QStringList titles;
    for (const CBModalWait& wait : runner().waits())
        titles.append(wait.title);
    EXPECT_TRUE(titles.contains(QStringLiteral("The covers could not be written to disk"))) << titles.join(u'|').toStdString();
    EXPECT_EQ(storedAlbums(), (QStringList{
                                  QStringLiteral("Ogg Album | 1:101 - First.ogg 2:201 - Second.ogg | no cover"),
                                  QStringLiteral("Été Album | 1:01 - One.mp3 1:02 - Two.mp3 | cover"),
                              }));
}

TEST_F(CBAddFilesControllerTest, AlbumSheetRoadBySelector)
{
    CBAlbum* target = storeAlbum(QStringLiteral("Linked Here"), QStringLiteral("Someone"), {});
    defaults().setObject(true, kAddFilesHideLinkedFile);
    CBObject sheet;
    // The selectors in the order the album sheet sends them.
    std::unique_ptr<CBWindowController> made =
        CBWindowController::nonModalPopupWindowWithSubClass(QStringLiteral("CBAddFilesController"));
    ASSERT_TRUE(made);
    CBWindowController* controller = made.get();
    for (const char* selector : {"setAddFilesdelegate:", "setViewMode:", "setExternalCollectible:", "setItems:",
                                 "setFolderItems:", "setFilteredItems:", "getLatestPathToScan", "scan:",
                                 "linkingTracksWindow", "selectItemToLink:", "close"})
        EXPECT_TRUE(controller->respondsToSelector(QLatin1String(selector))) << selector;
    controller->performSelector(QStringLiteral("setAddFilesdelegate:"), {CBVariant(&sheet)});
    controller->setRootDocument(document.get());
    controller->loadWindow();
    controller->window()->hide();
    controller->performSelector(QStringLiteral("setViewMode:"), {0});
    controller->performSelector(QStringLiteral("setExternalCollectible:"), {CBVariant(target)});
    controller->performSelector(QStringLiteral("setItems:"), {QVariant()});
    controller->performSelector(QStringLiteral("setFolderItems:"), {QVariant()});
    controller->performSelector(QStringLiteral("setFilteredItems:"), {QVariant()});
    const QString key = controller->performSelector(QStringLiteral("getLatestPathToScan")).toString();
    EXPECT_EQ(key, kAddFilesLatestPathToScan);
    defaults().setObject(music, key);
    controller->performSelector(QStringLiteral("scan:"), {QVariant()});
    auto* linking = qobject_cast<QWidget*>(controller->performSelector(QStringLiteral("linkingTracksWindow")).value<QObject*>());
    controller->performSelector(QStringLiteral("selectItemToLink:"), {QVariant()});

    auto* addFiles = dynamic_cast<CBAddFilesController*>(controller);
    ASSERT_TRUE(addFiles);
    EXPECT_EQ(addFiles->addFilesdelegate(), &sheet);
    EXPECT_EQ(addFiles->externalCollectible(), target);
    EXPECT_TRUE(linking && dynamic_cast<CBLinkTracksWindow*>(linking));
    // A scan without sender keeps the stored hiding and leaves the window hidden.
    EXPECT_TRUE(defaults().boolForKey(kAddFilesHideLinkedFile));
    EXPECT_EQ(addFiles->itemsCount(), 4);
    EXPECT_EQ(addFiles->folderItems().size(), 2);
    EXPECT_FALSE(controller->window()->isVisible());

    controller->performSelector(QStringLiteral("close"));
    EXPECT_FALSE(addFiles->scanningWindow()->isVisible());
    EXPECT_FALSE(addFiles->linkingWindow()->isVisible());
}

TEST_F(CBAddFilesControllerTest, ChooserListsAlbumsByTitleIgnoringCaseAndAccents)
{
    storeAlbum(QStringLiteral("Zeta"), QStringLiteral("Z"), {});
    storeAlbum(QStringLiteral("Cafe Society"), QStringLiteral("C"), {});
    storeAlbum(QStringLiteral("Été Album"), QStringLiteral("Band Leader"), {});
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    // The selected album gives the search text; the list is refreshed only as the person types.
    files->filesOutlineView()->selectionModel()->select(files->outlineModel()->indexOf(album(QStringLiteral("Été Album")).get()),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    files->openLinkingWindow();
    CBAddFilesChooserWindow* chooser = files->linkingWindow();
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Select Existing Album"));
    EXPECT_EQ(chooser->selectButton()->text(), QStringLiteral("Select Album"));
    EXPECT_EQ(chooser->searchTitleField()->text(), QStringLiteral("Été Album"));
    EXPECT_EQ(files->filteredCollectibles().size(), 3);
    EXPECT_FALSE(chooser->selectButton()->isEnabled());

    const QList<std::pair<QString, QStringList>> searches = {
        {QStringLiteral("CAFE"), {QStringLiteral("Cafe Society")}},
        {QStringLiteral("ete"), {QStringLiteral("Été Album")}},
        {QString(), {QStringLiteral("Cafe Society"), QStringLiteral("Zeta"), QStringLiteral("Été Album")}},
    };
    for (const auto& [search, titles] : searches) {
        chooser->searchTitleField()->setText(search);
        files->searchTitle();
        QStringList listed;
        for (CBCollectible* record : files->filteredCollectibles())
            listed.append(record->Title());
        EXPECT_EQ(listed, titles) << search.toStdString();
    }
    chooser->selectRow(1);
    EXPECT_TRUE(chooser->selectButton()->isEnabled());
    EXPECT_EQ(files->chooserSelection()->Title(), QStringLiteral("Zeta"));
    EXPECT_EQ(chooser->linkItemsTable()->model()->index(1, 3).data().toString(), QStringLiteral("0"));
}

// The installed work answers bit rates, and writes tags from the records as saved: a change not
// saved yet (an open edit may still cancel it) stays out of the file, a record never saved is left
// out and counted, and every file left as it was is named in the report, nothing in an alert of
// its own (the caller tells it once).
TEST_F(CBAddFilesControllerTest, InstalledServiceWritesWhatIsSavedAndReportsEveryFileItLeft)
{
    CBAudioFiles* service = CBAudioFiles::installed();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->getBitrateFromFilepath(path(QStringLiteral("Alpha/01 - One.mp3"))), QStringLiteral("32"));
    EXPECT_EQ(service->getBitrateFromFilepath(path(QStringLiteral("Alpha/missing.mp3"))), QStringLiteral(""));

    const QString two = path(QStringLiteral("Alpha/02 - Two.mp3"));
    CBAlbum* good = storeAlbum(QStringLiteral("Good"), QStringLiteral("Someone"), {two});
    good->setReleaseYear(QStringLiteral("1999"));
    ASSERT_TRUE(document->saveDocument());
    good->setReleaseYear(QStringLiteral("2024"));
    const auto yearIn = [](const QString& file) {
        auto read = std::make_shared<CBAddFilesMusicItem>(QStringLiteral("t"), QStringLiteral("t"));
        CBTagReader::parseMetadataForItem(*read, file);
        return read->releaseYear();
    };
    CBTagWriteReport report = service->continueUpdateFilesFromDatabase(document.get(), {good});
    EXPECT_EQ(report.written, 1);
    EXPECT_TRUE(report.allWritten());
    EXPECT_EQ(report.messageText(), QStringLiteral("Finished writing tags."));
    EXPECT_TRUE(report.informativeText().startsWith(QLatin1String("Tags written to 1 music file: artist, album, composer, genre, year, label and comment")))
        << report.informativeText().toStdString();
    EXPECT_EQ(yearIn(two), QStringLiteral("1999"));
    EXPECT_EQ(good->ReleaseYear(), QStringLiteral("2024"));
    EXPECT_TRUE(runner().waits().isEmpty());

    // A text file named .mp3 cannot be read, a stored path names no file, an album was never saved.
    const QString text = path(QStringLiteral("notes.mp3"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not audio");
    notes.close();
    const QString gone = path(QStringLiteral("Alpha/gone.mp3"));
    CBAlbum* unreadable = storeAlbum(QStringLiteral("Text"), QStringLiteral("Someone"), {text, gone});
    auto* unsaved = dynamic_cast<CBAlbum*>(document->addCollectible());
    ASSERT_TRUE(unsaved);
    report = service->continueUpdateFilesFromDatabase(document.get(), {unreadable, unsaved});
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(report.unreadable, QStringList{text});
    EXPECT_EQ(report.missing, QStringList{gone});
    EXPECT_EQ(report.notSaved, 1);
    EXPECT_EQ(report.messageText(), QStringLiteral("No tags were written."));
    EXPECT_EQ(report.informativeText(), QStringLiteral("1 item was left out: it has not been saved yet.\n\n"
                                                       "These files were not found:\n%1\n\n"
                                                       "These files could not be read:\n%2").arg(gone, text));
    EXPECT_TRUE(runner().waits().isEmpty());
}

TEST_F(CBAddFilesControllerTest, HelpButtonsOpenTheManualPages)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    QStringList opened;
    delegate.setURLOpener([&opened](const QUrl& url) {
        opened.append(url.path());
        return true;
    });
    const QList<std::pair<const char*, const char*>> buttons = {
        {"addFilesHelpButton", "/music/manual/add-music-files.html"},
        {"addBatchHelpButton", "/music/manual/batch-add-music-files.html"},
        {"linkSelectedFileHelpButton", "/music/manual/link-music-files.html"},
    };
    for (const auto& [button, page] : buttons) {
        opened.clear();
        auto* help = files->window()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(help) << button;
        help->click();
        EXPECT_EQ(opened, QStringList{QLatin1String(page)}) << button;
    }
    delegate.setURLOpener({});
}

// The "TagLib" button opens the configured page, clicked with the mouse; an address that is no
// web address opens nothing.
TEST_F(CBAddFilesControllerTest, TheTagLibButtonOpensItsConfiguredPage)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    QStringList opened;
    delegate.setURLOpener([&opened](const QUrl& url) {
        opened.append(url.toString());
        return true;
    });
    auto* button = files->window()->findChild<QPushButton*>(QStringLiteral("visitTagLibButton"));
    ASSERT_TRUE(button);
    const QList<std::pair<QString, QStringList>> cases = {
        {QString(), {QStringLiteral("https://taglib.org/")}}, // the bundle's default
        {QStringLiteral(" https://example.org/taglib "), {QStringLiteral("https://example.org/taglib")}},
        {QStringLiteral("taglib"), {}},
        {QStringLiteral("http://bad host/"), {}},
    };
    for (const auto& [address, expected] : cases) {
        SCOPED_TRACE(address.toStdString());
        if (address.isNull())
            defaults().removeObjectForKey(kAddFilesTagLibURL);
        else
            defaults().setObject(address, kAddFilesTagLibURL);
        opened.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(opened, expected);
    }
    delegate.setURLOpener({});
}

TEST_F(CBAddFilesControllerTest, AnAlbumWithoutTitleIsNeverAdded)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    album(QStringLiteral("Ogg Album"))->setIsChecked(false);
    album(QStringLiteral("Été Album"))->setTitle(QString());
    files->addCheckedFiles();

    EXPECT_TRUE(storedAlbums().isEmpty());
    EXPECT_TRUE(runner().waits().isEmpty());
    EXPECT_EQ(files->folderItems().size(), 2);
    EXPECT_EQ(files->itemsCount(), 4);
}

// Cancel pressed while the walk is in its first folder: the walk stops there, what was read is
// grouped, and the window is usable again.
TEST_F(CBAddFilesControllerTest, CancelStopsTheScanAtTheNextEntry)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    QSemaphore pressed;
    std::atomic<bool> cancelled{false};
    QStringList shown;
    CBAddFilesController* controller = files.get();
    CBAddFilesController::setScanProgressHookForTesting([&](const CBAudioFileScanner::Progress& progress) {
        // The first entry of the walk; the worker waits until Cancel has been pressed.
        if (progress.lowerLabel.isEmpty() || cancelled.exchange(true))
            return;
        QMetaObject::invokeMethod(
            controller->scanningWindow(),
            [&] {
                shown = QStringList{controller->scanningWindow()->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden")};
                controller->scanningWindow()->cancelButton()->click();
                pressed.release();
            },
            Qt::QueuedConnection);
        pressed.acquire();
    });
    files->scan();
    CBAddFilesController::setScanProgressHookForTesting({});

    EXPECT_TRUE(cancelled.load());
    EXPECT_EQ(shown, QStringList{QStringLiteral("visible")});
    EXPECT_LT(files->itemsCount(), 4);
    EXPECT_FALSE(album(QStringLiteral("Ogg Album")));
    EXPECT_EQ(files->filesFound()->text(), QString::number(files->folderItems().size()));
    EXPECT_FALSE(files->isScanning());
    EXPECT_FALSE(files->scanningWindow()->isVisible());

    // The next scan reads everything again.
    files->scan();
    EXPECT_EQ(files->itemsCount(), 4);
}

// The iTunes Library source: the layout follows the view mode, the chosen library file is kept
// under its own key, and its tracks are grouped per album.
TEST_F(CBAddFilesControllerTest, LibraryModeChoosesAndReadsTheLibraryFile)
{
    const QString library = folder.filePath(QStringLiteral("Library.xml"));
    QFile file(library);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const auto track = [](int id, const char* name, int number, const char* location) {
        return QStringLiteral("<key>%1</key><dict><key>Track ID</key><integer>%1</integer>"
                              "<key>Name</key><string>%2</string><key>Artist</key><string>Lib Artist</string>"
                              "<key>Album</key><string>Lib Album</string><key>Track Number</key><integer>%3</integer>"
                              "<key>Location</key><string>%4</string></dict>")
            .arg(id)
            .arg(QLatin1String(name))
            .arg(number)
            .arg(QLatin1String(location));
    };
    file.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>Tracks</key><dict>")
                + track(1, "One", 1, "file://localhost/nowhere/a.mp3") + track(2, "Two", 2, "file:///nowhere/b.mp3")
                + QStringLiteral("</dict><key>Playlists</key><array/></dict></plist>\n"))
                   .toUtf8());
    file.close();

    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_EQ(files->fieldLabel()->text(), QStringLiteral("Music Folder:"));
    EXPECT_EQ(files->chooseButton()->text(), QStringLiteral("Choose"));
    files->window()->findChild<QToolButton*>(QStringLiteral("scanitunes"))->click();
    EXPECT_EQ(files->viewMode(), CBAudioFileScanner::LibraryMode);
    EXPECT_EQ(files->fieldLabel()->text(), QStringLiteral("iTunes Library XML:"));
    EXPECT_EQ(files->chooseButton()->text(), QStringLiteral("Browse"));
    EXPECT_FALSE(files->filePathField()->isVisible());
    EXPECT_TRUE(files->iTunesPathField()->isVisible());

    runner().answerPanel({library});
    files->chooseButton()->click();
    runner().deliverPendingSheets();
    EXPECT_EQ(defaults().stringForKey(kAddFilesLatestiTunesLibraryToBrowse), library);
    EXPECT_EQ(defaults().stringForKey(kAddFilesLatestPathToScan), music);
    EXPECT_EQ(files->iTunesPathField()->text(), library);

    files->scanAllButton()->click();
    EXPECT_EQ(outline(), QStringList{QStringLiteral("Lib Album [Lib Artist] {01 a.mp3:One, 02 b.mp3:Two}")});
    EXPECT_EQ(files->filesFound()->text(), QStringLiteral("1"));
}

// Editing after adding or linking: off, the window stays; on, it closes and the album sheet opens
// on the main window's selection (the album just added).
TEST_F(CBAddFilesControllerTest, EditAfterLinkClosesTheWindowAndOpensTheSheet)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    files->scan();
    album(QStringLiteral("Ogg Album"))->setIsChecked(false);
    files->addCheckedFiles();
    ASSERT_EQ(storedAlbums().size(), 1);

    defaults().setObject(false, kAddFilesEditAfterLink);
    EXPECT_FALSE(files->closeAndEditAfterLinkIfSet());
    EXPECT_TRUE(files->window()->isVisible());

    defaults().setObject(true, kAddFilesEditAfterLink);
    runner().answerWindow([](QWidget*) { return CBModalResponseCancelled; });
    EXPECT_TRUE(files->closeAndEditAfterLinkIfSet());
    runner().deliverPendingSheets();
    EXPECT_FALSE(files->window()->isVisible());
    ASSERT_EQ(runner().waits().size(), 1);
    EXPECT_EQ(runner().waits().constFirst().kind, CBModalWaitKind::Window);
}
