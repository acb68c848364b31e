// Adding albums: by hand through the album sheet, through the add window, one online result at a
// time; the example collection's question, the duplicate test, the save at every 300th result, a
// failed load, and merging an add into one multi-disc album.

#include "CBAddingDoubles.h"
#include "CBStoreDump.h"

#include "foundation/NSFileManagerAdditions.h"

namespace {

// Appends to the one log that the window, its search controller and its queue share, so entries
// from all three stand in the order they were sent and a test can compare the whole sequence. The
// fixture's SetUp replaces the log with an empty one.
void note(const QString& entry)
{
    CBAddWindowLog::shared().selectors.append(entry);
}

// Turns a selector's first argument into log text: a QVariantList becomes its length, such as "(0
// results)", and a bool becomes YES or NO. Both are tested before the fallback, because toString()
// would give "true" for a bool and nothing useful for a list.
QString argumentText(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantList)
        return QStringLiteral("(%1 results)").arg(value.toList().size());
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    return value.toString();
}

} // namespace

// The search controller and the queue are both of this class, so a log entry shows the selector
// and its argument but not which of the two received it.
CB_REGISTER_CLASS(CBAddWindowPart, CBObject)
{
    // The lambda keeps a QLatin1String, which points at the characters without copying them. That
    // holds after the loop because the names are string literals, which live as long as the
    // program; a name built at run time would dangle here.
    for (const char* selector : {"configure", "setSearchResults:", "setDoNotCloseScreen:", "setDoNotOpenEditScreen:"})
        cls.addOperation(QLatin1String(selector), [name = QLatin1String(selector)](CBObject*, const QVariantList& a) {
            note(a.isEmpty() ? QString(name) : QStringLiteral("%1 %2").arg(name, argumentText(a.first())));
            return QVariant();
        });
}

CB_REGISTER_CLASS(CBAddAutomaticallyIntake, CBWindowController)
{
    using T = CBAddAutomaticallyIntake;
    // An entry is the bare selector when there are no arguments, as in "awakeFromNib", and
    // otherwise the selector, a space and the first argument, as in "setSelectedToolbarItemIndex:
    // 1". Further arguments are not logged.
    for (const char* selector : {"awakeFromNib", "setSelectedToolbarItemIndex:", "checkForScanning", "setStatusMessage:"})
        cls.addOperation(QLatin1String(selector), [name = QLatin1String(selector)](CBObject*, const QVariantList& a) {
            note(a.isEmpty() ? QString(name) : QStringLiteral("%1 %2").arg(name, argumentText(a.first())));
            return QVariant();
        });
    // This selector is handed a result object, which argumentText could not name, so the entry
    // carries the result's id instead. Anything that is not a CBTestSearchResult, or no argument
    // at all, is logged as "?".
    cls.addOperation(QStringLiteral("setTitleAddSelected:"), [](CBObject*, const QVariantList& a) {
        auto* result = dynamic_cast<CBTestSearchResult*>(CBObjectFromVariant(a.value(0)));
        note(QStringLiteral("setTitleAddSelected: %1").arg(result ? result->id : QStringLiteral("?")));
        return QVariant();
    });
    // Barcodes go to a list of their own, one entry per call. Two deliveries of one code each
    // therefore stay distinguishable from one delivery of two codes.
    cls.addOperation(QStringLiteral("receiveBarcodes:"), [](CBObject*, const QVariantList& a) {
        CBAddWindowLog::shared().barcodes.append(a.value(0).toStringList());
        return QVariant();
    });
    // Hands out the address of a member of the window, so the part lives exactly as long as the
    // window and the caller must not delete it. The same goes for the queue below.
    cls.addOperation(QStringLiteral("getCurrentController"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(&static_cast<T*>(o)->searchController); });
    cls.addOperation(QStringLiteral("addController"),
                     [](CBObject* o, const QVariantList&) { return CBVariant(&static_cast<T*>(o)->queue); });
}

