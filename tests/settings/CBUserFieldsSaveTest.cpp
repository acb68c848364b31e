// OK in the fields editor on a saved collection: what each kind of change does to the stored fields
// and to every album's and track's values, when the "Changes found" question comes, and that
// Cancel leaves the store as it was.

#include "CBUserFieldsFixture.h"

#include "shell/CBEntityArrayController.h"
#include "store/CBStoreSQLite.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

using Editor = CBUserDefinedFieldsWindowController;

// One row of the OK test: `edit` changes the opened editor before it runs modally, `asks` says
// whether OK must raise the question, and `check` looks at the collection once it has been saved.
struct SaveCase
{
    // Also becomes the suffix of the test's name, so it must be unique in the table and hold
    // nothing but letters, digits and underscores.
    const char* name;
    std::function<void(CBUserFieldsFixture&, Editor*)> edit;
    // Used twice by the test: it decides whether an answer is queued for the alert, and whether
    // the list of alert titles must hold that one title or be empty.
    bool asks; // "Changes found"
    std::function<void(CBUserFieldsFixture&)> check;
};

// The fixture is a plain test class, so the parameter interface is mixed in here. That lets the
// Cancel and rename suites share the same fixture without parameters.
class CBUserFieldsOKTest : public CBUserFieldsFixture, public ::testing::WithParamInterface<SaveCase>
{
public:
    // Every album's and track's value of every field the collection has, by field name.
    QStringList values()
    {
        QStringList lines;
        for (const CBFullAlbum::Album& album : albums)
            for (CBItem* item : QList<CBItem*>{album.album, album.intro, album.dusk, album.dawn})
                for (CBUserDefinedField* field : storedFields())
                    lines.append(QStringLiteral("%1/%2 %3 = %4")
                                     .arg(album.album->Title(), item == album.album ? QString() : item->valueForKey(QStringLiteral("Title")).toString(),
                                          field->FieldName(), valueOf(item, field)));
        return lines;
    }
    // Filled before the editor opens, so a row's `check` can compare the values after OK with
    // those from before any edit.
    QStringList valuesBefore;
};

// Runs one row: note the values, edit, press OK, compare memory with the store file, then run the
// row's own checks.
TEST_P(CBUserFieldsOKTest, OKStoresTheFieldsAndRewritesTheValues)
{
    const SaveCase& row = GetParam();
    valuesBefore = values();
    openEditor();
    // The edits are made before the modal run. `runEditor` finds `editor` already set and shows
    // this same one, so the pending changes are still in it when OK is clicked.
    row.edit(*this, editor.get());
    const int code = runEditor([](Editor* shown) { shown->OKClicked(); },
                               row.asks ? QList<int>{CBAlertFirstButtonReturn} : QList<int>());
    EXPECT_EQ(code, CBModalResponseCommitted);
    // The editor's own modal run is recorded among the waits as well, so only the entries of kind
    // Alert are collected for the comparison.
    QStringList asked;
    for (const CBModalWait& wait : runner().waits())
        if (wait.kind == CBModalWaitKind::Alert)
            asked.append(wait.title);
    EXPECT_EQ(asked, row.asks ? QStringList{QStringLiteral("Changes found")} : QStringList());
    // Saved: a fresh open reads what the collection holds.
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    // Comes after the comparison with the disk, so what a row reads from memory has already been
    // matched against the stored file.
    row.check(*this);
}

