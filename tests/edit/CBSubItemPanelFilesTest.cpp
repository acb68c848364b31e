// The sub-item panel's files tab: dropped and chosen files, lyrics read from their file, the new
// lyrics file, clears, play and edit, and the two tag commands with a recording double of the
// audio-file work. Music and lyrics files are made at test time; the panel edits tracks of the
// album sheet opened through the document.

#include "CBEditFlowFixture.h"
#include "CBRecordingUrlOpener.h"

#include "edit/CBDiscOutlineModel.h"
#include "edit/CBEditItemWithOutlets.h"
#include "edit/CBEditSubItemPanelWithOutlets.h"
#include "edit/CBEditWrappers.h"
#include "edit/CBUrlOpener.h"
#include "mainwindow/CBEditControls.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"
#include "shell/CBAudioFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>

using Panel = CBEditSubItemPanelWithOutlets;

namespace {

// Answers bit rates by path and records what the tag commands hand it. Reading puts a file's
// "tags" (by track title) into the stored object, as the real reader would.
class CBRecordingAudioFiles : public CBAudioFiles
{
public:
    QString getBitrateFromFilepath(const QString& path) override { return bitrates.value(path); }
    CBTagWriteReport continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items) override
    {
        calls.append(QStringLiteral("write"));
        documents.append(document);
        for (CBCollectible* item : items)
            written.append(item->valueForKey(QStringLiteral("Title")).toString() + QLatin1Char('|') +
                           item->valueForKey(QStringLiteral("Position")).toString());
        CBTagWriteReport report;
        report.written = int(items.size());
        return report;
    }
    void continueUpdateDatabaseFromFiles(CBDocument* document, const QList<CBCollectible*>& items) override
    {
        calls.append(QStringLiteral("read"));
        documents.append(document);
        for (CBCollectible* item : items) {
            const QString title = item->valueForKey(QStringLiteral("Title")).toString();
            item->setValueForKey(tagTitles.value(title, title), QStringLiteral("Title"));
            item->setValueForKey(QString(QStringLiteral("/music/") + title + QStringLiteral(".flac")), QStringLiteral("MusicFile"));
        }
    }

    QMap<QString, QString> bitrates;
    QMap<QString, QString> tagTitles;
    QStringList calls;
    QList<CBDocument*> documents;
    QStringList written;
};

} // namespace

class CBSubItemPanelFilesTest : public CBEditFlowFixture
{
protected:
    void SetUp() override
    {
        CBEditFlowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(files.isValid());
        music = write(QStringLiteral("Intro.mp3"), QByteArray(1234, 'x'));
        lyrics = write(QStringLiteral("Intro.txt"), QStringLiteral("Läuft\nzwei Zeilen").toUtf8());
        latin1 = write(QStringLiteral("Latin1.txt"), QByteArray("L\xe4uft"));
        audio.bitrates[music] = QStringLiteral("192");
        previousAudio = CBAudioFiles::install(&audio);
        CBUrlOpener::setShared(&opener);
    }

