// The pick-list manager's changes: the panels' commit with the duplicate test and cancel through
// the undo manager, removal with the repair of what used the values, and merging.

#include "CBPickListFixture.h"

#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedValue.h"
#include "platform/CBArrayController.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace {

using CBLookupItemChangesTest = CBPickListFixture;

// Fetches the entity's objects from the fixture's context and counts those whose DisplayName
// equals `name` exactly, case included. The tests read 0 as gone and 1 as kept once; a double left
// behind by a refused add would give 2.
int countNamed(CBPickListFixture* fixture, const char* entity, const QString& name)
{
    int count = 0;
    for (CBManagedObject* each : fixture->context()->executeFetchRequest(CBFetchRequest(QString::fromLatin1(entity)))) {
        if (each->valueForKey(QStringLiteral("DisplayName")).toString() == name)
            ++count;
    }
    return count;
}

// ---- Commit, duplicates, cancel ----

TEST_F(CBLookupItemChangesTest, ARenameToAnotherValuesNameIsRevertedItsOwnNameIsAllowed)
{
    // The answers to the panel and to the alert it leads to are set up before the edit starts. The
    // outcome is read after deliverPendingSheets(), because the click alone does not finish the
    // edit.
    open(QStringLiteral("Genre"));
    select({QStringLiteral("Soul")});
    answerPanel([](CBLookupItemPanel* panel) {
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Jazz"));
        panel->okButton()->click();
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();

    // Comparing the whole list, not just its first entry, makes a second alert fail the test as
    // well as a missing one.
    EXPECT_EQ(alerts(), QStringList{QStringLiteral("Duplicate lookup item")});
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Jazz is already in the list.")});
    // The refused rename must be gone in two places: the open collection has its "Soul" again, and
    // the stored one still equals the dump in `before`.
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Soul")), 1);
    EXPECT_EQ(onDisk(), before);
    EXPECT_EQ(manager->currentPanel(), nullptr);
    // Mended: the refused rename is not on the redo stack either.
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());

    // Its own name is no duplicate; a new name is kept.
    select({QStringLiteral("Soul")});
    // OK with the name untouched: the duplicate test has to leave out the value being edited, or
    // "Soul" would be refused because of itself.
    answerPanel([](CBLookupItemPanel* panel) { panel->okButton()->click(); });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();
    answerPanel([](CBLookupItemPanel* panel) {
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Blues"));
        panel->okButton()->click();
    });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();
    // The alerts add up over the whole test, so a size still at 1 means that neither of the two
    // later edits raised one.
    EXPECT_EQ(alerts().size(), 1);
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Blues")), 1);
    EXPECT_TRUE(onDisk().contains(QStringLiteral("DisplayName = \"Blues\""))) << onDisk().toStdString();
    // A rename that was kept is final too: the commit leaves no step that Undo could take back.
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());
}

// Calls the duplicate test directly, without a panel. A title alone does not make a composition a
// duplicate: the composers must be the same, or missing on both sides.
TEST_F(CBLookupItemChangesTest, CompositionsAreDuplicatesOnlyWithTheSameComposerOrNone)
{
    open(QStringLiteral("Composition"));
    struct Case
    {
        const char* what;
        const char* composer;      // of the new composition; "" none
        const char* otherComposer; // of the existing "Air"; "" none
        bool duplicate;
    };
    const Case cases[] = {
        {"same title, same composer", "Bach", "Bach", true},
        {"same title, other composer", "Handel", "Bach", false},
        {"same title, no composer on either", "", "", true},
        {"same title, a composer on one only", "Bach", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `*c.otherComposer` is the first character of the C string and is zero for "". The else
        // branch is needed, not just tidy: "Air" is shared by the cases, and without the empty
        // value the third one would still have Bach from the second.
        air->setValueForKey(*c.otherComposer ? CBVariant(value("ComposerPerson", QString::fromLatin1(c.otherComposer))) : QVariant(),
                            QStringLiteral("Composer"));
        // The new composition is named "Air" in the same context as the existing one. The cases
        // that expect false therefore also show that the object handed in is not counted as its
        // own duplicate.
        CBManagedObject* made = CBItem::newObjectWithEntityName(QStringLiteral("Composition"), context());
        made->setValueForKey(QStringLiteral("Air"), QStringLiteral("DisplayName"));
        if (*c.composer)
            made->setValueForKey(CBVariant(value("ComposerPerson", QString::fromLatin1(c.composer))), QStringLiteral("Composer"));
        EXPECT_EQ(manager->isItDuplicate(made, QStringLiteral("Composition")), c.duplicate);
        // Each new composition has to go before the next case. If the one from the first case
        // stayed, an "Air" by Bach, the last case would find it and report a duplicate where none
        // is expected.
        context()->deleteObject(made);
    }
    // Nothing was saved here, so the rollback drops the composers set on the shared "Air" together
    // with the compositions made and deleted.
    context()->rollback();
}

// An add makes its value before the panel is answered, so a refused add has something to take
// away: the row, the count line and the object itself.
TEST_F(CBLookupItemChangesTest, AnAddWithAnExistingNameLeavesNoValue)
{
    open(QStringLiteral("Genre"));
    answerPanel([](CBLookupItemPanel* panel) {
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Jazz"));
        panel->okButton()->click();
    });
    runner().answerAlert(CBAlertFirstButtonReturn);
    manager->addLookupItemClicked();
    // The list has four genres; the fifth is the new one, already counted while its panel waits
    // for an answer. After the refusal the line must be back at "4 items".
    EXPECT_EQ(manager->totalItemTextField()->text(), QStringLiteral("5 items"));
    runner().deliverPendingSheets();

    EXPECT_EQ(alerts(), QStringList{QStringLiteral("Duplicate lookup item")});
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Jazz")), 1);
    EXPECT_EQ(manager->arrangedRows().size(), 4);
    EXPECT_EQ(manager->totalItemTextField()->text(), QStringLiteral("4 items"));
    // Both sides are compared with the dump from the start: now() is the open collection, onDisk()
    // the stored one. A leftover in just one of them would fail one of the two lines.
    EXPECT_EQ(now(), before);
    EXPECT_EQ(onDisk(), before);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());
}

