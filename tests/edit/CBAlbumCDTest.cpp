// The album sheet's CD and music-file commands on the real sheet opened through the document:
// a CD image made at test time read into the selected disc, the tag commands through a double of
// the audio-file work, and linking's question.

#include "CBDiscImage.h"
#include "CBEditFlowFixture.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBTrack.h"
#include "model/CDDBUtils.h"
#include "shell/CBAudioFiles.h"
#include "shell/CBCDReader.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

namespace {

// The program's reader with its drive pointed at an image (or at none).
class CBImageDrive : public CBCDReader
{
public:
    QString readTOC(const QString& device) override
    {
        ++reads;
        return real ? real->readTOC(device) : QString();
    }
    QString lastDriveWithDisc() override { return drive; }

    CBCDReader* real = nullptr;
    QString drive;
    int reads = 0;
};

// Records what the sheet hands the audio-file work, with the album's stored title and first
// track's stored length at that moment, and changes the stored title as reading tags would.
class CBAudioFilesDouble : public CBAudioFiles
{
public:
    QString getBitrateFromFilepath(const QString&) override { return {}; }
    CBTagWriteReport continueUpdateFilesFromDatabase(CBDocument*, const QList<CBCollectible*>& items) override
    {
        record(QStringLiteral("write"), items);
        CBTagWriteReport report;
        report.written = int(items.size());
        return report;
    }
    void continueUpdateDatabaseFromFiles(CBDocument*, const QList<CBCollectible*>& items) override
    {
        record(QStringLiteral("read"), items);
        for (CBCollectible* item : items)
            item->setValueForKey(QStringLiteral("Title From Tags"), QStringLiteral("Title"));
    }
    void record(const QString& what, const QList<CBCollectible*>& items)
    {
        for (CBCollectible* item : items) {
            if (dynamic_cast<CBTrack*>(item)) {
                calls.append(QStringLiteral("%1 track %2").arg(what, item->Title()));
                continue;
            }
            const auto* album = dynamic_cast<CBAlbum*>(item);
            const CBDisc* disc = album && !album->Discs().isEmpty() ? album->Discs().first() : nullptr;
            const CBTrack* track = disc && !disc->Tracks().isEmpty() ? disc->Tracks().first() : nullptr;
            calls.append(QStringLiteral("%1 %2 %3").arg(what, item->Title(), track ? track->LengthSecs() : QString()));
        }
    }
    QStringList calls;
};

// A sub-item panel with only its disc id field, as the sheet reaches it by key and objectName.
class CBCDTestPanel : public CBWindowController
{
    CB_OBJECT(CBCDTestPanel)

protected:
    void windowDidLoad() override
    {
        auto* field = new QLineEdit(window());
        field->setObjectName(QStringLiteral("freedbIDField"));
    }
};

// The album sheet with that panel up.
class CBCDTestSheet : public CBEditItemWithOutlets
{
    CB_OBJECT(CBCDTestSheet)

public:
    CBCDTestPanel panel;
};

struct Length
{
    const char* title;
    int originalOrder;
    const char* minutes;
    const char* seconds;
};

} // namespace

CB_REGISTER_CLASS(CBCDTestPanel, CBWindowController) {}
CB_REGISTER_CLASS(CBCDTestSheet, CBEditItemWithOutlets)
{
    cls.addKey(QStringLiteral("editSubItemPanel"),
               [](const CBObject* o) { return CBVariant(&const_cast<CBCDTestSheet*>(static_cast<const CBCDTestSheet*>(o))->panel); });
}

class CBAlbumCDTest : public CBEditFlowFixture
{
protected:
    void SetUp() override
    {
        CBEditFlowFixture::SetUp();
        ASSERT_TRUE(images.isValid());
        drive.real = CBCDReader::installed();
        ASSERT_TRUE(drive.real) << "the program installs its reader";
        CBCDReader::install(&drive);
    }

    void TearDown() override
    {
        CBCDReader::install(drive.real);
        CBAudioFiles::install(nullptr);
        CBEditFlowFixture::TearDown();
    }

