// Removing a user-defined field takes it out of every stored column, sort-field and folder-group
// set of the view shown.

#include "CBFolderFixture.h"

#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBPropertyList.h"

namespace {

using Kind = CBTableColumnSet::Kind;

// The helpers write a set into the stored preferences and read its keys back by identifier, so the
// tests compare what a removal leaves in storage and not the objects still in memory. Both pass a
// null document and the set type 1.
class CBUserFieldRemovalTest : public CBFolderFixture
{
protected:
    // Adds the columns in the order of the keys, saves, and hands the set to the caller, who needs
    // its UUID to find the stored entry again. The stored dictionary it lands in depends on the
    // view shown at the time of saving, so window.tree must be set before the call.
    std::unique_ptr<CBTableColumnSet> storeSet(Kind kind, const QStringList& keys)
    {
        auto set = CBTableColumnSet::newColumnSet(kind);
        set->setColumnSetType(1);
        for (const QString& key : keys)
            set->addColumn(CBTableColumn::tableColumnWithKey(key, true, true));
        set->saveSetInDocument(nullptr);
        return set;
    }

    // A set that cannot be found gives the single key "<missing>", so a set that was dropped
    // altogether cannot pass for one that merely lost its columns.
    static QStringList keysOf(Kind kind, const QString& uuid)
    {
        const auto set = kind == Kind::ColumnSet ? CBTableColumnSet::columnSetInDocument(nullptr, uuid)
                                                 : CBTableColumnSet::sortFieldSetForType(1, nullptr, uuid);
        return set ? set->columnKeys() : QStringList{QStringLiteral("<missing>")};
    }
};

TEST_F(CBUserFieldRemovalTest, TheFieldLeavesEverySetOfTheViewShown)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList, QStringLiteral("1;8"));
    CBUserDefinedField* other = addField(QStringLiteral("Other"), CBUserDefinedField::TypePickList, QStringLiteral("1;8"));
    album(QStringLiteral("Calm one"))->addUserDefinedValueFromString(QStringLiteral("Calm"), mood);
    save();

    // The field stands between two others in the first set and at the front of the second, so its
    // neighbours must close up in both places without changing order.
    const auto columns1 = storeSet(Kind::ColumnSet, {QStringLiteral("Title"), mood->MetaKey(), other->MetaKey()});
    const auto columns2 = storeSet(Kind::ColumnSet, {mood->MetaKey(), QStringLiteral("Artist")});
    const auto sorting = storeSet(Kind::SortFieldSet, {mood->MetaKey(), QStringLiteral("Title")});
    // An entry this program cannot read is kept as it was.
    QVariantMap withForeign = defaults().dictionaryForKey(QStringLiteral("kPreferencesColumnsSet_1"));
    // Bytes that are no archive, under a key that is no set's UUID: the removal has to rewrite the
    // dictionary around them.
    withForeign.insert(QStringLiteral("foreign"), QByteArray("not an archive"));
    setDefault("kPreferencesColumnsSet_1", withForeign);

    // A folder-group set holding the field twice in a row (by name and by meta key) and once
    // by its label only; another view's sets.
    auto folders = std::make_unique<CBFolderGroupSet>();
    auto byName = CBFolderGroup::folderGroupWithKey(QStringLiteral("Mood"));
    auto byMetaKey = CBFolderGroup::folderGroupWithKey(mood->MetaKey());
    byMetaKey->setFolderKey(mood->MetaKey());
    // Its label is the field's name: read back, the level shows the name of its group's record.
    auto byLabel = std::make_shared<CBFolderGroup>();
    byLabel->setGroupName(mood->MetaKey());
    byLabel->setFolderKey(QStringLiteral("Genre"));
    folders->setSelectedFolders({CBFolderGroup::folderGroupWithKey(QStringLiteral("Genre")), byName, byMetaKey,
                                 CBFolderGroup::folderGroupWithKey(QStringLiteral("Other")), byLabel});
    std::vector<std::unique_ptr<CBFolderGroupSet>> sets;
    // One set, stored under two preference keys: the first belongs to the view shown and must
    // change, the second must not.
    sets.push_back(std::move(folders));
    CBFolderGroupSet::storeSets(sets, QStringLiteral("kPreferencesFolderGroupSets"));
    CBFolderGroupSet::storeSets(sets, QStringLiteral("kPreferencesFolderGroupSets_1"));
    // The track view is shown only while its column set is saved. Going back to 0 before the
    // removal makes the first view the one that gets cleaned.
    window.tree = 1;
    const auto trackColumns = storeSet(Kind::ColumnSet, {mood->MetaKey()});
    window.tree = 0;

    // The key is copied now because the field's record is deleted below, and the last checks still
    // search for it.
    const QString metaKey = mood->MetaKey();
    EXPECT_EQ(entryCount(mood), 1);
    delegate.removeUserDefinedField(mood);
    EXPECT_FALSE(fields().userDefinedFields().contains(mood));
    // The removal clears the field's entries and its place in the list but leaves the record
    // itself alive, so it can still be asked here. Deleting it is a separate step that must come
    // after this line.
    EXPECT_EQ(entryCount(mood), 0);
    context->deleteObject(mood);
    save();

    // Both column sets, under the same identifiers.
    const QVariantMap stored = defaults().dictionaryForKey(QStringLiteral("kPreferencesColumnsSet_1"));
    EXPECT_EQ(sorted(stored.keys()), sorted({columns1->UUID(), columns2->UUID(), QStringLiteral("foreign")}));
    EXPECT_EQ(stored.value(QStringLiteral("foreign")).toByteArray(), QByteArray("not an archive"));
    EXPECT_EQ(keysOf(Kind::ColumnSet, columns1->UUID()), (QStringList{"Title", other->MetaKey()}));
    EXPECT_EQ(keysOf(Kind::ColumnSet, columns2->UUID()), QStringList{"Artist"});
    EXPECT_EQ(keysOf(Kind::SortFieldSet, sorting->UUID()), QStringList{"Title"});
    const auto read = CBFolderGroupSet::storedSets(QStringLiteral("kPreferencesFolderGroupSets"));
    ASSERT_EQ(read.size(), 1u);
    // Five levels went in and two remain: byName, byMetaKey and byLabel are gone. The two adjacent
    // ones would catch a loop that skips the next level after erasing one, and byLabel goes
    // although its folder key is Genre.
    EXPECT_EQ(read[0]->folderKeys(), (QStringList{"Genre", "Other"}));

    // The track view's sets are another view's: untouched (read in that view, where the field's
    // levels still stand in the archive).
    const QByteArray trackArchive
        = defaults().dictionaryForKey(QStringLiteral("kPreferencesColumnsSet_8")).value(trackColumns->UUID()).toByteArray();
    // The archive is opened as a plain property list and not through the set class, so the check
    // sees the stored bytes of the column as they are.
    const QVariantList trackColumnsStored
        = CBPropertyList::fromXml(trackArchive).value_or(QVariant()).toMap().value(QStringLiteral("columns")).toList();
    ASSERT_EQ(trackColumnsStored.size(), 1);
    EXPECT_TRUE(trackColumnsStored.first().toByteArray().contains(metaKey.toUtf8()));
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("kPreferencesFolderGroupSets_1")).toByteArray().contains(metaKey.toUtf8()));
}