TEST_F(CBLookupItemChangesTest, CancelOfAnAddOrAnEditLeavesTheCollectionAsItWas)
{
    open(QStringLiteral("Genre"));
    answerPanel([](CBLookupItemPanel* panel) {
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("New Genre"));
        panel->cancelButton()->click();
    });
    manager->addLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_EQ(manager->arrangedRows().size(), 4);
    // Saving first makes the comparison strict. Whatever the cancel left pending would be written
    // here and would then show in onDisk(); without the save the stored collection would match in
    // any case.
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(now(), before);
    EXPECT_EQ(onDisk(), before);
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());

    // The same for an edit. The typed name differs from the old one, so a rename that the cancel
    // did not take back would reach the store with the save below.
    select({QStringLiteral("Rock")});
    answerPanel([](CBLookupItemPanel* panel) {
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Rock and Roll"));
        panel->cancelButton()->click();
    });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(onDisk(), before);
    // Mended: Redo does not bring the cancelled rename back.
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());
}

TEST_F(CBLookupItemChangesTest, AnAddIsStoredAndCannotBeUndone)
{
    open(QStringLiteral("Artist"));
    answerPanel([](CBLookupItemPanel* panel) {
        EXPECT_EQ(panel->outletName(), QStringLiteral("personsPanel"));
        // Next stays disabled in the panel of an add. NextCommitsAndMovesOn uses the button from
        // an edit, where there is a following row to go to.
        EXPECT_FALSE(panel->nextButton()->isEnabled());
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Nina Holm"));
        panel->okButton()->click();
    });
    manager->addLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_TRUE(alerts().isEmpty());
    // The list called "Artist" holds ArtistPerson objects. The entity "Artist" is the role row
    // that ties such a person to an album or a track, so counting that one would not find the new
    // person.
    EXPECT_EQ(countNamed(this, "ArtistPerson", QStringLiteral("Nina Holm")), 1);
    EXPECT_TRUE(onDisk().contains(QStringLiteral("DisplayName = \"Nina Holm\"")));
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_FALSE(undo()->canRedo());
    // Registration is on while a panel edits, as NextCommitsAndMovesOn checks from inside one, and
    // has to be off again once the panel is done.
    EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
}

TEST_F(CBLookupItemChangesTest, NextCommitsAndMovesOn)
{
    open(QStringLiteral("Genre"));
    select({QStringLiteral("Jazz")});
    // One answer covers two edits, since Next keeps the same panel open: Jazz is renamed and
    // committed, then Rock is shown and cancelled. The expectations in here run while the panel is
    // still up.
    answerPanel([this](CBLookupItemPanel* panel) {
        type(panel, QStringLiteral("DisplayName"), QStringLiteral("Modern Jazz"));
        panel->nextButton()->click();
        // The next row by sort name is shown and edited in a new group.
        EXPECT_EQ(panel->fieldForKey(QStringLiteral("DisplayName"))->text(), QStringLiteral("Rock"));
        EXPECT_TRUE(undo()->isUndoRegistrationEnabled());
        panel->cancelButton()->click();
    });
    manager->editLookupItemClicked();
    runner().deliverPendingSheets();
    // The cancel takes back just the group that Next opened for Rock. Had both edits shared one
    // group, "Modern Jazz" would be lost here.
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Modern Jazz")), 1);
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Rock")), 1);
    EXPECT_FALSE(undo()->canRedo());
}