    CBEditItemWithOutlets* sheet() const { return dynamic_cast<CBEditItemWithOutlets*>(document->editController()); }

    void editAlbum(CBCollectible* album, const std::function<void(CBEditItemWithOutlets*)>& work,
                   const QString& sheetClass = QStringLiteral("CBEditItemWithOutlets"))
    {
        runner().answerWindow([this, work](QWidget*) {
            work(sheet());
            return CBModalResponseClosed;
        });
        QList<CBCollectible*> all = allAlbums();
        if (!all.contains(album))
            all.append(album);
        ASSERT_TRUE(document->editItems(all, {album}, sheetClass));
        ASSERT_TRUE(sheet());
        ended.document = document.get();
        ended.codes.clear();
        sheet()->setDelegate(&ended);
        sheet()->setSelector(QStringLiteral("didEnd:"));
        runner().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    template<class T>
    T* insert(const char* entity)
    {
        return dynamic_cast<T*>(CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context()));
    }

    // An album of one disc; `tracks` go directly under it (title, original order), in rank order.
    CBAlbum* albumWithDisc(const QString& title, const QList<std::pair<QString, int>>& tracks)
    {
        auto* album = insert<CBAlbum>("Album");
        album->setTitle(title);
        auto* disc = insert<CBDisc>("Disc");
        disc->setTitle(title + QStringLiteral(" - Disc 1"));
        disc->setRank(1);
        album->addDiscsObject(disc);
        int rank = 0;
        for (const auto& [name, order] : tracks) {
            auto* track = insert<CBTrack>("Track");
            track->setTitle(name);
            track->setRank(++rank);
            track->setPosition(rank);
            track->setOriginalOrder(order);
            disc->addTracksObject(track);
        }
        return album;
    }

    void save()
    {
        ASSERT_TRUE(document->saveDocument());
        context()->processPendingChanges();
        before = now();
    }

    static void selectRows(CBEditItemWithOutlets* open, const QList<CBMusicCollectibleWrapper*>& rows)
    {
        QItemSelection selection;
        QModelIndex last;
        for (CBMusicCollectibleWrapper* row : rows) {
            const QModelIndex index = open->outlineModel()->indexOf(row);
            selection.select(index, index);
            last = index;
        }
        QItemSelectionModel* model = open->discsTable()->selectionModel();
        model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    }

