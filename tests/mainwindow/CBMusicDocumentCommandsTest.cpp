// The music document's commands on the main window's selection: submitting the selected album
// (the submission window is a double made by class name), the audio-tag commands with their
// question, playing, and the totals window fed by the document.

#include "CBThreeAlbumWindowFixture.h"

#include "mainwindow/CBDatabaseTotals.h"
#include "shell/CBAudioFiles.h"
#include "shell/CBWindowController.h"

#include <QAbstractItemModel>
#include <QTableView>

#include <optional>

namespace {

// The submission window as the document runs it: it records what it is handed.
class CBMusicSubmitController : public CBWindowController
{
    CB_OBJECT(CBMusicSubmitController)

public:
    // Static, because the document makes the window itself by class name and the test never holds
    // the instance. Each call adds one element, the list of collectibles it was given.
    static inline QList<QVariantList> handed;
    // Counts the instances, which shows that a refused selection does not even make the window.
    static inline int made = 0;
    CBMusicSubmitController() { ++made; }
};

// The audio-file work, recording the items of each call.
class CBAudioFilesRecorder : public CBAudioFiles
{
public:
    // One text for each call, with the kind of work and the number of items, such as "files 2" or
    // "database 2".
    QStringList calls;
    QString getBitrateFromFilepath(const QString&) override { return {}; }
    // Every file written, unless a test gives the report to answer.
    std::optional<CBTagWriteReport> report;
    CBTagWriteReport continueUpdateFilesFromDatabase(CBDocument*, const QList<CBCollectible*>& items) override
    {
        calls.append(QStringLiteral("files %1").arg(items.size()));
        // The default report counts every item as written, which gives the document nothing to
        // tell. A test that wants an alert sets `report`, and value_or then returns that instead.
        CBTagWriteReport written;
        written.written = int(items.size());
        return report.value_or(written);
    }
    void continueUpdateDatabaseFromFiles(CBDocument*, const QList<CBCollectible*>& items) override
    {
        calls.append(QStringLiteral("database %1").arg(items.size()));
    }
};

} // namespace

CB_REGISTER_CLASS(CBMusicSubmitController, CBWindowController)
{
    // The document reaches the double by the operation's name, so the name must match the selector
    // it sends. With no argument value(0) is invalid and an empty list is recorded.
    cls.addOperation(QStringLiteral("setCollectibles:"), [](CBObject*, const QVariantList& a) {
        CBMusicSubmitController::handed.append(a.value(0).toList());
        return QVariant();
    });
}

namespace {

class CBMusicDocumentCommandsTest : public CBThreeAlbumWindowFixture
{
protected:
    void SetUp() override
    {
        CBThreeAlbumWindowFixture::SetUp();
        // The records are static and outlast a test, so they are reset before each one.
        CBMusicSubmitController::handed.clear();
        CBMusicSubmitController::made = 0;
    }

    CBMusicDocument* music() const { return dynamic_cast<CBMusicDocument*>(document); }

    // A disc that passes the check: a table of contents, titled tracks and a CD identifier.
    CBDisc* addGoodDisc(CBAlbum* album, int rank)
    {
        CBDisc* disc = addDisc(album, rank);
        addTrack(disc, QStringLiteral("Morning"));
        addTrack(disc, QStringLiteral("Evening"));
        disc->setTOC(QStringLiteral("12000 150 6000"));
        disc->setHexCddbID(QStringLiteral("1a02b003"));
        return disc;
    }
};

} // namespace

