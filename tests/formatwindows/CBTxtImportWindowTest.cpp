// The text import window over the fixture collection: each line of a file becomes a new album
// with its artist, title, barcode and first disc's table of contents taken by position; nothing
// else of the collection changes. The preview, the unreadable file and a cancel half-way.

#include "../settings/CBFieldSettingsFixture.h"
#include "CBStoreDump.h"
#include "formatwindows/CBTxtImportWindowControllerChild.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBAlbum.h"
#include "model/CBDisc.h"
#include "model/CBMusicPersons.h"
#include "model/CBRoles.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Presses the progress sheet's Cancel while the album of line `cancelAt` (from 1) is filled, and
// keeps the sheet's progress texts.
class CBCancellingTxtImport : public CBTxtImportWindowControllerChild
{
public:
    // The base class fills the album first, so the one at which Cancel is pressed is complete and
    // counts as imported: cancelAt 300 leaves 300 albums.
    void setValuesForCollectible(const QStringList& pieces, CBCollectible* collectible) override
    {
        CBTxtImportWindowControllerChild::setValuesForCollectible(pieces, collectible);
        if (++filled == cancelAt)
            progressWindow()->findChild<QPushButton*>(QStringLiteral("progressCancelButton"))->click();
    }
    QString getProgressString(CBCollectible* collectible) const override
    {
        // The method is const because the one it overrides is, which is why the list it appends to
        // is mutable. The text is passed on unchanged.
        progress.append(CBTxtImportWindowControllerChild::getProgressString(collectible));
        return progress.constLast();
    }

    // The count is 1 at the first comparison, so 0 means that Cancel is not pressed.
    int cancelAt = 0;
    int filled = 0;
    mutable QStringList progress;
};

// Keeps the import window and the IDs of the albums that were there before it ran; the difference
// between those IDs and the collection is what an import made. The tests write a file, open the
// window on it, run the import and compare the new albums as text.
class CBTxtImportWindowTest : public CBFieldSettingsFixture
{
public:
    void SetUp() override
    {
        CBFieldSettingsFixture::SetUp();
        // A fatal failure in the base SetUp leaves just that function, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // A sort name the import must not replace.
        beatles = person(QStringLiteral("The Beatles"));
        ASSERT_TRUE(beatles);
        beatles->setSortName(QStringLiteral("Beatles"));
        // Saved here so that the collection starts out unedited, and a later check of the edited
        // state is about the import alone.
        ASSERT_TRUE(document->saveDocument());
        for (CBCollectible* album : document->allRootObjects())
            before.insert(album->UniqueID());
    }

    void TearDown() override
    {
        // The window holds a plain pointer to the document, so it goes first.
        importer.reset();
        CBFieldSettingsFixture::TearDown();
    }

