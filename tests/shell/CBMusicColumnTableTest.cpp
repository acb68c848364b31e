#include "foundation/CBDocumentState.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBUserDefinedField.h"
#include "model/CBMusicModel.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

namespace {

// The music delegate with its column table built, in the view the test chooses.
class ColumnDelegate : public CBMusicApplicationDelegate
{
public:
    explicit ColumnDelegate(int treeType = 0)
        : treeType(treeType)
    {
        initTableColumnMetadata();
    }
    using CBMetadataRegistry::tableColumnTable;
    int currentTreeType() const override { return treeType; }
    int treeType;
};

// Every field, nil kept apart from empty.
std::string text(const _CBTableColumnMetadata& r)
{
    auto one = [](const QString& s) { return s.isNull() ? std::string("nil") : '"' + s.toStdString() + '"'; };
    return one(r.columnKey) + " " + one(r.columnHeader) + " " + one(r.columnCellClassname) + " "
           + one(r.columnBindingKeyPath) + " " + one(r.columnSortKeyPath) + " " + one(r.columnSortSelector) + " "
           + std::to_string(r.minWidth) + " " + std::to_string(r.maxWidth) + " " + one(r.valueTransformer) + " "
           + one(r.prefix) + " " + one(r.textTransformer) + " " + one(r.editableInList) + " "
           + one(r.editableAdditionalInfo);
}

// An open collection whose user fields the delegates of a test see, while it lives.
class Collection
{
public:
    Collection()
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(dir.filePath(QStringLiteral("Music_data")), &error))
            << error.toStdString();
        context = std::make_unique<CBManagedObjectContext>(coordinator);
        state = CBDocumentState::attach(context.get());
    }

    // Meta keys are "UDFxUDFx" and ten letters; these are fixed so the expectations read plainly.
    CBUserDefinedField* add(const char* letters, const char* name, int fieldType, const char* tableViewTypes)
    {
        return state->addUserDefinedField(QStringLiteral("UDFxUDFx") + QLatin1String(letters), QString::fromUtf8(name),
                                          fieldType, QString::fromLatin1(tableViewTypes), 0, context.get());
    }

    void open(ColumnDelegate& d) { d.setMainDocumentContext(context.get()); }

    QTemporaryDir dir;
    std::unique_ptr<CBManagedObjectContext> context;
    CBDocumentState* state = nullptr;
};

QStringList keys(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* key : list)
        result.append(QString::fromLatin1(key));
    return result;
}

} // namespace