class CBAddingTest : public CBAddingFixture
{
protected:
    // Gives each disc as "title #rank" in rank order, so one list comparison checks titles,
    // numbering and order together. A disc without a rank shows as #0.
    static QStringList discsOf(const CBAlbum* album)
    {
        QStringList discs;
        for (const CBDisc* disc : album->discsByRank())
            discs.append(QStringLiteral("%1 #%2").arg(disc->Title()).arg(disc->Rank().value_or(0)));
        return discs;
    }

    // Sends the add by selector and reports whether the collection grew by exactly one root
    // object. A refused duplicate and a failed load both give false. An alert raised by the add is
    // answered inside this call, so its answer must be scripted beforehand.
    static bool addedByResult(CBDocument* document, CBTestSearchResult& result)
    {
        const int before = int(document->allRootObjects().size());
        document->performSelector(QStringLiteral("addRootItemWithResultMain:"), {CBVariant(&result)});
        return document->allRootObjects().size() == before + 1;
    }

    // A collection is a folder, and this is the store file inside it. Reading it shows what was
    // really saved, as opposed to what the context holds in memory.
    static QString storeFile(CBDocument* document) { return document->filePath() + QStringLiteral("/Music_data"); }
};

// In the example collection both add commands ask first: "Yes" starts a new collection (here
// the save panel is cancelled) and adds nothing, "No" adds to the example collection.
TEST_F(CBAddingTest, ExampleCollectionAsksFirst)
{
    // The data home moves to a temporary folder before the example's path is asked for, so that a
    // path built from this variable does not lead to the user's own example collection.
    QTemporaryDir support;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", support.path().toUtf8());
    const QString example = NSFileManagerAdditions::exampleDBFilePathWithExtension(product.databaseFileExtension());
    ASSERT_FALSE(example.isEmpty());

    struct Row
    {
        const char* command;
        bool yes;
    };
    for (const Row& row : {Row{"addRootItem:", true}, Row{"addRootItem:", false}, Row{"addRootItemBySearch:", true},
                           Row{"addRootItemBySearch:", false}}) {
        SCOPED_TRACE(std::string(row.command) + (row.yes ? " Yes" : " No"));
        // Each row writes the example collection afresh, because the "No" answer to a manual add
        // leaves one more album in it and the counts below start from the seed albums.
        QDir(example).removeRecursively();
        ASSERT_EQ(CBFixtureCollection::write(example, seedAlbums()), QString());
        CBDocument* document = open(example);
        ASSERT_TRUE(document);
        ASSERT_TRUE(document->isAddingToExampleDB());
        runner().setScripted(true);
        // The checks at the end of the loop expect the numbers of this row alone, so the log and
        // the edit count are cleared before the command.
        addLog() = {};
        editScreens.edits = 0;
        const bool manual = QLatin1String(row.command) == QLatin1String("addRootItem:");
        // Answers are queued in the order the questions come: the alert, then whatever follows it.
        // "Yes" leads to the save panel and "No" to a search leads to the add window. "No" to a
        // manual add needs no second answer, since the edit screens' double takes the sheet.
        runner().answerAlert(row.yes ? CBAlertFirstButtonReturn : CBAlertSecondButtonReturn);
        if (row.yes)
            runner().answerPanelCancel();
        else if (!manual)
            runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });

        document->performSelector(QLatin1String(row.command), {QVariant()});
        // The question is a sheet, so its answer does not arrive within the command itself; it has
        // to be delivered before anything that follows from it can be checked.
        runner().deliverPendingSheets();
        // A manual add opens its sheet on the next turn.
        if (!row.yes && manual)
            processEventsUntil([&] { return editScreens.edits > 0; });

        const QList<CBModalWait> waits = runner().waits();
        ASSERT_FALSE(waits.isEmpty());
        EXPECT_EQ(waits.first().kind, CBModalWaitKind::Alert);
        EXPECT_EQ(waits.first().title, QStringLiteral("Confirm"));
        EXPECT_TRUE(waits.first().sheet);
        // Then the new collection's save panel, or the add window (the sheet of a manual add is
        // the edit screens' here).
        if (row.yes || !manual) {
            ASSERT_EQ(waits.size(), 2);
            EXPECT_EQ(waits.last().kind, row.yes ? CBModalWaitKind::SavePanel : CBModalWaitKind::Window);
        } else {
            EXPECT_EQ(waits.size(), 1);
        }
        // The list of albums is rearranged on a later turn of the loop.
        const qsizetype albums = seedAlbums().size() + (!row.yes && manual ? 1 : 0);
        // The wait alone proves nothing, so the same count is checked again right after it: a wait
        // that ran out shows up as a failure there.
        processEventsUntil([&] { return document->allRootObjects().size() == albums; });
        EXPECT_EQ(document->allRootObjects().size(), albums);
        EXPECT_EQ(editScreens.edits, !row.yes && manual ? 1 : 0);
        // Of the four rows only the search command answered with "No" makes an add window. Each
        // row opens its own document, so a window from an earlier row cannot be counted here.
        EXPECT_EQ(addLog().made, !row.yes && !manual ? 1 : 0);
        EXPECT_FALSE(document->forceOpenAdd());
        EXPECT_EQ(runner().scriptProblems(), QString()) << runner().scriptProblems().toStdString();
        // The next row deletes and rewrites this same folder, so the document has to be closed
        // first.
        document->close();
    }
    qputenv("XDG_DATA_HOME", previousDataHome);
}