    QList<CBArtistPerson*> persons(const QString& name) const
    {
        // Returns all matches rather than the first, so a test can prove that a name was not given
        // to two persons.
        QList<CBArtistPerson*> found;
        for (CBManagedObject* object : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("ArtistPerson"))))
            if (auto* who = dynamic_cast<CBArtistPerson*>(object); who && who->valueForKey(QStringLiteral("DisplayName")).toString() == name)
                found.append(who);
        return found;
    }
    // Null when nobody has the name, since value(0) of an empty list is a null pointer.
    CBArtistPerson* person(const QString& name) const { return persons(name).value(0); }

    QString importFile(const QByteArray& bytes)
    {
        const QString path = folder.filePath(QStringLiteral("albums.txt"));
        // The same path serves each case, so the old content is cut off first. The file closes
        // when the function returns, before the window opens it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    void openWindow(const QString& path, int delimiter = 0, int qualifier = 0)
    {
        // A window that is set but not yet loaded is kept, which is how a test puts its own
        // subclass in place. One already loaded by an earlier case is replaced by a new one.
        if (!importer || importer->isWindowLoaded())
            importer.reset(dynamic_cast<CBTxtImportWindowController*>(
                CBWindowController::modalWindowWithSubClass(QStringLiteral("CBTxtImportWindowControllerChild")).release()));
        ASSERT_TRUE(importer);
        importer->setRootDocument(document.get());
        importer->loadWindow();
        // The file comes after loadWindow and before the two settings, so the preview is built
        // again as they change.
        importer->setImportFileName(path);
        importer->setTextImportDelimiter(delimiter);
        importer->setTextImportQualifier(qualifier);
    }

    // Imports the file; the progress sheet stays up until the import ends it.
    void runImport(bool skippedAlert = false)
    {
        // The handler is queued before the click and keeps the progress sheet up by handling
        // events until the import reports its end. A plain pointer is enough for it, as the member
        // holds the window throughout.
        CBTxtImportWindowController* running = importer.get();
        runner().answerWindow([running](QWidget*) {
            processEventsUntil([running] { return !running->isImporting(); }, 120000);
            return CBModalResponseClosed;
        });
        // The alert about skipped lines comes after the sheet, so its answer is queued second.
        if (skippedAlert)
            runner().answerAlert(CBAlertFirstButtonReturn);
        importer->importButtonClicked();
        runner().deliverPendingSheets();
        EXPECT_FALSE(importer->isImporting());
    }

    // The albums the import made, in the order made.
    QList<CBAlbum*> newAlbums() const
    {
        QList<CBAlbum*> made;
        for (CBCollectible* album : document->allRootObjects())
            if (!before.contains(album->UniqueID()))
                made.append(dynamic_cast<CBAlbum*>(album));
        // Sorted by Index, so the order made doesn't depend on the order in which the document
        // returns its albums.
        std::sort(made.begin(), made.end(), [](CBAlbum* a, CBAlbum* b) { return a->Index() < b->Index(); });
        return made;
    }

    static QString shown(const QString& text)
    {
        // Null means that the line had no such column, and an empty string that the column was
        // there without content. Telling them apart is what makes the "empty line" and "two
        // qualifiers" cases differ. Texts over 40 characters are shown by their length, so a
        // failure stays readable.
        if (text.isNull())
            return QStringLiteral("-");
        return text.size() > 40 ? QStringLiteral("<%1 chars>").arg(text.size()) : text;
    }

    // "artists | title | barcode | TOC"; "-" for a value never set.
    static QString described(CBAlbum* album)
    {
        // The artists are put in the order of their rank before they are joined, so an album with
        // several would always read the same way.
        QList<CBArtist*> roles = album->Artists();
        std::sort(roles.begin(), roles.end(), [](CBArtist* a, CBArtist* b) { return a->Rank() < b->Rank(); });
        QStringList artists;
        for (CBArtist* role : roles)
            artists.append(role->ArtistPerson() ? role->ArtistPerson()->valueForKey(QStringLiteral("DisplayName")).toString()
                                                : QStringLiteral("?"));
        // The table of contents belongs to a disc, so an album may lack the disc itself, which is
        // shown apart from a disc without a value.
        const CBDisc* disc = album->discWithLowestRank();
        return QStringList{artists.join(u'+'), shown(album->Title()), shown(album->UPC()), disc ? shown(disc->TOC()) : QStringLiteral("no disc")}
            .join(QStringLiteral(" | "));
    }

    CBArtistPerson* beatles = nullptr;
    QSet<qint64> before;
    std::unique_ptr<CBTxtImportWindowController> importer;
};