TEST(CBMusicColumnTable, RowsAreTheProductsColumns)
{
    const ColumnDelegate d;
    // 169 rows, one key given twice ("Store").
    EXPECT_EQ(d.tableColumnTable().size(), 168);

    const _CBTableColumnMetadata expected[] = {
        {"Title", "Title", "NSTextFieldCell", "titleString", "titleForSorting", "alphaNumericCompare:", 10, 0, {}, {},
            {}, "Simple", {}},
        {"Artist", "Artist", "NSTextFieldCell", "inheritedArtist", "inheritedArtistSort", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, "MultipleCombo", "Artist,Artists,ArtistPerson"},
        {"Engineer", "Engineer", "NSTextFieldCell", "inheritedEngineer", "inheritedEngineerSort",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, "MultipleCombo", "Credit,Credits,CreditPerson,dfEngineer"},
        {"Rating", "My Rating", "CBLevelIndicatorCell", "MyRating", "MyRating", "compare:", 130, 130, {}, {}, {}, {},
            {}},
        // The track list's row replaces the album list's editable one.
        {"Store", "Store", "NSTextFieldCell", "Store.DisplayName", "Store.theSortName", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, {}, {}},
        {"MediaCondition", "Media Condition", "NSTextFieldCell", "MediaCondition.DisplayName",
            "MediaCondition.theSortName", "alphaNumericCompare:", 10, 0, {}, {}, {}, "combo", "Condition"},
        {"CurrentValue", "Current Value", "NSTextFieldCell", "CurrentValue", "CurrentValue", "compare:", 10, 0,
            "CBNumberCurrencyTransformer", {}, {}, "Increment", {}},
        {"LoanLoanedTo", "Loan.Loaned To", "NSTextFieldCell", "LastLoan.Loaner.DisplayName",
            "LastLoan.Loaner.theSortName", "caseInsensitiveCompare:", 60, 0, {}, {}, {}, {}, {}},
        {"LoanOverdue", "Loan.isOverdue", "NSTextFieldCell", "LastLoan.isOverdue", "LastLoan.isOverdue", "compare:", 60,
            0, "CBNumberBoolTransformer", {}, {}, {}, {}},
        {"ReleaseDate", "Release Date", "NSTextFieldCell", "releaseDateString", "releaseDateSortString",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, "Date", "ReleaseDay,ReleaseMonth,ReleaseYear"},
        {"ReleaseYear", "Release Year", "NSTextFieldCell", "ReleaseYear", "ReleaseYear", "alphaNumericCompare:", 10, 0,
            {}, {}, {}, "YearDate", {}},
        {"Rare", "Rare", "NSTextFieldCell", "Rare", "Rare", "compare:", 10, 0, "CBNumberBoolTransformer", {}, {},
            "Switch", {}},
        {"SubTitle", "SubTitle2", "NSTextFieldCell", "SubTitle", "SubTitle", "alphaNumericCompare:", 10, 0, {}, {}, {},
            "Simple", {}},
        {"DiscIndex", "Disc Index", "NSTextFieldCell", "discIndex", "discIndex", "compare:", 10, 0, {}, {}, {}, {}, {}},
        {"AlbumTags", "Tags", "NSTextFieldCell", "Album.tagsString", "Album.tagsStringSort", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"AlbumUserCredit1", "Album Credit 1", "NSTextFieldCell", "Album.userCredit1String",
            "Album.userCredit1StringSort", "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumCollectionStatus", "Collection Status", "NSTextFieldCell", "Album.CollectionStatus",
            "Album.CollectionStatus", "compare:", 10, 0, "CBNumberCollectionStatusTransformer", "Album ", {}, {}, {}},
        {"AlbumLoanDueDate", "Loan.Due Date", "NSTextFieldCell", "Album.LastLoan.dueDateString",
            "Album.LastLoan.dueDateSortString", "alphaNumericCompare:", 60, 0, {}, "Album ", {}, {}, {}},
        {"AlbumLive", "Live", "NSTextFieldCell", "Album.Live", "Album.Live", "alphaNumericCompare:", 10, 0, {},
            "Album ", {}, {}, {}},
        {"AlbumFormat", "Format", "NSTextFieldCell", "Album.Format.DisplayName", "Album.Format.theSortName",
            "alphaNumericCompare:", 10, 0, {}, "Album ", {}, {}, {}},
        {"AlbumTracks", "Tracks", "NSTextFieldCell", "Album.allTracks", "Album.allTracks", "alphaNumericCompare:", 10,
            0, {}, "Album ", {}, {}, {}},
        {"FolderDisplayName", "Displayname", "NSTextFieldCell", "folderDisplayName", "folderSortName",
            "alphaNumericCompare:", 10, 0, {}, {}, {}, {}, {}},
    };
    for (const _CBTableColumnMetadata& row : expected) {
        const _CBTableColumnMetadata found = d.tableColumnMetadataForKey(row.columnKey);
        // text() tells nil from empty, so equal texts are equal records.
        EXPECT_EQ(text(found), text(row));
    }

    // Whole-table rules: the "Album" columns of the track list, and the wider loan columns.
    int albumRows = 0;
    int loanRows = 0;
    for (const _CBTableColumnMetadata& row : d.tableColumnTable()) {
        if (row.prefix == QStringLiteral("Album ")) {
            ++albumRows;
            EXPECT_TRUE(row.columnBindingKeyPath.startsWith(QStringLiteral("Album."))) << text(row);
            EXPECT_TRUE(row.editableInList.isNull()) << text(row);
        }
        if (row.columnKey.startsWith(QStringLiteral("Loan")) || row.columnKey.startsWith(QStringLiteral("AlbumLoan"))) {
            ++loanRows;
            EXPECT_EQ(row.minWidth, 60) << text(row);
        }
        EXPECT_TRUE(row.textTransformer.isNull()) << text(row);
    }
    EXPECT_EQ(albumRows, 77);
    EXPECT_EQ(loanRows, 18);
}