// ---- Removal ----

TEST_F(CBLookupItemChangesTest, AnUnusedValueGoesWithoutAQuestionUsedOnesAfterOne)
{
    open(QStringLiteral("Genre"));
    select({QStringLiteral("Unused")});
    // No alert answer is set up for this removal, because a value without uses must go without a
    // question.
    manager->removeLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Unused")), 0);

    // Several used values: one question; "No" keeps them.
    select({QStringLiteral("Jazz"), QStringLiteral("Soul")});
    // In this question the first button is "No" and the second one deletes. The merge question has
    // them the other way round, so the constants cannot be carried over from one kind of test to
    // the other.
    runner().answerAlert(CBAlertFirstButtonReturn);
    manager->removeLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_EQ(alerts(), QStringList{QStringLiteral("Some items are in use")});
    // The name inside the text is that of the open list, "Genre" here and "Mood" for the
    // user-defined list further down. The trailing space belongs to the text and is compared too.
    EXPECT_EQ(alertTexts().first(), QStringLiteral("This value is still in use. Delete anyway? (Deleting will clear "
                                                   "this value from all Genre fields) "));
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Jazz")), 1);

    runner().answerAlert(CBAlertSecondButtonReturn);
    // The rows are not selected again, so this second removal also relies on "No" having kept the
    // selection of Jazz and Soul.
    manager->removeLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_EQ(alerts().size(), 2);
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Jazz")), 0);
    EXPECT_EQ(countNamed(this, "Genre", QStringLiteral("Soul")), 0);
    // The first album had Jazz and Soul and no other genre, so removing both must leave its list
    // empty, with no reference to a deleted object.
    EXPECT_TRUE(first.album->objectsForKey(QStringLiteral("Genres")).isEmpty());
    // The whole dump is searched for the name, so a reference left in some other row fails this as
    // much as the value itself.
    EXPECT_FALSE(onDisk().contains(QStringLiteral("Jazz"))) << onDisk().toStdString();
}

