#include "foundation/CBMetadataTypes.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <gtest/gtest.h>

#include <QSet>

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