TEST(CBMusicColumnTable, OfferedColumnsFollowTheView)
{
    struct Case
    {
        int treeType;
        int tableType;
        int count;
        const char* first;
        const char* last;
    };
    // The type asked for does not choose the list; the view does.
    const Case cases[] = {
        {0, 1, 80, "Artist", "RPM"},
        {0, 8, 80, "Artist", "RPM"},
        {1, 8, 119, "Artist", "AlbumRPM"},
        {1, 1, 119, "Artist", "AlbumRPM"},
    };
    for (const Case& c : cases) {
        const ColumnDelegate d(c.treeType);
        const QStringList keys = d.availableColumnsForTableType(c.tableType);
        ASSERT_EQ(keys.size(), c.count) << c.treeType << " " << c.tableType;
        EXPECT_EQ(keys.first(), QLatin1String(c.first));
        EXPECT_EQ(keys.last(), QLatin1String(c.last));
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "a key offered twice";
        // Every offered column has its row, but "freedbID", which only the field chooser shows.
        for (const QString& key : keys) {
            if (key != QStringLiteral("freedbID"))
                EXPECT_FALSE(CBTableColumnMetadataIsNull(d.tableColumnMetadataForKey(key))) << key.toStdString();
        }
    }
    const ColumnDelegate tracks(1);
    const QStringList keys = tracks.availableColumnsForTableType(8);
    EXPECT_EQ(keys.indexOf(QStringLiteral("AlbumArtist")), 44);
    EXPECT_TRUE(keys.contains(QStringLiteral("freedbID")));
    EXPECT_FALSE(keys.contains(QStringLiteral("AlbumOrigReleaseYear")));
    EXPECT_FALSE(keys.contains(QStringLiteral("AlbumTracks")));
    EXPECT_FALSE(ColumnDelegate(0).availableColumnsForTableType(1).contains(QStringLiteral("Position")));
}

// The user fields follow the product's keys: every field by its meta key, then, for the track
// list's type, the fields the album list shows again under "Album" + meta key.
TEST(CBMusicColumnTable, UserFieldsJoinTheOfferedColumns)
{
    Collection collection;
    collection.add("albumonlya", "Signed", 0, "1");
    collection.add("trackonlyb", "Mood", 0, "8");
    collection.add("bothlevels", "Source", 1, "1;8");
    // A field without table view types joins by its meta key only.
    collection.add("nolevelsxx", "Old", 0, "");

    struct Case
    {
        int treeType;
        int tableType;
        int productKeys;
        QStringList userKeys;
    };
    const QStringList plain = keys({"UDFxUDFxalbumonlya", "UDFxUDFxtrackonlyb", "UDFxUDFxbothlevels",
                                    "UDFxUDFxnolevelsxx"});
    const QStringList albumAgain = keys({"AlbumUDFxUDFxalbumonlya", "AlbumUDFxUDFxbothlevels"});
    const Case cases[] = {
        {1, 8, 119, plain + albumAgain},
        {0, 8, 80, plain + albumAgain}, // the list follows the view, the "Album" keys the type
        {0, 1, 80, plain},
        {1, 1, 119, plain},
        {1, 2, 119, plain},
    };
    for (const Case& c : cases) {
        ColumnDelegate d(c.treeType);
        collection.open(d);
        const QStringList offered = d.availableColumnsForTableType(c.tableType);
        ASSERT_EQ(offered.size(), c.productKeys + c.userKeys.size()) << c.treeType << " " << c.tableType;
        EXPECT_EQ(offered.mid(c.productKeys), c.userKeys) << c.treeType << " " << c.tableType;
        // Every offered user-field key has its record.
        for (const QString& key : c.userKeys)
            EXPECT_FALSE(CBTableColumnMetadataIsNull(d.tableColumnMetadataForKey(key))) << key.toStdString();
    }

    // The user fields are read on every request: a field taken out is gone at the next one.
    ColumnDelegate tracks(1);
    collection.open(tracks);
    CBUserDefinedField* both = collection.state->findUserDefinedFieldByMetaKey(QStringLiteral("UDFxUDFxbothlevels"));
    ASSERT_TRUE(both);
    collection.state->removeUserDefinedField(both);
    EXPECT_EQ(tracks.addUserDefinedFieldsToColumnsCollectibles(keys({"Title"}), 8),
              keys({"Title", "UDFxUDFxalbumonlya", "UDFxUDFxtrackonlyb", "UDFxUDFxnolevelsxx",
                    "AlbumUDFxUDFxalbumonlya"}));

    // With no collection open only the product's keys are offered.
    ColumnDelegate closed(1);
    EXPECT_EQ(closed.addUserDefinedFieldsToColumnsCollectibles(keys({"Title"}), 8), keys({"Title"}));
}

