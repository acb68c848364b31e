#include "foundation/CBMetadataRegistry.h"

#include <gtest/gtest.h>

#include <QMap>
#include <functional>

namespace {

const _CBTransientMetadata kTransients[] = {
    {"CBAlbum", "conditionString", "Condition", "CBLookupItemMusic", "Condition", false, nullptr},
    {"CBAlbum", "formatString", "Format", "CBLookupItemMusic", "Format", false, nullptr},
    {"CBTrack", "artistString", "Artists", "CBArtist", "ArtistPerson", true, "saveArtistString"},
};

const _CBProxyMetadata kProxies[] = {
    {"Genre", "Genre", "DisplayName", "CBAlbumProxyGenre", "genresProxy"},
    {"Genre", "GenreMultipleEdit", "DisplayName", "CBAlbumProxyGenreMultipleEdit", "genresProxyMultipleEdit"},
};

const _CBFolderMetadata kFolders[] = {
    {"Genre", "CBLookupItemMusic", "Genre", "DisplayName", "theSortName", "Genres", "Albums", "Genres.@count == 0",
     "Main", nullptr, nullptr, "dfGenre", nullptr, false, "Genre", nullptr, "addGenre:"},
    {"Box Set", "CBBoxset", "Boxset", "DisplayName", "theSortName", "Boxset", "Albums", "Boxset == nil", "Details",
     nullptr, nullptr, "dfBoxSet", nullptr, false, "Boxset", nullptr, nullptr},
};

const _CBTableColumnMetadata kColumns[] = {
    {"Artist", "Artist", "NSTextFieldCell", "inheritedArtist", "inheritedArtistSort", "alphaNumericCompare:", 10, 0,
     nullptr, nullptr, nullptr, "combo", "Artist,Artists,ArtistPerson"},
    {"Title", "Title", "NSTextFieldCell", "Title", "TitleSort", "alphaNumericCompare:", 10, 0, nullptr, nullptr,
     nullptr, "Simple", nullptr},
    // A key without a record key cannot be stored.
    {nullptr, "Orphan", "NSTextFieldCell", "orphan", "orphanSort", "compare:", 10, 0, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    // The later row of one key wins.
    {"Title", "Album Title", "NSTextFieldCell", "Title", "theTitleSort", "alphaNumericCompare:", 10, 0, nullptr,
     nullptr, nullptr, "Simple", nullptr},
};

const _CBXMLParsingMetadata kParsingRows[] = {
    {"addTitle", "title", false, "title", "setTitle:", "Title", nullptr, nullptr, nullptr, false},
};

const _CBLookupExportMetadata kLookupExports[] = {
    {"Genre", "Genre", "genres", "genre", "toXML:", nullptr},
};

const _CBCollectibleExportMetadata kCollectibleExports[] = {
    {"Discs", "Rank", "discs", "disc", "toXML:"},
    {"UPC", nullptr, nullptr, "upc", nullptr},
};

const _CBSyncItemMetadata kSyncItems[] = {
    {"Title", "Title", "setTitle:", "title"},
};

const _CBXMLImportImageMetadata kImportImages[] = {
    {"Front", "coverFront", 1},
    {"Back", "coverBack", 2},
};

const _CBEditLookupMetadata kEditLookups[] = {
    {"Artist", 10, {"Artist.Album"}, {"addArtist:"}, "Artist", {"Album", "Disc"}, nullptr, "ArtistPerson",
     "CBArtistPerson", "Main", "dfArtist", {"Artist.Album"}},
    {"Genre", 1, {"Albums"}, {"addCollectibles:"}, nullptr, {"Album"}, nullptr, "Genre", "CBLookupItemMusic", "Main",
     "dfGenre", {"Albums"}},
};

const _CBFieldDefaultMetadata kFieldDefaults[] = {
    {"kFieldDefaultFormat", "Format", "setFormat:", "Format"},
};

// A user field the open collection defines, as the fixture's user-field answers see it.
struct UserField
{
    QString metaKey;
    QString fieldName;
    int fieldType; // 0 text, 1 pick list, 6 check list
};

// A registry filled with small tables through its hooks; the user-field answers come from
// `userFields`.
class FixtureRegistry : public CBMetadataRegistry
{
public:
    using CBMetadataRegistry::initCollectibleExportMetadata;
    using CBMetadataRegistry::initEditLookupMetadata;
    using CBMetadataRegistry::initFieldDefaultMetadata;
    using CBMetadataRegistry::initFolderMetadata;
    using CBMetadataRegistry::initLookupExportMetadata;
    using CBMetadataRegistry::initProxyMetadata;
    using CBMetadataRegistry::initSyncItemMetadata;
    using CBMetadataRegistry::initTableColumnMetadata;
    using CBMetadataRegistry::initTransientMetadata;
    using CBMetadataRegistry::initXMLImportImageMetadata;
    using CBMetadataRegistry::initXMLParsingMetadata;

    QList<UserField> userFields;
    QStringList hookOrder;

    void initTransientMetadata() override { hookOrder << "transient"; initTransientMetadata(kTransients, 3); }
    void initProxyMetadata() override { hookOrder << "proxy"; initProxyMetadata(kProxies, 2); }
    void initFolderMetadata() override { hookOrder << "folder"; initFolderMetadata(kFolders, 2); }
    void initTableColumnMetadata() override { hookOrder << "column"; initTableColumnMetadata(kColumns, 4); }
    void initXMLParsingMetadata() override { hookOrder << "parsing"; initXMLParsingMetadata(kParsingRows, 1); }
    void initLookupExportMetadata() override { hookOrder << "lookupExport"; initLookupExportMetadata(kLookupExports, 1); }
    void initCollectibleExportMetadata() override
    {
        hookOrder << "collectibleExport";
        initCollectibleExportMetadata(kCollectibleExports, 2);
    }
    void initSyncItemMetadata() override { hookOrder << "syncItem"; initSyncItemMetadata(kSyncItems, 1); }
    void initXMLImportImageMetadata() override { hookOrder << "importImage"; initXMLImportImageMetadata(kImportImages, 2); }
    void initEditLookupMetadata() override { hookOrder << "editLookup"; initEditLookupMetadata(kEditLookups, 2); }
    void initFieldDefaultMetadata() override { hookOrder << "fieldDefault"; initFieldDefaultMetadata(kFieldDefaults, 1); }
    void initUpdateFilesMetadata() override { hookOrder << "updateFiles"; CBMetadataRegistry::initUpdateFilesMetadata(); }
    void initUpdateFilesColumnMetadata() override
    {
        hookOrder << "updateFilesColumn";
        CBMetadataRegistry::initUpdateFilesColumnMetadata();
    }

    QString fieldNameFilePath() const override { return {}; }

protected:
    const UserField* byMetaKey(const QString& metaKey) const
    {
        for (const UserField& field : userFields) {
            if (field.metaKey == metaKey)
                return &field;
        }
        return nullptr;
    }
    static _CBTableColumnMetadata columnOf(const UserField& field)
    {
        _CBTableColumnMetadata r;
        r.columnKey = field.metaKey;
        r.columnHeader = field.fieldName;
        r.columnBindingKeyPath = userFieldStringKeyPath(field.metaKey);
        r.columnSortKeyPath = userFieldSortStringKeyPath(field.metaKey);
        r.editableInList = field.fieldType == 1 ? comboString() : simpleString();
        return r;
    }
    static _CBFolderMetadata folderOf(const UserField& field)
    {
        if (field.fieldType != 1 && field.fieldType != 6)
            return CBFolderMetadataNull;
        _CBFolderMetadata r;
        r.displayName = field.fieldName;
        r.lookupItemsKeyPath = userFieldItemsKeyPath(field.metaKey);
        r.metadataKey = userFieldMetaDataKey(field.metaKey);
        r.categoryName = "User Defined";
        return r;
    }

    std::optional<_CBTableColumnMetadata> userFieldColumnMetadata(const QString& metaKey) const override
    {
        const UserField* field = byMetaKey(metaKey);
        return field ? std::optional(columnOf(*field)) : std::nullopt;
    }
    std::optional<_CBFolderMetadata> userFieldFolderMetadata(const QString& metaKey) const override
    {
        const UserField* field = byMetaKey(metaKey);
        return field ? std::optional(folderOf(*field)) : std::nullopt;
    }
    std::optional<_CBFolderMetadata> userFieldFolderMetadataForFieldName(const QString& fieldName) const override
    {
        for (const UserField& field : userFields) {
            if (field.fieldName == fieldName)
                return folderOf(field);
        }
        return std::nullopt;
    }
    std::optional<_CBEditLookupMetadata> userFieldEditLookupMetadata(const QString& metaKey) const override
    {
        const UserField* field = byMetaKey(metaKey);
        if (!field)
            return std::nullopt;
        _CBEditLookupMetadata r;
        r.displayName = field->metaKey;
        r.editorType = 5;
        r.entityName = "UserDefinedLookupItem";
        r.metadataKey = userFieldMetaDataKey(field->metaKey);
        return r;
    }
    std::optional<QString> userFieldName(const QString& metaKey) const override
    {
        const UserField* field = byMetaKey(metaKey);
        return field ? std::optional(field->fieldName) : std::nullopt;
    }
    QStringList userFieldPickListNames() const override
    {
        QStringList names;
        for (const UserField& field : userFields) {
            if (field.fieldType == 1 || field.fieldType == 6)
                names << field.fieldName;
        }
        return names;
    }
    QStringList userFieldPickListMetaKeys() const override
    {
        QStringList keys;
        for (const UserField& field : userFields) {
            if (field.fieldType == 1 || field.fieldType == 6)
                keys << field.metaKey;
        }
        return keys;
    }
};

// Only what the base needs to exist.
class BareRegistry : public CBMetadataRegistry
{
public:
    QString fieldNameFilePath() const override { return {}; }
};

const QString kPickListKey = QStringLiteral("UDFxUDFxabcdefghij");
const QString kTextKey = QStringLiteral("UDFxUDFxklmnopqrst");

class CBMetadataRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registry.userFields = {{kPickListKey, "Mood", 1}, {kTextKey, "Genre", 0}};
        registry.registerMetadata();
    }
    FixtureRegistry registry;
};

} // namespace

