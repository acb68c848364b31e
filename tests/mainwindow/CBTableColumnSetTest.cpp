// Column and sort-field sets: archives, copies, the kinds' own keys per view, the entry order
// comparator, and the editor window.

#include "CBFolderFixture.h"

#include "mainwindow/CBDragTable.h"
#include "mainwindow/CBTableColumnEditor.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBPropertyList.h"

#include <QCheckBox>
#include <QDialog>
#include <QMimeData>
#include <QPushButton>

namespace {

using Kind = CBTableColumnSet::Kind;

// The sets are saved and looked up with a null document, which here means the standard user
// defaults. Which preference keys are used follows the tree type set on the fixture's window, so
// tests that need the other view change window.tree before they save, read or open the editor.
class CBTableColumnSetTest : public CBFolderFixture
{
protected:
    // Builds a set of type 1 with a fresh UUID and all entries checked. The keys are not looked up
    // here, so made-up ones such as "A" or "NoSuchColumn" are taken as they are; they are only
    // dropped when an archive is read back.
    static std::unique_ptr<CBTableColumnSet> makeSet(const QString& name, const QStringList& keys, Kind kind = Kind::ColumnSet)
    {
        auto set = CBTableColumnSet::newColumnSet(kind);
        set->setColumnSetName(name);
        set->setColumnSetType(1);
        for (const QString& key : keys)
            set->addColumn(CBTableColumn::tableColumnWithKey(key, true, true));
        return set;
    }

    // A key with nothing stored gives an empty map, which the tests use to show that a view was
    // left alone.
    static QVariantMap stored(const char* key) { return CBUserDefaults::standardUserDefaults().dictionaryForKey(QLatin1String(key)); }

    // Creates the editor through the class-name factory, as a caller that knows only the name
    // would. The pointer is released for the cast and then owned again by the returned unique_ptr.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    std::unique_ptr<CBTableColumnEditor> editor(int tableViewType = 1)
    {
        auto made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBTableColumnEditor"));
        auto* controller = dynamic_cast<CBTableColumnEditor*>(made.release());
        EXPECT_TRUE(controller);
        // The view type goes in before the window is asked for, because what the window shows
        // depends on it: type 1 has the status indicator and type 8 does not.
        controller->setTableViewType(tableViewType);
        controller->window();
        return std::unique_ptr<CBTableColumnEditor>(controller);
    }
};

// The archive is nested: the set is a property list whose "columns" are byte arrays, each a
// property list of its own with key, width and direction. An entry's checked state has no key
// there, so it does not survive a round trip.
TEST_F(CBTableColumnSetTest, ASetArchivesItsEntriesEachInAnArchiveOfItsOwn)
{
    auto set = makeSet(QStringLiteral("Wide"), {QStringLiteral("Title"), QStringLiteral("Artist")});
    set->setShouldShowStatusIndicator(true);
    set->columns().at(0)->setWidth(120.5f);
    set->columns().at(1)->setAscending(false);
    // Unchecked on purpose, to show further down that the state is lost: the entry comes back
    // checked, while its descending order comes back as set.
    set->columns().at(1)->setIsChecked(false);

    // Unreadable data becomes an empty map here, so the comparisons below fail with a message and
    // nothing is read from an empty optional.
    const QVariantMap archive = CBPropertyList::fromXml(set->archivedData()).value_or(QVariant()).toMap();
    EXPECT_EQ(archive.value(QStringLiteral("$class")).toString(), QStringLiteral("CBTableColumnSet"));
    EXPECT_EQ(sorted(archive.keys()),
              (QStringList{"$class", "UUID", "columnSetName", "columnSetType", "columns", "shouldShowStatusIndicator"}));
    const QVariantList columns = archive.value(QStringLiteral("columns")).toList();
    ASSERT_EQ(columns.size(), 2);
    ASSERT_EQ(columns.at(0).typeId(), QMetaType::QByteArray);
    const QVariantMap entry = CBPropertyList::fromXml(columns.at(0).toByteArray()).value_or(QVariant()).toMap();
    EXPECT_EQ(sorted(entry.keys()), (QStringList{"$class", "ascending", "columnKey", "width"}));
    EXPECT_EQ(entry.value(QStringLiteral("$class")).toString(), QStringLiteral("CBTableColumn"));

    const auto read = CBTableColumnSet::fromData(set->archivedData(), Kind::ColumnSet);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columnSetName(), QStringLiteral("Wide"));
    EXPECT_EQ(read->UUID(), set->UUID());
    EXPECT_EQ(read->columnSetType(), 1);
    EXPECT_TRUE(read->shouldShowStatusIndicator());
    EXPECT_EQ(read->columnKeys(), (QStringList{"Title", "Artist"}));
    EXPECT_FLOAT_EQ(read->columns().at(0)->width(), 120.5f);
    EXPECT_FALSE(read->columns().at(1)->ascending());
    // Every entry read back is checked.
    EXPECT_TRUE(read->columns().at(1)->isChecked());

