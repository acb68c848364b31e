// The relinking window over a collection with every kind of stored path, some present, some
// missing: the scan and its Cancel, the type filter, manual and automatic relinking, the update
// with its confirmation, and the scan that follows it.

#include "CBFileLinksFixture.h"
#include "CBStoreDump.h"
#include "model/CBDisc.h"
#include "model/CBTrack.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScreen>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Each test fills the collection, lets the window scan it, and compares the controller's links
// with `expected`. buildCollection has to run before the window loads, because loading starts the
// scan. The answer to a scan's sheet is queued with answerSheetUntilIdle before the scan starts,
// and waitUntilIdle lets it finish before anything is checked.
class CBUpdateFileLinksTest : public CBFileLinksFixture
{
public:
    // Every kind of stored path; the missing ones are listed in `expected`.
    void buildCollection()
    {
        // A bare file name is looked up in the images folder, so this file makes "present.jpg" a
        // working path. The later "gone.jpg" has no such file and is listed under the images
        // folder.
        makeFile(images + QStringLiteral("/present.jpg"));
        const QString presentBack = makeFile(outside + QStringLiteral("/Art/back.jpg"));
        const QString lyrics = makeFile(outside + QStringLiteral("/Music/words.txt"));

        CBFullAlbum::Album full = CBFullAlbum::build(context(), QStringLiteral("Present Album"));
        store(full.album, "FrontCover", QStringLiteral("present.jpg"));
        store(full.album, "BackCover", presentBack);
        // An empty path means no link at all: it gives no row in `expected`, although no file
        // stands behind it.
        store(full.album, "Backdrop", QString());
        store(full.intro, "LyricsFile", lyrics);
        // The two audio files are never created, while words.txt above is. The album therefore
        // gives two "Audio File" rows and no "Lyrics File" row.
        store(full.intro, "MusicFile", outside + QStringLiteral("/Music/intro.mp3"));
        store(full.discs.value(1), "MusicFile", outside + QStringLiteral("/Music/disc2.flac"));

        // Three missing covers on one record: a bare name, which resolves to the images folder,
        // and two full paths in different folders. CancelShowsWhatWasFound relies on all three
        // belonging to the same record.
        CBAlbum* missing = album(QStringLiteral("Missing Album"));
        store(missing, "FrontCover", QStringLiteral("gone.jpg"));
        store(missing, "BackCover", outside + QStringLiteral("/Old/back.jpg"));
        store(missing, "Backdrop", outside + QStringLiteral("/Old/Art/backdrop.png"));

        CBManagedObject* box = CBItem::newObjectWithEntityName(QStringLiteral("Boxset"), QStringLiteral("Box One"), context());
        store(box, "FrontCover", outside + QStringLiteral("/Box/front.jpg"));
        store(box, "BackCover", QStringLiteral("boxback.jpg"));

        // This link has both a description and an album, and its row shows the album's title. The
        // loose one below has no album, so its row falls back to the description, "Loose notes".
        CBManagedObject* link = CBItem::newObjectWithEntityName(QStringLiteral("LocalLink"), context());
        store(link, "URL", outside + QStringLiteral("/Notes/liner.pdf"));
        store(link, "Description", QStringLiteral("Liner notes"));
        link->setValueForKey(CBVariant(full.album), QStringLiteral("Album"));
        CBManagedObject* loose = CBItem::newObjectWithEntityName(QStringLiteral("LocalLink"), context());
        store(loose, "URL", outside + QStringLiteral("/Notes/loose.pdf"));
        store(loose, "Description", QStringLiteral("Loose notes"));

        // Pick-list values: an icon outside that is gone, a template image in "Images" that is gone,
        // and one of each that is there.
        makeFile(images + QStringLiteral("/soul-template.png"));
        CBManagedObject* jazz = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Jazz Pick"), context());
        store(jazz, "Image", outside + QStringLiteral("/Icons/jazz.png"));
        store(jazz, "TemplateImage", QStringLiteral("jazz-template.png"));
        CBManagedObject* soul = CBItem::newObjectWithEntityName(QStringLiteral("Genre"), QStringLiteral("Soul Pick"), context());
        // The same existing file also serves as the album's back cover. A file shared by two
        // records is present for both, so neither is listed.
        store(soul, "Image", presentBack);
        store(soul, "TemplateImage", QStringLiteral("soul-template.png"));

        refreshRecords();
        // Each line reads kind, title, file name, current folder, the shape describe() gives. For
        // example the stored path Old/back.jpg under `outside` splits into "back.jpg" and the
        // folder ending in "/Old". There are eleven rows: two for the pick-list value, three for
        // the album, two for the box set, two audio files and two local links.
        expected = QStringList{
            QStringLiteral("Lookup Item Icon Image | Jazz Pick | jazz.png | ") + outside + QStringLiteral("/Icons"),
            QStringLiteral("Lookup Item Template Image | Jazz Pick | jazz-template.png | ") + images,
            QStringLiteral("Front Cover | Missing Album | gone.jpg | ") + images,
            QStringLiteral("Back Cover | Missing Album | back.jpg | ") + outside + QStringLiteral("/Old"),
            QStringLiteral("Backdrop | Missing Album | backdrop.png | ") + outside + QStringLiteral("/Old/Art"),
            QStringLiteral("Front Cover | Box One | front.jpg | ") + outside + QStringLiteral("/Box"),
            QStringLiteral("Back Cover | Box One | boxback.jpg | ") + images,
            // The column is the album: a track's and a disc's file show their album's title.
            QStringLiteral("Audio File | Present Album | intro.mp3 | ") + outside + QStringLiteral("/Music"),
            QStringLiteral("Audio File | Present Album | disc2.flac | ") + outside + QStringLiteral("/Music"),
            QStringLiteral("Local Link | Present Album | liner.pdf | ") + outside + QStringLiteral("/Notes"),
            QStringLiteral("Local Link | Loose notes | loose.pdf | ") + outside + QStringLiteral("/Notes"),
        };
        // found() sorts as well, so the comparison does not depend on the order of the scan. A
        // path listed twice still fails, because the lists would differ in length.
        expected.sort();
    }