TEST_F(CBMetadataRegistryTest, HooksRunOnceEachInStartUpOrder)
{
    EXPECT_EQ(registry.hookOrder,
              QStringList({"transient", "proxy", "folder", "column", "parsing", "lookupExport", "collectibleExport",
                           "syncItem", "importImage", "editLookup", "fieldDefault", "updateFiles",
                           "updateFilesColumn"}));
}

TEST_F(CBMetadataRegistryTest, EveryLookUpMissesWithTheAllEmptyRecord)
{
    const QString missing = QStringLiteral("NoSuchKey");
    EXPECT_TRUE(CBProxyMetadataIsNull(registry.proxyMetadataForKey(missing)));
    EXPECT_TRUE(CBTransientMetadataIsNull(registry.transientMetadataForObject(QStringLiteral("CBAlbum"), missing)));
    EXPECT_TRUE(CBTransientMetadataIsNull(registry.transientMetadataForObject(missing, QStringLiteral("conditionString"))));
    EXPECT_TRUE(CBTransientMetadataIsNull(registry.transientMetadataForObject(static_cast<CBObject*>(nullptr), missing)));
    EXPECT_TRUE(CBFolderMetadataIsNull(registry.folderMetadataForKey(missing)));
    EXPECT_TRUE(CBFolderMetadataIsNull(registry.folderMetadataForMetaKey(missing)));
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registry.tableColumnMetadataForKey(missing)));
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registry.tableColumnMetadataForSortKey(missing)));
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(registry.xmlParsingMetadataForKey(missing)));
    EXPECT_TRUE(CBFieldDefaultMetadataIsNull(registry.fieldDefaultMetadataForKey(missing)));
    EXPECT_TRUE(CBUpdateFilesMetadataIsNull(registry.updateFilesMetadataForKey(missing)));
    EXPECT_TRUE(CBUpdateFilesColumnMetadataIsNull(registry.updateFilesColumnMetadataForKey(missing)));
    EXPECT_TRUE(CBLookupExportMetadataIsNull(registry.lookupExportMetadataForIdentifier(missing)));
    EXPECT_TRUE(CBCollectibleExportMetadataIsNull(registry.collectibleExportMetadataForKey(missing)));
    EXPECT_TRUE(CBSyncItemMetadataIsNull(registry.syncItemMetadataForKey(missing)));
    EXPECT_TRUE(CBXMLImportImageMetadataIsNull(registry.xmlImportImageMetadataForKey(missing)));
    EXPECT_TRUE(CBEditLookupMetadataIsNull(registry.editLookupItemMetadataForKey(missing)));
    EXPECT_TRUE(CBEditLookupMetadataIsNull(registry.editLookupItemMetadataForMetadataKey(missing)));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForKey(missing)));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForFieldName(missing)));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForColumnKey(missing)));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(registry.fieldNameMetadataForMetaDataKey(missing)));
    // The update-files hooks of the base register nothing: the tables stay absent.
    EXPECT_TRUE(registry.updateFilesMetadataKeys().isEmpty());
    EXPECT_TRUE(registry.updateFilesColumnMetadata().isEmpty());
}