TEST_F(CBUserFieldRemovalTest, FolderGroupSetsThatDoNotReadBackAreKept)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList);
    auto set = std::make_unique<CBFolderGroupSet>();
    set->setSelectedFolders({CBFolderGroup::folderGroupWithKey(QStringLiteral("Mood"))});
    // The first entry is a proper set that holds the field, the second names a class that does not
    // exist. Writing back only what could be read would lose the second entry, so the whole value
    // has to stay byte for byte, field included.
    QVariantList archive{CBKeyedArchiver::archivedObject(set.get()),
                         QVariantMap{{QStringLiteral("$class"), QStringLiteral("CBNoSuchSetClass")}}};
    const QByteArray stored = CBPropertyList::toXml(archive);
    setDefault("kPreferencesFolderGroupSets", stored);
    delegate.removeUserDefinedField(mood);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("kPreferencesFolderGroupSets")).toByteArray(), stored);
}

// Keys that were absent must stay absent: even an empty list or dictionary written back would make
// the value valid and fail the test. The closing call with a null field has to return without
// crashing.
TEST_F(CBUserFieldRemovalTest, NothingStoredNothingWritten)
{
    CBUserDefinedField* mood = addField(QStringLiteral("Mood"), CBUserDefinedField::TypePickList);
    delegate.removeUserDefinedField(mood);
    for (const char* key : {"kPreferencesColumnsSet_1", "kPreferencesSortFieldSet_1", "kPreferencesFolderGroupSets"})
        EXPECT_FALSE(defaults().objectForKey(QLatin1String(key)).isValid()) << key;
    delegate.removeUserDefinedField(nullptr);
}

} // namespace