    QStringList found() const
    {
        QStringList lines = describe(controller->invalidFileLinks());
        lines.sort();
        return lines;
    }

    // Reads the filter's entries in the order shown, so a test checks their sorting as well as
    // their presence.
    QStringList filterTitles() const
    {
        QStringList titles;
        for (int i = 0; i < controller->typesFilter()->count(); ++i)
            titles << controller->typesFilter()->itemText(i);
        return titles;
    }

    // Changing the combo box from code does not emit the activated signal that a user's pick does,
    // so the filter is applied by a direct call. If the box is not editable, a text it does not
    // hold leaves the choice as it was, so pass a kind that the last scan found.
    void chooseType(const QString& type)
    {
        controller->typesFilter()->setCurrentText(type);
        controller->filterOnType();
    }

    // Update All or Update, confirmed with "Yes" and closed with "OK"; the scan that follows runs out.
    void runUpdate(bool selectedOnly)
    {
        // All four answers are queued before the click, in the order they are used: the
        // confirmation, the update's sheet, the closing message, and the sheet of the scan that
        // follows. In the confirmation the first button is "No", so "Yes" is the second.
        runner().answerAlert(CBAlertSecondButtonReturn); // "Yes"
        answerSheetUntilIdle();
        runner().answerAlert(CBAlertFirstButtonReturn); // "OK" of "Files Updated"
        answerSheetUntilIdle();
        selectedOnly ? controller->updateClicked() : controller->updateAllClicked();
        // Waiting for the queue to empty first makes sure the following scan's sheet has been
        // reached. Only then does idle mean that the whole chain is over, and not just the update.
        processEventsUntil([this] { return runner().pendingAnswerCount() == 0; });
        waitUntilIdle();
    }