TEST_F(CBMetadataRegistryTest, LookUpsAnswerCopiesThatCannotChangeTheTable)
{
    _CBTableColumnMetadata column = registry.tableColumnMetadataForKey(QStringLiteral("Artist"));
    column.columnHeader = QStringLiteral("Changed");
    column.minWidth = 99;
    EXPECT_EQ(registry.tableColumnMetadataForKey(QStringLiteral("Artist")).columnHeader, QStringLiteral("Artist"));
    EXPECT_EQ(registry.tableColumnMetadataForKey(QStringLiteral("Artist")).minWidth, 10);

    _CBEditLookupMetadata lookup = registry.editLookupItemMetadataForKey(QStringLiteral("Artist"));
    lookup.itemKeyPaths.append(QStringLiteral("Track"));
    EXPECT_EQ(registry.editLookupItemMetadataForKey(QStringLiteral("Artist")).itemKeyPaths,
              QStringList({"Album", "Disc"}));

    _CBTransientMetadata transient = registry.transientMetadataForObject(QStringLiteral("CBAlbum"),
                                                                        QStringLiteral("conditionString"));
    transient.entityName = QStringLiteral("Changed");
    EXPECT_EQ(registry.transientMetadataForObject(QStringLiteral("CBAlbum"), QStringLiteral("conditionString")).entityName,
              QStringLiteral("Condition"));

    // The table keeps its own copy of the array it was built from.
    _CBSyncItemMetadata source[] = {{"Title", "Title", "setTitle:", "title"}};
    registry.initSyncItemMetadata(source, 1);
    source[0].xmlTag = QStringLiteral("changed");
    EXPECT_EQ(registry.syncItemMetadataForKey(QStringLiteral("Title")).xmlTag, QStringLiteral("title"));
}