TEST_F(CBTxtImportWindowTest, EveryLineBecomesAnAlbum)
{
    // Ten times the 1 MB that a line may hold.
    const QString tenMegabytes(10 * 1024 * 1024, u'x');
    // Each case gives the file's bytes, the two popup indexes and the albums expected, written as
    // described() shows them. In the "empty line" case "a;b", an empty line and "c;d" make three
    // albums: the middle one has no artist and no values at all. Popup index 1 stands for the
    // comma and the apostrophe, 2 for the tab and no qualifier.
    const struct
    {
        const char* name;
        QByteArray bytes;
        int delimiter;
        int qualifier;
        QStringList albums;
        // Lines that are not UTF-8 are counted here, lines or values over the limit in the next
        // field; neither makes an album.
        int skipped = 0;
        int tooLong = 0;
    } cases[] = {
        {"header as data", "\"Artist\";\"Title\";\"UPC (Barcode)\";\"TOC\"\n\"Miles Davis\";\"Milestones\";\"0746\";\"1 150 2000\"\n", 0, 0,
         {"Artist | Title | UPC (Barcode) | TOC", "Miles Davis | Milestones | 0746 | 1 150 2000"}},
        {"empty line", "a;b\n\nc;d", 0, 0, {"a | b | - | -", " | - | - | -", "c | d | - | -"}},
        {"qualified delimiter", "\"Simon; Garfunkel\";\"Bookends\"\n", 0, 0, {"Simon; Garfunkel | Bookends | - | -"}},
        {"two qualifiers", "\"Nico\";\"\";\"\";\"\"\n", 0, 0, {"Nico |  |  | "}},
        // As the text export writes them: a qualifier inside doubled, a formula behind an apostrophe.
        {"doubled qualifiers", "\"The \"\"Band\"\"\";\"Say \"\"hi\"\"; now\"\n", 0, 0, {"The \"Band\" | Say \"hi\"; now | - | -"}},
        {"formula kept as text", "\"'=cmd|' /C calc'!A0\";\"'-x\";\"-5\"\n", 0, 0, {"=cmd|' /C calc'!A0 | -x | -5 | -"}},
        // The text export's line for an album without an artist.
        {"no artist", "\"\";\"Untitled Demo\";\"2001\"\n", 0, 0, {" | Untitled Demo | 2001 | -"}},
        {"further columns ignored", "'Low','Bowie','1','2','3'", 1, 1, {"Low | Bowie | 1 | 2"}},
        {"tab, no qualifier", "\"Blur\"\t13", 2, 2, {"\"Blur\" | 13 | - | -"}},
        {"same artist twice", "The Beatles;Let It Be\nNew Band;One\nNew Band;Two\n", 0, 0,
         {"The Beatles | Let It Be | - | -", "New Band | One | - | -", "New Band | Two | - | -"}},
        {"bad UTF-8 line", "A;One\nB;caf\xE9\nC;Three\n", 0, 0, {"A | One | - | -", "C | Three | - | -"}, 1},
        {"CRLF", "A;One\r\nB;Two\r\n", 0, 0, {"A | One | - | -", "B | Two | - | -"}},
        {"BOM", "\xEF\xBB\xBF" "Bj\xC3\xB6rk;Post\n", 0, 0, {"Bj\u00F6rk | Post | - | -"}},
        // A line past 1 MB is refused without being held, and so is a stored value past 65,536
        // characters; the lines after them are imported. A value at the bound, or a long column
        // that is not read, is not refused.
        {"10 MB line", QByteArray("Long;").append(tenMegabytes.toLatin1()).append("\nAfter;It\n"), 0, 0,
         {"After | It | - | -"}, 0, 1},
        {"title past the value bound", "A;" + QByteArray(65537, 'y') + "\nB;ok\n", 0, 0, {"B | ok | - | -"}, 0, 1},
        {"title at the value bound", "\"A\";\"" + QByteArray(65536, 'y') + "\"", 0, 0, {"A | <65536 chars> | - | -"}},
        {"long column not read", "A;T;1;2;" + QByteArray(900 * 1024, 'z'), 0, 0, {"A | T | 1 | 2"}},
        {"both kinds skipped", "caf\xE9\n" + QByteArray(2 * 1024 * 1024, 'w') + "\n;;;" + QByteArray(70000, 't') + "\nC;D", 0, 0,
         {"C | D | - | -"}, 1, 2},
    };
    // The cases share one collection, which grows from one to the next. The dump and the known IDs
    // are therefore taken again at the start of each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stored = CBStoreDump::dump(context());
        for (CBCollectible* album : document->allRootObjects())
            before.insert(album->UniqueID());
        // An ASSERT inside openWindow leaves that function alone; this macro makes the test stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(openWindow(importFile(c.bytes), c.delimiter, c.qualifier));
        const qsizetype waited = runner().waits().size();
        // An answer is queued only when an alert is due, since one left over would answer some
        // later alert.
        runImport(c.skipped > 0 || c.tooLong > 0);
        QStringList albums;
        for (CBAlbum* album : newAlbums())
            albums.append(described(album));
        EXPECT_EQ(albums, c.albums);
        EXPECT_EQ(importer->importedCount(), c.albums.size());
        EXPECT_EQ(importer->skippedLineCount(), c.skipped);
        EXPECT_EQ(importer->refusedLineCount(), c.tooLong);
        // The end's alert says what was skipped and why.
        QString told;
        // Looks just at the waits of this case. Without an alert the text stays empty, and the
        // checks below then expect neither reason in it.
        for (const auto& wait : runner().waits().mid(waited))
            if (wait.kind == CBModalWaitKind::Alert && wait.title == QStringLiteral("Some lines were not imported"))
                told = wait.text;
        EXPECT_EQ(told.contains(QStringLiteral("not UTF-8")), c.skipped > 0) << told.toStdString();
        // The singular has its own wording. The expected text breaks off after 65, so the way the
        // remaining digits are grouped is not checked.
        if (c.tooLong == 1)
            EXPECT_TRUE(told.contains(QStringLiteral("1 line of the file is too long and was skipped: a line may hold "
                                                     "up to 1 MB, a value up to 65")))
                << told.toStdString();
        else if (c.tooLong > 1)
            EXPECT_TRUE(told.contains(QStringLiteral("%1 lines of the file are too long and were skipped").arg(c.tooLong)))
                << told.toStdString();
        else
            EXPECT_FALSE(told.contains(QStringLiteral("too long"))) << told.toStdString();
        EXPECT_FALSE(document->isDocumentEdited()) << "the import saves the collection";
        // What was there before is still there: only additions. A person's roles grow, and the
        // dump names objects without a number ("Disc#0~1") by their order, which new ones shift.
        const QString change = CBStoreDump::difference(stored, CBStoreDump::dump(context()));
        // Collects what the import changed or deleted: a changed value appears as a removed line
        // and an added one. Two kinds are let through: the artist roles of a person, and objects
        // whose name, the part before the first dot, has no number of its own.
        QStringList removed;
        for (const QString& line : change.split(u'\n'))
            if (line.startsWith(QLatin1String("- ")) && !line.contains(QLatin1String(".Artist = "))
                && !line.section(u'.', 0, 0).contains(QLatin1String("#0~")))
                removed.append(line);
        EXPECT_EQ(removed.join(u'\n'), QString());
    }
    // A piece that is only its qualifiers names nobody.
    EXPECT_TRUE(persons(QStringLiteral("")).isEmpty());
    // One person per name; only the person made by the import takes the name as its sort name.
    EXPECT_EQ(persons(QStringLiteral("The Beatles")).size(), 1);
    EXPECT_EQ(beatles->SortName(), QStringLiteral("Beatles"));
    // Two lines of one case name this band, so the second had to find the person the first had
    // made.
    ASSERT_EQ(persons(QStringLiteral("New Band")).size(), 1);
    EXPECT_EQ(person(QStringLiteral("New Band"))->SortName(), QStringLiteral("New Band"));
    // The settings are stored as popup indexes; the last case ran with 0 and 0, after others that
    // had used 1 and 2.
    EXPECT_EQ(defaults().integerForKey(kPreferencesTxtImportDelimiter), 0);
    EXPECT_EQ(defaults().integerForKey(kPreferencesTxtImportQualifier), 0);
}