    void TearDown() override
    {
        CBUrlOpener::setShared(nullptr);
        CBAudioFiles::install(previousAudio);
        CBEditFlowFixture::TearDown();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The album sheet on the first album, at its tracks tab: the rows of `tracks` (of that album)
    // are selected in the outline and the edit button opens the panel, in which `work`
    // runs and which it may end; then the sheet ends with OK or Cancel.
    void withPanel(const QList<CBTrack*>& tracks, const std::function<void(Panel*)>& work, bool commitSheet = true)
    {
        editWith(QStringLiteral("CBEditItemWithOutlets"), {albums[0].album}, [&](CBEditItemWithOutletsBase* base) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(base);
            ASSERT_TRUE(sheet);
            sheet->tabView()->setCurrentWidget(sheet->outlet(QStringLiteral("tabTracks")));
            QItemSelection selection;
            QModelIndex last;
            for (CBTrack* track : tracks) {
                last = sheet->outlineModel()->indexOf(trackWrapper(sheet, track));
                selection.select(last, last);
            }
            QItemSelectionModel* model = sheet->discsTable()->selectionModel();
            model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
            runner().answerWindow([&, sheet](QWidget*) {
                auto* panel = dynamic_cast<Panel*>(sheet->subItemPanel());
                EXPECT_TRUE(panel);
                if (!panel)
                    return CBModalResponseClosed;
                firstWait = runner().waits().size();
                auto* tabs = dynamic_cast<QTabWidget*>(panel->outlet(QStringLiteral("mainTabView")));
                tabs->setCurrentWidget(panel->outlet(QStringLiteral("tabFiles")));
                work(panel);
                return CBModalResponseClosed;
            });
            auto* edit = sheet->window()->findChild<QPushButton*>(QStringLiteral("editSubItemButton"));
            ASSERT_TRUE(edit && edit->isEnabled());
            edit->click();
            runner().deliverPendingSheets();
            commitSheet ? sheet->commitWindow() : sheet->cancelWindow();
        });
    }

    static CBMusicCollectibleWrapper* trackWrapper(CBEditItemWithOutlets* sheet, const CBTrack* track)
    {
        for (CBDiscWrapper* disc : sheet->discsArray) {
            for (CBTrackWrapper* row : disc->TrackWrappers())
                if (row->MusicCollectible() == track)
                    return row;
            for (CBHeaderWrapper* header : disc->HeaderWrappers())
                for (CBTrackWrapper* row : header->TrackWrappers())
                    if (row->MusicCollectible() == track)
                        return row;
        }
        ADD_FAILURE() << "no row " << track->Title().toStdString();
        return nullptr;
    }

    static QLineEdit* titleField(Panel* panel) { return widget(panel, QStringLiteral("titleField")); }

    template<class T = QLineEdit>
    static T* widget(Panel* panel, const QString& name)
    {
        auto* found = dynamic_cast<T*>(panel->outlet(name));
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    static QString text(Panel* panel, const QString& name)
    {
        if (auto* view = dynamic_cast<QPlainTextEdit*>(panel->outlet(name)))
            return view->toPlainText();
        auto* field = widget(panel, name);
        return field ? field->text() : QStringLiteral("<none>");
    }
    static void click(Panel* panel, const QString& button)
    {
        if (auto* push = widget<QPushButton>(panel, button))
            push->click();
    }
    // Drops `path` on the widget as a file manager would.
    static void drop(QWidget* target, const QString& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // The waits since the panel began.
    QList<CBModalWait> waits() const { return runner().waits().mid(firstWait); }

    QTemporaryDir files;
    qsizetype firstWait = 0;
    QString music, lyrics, latin1;
    CBRecordingAudioFiles audio;
    CBAudioFiles* previousAudio = nullptr;
    CBRecordingUrlOpener opener;
};

// A file dropped on a field: the music file with its bit rate and size, the lyrics file with its
// text; what cannot be read shows no bit rate and "0 bytes", or leaves the lyrics as they were.
TEST_F(CBSubItemPanelFilesTest, DroppedFilesShowPathBitRateSizeAndLyrics)
{
    struct Case
    {
        const char* name;
        const char* field;
        QString path;
        bool audioWork;
        QString musicFile, bitrate, size, lyricsFile, lyricsText;
    };
    const QString missing = files.filePath(QStringLiteral("gone.mp3"));
    const QString old = QStringLiteral("old words");
    const Case cases[] = {
        {"music file", "musicFileField", music, true, music, "192 kbps", "1234 bytes", "", old},
        {"no bit rate known", "musicFileField", lyrics, true, lyrics, "", QStringLiteral("%1 bytes").arg(QFileInfo(lyrics).size()), "", old},
        {"unreadable music file", "musicFileField", missing, true, missing, "", "0 bytes", "", old},
        {"no audio-file work", "musicFileField", music, false, music, "", "1234 bytes", "", old},
        {"lyrics file", "lyricsFileField", lyrics, true, "", "", "", lyrics, QStringLiteral("Läuft\nzwei Zeilen")},
        {"lyrics not UTF-8", "lyricsFileField", latin1, true, "", "", "", latin1, old},
        {"lyrics file gone", "lyricsFileField", missing, true, "", "", "", missing, old},
        {"other control", "bitrateField", music, true, "", "", "", "", old},
    };
    withPanel({albums[0].intro}, [&](Panel* panel) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const char* name : {"musicFileField", "bitrateField", "fileSizeField", "lyricsFileField"})
                widget(panel, QLatin1String(name))->clear();
            widget<QPlainTextEdit>(panel, QStringLiteral("lyricsView"))->setPlainText(old);
            CBAudioFiles::install(c.audioWork ? &audio : nullptr);
            drop(panel->outlet(QLatin1String(c.field)), c.path);
            EXPECT_EQ(text(panel, QStringLiteral("musicFileField")), c.musicFile);
            EXPECT_EQ(text(panel, QStringLiteral("bitrateField")), c.bitrate);
            EXPECT_EQ(text(panel, QStringLiteral("fileSizeField")), c.size);
            EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")), c.lyricsFile);
            EXPECT_EQ(text(panel, QStringLiteral("lyricsView")), c.lyricsText);
        }
        CBAudioFiles::install(&audio);
    });
}