TEST_F(CBMetadataRegistryTest, TablesAreKeyedAsTheirRecordsSay)
{
    // Proxy records go by their second field.
    EXPECT_EQ(registry.proxyMetadataForKey(QStringLiteral("GenreMultipleEdit")).proxyClassName,
              QStringLiteral("CBAlbumProxyGenreMultipleEdit"));
    EXPECT_EQ(registry.proxyDictionaryCapacity(), 2);
    // Transients go by owner class, then key: a key of another owner is a miss.
    EXPECT_EQ(registry.transientMetadataForObject(QStringLiteral("CBTrack"), QStringLiteral("artistString")).saveSelectorName,
              QStringLiteral("saveArtistString"));
    EXPECT_TRUE(CBTransientMetadataIsNull(
        registry.transientMetadataForObject(QStringLiteral("CBAlbum"), QStringLiteral("artistString"))));
    // The later row of a key wins; a row without its key is not stored.
    EXPECT_EQ(registry.tableColumnMetadataForKey(QStringLiteral("Title")).columnHeader, QStringLiteral("Album Title"));
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registry.tableColumnMetadataForSortKey(QStringLiteral("orphanSort"))));
    EXPECT_EQ(registry.xmlImportImageTypes(), QStringList({"Back", "Front"}));
    EXPECT_EQ(registry.collectibleExportMetadata().size(), 2);
    EXPECT_EQ(registry.fieldDefaultMetadata(), QStringList({"kFieldDefaultFormat"}));
    EXPECT_EQ(registry.editLookupItems(), QStringList({"Artist", "Genre"}));

    // Building again replaces the table.
    const _CBProxyMetadata replacement[] = {{"Studio", "Studio", "DisplayName", "CBAlbumProxyStudio", "studiosProxy"}};
    registry.initProxyMetadata(replacement, 1);
    EXPECT_TRUE(CBProxyMetadataIsNull(registry.proxyMetadataForKey(QStringLiteral("Genre"))));
    EXPECT_EQ(registry.proxyDictionaryCapacity(), 1);
}

