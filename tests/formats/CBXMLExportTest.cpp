// The XML collection export as a person runs it from its window on an open collection, and the
// engine alone where a test must stop it at a chosen album.

#include "../helpers/CBFullAlbum.h"
#include "../mainwindow/CBMainWindowSteps.h"
#include "CBTypedAlbums.h"
#include "../shell/CBDocumentFixture.h"
#include "CBSmallFileSystem.h"

#include "formats/CBXMLCollectionFrame.h"
#include "formats/CBXMLExport.h"
#include "formatwindows/CBXMLExportWindowController.h"
#include "foundation/CBPreferenceKeys.h"
#include "mainwindow/CBLayoutWindowController.h"
#include "platform/CBTreeController.h"
#include "shell/CBWindowController.h"
#include "shell/CBXMLImportProgressSheet.h"

#include <QRegularExpression>

namespace {

// The export threads of the process (others may come and go meanwhile: a pool's, the store's).
int xmlExportThreadCount()
{
    int count = 0;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == CBExportRun::kThreadName)
            ++count;
    }
    return count;
}

// The `music` elements of an export, in file order.
QStringList musicElements(const QByteArray& file)
{
    QStringList elements;
    static const QRegularExpression element(QStringLiteral("<music>.*?</music>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch& match : element.globalMatch(QString::fromUtf8(file)))
        elements.append(match.captured());
    return elements;
}

QString titleOf(const QString& element)
{
    static const QRegularExpression title(QStringLiteral("^<music>.*?<title>(?:<!\\[CDATA\\[)?(.*?)(?:\\]\\]>)?</title>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return title.match(element).captured(1);
}

// What may differ between an export and the export of its re-import: the creation time, the
// identifiers, the sync hashes, the time of the last edit, and where the cover is kept (the
// import copies it into the new collection).
QString withoutIdentity(QString text)
{
    text.replace(QRegularExpression(QStringLiteral("creationdate=\"[^\"]*\"")), QStringLiteral("creationdate=\"\""));
    text.replace(QRegularExpression(QStringLiteral("<lastmodified><date>[^<]*</date></lastmodified>")),
                 QStringLiteral("<lastmodified/>"));
    text.replace(QRegularExpression(QStringLiteral("<thumbfilepath>[^<]+</thumbfilepath>")), QStringLiteral("<thumbfilepath>cover</thumbfilepath>"));
    text.replace(QRegularExpression(QStringLiteral("<coverfront><!\\[CDATA\\[file://[^\\]]+\\]\\]></coverfront>")),
                 QStringLiteral("<coverfront>cover</coverfront>"));
    text.replace(QRegularExpression(QStringLiteral("<id>[^<]*</id>")), QStringLiteral("<id/>"));
    text.replace(QRegularExpression(QStringLiteral("<hash>[^<]*</hash>")), QStringLiteral("<hash/>"));
    // A new collection gives its user fields and pick-list entries keys and numbers of its own.
    text.replace(QRegularExpression(QStringLiteral("<metakey>[^<]*</metakey>")), QStringLiteral("<metakey/>"));
    text.replace(QRegularExpression(QStringLiteral("<value id=\"[0-9]*\">")), QStringLiteral("<value id=\"\">"));
    return text;
}

// A window stand-in for the engine alone: it exports the given albums and cancels once `cancelAfter`
// albums are written.
class CBXMLExportTestController : public CBXMLExportController
{
public:
    QString exportFileName() const override { return file; }
    QList<CBManagedObjectID> collectiblesToExport() override { return albums; }
    std::shared_ptr<CBPersistentStoreCoordinator> exportStoreCoordinator() const override { return coordinator; }
    bool shouldCancel() const override { return engine && cancelAfter >= 0 && engine->operationsCompleted() >= cancelAfter; }
    void setProgress(double, const QString& message) override { messages.append(message); }
    void xmlExportDidEnd(bool wasCancelled, const QString& failure) override
    {
        ended = true;
        cancelled = wasCancelled;
        error = failure;
    }

    QString file;
    QList<CBManagedObjectID> albums;
    std::shared_ptr<CBPersistentStoreCoordinator> coordinator;
    int cancelAfter = -1;
    CBXMLExport* engine = nullptr;
    QStringList messages;
    bool ended = false;
    bool cancelled = false;
    QString error;
};

} // namespace

class CBXMLExportTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        // The field-name table the program builds at launch.
        delegate.initFieldNameMetadata();
    }

    void TearDown() override
    {
        window.reset();
        CBDocumentFixture::TearDown();
    }

    bool openCollection(const QStringList& titles)
    {
        PackageContents contents;
        contents.albumTitles = titles;
        package = makePackage(QStringLiteral("Music.qdbx"), contents);
        document = open(package);
        return document != nullptr;
    }

    CBXMLExportWindowController* openWindow()
    {
        window = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBXMLExportWindowController"));
        auto* exportWindow = dynamic_cast<CBXMLExportWindowController*>(window.get());
        EXPECT_TRUE(exportWindow);
        if (!exportWindow)
            return nullptr;
        exportWindow->setRootDocument(document);
        exportWindow->loadWindow();
        return exportWindow;
    }

    // Exports through the window into `file` and waits for the end; an export that goes through
    // ends in the alert that says so, answered here.
    QByteArray exportThroughWindow(CBXMLExportWindowController* exportWindow, const QString& file, bool endsWell = true)
    {
        exportWindow->setExportFileName(file);
        if (endsWell)
            CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
        exportWindow->exportButtonClicked();
        EXPECT_TRUE(processEventsUntil([exportWindow] { return !exportWindow->xmlExport()->isRunning(); }));
        EXPECT_FALSE(exportWindow->progressWindow());
        return readBytes(file);
    }

    CBLayoutWindowController* mainWindow() const
    {
        return dynamic_cast<CBLayoutWindowController*>(document->layoutController());
    }

    QString package;
    CBDocument* document = nullptr;
    std::unique_ptr<CBWindowController> window;
};

TEST_F(CBXMLExportTest, EmptyCollectionIsTheFrameByteForByte)
{
    ASSERT_TRUE(openCollection({}));
    const struct
    {
        const char* name;
        // The user-fields header title in the user defaults; unset when null.
        QString headerTitle;
        // A field label renamed by the user (the title field's), or null.
        QString titleLabel;
        QString expectedHeader;
        QString expectedTitleEntry;
    } cases[] = {
        {"defaults", {}, {}, "User Defined", "<field name=\"Title\" id=\"dfTitle\" label=\"Title\"/>"},
        {"ampersands", "Rock & Roll", "Title & Name", "Rock &amp; Roll",
         "<field name=\"Title &amp; Name\" id=\"dfTitle\" label=\"Title &amp; Name\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.headerTitle.isNull())
            defaults().removeObjectForKey(kPreferencesUDFHeaderTitle);
        else
            defaults().setObject(c.headerTitle, kPreferencesUDFHeaderTitle);
        delegate.setFieldNameMetadataForKey(QStringLiteral("101"), c.titleLabel.isNull() ? QStringLiteral("Title") : c.titleLabel);

        CBXMLExportWindowController* exportWindow = openWindow();
        ASSERT_TRUE(exportWindow);
        EXPECT_EQ(exportWindow->allItemsString(), QStringLiteral("All Albums (0)"));
        exportWindow->xmlExport()->setCreationDateForTesting(QDateTime(QDate(2016, 3, 7), QTime(21, 5, 9)));
        const QString file = path(QStringLiteral("empty.xml"));
        const QByteArray written = exportThroughWindow(exportWindow, file);

        // The field-name table's entries after the title's, as the product's table lists them.
        QString otherFields;
        for (auto it = delegate.fieldNameMetadata().cbegin(); it != delegate.fieldNameMetadata().cend(); ++it) {
            const _CBFieldNameMetadata record = delegate.fieldNameMetadataForKey(it.key());
            if (it.key() != QStringLiteral("101") && !record.fieldName.isEmpty() && !record.metaDataKey.isEmpty())
                otherFields += QStringLiteral("<field name=\"%1\" id=\"%2\" label=\"%1\"/>").arg(record.fieldName, record.metaDataKey);
        }
        const QString expected =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<musicinfo creationdate=\"07-03-2016 21:05:09\"><localizedtemplatetexts>"
                           "<field id=\"ttMusicDetails\" label=\"Music Details\"/>    "
                           "<field id=\"ttProductDetails\" label=\"Product Details\"/>    "
                           "<field id=\"ttPersonalDetails\" label=\"Personal Details\"/>\t"
                           "<field id=\"ttDetails\" label=\"Details\"/>    "
                           "<field id=\"ttCredits\" label=\"Credits\"/>    "
                           "<field id=\"ttMusicians\" label=\"Musicians\"/>    "
                           "<field id=\"ttImageLinkDetails\" label=\"Images\"/>    "
                           "<field id=\"ttDisc\" label=\"Disc\"/>    "
                           "<field id=\"ttAlbum\" label=\"Album\"/>    "
                           "<field id=\"ttFirst\" label=\"First\"/>    "
                           "<field id=\"ttPrev\" label=\"Previous\"/>    "
                           "<field id=\"ttUp\" label=\"Up\"/>    "
                           "<field id=\"ttNext\" label=\"Next\"/>    "
                           "<field id=\"ttLast\" label=\"Last\"/>    "
                           "<field id=\"ttUserDefined\" label=\"%1\"/>    "
                           "</localizedtemplatetexts><musicmetadata>%2%3"
                           "<field name=\"Thumbnail\" id=\"dfThumbFilePath\" label=\"Thumbnail\"/>    "
                           "<field name=\"TavAlbumID\" id=\"dfBPAlbumID\" label=\"TavAlbumID\"/>    "
                           "<field name=\"BPMusicLastReceivedVersion\" id=\"dfBPMusicLastReceivedRevision\" "
                           "label=\"BPMusicLastReceivedVersion\"/></musicmetadata><musiclist></musiclist></musicinfo>")
                .arg(c.expectedHeader, c.expectedTitleEntry, otherFields);
        EXPECT_EQ(str(QString::fromUtf8(written)), str(expected));
        EXPECT_TRUE(otherFields.startsWith(QStringLiteral("<field name=\"Title Sort\" id=\"dfTitleSort\" label=\"Title Sort\"/>")));
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.xml*")}, QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("empty.xml")});
        window.reset();
    }
}

TEST_F(CBXMLExportTest, SelectedAlbumsGoInSelectionOrder)
{
    ASSERT_TRUE(openCollection({QStringLiteral("Echo"), QStringLiteral("Alpha"), QStringLiteral("Delta"),
                                QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    CBLayoutWindowController* main = mainWindow();
    ASSERT_TRUE(main && main->orderedFolder);
    main->selectTreeFolder(main->orderedFolder.get());
    runFollowUpSteps();
    QList<CBObject*> selection;
    for (const char* title : {"Bravo", "Delta", "Echo"})
        selection.append(albumTitled(document, QString::fromLatin1(title)));
    main->itemsTreeController()->setSelectedObjects(selection);
    QStringList selected;
    for (CBObject* item : main->selectedMainItems())
        selected.append(dynamic_cast<CBCollectible*>(item)->Title());
    // The main window answers its selection in its list's order.
    ASSERT_EQ(selected, (QStringList{QStringLiteral("Echo"), QStringLiteral("Delta"), QStringLiteral("Bravo")}));

    CBXMLExportWindowController* exportWindow = openWindow();
    ASSERT_TRUE(exportWindow);
    EXPECT_EQ(exportWindow->allItemsString(), QStringLiteral("All Albums (5)"));
    EXPECT_EQ(exportWindow->selectedItemsString(), QStringLiteral("Selected Albums (3)"));
    EXPECT_TRUE(exportWindow->selectedItemsEnabled());
    exportWindow->setAllSelectedRadioStatus(1);
    const QStringList elements = musicElements(exportThroughWindow(exportWindow, path(QStringLiteral("selected.xml"))));
    QStringList titles;
    for (const QString& element : elements)
        titles.append(titleOf(element));
    EXPECT_EQ(titles, selected);
}

// Export, import into a new collection, export again: the same but for identifiers, hashes and
// dates. An album added and not yet saved is exported too: the export saves first.
TEST_F(CBXMLExportTest, ReimportedCollectionExportsTheSame)
{
    const QString first = path(QStringLiteral("first.qdbx"));
    ASSERT_EQ(CBFixtureCollection::write(first, CBFixtureCollection::testAlbums()), QString());
    document = open(first);
    ASSERT_TRUE(document);
    CBFullAlbum::build(document->managedObjectContext(), QStringLiteral("Full"));
    ASSERT_TRUE(document->isDocumentEdited());

    CBXMLExportWindowController* exportWindow = openWindow();
    ASSERT_TRUE(exportWindow);
    const QString exported = path(QStringLiteral("first.xml"));
    const QStringList before = musicElements(exportThroughWindow(exportWindow, exported));
    EXPECT_FALSE(document->isDocumentEdited());
    ASSERT_EQ(before.size(), 6);
    EXPECT_EQ(titleOf(before.last()), QStringLiteral("Full"));
    window.reset();
    document->close();

    PackageContents empty;
    empty.albumTitles = {};
    document = open(makePackage(QStringLiteral("second.qdbx"), empty));
    ASSERT_TRUE(document);
    document->importXMLFromFile(exported, path(QStringLiteral("first.qdbx/Images")));
    ASSERT_TRUE(processEventsUntil([this] { return document->progressWindow() == nullptr; }));
    CBModalRunner::shared().deliverPendingSheets();
    // The merges keep no album's parts registered in the collection's context (at 50,000 albums
    // they held a gigabyte): the export below reads them through their albums. (An album read
    // meanwhile registers its one search text as it wakes, so that is not counted.)
    QStringList partsKept;
    for (CBManagedObject* object : document->managedObjectContext()->registeredObjects())
        if (QStringList{"Disc", "Header", "Track", "SubTrack"}.contains(object->entityName()))
            partsKept.append(object->entityName());
    EXPECT_TRUE(partsKept.isEmpty()) << str(partsKept.join(u' '));

    exportWindow = openWindow();
    ASSERT_TRUE(exportWindow);
    const QStringList after = musicElements(exportThroughWindow(exportWindow, path(QStringLiteral("second.xml"))));
    ASSERT_EQ(after.size(), before.size());
    // The fixture albums whole; the full album's user fields and untitled discs are the model's
    // loading, covered by its own tests.
    for (qsizetype i = 0; i + 1 < before.size(); ++i) {
        const QString expected = withoutIdentity(before[i]);
        const QString actual = withoutIdentity(after[i]);
        qsizetype at = 0;
        while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
            ++at;
        EXPECT_EQ(actual, expected) << titleOf(before[i]).toStdString() << " differs at " << at << ": "
                                    << str(expected.mid(at - 80, 200)) << "\n  now: " << str(actual.mid(at - 80, 200));
    }
    EXPECT_EQ(titleOf(after.last()), QStringLiteral("Full"));
    // The full album's user fields come back with their values, pick lists and check lists by
    // name: the file's entry numbers are those of the first collection. (Its untitled disc is
    // given a title as it loads.)
    const auto userFields = [](const QString& album) {
        const qsizetype from = album.indexOf(QStringLiteral("<userdefinedvalues>"));
        const qsizetype to = album.indexOf(QStringLiteral("</userdefinedvalues>"), from);
        return withoutIdentity(album.mid(from, to - from));
    };
    EXPECT_EQ(userFields(after.last()), userFields(before.last()));
    EXPECT_TRUE(userFields(before.last()).contains(QStringLiteral(">Left</value>")));
}

// Every value a person typed, on every level, comes back from the program's own file as typed:
// entity forms stay text, carriage returns stay, a pick-list entry keeps a ";" in its name.
TEST_F(CBXMLExportTest, EveryTypedValueComesBackThroughTheImport)
{
    PackageContents empty;
    empty.albumTitles = {};
    document = open(makePackage(QStringLiteral("typed.qdbx"), empty));
    ASSERT_TRUE(document);
    const QList<CBTypedAlbums::Parts> typed = CBTypedAlbums::build(document->managedObjectContext());
    QString error;
    ASSERT_TRUE(document->managedObjectContext()->save(&error)) << str(error);
    // As the collection holds them (opening the next collection closes this one).
    const QList<QStringList> expected = CBTypedAlbums::values(typed);
    CBXMLExportWindowController* exportWindow = openWindow();
    ASSERT_TRUE(exportWindow);
    const QString file = path(QStringLiteral("typed.xml"));
    const QString written = QString::fromUtf8(exportThroughWindow(exportWindow, file));
    // The file holds the typed text escaped once.
    EXPECT_TRUE(written.contains(QStringLiteral("<subtitle>R&amp;amp;B</subtitle>"))) << str(written.left(2000));
    window.reset();

    document = open(makePackage(QStringLiteral("imported.qdbx"), empty));
    ASSERT_TRUE(document);
    document->importXMLFromFile(file, path(QStringLiteral("typed.qdbx/Images")));
    ASSERT_TRUE(processEventsUntil([this] { return document->progressWindow() == nullptr; }));
    CBModalRunner::shared().deliverPendingSheets();
    QList<CBTypedAlbums::Parts> imported;
    for (int index = 1; index <= int(expected.size()); ++index)
        imported.append(CBTypedAlbums::find(document->allRootObjects(), index));
    const QList<QStringList> actual = CBTypedAlbums::values(imported);
    for (qsizetype album = 0; album < expected.size(); ++album)
        for (qsizetype row = 0; row < CBTypedAlbums::rows().size(); ++row)
            EXPECT_EQ(str(actual[album][row]), str(expected[album][row]))
                << str(CBTypedAlbums::rows()[row].name) << " typed " << str(CBTypedAlbums::texts()[album]);
}

TEST_F(CBXMLExportTest, FullDiskIsToldAndKeepsTheEarlierFile)
{
    CB_RUN_ON_SMALL_FILE_SYSTEM(path(QStringLiteral("small")), "size=64k");
    const QString small = CBSmallFileSystem::mountedFolder();
    QStringList titles;
    for (int i = 0; i < 300; ++i)
        titles.append(QStringLiteral("Album %1 ").arg(i) + QString(300, QLatin1Char('x')));
    ASSERT_TRUE(openCollection(titles));
    const QString file = small + QStringLiteral("/collection.xml");
    writeFile(file, "the earlier export");

    CBXMLExportWindowController* exportWindow = openWindow();
    ASSERT_TRUE(exportWindow);
    const int waitsBefore = int(CBModalRunner::shared().waits().size());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    EXPECT_EQ(exportThroughWindow(exportWindow, file, false), QByteArray("the earlier export"));
    const QList<CBModalWait> waits = CBModalRunner::shared().waits().mid(waitsBefore);
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].kind, CBModalWaitKind::Alert);
    EXPECT_EQ(waits[0].title, QStringLiteral("The XML file could not be written."));
    EXPECT_TRUE(waits[0].text.startsWith(file)) << str(waits[0].text);
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("collection.xml")});
}

