// The XML collection export as a person runs it from its window on an open collection, and the
// engine alone where a test must stop it at a chosen album.

#include "../helpers/CBFullAlbum.h"
#include "../mainwindow/CBMainWindowSteps.h"
#include "CBTypedAlbums.h"
#include "../shell/CBDocumentFixture.h"
#include "CBSmallFileSystem.h"

#include "formats/CBXMLCollectionFrame.h"
#include "formats/CBAlbumRun.h"
#include "formats/CBXMLExport.h"
#include "formatwindows/CBXMLExportWindowController.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "formats/CBXMLWriter.h"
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

// The file as the export wrote it album by album: each album alone in a fresh context on the store,
// read only as the model reads what it is asked, nothing ahead. An album gone from the store
// writes nothing.
QByteArray albumByAlbumFile(const std::shared_ptr<CBPersistentStoreCoordinator>& coordinator,
                            const QList<CBManagedObjectID>& albums, const QDateTime& creation, const QString& file)
{
    CBXMLWriter writer(file);
    writer.writeString(CBXMLCollectionFrame::head(creation));
    for (const CBManagedObjectID& id : albums) {
        CBManagedObjectContext context(coordinator);
        auto* album = dynamic_cast<CBCollectible*>(context.existingObjectWithID(id));
        if (!album)
            continue;
        album->loadFromUDFXML();
        QString text;
        album->exportXMLToString(text, false);
        writer.writeString(text);
    }
    writer.writeString(CBXMLCollectionFrame::tail());
    QString error;
    EXPECT_TRUE(writer.finish(&error)) << str(error);
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A backdrop's address carries the time it was written (templates show it as a page background):
// two exports differ there and nowhere else.
QByteArray withoutBackdropStamps(const QByteArray& file)
{
    QString text = QString::fromUtf8(file);
    text.replace(QRegularExpression(QStringLiteral("\\]\\]>\\?[0-9]+\\.[0-9]+</backdrop")), QStringLiteral("]]>?</backdrop"));
    return text.toUtf8();
}

CBManagedObject* insertObject(CBManagedObjectContext* context, const char* entity)
{
    return CBItem::newObjectWithEntityName(QString::fromLatin1(entity), context);
}

CBManagedObject* addRole(CBManagedObjectContext* context, CBManagedObject* owner, const char* set, const char* entity,
                         const char* personEntity, const QString& name, int rank)
{
    CBManagedObject* role = insertObject(context, entity);
    role->setValueForKey(CBVariant(CBFullAlbum::named(context, QString::fromLatin1(personEntity), name)),
                         QString::fromLatin1(personEntity));
    role->setValueForKey(rank, QStringLiteral("Rank"));
    owner->addObject(QString::fromLatin1(set), role);
    return role;
}

// What the other builders leave out: the remaining pick lists and relationships on every level,
// user fields of the other types, back cover and backdrop, ties in rank (kept in stored order),
// prices, dates, and texts set but empty.
void addOddsAndEnds(CBManagedObjectContext* context, const QString& coverFolder)
{
    const auto named = [context](const char* entity, const char* name) {
        return CBVariant(CBFullAlbum::named(context, QString::fromLatin1(entity), QString::fromUtf8(name)));
    };
    CBDocumentState* state = CBDocumentState::of(context);
    const auto field = [&](const char* name, int type, int index) {
        return state->addUserDefinedField(CBUserDefinedField::generateMetaKey(context), QString::fromLatin1(name), type,
                                          QStringLiteral("1;8"), index, context);
    };
    CBUserDefinedField* number = field("Pressings", CBUserDefinedField::TypeInteger, 6);
    CBUserDefinedField* weight = field("Weight", CBUserDefinedField::TypeDecimal, 7);
    CBUserDefinedField* signedCopy = field("Signed", CBUserDefinedField::TypeCheckbox, 8);
    CBUserDefinedField* played = field("Played", CBUserDefinedField::TypeDate, 9);

    auto* album = dynamic_cast<CBAlbum*>(insertObject(context, "Album"));
    album->setTitle(QStringLiteral("Odds & Ends"));
    album->setValueForKey(QString(), QStringLiteral("SubTitle"));
    album->setValueForKey(QString(), QStringLiteral("Notes"));
    album->setValueForKey(QStringLiteral("line one\rline two"), QStringLiteral("TourName"));
    for (const char* key : {"FrontCover", "BackCover", "Backdrop"}) {
        const QString cover = QDir(coverFolder).filePath(QString::fromLatin1(key) + QStringLiteral(".jpg"));
        QFile out(cover);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not really a picture");
        album->setValueForKey(cover, QString::fromLatin1(key));
    }
    for (const auto& [key, entity, value] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"Boxset", "Boxset", "The Box"}, {"MediaCondition", "Condition", "Worn"},
             {"AlbumLookup1", "AlbumLookup1", "First <list>"}, {"AlbumLookup2", "AlbumLookup2", "Second"},
             {"Packaging", "Packaging", "Digipak"}, {"Spars", "Spars", "DDD"}, {"VinylColor", "VinylColor", "Red"},
             {"Owner", "Owner", "Ann Berg"}, {"Label", "Label", "Blue Note"}, {"Format", "Format", "CD"}})
        album->setValueForKey(named(entity, value), QString::fromLatin1(key));
    for (const char* genre : {"Soul", "Jazz", "Blues"})
        album->addObject(QStringLiteral("Genres"), CBCast<CBManagedObject>(named("Genre", genre)));
    album->addObject(QStringLiteral("Studios"), CBCast<CBManagedObject>(named("Studio", "Abbey")));
    album->setValueForKey(9, QStringLiteral("MyRating"));
    album->setValueForKey(true, QStringLiteral("Rare"));
    album->setValueForKey(33, QStringLiteral("RPM"));
    album->setValueForKey(180.5, QStringLiteral("VinylWeight"));
    album->setValueForKey(12.5, QStringLiteral("PurchasePrice"));
    album->setValueForKey(20.0, QStringLiteral("CurrentValue"));
    album->setValueForKey(QStringLiteral("2001"), QStringLiteral("PurchaseYear"));
    album->setValueForKey(QStringLiteral("1975"), QStringLiteral("OrigReleaseYear"));
    album->setValueForKey(QStringLiteral("1234"), QStringLiteral("TAVID"));
    album->setValueForKey(QDateTime(QDate(2019, 2, 3), QTime(4, 5, 6)), QStringLiteral("LastSubmissionDate"));
    // Ties in rank: the stored order decides.
    addRole(context, album, "Artists", "Artist", "ArtistPerson", QStringLiteral("Zoe Tie"), 1);
    addRole(context, album, "Artists", "Artist", "ArtistPerson", QStringLiteral("Ann Berg"), 1);
    CBManagedObject* musician = addRole(context, album, "Musicians", "Musician", "MusicianPerson", QStringLiteral("Sam Keys"), 0);
    musician->setValueForKey(named("Instrument", "Piano"), QStringLiteral("Instrument"));
    addRole(context, album, "Composers", "Composer", "ComposerPerson", QStringLiteral("J. S. Bach"), 0);
    for (const char* kind : {"OnlineLink", "LocalLink"})
        for (int i = 0; i < 2; ++i) {
            CBManagedObject* link = insertObject(context, kind);
            link->setValueForKey(QStringLiteral("%1 %2").arg(QString::fromLatin1(kind)).arg(i), QStringLiteral("Description"));
            link->setValueForKey(QStringLiteral("file:///links/%1").arg(i), QStringLiteral("URL"));
            link->setValueForKey(0, QStringLiteral("Rank"));
            album->addObject(QString::fromLatin1(kind) + u's', link);
        }
    album->addUserDefinedValueFromString(QStringLiteral("42"), number);
    album->addUserDefinedValueFromString(QStringLiteral("3.25"), weight);
    album->addUserDefinedValueFromString(QStringLiteral("1"), signedCopy);
    album->addUserDefinedValueFromString(QStringLiteral("5-3-2001"), played);

    CBManagedObject* disc = insertObject(context, "Disc");
    disc->setValueForKey(1, QStringLiteral("Rank"));
    disc->setValueForKey(named("StorageDevice", "Shelf A"), QStringLiteral("StorageDevice"));
    disc->setValueForKey(named("Slot", "12"), QStringLiteral("Slot"));
    disc->setValueForKey(named("Format", "Vinyl"), QStringLiteral("Format"));
    album->addObject(QStringLiteral("Discs"), disc);
    for (const char* title : {"Second in store", "First in store"}) {
        CBManagedObject* track = insertObject(context, "Track");
        track->setValueForKey(QString::fromLatin1(title), QStringLiteral("Title"));
        track->setValueForKey(1, QStringLiteral("Rank"));
        // Seconds past 59 are carried into the minutes only where a sum is shown.
        track->setValueForKey(QStringLiteral("3"), QStringLiteral("LengthMins"));
        track->setValueForKey(QStringLiteral("75"), QStringLiteral("LengthSecs"));
        track->setValueForKey(named("TrackLookup1", "Live take"), QStringLiteral("TrackLookup1"));
        track->setValueForKey(named("Label", "Verve"), QStringLiteral("Label"));
        track->addObject(QStringLiteral("Genres"), CBCast<CBManagedObject>(named("Genre", "Jazz")));
        disc->addObject(QStringLiteral("Tracks"), track);
        addRole(context, track, "Conductors", "Conductor", "ConductorPerson", QStringLiteral("Carl Baton"), 0);
        addRole(context, track, "Orchestras", "Orchestra", "OrchestraPerson", QStringLiteral("Town Band"), 0);
        addRole(context, track, "Choruses", "Chorus", "ChorusPerson", QStringLiteral("Town Choir"), 0);
        addRole(context, track, "Credits", "Credit", "CreditPerson", QStringLiteral("Ed Lund"), 0);
        CBManagedObject* composition = CBCast<CBManagedObject>(named("Composition", "Air"));
        composition->setValueForKey(named("Key", "D major"), QStringLiteral("Key"));
        composition->setValueForKey(named("ComposerPerson", "J. S. Bach"), QStringLiteral("Composer"));
        composition->setValueForKey(QStringLiteral("BWV 1068"), QStringLiteral("Opus"));
        CBManagedObject* link = insertObject(context, "CompositionCollectible");
        link->setValueForKey(CBVariant(composition), QStringLiteral("Composition"));
        link->setValueForKey(0, QStringLiteral("Rank"));
        track->addObject(QStringLiteral("Compositions"), link);
        dynamic_cast<CBItem*>(track)->addUserDefinedValueFromString(QStringLiteral("7"), number);
    }
    album->updateSearchField();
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