// A manual add opens the real album sheet, titled "Add Album", on a new album with its first disc.
// Cancel leaves the store as it was (one undo group, the running number given back); OK keeps
// exactly one album and saves it.
TEST_F(CBAddingTest, ManualAddThroughTheAlbumSheet)
{
    // With no double installed the edit goes to the real sheet, which the scripted answer below
    // then drives through its controller.
    CBEditScreens::install(nullptr);
    // With the confirmation on, cancelling would raise a question for which no answer is scripted.
    defaults().setObject(0, QStringLiteral("kPreferencesConfirmOnCancel"));
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "OK" : "Cancel");
        CBMusicDocument* document = dynamic_cast<CBMusicDocument*>(open(makeCollection(commit ? "Ok.qdbx" : "Cancel.qdbx")));
        ASSERT_TRUE(document);
        CBManagedObjectContext* context = document->managedObjectContext();
        // Pending changes are processed before the dump, and again before the later one, so that
        // both show a settled context and differ only by what the add did.
        context->processPendingChanges();
        const QString before = CBStoreDump::dump(context);
        const std::optional<int> counter = CBCollectible::indexCounter();

        QString sheetTitle;
        QStringList discsShown;
        // Runs while the sheet is up. The new album is recognised by its empty title, which works
        // only before the sheet is finished, so the discs are read ahead of the commit or cancel.
        runner().answerWindow([&](QWidget* sheet) {
            sheetTitle = sheet->windowTitle();
            for (CBCollectible* item : document->allRootObjects())
                if (item->Title().isEmpty())
                    discsShown = discsOf(dynamic_cast<CBAlbum*>(item));
            auto* controller = dynamic_cast<CBWindowController*>(document->editController());
            if (commit)
                controller->commitWindow();
            else
                controller->cancelWindow();
            return CBModalResponseClosed;
        });
        document->performSelector(QStringLiteral("addRootItem:"), {QVariant()});
        // The sheet opens on the next turn.
        EXPECT_EQ(document->editController(), nullptr);
        // The controller's appearance is the sign that the sheet has been opened; the scripted
        // answer is delivered only then, as it needs the controller to commit or cancel.
        processEventsUntil([&] { return document->editController() != nullptr; });
        runner().deliverPendingSheets();

        // These two were filled in by the scripted answer. Had it not run they would still be
        // empty, so the checks also prove that the sheet was shown.
        EXPECT_EQ(sheetTitle, QStringLiteral("Add Album"));
        EXPECT_EQ(discsShown, QStringList{QStringLiteral("Disc 1 #1")});
        EXPECT_EQ(document->editController(), nullptr);
        EXPECT_FALSE(document->didAddBeforeEdit());
        // Both outcomes must leave the undo manager at rest: registration off, no open group, and
        // nothing to redo, since a redo after Cancel would bring the discarded album back.
        EXPECT_FALSE(document->undoManager()->isUndoRegistrationEnabled());
        EXPECT_EQ(document->undoManager()->groupingLevel(), 0);
        EXPECT_FALSE(document->undoManager()->canRedo());
        context->processPendingChanges();
        if (commit) {
            EXPECT_EQ(document->allRootObjects().size(), seedAlbums().size() + 1);
            EXPECT_FALSE(context->hasChanges());
            // Compares the context as it was before the add with the file on disk, so the new
            // album counts only if it was saved.
            const QString added = CBStoreDump::difference(before, CBStoreDump::dumpStoreFile(storeFile(document)));
            EXPECT_TRUE(added.contains(QStringLiteral("Disc 1"))) << added.toStdString();
        } else {
            EXPECT_EQ(CBStoreDump::difference(before, CBStoreDump::dump(context)).toStdString(), "");
            EXPECT_EQ(CBCollectible::indexCounter(), counter);
        }
        document->close();
    }
}