TEST_F(CBTxtImportWindowTest, CancelKeepsTheAlbumsMadeBeforeIt)
{
    QByteArray bytes;
    for (int i = 1; i <= 1000; ++i)
        bytes += "Band;Album " + QByteArray::number(i) + "\n";
    // The member takes ownership below, and the plain pointer stays for reading the progress texts
    // afterwards. openWindow keeps this object because its window is not loaded yet.
    auto* cancelling = new CBCancellingTxtImport;
    cancelling->cancelAt = 300;
    importer.reset(cancelling);
    ASSERT_NO_FATAL_FAILURE(openWindow(importFile(bytes)));
    runImport();
    EXPECT_EQ(importer->importedCount(), 300);
    ASSERT_EQ(newAlbums().size(), 300);
    EXPECT_EQ(described(newAlbums().last()), QStringLiteral("Band | Album 300 | - | -"));
    // The sheet's line at the first album and every 150th.
    EXPECT_EQ(cancelling->progress, (QStringList{QStringLiteral("Album 1"), QStringLiteral("Album 151")}));
    EXPECT_EQ(importer->progressMessage()->text(), QStringLiteral("Importing: Album 151"));
    EXPECT_FALSE(document->isDocumentEdited());
    // Counts the titles in the store file itself, so the albums made before the cancel are proved
    // to be saved and not merely in memory.
    EXPECT_EQ(CBStoreDump::dumpStoreFile(package + QStringLiteral("/Music_data")).count(QStringLiteral(".Title = \"Album ")), 300);
    EXPECT_EQ(persons(QStringLiteral("Band")).size(), 1);
}