TEST_F(CBMetadataRegistryTest, AddingAColumnRefusesEmptyRecordsAndReplacesByKey)
{
    _CBTableColumnMetadata onlyWidth;
    onlyWidth.minWidth = 10;
    registry.addColumnMetaData(&onlyWidth);
    registry.addColumnMetaData(nullptr);
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registry.tableColumnMetadataForKey(QString())));

    _CBTableColumnMetadata rating = {"MyRating", "Rating", "CBRatingCell", "MyRating", "MyRating", "compare:", 60, 80,
                                     nullptr, nullptr, nullptr, nullptr, nullptr};
    registry.addColumnMetaData(&rating);
    EXPECT_EQ(registry.tableColumnMetadataForKey(QStringLiteral("MyRating")).columnCellClassname,
              QStringLiteral("CBRatingCell"));
    rating.columnHeader = QStringLiteral("Stars");
    registry.addColumnMetaData(&rating);
    EXPECT_EQ(registry.tableColumnMetadataForKey(QStringLiteral("MyRating")).columnHeader, QStringLiteral("Stars"));
    EXPECT_EQ(registry.tableColumnMetadataForKey(QStringLiteral("Artist")).columnHeader, QStringLiteral("Artist"));
}

TEST_F(CBMetadataRegistryTest, SearchesByOtherFields)
{
    EXPECT_EQ(registry.tableColumnMetadataForSortKey(QStringLiteral("inheritedArtistSort")).columnKey,
              QStringLiteral("Artist"));
    EXPECT_EQ(registry.folderMetadataForMetaKey(QStringLiteral("dfBoxSet")).displayName, QStringLiteral("Box Set"));
    EXPECT_TRUE(CBFolderMetadataIsNull(registry.folderMetadataForMetaKey(QStringLiteral("dfboxset"))));
    EXPECT_EQ(registry.editLookupItemMetadataForMetadataKey(QStringLiteral("dfArtist")).displayName,
              QStringLiteral("Artist"));
    // No record has the meta key: the last try goes by display name.
    EXPECT_EQ(registry.editLookupItemMetadataForMetadataKey(QStringLiteral("Genre")).metadataKey,
              QStringLiteral("dfGenre"));
}