// The export reads its albums as it likes (in runs, with what they hold read ahead): the file is
// still byte for byte what each album read alone writes, over a collection long enough for
// several runs, with the albums in the order given, shared persons and values, every level and
// relationship, user fields of every type, covers, loans, texts that look like entities or hold
// carriage returns, albums with nothing set, and an album gone from the store since it was listed.
TEST_F(CBXMLExportTest, FileIsByteForByteWhatEachAlbumReadAloneWrites)
{
    const QString package = path(QStringLiteral("varied.qdbx"));
    ASSERT_EQ(CBFixtureCollection::write(package, CBFixtureCollection::testAlbums()), QString());
    document = open(package);
    ASSERT_TRUE(document);
    CBManagedObjectContext* context = document->managedObjectContext();
    CBTypedAlbums::build(context);
    // Three runs and more: the runs' two contexts each serve again after being emptied.
    for (int i = 1; i <= 130; ++i)
        CBFullAlbum::build(context, QStringLiteral("Full %1").arg(i));
    addOddsAndEnds(context, path(QStringLiteral("varied.qdbx/Images")));
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), context);
    CBManagedObject* gone = CBItem::newObjectWithEntityName(QStringLiteral("Album"), context);
    QString error;
    ASSERT_TRUE(context->save(&error)) << str(error);
    const CBManagedObjectID goneID = gone->objectID();

    CBXMLExportTestController controller;
    controller.coordinator = document->persistentStoreCoordinator();
    CBFetchRequest request(QStringLiteral("Album"));
    request.setReturnsObjectsAsFaults(true);
    for (CBManagedObject* album : context->executeFetchRequest(request))
        controller.albums.append(album->objectID());
    // Not the store's order: the export keeps the order it is given.
    std::reverse(controller.albums.begin(), controller.albums.begin() + controller.albums.size() / 2);
    ASSERT_GT(controller.albums.size(), 2 * CBAlbumRun::kAlbumsPerRun + 1);
    context->deleteObject(gone);
    ASSERT_TRUE(context->save(&error)) << str(error);

    const QDateTime creation(QDate(2016, 3, 7), QTime(21, 5, 9));
    const QByteArray expected = withoutBackdropStamps(
        albumByAlbumFile(controller.coordinator, controller.albums, creation, path(QStringLiteral("alone.xml"))));
    ASSERT_EQ(musicElements(expected).size(), controller.albums.size() - 1);

    controller.file = path(QStringLiteral("runs.xml"));
    CBXMLExport engine(&controller);
    controller.engine = &engine;
    engine.setCreationDateForTesting(creation);
    ASSERT_TRUE(engine.startExport());
    ASSERT_TRUE(processEventsUntil([&controller] { return controller.ended; }));
    EXPECT_EQ(controller.error, QString());
    EXPECT_FALSE(controller.cancelled);
    // Progress goes album by album across the runs; the album gone from the store is not counted.
    const int total = int(controller.albums.size());
    EXPECT_EQ(engine.operationsScheduled(), total);
    EXPECT_EQ(engine.operationsCompleted(), total - 1);
    EXPECT_EQ(controller.messages.size(), total - 1);
    EXPECT_EQ(controller.messages.value(69), QStringLiteral("Exporting to XML: 70/%1").arg(total));
    const QByteArray written = withoutBackdropStamps(readBytes(controller.file));

    qsizetype at = 0;
    while (at < expected.size() && at < written.size() && expected[at] == written[at])
        ++at;
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "differs at " << at << "\n  alone: " << expected.mid(std::max<qsizetype>(0, at - 120), 240).toStdString()
                                     << "\n  export: " << written.mid(std::max<qsizetype>(0, at - 120), 240).toStdString();
    // The fixture holds what it claims to.
    for (const char* part : {"<backdrop>", "<coverback>", "<coverfront>", "R&amp;amp;B", "one&#13;\ntwo", "<loan", "<boxset",
                             "<storageslot><![CDATA[12]]>", "Zoe Tie", "<compositions><composition", "<detail type=\"subtrack\">",
                             "<type>bool</type>", "<type>float</type>"})
        EXPECT_TRUE(expected.contains(part)) << part;
}