TEST_F(CBLookupItemChangesTest, RemovalRepairsWhatUsedTheValue)
{
    // A check gets the fixture as its argument and reads the objects when it runs. The table is
    // built once, but SetUp() runs again after each case, so a pointer taken while building it
    // would belong to an earlier collection.
    struct Case
    {
        const char* list;
        const char* value;
        std::function<void(CBPickListFixture*)> check;
    };
    const auto instrumentOf = [](CBManagedObject* object) { return object->valueForKey(QStringLiteral("Instrument")); };
    const QList<Case> cases = {
        {"Store", "Shop A",
         [](CBPickListFixture* f) { EXPECT_TRUE(CBIsNil(f->box->valueForKey(QStringLiteral("Store")))); }},
        {"Package/Sleeve Condition", "Mint",
         [](CBPickListFixture* f) { EXPECT_TRUE(CBIsNil(f->box->valueForKey(QStringLiteral("Condition")))); }},
        {"Composer", "Bach",
         [](CBPickListFixture* f) {
             // Two places refer to a composer: the composition's own field and the album's
             // Composers. Both have to let go of Bach, while "Largo" by Handel stays as it was.
             EXPECT_TRUE(CBIsNil(f->air->valueForKey(QStringLiteral("Composer"))));
             EXPECT_TRUE(f->first.album->objectsForKey(QStringLiteral("Composers")).isEmpty());
             // Handel's composition keeps its composer.
             EXPECT_FALSE(CBIsNil(f->value("Composition", QStringLiteral("Largo"))->valueForKey(QStringLiteral("Composer"))));
         }},
        {"Key", "D minor",
         [](CBPickListFixture* f) {
             // "Fugue" has another key than "Air", so it shows that the repair clears the removed
             // key and not the field of each composition.
             EXPECT_TRUE(CBIsNil(f->air->valueForKey(QStringLiteral("Key"))));
             EXPECT_FALSE(CBIsNil(f->value("Composition", QStringLiteral("Fugue"))->valueForKey(QStringLiteral("Key"))));
         }},
        {"Instrument", "Piano",
         [instrumentOf](CBPickListFixture* f) {
             // The instrument is kept on the person and on the person's roles, and both must be
             // cleared.
             EXPECT_TRUE(CBIsNil(instrumentOf(f->value("MusicianPerson", QStringLiteral("Mia Keys")))));
             for (CBManagedObject* role : f->all("Musician")) {
                 const QString player = role->valueForKeyPath(QStringLiteral("MusicianPerson.DisplayName")).toString();
                 // One comparison checks both directions: a role played by Mia Keys must have lost
                 // its instrument, and a role of another player must still have one.
                 EXPECT_EQ(CBIsNil(instrumentOf(role)), player == QLatin1String("Mia Keys")) << player.toStdString();
             }
         }},
        {"Musician", "Mia Keys",
         [](CBPickListFixture* f) {
             // Removing a person takes the person's role rows along. One Musician row is left,
             // another player's, and the first album lists no musician.
             EXPECT_EQ(f->all("Musician").size(), 1);
             EXPECT_TRUE(f->first.album->objectsForKey(QStringLiteral("Musicians")).isEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        open(QString::fromLatin1(c.list));
        select({QString::fromLatin1(c.value)});
        // Each value in the table is in use, so each removal asks its question, and the second
        // button is the one that deletes.
        runner().answerAlert(CBAlertSecondButtonReturn);
        manager->removeLookupItemClicked();
        runner().deliverPendingSheets();
        c.check(this);
        // Saved, and the store agrees with the open collection.
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
        // The next case starts from the fixture again.
        manager.reset();
        // Called by hand to get a new collection inside one test. GoogleTest runs SetUp() before
        // the body and TearDown() after it, so the calls here must stay in this order and in
        // pairs: the final SetUp() is matched by the framework's TearDown().
        TearDown();
        SetUp();
    }
}

TEST_F(CBLookupItemChangesTest, AUsedArtistIsRemovedWithItsRolesAndLaterSavesWork)
{
    open(QStringLiteral("Artist"));
    CBManagedObject* ann = value("ArtistPerson", QStringLiteral("Ann Berg"));
    // The name has to be taken while the person still exists; after the removal it is what the
    // dump is searched for.
    const QString annName = nameOf(ann);
    select({QStringLiteral("Ann Berg")});
    runner().answerAlert(CBAlertSecondButtonReturn);
    manager->removeLookupItemClicked();
    runner().deliverPendingSheets();

    // Mended: the save went through, with the person's role rows gone.
    const QString disk = onDisk();
    EXPECT_FALSE(disk.contains(annName)) << disk.toStdString();
    // Ann Berg's role was the sole one on the first album, so the list is empty once the role goes
    // with her.
    EXPECT_TRUE(first.album->objectsForKey(QStringLiteral("Artists")).isEmpty());
    EXPECT_EQ(all("Artist").size(), 2); // Tom Reed on each "Dawn"
    EXPECT_EQ(CBStoreDump::difference(now(), disk).toStdString(), "");
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Tom Reed")});
    // A second change, with no connection to the removal, has to be stored as well. It shows that
    // the removal left nothing in the context that would make a later save fail.
    first.album->setValueForKey(QStringLiteral("Blue Hour (2)"), QStringLiteral("Title"));
    EXPECT_TRUE(document->saveDocument());
    EXPECT_TRUE(onDisk().contains(QStringLiteral("Blue Hour (2)")));
}

TEST_F(CBLookupItemChangesTest, ARemovedCheckListValueLeavesEveryItemsBlob)
{
    CBUserDefinedField* mood = first.fields.mood;
    // A user-defined list is opened by its field's MetaKey, whereas the built-in lists are opened
    // by their names. The title still shows the field's name.
    open(mood->MetaKey());
    EXPECT_EQ(manager->titleTextField()->text(), QStringLiteral("List: Mood"));
    // The object is looked up among the rows because its id is needed: an item's choices are
    // stored as ids joined by semicolons, not as references or names.
    CBManagedObject* warm = nullptr;
    for (CBProxyLookupListItem* each : manager->arrangedRows()) {
        if (each->item()->valueForKey(QStringLiteral("DisplayName")).toString() == QLatin1String("Warm"))
            warm = dynamic_cast<CBManagedObject*>(each->item());
    }
    ASSERT_NE(warm, nullptr);
    const QString warmID = QString::number(idOf(warm));
    // Makes sure that there is something to remove. Splitting at the semicolons compares whole
    // ids, so an id 1 is not taken for found in "12;30", as a plain search in the text would have
    // it.
    ASSERT_TRUE(first.album->getUserDefinedValueForField(mood)->strValue().split(u';').contains(warmID));
    select({QStringLiteral("Warm")});
    runner().answerAlert(CBAlertSecondButtonReturn);
    manager->removeLookupItemClicked();
    runner().deliverPendingSheets();
    EXPECT_EQ(alertTexts().first(), QStringLiteral("This value is still in use. Delete anyway? (Deleting will clear "
                                                   "this value from all Mood fields) "));
    // The removal must reach each item that uses the field, not just one album. The stored value
    // itself stays, which is why it must not be null; it loses just the one id.
    for (CBAlbum* album : {first.album, second.album}) {
        CBUserDefinedValue* userValue = album->getUserDefinedValueForField(mood);
        ASSERT_NE(userValue, nullptr);
        EXPECT_FALSE(userValue->strValue().split(u';').contains(warmID)) << userValue->strValue().toStdString();
    }
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
}

// ---- Merge ----

TEST_F(CBLookupItemChangesTest, ThreeArtistsMergeIntoOneAndTheDuplicateRoleCollapses)
{
    // Ann B. is on the first album too: her role there duplicates Ann Berg's.
    role("Artist", "ArtistPerson", QStringLiteral("Ann B."), first.album, "Artists");
    // The additional role is saved before the list is opened, so the merge starts with a duplicate
    // in the making that the store already knows.
    ASSERT_TRUE(document->saveDocument());
    open(QStringLiteral("Artist"));
    CBManagedObject* ann = value("ArtistPerson", QStringLiteral("Ann Berg"));
    select({QStringLiteral("Tom Reed"), QStringLiteral("Ann B."), QStringLiteral("Ann Berg")});
    runner().answerAlert(CBAlertFirstButtonReturn);
    // The row handed over is the target and is part of the selection itself. The question
    // therefore speaks of 3 items although two of them go away.
    manager->doMerge(row(QStringLiteral("Ann Berg")));
    runner().deliverPendingSheets();

    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Are you sure you want to merge the 3 selected items into item \"Ann Berg\"?")});
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Ann Berg")});
    EXPECT_EQ(countNamed(this, "ArtistPerson", QStringLiteral("Tom Reed")), 0);
    EXPECT_EQ(countNamed(this, "ArtistPerson", QStringLiteral("Ann B.")), 0);
    // Both albums once, both "Dawn" tracks: four role rows, all hers.
    EXPECT_EQ(ann->objectsForKey(QStringLiteral("Artist")).size(), 4);
    // Five role rows go into the merge: Ann Berg on both albums, Tom Reed on two tracks and Ann B.
    // on the first album. Two of them meet on the first album, and one has to go.
    EXPECT_EQ(first.album->objectsForKey(QStringLiteral("Artists")).size(), 1);
    // The count follows the rows that are left, 4, and not the sum of the three former counts,
    // which would be 5.
    EXPECT_EQ(ann->valueForKey(QStringLiteral("used")).toInt(), 4);
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
}