TEST_F(CBXMLExportTest, CancelMidwayKeepsTheEarlierFileAndLeavesNoThread)
{
    QStringList titles;
    for (int i = 1; i <= 10; ++i)
        titles.append(QStringLiteral("Album %1").arg(i));
    ASSERT_TRUE(openCollection(titles));
    const QString file = path(QStringLiteral("out/collection.xml"));
    writeFile(file, "the earlier export");

    CBXMLExportTestController controller;
    controller.file = file;
    controller.coordinator = document->persistentStoreCoordinator();
    for (CBCollectible* album : document->allRootObjects())
        controller.albums.append(album->objectID());
    controller.cancelAfter = 4;
    const int threadsBefore = xmlExportThreadCount();
    {
        CBXMLExport engine(&controller);
        controller.engine = &engine;
        ASSERT_TRUE(engine.startExport());
        EXPECT_TRUE(processEventsUntil([&controller] { return controller.ended; }));
        EXPECT_TRUE(controller.cancelled);
        EXPECT_EQ(controller.error, QString());
        EXPECT_EQ(engine.operationsScheduled(), 10);
        EXPECT_EQ(engine.operationsCompleted(), 4);
        EXPECT_FALSE(engine.isRunning());
        EXPECT_EQ(xmlExportThreadCount(), threadsBefore);
    }
    EXPECT_EQ(controller.messages.value(3), QStringLiteral("Exporting to XML: 4/10"));
    EXPECT_EQ(readBytes(file), QByteArray("the earlier export"));
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("collection.xml")});
}
