// The text export window over the fixture collection: the preview follows the settings, the
// export writes the lines the preview shows, the track list gives one line per track, a cancel or
// a full disk keeps the earlier file, and the text import reads the export's lines back as the
// same values.

#include "../settings/CBFieldSettingsFixture.h"
#include "../mainwindow/CBMainWindowSteps.h"
#include "CBSmallFileSystem.h"
#include "formats/CBTxtExport.h"
#include "formats/CBTxtFormat.h"
#include "foundation/CBPreferenceKeys.h"
#include "formatwindows/CBTxtExportWindowControllerChild.h"
#include "formatwindows/CBTxtImportWindowControllerChild.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "mainwindow/CBOutlineMainList.h"
#include "mainwindow/CBTableColumnSet.h"
#include "model/CBAlbum.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"
#include "platform/CBTreeController.h"
#include "shell/CBXMLImportProgressSheet.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <QSet>

#include <atomic>
#include <thread>

namespace {

// Converts to std::string, which the test macros can print in a failure message.
std::string txtExportShown(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Holds the export window under test and the steps the tests share: choose columns, open the
// window, read its preview, export to a file. The window keeps a plain pointer to the fixture's
// document, so it has to go before the document does.
class CBTxtExportWindowTest : public CBFieldSettingsFixture
{
public:
    void TearDown() override
    {
        // The hook is set through the class, not through one exporter, so it would carry over into
        // the next test if it stayed.
        CBTxtExport::setOperationHookForTesting({});
        exporter.reset();
        CBFieldSettingsFixture::TearDown();
    }

    // The list's current column set for the view shown.
    void useColumns(const QStringList& keys, int setType = 1)
    {
        auto set = CBTableColumnSet::newColumnSet();
        set->setColumnSetName(QStringLiteral("Export"));
        // The album tests use the default 1; the track list test passes 8 together with its own
        // columns.
        set->setColumnSetType(setType);
        for (const QString& key : keys)
            set->addColumn(CBTableColumn::tableColumnWithKey(key, true, true));
        // The preference below stores just the set's UUID, so the set itself has to be in the
        // document for that UUID to lead anywhere.
        set->saveSetInDocument(document.get());
        document->setApplicationPreference(set->UUID(), delegate.preferencesCurrentColumnSet());
    }

    CBTxtExportWindowControllerChild* openWindow()
    {
        // The window is made from its class name and arrives as the base type, hence the cast.
        // Resetting the member drops the window of an earlier call, so a test may open one after
        // another. The document is set before loadWindow, and a failure returns null for the
        // caller's ASSERT to catch.
        exporter.reset(dynamic_cast<CBTxtExportWindowControllerChild*>(
            CBWindowController::modalWindowWithSubClass(QStringLiteral("CBTxtExportWindowControllerChild")).release()));
        EXPECT_TRUE(exporter);
        if (!exporter)
            return nullptr;
        exporter->setRootDocument(document.get());
        exporter->loadWindow();
        return exporter.get();
    }

    QStringList previewLines() const
    {
        // A text that ends in a line break splits into one empty piece too many: "a\nb\n" gives a,
        // b and an empty string. Just that last piece is removed, so an empty line in the middle
        // still counts.
        QStringList lines = exporter->txtExportPreview()->toPlainText().split(u'\n');
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Exports into `file` through the window and waits for the end; an export that goes through
    // ends in the alert that says so, answered here.
    QByteArray exportTo(const QString& file, bool endsWell = true)
    {
        exporter->setExportFileName(file);
        // The answer is queued before the click because the alert comes up while this method is
        // still waiting. With endsWell false nothing is queued, and the caller provides the answer
        // to whatever alert it expects.
        if (endsWell)
            runner().answerAlert(CBAlertFirstButtonReturn);
        exporter->exportButtonClicked();
        // Events have to be handled while waiting, or the end of the export would not reach the
        // window. The limit of 120,000 ms keeps a stuck export from holding the test run.
        EXPECT_TRUE(processEventsUntil([this] { return !exporter->txtExport()->isRunning(); }, 120000));
        EXPECT_FALSE(exporter->progressWindow());
        // The result is read back from disk, not from the window. A file that can't be opened
        // gives empty bytes, the same as an empty file.
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    static QStringList entries(const QString& path)
    {
        // Hidden entries are listed too, so a temporary file left behind under a dotted name would
        // show up.
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    CBLayoutWindowControllerMusic* mainWindow() const
    {
        // Null if the document's layout is of another class; the tests assert on it before use.
        return dynamic_cast<CBLayoutWindowControllerMusic*>(document->layoutController());
    }

    std::unique_ptr<CBTxtExportWindowControllerChild> exporter;
};

TEST_F(CBTxtExportWindowTest, ThePreviewShowsTheFirstLinesForTheChosenDelimiter)
{
    // More albums than the preview shows.
    QStringList titles;
    // Padding to two digits makes "Extra 01" to "Extra 30" sort by text as they do by number. With
    // the fixture's five albums that makes the 35 of the label below.
    for (int i = 1; i <= 30; ++i)
        titles.append(QStringLiteral("Extra %1").arg(i, 2, 10, QLatin1Char('0')));
    CBFixtureCollection::fill(context(), folder.filePath(QStringLiteral("Covers")), CBFixtureCollection::titled(titles));
    ASSERT_TRUE(document->saveDocument());
    useColumns({QStringLiteral("Artist"), QStringLiteral("Title")});
    ASSERT_TRUE(openWindow());
    EXPECT_EQ(exporter->allItemsString(), QStringLiteral("All Albums (35)"));
    EXPECT_EQ(exporter->whatToExportString(), QStringLiteral("Albums to export"));

    // The defaults: field names, ";" and a quotation mark, the main list's order.
    QStringList lines = previewLines();
    // One line of field names and 25 albums, out of the 35 there are.
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[0], QStringLiteral("\"Artist\";\"Title\""));
    EXPECT_TRUE(lines.contains(QStringLiteral("\"The Beatles\";\"Abbey Road\""))) << txtExportShown(lines.join(u'|'));
    QStringList expected{lines[0]};
    const QList<CBObject*> listed = exporter->allObjects();
    // Taking the first 25 needs a list at least that long, which 35 albums give. The exported text
    // ends in a line break, which chopped(1) removes because previewLines splits at the breaks.
    for (CBObject* album : listed.first(25))
        expected.append(exporter->txtExport()->exportCollectibleToText(album).chopped(1));
    EXPECT_EQ(lines, expected);

    // Each popup rebuilds the preview at once.
    auto* delimiter = exporter->window()->findChild<QComboBox*>(QStringLiteral("textExportDelimiter"));
    auto* qualifier = exporter->window()->findChild<QComboBox*>(QStringLiteral("textExportQualifier"));
    ASSERT_TRUE(delimiter && qualifier);
    // Setting the index from code changes the popup without the activated signal, which Qt sends
    // for a user's choice, so the test emits it itself. Index 2 is the tab here, and in the
    // qualifier popup it means no qualifier.
    delimiter->setCurrentIndex(2);
    Q_EMIT delimiter->activated(2);
    EXPECT_EQ(previewLines().value(0), QStringLiteral("\"Artist\"\t\"Title\""));
    EXPECT_TRUE(previewLines().contains(QStringLiteral("\"The Beatles\"\t\"Abbey Road\"")));
    qualifier->setCurrentIndex(2);
    Q_EMIT qualifier->activated(2);
    EXPECT_EQ(previewLines().value(0), QStringLiteral("Artist\tTitle"));
    EXPECT_TRUE(previewLines().contains(QStringLiteral("The Beatles\tAbbey Road")));
    exporter->setShouldIncludeFieldNames(false);
    // The field names line is gone and the 25 albums remain; the freed line is not filled with
    // another album.
    EXPECT_EQ(previewLines().size(), 25);
    EXPECT_FALSE(previewLines().contains(QStringLiteral("Artist\tTitle")));

    // The selected albums only.
    CBLayoutWindowControllerMusic* main = mainWindow();
    ASSERT_TRUE(main && main->itemsTreeController() && main->orderedFolder);
    main->reloadOutlineView();
    main->selectTreeFolder(main->orderedFolder.get());
    runFollowUpSteps();
    // The folder change and the steps it queued are done first, so the selection is made in the
    // list as it finally stands.
    main->itemsTreeController()->setSelectedObjects({album(QStringLiteral("Kind of Blue"))});
    // Tab, no qualifier and no field names are still in force from the steps above, which leaves a
    // single bare line for the one selected album.
    exporter->setAllSelectedRadioStatus(1);
    EXPECT_EQ(previewLines(), QStringList{QStringLiteral("Miles Davis\tKind of Blue")});

    // The export writes the file the preview showed, with the settings it stored.
    const QByteArray written = exportTo(folder.filePath(QStringLiteral("selected.txt")));
    // The file has the line break after its last line that previewLines strips from the preview.
    EXPECT_EQ(written, QByteArray("Miles Davis\tKind of Blue\n"));
    // The window stays; its alert says what went where.
    ASSERT_FALSE(runner().waits().isEmpty());
    EXPECT_EQ(runner().waits().constLast().title, QStringLiteral("Export finished"));
    EXPECT_EQ(runner().waits().constLast().text,
              QStringLiteral("Exported 1 album to %1").arg(folder.filePath(QStringLiteral("selected.txt"))));
    // The preferences hold the popup indexes, not the characters: 2 for the tab and 2 for no
    // qualifier.
    EXPECT_EQ(CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesTxtExportDelimiter), 2);
    EXPECT_EQ(CBUserDefaults::standardUserDefaults().integerForKey(kPreferencesTxtExportQualifier), 2);
}

// "As in the main list" exports the records in the order the list shows them, whatever the list
// is sorted by.
TEST_F(CBTxtExportWindowTest, AsInTheMainListFollowsTheListsSort)
{
    CBLayoutWindowControllerMusic* main = mainWindow();
    ASSERT_TRUE(main && main->orderedFolder);
    // This order fixes the header sections clicked below: section 0 is the title, section 1 the
    // artist.
    useColumns({QStringLiteral("Title"), QStringLiteral("Artist")});
    // The table is rebuilt so that it takes up the column set just made current.
    main->removeAllColumnsFromListTable();
    main->addColumnsToListTable();
    main->reloadOutlineView();
    main->selectTreeFolder(main->orderedFolder.get());
    runFollowUpSteps();
    // The albums of the list's top level, in the order it shows them.
    const auto listTitles = [main] {
        QStringList titles;
        // Reads the sorted tree the list shows, not the objects as they were handed in. A row that
        // is no album is passed over, and the size check in the loop would then fail.
        CBTreeNode* root = main->itemsTreeController()->arrangedObjects();
        for (qsizetype row = 0; row < root->childCount(); ++row)
            if (auto* album = dynamic_cast<CBAlbum*>(root->childObject(row)))
                titles.append(album->Title());
        return titles;
    };
    const auto clickHeader = [main](int section) {
        QHeaderView* header = main->listTableView->header();
        // The middle of the section, in the coordinates of the header's viewport, which is the
        // widget that receives the click. An edge would risk hitting the handle that resizes
        // columns.
        const QPoint point(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
        runFollowUpSteps();
    };
    const auto previewTitles = [this] {
        QStringList titles;
        // Undoes the export for one line: the line is split at the delimiter, the first piece is
        // taken, and its qualifiers are removed. With Title as the only column, piece 0 is the
        // title, so "Abbey Road" in quotes comes back without them.
        for (const QString& line : previewLines())
            titles.append(CBTxtFormat::dequalifierString(CBTxtFormat::splitWithDelimiter(line, QStringLiteral(";"), QStringLiteral("\"")).value(0),
                                                         QStringLiteral("\"")));
        return titles;
    };
    // The export's own column set, so the list keeps the columns it shows.
    auto titles = CBTableColumnSet::newColumnSet();
    titles->setColumnSetName(QStringLiteral("Titles"));
    titles->setColumnSetType(1);
    titles->addColumn(CBTableColumn::tableColumnWithKey(QStringLiteral("Title"), true, true));
    titles->saveSetInDocument(document.get());
    // A preference of its own for the export; useColumns sets the one the list goes by.
    document->setApplicationPreference(titles->UUID(), kPreferencesCurrentTxtExportColumnSet);
    // By artist, then by artist the other way, then by title: each a different order.
    QList<QStringList> orders;
    // The second click on section 1 reverses the direction, and section 0 then changes the column.
    // A new window is opened after each click, so it meets the list in its present order.
    for (int section : {1, 1, 0}) {
        clickHeader(section);
        const QStringList listed = listTitles();
        // The fixture's five albums, and a guard against comparing two lists that are both empty.
        ASSERT_EQ(listed.size(), 5);
        ASSERT_TRUE(openWindow());
        exporter->setShouldIncludeFieldNames(false);
        // The radio choice under test has to be in force without being set, or the comparison
        // below would be about another order.
        ASSERT_EQ(exporter->useCustomSortingRadioIndex(), 1);
        EXPECT_EQ(previewTitles(), listed);
        orders.append(listed);
    }
    // If two orders were equal, a window that ignored the change between them would pass.
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_NE(orders[1], orders[2]);
}

TEST_F(CBTxtExportWindowTest, TheTrackListExportsOneLinePerTrack)
{
    CBLayoutWindowControllerMusic* main = mainWindow();
    ASSERT_TRUE(main);
    // Switches the main list from albums to tracks; the end of the test switches it back.
    main->setTreeType(1);
    runFollowUpSteps();
    ASSERT_EQ(delegate.currentTreeType(), 1);
    useColumns({QStringLiteral("Title"), QStringLiteral("AlbumArtist")}, 8);
    const qint64 tracks = context()->countForFetchRequest(CBFetchRequest(QStringLiteral("Track")));
    // More tracks than the fixture has albums, so an export with one line per album can't match
    // the count.
    ASSERT_GT(tracks, 5);
    // The list sorted by its album artist column, the other way round: not the order the tracks
    // were handed to it in.
    main->removeAllColumnsFromListTable();
    main->addColumnsToListTable();
    QHeaderView* header = main->listTableView->header();
    // The first click sorts by section 1, the album artist, and the second reverses that order.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        runFollowUpSteps();
    }
    // Without this difference, an export in the order of the content would pass the comparison
    // with the list.
    ASSERT_NE(main->itemsTreeController()->arrangedObjects()->childObject(0), main->itemsTreeController()->content().value(0));
    ASSERT_TRUE(openWindow());
    EXPECT_EQ(exporter->window()->findChild<QRadioButton*>(QStringLiteral("allSelectedRadioStatus0"))->text(), QStringLiteral("All Tracks (%1)").arg(tracks));
    EXPECT_EQ(exporter->getCollectibleEntityName(), QStringLiteral("Track"));
    exporter->setShouldIncludeFieldNames(false);

    // The file ends in a line break, so a plain split would add an empty line and make the count
    // one too high.
    const QStringList lines = QString::fromUtf8(exportTo(folder.filePath(QStringLiteral("tracks.txt")))).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), exporter->allObjects().size());
    EXPECT_EQ(lines.size(), tracks);
    // In the list's order.
    QStringList shown;
    CBTreeNode* root = main->itemsTreeController()->arrangedObjects();
    for (qsizetype row = 0; row < root->childCount(); ++row)
        shown.append(exporter->txtExport()->exportCollectibleToText(root->childObject(row)).chopped(1));
    EXPECT_EQ(lines, shown);
    EXPECT_EQ(runner().waits().constLast().text,
              QStringLiteral("Exported %1 tracks to %2").arg(tracks).arg(folder.filePath(QStringLiteral("tracks.txt"))));
    // Each track with its album's artist.
    int beatlesTracks = 0;
    // The expected number comes from the tracks themselves, by way of their album's title, and not
    // from any exported text.
    for (CBManagedObject* track : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("Track"))))
        if (track->valueForKeyPath(QStringLiteral("Album.Title")).toString() == u"Abbey Road")
            ++beatlesTracks;
    EXPECT_GT(beatlesTracks, 0);
    // The leading delimiter ties the match to the second column, AlbumArtist, so a track title
    // can't be counted by mistake.
    EXPECT_EQ(lines.filter(QStringLiteral(";\"The Beatles\"")).size(), beatlesTracks) << txtExportShown(lines.join(u'|'));
    main->setTreeType(0);
}