    // Sorted by buildCollection; it stays empty in tests that do not call it.
    QStringList expected;
};

TEST_F(CBUpdateFileLinksTest, ScanFindsEveryMissingPathOnce)
{
    buildCollection();
    openWindow();
    EXPECT_EQ(found(), expected);
    // With "All Types" chosen the filter lets everything through, so both lists hold the same
    // links in the same order.
    EXPECT_EQ(controller->filteredFileLinks(), controller->invalidFileLinks());
    // The count is back at zero once the scan is over; the cancelled and the failing scan below
    // must reach the same value.
    EXPECT_EQ(controller->spinnerStarted(), 0);
    EXPECT_FALSE(controller->progressWindow()->isVisible());
    // "All Types" comes first and the kinds follow alphabetically, each once. Only kinds with a
    // missing file appear: the collection has a lyrics file, but it is present, so "Lyrics File"
    // is not offered.
    EXPECT_EQ(filterTitles(), (QStringList{"All Types", "Audio File", "Back Cover", "Backdrop", "Front Cover", "Local Link",
                                           "Lookup Item Icon Image", "Lookup Item Template Image"}));
    EXPECT_TRUE(controller->updateAllButton()->isEnabled());
    // Update works on the selected rows and none is selected yet, whereas Update All only needs a
    // list that is not empty.
    EXPECT_FALSE(controller->updateButton()->isEnabled());
    QTableView* table = controller->fileLinksTableView();
    EXPECT_EQ(table->model()->columnCount(), 5);
    EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Album"));
    EXPECT_EQ(table->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("New Folder"));
    // Every column, the last included, lies inside the list as the window opens (the offscreen
    // screen is smaller than the columns' widths ask).
    controller->window()->show();
    // Column positions mean something only after the table has been laid out, so the checks wait
    // until the viewport has a width.
    processEventsUntil([table] { return table->isVisible() && table->viewport()->width() > 0; });
    QHeaderView* header = table->horizontalHeader();
    // Positions are relative to the viewport: a negative one would lie off the left edge, and
    // position plus width beyond the viewport's width would be cut off on the right. The minimum
    // of 40 keeps a column from passing by being squeezed to nothing.
    for (int column = 0; column < 5; ++column) {
        EXPECT_GE(header->sectionViewportPosition(column), 0) << column;
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), table->viewport()->width()) << column;
        EXPECT_GE(header->sectionSize(column), 40) << column;
    }
    // The kinds are shown whole, the longest included.
    EXPECT_GE(header->sectionSize(1), table->fontMetrics().horizontalAdvance(QStringLiteral("Lookup Item Template Image")));
    EXPECT_LE(controller->window()->width(), controller->window()->screen()->availableGeometry().width());

    // A second scan visits everything from the start again.
    answerSheetUntilIdle();
    // The list is replaced, not added to: eleven rows again, where leftovers of the first scan
    // would make twenty-two.
    controller->findMissingFileLinks();
    waitUntilIdle();
    EXPECT_EQ(found(), expected);
}

