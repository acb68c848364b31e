// The sub-item panel's files tab: dropped and chosen files, lyrics read from their file, the new
// lyrics file, clears, play and edit, and the two tag commands with a recording double of the
// audio-file work. Music and lyrics files are made at test time; the panel edits tracks of the
// album sheet opened through the document.

#include "CBEditFlowFixture.h"
#include "CBRecordingUrlOpener.h"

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
#include <QUrl>

namespace {

// Answers bit rates by path and records what the tag commands hand it. Reading puts a file's
// "tags" (by track title) into the stored object, as the real reader would.
class CBRecordingAudioFiles : public CBAudioFiles
{
public:
    QString getBitrateFromFilepath(const QString& path) override { return bitrates.value(path); }
    void continueUpdateFilesFromDatabase(CBDocument* document, const QList<CBCollectible*>& items) override
    {
        calls.append(QStringLiteral("write"));
        documents.append(document);
        for (CBCollectible* item : items)
            written.append(item->valueForKey(QStringLiteral("Title")).toString() + QLatin1Char('|') +
                           item->valueForKey(QStringLiteral("Notes")).toString());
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

// The panel made directly on the sheet's wrappers. What its life cycle does around the files tab
// is kept to what these tests lean on: Begin shows the last wrapper's title and makes the file
// fields take drops, the store writes the title field into every wrapper.
class CBFilesTestPanel : public CBEditSubItemPanelWithOutlets
{
    CB_OBJECT(CBFilesTestPanel)

public:
    QList<CBMusicCollectibleWrapper*> wrappersForTest() const { return wrappers; }
    CBEditItemWithOutletsBase* sheetForTest() const { return sheet; }
    QLineEdit* title()
    {
        if (auto* field = qobject_cast<QLineEdit*>(outlet(QStringLiteral("titleField"))))
            return field;
        auto* field = new CBClearableTextField(outlet(QStringLiteral("tabMain")));
        field->setObjectName(QStringLiteral("titleField"));
        return field;
    }
    bool prepareItemForBeginEdit() override
    {
        log.append(QStringLiteral("begin"));
        title()->setText(wrappers.last()->Title());
        prepareFileFields();
        return true;
    }
    bool prepareItemForEndEdit() override
    {
        log.append(QStringLiteral("end"));
        return true;
    }
    bool store()
    {
        log.append(QStringLiteral("store"));
        if (!title()->text().isEmpty())
            for (CBMusicCollectibleWrapper* wrapper : wrappers)
                wrapper->setTitle(title()->text());
        return true;
    }
    void ok()
    {
        store();
        for (CBMusicCollectibleWrapper* wrapper : wrappers)
            wrapper->pushChangesToMusicCollectible();
    }

    QList<CBMusicCollectibleWrapper*> wrappers;
    CBEditItemWithOutletsBase* sheet = nullptr;
    QStringList log;
};

CB_REGISTER_CLASS(CBFilesTestPanel, CBEditSubItemPanelWithOutlets)
{
    using T = CBFilesTestPanel;
    cls.addKey(QStringLiteral("currentWrappers"), &T::wrappersForTest);
    cls.addKey(QStringLiteral("editItem"), &T::sheetForTest);
    cls.addOperation(QStringLiteral("loadItemFromView"), &T::store);
}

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

    // The album sheet on the first album, with the panel made on the wrappers of `titles` (tracks
    // of that album) and begun; `work` runs in it, then the sheet ends with OK or Cancel.
    void withPanel(const QStringList& titles, const std::function<void(CBFilesTestPanel&, CBEditItemWithOutlets*)>& work,
                   bool commitSheet = true)
    {
        runner().answerWindow([&](QWidget*) {
            auto* sheet = dynamic_cast<CBEditItemWithOutlets*>(document->editController());
            EXPECT_TRUE(sheet);
            if (!sheet)
                return CBModalResponseClosed;
            if (sheet->discsArray.isEmpty())
                sheet->loadOutline();
            CBFilesTestPanel panel;
            panel.sheet = sheet;
            panel.setRootDocument(document.get());
            for (const QString& title : titles)
                panel.wrappers.append(trackWrapper(sheet, title));
            EXPECT_FALSE(panel.wrappers.contains(nullptr));
            if (!panel.wrappers.contains(nullptr)) {
                panel.loadWindow();
                // Over the sheet, as the outline places it, so the modal sheet does not block it.
                panel.window()->setParent(sheet->window(), Qt::Dialog);
                // Up as the outline runs it: modally, the person working it.
                runner().answerWindow([&](QWidget*) {
                    firstWait = runner().waits().size();
                    if (auto* tabs = dynamic_cast<QTabWidget*>(panel.outlet(QStringLiteral("mainTabView"))))
                        tabs->setCurrentWidget(panel.outlet(QStringLiteral("tabFiles")));
                    work(panel, sheet);
                    return CBModalResponseClosed;
                });
                panel.showModal();
            }
            commitSheet ? sheet->commitWindow() : sheet->cancelWindow();
            return CBModalResponseClosed;
        });
        ASSERT_TRUE(document->editItems(allAlbums(), {albums[0].album}, QStringLiteral("CBEditItemWithOutlets")));
        runner().deliverPendingSheets();
        EXPECT_EQ(document->editController(), nullptr) << "the sheet has not ended";
    }

    static CBMusicCollectibleWrapper* trackWrapper(CBEditItemWithOutlets* sheet, const QString& title)
    {
        for (CBDiscWrapper* disc : sheet->discsArray) {
            for (CBTrackWrapper* track : disc->TrackWrappers())
                if (track->Title() == title)
                    return track;
            for (CBHeaderWrapper* header : disc->HeaderWrappers())
                for (CBTrackWrapper* track : header->TrackWrappers())
                    if (track->Title() == title)
                        return track;
        }
        return nullptr;
    }

    template<class T = QLineEdit>
    static T* widget(CBEditSubItemPanelWithOutlets& panel, const QString& name)
    {
        auto* found = dynamic_cast<T*>(panel.outlet(name));
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    static QString text(CBEditSubItemPanelWithOutlets& panel, const QString& name)
    {
        if (auto* view = dynamic_cast<QPlainTextEdit*>(panel.outlet(name)))
            return view->toPlainText();
        auto* field = widget(panel, name);
        return field ? field->text() : QStringLiteral("<none>");
    }
    static void click(CBEditSubItemPanelWithOutlets& panel, const QString& button)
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
    withPanel({QStringLiteral("Intro")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const char* name : {"musicFileField", "bitrateField", "fileSizeField", "lyricsFileField"})
                widget(panel, QLatin1String(name))->clear();
            widget<QPlainTextEdit>(panel, QStringLiteral("lyricsView"))->setPlainText(old);
            CBAudioFiles::install(c.audioWork ? &audio : nullptr);
            drop(panel.outlet(QLatin1String(c.field)), c.path);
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
    withPanel({QStringLiteral("Intro")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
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
    withPanel({QStringLiteral("Intro")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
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

// Clears in multiple edit: the path fields are emptied and marked, so the store clears the path
// in every edited item; bit rate and size are emptied, not marked, and stay in the items.
TEST_F(CBSubItemPanelFilesTest, ClearsInMultipleEditMarkThePaths)
{
    for (CBTrack* track : {albums[0].intro, albums[0].dusk}) {
        track->setValueForKey(music, QStringLiteral("MusicFile"));
        track->setValueForKey(lyrics, QStringLiteral("LyricsFile"));
        track->setValueForKey(QStringLiteral("192"), QStringLiteral("Bitrate"));
        track->setValueForKey(QStringLiteral("words"), QStringLiteral("Lyrics"));
    }
    ASSERT_TRUE(document->saveDocument());
    withPanel({QStringLiteral("Intro"), QStringLiteral("Dusk")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
        auto* musicFile = widget<CBDragDropTextField>(panel, QStringLiteral("musicFileField"));
        auto* lyricsFile = widget<CBDragDropTextField>(panel, QStringLiteral("lyricsFileField"));
        ASSERT_TRUE(musicFile && lyricsFile);
        for (CBClearableMark* field : {static_cast<CBClearableMark*>(musicFile), static_cast<CBClearableMark*>(lyricsFile)})
            field->setIsEditingMultipleValues(true);
        drop(musicFile, music);
        drop(lyricsFile, lyrics);

        click(panel, QStringLiteral("clearMusicFileButton"));
        EXPECT_EQ(text(panel, QStringLiteral("musicFileField")) + text(panel, QStringLiteral("bitrateField")) +
                      text(panel, QStringLiteral("fileSizeField")),
                  QString());
        EXPECT_TRUE(musicFile->isClearMultipleValuesSet());
        EXPECT_FALSE(lyricsFile->isClearMultipleValuesSet());
        EXPECT_EQ(text(panel, QStringLiteral("lyricsView")), QStringLiteral("Läuft\nzwei Zeilen"));

        click(panel, QStringLiteral("clearLyricsButton"));
        EXPECT_EQ(text(panel, QStringLiteral("lyricsFileField")) + text(panel, QStringLiteral("lyricsView")), QString());
        EXPECT_TRUE(lyricsFile->isClearMultipleValuesSet());

        // The multiple-edit store of the two paths, then OK.
        QList<CBObject*> edited(panel.wrappers.begin(), panel.wrappers.end());
        CBEditItemWithOutletsBase::setStringValueFromClearableTextField(*musicFile, edited, QStringLiteral("MusicFile"));
        CBEditItemWithOutletsBase::setStringValueFromClearableTextField(*lyricsFile, edited, QStringLiteral("LyricsFile"));
        for (CBMusicCollectibleWrapper* wrapper : panel.wrappers)
            wrapper->pushChangesToMusicCollectible();
    });
    for (CBTrack* track : {albums[0].intro, albums[0].dusk}) {
        SCOPED_TRACE(track->Title().toStdString());
        EXPECT_EQ(track->valueForKey(QStringLiteral("MusicFile")).toString(), QString());
        EXPECT_EQ(track->valueForKey(QStringLiteral("LyricsFile")).toString(), QString());
        EXPECT_EQ(track->valueForKey(QStringLiteral("Bitrate")).toString(), QStringLiteral("192"));
        EXPECT_EQ(track->valueForKey(QStringLiteral("Lyrics")).toString(), QStringLiteral("words"));
    }
}

// Play opens the music file and Edit the lyrics file with the desktop's application; an empty
// path opens nothing.
TEST_F(CBSubItemPanelFilesTest, PlayAndEditOpenTheFiles)
{
    withPanel({QStringLiteral("Intro")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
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
    withPanel({QStringLiteral("Intro"), QStringLiteral("Dawn")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
        panel.title()->setText(QStringLiteral("Typed"));
        for (const char* button : {"updateFilesFromDatabaseButton", "updateDatabaseFromFilesButton"}) {
            SCOPED_TRACE(button);
            EXPECT_TRUE(widget<QPushButton>(panel, QLatin1String(button))->isEnabled());
            runner().answerAlert(CBAlertFirstButtonReturn);
            click(panel, QLatin1String(button));
        }
        EXPECT_EQ(audio.calls, QStringList());
        EXPECT_EQ(panel.log, QStringList({QStringLiteral("begin")}));
        ASSERT_EQ(waits().size(), 2);
        EXPECT_EQ(waits()[0].title, QStringLiteral("Are you sure you want to continue?"));
        EXPECT_EQ(waits()[0].text,
                  QStringLiteral("Are you sure you want to overwrite the existing tags of your music files?"));
        EXPECT_EQ(waits()[1].text, QStringLiteral("This will lose all edits you have done so far. Continue?"));

        CBAudioFiles::install(nullptr);
        panel.prepareFileFields();
        for (const char* button : {"updateFilesFromDatabaseButton", "updateDatabaseFromFilesButton"}) {
            EXPECT_FALSE(widget<QPushButton>(panel, QLatin1String(button))->isEnabled()) << button;
            panel.performSelector(QLatin1String(button).chopped(6) + QLatin1Char(':'));
        }
        EXPECT_EQ(waits().size(), 2);
        CBAudioFiles::install(&audio);
        EXPECT_EQ(panel.wrappers[1]->Title(), QStringLiteral("Dawn"));
        panel.title()->clear();
    });
    EXPECT_EQ(albums[0].intro->Title() + albums[0].dawn->Title(), QStringLiteral("IntroDawn"));
    EXPECT_TRUE(albums[0].dawn->MusicFile().isEmpty());
}

// Read tags, then OK: the panel begins again showing what was read, and OK keeps it, since the
// wrappers were refilled from the items; their child lists are the same lists.
TEST_F(CBSubItemPanelFilesTest, ReadTagsThenOKKeepsWhatWasRead)
{
    audio.tagTitles = {{QStringLiteral("Intro"), QStringLiteral("Intro (tagged)")},
                       {QStringLiteral("Dawn"), QStringLiteral("Dawn (tagged)")}};
    withPanel({QStringLiteral("Intro"), QStringLiteral("Dawn")}, [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
        auto* intro = dynamic_cast<CBTrackWrapper*>(panel.wrappers[0]);
        ASSERT_TRUE(intro);
        const QList<CBSubTrackWrapper*> subTracks = intro->SubTrackWrappers();
        ASSERT_EQ(subTracks.size(), 2);
        runner().answerAlert(CBAlertSecondButtonReturn);
        runner().answerAlert(CBAlertFirstButtonReturn);
        click(panel, QStringLiteral("updateDatabaseFromFilesButton"));
        EXPECT_EQ(audio.calls, QStringList({QStringLiteral("read")}));
        EXPECT_EQ(audio.documents, QList<CBDocument*>({document.get()}));
        EXPECT_EQ(panel.log, QStringList({QStringLiteral("begin"), QStringLiteral("end"), QStringLiteral("begin")}));
        ASSERT_EQ(waits().size(), 2);
        EXPECT_EQ(waits()[1].title, QStringLiteral("Finished reading tags."));
        EXPECT_EQ(panel.title()->text(), QStringLiteral("Dawn (tagged)"));
        EXPECT_EQ(intro->SubTrackWrappers(), subTracks);
        panel.title()->clear();
        panel.ok();
    });
    EXPECT_EQ(albums[0].intro->Title(), QStringLiteral("Intro (tagged)"));
    EXPECT_EQ(albums[0].dawn->Title(), QStringLiteral("Dawn (tagged)"));
    EXPECT_EQ(albums[0].dawn->valueForKey(QStringLiteral("MusicFile")).toString(), QStringLiteral("/music/Dawn.flac"));
    EXPECT_EQ(CBStoreDump::difference(onDisk(), now()).toStdString(), "");
}

// Write tags after typing a title: the files get the typed title and what only the wrappers held,
// and those writes belong to the album edit, whose Cancel takes them back.
TEST_F(CBSubItemPanelFilesTest, WriteTagsWritesTypedValuesInsideTheAlbumEdit)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "OK" : "Cancel");
        audio.calls.clear();
        audio.written.clear();
        withPanel(
            {QStringLiteral("Dusk")},
            [&](CBFilesTestPanel& panel, CBEditItemWithOutlets*) {
                panel.wrappers[0]->setNotes(QStringLiteral("only in the wrapper"));
                panel.title()->setText(QStringLiteral("Dusk, typed"));
                runner().answerAlert(CBAlertSecondButtonReturn);
                runner().answerAlert(CBAlertFirstButtonReturn);
                click(panel, QStringLiteral("updateFilesFromDatabaseButton"));
                EXPECT_EQ(audio.written, QStringList({QStringLiteral("Dusk, typed|only in the wrapper")}));
                EXPECT_EQ(panel.log, QStringList({QStringLiteral("begin"), QStringLiteral("store"), QStringLiteral("end"),
                                                  QStringLiteral("begin")}));
                EXPECT_EQ(panel.title()->text(), QStringLiteral("Dusk, typed"));
                EXPECT_EQ(waits().value(1).title, QStringLiteral("Finished writing tags."));
            },
            commit);
        EXPECT_EQ(albums[0].dusk->Title(), commit ? QStringLiteral("Dusk, typed") : QStringLiteral("Dusk"));
    }
}