// A result becomes an album: the result is marked added and unticked, the album is to be
// selected, and its status follows kSearchPreferencesAddTo (1 wanted, anything else owned).
TEST_F(CBAddingTest, ResultBecomesAnAlbumWithTheChosenStatus)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    // The add window is made up front because the loop expects it to be told of each album. Adding
    // itself does not depend on it: the barcode test below adds without one.
    ASSERT_TRUE(document->configureAddController());
    const struct
    {
        int addTo;
        int status;
    } rows[] = {{1, 1}, {0, 2}, {2, 2}, {7, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.addTo);
        defaults().setObject(row.addTo, QStringLiteral("kSearchPreferencesAddTo"));
        // Id and title differ in each row, R-1, R-0, R-2 and R-7, so no row is taken for a
        // duplicate of an earlier one, which would raise a question without a scripted answer.
        const QString id = QStringLiteral("R-%1").arg(row.addTo);
        std::unique_ptr<CBTestSearchResult> result = CBTestSearchResult::album(id, QStringLiteral("Status %1").arg(row.addTo));
        ASSERT_TRUE(addedByResult(document, *result));
        CBAlbum* album = albumTitled(document, QStringLiteral("Status %1").arg(row.addTo));
        ASSERT_TRUE(album);
        EXPECT_EQ(album->CollectionStatus(), row.status);
        EXPECT_EQ(album->TAVID(), id);
        EXPECT_TRUE(result->search.isAdded());
        EXPECT_TRUE(result->didAdd);
        EXPECT_TRUE(result->existsInDatabase);
        // The double starts ticked and with its detail XML filled in, so this check and the next
        // show that the add itself unticked the result and dropped the XML once the album was
        // loaded.
        EXPECT_FALSE(result->checked);
        EXPECT_TRUE(result->xml.isEmpty());
        EXPECT_EQ(result->redraws, 1);
        EXPECT_TRUE(document->lastCollectiblesToSelect().contains(CBVariant(album)));
        EXPECT_TRUE(addLog().selectors.contains(QStringLiteral("setTitleAddSelected: %1").arg(id)));
        EXPECT_TRUE(document->performSelector(QStringLiteral("resultExistsInDatabase:"), {CBVariant(result.get())}).toBool());
    }
    const std::unique_ptr<CBTestSearchResult> unknown = CBTestSearchResult::album(QStringLiteral("R-404"), QStringLiteral("Nowhere"));
    EXPECT_FALSE(document->resultExistsInDatabase(unknown.get()));
}