    static QPushButton* button(CBEditItemWithOutlets* open, const char* name)
    {
        auto* found = open->window()->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    QString image(const char* name, const char* toc, const QStringList& modes = {})
    {
        const QString cue = CBDiscImage::write(images.path(), QString::fromLatin1(name), QString::fromLatin1(toc), modes);
        EXPECT_FALSE(cue.isEmpty()) << name;
        return cue;
    }

    int alertsShown() const
    {
        int count = 0;
        for (const CBModalWait& wait : runner().waits())
            count += wait.kind == CBModalWaitKind::Alert;
        return count;
    }

    QTemporaryDir images;
    CBImageDrive drive;
    CBAudioFilesDouble audio;
};

// Tracks entered in another order than on the CD: each length goes to the track whose original
// order is its place on the disc (tracks the CD lacks keep theirs); the disc gets the TOC and its
// id; the store has it all after OK. 59 seconds are "0" and "59".
TEST_F(CBAlbumCDTest, RescanGivesEachTrackItsLengthByOriginalOrder)
{
    struct Case
    {
        const char* name;
        const char* toc;
        const char* id;
        QList<Length> tracks; // in the order entered
    };
    const Case cases[] = {
        {"three", "150 20000 40000 60000", "1b031e03",
         {{"Third", 3, "4", "26"}, {"First", 1, "4", "24"}, {"Second", 2, "4", "26"}, {"Bonus", 7, "", ""}}},
        {"short", "150 4575", "02003b01", {{"Only", 1, "0", "59"}}},
    };
    for (const Case& c : cases) {
        QList<std::pair<QString, int>> entered;
        for (const Length& length : c.tracks)
            entered.append({QString::fromLatin1(length.title), length.originalOrder});
        CBAlbum* album = albumWithDisc(QString::fromLatin1(c.name), entered);
        save();
        drive.drive = image(c.name, c.toc);
        editAlbum(album, [&](CBEditItemWithOutlets* open) {
            CBDiscWrapper* disc = open->discsArray.value(0);
            ASSERT_TRUE(disc);
            selectRows(open, {disc});
            ASSERT_TRUE(button(open, "rescanCDButton")->isEnabled());
            button(open, "rescanCDButton")->click();
            EXPECT_EQ(open->currentTOC(), QString::fromLatin1(c.toc));
            EXPECT_EQ(disc->TOC(), QString::fromLatin1(c.toc));
            EXPECT_EQ(disc->HexCddbID(), QString::fromLatin1(c.id));
            for (const Length& length : c.tracks)
                for (CBTrackWrapper* track : disc->TrackWrappers())
                    if (track->Title() == QLatin1String(length.title) && *length.minutes) {
                        EXPECT_EQ(track->LengthMins(), QLatin1String(length.minutes)) << length.title;
                        EXPECT_EQ(track->LengthSecs(), QLatin1String(length.seconds)) << length.title;
                    }
            open->commitWindow();
        });
        const CBDisc* disc = album->Discs().first();
        EXPECT_EQ(disc->TOC(), QString::fromLatin1(c.toc));
        EXPECT_EQ(disc->HexCddbID(), QString::fromLatin1(c.id));
        for (const Length& length : c.tracks)
            for (const CBTrack* track : disc->Tracks())
                if (track->Title() == QLatin1String(length.title)) {
                    EXPECT_EQ(track->LengthMins().toInt(), QByteArray(length.minutes).toInt()) << length.title;
                    EXPECT_EQ(track->LengthSecs().toInt(), QByteArray(length.seconds).toInt()) << length.title;
                }
    }
    EXPECT_EQ(alertsShown(), 0);
}

// An empty disc gets one track per length, numbered 1..n, shown at once; 59 seconds are "0" and
// "59"; a data track counts like the others.
TEST_F(CBAlbumCDTest, AnEmptyDiscGetsOneTrackPerLength)
{
    struct Case
    {
        const char* name;
        const char* toc;
        QStringList modes;
        QStringList lengths; // "minutes:seconds" per track
    };
    const Case cases[] = {
        {"three", "150 20000 40000 60000", {}, {"4:24", "4:26", "4:26"}},
        {"short", "150 4575", {}, {"0:59"}},
        {"enhanced", "150 4575 9075", {QStringLiteral("AUDIO"), QStringLiteral("MODE1/2352")}, {"0:59", "1:0"}},
    };
    for (const Case& c : cases) {
        CBAlbum* album = albumWithDisc(QString::fromLatin1(c.name), {});
        save();
        drive.drive = image(c.name, c.toc, c.modes);
        editAlbum(album, [&](CBEditItemWithOutlets* open) {
            CBDiscWrapper* disc = open->discsArray.value(0);
            ASSERT_TRUE(disc);
            selectRows(open, {disc});
            open->rescanCD();
            const QList<CBMusicCollectibleWrapper*> shown = open->outlineModel()->childrenOf(disc);
            EXPECT_EQ(shown.size(), c.lengths.size()) << c.name;
            EXPECT_TRUE(open->discsTable()->isExpanded(open->outlineModel()->indexOf(disc))) << c.name;
            open->commitWindow();
        });
        QList<CBTrack*> tracks = album->Discs().first()->Tracks();
        std::sort(tracks.begin(), tracks.end(), [](CBTrack* a, CBTrack* b) { return a->Rank() < b->Rank(); });
        QStringList lengths;
        for (int n = 0; n < tracks.size(); ++n) {
            EXPECT_EQ(tracks[n]->Position(), n + 1) << c.name;
            EXPECT_EQ(tracks[n]->Rank(), n + 1) << c.name;
            EXPECT_EQ(tracks[n]->OriginalOrder(), n + 1) << c.name;
            EXPECT_EQ(tracks[n]->Title(), QString()) << c.name;
            lengths.append(QStringLiteral("%1:%2").arg(tracks[n]->LengthMins().toInt()).arg(tracks[n]->LengthSecs().toInt()));
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
        EXPECT_EQ(album->Discs().first()->HexCddbID(), CDDBUtils::hexCDDBIDFromTOC(QString::fromLatin1(c.toc))) << c.name;
    }
}

// What cannot be read leaves the disc as it was and says nothing.
TEST_F(CBAlbumCDTest, AnUnreadableDiscChangesNothing)
{
    CBAlbum* album = albumWithDisc(QStringLiteral("Unread"), {{QStringLiteral("Only"), 1}});
    album->Discs().first()->setTOC(QStringLiteral("150 9000"));
    save();
    const QString storedSeconds = album->Discs().first()->Tracks().first()->LengthSecs();
    const QString good = image("good", "150 20000 40000 60000");
    QFile cue(good);
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    const QByteArray sheet = cue.readAll();
    const auto writeCue = [&](const char* name, const QByteArray& text) {
        QFile file(images.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString drives[] = {
        writeCue("orphan.cue", QByteArray(sheet).replace("good.bin", "gone.bin")),
        writeCue("cut.cue", sheet.left(sheet.indexOf("TRACK 02") + 8)),
        QString(), // no drive holds a disc
        images.filePath(QStringLiteral("absent.cue")),
        images.path(), // a folder: its file system's device holds no disc
    };
    for (const QString& path : drives) {
        drive.drive = path;
        editAlbum(album, [&](CBEditItemWithOutlets* open) {
            CBDiscWrapper* disc = open->discsArray.value(0);
            ASSERT_TRUE(disc);
            selectRows(open, {disc});
            open->rescanCD();
            EXPECT_EQ(open->currentTOC(), QString()) << path.toStdString();
            EXPECT_EQ(disc->TOC(), QStringLiteral("150 9000"));
            EXPECT_EQ(disc->TrackWrappers().size(), 1);
            EXPECT_EQ(disc->TrackWrappers().first()->LengthSecs(), storedSeconds);
            open->cancelWindow();
        });
        EXPECT_EQ(alertsShown(), 0) << path.toStdString();
    }
    EXPECT_EQ(album->Discs().first()->TOC(), QStringLiteral("150 9000"));
    EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
}

// Rescanning needs one disc row and a reader; the tag commands the audio-file work; linking the
// add-files window.
TEST_F(CBAlbumCDTest, ButtonsFollowTheSelectionAndWhatIsInstalled)
{
    CBAlbum* album = albumWithDisc(QStringLiteral("Buttons"), {{QStringLiteral("One"), 1}});
    auto* second = insert<CBDisc>("Disc");
    second->setTitle(QStringLiteral("Second"));
    second->setRank(2);
    album->addDiscsObject(second);
    save();
    editAlbum(album, [&](CBEditItemWithOutlets* open) {
        CBDiscWrapper* disc = open->discsArray.value(0);
        ASSERT_TRUE(disc && open->discsArray.size() == 2);
        struct Case
        {
            QList<CBMusicCollectibleWrapper*> rows;
            bool reader, audioFiles;
            bool rescan, tags;
        };
        const Case cases[] = {
            {{}, true, true, false, true},
            {{disc}, true, false, true, false},
            {{disc}, false, true, false, true},
            {{disc->TrackWrappers().first()}, true, true, false, true},
            {{disc, open->discsArray[1]}, true, true, false, true},
        };
        for (const Case& c : cases) {
            CBCDReader::install(c.reader ? static_cast<CBCDReader*>(&drive) : nullptr);
            CBAudioFiles::install(c.audioFiles ? &audio : nullptr);
            selectRows(open, c.rows);
            // What is installed is fixed at start-up; the test changes it under an open sheet.
            open->invalidateCDButtons();
            EXPECT_EQ(button(open, "rescanCDButton")->isEnabled(), c.rescan) << c.rows.size() << c.reader;
            EXPECT_EQ(button(open, "updateFilesFromDatabaseButton")->isEnabled(), c.tags);
            EXPECT_EQ(button(open, "updateDatabaseFromFilesButton")->isEnabled(), c.tags);
            // The add and link files window is there: one album edited can link its files.
            EXPECT_TRUE(button(open, "linkMusicFilesButton")->isEnabled());
        }
        open->cancelWindow();
    });
}

// Writing tags hands over the records as they are stored: what the sheet shows (typed fields,
// outline edits) may still be cancelled, so it is neither stored nor written, and stays on screen.
// Rows chosen in the outline narrow the write to their tracks (a disc row stands for its tracks);
// without a choice the album is written. "No" changes nothing.
TEST_F(CBAlbumCDTest, WritingTagsWritesWhatIsStoredForTheChosenRows)
{
    CBAlbum* album = albumWithDisc(QStringLiteral("Tagged"), {{QStringLiteral("One"), 1}, {QStringLiteral("Two"), 2},
                                                              {QStringLiteral("Three"), 3}});
    album->Discs().first()->Tracks().first()->setLengthSecs(QStringLiteral("10"));
    save();
    CBAudioFiles::install(&audio);
    editAlbum(album, [&](CBEditItemWithOutlets* open) {
        auto* title = open->window()->findChild<QLineEdit*>(QStringLiteral("titleField"));
        ASSERT_TRUE(title);
        title->setText(QStringLiteral("Typed Title"));
        CBDiscWrapper* disc = open->discsArray.value(0);
        ASSERT_TRUE(disc);
        const QList<CBTrackWrapper*> tracks = disc->TrackWrappers();
        ASSERT_EQ(tracks.size(), 3);
        tracks.first()->setLengthSecs(QStringLiteral("42"));
        runner().answerAlert(CBAlertFirstButtonReturn); // "No"
        button(open, "updateFilesFromDatabaseButton")->click();
        EXPECT_TRUE(audio.calls.isEmpty());

        const struct
        {
            QList<CBMusicCollectibleWrapper*> rows;
            QStringList written;
        } cases[] = {
            {{}, {QStringLiteral("write Tagged 10")}},
            {{tracks[1]}, {QStringLiteral("write track Two")}},
            {{tracks[2], tracks[0]}, {QStringLiteral("write track One"), QStringLiteral("write track Three")}},
            {{disc}, {QStringLiteral("write track One"), QStringLiteral("write track Two"), QStringLiteral("write track Three")}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.rows.size());
            audio.calls.clear();
            selectRows(open, c.rows);
            if (c.rows.isEmpty())
                open->discsTable()->selectionModel()->clearSelection();
            runner().answerAlert(CBAlertSecondButtonReturn); // "Yes"
            runner().answerAlert(CBAlertFirstButtonReturn);  // "OK"
            button(open, "updateFilesFromDatabaseButton")->click();
            EXPECT_EQ(audio.calls, c.written);
            const CBModalWait told = runner().waits().last();
            EXPECT_EQ(told.title, QStringLiteral("Finished writing tags."));
            EXPECT_TRUE(told.text.contains(QLatin1String("Titles and track numbers are not written."))) << told.text.toStdString();
            EXPECT_TRUE(told.text.contains(QLatin1String("saved with OK"))) << told.text.toStdString();
            // Nothing was stored, and the sheet still shows what was typed.
            EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
            EXPECT_EQ(open->window()->findChild<QLineEdit*>(QStringLiteral("titleField"))->text(), QStringLiteral("Typed Title"));
            EXPECT_EQ(open->discsArray.value(0)->TrackWrappers().first()->LengthSecs(), QStringLiteral("42"));
        }
        open->cancelWindow();
    });
    const QList<CBModalWait> waits = runner().waits();
    ASSERT_GE(waits.size(), 2);
    EXPECT_EQ(waits[1].title, QStringLiteral("Are you sure you want to continue?"));
    EXPECT_EQ(waits[1].text, QStringLiteral("Are you sure you want to overwrite the existing tags of your music files?"));
    EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
    EXPECT_EQ(album->Title(), QStringLiteral("Tagged"));
}

// Reading tags asks only when the album has unsaved changes; what was read stays after OK.
TEST_F(CBAlbumCDTest, ReadingTagsReloadsWhatWasRead)
{
    CBAlbum* album = albumWithDisc(QStringLiteral("Read"), {{QStringLiteral("One"), 1}});
    save();
    CBAudioFiles::install(&audio);
    editAlbum(album, [&](CBEditItemWithOutlets* open) {
        runner().answerAlert(CBAlertFirstButtonReturn); // "OK"
        button(open, "updateDatabaseFromFilesButton")->click();
        EXPECT_EQ(audio.calls, QStringList{QStringLiteral("read Read 00")});
        auto* title = open->window()->findChild<QLineEdit*>(QStringLiteral("titleField"));
        EXPECT_EQ(title->text(), QStringLiteral("Title From Tags"));
        // Now the album has changes: the question comes, and "No" stops.
        runner().answerAlert(CBAlertFirstButtonReturn);
        button(open, "updateDatabaseFromFilesButton")->click();
        EXPECT_EQ(audio.calls.size(), 1);
        open->commitWindow();
    });
    EXPECT_EQ(album->Title(), QStringLiteral("Title From Tags"));
    const QList<CBModalWait> waits = runner().waits();
    ASSERT_EQ(waits.size(), 3);
    EXPECT_EQ(waits[1].title, QStringLiteral("Finished reading tags."));
    EXPECT_EQ(waits[2].text, QStringLiteral("This will lose all edits you have done so far. Continue?"));
}

// Linking asks first even when nothing changed; "Yes" offers the folder chooser, and a cancelled
// choice goes no further.
TEST_F(CBAlbumCDTest, LinkingAsksEvenWithAnUnchangedAlbum)
{
    CBAlbum* album = albumWithDisc(QStringLiteral("Linked"), {{QStringLiteral("One"), 1}});
    save();
    editAlbum(album, [&](CBEditItemWithOutlets* open) {
        for (int answer : {CBAlertFirstButtonReturn, CBAlertSecondButtonReturn}) {
            runner().answerAlert(answer);
            if (answer == CBAlertSecondButtonReturn)
                runner().answerPanelCancel();
            open->linkMusicFiles();
            runner().deliverPendingSheets();
        }
        open->cancelWindow();
    });
    const QList<CBModalWait> waits = runner().waits();
    ASSERT_EQ(waits.size(), 4);
    for (int n : {1, 2}) {
        EXPECT_EQ(waits[n].kind, CBModalWaitKind::Alert);
        EXPECT_EQ(waits[n].text, QStringLiteral("This will lose all edits you have done so far. Continue?"));
    }
    EXPECT_EQ(waits[3].kind, CBModalWaitKind::OpenPanel);
    EXPECT_EQ(CBStoreDump::difference(before, now()), QString());
}

// The sub-item panel, while it is up, shows the disc id read.
TEST_F(CBAlbumCDTest, TheSubItemPanelShowsTheDiscId)
{
    CBAlbum* album = albumWithDisc(QStringLiteral("Panel"), {});
    save();
    drive.drive = image("panel", "150 20000 40000 60000");
    editAlbum(
        album,
        [&](CBEditItemWithOutlets* open) {
            auto* panel = &static_cast<CBCDTestSheet*>(open)->panel;
            selectRows(open, {open->discsArray.value(0)});
            open->rescanCD(); // the panel's window is not loaded: nothing to show it in
            panel->loadWindow();
            open->rescanCD();
            auto* field = panel->window()->findChild<QLineEdit*>(QStringLiteral("freedbIDField"));
            ASSERT_TRUE(field);
            EXPECT_EQ(field->text(), QStringLiteral("1b031e03"));
            open->cancelWindow();
        },
        QStringLiteral("CBCDTestSheet"));
}