TEST_F(CBTxtImportWindowTest, ALongTitleIsCutToTheSheetsWidth)
{
    // 60,000 characters lie under the bound of 65,536, so the line is imported and not refused.
    ASSERT_NO_FATAL_FAILURE(openWindow(importFile("Band;" + QByteArray(60000, 'L') + "\n")));
    runImport();
    ASSERT_EQ(newAlbums().size(), 1);
    // The title is stored in full; the cut concerns the text on the sheet.
    EXPECT_EQ(newAlbums().constFirst()->Title().size(), 60000);
    const QLabel* message = importer->progressMessage();
    const QString shownText = message->text();
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Importing: LLL"))) << shown(shownText).toStdString();
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(shownText.endsWith(QChar(0x2026))) << shown(shownText).toStdString();
    // Measured in the label's own font, since a number of characters would say nothing about the
    // width.
    EXPECT_LE(message->fontMetrics().horizontalAdvance(shownText), std::max(360, message->width()));
    // The sheet stays as wide as its bar, not as the title.
    EXPECT_LT(importer->progressWindow()->sizeHint().width(), 600);
}

TEST_F(CBTxtImportWindowTest, AnUnreadableFileIsToldAndNothingIsMade)
{
    // The state before the first case serves as the reference for all of them, as none may change
    // anything.
    const QString stored = CBStoreDump::dump(context());
    // A FIFO would hold the window in its preview, before the import even began.
    const QString fifo = folder.filePath(QStringLiteral("pipe.txt"));
    // Opening a FIFO to read blocks until somebody opens it to write, and nobody does here, so the
    // window has to recognise it without a plain open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> done{false};
    // Waits up to 100 times 50 ms, about five seconds, or until the cases are finished.
    std::thread watchdog([&] {
        // Lets a reader held in its open of the FIFO go (it reads the end), so a failure ends.
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // With O_NONBLOCK, opening a FIFO to write succeeds only if a reader has it open and fails
        // at once otherwise. A valid descriptor therefore proves that the window was stuck, and
        // opening and closing it sets the reader free.
        if (const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
            ADD_FAILURE() << "a reader waited on the FIFO";
            ::close(fd);
        }
    });
    const struct
    {
        const char* what;
        QString path;
        // A part of the alert's text. The folder's case leaves out the name, since the temporary
        // folder is called something else on each run.
        QString reason;
    } cases[] = {
        {"nothing there", folder.filePath(QStringLiteral("missing.txt")), QStringLiteral("\"missing.txt\" does not exist.")},
        {"a FIFO", fifo, QStringLiteral("\"pipe.txt\" is not a regular file.")},
        {"a folder", folder.path(), QStringLiteral("is a folder, not a file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(openWindow(c.path));
        // The preview is read as soon as the path is set, so it meets the bad file before the
        // import button does.
        EXPECT_TRUE(importer->textDataSource().isEmpty());
        runner().answerAlert(CBAlertFirstButtonReturn);
        importer->importButtonClicked();
        EXPECT_FALSE(importer->isImporting());
        ASSERT_FALSE(runner().waits().isEmpty());
        EXPECT_EQ(runner().waits().constLast().kind, CBModalWaitKind::Alert);
        EXPECT_EQ(runner().waits().constLast().title, QStringLiteral("The file cannot be read"));
        EXPECT_TRUE(runner().waits().constLast().text.contains(c.reason)) << runner().waits().constLast().text.toStdString();
        // Checked beside the dump, so a failure shows at once whether albums were made or
        // something else was altered.
        EXPECT_TRUE(newAlbums().isEmpty());
        EXPECT_EQ(CBStoreDump::difference(stored, CBStoreDump::dump(context())), QString());
    }
    done = true;
    watchdog.join();
}

TEST_F(CBTxtImportWindowTest, ThePreviewShowsTheFirst25LinesInTheColumns)
{
    // The first line has five values, one more than the preview has columns, and the second has a
    // single one. With the 40 that follow there are 42 lines, more than the 25 shown.
    QByteArray bytes = "\"Miles Davis\";\"Kind of Blue\";\"074646\";\"toc\";\"more\"\n\"Solo\"\n";
    for (int i = 0; i < 40; ++i)
        bytes += "x;y\n";
    // Stored before the window opens and then replaced, as openWindow sets both popups to 0; the
    // quotation marks in the format line show that the set value counts.
    defaults().setObject(1, kPreferencesTxtImportQualifier);
    ASSERT_NO_FATAL_FAILURE(openWindow(importFile(bytes)));
    // The preference holds the full path of the file, not just its folder.
    EXPECT_EQ(defaults().stringForKey(kPreferencesTxtImportTxtFileDirectory), folder.filePath(QStringLiteral("albums.txt")));
    EXPECT_EQ(importer->textDataSource().size(), 25);
    EXPECT_EQ(importer->dataFormatString(), QStringLiteral("\"Artist\";\"Title\";\"UPC (Barcode)\";\"TOC\""));
    const QAbstractItemModel* model = importer->previewTable()->model();
    ASSERT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->rowCount(), 25);
    QStringList row0, row1;
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), importer->columns().at(column));
        // A missing piece gives invalid data, shown here as "-", while an empty one would be a
        // valid empty string.
        row0.append(model->index(0, column).data().toString());
        row1.append(model->index(1, column).data().isValid() ? model->index(1, column).data().toString() : QStringLiteral("-"));
    }
    EXPECT_EQ(row0, (QStringList{"Miles Davis", "Kind of Blue", "074646", "toc"}));
    EXPECT_EQ(row1, (QStringList{"Solo", "-", "-", "-"}));
    // The preview follows at once and through the same model. The line contains no comma, so it is
    // no longer split: all of it lands in column 0, with the quotation marks, which are plain
    // characters now.
    importer->setTextImportQualifier(2);
    importer->setTextImportDelimiter(1);
    EXPECT_EQ(importer->dataFormatString(), QStringLiteral("Artist,Title,UPC (Barcode),TOC"));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("\"Miles Davis\";\"Kind of Blue\";\"074646\";\"toc\";\"more\""));
}