TEST_F(CBMusicDocumentCommandsTest, TheSelectedAlbumOrTheAlbumOfTheSelectedTrackIsSubmitted)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBAlbum* green = albumTitled(document, QStringLiteral("Kind of Green"));
    CBDisc* good = addGoodDisc(blue, 1);
    CBDisc* bad = addDisc(blue, 2);
    // This table of contents makes the second disc fail the check, so the album has one disc that
    // passes and one that does not.
    bad->setTOC(QStringLiteral("0"));
    CBTrack* track = good->Tracks().first();
    CBTreeController* items = window->itemsTreeController();
    // The albums and the track are put in the list side by side, so that every case below can
    // select its objects there.
    items->setContent({blue, green, track});

    struct Case
    {
        const char* name;
        QList<CBObject*> selected;
        bool submitted;
    };
    const Case cases[] = {
        {"the album", {blue}, true},
        {"a track of it", {track}, true},
        {"two objects", {blue, green}, false},
        {"nothing", {}, false},
        // No disc: nothing to check, nothing to tell.
        {"an album without discs", {green}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBMusicSubmitController::handed.clear();
        items->setSelectedObjects(c.selected);
        // The list of waits keeps growing from case to case. Remembering its size lets mid() pick
        // out only those that this case added.
        const qsizetype waitsBefore = CBModalRunner::shared().waits().size();
        QWidget* shown = nullptr;
        // An answer is prepared only where a window is expected, so none is left over for a later
        // case.
        if (c.submitted)
            CBModalRunner::shared().answerWindow([&](QWidget* window) {
                shown = window;
                // The document holds the controller while the window runs, and lets go of it
                // afterwards, as the check at the end of the loop shows.
                EXPECT_NE(music()->submitController(), nullptr);
                return CBModalResponseCommitted;
            });
        music()->performSelector(QStringLiteral("submitToAtlas:"), {QVariant()});
        const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
        // The count must be right before waits[0] is read.
        ASSERT_EQ(waits.size(), c.submitted ? 1 : 0);
        if (c.submitted) {
            EXPECT_EQ(waits[0].kind, CBModalWaitKind::Window);
            EXPECT_TRUE(shown);
            // The failing second disc is not told: one disc passes.
            ASSERT_EQ(CBMusicSubmitController::handed.size(), 1);
            // It is the album that is handed over in both submitted cases, also when the track was
            // selected.
            EXPECT_EQ(CBMusicSubmitController::handed[0], QVariantList{CBVariant(blue)});
        } else {
            EXPECT_TRUE(CBMusicSubmitController::handed.isEmpty());
        }
        // The window is let go when its run ends.
        EXPECT_EQ(music()->submitController(), nullptr);
    }
    // Two of the five cases reach the window; for the other three it was never made.
    EXPECT_EQ(CBMusicSubmitController::made, 2);
}

TEST_F(CBMusicDocumentCommandsTest, TheTagCommandsAskFirstAndSelectTheItemsAgain)
{
    const QList<CBObject*> albums = openThreeAlbums();
    ASSERT_EQ(albums.size(), 3);
    CBTreeController* items = window->itemsTreeController();
    // The first and the third album leave a gap between them, so selecting a continuous range
    // would not pass for restoring the selection.
    const QList<CBObject*> selected{albums[0], albums[2]};

    // Without the audio-file work nothing is asked and nothing changes.
    CBAudioFiles* previous = CBAudioFiles::install(nullptr);
    items->setSelectedObjects(selected);
    // With nothing installed, both commands return before their question, so the list of waits
    // stays empty.
    music()->updateFilesFromDatabase();
    music()->updateDatabaseFromFiles();
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());

    // The recorder lives on the stack and is installed by pointer, so the previous object has to
    // be put back before this function ends.
    CBAudioFilesRecorder recorder;
    CBAudioFiles::install(&recorder);
    struct Case
    {
        const char* selector;
        int answer;
        const char* title;
        const char* question;
        const char* call; // empty: not done
    };
    // Each command is tried with both answers: "No" leaves the recorder without a call, "Yes"
    // gives exactly one, with both selected items.
    const Case cases[] = {
        {"updateFilesFromDatabase:", CBAlertDefaultReturn, "Are you sure you want to overwrite?",
         "Are you sure you want to overwrite the existing tags of music files in 2 item(s)?", ""},
        {"updateFilesFromDatabase:", CBAlertAlternateReturn, "Are you sure you want to overwrite?",
         "Are you sure you want to overwrite the existing tags of music files in 2 item(s)?", "files 2"},
        {"updateDatabaseFromFiles:", CBAlertDefaultReturn, "Are you sure you want to overwrite?",
         "Are you sure you want to overwrite the existing database fields of 2 item(s)?", ""},
        {"updateDatabaseFromFiles:", CBAlertAlternateReturn, "Are you sure you want to overwrite?",
         "Are you sure you want to overwrite the existing database fields of 2 item(s)?", "database 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        recorder.calls.clear();
        items->setSelectedObjects(selected);
        // "No" is the default button, "Yes" the alternate.
        CBModalRunner::shared().answerAlert(c.answer == CBAlertDefaultReturn ? CBAlertFirstButtonReturn : CBAlertSecondButtonReturn);
        // The alert runs inside this call, so its answer has to be prepared beforehand.
        music()->performSelector(QLatin1String(c.selector), {QVariant()});
        const CBModalWait wait = CBModalRunner::shared().waits().last();
        EXPECT_EQ(wait.title, QLatin1String(c.title));
        EXPECT_EQ(wait.text, QLatin1String(c.question));
        EXPECT_EQ(recorder.calls, QByteArray(c.call).isEmpty() ? QStringList() : QStringList{QLatin1String(c.call)});
        // The selection must be the same after either answer, whether or not any work was done.
        EXPECT_EQ(items->selectedObjects(), selected);
    }
    // The continuations do the work without asking, and select their items again.
    recorder.calls.clear();
    const qsizetype waits = CBModalRunner::shared().waits().size();
    // The selection is emptied first, so the album found selected afterwards can only have been
    // selected by the continuation.
    items->setSelectedObjects({});
    music()->continueUpdateFilesFromDatabase({albums[1]});
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("files 1")});
    EXPECT_EQ(items->selectedObjects(), QList<CBObject*>{albums[1]});
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);

    // A file left as it was is told, by name, after the items are selected again; so is a write
    // that found nothing to write.
    CBTagWriteReport failed;
    failed.written = 1;
    failed.failed = {QStringLiteral("/music/full disk.mp3")};
    // Left at its defaults, this report has nothing written and nothing failed, which the document
    // tells with an alert of its own.
    CBTagWriteReport nothing;
    for (const CBTagWriteReport& answer : {failed, nothing}) {
        recorder.report = answer;
        CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        music()->continueUpdateFilesFromDatabase({albums[1]});
        EXPECT_EQ(items->selectedObjects(), QList<CBObject*>{albums[1]});
        const CBModalWait told = CBModalRunner::shared().waits().last();
        EXPECT_EQ(told.kind, CBModalWaitKind::Alert);
        // The alert takes both texts from the report. The literal wording is checked after the
        // loop, where the failed report's alert is the last but one and the empty report's the
        // last.
        EXPECT_EQ(told.title, answer.messageText());
        EXPECT_EQ(told.text, answer.informativeText());
    }
    // One alert for each of the two reports, and none for the earlier call in which every file was
    // written.
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits + 2);
    const QList<CBModalWait> all = CBModalRunner::shared().waits();
    EXPECT_EQ(all[all.size() - 2].title, QStringLiteral("Some music files were left unchanged."));
    EXPECT_TRUE(all[all.size() - 2].text.contains(QLatin1String("These files could not be written:\n/music/full disk.mp3")));
    EXPECT_EQ(all.last().title, QStringLiteral("No tags were written."));
    recorder.report.reset();
    CBAudioFiles::install(previous);
}