// The rows go from changes that OK takes without a question (a new name, new defaults) to those it
// asks about (a move to another level, a new type, a removal). Each row gets a fixture of its own,
// so no row sees the edits of another.
const SaveCase kCases[] = {
    {"RenameOnly",
     [](CBUserFieldsFixture& f, Editor* e) { e->setObjectValue(QStringLiteral("Remark"), Editor::kNameColumn, f.named(QStringLiteral("Note"))); },
     false,
     [](CBUserFieldsFixture& f) {
         // The cast down holds because these rows are run by CBUserFieldsOKTest alone; it is
         // needed to reach `values` and `valuesBefore`, which the fixture lacks.
         auto& t = static_cast<CBUserFieldsOKTest&>(f);
         EXPECT_EQ(f.fields.note->FieldName(), QStringLiteral("Remark"));
         // The same values, under the new name; every album's blob written again.
         QStringList expected = t.valuesBefore;
         // The spaces and the equals sign tie the match to the field name column, so "Blue
         // Hour/Intro Note = x" changes, while a value that merely contains the word Note does
         // not.
         expected.replaceInStrings(QStringLiteral(" Note = "), QStringLiteral(" Remark = "));
         EXPECT_EQ(t.values(), expected);
         // Every album's blob names the field anew, and so do those of the three "Dawn" tracks.
         const QString stored = QStringLiteral("userDefinedValuesXML.udf[%1] = <userdefinedfield><label>%2</label>");
         const QString after = f.now();
         // Three albums and three "Dawn" tracks make the 6. The search text contains the field's
         // meta key, so a label written under some other key would not be counted.
         EXPECT_EQ(after.count(stored.arg(f.fields.note->MetaKey(), QStringLiteral("Remark"))), 6) << after.toStdString();
         EXPECT_EQ(after.count(stored.arg(f.fields.note->MetaKey(), QStringLiteral("Note"))), 0);
     }},
    {"DefaultsOnly",
     [](CBUserFieldsFixture& f, Editor* e) {
         e->setObjectValue(QStringLiteral("n/a"), Editor::kDefaultColumn, f.named(QStringLiteral("Note")));
         // Note is a text field and Take a whole number, so the pair covers a default typed as
         // text for both kinds.
         e->setObjectValue(QStringLiteral("3"), Editor::kDefaultColumn, f.named(QStringLiteral("Take")));
     },
     false,
     [](CBUserFieldsFixture& f) {
         EXPECT_EQ(f.fields.note->DefaultValue(), QStringLiteral("n/a"));
         EXPECT_EQ(f.take->DefaultValue(), QStringLiteral("3"));
         // Only the two fields changed: no item was written again.
         for (const QString& line : CBStoreDump::difference(f.before, f.now()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
             EXPECT_TRUE(line.contains(QStringLiteral(".DefaultValue = "))) << line.toStdString();
     }},
    {"AlbumFieldToTrackLevel",
     [](CBUserFieldsFixture& f, Editor*) { ASSERT_TRUE(f.drag(QStringLiteral("Edition"), QStringLiteral("Track"), -1)); },
     true,
     [](CBUserFieldsFixture& f) {
         // TableViewTypes lists the levels as text, "1" for albums and "8" for tracks. Edition was
         // made with "1", so the drop under the Track row replaces the level and does not add to
         // it.
         EXPECT_EQ(f.edition->TableViewTypes(), QStringLiteral("8"));
         // The tracks are checked along with the album: "first" on the first album must be gone
         // from there, and must not have been handed down to Intro, Dusk or Dawn either.
         for (const CBFullAlbum::Album& album : f.albums)
             for (CBItem* item : QList<CBItem*>{album.album, album.intro, album.dusk, album.dawn})
                 EXPECT_EQ(CBUserFieldsFixture::valueOf(item, f.edition), QStringLiteral("<none>"));
     }},
    {"AlbumFieldToBothLevels",
     [](CBUserFieldsFixture& f, Editor*) { ASSERT_TRUE(f.drag(QStringLiteral("Edition"), QStringLiteral("Album + Track"), 0)); },
     true,
     [](CBUserFieldsFixture& f) {
         // Adding the track level keeps "1" in front, and because albums still carry the field,
         // the values "first" and "second" have to survive. The question is asked all the same.
         EXPECT_EQ(f.edition->TableViewTypes(), QStringLiteral("1;8"));
         EXPECT_EQ(CBUserFieldsFixture::valueOf(f.albums[0].album, f.edition), QStringLiteral("first"));
         EXPECT_EQ(CBUserFieldsFixture::valueOf(f.albums[1].album, f.edition), QStringLiteral("second"));
     }},
    {"PickListToCheckList",
     [](CBUserFieldsFixture& f, Editor* e) { e->setObjectValue(QStringLiteral("Checkbox List"), Editor::kTypeColumn, f.named(QStringLiteral("Shelf"))); },
     true,
     [](CBUserFieldsFixture& f) {
         EXPECT_EQ(f.fields.shelf->FieldType(), int(CBUserDefinedField::TypeCheckList));
         // A pick list value becomes the single ticked entry of the check list, so its text reads
         // the same as before. The album and one of its tracks are both looked at because they
         // hold different entries.
         EXPECT_EQ(CBUserFieldsFixture::valueOf(f.albums[0].album, f.fields.shelf), QStringLiteral("Left"));
         EXPECT_EQ(CBUserFieldsFixture::valueOf(f.albums[0].dawn, f.fields.shelf), QStringLiteral("Right"));
         // Both types draw on lookup entries, so Left and Right stay; compare the row below, where
         // the change to text removes them.
         EXPECT_EQ(f.lookupItemsOf(f.fields.shelf).size(), 2);
     }},
    {"PickListToText",
     [](CBUserFieldsFixture& f, Editor* e) { e->setObjectValue(QStringLiteral("Text"), Editor::kTypeColumn, f.named(QStringLiteral("Shelf"))); },
     true,
     [](CBUserFieldsFixture& f) {
         EXPECT_EQ(f.fields.shelf->FieldType(), int(CBUserDefinedField::TypeText));
         for (const CBFullAlbum::Album& album : f.albums) {
             // Reads `strValue` directly, where `valueOf` would read `stringValue`: the entry's
             // name must have been copied into the value itself, since the entry it came from is
             // gone after OK.
             EXPECT_EQ(album.album->getUserDefinedValueForField(f.fields.shelf)->strValue(), QStringLiteral("Left"));
             EXPECT_EQ(album.dawn->getUserDefinedValueForField(f.fields.shelf)->strValue(), QStringLiteral("Right"));
         }
         // The entries are found by the field's meta key, so this shows that none is left behind
         // for a field that no longer offers a list.
         EXPECT_EQ(f.lookupItemsOf(f.fields.shelf).size(), 0);
     }},
    {"RetypedAndRemoved",
     [](CBUserFieldsFixture& f, Editor* e) {
         // Two pending changes meet on one field. The removal has to win: if the change to text
         // still wrote its results, "Left" would remain on the albums as plain text, which the
         // last check of this row looks for.
         e->setObjectValue(QStringLiteral("Text"), Editor::kTypeColumn, f.named(QStringLiteral("Shelf")));
         // Selection goes by name through `named`, which skips deleted definitions, so the row
         // must be selected before it is removed.
         f.select(QStringLiteral("Shelf"));
         e->removeField();
     },
     true,
     [](CBUserFieldsFixture& f) {
         QStringList names;
         for (CBUserDefinedField* field : f.storedFields())
             names.append(field->FieldName());
         EXPECT_EQ(names.contains(QStringLiteral("Shelf")), false);
         // Asks the context directly as well, because the document state's list could drop the
         // field while its record still existed.
         CBFetchRequest request(QStringLiteral("UserDefinedField"));
         request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("FieldName == %@"), {QStringLiteral("Shelf")}));
         EXPECT_TRUE(f.context()->executeFetchRequest(request).isEmpty());
         CBFetchRequest entries(QStringLiteral("UserDefinedLookupItem"));
         EXPECT_TRUE(f.context()->executeFetchRequest(entries).size() == 2) << "only Mood's Warm and Calm are left";
         // No item keeps a value of it, and its blob says nothing of it.
         EXPECT_FALSE(f.now().contains(QStringLiteral("Left"))) << f.now().toStdString();
     }},
    {"FieldIndexRenumbered",
     [](CBUserFieldsFixture& f, Editor* e) {
         // The fields start as Note 0, Shelf 1, Mood 2, Bought 3, Edition 4, Take 5. Removing Mood
         // leaves a gap at 2, the new field joins the album group after Edition, and Bought moves
         // up past Shelf. OK then numbers them Note 0, Bought 1, Shelf 2, Edition 3, New Field 4,
         // Take 5.
         f.select(QStringLiteral("Mood"));
         e->removeField();
         // Selecting the group row decides where `addField` puts the new field, which is why its
         // level is expected to be "1" at the end of this row.
         f.select(QStringLiteral("Album"));
         e->addField(CBUserDefinedField::TypeDecimal);
         f.select(QStringLiteral("Bought"));
         e->moveFieldUp();
     },
     true,
     [](CBUserFieldsFixture& f) {
         QList<CBUserDefinedField*> stored = f.storedFields();
         // Sorted here because the order of the stored list is not relied on. Comparing each index
         // with its position then rules out gaps and duplicates together.
         std::sort(stored.begin(), stored.end(), [](auto* l, auto* r) { return l->FieldIndex() < r->FieldIndex(); });
         QStringList order;
         for (int i = 0; i < stored.size(); ++i) {
             EXPECT_EQ(stored.at(i)->FieldIndex(), i);
             order.append(stored.at(i)->FieldName());
         }
         EXPECT_EQ(order, (QStringList{"Note", "Bought", "Shelf", "Edition", "New Field", "Take"}));
         // A key made for a new field has the fixed prefix and exactly ten letters from a to y. It
         // is random in part, so only its shape can be checked.
         const QRegularExpression metaKey(QStringLiteral("^UDFxUDFx[a-y]{10}$"));
         EXPECT_TRUE(metaKey.match(stored.at(4)->MetaKey()).hasMatch()) << stored.at(4)->MetaKey().toStdString();
         EXPECT_EQ(stored.at(4)->TableViewTypes(), QStringLiteral("1"));
     }},
};

