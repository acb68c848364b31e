// The column and folder sets the program's defaults seed: identifiers in the form every other
// identifier takes, and a user's preferences that still hold the form earlier versions seeded.

#include "CBMainWindowFixture.h"

#include "mainwindow/CBFolderGroupSet.h"
#include "mainwindow/CBTableColumnSet.h"
#include "platform/CBPropertyList.h"

#include <QRegularExpression>

namespace {

const QString kColumnSets = QStringLiteral("kPreferencesColumnsSet_1");
const QString kCurrentColumnSet = QStringLiteral("kPreferencesCurrentColumnSet_1");
const QString kCurrentFolderSet = QStringLiteral("kPreferencesCurrentFolderSet_0");
// As earlier versions seeded them.
const QString kOlderColumnSetUUID = QStringLiteral("5C0E1A4B-7D2F-4E11-9B3A-6F8D2C1E0A01");
const QString kOlderFolderSetUUID = QStringLiteral("5C0E1A4B-7D2F-4E11-9B3A-6F8D2C1E0A02");

class CBSeedSetIdentifiersTest : public CBMainWindowFixture
{
protected:
    // The seeded column set stored again under the older UUID, as a user's own copy of it.
    void storeOlderColumnSets()
    {
        const QVariantMap seeded = defaults().dictionaryForKey(kColumnSets);
        ASSERT_EQ(seeded.size(), 1);
        auto set = CBTableColumnSet::fromData(seeded.first().toByteArray(), CBTableColumnSet::Kind::ColumnSet);
        ASSERT_TRUE(set);
        set->setUUID(kOlderColumnSetUUID);
        defaults().setObject(QVariantMap{{kOlderColumnSetUUID, set->archivedData()}}, kColumnSets);
    }

    void storeOlderFolderSets()
    {
        const QString key = CBFolderGroupSet::preferenceKeyForTreeType(0);
        auto sets = CBFolderGroupSet::storedSets(key, nullptr);
        ASSERT_EQ(sets.size(), 1u);
        sets.front()->setUUID(kOlderFolderSetUUID);
        CBFolderGroupSet::storeSets(sets, key, nullptr);
    }
};

// Every identifier the defaults seed is 32 lower-case hexadecimal characters: the current sets,
// the key of the column set and the UUIDs inside both archives.
TEST_F(CBSeedSetIdentifiersTest, TheDefaultsSeedIdentifiersOfThe32CharacterForm)
{
    const std::optional<QVariant> bundled = CBPropertyList::readFile(QStringLiteral(":/resources/Defaults.plist"));
    ASSERT_TRUE(bundled);
    const QVariantMap seeds = bundled->toMap();
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QStringList identifiers{seeds.value(kCurrentColumnSet).toString(), seeds.value(kCurrentFolderSet).toString()};
    const QVariantMap columnSets = seeds.value(kColumnSets).toMap();
    for (auto it = columnSets.cbegin(); it != columnSets.cend(); ++it) {
        identifiers.append(it.key());
        auto set = CBTableColumnSet::fromData(it.value().toByteArray(), CBTableColumnSet::Kind::ColumnSet);
        ASSERT_TRUE(set);
        identifiers.append(set->UUID());
    }
    for (const auto& set : CBFolderGroupSet::storedSets(CBFolderGroupSet::preferenceKeyForTreeType(0), nullptr))
        identifiers.append(set->UUID());
    ASSERT_EQ(identifiers.size(), 5);
    for (const QString& identifier : identifiers)
        EXPECT_TRUE(form.match(identifier).hasMatch()) << identifier.toStdString();
    EXPECT_EQ(identifiers.at(0), identifiers.at(2));
    EXPECT_EQ(identifiers.at(0), identifiers.at(3));
    EXPECT_EQ(identifiers.at(1), identifiers.at(4));
}

// A collection whose preferences hold the older UUIDs, as the current sets, as the stored sets or
// as both, opens with the seeded columns and folders as before; what is stored stays as it was.
TEST_F(CBSeedSetIdentifiersTest, PreferencesHoldingTheOlderFormStillFindTheirSets)
{
    enum Held { CurrentOnly, SetsOnly, Both };
    const struct
    {
        const char* name;
        Held held;
    } cases[] = {{"current sets in the older form", CurrentOnly},
                 {"stored sets in the older form", SetsOnly},
                 {"both in the older form", Both}};
    const QStringList seededColumns{QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("ReleaseYear"),
                                    QStringLiteral("Format"), QStringLiteral("Rating")};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& key : {kColumnSets, kCurrentColumnSet, kCurrentFolderSet, CBFolderGroupSet::preferenceKeyForTreeType(0)})
            defaults().removeObjectForKey(key);
        if (c.held != SetsOnly) {
            defaults().setObject(kOlderColumnSetUUID, kCurrentColumnSet);
            defaults().setObject(kOlderFolderSetUUID, kCurrentFolderSet);
        }
        if (c.held != CurrentOnly) {
            storeOlderColumnSets();
            storeOlderFolderSets();
        }
        const QVariant storedCurrentColumns = defaults().objectForKey(kCurrentColumnSet);
        const QVariant storedCurrentFolders = defaults().objectForKey(kCurrentFolderSet);

        CBDocument* document = open(makeCollection(QStringLiteral("Older%1.qdbx").arg(++n)));
        ASSERT_TRUE(document);
        CBLayoutWindowControllerMusic* window = windowOf(document);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->listColumnKeys(), seededColumns);
        const CBFolderGroupSet* folders = window->getCurrentFolderGroup();
        ASSERT_TRUE(folders);
        EXPECT_EQ(folders->folderSetName(), QStringLiteral("Genre"));
        EXPECT_EQ(window->getCurrentFolderStructure(), QStringList{QStringLiteral("Genre")});
        document->close();

        EXPECT_EQ(defaults().objectForKey(kCurrentColumnSet), storedCurrentColumns);
        EXPECT_EQ(defaults().objectForKey(kCurrentFolderSet), storedCurrentFolders);
    }
}

} // namespace