TEST_F(CBMusicDocumentCommandsTest, PlayingGoesThroughTheMainWindow)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    CBTrack* dusk = addTrack(addDisc(blue, 1), QStringLiteral("Dusk"), QStringLiteral("/music/dusk.mp3"));
    window->itemsTreeController()->setContent({dusk});
    // The track has to be part of the list's content before it can be selected there.
    window->itemsTreeController()->setSelectedObjects({dusk});
    music()->performSelector(QStringLiteral("playSelectedMusic:"), {QVariant()});
    // The fixture collects what would be opened, so the path given to the track is compared as a
    // local file URL and nothing is played.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/dusk.mp3"))});
}

TEST_F(CBMusicDocumentCommandsTest, TheTotalsWindowShowsTheDocumentsTotals)
{
    ASSERT_TRUE(openWindow({QStringLiteral("Blue Hour"), QStringLiteral("Kind of Green")}));
    CBAlbum* blue = albumTitled(document, QStringLiteral("Blue Hour"));
    addGoodDisc(blue, 1);
    QStringList shown;
    // The table is read while the window runs, since it need not exist once showDatabaseTotals has
    // returned. Each row becomes label and value, such as "Number of Albums=2".
    CBModalRunner::shared().answerWindow([&](QWidget* window) {
        const QAbstractItemModel* model = window->findChild<QTableView*>()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, 0).data().toString() + QLatin1Char('=') + model->index(row, 1).data().toString());
        return CBModalResponseCommitted;
    });
    document->showDatabaseTotals();
    // The rows are read by index below, so the number of rows is asserted first.
    ASSERT_EQ(shown.size(), 15);
    EXPECT_EQ(shown[0], QStringLiteral("Number of Albums=2"));
    EXPECT_EQ(shown[1], QStringLiteral("Number of Unique Albums=2"));
    // Both tracks come from the one disc added above; the second album has no disc and adds none.
    EXPECT_EQ(shown[3], QStringLiteral("Number of Tracks=2"));
}