// More tracks than one page of the scan holds: the missing paths on both sides of every page's
// start, stored and unsaved, are each found once, and the lyrics row, which reads the same
// objects, finds its own.
TEST_F(CBUpdateFileLinksTest, ScanFindsMissingPathsAcrossPagesOnce)
{
    const QString present = makeFile(outside + QStringLiteral("/Music/present.flac"));
    // 1000 and 2000 are the page starts under test, each with its neighbours before and after,
    // while 0 and 2499 are the two ends of the stored tracks. A scan that skips or repeats a
    // record where pages meet changes the result.
    const QList<int> missing{0, 998, 999, 1000, 1001, 1999, 2000, 2001, 2499};
    QList<CBManagedObject*> tracks;
    QStringList wanted;
    const auto addTrack = [&](int n) {
        const QString title = QStringLiteral("Track %1").arg(n);
        CBManagedObject* track = CBItem::newObjectWithEntityName(QStringLiteral("Track"), context());
        store(track, "Title", title);
        const QString gone = outside + QStringLiteral("/Music/gone-%1.flac").arg(n);
        // From 2500 on every track is missing, so each of the ten unsaved ones must show up. In
        // all twenty rows are wanted: nine stored tracks, ten unsaved ones and one lyrics file.
        const bool isMissing = missing.contains(n) || n >= 2500;
        store(track, "MusicFile", isMissing ? gone : present);
        // These tracks are given no album, so the row shows the track's own title.
        if (isMissing)
            wanted << QStringLiteral("Audio File | %1 | gone-%2.flac | %3/Music").arg(title).arg(n).arg(outside);
        tracks.append(track);
    };
    for (int n = 0; n < 2500; ++n)
        addTrack(n);
    // This track's audio file is present and only its lyrics are missing, so its one row must come
    // from the lyrics check.
    store(tracks[1500], "LyricsFile", outside + QStringLiteral("/Words/1500.txt"));
    wanted << QStringLiteral("Lyrics File | Track 1500 | 1500.txt | %1/Words").arg(outside);
    QString error;
    // The save has to stand between the two loops. Before it the 2500 tracks go into the store;
    // the ten added afterwards exist only in the context, which is what the test needs.
    ASSERT_TRUE(context()->save(&error)) << error.toStdString();
    // Unsaved ones come after every stored one.
    for (int n = 2500; n < 2510; ++n)
        addTrack(n);
    refreshRecords();
    wanted.sort();

    openWindow();
    // Both lists are sorted, so a path found twice at a page's start adds a line and a skipped one
    // removes a line; either way the comparison fails.
    EXPECT_EQ(found(), wanted);
    EXPECT_FALSE(controller->progressWindow()->isVisible());
}

TEST_F(CBUpdateFileLinksTest, NoMissingFilesGivesAnEmptyList)
{
    // Nothing is added to the fixture's collection, so the filter offers just "All Types" and
    // Update All has nothing to work on.
    openWindow();
    EXPECT_TRUE(controller->invalidFileLinks().isEmpty());
    EXPECT_EQ(filterTitles(), QStringList{"All Types"});
    EXPECT_FALSE(controller->updateAllButton()->isEnabled());
}

// Presses the progress sheet's Cancel as soon as the second missing path is found.
class CBCancellingFileLinks : public CBUpdateFileLinksController
{
public:
    void checkFilepathValid(CBItem* item, const QString& key, const QString& valueKey, const QString& setSelector) override
    {
        // The base check runs first so that the list already holds the path just examined when its
        // size is read.
        CBUpdateFileLinksController::checkFilepathValid(item, key, valueKey, setSelector);
        // The list can stay at two links over many further checks, so the flag keeps Cancel from
        // being pressed again. It is never reset, which also lets a second scan on the same
        // controller run to its end.
        if (invalidFileLinks().size() == 2 && !pressed) {
            pressed = true;
            progressWindow()->findChild<QPushButton*>(QStringLiteral("progressCancelButton"))->click();
        }
    }
    bool pressed = false;
};

TEST_F(CBUpdateFileLinksTest, CancelShowsWhatWasFound)
{
    buildCollection();
    // The subclass has to be in place before loading, because loading starts the scan. The test
    // therefore sets the document, queues the sheet's answer and loads the window itself instead
    // of calling openWindow.
    controller = std::make_unique<CBCancellingFileLinks>();
    controller->setRootDocument(document.get());
    answerSheetUntilIdle();
    controller->loadWindow();
    waitUntilIdle();
    // The step under way finishes its record (three missing covers), then the scan stops.
    EXPECT_EQ(controller->invalidFileLinks().size(), 3);
    EXPECT_EQ(controller->fileLinksTableView()->model()->rowCount(), 3);
    EXPECT_FALSE(controller->progressWindow()->isVisible());
    EXPECT_EQ(controller->spinnerStarted(), 0);

    // A new scan starts from the beginning and finds everything.
    answerSheetUntilIdle();
    // The cancelled scan leaves no position behind: the three links already found are looked for
    // again together with the other eight.
    controller->findMissingFileLinks();
    waitUntilIdle();
    EXPECT_EQ(controller->invalidFileLinks().size(), expected.size());
}