TEST_F(CBTxtImportWindowTest, TheWindowOpensWithTheStoredSettings)
{
    // Stored before the window is made. openWindow is not used here because it would set both
    // popups itself and hide what was read from the preferences.
    defaults().setObject(2, kPreferencesTxtImportDelimiter);
    defaults().setObject(1, kPreferencesTxtImportQualifier);
    importer.reset(dynamic_cast<CBTxtImportWindowController*>(
        CBWindowController::modalWindowWithSubClass(QStringLiteral("CBTxtImportWindowControllerChild")).release()));
    ASSERT_TRUE(importer);
    importer->loadWindow();
    EXPECT_EQ(importer->textImportDelimiter(), 2);
    EXPECT_EQ(importer->textImportQualifier(), 1);
    // The tab for the stored 2 and the apostrophe for the stored 1, applied to the column titles.
    EXPECT_EQ(importer->dataFormatString(), QStringLiteral("'Artist'\t'Title'\t'UPC (Barcode)'\t'TOC'"));
    // The label must show the value from the start, with no popup touched.
    EXPECT_EQ(importer->window()->findChild<QLabel*>(QStringLiteral("dataFormatString"))->text(), importer->dataFormatString());
    // The window says which columns it reads, and that the text export's file is another thing.
    const QString note = importer->window()->findChild<QLabel*>(QStringLiteral("columnsNote"))->text();
    EXPECT_TRUE(note.contains(QStringLiteral("Only the first 4 columns are read"))) << note.toStdString();
    EXPECT_TRUE(importer->window()->findChild<QLabel*>(QStringLiteral("exportNote"))->text().contains(QStringLiteral("Export > Text File")));
}

} // namespace