TEST_F(CBMetadataRegistryTest, UserFieldKeysAreAnsweredFromTheUserFields)
{
    // Column by meta key, and by the sort key form.
    EXPECT_EQ(registry.tableColumnMetadataForKey(kPickListKey).columnHeader, QStringLiteral("Mood"));
    EXPECT_EQ(registry.tableColumnMetadataForSortKey(CBMetadataRegistry::userFieldSortStringKeyPath(kPickListKey)).columnKey,
              kPickListKey);
    // A sort key form of an unknown field searches the table with the whole key.
    EXPECT_TRUE(CBTableColumnMetadataIsNull(
        registry.tableColumnMetadataForSortKey(QStringLiteral("UDFxUDFxzzzzzzzzzzxUDFxsortString"))));
    // An unknown user-field key misses like any other key.
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registry.tableColumnMetadataForKey(QStringLiteral("UDFxUDFxzzzzzzzzzz"))));

    // Folders: by meta key, by field name; a text field named like a product folder hides it.
    EXPECT_EQ(registry.folderMetadataForKey(kPickListKey).displayName, QStringLiteral("Mood"));
    EXPECT_EQ(registry.folderMetadataForKey(QStringLiteral("Mood")).metadataKey,
              CBMetadataRegistry::userFieldMetaDataKey(kPickListKey));
    EXPECT_TRUE(CBFolderMetadataIsNull(registry.folderMetadataForKey(QStringLiteral("Genre"))));
    EXPECT_EQ(registry.folderMetadataForKey(QStringLiteral("Box Set")).entityName, QStringLiteral("Boxset"));
    EXPECT_EQ(registry.folderMetadataForMetaKey(kPickListKey).displayName, QStringLiteral("Mood"));

    // Edit lookups: by meta key, and by the field meta key form "df…".
    EXPECT_EQ(registry.editLookupItemMetadataForKey(kPickListKey).editorType, 5);
    EXPECT_EQ(registry.editLookupItemMetadataForMetadataKey(CBMetadataRegistry::userFieldMetaDataKey(kPickListKey))
                  .displayName,
              kPickListKey);
    EXPECT_EQ(registry.lookupItemFieldNameFromUDF(CBMetadataRegistry::userFieldMetaDataKey(kPickListKey)),
              QStringLiteral("Mood"));
    EXPECT_EQ(registry.lookupItemFieldNameFromUDF(QStringLiteral("dfGenre")), QStringLiteral("dfGenre"));
    EXPECT_EQ(registry.lookupItemFieldNameFromUDF(QStringLiteral("dfUDFxUDFxzzzzzzzzzz")),
              QStringLiteral("dfUDFxUDFxzzzzzzzzzz"));

    // Key lists: only pick-list and check-list fields join the folders.
    EXPECT_EQ(registry.availableFolders(), QStringList({"Box Set", "Genre", "Mood"}));
    EXPECT_EQ(registry.availableFolderMetaKeys(), QStringList({kPickListKey, "dfBoxSet", "dfGenre"}));
    EXPECT_EQ(registry.udfEditLookupItems(), QStringList({kPickListKey}));
}