// Raises once the first missing path has been found and a further record is examined.
class CBFailingFileLinks : public CBUpdateFileLinksController
{
public:
    void checkFilepathValid(CBItem* item, const QString& key, const QString& valueKey, const QString& setSelector) override
    {
        // The exception is thrown before the base check, so the failing row's own link never
        // enters the list. Asking for a non-empty list first ensures there are partial results to
        // keep.
        if (!invalidFileLinks().isEmpty() && key == QStringLiteral("boxsetFront"))
            CBRaise(QStringLiteral("BrokenRecord"), QStringLiteral("cannot read"));
        CBUpdateFileLinksController::checkFilepathValid(item, key, valueKey, setSelector);
    }
};

TEST_F(CBUpdateFileLinksTest, ExceptionEndsTheScanWithAMessageAndTheList)
{
    buildCollection();
    controller = std::make_unique<CBFailingFileLinks>();
    controller->setRootDocument(document.get());
    answerSheetUntilIdle();
    // Queued for the message that reports the exception. The count of pending answers checked
    // after the scan proves that the message really appeared and took it.
    runner().answerAlert(CBAlertFirstButtonReturn);
    controller->loadWindow();
    waitUntilIdle();
    EXPECT_EQ(runner().pendingAnswerCount(), 0);
    // Found before the failing row (the box-set fronts): the album covers, the audio files and
    // the box-set back; the list shows them all.
    const qsizetype count = controller->invalidFileLinks().size();
    // The bounds leave the exact order of the rows open. Missing Album's three covers must be in,
    // and the total stays below eleven because the box-set front can never be added.
    EXPECT_GE(count, 3);
    EXPECT_LT(count, expected.size());
    for (const QString& line : describe(controller->invalidFileLinks()))
        EXPECT_FALSE(line.startsWith(QStringLiteral("Front Cover | Box One"))) << line.toStdString();
    EXPECT_EQ(controller->fileLinksTableView()->model()->rowCount(), count);
    EXPECT_FALSE(controller->progressWindow()->isVisible());
    EXPECT_EQ(controller->spinnerStarted(), 0);
}

TEST_F(CBUpdateFileLinksTest, TypeFilterKeepsItsChoiceAcrossScans)
{
    buildCollection();
    openWindow();
    chooseType(QStringLiteral("Back Cover"));
    // The two back covers are Missing Album's back.jpg and Box One's boxback.jpg.
    EXPECT_EQ(describe(controller->filteredFileLinks()).size(), 2);
    answerSheetUntilIdle();
    controller->findMissingFileLinks();
    waitUntilIdle();
    // The scan fills the list anew, and the earlier choice must be both shown in the box and
    // applied to the new links.
    EXPECT_EQ(controller->typesFilter()->currentText(), QStringLiteral("Back Cover"));
    EXPECT_EQ(controller->filteredFileLinks().size(), 2);
}