TEST_F(CBTxtExportWindowTest, CancelMidExportKeepsTheEarlierFile)
{
    QStringList titles;
    for (int i = 1; i <= 10; ++i)
        titles.append(QStringLiteral("Album %1").arg(i));
    CBFixtureCollection::fill(context(), folder.filePath(QStringLiteral("Covers")), CBFixtureCollection::titled(titles));
    useColumns({QStringLiteral("Title")});
    // A folder of its own, so that its listing shows nothing but what the export leaves there.
    const QString file = folder.filePath(QStringLiteral("out/albums.txt"));
    QDir().mkpath(folder.filePath(QStringLiteral("out")));
    {
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
    }
    // The export waits before its sixth record until the sheet's Cancel was pressed.
    std::atomic<bool> reached{false};
    std::atomic<bool> pressed{false};
    // The hook is told how many records are complete: at 5 it holds the export back with five
    // written and the sixth not begun. It spins until released, so it has to run beside the thread
    // that handles the events, and the two flags are atomic because both threads use them.
    CBTxtExport::setOperationHookForTesting([&](int completed) {
        if (completed != 5)
            return;
        reached = true;
        while (!pressed)
            std::this_thread::yield();
    });
    ASSERT_TRUE(openWindow());
    // The steps of exportTo are done by hand here, since it would wait for the end while the hook
    // still holds the export.
    exporter->setExportFileName(file);
    // Not yet saved: the export saves first, so all fifteen are scheduled.
    exporter->exportButtonClicked();
    // Checked straight after the click: the save is finished before the call returns.
    EXPECT_FALSE(document->isDocumentEdited());
    ASSERT_TRUE(processEventsUntil([&] { return reached.load(); }));
    ASSERT_TRUE(exporter->progressWindow());
    // Cancel is pressed before the hook is released. The other way round, the export could run on
    // past the sixth record before the cancel reached it.
    exporter->progressWindow()->cancelButton()->click();
    pressed = true;
    EXPECT_TRUE(processEventsUntil([this] { return !exporter->txtExport()->isRunning(); }));
    EXPECT_FALSE(exporter->progressWindow());
    // Five fixture albums and the ten added make 15. The five completed ones show that the record
    // held back was not exported once the hook let go.
    EXPECT_EQ(exporter->txtExport()->operationsScheduled(), 15);
    EXPECT_EQ(exporter->txtExport()->operationsCompleted(), 5);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("the earlier export"));
    // No partly written file may stay beside the earlier one.
    EXPECT_EQ(entries(folder.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("albums.txt")});
    // The window stays; the next export replaces the file whole.
    CBTxtExport::setOperationHookForTesting({});
    const QStringList lines = QString::fromUtf8(exportTo(file)).split(u'\n', Qt::SkipEmptyParts);
    // One line of field names and 15 albums, with nothing left of the earlier text.
    EXPECT_EQ(lines.size(), 16);
    EXPECT_EQ(entries(folder.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("albums.txt")});
}