// Browse: the chosen file goes to the field of the button's tag; Cancel changes nothing. The
// lyrics follow their file again on Refresh after it changed.
TEST_F(CBSubItemPanelFilesTest, BrowseAndRefresh)
{
    withPanel({albums[0].intro}, [&](Panel* panel) {
        runner().answerPanel({music});
        click(panel, QStringLiteral("browseMusicFileButton"));
        runner().deliverPendingSheets();
        EXPECT_EQ(text(panel, QStringLiteral("musicFileField")), music);
        EXPECT_EQ(text(panel, QStringLiteral("bitrateField")), QStringLiteral("192 kbps"));
        EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")), QString());

        runner().answerPanel({lyrics});
        click(panel, QStringLiteral("browseLyricsFileButton"));
        runner().deliverPendingSheets();
        EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")), lyrics);
        EXPECT_EQ(text(panel, QStringLiteral("lyricsView")), QStringLiteral("Läuft\nzwei Zeilen"));

        runner().answerPanelCancel();
        click(panel, QStringLiteral("browseLyricsFileButton"));
        runner().deliverPendingSheets();
        EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")), lyrics);

        write(QStringLiteral("Intro.txt"), QByteArrayLiteral("new words"));
        click(panel, QStringLiteral("refreshLyricsButton"));
        EXPECT_EQ(text(panel, QStringLiteral("lyricsView")), QStringLiteral("new words"));
        ASSERT_EQ(waits().size(), 3);
        EXPECT_TRUE(waits()[0].sheet);
    });
}