// The result's barcode goes to an album that has none after loading, and only then.
TEST_F(CBAddingTest, ResultBarcodeOnlyForAnAlbumWithout)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    // The title in the details differs from the titles in the XML on purpose. The albums are found
    // below as "Bare" and "Own Code", which shows that the title comes from the detail XML.
    auto details = [](const char* barcode) {
        return QVariantMap{{QStringLiteral("title"), QStringLiteral("Coded")}, {QStringLiteral("barcode"), QLatin1String(barcode)}};
    };
    // The XML of this result has no barcode, so 555 from the details fills the gap. The second
    // result brings 777 in its XML, and 556 from the details must not replace it.
    CBTestSearchResult bare(QStringLiteral("B-1"), details("555"),
                            CBTestSearchResult::albumXML(QStringLiteral("B-1"), QStringLiteral("Bare")));
    CBTestSearchResult coded(QStringLiteral("B-2"), details("556"),
                             CBTestSearchResult::albumXML(QStringLiteral("B-2"), QStringLiteral("Own Code"), {}, QStringLiteral("777")));
    ASSERT_TRUE(addedByResult(document, bare));
    ASSERT_TRUE(addedByResult(document, coded));
    EXPECT_EQ(albumTitled(document, QStringLiteral("Bare"))->UPC(), QStringLiteral("555"));
    EXPECT_EQ(albumTitled(document, QStringLiteral("Own Code"))->UPC(), QStringLiteral("777"));
}

// "Already in Collection": "No" adds nothing and tells the add window, "Yes" adds; either way the
// call counts, and the 300th call of the process saves the main context.
TEST_F(CBAddingTest, RefusedDuplicatesCountTowardsTheSaveAt300)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->configureAddController());
    CBManagedObjectContext* context = document->managedObjectContext();
    // Gives the seeded album the id that two results below carry along with its title, which makes
    // them duplicates. Those results name no artist, and id and title are then enough.
    albumTitled(document, QStringLiteral("Abbey Road"))->setTAVID(QStringLiteral("T-1"));
    // Starts four calls short of the limit: the fresh album makes 297, the refused duplicate 298,
    // the accepted one 299, and the last album reaches 300, which saves and sets the counter back
    // to 0. The counter is static and outlives a document, so the fixture resets it around each
    // test.
    CBDocument::setAddCounter(296);

    std::unique_ptr<CBTestSearchResult> fresh = CBTestSearchResult::album(QStringLiteral("F-1"), QStringLiteral("Fresh One"));
    ASSERT_TRUE(addedByResult(document, *fresh));
    EXPECT_EQ(CBDocument::addCounter(), 297);
    EXPECT_TRUE(context->hasChanges());

    std::unique_ptr<CBTestSearchResult> refused = CBTestSearchResult::album(QStringLiteral("T-1"), QStringLiteral("Abbey Road"));
    runner().answerAlert(CBAlertSecondButtonReturn);
    EXPECT_FALSE(addedByResult(document, *refused));
    EXPECT_EQ(CBDocument::addCounter(), 298);
    EXPECT_FALSE(refused->search.isAdded());
    // A refusal lets go of both the result's own search and the one that fetches its details, so
    // neither goes on reporting to a delegate.
    EXPECT_TRUE(refused->search.delegateCleared);
    EXPECT_TRUE(refused->fetch.delegateCleared);
    EXPECT_FALSE(refused->didAdd);
    EXPECT_TRUE(addLog().selectors.contains(QStringLiteral("setStatusMessage: Already in Collection")));
    ASSERT_FALSE(runner().waits().isEmpty());
    EXPECT_EQ(runner().waits().last().title, QStringLiteral("Already in Collection"));
    // Unlike the example collection's question, this alert is not a sheet. It is answered within
    // the call, which is why no pending sheet has to be delivered here.
    EXPECT_FALSE(runner().waits().last().sheet);

    std::unique_ptr<CBTestSearchResult> accepted = CBTestSearchResult::album(QStringLiteral("T-1"), QStringLiteral("Abbey Road"));
    runner().answerAlert(CBAlertFirstButtonReturn);
    EXPECT_TRUE(addedByResult(document, *accepted));
    EXPECT_EQ(CBDocument::addCounter(), 299);
    EXPECT_TRUE(context->hasChanges());

    std::unique_ptr<CBTestSearchResult> last = CBTestSearchResult::album(QStringLiteral("F-2"), QStringLiteral("Fresh Two"));
    ASSERT_TRUE(addedByResult(document, *last));
    EXPECT_EQ(CBDocument::addCounter(), 0);
    EXPECT_FALSE(context->hasChanges());
    // The file must hold the first fresh album as well as the last, because the save covers
    // everything added since the previous one and not just the 300th result.
    const QString stored = CBStoreDump::dumpStoreFile(storeFile(document));
    EXPECT_TRUE(stored.contains(QStringLiteral("Fresh Two")));
    EXPECT_TRUE(stored.contains(QStringLiteral("Fresh One")));
}