// The collapse tells owners apart by the roles' rows: a duplicate saved before the merge and a role
// whose album changed unsaved collapse alike, whether the albums were read (as built) or not (the
// collection opened again).
TEST_F(CBLookupItemChangesTest, DuplicateRolesCollapseHoweverTheirAlbumsAreKnown)
{
    struct Case
    {
        const char* name;
        bool savedDuplicate; // else Ann B.'s role moves from the second album to the first, unsaved
        bool reopened;
    };
    const Case cases[] = {{"saved duplicate", true, false}, {"saved duplicate, opened again", true, true},
                          {"album changed unsaved", false, false}, {"album changed unsaved, opened again", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A saved duplicate is a second role of Ann Berg on the first album, where she already has
        // one. Otherwise the role belongs to Ann B. and starts on the second album, to be moved
        // further down.
        CBManagedObject* moved = role("Artist", "ArtistPerson", c.savedDuplicate ? QStringLiteral("Ann Berg") : QStringLiteral("Ann B."),
                                      c.savedDuplicate ? first.album : second.album, "Artists");
        ASSERT_TRUE(document->saveDocument());
        CBManagedObject* blue = first.album;
        CBManagedObject* dawn = second.album;
        if (c.reopened) {
            // The reopened cases start from a collection whose albums have not been read yet.
            // Objects of the closed document must not be used any longer, so both albums and the
            // role are looked up again below.
            document->close();
            QString error;
            document = CBOpenExistingCollection(package, &error);
            ASSERT_TRUE(document) << error.toStdString();
            for (CBManagedObject* album : all("Album")) {
                const QString title = album->valueForKey(QStringLiteral("Title")).toString();
                (title == QStringLiteral("Blue Hour") ? blue : dawn) = album;
            }
            // In the duplicate case the role is not needed again. In the other, value(0) gives
            // null for an empty list instead of failing, and the assertion below catches that.
            moved = c.savedDuplicate ? nullptr : value("ArtistPerson", QStringLiteral("Ann B."))->objectsForKey(QStringLiteral("Artist")).value(0);
        }
        if (!c.savedDuplicate) {
            ASSERT_TRUE(moved);
            // The move stays unsaved on purpose: during the merge the store still has the role on
            // the second album, while the open collection has it on the first. The collapse must
            // go by the latter.
            dawn->removeObject(QStringLiteral("Artists"), moved);
            blue->addObject(QStringLiteral("Artists"), moved);
        }
        open(QStringLiteral("Artist"));
        // In the duplicate case both doubled rows are Ann Berg's own, so Tom Reed serves as the
        // value to merge in. The collapse then has to cover doubles that the target had before the
        // merge.
        select({c.savedDuplicate ? QStringLiteral("Tom Reed") : QStringLiteral("Ann B."), QStringLiteral("Ann Berg")});
        runner().answerAlert(CBAlertFirstButtonReturn);
        manager->doMerge(row(QStringLiteral("Ann Berg")));
        runner().deliverPendingSheets();

        CBManagedObject* ann = value("ArtistPerson", QStringLiteral("Ann Berg"));
        // Each album must end with one role, and it must be Ann Berg's. Checking the count alone
        // would miss the wrong row being dropped.
        for (CBManagedObject* album : {blue, dawn}) {
            const QList<CBManagedObject*> roles = album->objectsForKey(QStringLiteral("Artists"));
            ASSERT_EQ(roles.size(), 1);
            EXPECT_EQ(roles.first()->valueForKey(QStringLiteral("ArtistPerson")), CBVariant(ann));
        }
        // The stored count has to match the rows that survived, so a collapse that drops a row
        // without counting again fails here.
        EXPECT_EQ(ann->valueForKey(QStringLiteral("used")).toInt(), ann->objectsForKey(QStringLiteral("Artist")).size());
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
        TearDown();
        SetUp();
    }
}

TEST_F(CBLookupItemChangesTest, MergeIntoTheMostUsedTakesTheLaterOfEqualCounts)
{
    // Counts 3, 5, 5 in selection order.
    CBManagedObject* a = value("Genre", QStringLiteral("Three"));
    CBManagedObject* b = value("Genre", QStringLiteral("Five A"));
    CBManagedObject* c = value("Genre", QStringLiteral("Five B"));
    // A use counts for each object that has the genre, whatever its level. "Three" goes on the
    // first three of these five, the others on all five, which gives the counts 3, 5 and 5.
    QList<CBManagedObject*> levels = {first.album, second.album, first.discs[0], first.discs[1], second.discs[0]};
    for (int i = 0; i < 3; ++i)
        levels[i]->addObject(QStringLiteral("Genres"), a);
    for (CBManagedObject* level : levels) {
        level->addObject(QStringLiteral("Genres"), b);
        level->addObject(QStringLiteral("Genres"), c);
    }
    ASSERT_TRUE(document->saveDocument());
    // Taken after the save, since `before` does not have the new genres and could not serve for
    // the comparison below.
    const QString saved = onDisk();
    open(QStringLiteral("Genre"));
    select({QStringLiteral("Three"), QStringLiteral("Five A"), QStringLiteral("Five B")});
    EXPECT_TRUE(manager->validateMenuItem(QStringLiteral("doMergeToMostUsed:")));
    // A different sort, not saved yet.
    const int column = int(manager->columnKeys().indexOf(QStringLiteral("DisplayName"))) + 1;
    Q_EMIT manager->mainTableView()->horizontalHeader()->sectionClicked(column);
    // A click on the header sorts the table but does not write the preference yet. The check after
    // the merge command expects it there, although the question was answered with "No".
    EXPECT_TRUE(defaults().stringForKey(QStringLiteral("kPreferencesLastOpenedEditLookupSortKey")).isEmpty());

    runner().answerAlert(CBAlertSecondButtonReturn); // "No"
    manager->doMergeToMostUsed();
    runner().deliverPendingSheets();
    // "Five A" and "Five B" are equal at 5; the target is "Five B", which comes later in the
    // selection.
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Are you sure you want to merge the 3 selected items into item \"Five B\"?")});
    // "No" changes nothing but the saved sort.
    EXPECT_EQ(now(), saved);
    EXPECT_EQ(onDisk(), saved);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("kPreferencesLastOpenedEditLookupSortKey")), QStringLiteral("DisplayName"));
    (void)b;
}