TEST(CBMetadataRegistryKeys, UserFieldKeyFormsAndEditorKinds)
{
    const QString metaKey = QStringLiteral("UDFxUDFxabcdefghij");
    EXPECT_TRUE(CBMetadataRegistry::isUserFieldKey(metaKey));
    EXPECT_FALSE(CBMetadataRegistry::isUserFieldKey(QStringLiteral("UDFxudfxabcdefghij")));
    const QMap<QString, QString> forms = {
        {CBMetadataRegistry::userFieldStringKeyPath(metaKey), "UDFxUDFxabcdefghijxUDFxstring"},
        {CBMetadataRegistry::userFieldSortStringKeyPath(metaKey), "UDFxUDFxabcdefghijxUDFxsortString"},
        {CBMetadataRegistry::userFieldItemsKeyPath(metaKey), "UDFItemsxUDFxUDFxUDFxabcdefghij"},
        {CBMetadataRegistry::userFieldMetaDataKey(metaKey), "dfUDFxUDFxabcdefghij"},
        {CBMetadataRegistry::notEmptyString(), "notEmpty"},
        {CBMetadataRegistry::simpleString(), "Simple"},
        {CBMetadataRegistry::yearDateString(), "YearDate"},
        {CBMetadataRegistry::dateString(), "Date"},
        {CBMetadataRegistry::numericString(), "Increment"},
        {CBMetadataRegistry::decimalString(), "Decimal"},
        {CBMetadataRegistry::switchString(), "Switch"},
        {CBMetadataRegistry::multipleComboString(), "MultipleCombo"},
        {CBMetadataRegistry::comboString(), "combo"},
        {CBMetadataRegistry::comboPersonString(), "comboPerson"},
    };
    for (auto it = forms.begin(); it != forms.end(); ++it)
        EXPECT_EQ(it.key(), it.value());
}

TEST(CBMetadataRegistryAbstract, BaseHooksRaiseAbstractMethodNamingTheOperation)
{
    BareRegistry registry;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"initTransientMetadata", [&] { registry.initTransientMetadata(); }},
        {"initProxyMetadata", [&] { registry.initProxyMetadata(); }},
        {"initFolderMetadata", [&] { registry.initFolderMetadata(); }},
        {"initTableColumnMetadata", [&] { registry.initTableColumnMetadata(); }},
        {"initFieldNameMetadata", [&] { registry.initFieldNameMetadata(); }},
        {"initXMLParsingMetadata", [&] { registry.initXMLParsingMetadata(); }},
        {"initFieldDefaultMetadata", [&] { registry.initFieldDefaultMetadata(); }},
        {"initLookupExportMetadata", [&] { registry.initLookupExportMetadata(); }},
        {"initCollectibleExportMetadata", [&] { registry.initCollectibleExportMetadata(); }},
        {"initSyncItemMetadata", [&] { registry.initSyncItemMetadata(); }},
        {"initXMLImportImageMetadata", [&] { registry.initXMLImportImageMetadata(); }},
        {"initEditLookupMetadata", [&] { registry.initEditLookupMetadata(); }},
        {"availableColumnsForTableType:", [&] { registry.availableColumnsForTableType(1); }},
        {"xmlParsingForType:", [&] { registry.xmlParsingForType(5); }},
        {"lookupExportIdentifiers", [&] { registry.lookupExportIdentifiers(); }},
        {"lookupExportInCollectiblesMetadataIdentifiers", [&] { registry.lookupExportInCollectiblesMetadataIdentifiers(); }},
        {"syncItemColumnTitles", [&] { registry.syncItemColumnTitles(); }},
        {"syncItemDisplayColumnTitles", [&] { registry.syncItemDisplayColumnTitles(); }},
        {"folderCategories", [&] { registry.folderCategories(); }},
        {"lookupCategories", [&] { registry.lookupCategories(); }},
        {"defaultStatisticsFolderKey", [&] { registry.defaultStatisticsFolderKey(); }},
        // Start-up stops at the first hook the product has not supplied.
        {"initTransientMetadata", [&] { registry.registerMetadata(); }},
    };
    for (const auto& [operation, call] : cases) {
        try {
            call();
            ADD_FAILURE() << operation << " did not raise";
        } catch (const CBException& exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("AbstractMethod"));
            EXPECT_EQ(exception.reason(), QStringLiteral("!!!!!!!!!!!!!!!!!!!! -[CBApplicationDelegate %1] is an abstract method")
                                              .arg(QString::fromLatin1(operation)));
        }
    }
    // The update-files hooks are not abstract, and existKeysForType answers nothing.
    EXPECT_NO_THROW(registry.initUpdateFilesMetadata());
    EXPECT_NO_THROW(registry.initUpdateFilesColumnMetadata());
    EXPECT_TRUE(registry.existKeysForType(5).isEmpty());
}