// Without the name function the tests would be numbered, and a failure would not say which change
// it concerns.
INSTANTIATE_TEST_SUITE_P(Changes, CBUserFieldsOKTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// Adds nothing to the fixture; it gives the tests without parameters a suite name of their own.
class CBUserFieldsCancelTest : public CBUserFieldsFixture
{
};

TEST_F(CBUserFieldsCancelTest, CancelAfterChangesAsksAndLeavesTheStoreAsItWas)
{
    // Leaves one pending edit of each kind (name, type, removal, addition, level), so that
    // discarding has to undo them all.
    openEditor();
    editor->setObjectValue(QStringLiteral("Remark"), Editor::kNameColumn, named(QStringLiteral("Note")));
    editor->setObjectValue(QStringLiteral("Text"), Editor::kTypeColumn, named(QStringLiteral("Shelf")));
    select(QStringLiteral("Mood"));
    editor->removeField();
    editor->addField(CBUserDefinedField::TypeCheckbox);
    ASSERT_TRUE(drag(QStringLiteral("Edition"), QStringLiteral("Track"), 0));
    // "No" first keeps the editor open; "Yes" discards.
    const int code = runEditor(
        [](Editor* shown) {
            // The first question must be delivered and answered here, inside the run, before
            // `cancelWindow` is called again. The second question is left pending and is delivered
            // by `runEditor` once this function returns.
            shown->cancelWindow();
            runner().deliverPendingSheets();
            EXPECT_TRUE(shown->window()->isVisible());
            shown->cancelWindow();
        },
        {CBAlertFirstButtonReturn, CBAlertSecondButtonReturn});
    EXPECT_EQ(code, CBModalResponseCancelled);
    // The editor's own run is wait 0 and the two questions are waits 1 and 2.
    ASSERT_EQ(runner().waits().size(), 3);
    EXPECT_EQ(runner().waits().at(1).title, QStringLiteral("Discard field changes?"));
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(before, now()).toStdString(), "");
    // Memory and file are both compared with `before`: an edit could have reached the objects
    // without being saved, or been saved and then undone in memory only.
    EXPECT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
}