// The name a new lyrics file is proposed under: both titles joined by "_", every space made "_".
TEST_F(CBSubItemPanelFilesTest, NewLyricsFileNames)
{
    struct Case
    {
        QString album, title, proposed;
    };
    const Case cases[] = {
        {"Kind of Blue", "So What", "Kind_of_Blue_So_What.txt"},
        {"", "So What", "So_What.txt"},
        {"Blue", "", "Blue_.txt"},
        {"", "", ".txt"},
        {"A  B", " C ", "A__B__C_.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBEditSubItemPanelWithOutlets::proposedLyricsFileName(c.album, c.title), c.proposed)
            << c.album.toStdString() << " / " << c.title.toStdString();
}

// New lyrics file: Cancel changes nothing; OK makes an empty file there, shows its path and
// empties the lyrics.
TEST_F(CBSubItemPanelFilesTest, NewLyricsFileIsMadeEmptyAndShown)
{
    const QString made = files.filePath(QStringLiteral("Blue_Hour_Intro.txt"));
    withPanel({albums[0].intro}, [&](Panel* panel) {
        widget<QPlainTextEdit>(panel, QStringLiteral("lyricsView"))->setPlainText(QStringLiteral("typed"));
        runner().answerPanelCancel();
        click(panel, QStringLiteral("createFileButton"));
        EXPECT_FALSE(QFile::exists(made));
        EXPECT_EQ(text(panel, QStringLiteral("lyricsView")), QStringLiteral("typed"));

        runner().answerPanel({made});
        click(panel, QStringLiteral("createFileButton"));
        ASSERT_TRUE(QFile::exists(made));
        EXPECT_EQ(QFileInfo(made).size(), 0);
        EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")), made);
        EXPECT_EQ(text(panel, QStringLiteral("lyricsView")), QString());

        // A folder that is not there: no file, so no path either.
        runner().answerPanel({files.filePath(QStringLiteral("no/such/folder/x.txt"))});
        click(panel, QStringLiteral("createFileButton"));
        EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")), made);
    });
}

// Clears in multiple edit: the path fields are emptied and marked, so OK clears the path in every
// edited item; bit rate, size and the lyrics text are not marked and stay in the items.
TEST_F(CBSubItemPanelFilesTest, ClearsInMultipleEditMarkThePaths)
{
    for (CBTrack* track : {albums[0].intro, albums[0].dusk}) {
        track->setValueForKey(music, QStringLiteral("MusicFile"));
        track->setValueForKey(lyrics, QStringLiteral("LyricsFile"));
        track->setValueForKey(QStringLiteral("192"), QStringLiteral("Bitrate"));
        track->setValueForKey(QStringLiteral("1234"), QStringLiteral("FileSize"));
        track->setValueForKey(QStringLiteral("words"), QStringLiteral("Lyrics"));
    }
    ASSERT_TRUE(document->saveDocument());
    withPanel({albums[0].intro, albums[0].dusk}, [&](Panel* panel) {
        auto* musicFile = widget<CBDragDropTextField>(panel, QStringLiteral("musicFileField"));
        auto* lyricsFile = widget<CBDragDropTextField>(panel, QStringLiteral("lyricsFileField"));
        ASSERT_TRUE(musicFile && lyricsFile);
        click(panel, QStringLiteral("clearMusicFileButton"));
        EXPECT_TRUE(musicFile->isClearMultipleValuesSet());
        EXPECT_FALSE(lyricsFile->isClearMultipleValuesSet());
        click(panel, QStringLiteral("clearLyricsButton"));
        EXPECT_TRUE(lyricsFile->isClearMultipleValuesSet());
        for (const char* name : {"musicFileField", "bitrateField", "fileSizeField", "lyricsFileField", "lyricsView"})
            EXPECT_EQ(text(panel, QLatin1String(name)), QString()) << name;
        click(panel, QStringLiteral("okButton"));
    });
    for (CBTrack* track : {albums[0].intro, albums[0].dusk}) {
        SCOPED_TRACE(track->Title().toStdString());
        EXPECT_EQ(track->valueForKey(QStringLiteral("MusicFile")).toString(), QString());
        EXPECT_EQ(track->valueForKey(QStringLiteral("LyricsFile")).toString(), QString());
        EXPECT_EQ(track->valueForKey(QStringLiteral("Bitrate")).toString(), QStringLiteral("192"));
        EXPECT_EQ(track->valueForKey(QStringLiteral("FileSize")).toString(), QStringLiteral("1234"));
        EXPECT_EQ(track->valueForKey(QStringLiteral("Lyrics")).toString(), QStringLiteral("words"));
    }
}

// Play opens the music file and Edit the lyrics file with the desktop's application; an empty
// path opens nothing.
TEST_F(CBSubItemPanelFilesTest, PlayAndEditOpenTheFiles)
{
    withPanel({albums[0].intro}, [&](Panel* panel) {
        click(panel, QStringLiteral("playFileButton"));
        click(panel, QStringLiteral("editFileButton"));
        EXPECT_EQ(opener.opened, QList<QUrl>());
        widget(panel, QStringLiteral("musicFileField"))->setText(music);
        widget(panel, QStringLiteral("lyricsFileField"))->setText(lyrics);
        click(panel, QStringLiteral("playFileButton"));
        click(panel, QStringLiteral("editFileButton"));
        EXPECT_EQ(opener.opened, QList<QUrl>({QUrl::fromLocalFile(music), QUrl::fromLocalFile(lyrics)}));
    });
}

// "No" in either tag alert changes nothing: the audio-file work is not called, the edit goes on,
// the items stay as they were. Without the work the commands are disabled and ask nothing.
TEST_F(CBSubItemPanelFilesTest, TagCommandsAnsweredNoOrWithoutAudioWorkChangeNothing)
{
    withPanel({albums[0].intro, albums[0].dawn}, [&](Panel* panel) {
        titleField(panel)->setText(QStringLiteral("Typed"));
        for (const char* button : {"updateFilesFromDatabaseButton", "updateDatabaseFromFilesButton"}) {
            SCOPED_TRACE(button);
            EXPECT_TRUE(widget<QPushButton>(panel, QLatin1String(button))->isEnabled());
            runner().answerAlert(CBAlertFirstButtonReturn);
            click(panel, QLatin1String(button));
        }
        EXPECT_EQ(audio.calls, QStringList());
        // Not read again from the wrappers either.
        EXPECT_EQ(titleField(panel)->text(), QStringLiteral("Typed"));
        ASSERT_EQ(waits().size(), 2);
        EXPECT_EQ(waits()[0].title, QStringLiteral("Are you sure you want to continue?"));
        EXPECT_EQ(waits()[0].text,
                  QStringLiteral("Are you sure you want to overwrite the existing tags of your music files?"));
        EXPECT_EQ(waits()[1].text, QStringLiteral("This will lose all edits you have done so far. Continue?"));

        CBAudioFiles::install(nullptr);
        panel->prepareFileFields();
        for (const char* button : {"updateFilesFromDatabaseButton", "updateDatabaseFromFilesButton"}) {
            EXPECT_FALSE(widget<QPushButton>(panel, QLatin1String(button))->isEnabled()) << button;
            panel->performSelector(QLatin1String(button).chopped(6) + QLatin1Char(':'));
        }
        EXPECT_EQ(waits().size(), 2);
        CBAudioFiles::install(&audio);
        EXPECT_EQ(panel->currentWrappers()[1]->Title(), QStringLiteral("Dawn"));
        titleField(panel)->clear();
    });
    EXPECT_EQ(albums[0].intro->Title() + albums[0].dawn->Title(), QStringLiteral("IntroDawn"));
    EXPECT_TRUE(albums[0].dawn->MusicFile().isEmpty());
}

// Read tags, then OK, in single and multiple edit: the panel begins again showing what was read,
// and OK keeps it, since the wrappers were refilled from the items; their child lists are the
// same lists.
TEST_F(CBSubItemPanelFilesTest, ReadTagsThenOKKeepsWhatWasRead)
{
    struct Case
    {
        QList<CBTrack*> rows;
        QString titleShown;
    };
    const Case cases[] = {
        {{albums[0].intro}, QStringLiteral("Intro (tagged)")},
        {{albums[0].intro, albums[0].dawn}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size());
        audio.calls.clear();
        audio.tagTitles.clear();
        QMap<CBTrack*, QString> expected;
        QMap<CBTrack*, QString> musicFiles;
        for (CBTrack* row : c.rows) {
            audio.tagTitles[row->Title()] = row->Title() + QStringLiteral(" (tagged)");
            expected[row] = row->Title() + QStringLiteral(" (tagged)");
            musicFiles[row] = QStringLiteral("/music/") + row->Title() + QStringLiteral(".flac");
        }
        for (const CBFullAlbum::Album& album : albums)
            for (CBTrack* track : {album.intro, album.dusk, album.dawn})
                if (!expected.contains(track))
                    expected[track] = track->Title();
        withPanel(c.rows, [&](Panel* panel) {
            auto* intro = dynamic_cast<CBTrackWrapper*>(panel->currentWrappers().value(0));
            ASSERT_TRUE(intro);
            const QList<CBSubTrackWrapper*> subTracks = intro->SubTrackWrappers();
            ASSERT_EQ(subTracks.size(), 2);
            runner().answerAlert(CBAlertSecondButtonReturn);
            runner().answerAlert(CBAlertFirstButtonReturn);
            click(panel, QStringLiteral("updateDatabaseFromFilesButton"));
            EXPECT_EQ(audio.calls, QStringList({QStringLiteral("read")}));
            EXPECT_EQ(audio.documents.value(0), document.get());
            ASSERT_EQ(waits().size(), 2);
            EXPECT_EQ(waits()[1].title, QStringLiteral("Finished reading tags."));
            EXPECT_EQ(titleField(panel)->text(), c.titleShown);
            EXPECT_EQ(intro->SubTrackWrappers(), subTracks);
            click(panel, QStringLiteral("okButton"));
        });
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(it.key()->Title(), it.value());
        for (auto it = musicFiles.cbegin(); it != musicFiles.cend(); ++it)
            EXPECT_EQ(it.key()->MusicFile(), it.value());
        EXPECT_EQ(CBStoreDump::difference(onDisk(), now()).toStdString(), "");
    }
}

// Write tags after typing a title: the audio work gets the stored track as it is (what the panel
// holds may still be cancelled, so it is neither stored nor written), the panel keeps showing what
// was typed, and the closing alert says what went into the files and that unsaved edits did not.
// The panel's OK and then the album sheet's keep the typed title; the sheet's Cancel drops it.
TEST_F(CBSubItemPanelFilesTest, WriteTagsWritesWhatIsStoredAndKeepsTheEdits)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "OK" : "Cancel");
        audio.calls.clear();
        audio.written.clear();
        const QString stored = albums[0].dusk->Title() + QLatin1Char('|') + albums[0].dusk->valueForKey(QStringLiteral("Position")).toString();
        withPanel(
            {albums[0].dusk},
            [&](Panel* panel) {
                // As renumbering in the outline does: only the wrapper knows it yet.
                panel->currentWrappers()[0]->setPosition(7);
                titleField(panel)->setText(QStringLiteral("Dusk, typed"));
                runner().answerAlert(CBAlertSecondButtonReturn);
                runner().answerAlert(CBAlertFirstButtonReturn);
                click(panel, QStringLiteral("updateFilesFromDatabaseButton"));
                EXPECT_EQ(audio.written, QStringList{stored});
                EXPECT_EQ(albums[0].dusk->Title(), QStringLiteral("Dusk"));
                EXPECT_EQ(titleField(panel)->text(), QStringLiteral("Dusk, typed"));
                EXPECT_EQ(panel->currentWrappers()[0]->Position().value_or(0), 7);
                ASSERT_EQ(waits().size(), 2);
                EXPECT_EQ(waits()[1].title, QStringLiteral("Finished writing tags."));
                EXPECT_TRUE(waits()[1].text.startsWith(QLatin1String("Tags written to 1 music file: artist, album,")))
                    << waits()[1].text.toStdString();
                EXPECT_TRUE(waits()[1].text.contains(QLatin1String("Titles and track numbers are not written.")));
                EXPECT_TRUE(waits()[1].text.contains(QLatin1String("saved with OK")));
                click(panel, QStringLiteral("okButton"));
            },
            commit);
        EXPECT_EQ(albums[0].dusk->Title(), commit ? QStringLiteral("Dusk, typed") : QStringLiteral("Dusk"));
    }
}