    // Neither broken nor empty data yields a half-filled set: the result is null, and callers have
    // to test for it.
    EXPECT_FALSE(CBTableColumnSet::fromData(QByteArray("not a plist"), Kind::ColumnSet));
    EXPECT_FALSE(CBTableColumnSet::fromData(QByteArray(), Kind::ColumnSet));
}

// Dropping happens on reading. The same bytes are read twice: "NoSuchColumn" is missing both
// times, the user-defined field only after it has left the registry. An archive can therefore hold
// more entries than the set read from it.
TEST_F(CBTableColumnSetTest, EntriesTheRegistryNoLongerKnowsAreDropped)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList);
    auto set = makeSet(QStringLiteral("With a field"), {QStringLiteral("Title"), mood->MetaKey(), QStringLiteral("NoSuchColumn")});
    const QByteArray data = set->archivedData();
    EXPECT_EQ(CBTableColumnSet::fromData(data, Kind::ColumnSet)->columnKeys(), (QStringList{"Title", mood->MetaKey()}));
    // The field leaves the registry before its object is deleted, so the registry is not left with
    // a deleted field; mood must not be used after this.
    fields().removeUserDefinedField(mood);
    context->deleteObject(mood);
    EXPECT_EQ(CBTableColumnSet::fromData(data, Kind::ColumnSet)->columnKeys(), QStringList{"Title"});
}

// A copy keeps the type, the kind, the order of entries and each entry's direction and checked
// state. The UUID is new, the name gets " copy", the widths go back to 0 and the status indicator
// is off. Unlike an archive, a copy does keep an unchecked entry unchecked.
TEST_F(CBTableColumnSetTest, ACopyIsANewSetWithDefaultWidths)
{
    auto set = makeSet(QStringLiteral("Mine"), {QStringLiteral("Title"), QStringLiteral("Artist")}, Kind::SortFieldSet);
    set->setColumnSetType(8);
    set->setShouldShowStatusIndicator(true);
    set->columns().at(0)->setWidth(80);
    set->columns().at(1)->setAscending(false);
    set->columns().at(1)->setIsChecked(false);
    const auto copy = set->copy();
    EXPECT_EQ(copy->columnSetName(), QStringLiteral("Mine copy"));
    EXPECT_NE(copy->UUID(), set->UUID());
    EXPECT_EQ(copy->UUID().size(), 32);
    EXPECT_EQ(copy->columnSetType(), 8);
    EXPECT_EQ(copy->kind(), Kind::SortFieldSet);
    EXPECT_FALSE(copy->shouldShowStatusIndicator());
    EXPECT_EQ(copy->columnKeys(), set->columnKeys());
    EXPECT_FLOAT_EQ(copy->columns().at(0)->width(), 0);
    EXPECT_FALSE(copy->columns().at(1)->ascending());
    EXPECT_FALSE(copy->columns().at(1)->isChecked());
    // The entries are objects of their own, so changing the copy leaves the original as it was.
    EXPECT_NE(copy->columns().at(0), set->columns().at(0));
}