TEST_F(CBUpdateFileLinksTest, CommonBaseFolderIsATextPrefixOfFolders)
{
    // The comparison works on text, not on whole folder names: "/Users/a/Music" and
    // "/Users/a/Musical/z" give "/Users/a/Music", although the second folder does not lie inside
    // it. A closing slash is dropped unless the base is "/" itself. Case is ignored and the first
    // folder's spelling is returned, so "/USERS/a/x" with "/users/a/y" gives "/USERS/a". No links
    // give an empty base.
    struct Case
    {
        QStringList folders;
        QString base;
    } cases[] = {
        {{}, QString()},
        {{"/Users/a/Music/x"}, "/Users/a/Music/x"},
        {{"/Users/a/Music/x", "/Users/a/Music/y"}, "/Users/a/Music"},
        {{"/Users/a/Music", "/Users/a/Musical/z"}, "/Users/a/Music"},
        {{"/Users/a/Music/x", "/Volumes/b"}, "/"},
        {{"/USERS/a/x", "/users/a/y"}, "/USERS/a"},
    };
    for (const Case& c : cases) {
        // `links` holds plain pointers, so `owned` keeps the objects alive through the call.
        // Growing the vector moves the unique_ptrs but not the links they point to.
        std::vector<std::unique_ptr<CBFileLink>> owned;
        QList<CBFileLink*> links;
        for (const QString& f : c.folders) {
            owned.push_back(std::make_unique<CBFileLink>());
            owned.back()->setCurrentFolder(f);
            links.append(owned.back().get());
        }
        EXPECT_EQ(CBUpdateFileLinksController::commonBaseFolder(links), c.base) << c.folders.join(',').toStdString();
    }
}

TEST_F(CBUpdateFileLinksTest, ManualRelinkingThenUpdateAllLeavesOnlyTheStillMissing)
{
    buildCollection();
    openWindow();
    // The user moved Outside to Moved; only the box-set front and the backdrop arrived.
    const QString moved = folder.filePath(QStringLiteral("Moved"));
    makeFile(moved + QStringLiteral("/Box/front.jpg"));
    makeFile(moved + QStringLiteral("/Old/Art/backdrop.png"));
    chooseType(QStringLiteral("All Types"));
    runner().answerWindow([this, moved](QWidget* panel) {
        // The base offered is the common folder of the listed links. With all types shown they lie
        // both in the images folder and under `outside`, so only the fixture's folder is common to
        // them.
        EXPECT_EQ(controller->manualCurrentBaseFolder(), folder.path());
        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("manualNewBaseFolder"));
        field->setText(moved);
        // Narrowing the base to `outside` leaves the links in the images folder without a match;
        // they get their own current folder as the new one.
        panel->findChild<QLineEdit*>(QStringLiteral("manualCurrentBaseFolder"))->setText(outside);
        panel->findChild<QPushButton*>(QStringLiteral("manualOKButton"))->click();
        // The response returned says cancelled, so the relinking checked below has to come from
        // the click on OK.
        return CBModalResponseCancelled;
    });
    controller->manualButtonClicked();
    for (CBFileLink* link : controller->filteredFileLinks()) {
        // The part after the old base is kept: Old/Art under `outside` becomes Old/Art under
        // `moved`.
        const QString expectedFolder = link->currentFolder().startsWith(outside)
                                           ? moved + link->currentFolder().mid(outside.size())
                                           : link->currentFolder();
        EXPECT_EQ(link->newFolder(), expectedFolder);
    }

    runUpdate(false);
    CBManagedObject* box = CBItem::objectWithEntityName(QStringLiteral("Boxset"), QStringLiteral("DisplayName"),
                                                        QStringLiteral("Box One"), context());
    ASSERT_TRUE(box);
    EXPECT_EQ(stored(box, "FrontCover"), moved + QStringLiteral("/Box/front.jpg"));
    // Saved: the store file holds the new path.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(CBStoreDump::dumpStoreFile(document->documentStoreURLFromPath(document->fileURL().toLocalFile()).toLocalFile())
                    .contains(moved + QStringLiteral("/Box/front.jpg")));
    // Every link with a new folder was written; afterwards only what is still missing is listed.
    EXPECT_EQ(controller->nrUpdated(), expected.size());
    // Two of the eleven rows have found their files, so nine remain. Only the numbers are
    // compared, because the rows still missing from `outside` now name a folder under `moved` and
    // no longer match the text in `expected`.
    QStringList still = expected;
    still.removeIf([](const QString& line) { return line.contains(QStringLiteral("front.jpg | ")) && line.contains("Box One"); });
    still.removeIf([](const QString& line) { return line.contains(QStringLiteral("backdrop.png")); });
    QStringList now = found();
    EXPECT_EQ(now.size(), still.size());
    for (const QString& line : now)
        EXPECT_FALSE(line.contains(QStringLiteral("backdrop.png"))) << line.toStdString();
}