TEST_F(CBLookupItemChangesTest, MergedValuesBringEveryUseToTheTarget)
{
    struct Case
    {
        const char* list;
        const char* entity;
        const char* target;
        const char* source;
        std::function<void(CBPickListFixture*)> check;
    };
    const QList<Case> cases = {
        {"Genre", "Genre", "Jazz", "Rock",
         [](CBPickListFixture* f) {
             // The disc, the track and the sub-track that had Rock have Jazz now.
             for (CBManagedObject* level : QList<CBManagedObject*>{f->first.discs[0], f->first.intro,
                                                                   f->first.intro->objectsForKey(QStringLiteral("SubTracks")).first()})
                 EXPECT_EQ(level->objectsForKey(QStringLiteral("Genres")).size(), 1) << f->nameOf(level).toStdString();
             // The album had Jazz and Soul but not Rock, so its two genres must not become three.
             EXPECT_EQ(f->first.album->objectsForKey(QStringLiteral("Genres")).size(), 2);
         }},
        {"Composer", "ComposerPerson", "Handel", "Bach",
         [](CBPickListFixture* f) {
             // Each composition is checked, including those by Handel from the start: the source's
             // must change over and the target's must not be lost.
             for (CBManagedObject* composition : f->all("Composition"))
                 EXPECT_EQ(composition->valueForKeyPath(QStringLiteral("Composer.DisplayName")).toString(), QStringLiteral("Handel"));
             EXPECT_EQ(f->first.album->objectsForKey(QStringLiteral("Composers")).size(), 1);
         }},
        {"Instrument", "Instrument", "Keyboard", "Piano",
         [](CBPickListFixture* f) {
             // The person and the role rows each keep an instrument of their own, so both entities
             // have to follow the merge.
             for (CBManagedObject* musician : f->all("Musician") + f->all("MusicianPerson"))
                 EXPECT_EQ(musician->valueForKeyPath(QStringLiteral("Instrument.DisplayName")).toString(), QStringLiteral("Keyboard"));
         }},
        {"Owner", "Owner", "You", "Me",
         [](CBPickListFixture* f) {
             for (CBAlbum* album : {f->first.album, f->second.album})
                 EXPECT_EQ(album->valueForKeyPath(QStringLiteral("Owner.DisplayName")).toString(), QStringLiteral("You"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        open(QString::fromLatin1(c.list));
        // Both objects are fetched before the merge. The target lives on and is read again
        // afterwards; the source is deleted by the merge and must not be touched after it.
        CBManagedObject* target = value(c.entity, QString::fromLatin1(c.target));
        CBManagedObject* source = value(c.entity, QString::fromLatin1(c.source));
        // Adding the counts holds here because no object has both values. Jazz with 2 uses and
        // Rock with 3 give 5; where the two meet on the same album the sum is too high, as
        // ValuesOnTheSameAlbumsMergeWithoutDoubles shows.
        const int sum = target->valueForKey(QStringLiteral("used")).toInt() + source->valueForKey(QStringLiteral("used")).toInt();
        select({QString::fromLatin1(c.source), QString::fromLatin1(c.target)});
        runner().answerAlert(CBAlertFirstButtonReturn);
        manager->doMerge(row(QString::fromLatin1(c.target)));
        runner().deliverPendingSheets();
        EXPECT_EQ(countNamed(this, c.entity, QString::fromLatin1(c.source)), 0);
        EXPECT_EQ(target->valueForKey(QStringLiteral("used")).toInt(), sum);
        c.check(this);
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
        manager.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(CBLookupItemChangesTest, MergedUserListValuesRenumberEveryItemsBlob)
{
    struct Case
    {
        // A pointer to member, not to the field itself: `first` is filled anew after each case,
        // and the member is then looked up in the current one.
        CBUserDefinedField* CBFullAlbum::Fields::*field;
        const char* source;
        const char* target;
    };
    const Case cases[] = {{&CBFullAlbum::Fields::mood, "Warm", "Calm"}, {&CBFullAlbum::Fields::shelf, "Left", "Right"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CBUserDefinedField* field = first.fields.*c.field;
        open(field->MetaKey());
        CBObject* source = row(QString::fromLatin1(c.source))->item();
        CBObject* target = row(QString::fromLatin1(c.target))->item();
        // The ids are noted before the merge, since the source object does not outlive it.
        const QString sourceID = QString::number(idOf(dynamic_cast<CBManagedObject*>(source)));
        const QString targetID = QString::number(idOf(dynamic_cast<CBManagedObject*>(target)));
        select({QString::fromLatin1(c.source), QString::fromLatin1(c.target)});
        runner().answerAlert(CBAlertFirstButtonReturn);
        manager->doMerge(row(QString::fromLatin1(c.target)));
        runner().deliverPendingSheets();
        EXPECT_EQ(shownNames(), QStringList{QString::fromLatin1(c.target)});
        // The album had the source: it names the target now, and the source nowhere.
        const QStringList ids = first.album->getUserDefinedValueForField(field)->strValue().split(u';');
        EXPECT_TRUE(ids.contains(targetID)) << ids.join(u';').toStdString();
        EXPECT_FALSE(ids.contains(sourceID)) << ids.join(u';').toStdString();
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
        manager.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(CBLookupItemChangesTest, ValuesOnTheSameAlbumsMergeWithoutDoubles)
{
    // Jazz and Soul are both on both albums.
    open(QStringLiteral("Genre"));
    select({QStringLiteral("Jazz"), QStringLiteral("Soul")});
    runner().answerAlert(CBAlertFirstButtonReturn);
    manager->doMerge(row(QStringLiteral("Soul")));
    runner().deliverPendingSheets();
    for (CBAlbum* album : {first.album, second.album}) {
        QStringList genres;
        for (CBManagedObject* genre : album->objectsForKey(QStringLiteral("Genres")))
            genres.append(genre->valueForKey(QStringLiteral("DisplayName")).toString());
        EXPECT_EQ(genres, QStringList{QStringLiteral("Soul")});
    }
    // Jazz and Soul had 2 uses each on the same two albums. The merged count is 2 and not 4,
    // because it counts albums and not former entries.
    EXPECT_EQ(value("Genre", QStringLiteral("Soul"))->valueForKey(QStringLiteral("used")).toInt(), 2);
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
}

// After a merge only the merged rows leave and the target's count changes: the list shows then
// what the manager opened afresh shows, the target moved to its place among the counts.
TEST_F(CBLookupItemChangesTest, AfterAMergeTheListShowsWhatAFreshListShows)
{
    struct Case
    {
        const char* list;
        const char* target;
        QStringList sources;
    };
    // Unused (no use) takes Rock's three and goes before Jazz and Soul (two each); Tom Reed's
    // track role goes to the credit-less Ann B., who then counts one.
    const QList<Case> cases = {
        {"Genre", "Unused", {QStringLiteral("Rock")}},
        {"Genre", "Soul", {QStringLiteral("Rock"), QStringLiteral("Unused")}},
        {"Artist", "Ann B.", {QStringLiteral("Tom Reed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        if (QLatin1String(c.list) == QLatin1String("Artist"))
            value("ArtistPerson", QStringLiteral("Ann B."));
        // For the artist case the line above has just brought in Ann B. without any role. Saving
        // puts her into the store before the list is opened, so later differences come from the
        // merge.
        ASSERT_TRUE(document->saveDocument());
        open(QString::fromLatin1(c.list));
        // Sorted by the count, most used first: the target's row must move.
        const int usedColumn = int(manager->columnKeys().indexOf(QStringLiteral("used"))) + 1;
        // indexOf() gives -1 for a key that is not there, which the added 1 turns into 0. The
        // assertion therefore catches a missing count column before the wrong section is clicked.
        ASSERT_GT(usedColumn, 0);
        QHeaderView* header = manager->mainTableView()->horizontalHeader();
        // The first click picks the column and the second one turns the order round, so that the
        // highest count comes first.
        Q_EMIT header->sectionClicked(usedColumn);
        Q_EMIT header->sectionClicked(usedColumn);
        // Reads the rows through the view's model, in the order shown, as name and count, for
        // instance "Soul 2". A row in the wrong place fails the comparison just like a wrong
        // count.
        const auto shown = [&] {
            QStringList rows;
            QAbstractItemModel* model = manager->mainTableView()->model();
            const int nameColumn = int(manager->columnKeys().indexOf(QStringLiteral("DisplayName"))) + 1;
            for (int r = 0; r < model->rowCount(); ++r)
                rows.append(model->index(r, nameColumn).data().toString() + u' ' + model->index(r, usedColumn).data().toString());
            return rows;
        };
        const QStringList opened = shown();
        select(c.sources + QStringList{QString::fromLatin1(c.target)});
        runner().answerAlert(CBAlertFirstButtonReturn);
        manager->doMerge(row(QString::fromLatin1(c.target)));
        runner().deliverPendingSheets();
        const QStringList merged = shown();
        // Guards the main comparison: if the merge had left the list as it was, agreeing with a
        // fresh list would prove little. For Soul the count goes from 2 to 5, with Rock's 3 and
        // nothing from Unused.
        EXPECT_NE(merged, opened);
        EXPECT_TRUE(manager->selectedRows().isEmpty());
        // The line is read before the list is opened again, since that replaces what the manager
        // shows.
        const QString countLine = manager->totalItemTextField()->text();

        open(QString::fromLatin1(c.list));
        // No header is clicked after the second opening, so the order by count has to come back by
        // itself for the two lists to agree.
        EXPECT_EQ(merged, shown());
        EXPECT_EQ(countLine, manager->totalItemTextField()->text());
        EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
        manager.reset();
        TearDown();
        SetUp();
    }
}

} // namespace