// "Album" + meta key is the album's field seen from a track: the field's own record, relabelled
// and bound through the track's album, and never edited in the track list.
TEST(CBMusicColumnTable, AlbumUserFieldRecord)
{
    Collection collection;
    collection.add("signedbyxx", "Signed by", 0, "1");
    ColumnDelegate d(1);
    collection.open(d);

    const _CBTableColumnMetadata own = d.tableColumnMetadataForKey(QStringLiteral("UDFxUDFxsignedbyxx"));
    ASSERT_FALSE(CBTableColumnMetadataIsNull(own));
    ASSERT_FALSE(own.editableInList.isNull()) << "a text field is edited in the album list";

    _CBTableColumnMetadata expected = own;
    expected.columnKey = QStringLiteral("AlbumUDFxUDFxsignedbyxx");
    expected.columnHeader = QStringLiteral("Album Signed by");
    expected.columnBindingKeyPath = QStringLiteral("Album UDFxUDFxsignedbyxxxUDFxstring");
    expected.columnSortKeyPath = QStringLiteral("Album UDFxUDFxsignedbyxxxUDFxsortString");
    expected.editableInList = QString();
    EXPECT_EQ(text(d.tableColumnMetadataForKey(QStringLiteral("AlbumUDFxUDFxsignedbyxx"))), text(expected));

    // Keys the user-field step does not take: as the base answers them.
    const struct
    {
        const char* key;
        bool answered;
    } others[] = {
        {"AlbumGenre", true},                 // a table row with the "Album" prefix
        {"AlbumUDFxUDFxdeletedxxx", false},   // a field since deleted: skipped by the list
        {"albumUDFxUDFxsignedbyxx", false},   // the prefix is compared exactly
        {"Album UDFxUDFxsignedbyxx", false},  // a binding path, not a column key
        {"UDFxUDFxsignedbyxx", true},
    };
    for (const auto& c : others) {
        const QString key = QString::fromLatin1(c.key);
        const _CBTableColumnMetadata found = d.tableColumnMetadataForKey(key);
        EXPECT_EQ(!CBTableColumnMetadataIsNull(found), c.answered) << c.key;
        if (c.answered)
            EXPECT_EQ(text(found), text(d.CBApplicationDelegate::tableColumnMetadataForKey(key))) << c.key;
    }
    const _CBTableColumnMetadata genre = d.tableColumnMetadataForKey(QStringLiteral("AlbumGenre"));
    EXPECT_EQ(genre.columnHeader, QStringLiteral("Genre"));
    EXPECT_EQ(genre.prefix, QStringLiteral("Album "));
}

TEST(CBMusicColumnTable, PreferenceKeysFollowTheView)
{
    struct Case
    {
        int treeType;
        const char* columns;
        const char* currentColumns;
        const char* sortFields;
        const char* currentSortFields;
        const char* folderGroups;
    };
    const Case cases[] = {
        {0, "kPreferencesColumnsSet_1", "kPreferencesCurrentColumnSet_1", "kPreferencesSortFieldSet_1",
            "kPreferencesCurrentSortFieldSet_1", "kPreferencesFolderGroupSets"},
        {1, "kPreferencesColumnsSet_8", "kPreferencesCurrentColumnSet_8", "kPreferencesSortFieldSet_8",
            "kPreferencesCurrentSortFieldSet_8", "kPreferencesFolderGroupSets_1"},
        // Any other view keeps the track list's sets; its folder groupings are its own.
        {2, "kPreferencesColumnsSet_8", "kPreferencesCurrentColumnSet_8", "kPreferencesSortFieldSet_8",
            "kPreferencesCurrentSortFieldSet_8", "kPreferencesFolderGroupSets_2"},
    };
    for (const Case& c : cases) {
        const ColumnDelegate d(c.treeType);
        const CBApplicationDelegate& asBase = d;
        EXPECT_EQ(asBase.preferencesColumnsSet().toStdString(), c.columns);
        EXPECT_EQ(asBase.preferencesCurrentColumnSet().toStdString(), c.currentColumns);
        EXPECT_EQ(asBase.preferencesSortFieldSet().toStdString(), c.sortFields);
        EXPECT_EQ(asBase.preferencesCurrentSortFieldSet().toStdString(), c.currentSortFields);
        EXPECT_EQ(asBase.preferencesFolderGroupSets().toStdString(), c.folderGroups);

        // The generic delegate has one view: the album forms whatever the tree type.
        EXPECT_EQ(d.CBApplicationDelegate::preferencesColumnsSet().toStdString(), "kPreferencesColumnsSet_1");
        EXPECT_EQ(d.CBApplicationDelegate::preferencesCurrentColumnSet().toStdString(),
                  "kPreferencesCurrentColumnSet_1");
        EXPECT_EQ(d.CBApplicationDelegate::preferencesSortFieldSet().toStdString(), "kPreferencesSortFieldSet_1");
        EXPECT_EQ(d.CBApplicationDelegate::preferencesCurrentSortFieldSet().toStdString(),
                  "kPreferencesCurrentSortFieldSet_1");
        EXPECT_EQ(d.CBApplicationDelegate::preferencesFolderGroupSets().toStdString(), "kPreferencesFolderGroupSets");
    }
}