TEST_F(CBUpdateFileLinksTest, AnsweringNoChangesNothing)
{
    buildCollection();
    openWindow();
    // Every link gets a new folder so that the update would have something to write if the answer
    // were not obeyed.
    for (CBFileLink* link : controller->filteredFileLinks())
        link->setTheNewFolder(folder.filePath(QStringLiteral("New")));
    CBAlbum* missing = nullptr;
    // Several links belong to this album; they share one item, so it does not matter which of them
    // the loop ends on.
    for (CBFileLink* link : controller->invalidFileLinks())
        if (link->itemTitle() == QStringLiteral("Missing Album"))
            missing = dynamic_cast<CBAlbum*>(link->item());
    ASSERT_TRUE(missing);
    const int spinner = controller->spinnerStarted();
    runner().answerAlert(CBAlertFirstButtonReturn); // "No"
    controller->updateAllClicked();
    EXPECT_EQ(stored(missing, "FrontCover"), QStringLiteral("gone.jpg"));
    EXPECT_EQ(controller->spinnerStarted(), spinner);
    EXPECT_EQ(found(), expected);
    // The folders chosen so far survive a "No", so the update can be started again without
    // relinking.
    for (CBFileLink* link : controller->filteredFileLinks())
        EXPECT_EQ(link->newFolder(), folder.filePath(QStringLiteral("New")));
}

TEST_F(CBUpdateFileLinksTest, UpdateSelectedWritesOnlySelectedRows)
{
    buildCollection();
    openWindow();
    const QString target = folder.filePath(QStringLiteral("New"));
    for (CBFileLink* link : controller->filteredFileLinks())
        link->setTheNewFolder(target);
    // Index 1 is the second link, the same one that selectRow(1) picks in the table. Its details
    // are copied out now because the update is followed by a scan that builds the list anew; the
    // link itself is not used after that.
    CBFileLink* chosen = controller->filteredFileLinks().value(1);
    CBItem* owner = chosen->item();
    const QString key = chosen->keyPath();
    const QString name = chosen->currentFileName();
    const QString setter = chosen->setSelector();
    controller->fileLinksTableView()->selectRow(1);
    EXPECT_TRUE(controller->updateButton()->isEnabled());
    runUpdate(true);
    EXPECT_EQ(controller->nrUpdated(), 1);
    // Drops the leading "set" and the one character at the end: "setFrontCover:" has 14
    // characters, so 10 are taken from position 3, giving "FrontCover".
    const QString getter = setter.mid(3, setter.size() - 4);
    EXPECT_EQ(owner->valueForKey(getter).toString(), target + QLatin1Char('/') + name) << key.toStdString();
    // The one written is still missing (nothing is at the new place) and listed again with the rest.
    EXPECT_EQ(controller->invalidFileLinks().size(), expected.size());
}