TEST_F(CBTxtExportWindowTest, AFullDiskIsToldAndKeepsTheEarlierFile)
{
    CB_RUN_ON_SMALL_FILE_SYSTEM(folder.filePath(QStringLiteral("small")), "size=64k");
    const QString small = CBSmallFileSystem::mountedFolder();
    QStringList titles;
    // Each title has over 300 characters, so 300 of them need more than 90,000 bytes and can't fit
    // into 64 KB, while the short earlier file can.
    for (int i = 0; i < 300; ++i)
        titles.append(QStringLiteral("Album %1 ").arg(i) + QString(300, QLatin1Char('x')));
    CBFixtureCollection::fill(context(), folder.filePath(QStringLiteral("Covers")), CBFixtureCollection::titled(titles));
    useColumns({QStringLiteral("Title")});
    const QString file = small + QStringLiteral("/albums.txt");
    {
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
    }
    ASSERT_TRUE(openWindow());
    // Alerts are counted from here on, so that waits recorded before the export don't matter.
    const int waitsBefore = int(runner().waits().size());
    runner().answerAlert(CBAlertFirstButtonReturn);
    // The false keeps exportTo from queuing a second answer; the one for the error alert is queued
    // above. What it returns is the file as it stands after the failure.
    EXPECT_EQ(exportTo(file, false), QByteArray("the earlier export"));
    const QList<CBModalWait> waits = runner().waits().mid(waitsBefore);
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
    EXPECT_EQ(waits[0].title, QStringLiteral("The text file could not be written."));
    // The message names the file first and gives the system's own reason after it.
    EXPECT_TRUE(waits[0].text.startsWith(file)) << txtExportShown(waits[0].text);
    EXPECT_TRUE(waits[0].text.contains(QStringLiteral("No space left on device"))) << txtExportShown(waits[0].text);
    EXPECT_EQ(entries(small), QStringList{QStringLiteral("albums.txt")});
}