TEST_F(CBUserFieldsCancelTest, DecliningChangesFoundKeepsTheEditorAndItsEdits)
{
    openEditor();
    // A changed type is enough to make OK ask, as the PickListToText row shows.
    editor->setObjectValue(QStringLiteral("Text"), Editor::kTypeColumn, named(QStringLiteral("Shelf")));
    // "No" to "Changes found", then "Yes" to discard.
    const int code = runEditor(
        [this](Editor* shown) {
            shown->OKClicked();
            runner().deliverPendingSheets();
            EXPECT_TRUE(shown->window()->isVisible());
            // Looks at the editor's definition, not the stored field: the pending type must still
            // be there, so the person can go on editing after saying no.
            EXPECT_EQ(named(QStringLiteral("Shelf"))->fieldType, int(CBUserDefinedField::TypeText));
            shown->cancelWindow();
        },
        {CBAlertSecondButtonReturn, CBAlertSecondButtonReturn});
    // The two alerts order their buttons differently: the second button means "No" to "Changes
    // found" but "Yes" to discarding, so the same answer is queued twice with opposite effects.
    EXPECT_EQ(code, CBModalResponseCancelled);
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(before, now()).toStdString(), "");
}

// Questions Cancel asks (none after moving with the buttons only; one after a type changed and
// changed back), and what the close button does.
TEST_F(CBUserFieldsCancelTest, CancelAsksOnlyWhenSomethingWasEdited)
{
    struct Case
    {
        const char* name;
        std::function<void(CBUserFieldsFixture&, Editor*)> edit;
        bool asks;
    };
    // The last row ends with the type it began with and still expects a question, so having been
    // edited is what counts, not a difference from the stored field.
    const Case cases[] = {
        {"nothing", [](CBUserFieldsFixture&, Editor*) {}, false},
        {"moved with the buttons",
         [](CBUserFieldsFixture& f, Editor* e) {
             f.select(QStringLiteral("Shelf"));
             e->moveFieldUp();
         },
         false},
        {"type changed and back",
         [](CBUserFieldsFixture& f, Editor* e) {
             e->setObjectValue(QStringLiteral("Text"), Editor::kTypeColumn, f.named(QStringLiteral("Shelf")));
             e->setObjectValue(QStringLiteral("Pick List"), Editor::kTypeColumn, f.named(QStringLiteral("Shelf")));
         },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The count of waits below is for one row only, so scripting is switched off and on again
        // to begin a new record for each row.
        runner().setScripted(false);
        runner().setScripted(true);
        openEditor();
        row.edit(*this, editor.get());
        EXPECT_EQ(runEditor([](Editor* shown) { shown->cancelWindow(); },
                            row.asks ? QList<int>{CBAlertSecondButtonReturn} : QList<int>()),
                  CBModalResponseCancelled);
        // One wait is the editor itself; a row that asks adds the question, making 2.
        EXPECT_EQ(runner().waits().size(), row.asks ? 2 : 1);
        context()->processPendingChanges();
        EXPECT_EQ(CBStoreDump::difference(before, now()).toStdString(), "");
        // `openEditor` builds the new editor before it lets go of the old one, so the old one is
        // dropped here and two never exist together.
        editor.reset();
    }
}

TEST_F(CBUserFieldsCancelTest, TheCloseButtonEndsAsOKWhenNothingChanged)
{
    openEditor();
    EXPECT_EQ(runEditor([](Editor* shown) {
                  shown->window()->close();
                  // The window may still be visible when `close` returns, so events are run until
                  // it is hidden; otherwise the run could be ended by the script's own return
                  // value instead of by the close button.
                  processEventsUntil([shown] { return !shown->window()->isVisible(); });
              }),
              CBModalResponseCommitted);
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(before, onDisk()).toStdString(), "");
}