// A result that does not load leaves no album and nothing of its load; the undo stack keeps the
// unrelated group on top of it, and that group's change stays.
TEST_F(CBAddingTest, FailedLoadLeavesNoAlbumAndTheUndoStackAlone)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    CBManagedObjectContext* context = document->managedObjectContext();
    CBUndoManager* undo = document->undoManager();
    CBAlbum* homework = albumTitled(document, QStringLiteral("Homework"));
    // Registration is normally off in a document, so it is turned on for just this one group and
    // off again, which leaves a single unrelated entry on the undo stack.
    undo->enableUndoRegistration();
    undo->beginUndoGrouping();
    homework->setTitle(QStringLiteral("Homework (Remastered)"));
    undo->endUndoGrouping();
    undo->disableUndoRegistration();
    context->processPendingChanges();
    const QString before = CBStoreDump::dump(context);
    const int inserted = int(context->insertedObjects().size());

    // The XML breaks off inside the title element, so it is not well formed and cannot be loaded.
    CBTestSearchResult broken(QStringLiteral("X-1"), {{QStringLiteral("title"), QStringLiteral("Broken")}},
                              QByteArrayLiteral("<musicinfo><musiclist><music><title>Broken"));
    EXPECT_FALSE(addedByResult(document, broken));
    context->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(before, CBStoreDump::dump(context)).toStdString(), "");
    EXPECT_EQ(context->insertedObjects().size(), inserted);
    // Exactly one group must remain. None would mean that clearing up after the failed load had
    // undone the unrelated change, and two that the add had left a group of its own behind.
    EXPECT_EQ(undo->undoCount(), 1);
    EXPECT_FALSE(undo->canRedo());
    EXPECT_EQ(homework->Title(), QStringLiteral("Homework (Remastered)"));
    EXPECT_FALSE(broken.search.isAdded());
    EXPECT_FALSE(broken.didAdd);
    // A failed load counts towards the save at 300 as well: the fixture set the counter to 0 and
    // this was the only call.
    EXPECT_EQ(CBDocument::addCounter(), 1);
}

// The duplicate test: online id, artists and title together, or the barcode alone.
TEST_F(CBAddingTest, DuplicateTestByIdArtistTitleOrBarcode)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    CBAlbum* abbeyRoad = albumTitled(document, QStringLiteral("Abbey Road"));
    abbeyRoad->setTAVID(QStringLiteral("T-1"));
    abbeyRoad->setUPC(QStringLiteral("0602547"));
    albumTitled(document, QStringLiteral("Homework"))->setUPC(QString(""));
    // The rows compare against this artist text, so a change in the seed data stops the test here
    // instead of showing up as puzzling results in single rows.
    ASSERT_EQ(abbeyRoad->allArtistsString(), QStringLiteral("The Beatles"));
    const struct
    {
        const char* name;
        const char* id;
        const char* artist;
        const char* title;
        const char* barcode;
        bool equivalent;
    } rows[] = {
        {"same id, artists and title", "T-1", "The Beatles", "Abbey Road", "", true},
        {"same id and title, no artist given", "T-1", "", "Abbey Road", "", true},
        {"same id, another title", "T-1", "The Beatles", "Let It Be", "", false},
        {"same id and title, other artists", "T-1", "The Rolling Stones", "Abbey Road", "", false},
        {"another id", "T-2", "The Beatles", "Abbey Road", "", false},
        {"the barcode alone", "T-9", "Someone", "Something Else", "0602547", true},
        {"another barcode", "T-9", "Someone", "Something Else", "999", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The result is only compared and never added, so it gets no detail XML; id, artist, title
        // and barcode are all the test has to go by.
        CBTestSearchResult result(QLatin1String(row.id),
                                  {{QStringLiteral("artist"), QLatin1String(row.artist)},
                                   {QStringLiteral("title"), QLatin1String(row.title)},
                                   {QStringLiteral("barcode"), QLatin1String(row.barcode)}},
                                  {});
        EXPECT_EQ(document->performSelector(QStringLiteral("equivalentInDatabase:"), {CBVariant(&result)}).toBool(),
                  row.equivalent);
    }
}