// What the export writes in the columns the text import reads (artist, title, barcode) comes
// back as the same values.
TEST_F(CBTxtExportWindowTest, TheTextImportReadsTheExportBack)
{
    CBAlbum* abbey = dynamic_cast<CBAlbum*>(album(QStringLiteral("Abbey Road")));
    ASSERT_TRUE(abbey);
    // The leading zeros would be lost if the barcode were treated as a number on the way out or
    // back.
    abbey->setUPC(QStringLiteral("0077774644624"));
    // Titles holding the delimiter, the qualifier or a formula come back as they were.
    const QStringList titles = {QStringLiteral("Love; Peace"), QStringLiteral("Say \"hi\"; \"bye\""),
                                QStringLiteral("=HYPERLINK(\"http://x\";\"t\")"), QStringLiteral("'-x")};
    qsizetype next = 0;
    // The four titles go to the four albums other than Abbey Road, which keeps its title for the
    // first check of the written text. The count after the loop proves that each title found an
    // album.
    for (CBCollectible* item : document->allRootObjects())
        if (item != abbey && next < titles.size())
            dynamic_cast<CBAlbum*>(item)->setTitle(titles.at(next++));
    ASSERT_EQ(next, titles.size());
    useColumns({QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("UPC")});
    ASSERT_TRUE(openWindow());
    exporter->setShouldIncludeFieldNames(false);
    const QString file = folder.filePath(QStringLiteral("albums.txt"));
    const QByteArray written = exportTo(file);
    const auto described = [](CBCollectible* item) {
        auto* one = dynamic_cast<CBAlbum*>(item);
        // One text per album with the three exported values, so both sides can be compared as
        // lists of strings.
        return QStringList{one->valueForKey(QStringLiteral("inheritedArtist")).toString(), one->Title(), one->UPC()}
            .join(QStringLiteral(" | "));
    };
    QStringList exported;
    // Imported albums repeat the values of the exported ones, so the UniqueID is what tells them
    // apart.
    QSet<qint64> before;
    for (CBCollectible* item : document->allRootObjects()) {
        exported.append(described(item));
        before.insert(item->UniqueID());
    }
    ASSERT_EQ(exported.size(), 5);
    EXPECT_TRUE(written.contains("\"The Beatles\";\"Abbey Road\";\"0077774644624\"\n")) << written.toStdString();
    EXPECT_TRUE(written.contains(";\"Love; Peace\";")) << written.toStdString();
    // A qualifier inside a value is written twice: Say "hi"; "bye" becomes "Say ""hi""; ""bye""".
    // The delimiter inside needs no change, as the whole value stands in qualifiers.
    EXPECT_TRUE(written.contains(";\"Say \"\"hi\"\"; \"\"bye\"\"\";")) << written.toStdString();
    // A value that begins with = gets an apostrophe in front, so a spreadsheet takes it for text;
    // the import has to remove it again.
    EXPECT_TRUE(written.contains(";\"'=HYPERLINK(\"\"http://x\"\";\"\"t\"\")\";")) << written.toStdString();

    std::unique_ptr<CBTxtImportWindowController> importer(dynamic_cast<CBTxtImportWindowController*>(
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBTxtImportWindowControllerChild")).release()));
    ASSERT_TRUE(importer);
    importer->setRootDocument(document.get());
    importer->loadWindow();
    importer->setImportFileName(file);
    // Index 0 in both popups stands for ; and the quotation mark, the defaults the export used
    // above.
    importer->setTextImportDelimiter(0);
    importer->setTextImportQualifier(0);
    CBTxtImportWindowController* running = importer.get();
    // Queued before the import starts: the handler runs while the progress sheet is up, handles
    // events until the import is over and then closes the sheet.
    runner().answerWindow([running](QWidget*) {
        processEventsUntil([running] { return !running->isImporting(); }, 120000);
        return CBModalResponseClosed;
    });
    importer->importButtonClicked();
    runner().deliverPendingSheets();
    ASSERT_FALSE(importer->isImporting());
    QStringList imported;
    for (CBCollectible* item : document->allRootObjects())
        if (!before.contains(item->UniqueID()))
            imported.append(described(item));
    // Only the values are compared, so both lists are sorted and the order in which albums were
    // made plays no part.
    exported.sort();
    imported.sort();
    EXPECT_EQ(imported, exported);
}