// A field added and removed again before OK: no question, nothing stored.
TEST_F(CBUserFieldsCancelTest, AFieldAddedAndRemovedLeavesNoTrace)
{
    // SetUp turns this warning off. It is turned on here so that the single wait below shows that
    // removing a field not yet stored raises no question even then.
    CBUserDefaults::standardUserDefaults().setObject(true, kPreferencesShowUDFDeleteWarning);
    openEditor();
    editor->addField(CBUserDefinedField::TypeText);
    editor->setObjectValue(QStringLiteral("Gone"), Editor::kNameColumn, named(QStringLiteral("New Field")));
    // No row is selected in between, so this depends on `addField` leaving the new field selected.
    // Removing another field would show in the comparison at the end.
    editor->removeField();
    EXPECT_EQ(runEditor([](Editor* shown) { shown->OKClicked(); }), CBModalResponseCommitted);
    EXPECT_EQ(runner().waits().size(), 1) << "only the editor itself";
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(before, now()).toStdString(), "");
}

// A rename on a collection just opened, whose items have not read their values, written a few
// albums at a time (one here, so the three albums take three batches).
class CBUserFieldsRenameTest : public CBUserFieldsFixture
{
public:
    // The collection closed and opened again: no item has read its values.
    void reopen()
    {
        // The editor was given a plain pointer to the document, so it goes first. The fixture's
        // `albums`, `fields`, `edition` and `take` are not renewed here: after a reopen, objects
        // have to be fetched from the new context.
        editor.reset();
        document->close();
        QString error;
        document = CBOpenExistingCollection(package, &error);
        ASSERT_TRUE(document) << error.toStdString();
    }