// The add window: made once, on its searches, emptied and run modally for each command; the
// results its queue adds land in the collection.
TEST_F(CBAddingTest, AddWindowRunsAndItsQueueAdds)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    std::unique_ptr<CBTestSearchResult> result = CBTestSearchResult::album(QStringLiteral("Q-1"), QStringLiteral("Queued"));
    // Plays the part of the queue while the window is up: it adds one result and then closes the
    // batch, both by selector and inside the modal run. The second answer, for the second command,
    // just closes the window.
    runner().answerWindow([&](QWidget*) {
        document->performSelector(QStringLiteral("addRootItemWithResultMain:"), {CBVariant(result.get())});
        document->performSelector(QStringLiteral("performOperationsAfterAdd"));
        return CBModalResponseClosed;
    });
    runner().answerWindow([](QWidget*) { return CBModalResponseClosed; });

    document->performSelector(QStringLiteral("addRootItemBySearch:"), {QVariant()});
    ASSERT_TRUE(albumTitled(document, QStringLiteral("Queued")));
    document->performSelector(QStringLiteral("addItemsAutomatically:"), {QVariant()});

    // What each command sends to a window before running it. "(0 results)" is the empty list that
    // clears the previous search.
    const QStringList opened{QStringLiteral("configure"), QStringLiteral("setSearchResults: (0 results)"),
                             QStringLiteral("setDoNotCloseScreen: NO"), QStringLiteral("setDoNotOpenEditScreen: NO"),
                             QStringLiteral("checkForScanning")};
    // The first two entries belong to making the window and so appear once, while the opening
    // sequence appears for both commands. The title entry between them is the album added during
    // the first run. The comparison is exact, so an extra or reordered message fails too.
    QStringList expected{QStringLiteral("awakeFromNib"), QStringLiteral("setSelectedToolbarItemIndex: 1")};
    expected += opened;
    expected += QStringLiteral("setTitleAddSelected: Q-1");
    expected += opened;
    EXPECT_EQ(addLog().selectors, expected);
    EXPECT_EQ(addLog().made, 1);
    EXPECT_EQ(runner().waits().size(), 2);
}