// Two cover.jpg links: a file scoring 3 for both goes to the first; a later file scoring 4 for the
// second gives it that folder. The walk goes through a link loop and a deep tree and ends.
TEST_F(CBUpdateFileLinksTest, AutomaticRelinkingPicksTheBestMatch)
{
    CBAlbum* first = album(QStringLiteral("First"));
    CBAlbum* second = album(QStringLiteral("Second"));
    CBAlbum* third = album(QStringLiteral("Third"));
    // The scores depend on how much of the end of the path agrees. Z/Art/cover.jpg shares
    // "Art/cover.jpg" with both covers and scores 3, while B/Art/cover.jpg shares one folder more
    // with the second and scores 4.
    store(first, "FrontCover", QStringLiteral("/gone1/A/Art/cover.jpg"));
    store(second, "FrontCover", QStringLiteral("/gone2/B/Art/cover.jpg"));
    store(third, "Backdrop", QStringLiteral("/gone3/Deep/deep.png"));
    refreshRecords();
    openWindow();
    ASSERT_EQ(controller->filteredFileLinks().size(), 3);
    CBFileLink* firstCover = nullptr;
    CBFileLink* secondCover = nullptr;
    CBFileLink* deep = nullptr;
    // Both covers have the same file name, so only their order in the list tells them apart. The
    // last part of the test needs secondCover to be the one stored under B.
    for (CBFileLink* link : controller->filteredFileLinks()) {
        if (link->currentFileName() == QStringLiteral("deep.png"))
            deep = link;
        else if (!firstCover)
            firstCover = link;
        else
            secondCover = link;
    }
    ASSERT_TRUE(firstCover && secondCover && deep);

    const QString walk1 = folder.filePath(QStringLiteral("Walk1"));
    makeFile(walk1 + QStringLiteral("/Z/Art/cover.jpg"));
    QString deepFolder = walk1;
    // Sixty nested folders, with the wanted file in one more below them, show that the walk does
    // not stop at a modest depth.
    for (int level = 0; level < 60; ++level)
        deepFolder += QStringLiteral("/d");
    deepFolder += QStringLiteral("/Deep");
    makeFile(deepFolder + QStringLiteral("/deep.png"));
    makeFile(walk1 + QStringLiteral("/unrelated.jpg"));
    // One link leads back to the start of the walk and the other from Z/Art up to Z. Following
    // them without end would never finish, and the folders expected below are the direct ones, not
    // paths that run through a link.
    ASSERT_TRUE(QFile::link(walk1, walk1 + QStringLiteral("/loop")));
    ASSERT_TRUE(QFile::link(walk1 + QStringLiteral("/Z"), walk1 + QStringLiteral("/Z/Art/back")));

    answerSheetUntilIdle();
    controller->setAutomaticFolder(walk1);
    controller->doAutomaticScan();
    waitUntilIdle();
    EXPECT_EQ(firstCover->newFolder(), walk1 + QStringLiteral("/Z/Art"));
    EXPECT_EQ(firstCover->matchScore(), 3);
    // One file serves one link. The scores are equal, the first link takes the file, and the
    // second keeps an empty folder and a score of zero.
    EXPECT_EQ(secondCover->newFolder(), QString());
    EXPECT_EQ(secondCover->matchScore(), 0);
    EXPECT_EQ(deep->newFolder(), deepFolder);
    EXPECT_EQ(controller->spinnerStarted(), 0);

    const QString walk2 = folder.filePath(QStringLiteral("Walk2"));
    const QString secondPlace = walk2 + QStringLiteral("/B/Art");
    makeFile(secondPlace + QStringLiteral("/cover.jpg"));
    answerSheetUntilIdle();
    controller->setAutomaticFolder(walk2);
    controller->doAutomaticScan();
    waitUntilIdle();
    // Results carry over from one walk to the next. The file in Walk2 shares no more than
    // "Art/cover.jpg" with the first link, which is no better than the 3 it has, so that link
    // keeps its folder from Walk1.
    EXPECT_EQ(firstCover->newFolder(), walk1 + QStringLiteral("/Z/Art"));
    EXPECT_EQ(secondCover->newFolder(), secondPlace);
    EXPECT_EQ(secondCover->matchScore(), 4);
}

TEST_F(CBUpdateFileLinksTest, EmptyAutomaticFolderEndsAtOnce)
{
    buildCollection();
    openWindow();
    answerSheetUntilIdle();
    // An empty folder must not be taken for some default place to search: the scan still ends
    // normally and no link receives a new folder.
    controller->setAutomaticFolder(QString());
    controller->doAutomaticScan();
    waitUntilIdle();
    for (CBFileLink* link : controller->invalidFileLinks())
        EXPECT_EQ(link->newFolder(), QString());
    EXPECT_EQ(controller->spinnerStarted(), 0);
}

} // namespace