    // Every album's, disc's, header's and track's values, by title and field name, as read now.
    QStringList readValues()
    {
        QStringList lines;
        // One fetch for the common entity brings in every kind of item, including discs and
        // headers, which `values` in the OK test leaves out.
        for (CBManagedObject* object : context()->executeFetchRequest(CBFetchRequest(QStringLiteral("MusicCollectible")))) {
            auto* item = dynamic_cast<CBItem*>(object);
            for (CBUserDefinedField* field : storedFields())
                lines.append(QStringLiteral("%1 %2 %3 = %4")
                                 .arg(object->valueForKey(QStringLiteral("Title")).toString(), field->FieldName(),
                                      QString::number(field->FieldType()), valueOf(item, field)));
        }
        // The fetch asks for no order, so the lines are sorted to make two readings comparable.
        lines.sort();
        return lines;
    }

    QStringList fieldNames() const
    {
        QStringList names;
        for (CBUserDefinedField* field : storedFields())
            names.append(field->FieldName());
        names.sort();
        return names;
    }

    int renameNote(const QList<int>& alerts = {})
    {
        openEditor();
        // Has to be set before OK is clicked, since the rewrite that uses it is started by that
        // click.
        editor->setRenameBatchAlbums(1);
        editor->setObjectValue(QStringLiteral("Remark"), Editor::kNameColumn, named(QStringLiteral("Note")));
        return runEditor([](Editor* shown) { shown->OKClicked(); }, alerts);
    }
};

TEST_F(CBUserFieldsRenameTest, EveryValueIsWrittenUnderTheNewNameAndNothingElseChanges)
{
    reopen();
    const QString stored = onDisk();
    const QStringList valuesBefore = readValues();
    const QStringList namesBefore = fieldNames();
    // `readValues` has just made the items read their values, so the collection is reopened once
    // more; without this the rename would not meet unread items.
    reopen();

    EXPECT_EQ(renameNote(), CBModalResponseCommitted);
    EXPECT_EQ(runner().waits().size(), 1) << "only the editor itself";
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    // What the store holds is what it held with the field's new name in place of the old.
    const QString after = onDisk();
    EXPECT_EQ(after.count(QStringLiteral("<label>Remark</label>")), 6) << after.toStdString();
    // Turning the new name back into the old in both places it is stored, the label in each blob
    // and the field's own record, must give the earlier dump exactly. Any other change made by the
    // rewrite remains as a difference.
    QString renamedBack = after;
    renamedBack.replace(QStringLiteral("<label>Remark</label>"), QStringLiteral("<label>Note</label>"))
        .replace(QStringLiteral("FieldName = \"Remark\""), QStringLiteral("FieldName = \"Note\""));
    EXPECT_EQ(CBStoreDump::difference(stored, renamedBack).toStdString(), "");

    // Opened again, every item reads the same values under the new name, and no field was added.
    reopen();
    QStringList expected = namesBefore;
    expected.replaceInStrings(QRegularExpression(QStringLiteral("^Note$")), QStringLiteral("Remark"));
    expected.sort();
    EXPECT_EQ(fieldNames(), expected);
    expected = valuesBefore;
    // The type number between name and equals sign is captured and put back, so a changed type
    // would still be noticed. The list is sorted again because Remark falls in a different place
    // than Note.
    expected.replaceInStrings(QRegularExpression(QStringLiteral(" Note (\\d+) = ")), QStringLiteral(" Remark \\1 = "));
    expected.sort();
    EXPECT_EQ(readValues(), expected);
}