// Three albums added as one multi-disc album: the first takes the others' discs, renumbered, and
// they go. An older album the list was to select stays as it was, and the flag lasts one add.
TEST_F(CBAddingTest, MultiDiscAddMergesOnlyItsOwnAlbums)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    CBAlbum* older = albumTitled(document, QStringLiteral("Abbey Road"));
    const QStringList olderDiscs = discsOf(older);
    // Puts an album that this add did not create at the head of the selection list. A merge that
    // simply took the whole list would begin with "Abbey Road" and move the new discs into it.
    document->setLastCollectiblesToSelect({CBVariant(older)});
    // The add window sets the flag by selector.
    document->performSelector(QStringLiteral("setAddAsMultiDiscAlbum:"), {true});
    std::vector<std::unique_ptr<CBTestSearchResult>> results;
    for (const char* title : {"Part One", "Part Two", "Part Three"}) {
        // The id is built before the result is stored, so the three get M-0, M-1 and M-2.
        results.push_back(CBTestSearchResult::album(QStringLiteral("M-%1").arg(results.size()), QLatin1String(title)));
        ASSERT_TRUE(addedByResult(document, *results.back()));
    }
    // Nothing is merged until this call: each add above still raised the album count by one. Three
    // albums came in and two go again here, which leaves the one extra album counted at the end.
    document->performOperationsAfterAdd();

    EXPECT_FALSE(document->addAsMultiDiscAlbum());
    ASSERT_TRUE(albumTitled(document, QStringLiteral("Part One")));
    // In a multi-disc add each disc bears the name of the album it came from, which keeps the
    // parts recognisable after the merge. The ranks run on from 1 in the order of adding.
    EXPECT_EQ(discsOf(albumTitled(document, QStringLiteral("Part One"))),
              (QStringList{QStringLiteral("Part One #1"), QStringLiteral("Part Two #2"), QStringLiteral("Part Three #3")}));
    EXPECT_FALSE(albumTitled(document, QStringLiteral("Part Two")));
    EXPECT_FALSE(albumTitled(document, QStringLiteral("Part Three")));
    EXPECT_EQ(albumTitled(document, QStringLiteral("Abbey Road")), older);
    EXPECT_EQ(discsOf(older), olderDiscs);
    EXPECT_EQ(document->allRootObjects().size(), seedAlbums().size() + 1);
}

// A multi-disc add of one album has nothing to merge but must still clear the flag. If it stayed
// set, the two ordinary albums added afterwards would be joined into one.
TEST_F(CBAddingTest, SingleMultiDiscAddThenOrdinaryAddMergesNothing)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    document->setAddAsMultiDiscAlbum(true);
    std::unique_ptr<CBTestSearchResult> single = CBTestSearchResult::album(QStringLiteral("S-1"), QStringLiteral("Single"));
    ASSERT_TRUE(addedByResult(document, *single));
    document->performOperationsAfterAdd();
    EXPECT_FALSE(document->addAsMultiDiscAlbum());

    std::unique_ptr<CBTestSearchResult> first = CBTestSearchResult::album(QStringLiteral("S-2"), QStringLiteral("First"));
    std::unique_ptr<CBTestSearchResult> second = CBTestSearchResult::album(QStringLiteral("S-3"), QStringLiteral("Second"));
    ASSERT_TRUE(addedByResult(document, *first));
    ASSERT_TRUE(addedByResult(document, *second));
    document->performOperationsAfterAdd();
    // The lone album's disc is named after the album, as in any multi-disc add, while the discs of
    // ordinary adds read "First - Disc 1". The titles thus show which adds ran with the flag set.
    EXPECT_EQ(discsOf(albumTitled(document, QStringLiteral("Single"))), QStringList{QStringLiteral("Single #1")});
    EXPECT_EQ(discsOf(albumTitled(document, QStringLiteral("First"))), QStringList{QStringLiteral("First - Disc 1 #1")});
    EXPECT_EQ(discsOf(albumTitled(document, QStringLiteral("Second"))), QStringList{QStringLiteral("Second - Disc 1 #1")});
}

// The command opens the add and link files window, keeps it, and notes that it is up; closing the
// window ends the note.
TEST_F(CBAddingTest, AudioFilesWindowOpensFromTheCommand)
{
    CBMusicDocument* document = openCollection();
    ASSERT_TRUE(document);
    EXPECT_TRUE(CBDocument::canShowAddLinkFilesWindow());
    // No answer is scripted for this window: the command returns while the window is still
    // visible, so it does not run modally as the add window does.
    document->performSelector(QStringLiteral("showAddLinkFilesWindow:"), {QVariant()});
    auto* files = dynamic_cast<CBWindowController*>(document->addFilesController());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->className(), QStringLiteral("CBAddFilesController"));
    EXPECT_TRUE(files->window()->isVisible());
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("kAddFilesScreenIsOpen")).toBool());
    files->window()->close();
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("kAddFilesScreenIsOpen")).toBool());
}