// Named entries come first in the order given, the rest follow in their old order. With the keys
// X, B, B the unknown X is skipped and the second B adds nothing, so A, B, C becomes B, A, C. An
// empty list changes nothing.
TEST_F(CBTableColumnSetTest, UpdateOrderPutsTheNamedEntriesFirst)
{
    struct Case
    {
        QStringList keys;
        QStringList order;
    };
    const Case cases[] = {
        {{"B"}, {"B", "A", "C"}},
        {{"C", "A"}, {"C", "A", "B"}},
        {{"X", "B", "B"}, {"B", "A", "C"}},
        {{}, {"A", "B", "C"}},
        {{"C", "B", "A"}, {"C", "B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.join(u',').toStdString());
        auto set = makeSet(QStringLiteral("Order"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        set->updateOrderWithArray(c.keys);
        EXPECT_EQ(set->columnKeys(), c.order);
    }
    auto set = makeSet(QStringLiteral("Widths"), {QStringLiteral("Title"), QStringLiteral("Artist")});
    // Widths are matched by key: Artist takes 90, Genre is not in the set and is ignored, and
    // Title, which is not named, stays at 0. Removing an unknown key below is likewise without
    // effect.
    set->updateColumnsSizeWithTableView({{QStringLiteral("Artist"), 90.0f}, {QStringLiteral("Genre"), 50.0f}});
    EXPECT_FLOAT_EQ(set->columns().at(1)->width(), 90.0f);
    EXPECT_FLOAT_EQ(set->columns().at(0)->width(), 0.0f);
    set->removeColumnForKey(QStringLiteral("Title"));
    set->removeColumnForKey(QStringLiteral("NoSuchColumn"));
    EXPECT_EQ(set->columnKeys(), QStringList{"Artist"});
    EXPECT_FALSE(set->tableColumnForKey(QStringLiteral("Title")));
}

// The number at the end of a key comes from the window's tree type, 0 giving 1 and 1 giving 8, and
// not from the set. Both sets made here have type 1, yet in the second case they are stored under
// the keys ending in 8.
TEST_F(CBTableColumnSetTest, EachKindIsKeptUnderItsOwnKeysPerView)
{
    struct Case
    {
        int tree;
        const char* columnsKey;
        const char* sortKey;
        const char* currentSortKey;
    };
    const Case cases[] = {
        {0, "kPreferencesColumnsSet_1", "kPreferencesSortFieldSet_1", "kPreferencesCurrentSortFieldSet_1"},
        {1, "kPreferencesColumnsSet_8", "kPreferencesSortFieldSet_8", "kPreferencesCurrentSortFieldSet_8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        window.tree = c.tree;
        const auto columns = makeSet(QStringLiteral("Columns"), {QStringLiteral("Title")}, Kind::ColumnSet);
        const auto sorting = makeSet(QStringLiteral("Sorting"), {QStringLiteral("Title")}, Kind::SortFieldSet);
        columns->saveSetInDocument(nullptr);
        sorting->saveSetInDocument(nullptr);
        EXPECT_EQ(stored(c.columnsKey).keys(), QStringList{columns->UUID()});
        EXPECT_EQ(stored(c.sortKey).keys(), QStringList{sorting->UUID()});

        EXPECT_EQ(CBTableColumnSet::columnSetInDocument(nullptr, columns->UUID())->columnSetName(), QStringLiteral("Columns"));
        // A set is found only among its own kind: the sort-field set's UUID means nothing to the
        // column lookup, although both were saved for the same view.
        EXPECT_FALSE(CBTableColumnSet::columnSetInDocument(nullptr, sorting->UUID()));
        const auto readSorting = CBTableColumnSet::sortFieldSetForType(1, nullptr, sorting->UUID());
        ASSERT_TRUE(readSorting);
        EXPECT_EQ(readSorting->kind(), Kind::SortFieldSet);
        // Saved again, it stays in its own dictionary.
        readSorting->setColumnSetName(QStringLiteral("Renamed"));
        // The set has to remember its kind when it is read, since that alone decides where it is
        // saved. If it came back as a column set, the column dictionary would grow to two and the
        // rename would be missing from the other.
        readSorting->saveSetInDocument(nullptr);
        EXPECT_EQ(stored(c.columnsKey).size(), 1);
        EXPECT_EQ(CBTableColumnSet::sortFieldSetForType(1, nullptr, sorting->UUID())->columnSetName(), QStringLiteral("Renamed"));

        // No such sort-field set: none for a list type, a new empty "Default" for the tree,
        // which becomes current each time without being stored.
        EXPECT_FALSE(CBTableColumnSet::sortFieldSetForType(8, nullptr, QStringLiteral("missing")));
        // Looking up a missing set for the tree has a side effect: the new set's UUID is written
        // as the current one. Since the set itself is not stored, the next lookup misses again and
        // makes another, so the two UUIDs differ and the dictionary still holds one set.
        const auto fallback = CBTableColumnSet::sortFieldSetForType(0, nullptr, QStringLiteral("missing"));
        ASSERT_TRUE(fallback);
        EXPECT_EQ(fallback->columnSetName(), QStringLiteral("Default"));
        EXPECT_TRUE(fallback->columns().isEmpty());
        EXPECT_EQ(defaults().stringForKey(QLatin1String(c.currentSortKey)), fallback->UUID());
        const auto again = CBTableColumnSet::sortFieldSetForType(0, nullptr, QStringLiteral("missing"));
        EXPECT_NE(again->UUID(), fallback->UUID());
        EXPECT_EQ(defaults().stringForKey(QLatin1String(c.currentSortKey)), again->UUID());
        EXPECT_EQ(stored(c.sortKey).size(), 1);
    }
    // The views never share a dictionary.
    EXPECT_NE(stored("kPreferencesColumnsSet_1"), stored("kPreferencesColumnsSet_8"));
}

// std::stable_sort has undefined behaviour with a comparator that contradicts itself, so the rules
// are tried on every pair and triple of the table: no entry before itself, no two before each
// other, and both "before" and "equivalent" carrying over from a to b to c.
TEST_F(CBTableColumnSetTest, TheEntryComparatorIsAStrictWeakOrdering)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList);
    struct Entry
    {
        QString key;
        bool checked;
    };
    // Chosen to bring the awkward cases together: checked and unchecked entries, numbers inside
    // names, a key with a field's key embedded in it, a field that does not exist, and two names
    // that differ only in case.
    const QList<Entry> table{
        {QStringLiteral("Title"), true},
        {QStringLiteral("Genre"), true},
        {QStringLiteral("Track 10"), false},
        {QStringLiteral("Track 9"), false},
        {QStringLiteral("Album") + mood->MetaKey(), false}, // sorts as "AlbumMood"
        {mood->MetaKey(), false},                           // as "Mood"
        {QStringLiteral("UDFxUDFxnosuchfield"), false},
        {QStringLiteral("Artist"), false},
        {QStringLiteral("artist"), false},
    };
    // This vector owns the entries; the list sorted below holds plain pointers into it, so it must
    // outlive that list.
    std::vector<std::unique_ptr<CBTableColumn>> entries;
    for (const Entry& e : table)
        entries.push_back(CBTableColumn::tableColumnWithKey(e.key, e.checked, true));
    // The comparator returns a signed number, and only a negative one means "before". The delegate
    // is needed to turn a field's key into its name.
    auto less = [&](const CBTableColumn* a, const CBTableColumn* b) { return columnsCompareNow(a, b, &delegate) < 0; };
    auto equivalent = [&](const CBTableColumn* a, const CBTableColumn* b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : entries) {
        EXPECT_FALSE(less(a.get(), a.get())) << a->columnKey().toStdString();
        for (const auto& b : entries) {
            if (less(a.get(), b.get()))
                EXPECT_FALSE(less(b.get(), a.get())) << a->columnKey().toStdString() << " " << b->columnKey().toStdString();
            for (const auto& c : entries) {
                if (less(a.get(), b.get()) && less(b.get(), c.get()))
                    EXPECT_TRUE(less(a.get(), c.get()));
                if (equivalent(a.get(), b.get()) && equivalent(b.get(), c.get()))
                    EXPECT_TRUE(equivalent(a.get(), c.get()));
            }
        }
    }
    // Sorted stably: checked entries first as they stood, the others by name.
    QList<CBTableColumn*> list;
    for (const auto& e : entries)
        list.append(e.get());
    std::stable_sort(list.begin(), list.end(), less);
    QStringList keys;
    for (const CBTableColumn* e : list)
        keys.append(e->columnKey());
    // Title stays ahead of Genre because checked entries keep their places. Among the others the
    // number counts as a number, so Track 9 precedes Track 10, and the unknown field sorts by its
    // bare key.
    EXPECT_EQ(keys, (QStringList{"Title", "Genre", QStringLiteral("Album") + mood->MetaKey(), "Artist", "artist",
                                 mood->MetaKey(), "Track 9", "Track 10",
                                 "UDFxUDFxnosuchfield"}));
    // Without a delegate there is no comparison: even Track 10 and Track 9 count as equal, so
    // sorting would leave them as they stood.
    EXPECT_EQ(columnsCompareNow(entries[2].get(), entries[3].get(), nullptr), 0);
}

// The label is looked up through the delegate: a plain column shows its label, a user-defined
// field its name in place of its key, and a renamed label shows at once in an entry made
// afterwards.
TEST_F(CBTableColumnSetTest, AnEntryShowsItsFieldsLabel)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList);
    EXPECT_EQ(CBTableColumn::tableColumnWithKey(QStringLiteral("Title"), true, true)->displayName(), QStringLiteral("Title"));
    EXPECT_EQ(CBTableColumn::tableColumnWithKey(mood->MetaKey(), true, true)->displayName(), QStringLiteral("Mood"));
    const _CBFieldNameMetadata label = delegate.fieldNameMetadataForColumnKey(QStringLiteral("CatNr"));
    // A label is renamed by its tag and not by the column key, so an empty tag would make the rest
    // of the test meaningless.
    ASSERT_FALSE(label.tag.isEmpty());
    delegate.setFieldNameMetadataForKey(label.tag, QStringLiteral("Catalogue"));
    EXPECT_EQ(CBTableColumn::tableColumnWithKey(QStringLiteral("CatNr"), true, true)->displayName(), QStringLiteral("Catalogue"));
}

// The editor works on its own list of sets, and the stored dictionary changes only on commit. The
// steps build on each other: Second is removed, First is duplicated, a new set is added, and First
// is then reordered and stored.
TEST_F(CBTableColumnSetTest, TheEditorKeepsAtLeastOneSetAndStoresThemWhole)
{
    for (const char* name : {"First", "Second"}) {
        const auto set = makeSet(QString::fromLatin1(name), {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Genre")});
        set->saveSetInDocument(nullptr);
        // Making Second current shows that the editor starts with the set in use and not simply
        // with the first in its list.
        if (QLatin1String(name) == QLatin1String("Second"))
            setDefault("kPreferencesCurrentColumnSet_1", set->UUID());
    }
    auto edit = editor();
    ASSERT_EQ(edit->columnSets().size(), 2u);
    // The set in use starts chosen.
    ASSERT_TRUE(edit->selectedSet());
    EXPECT_EQ(edit->selectedSet()->columnSetName(), QStringLiteral("Second"));
    EXPECT_TRUE(edit->collectionStatusIndicator()->isVisibleTo(edit->window()));
    EXPECT_TRUE(edit->removeButtonEnabled());

    // This removes Second, the chosen set. With one set left the button goes off, and the direct
    // call further down shows that the method itself refuses too, not just the button.
    edit->removeColumnSet();
    EXPECT_FALSE(edit->removeButtonEnabled());
    EXPECT_FALSE(edit->removeButton()->isEnabled());
    edit->selectSet(0);
    edit->removeColumnSet(); // the last set stays
    ASSERT_EQ(edit->columnSets().size(), 1u);
    // The duplicate is made from the chosen set, First, and the new set goes to the end, which
    // gives the order First, First copy, New field set.
    edit->duplicateColumnSet();
    edit->addColumnSet();
    ASSERT_EQ(edit->columnSets().size(), 3u);
    EXPECT_EQ(edit->columnSets()[1]->columnSetName(), QStringLiteral("First copy"));
    EXPECT_EQ(edit->columnSets()[2]->columnSetName(), QStringLiteral("New field set"));
    EXPECT_EQ(edit->columnSets()[2]->columnSetType(), 1);
    EXPECT_TRUE(edit->removeButton()->isEnabled());

    // Dragging a field: the last dragged entry moves above the row.
    edit->selectSet(0);
    std::unique_ptr<QMimeData> data(edit->writeRowsWithIndexes(edit->selectedFieldsTable(), {0}));
    // Row 3 lies just past the last of three entries, so dropping Title there moves it to the end.
    // The set and the table are checked separately, since both have to follow the move.
    EXPECT_TRUE(edit->acceptDrop(edit->selectedFieldsTable(), data.get(), 3));
    EXPECT_EQ(edit->selectedSet()->columnKeys(), (QStringList{"Artist", "Genre", "Title"}));
    EXPECT_EQ(edit->selectedFieldsTable()->item(2)->text(), QStringLiteral("Title"));
    // Dragged onto the list of sets, nothing moves.
    EXPECT_TRUE(edit->acceptDrop(edit->fieldSetsTable(), data.get(), 0));
    EXPECT_EQ(edit->selectedSet()->columnKeys(), (QStringList{"Artist", "Genre", "Title"}));
    // Unticking a field in the list.
    edit->selectedFieldsTable()->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(edit->selectedSet()->columns().at(1)->isChecked());

    // Cancel stores nothing.
    edit->cancelWindow();
    // Still First and Second as saved at the start, although the editor by now holds three other
    // combinations of sets.
    EXPECT_EQ(stored("kPreferencesColumnsSet_1").size(), 2);

    // Committing replaces the dictionary: the removed set is gone; the chosen set is in use.
    edit->commitWindow();
    const QVariantMap after = stored("kPreferencesColumnsSet_1");
    EXPECT_EQ(after.size(), 3);
    // The chosen set's UUID replaces that of Second, which would otherwise name a set that is no
    // longer stored.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("kPreferencesCurrentColumnSet_1")), edit->columnSets()[0]->UUID());
    // Genre is still among the stored keys although it was unticked: unticking does not take an
    // entry out of the set.
    EXPECT_EQ(CBTableColumnSet::columnSetInDocument(nullptr, edit->columnSets()[0]->UUID())->columnKeys(),
              (QStringList{"Artist", "Genre", "Title"}));
}

TEST_F(CBTableColumnSetTest, AnEditorWithNothingStoredStartsWithADefaultSet)
{
    // The tree type has to match the editor's view type 8, since the preference keys are picked by
    // the tree type.
    window.tree = 1;
    auto edit = editor(8);
    ASSERT_EQ(edit->columnSets().size(), 1u);
    EXPECT_EQ(edit->columnSets()[0]->columnSetName(), QStringLiteral("Default"));
    EXPECT_EQ(edit->columnSets()[0]->columnSetType(), 8);
    EXPECT_EQ(edit->columnSetsPrefKey(), QStringLiteral("kPreferencesColumnsSet_8"));
    // The status indicator belongs to the album list.
    EXPECT_FALSE(edit->collectionStatusIndicator()->isVisibleTo(edit->window()));
    // The default set is there but not chosen, unlike in the test above, where a current set was
    // stored.
    EXPECT_FALSE(edit->selectedSet());
    // Applying writes the default set to this view's dictionary alone; the other view's stays
    // empty.
    edit->applyFieldSelection();
    EXPECT_EQ(stored("kPreferencesColumnsSet_8").size(), 1);
    EXPECT_TRUE(stored("kPreferencesColumnsSet_1").isEmpty());
    // No set chosen: none is made current.
    EXPECT_TRUE(defaults().stringForKey(QStringLiteral("kPreferencesCurrentColumnSet_8")).isEmpty());
}

} // namespace