TEST_F(CBUserFieldsRenameTest, AFailedSaveHalfwayLeavesTheStoreAsItWasAndSaysSo)
{
    reopen();
    const QString stored = onDisk();
    // The store refuses to write one album's values and notes every other album's it writes:
    // the rewrite goes through the albums by key, so the one with the greatest key comes last.
    QList<qint64> keys;
    for (CBObject* album : document->allRootObjectsController()->arrangedObjects())
        keys.append(dynamic_cast<CBManagedObject*>(album)->objectID().primaryKey());
    ASSERT_EQ(keys.size(), 3);
    // Ascending order makes keys[2] the last album to be rewritten, so with one album per batch
    // two batches are already saved when the refusal comes.
    std::sort(keys.begin(), keys.end());
    {
        // The block closes this connection before the rename starts. The triggers are part of the
        // database file, so they also act on the collection's own writes.
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(storePath(), false, false, nullptr));
        // `refuse` aborts the update of keys[2] before it happens, and `note` records keys[0] and
        // keys[1] after each update. Only changes to the values column fire them, and other rows
        // of the table, such as tracks, match neither condition.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE written(pk); "
                                           "CREATE TRIGGER refuse BEFORE UPDATE OF a_userDefinedValuesXML ON t_Collectible "
                                           "WHEN OLD.pk = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END; "
                                           "CREATE TRIGGER note AFTER UPDATE OF a_userDefinedValuesXML ON t_Collectible "
                                           "WHEN OLD.pk IN (%2, %3) BEGIN INSERT INTO written VALUES (OLD.pk); END")
                                .arg(keys[2])
                                .arg(keys[0])
                                .arg(keys[1])));
    }

    // The one answer is for the failure message. The run still ends as committed, so the code
    // returned does not tell whether the rename succeeded; the alert and the store do.
    EXPECT_EQ(renameNote({CBAlertFirstButtonReturn}), CBModalResponseCommitted);
    // The two other albums were saved under the new name, then written back.
    {
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(storePath(), false, true, nullptr));
        QList<qint64> written;
        std::unique_ptr<CBSQLiteStatement> rows = db.prepareOnce(QStringLiteral("SELECT pk FROM written ORDER BY rowid"));
        while (rows && rows->step() == CBSQLiteStatement::Row)
            written.append(rows->int64(0));
        // Rows come back in the order they were inserted: the first pair is the rename, the second
        // pair the writing back. keys[2] is missing because its update was refused. If the failure
        // came before anything was saved, the list would not show this double pass.
        EXPECT_EQ(written, (QList<qint64>{keys[0], keys[1], keys[0], keys[1]}));
    }
    QStringList asked;
    for (const CBModalWait& wait : runner().waits())
        if (wait.kind == CBModalWaitKind::Alert)
            asked.append(wait.title);
    EXPECT_EQ(asked, QStringList{QStringLiteral("The field could not be renamed")});
    context()->processPendingChanges();
    EXPECT_EQ(CBStoreDump::difference(now(), onDisk()).toStdString(), "");
    EXPECT_EQ(CBStoreDump::difference(stored, onDisk()).toStdString(), "");
    // Looked up by name in the current document state, because the fixture's field pointers date
    // from before the reopen.
    EXPECT_TRUE(CBDocumentState::of(context())->findUserDefinedFieldByFieldName(QStringLiteral("Note")));
    EXPECT_FALSE(CBDocumentState::of(context())->findUserDefinedFieldByFieldName(QStringLiteral("Remark")));
}

} // namespace
