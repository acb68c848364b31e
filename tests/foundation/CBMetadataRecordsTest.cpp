#include "foundation/CBMetadataTypes.h"

#include <gtest/gtest.h>

#include <functional>

TEST(CBMetadataRecords, EveryAllEmptyConstantTestsEmpty)
{
    EXPECT_TRUE(CBTableColumnMetadataIsNull(CBTableColumnMetadataNull));
    EXPECT_TRUE(CBFolderMetadataIsNull(CBFolderMetadataNull));
    EXPECT_TRUE(CBEditLookupMetadataIsNull(CBEditLookupMetadataNull));
    EXPECT_TRUE(CBEditPersonTableColumnMetadataIsNull(CBEditPersonTableColumnMetadataNull));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(CBFieldNameMetadataNull));
    EXPECT_TRUE(CBProxyMetadataIsNull(CBProxyMetadataNull));
    EXPECT_TRUE(CBTransientMetadataIsNull(CBTransientMetadataNull));
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(CBXMLParsingMetadataNull));
    EXPECT_TRUE(CBFieldDefaultMetadataIsNull(CBFieldDefaultMetadataNull));
    EXPECT_TRUE(CBLookupExportMetadataIsNull(CBLookupExportMetadataNull));
    EXPECT_TRUE(CBCollectibleExportMetadataIsNull(CBCollectibleExportMetadataNull));
    EXPECT_TRUE(CBSyncItemMetadataIsNull(CBSyncItemMetadataNull));
    EXPECT_TRUE(CBXMLImportImageMetadataIsNull(CBXMLImportImageMetadataNull));
    EXPECT_TRUE(CBUpdateFilesMetadataIsNull(CBUpdateFilesMetadataNull));
    EXPECT_TRUE(CBUpdateFilesColumnMetadataIsNull(CBUpdateFilesColumnMetadataNull));
}

// The emptiness tests look only at the fields that name a configuration: a record holding only
// fields outside that list is still empty, one listed field makes it a record.
TEST(CBMetadataRecords, EmptinessLooksOnlyAtTheListedFields)
{
    struct Case
    {
        const char* name;
        std::function<bool()> isNull;
        bool expected;
    };
    const Case cases[] = {
        {"column with only a minimum width", [] {
             _CBTableColumnMetadata r;
             r.minWidth = 10;
             r.maxWidth = 200;
             r.valueTransformer = "CBNumberBoolTransformer";
             r.prefix = "Album ";
             r.textTransformer = "T";
             r.editableAdditionalInfo = "Artist,Artists,ArtistPerson";
             return CBTableColumnMetadataIsNull(r);
         }, true},
        {"column with only an in-list editor", [] {
             _CBTableColumnMetadata r;
             r.editableInList = "Simple";
             return CBTableColumnMetadataIsNull(r);
         }, false},
        {"column with only a sort selector", [] {
             _CBTableColumnMetadata r;
             r.columnSortSelector = "compare:";
             return CBTableColumnMetadataIsNull(r);
         }, false},
        {"folder with only the unlooked-at fields", [] {
             _CBFolderMetadata r;
             r.unfolderedPredicate = "Boxset == nil";
             r.inherit = true;
             r.firstLetterObject = "CBFirstLetter";
             r.dropSelector = "setBoxset:";
             return CBFolderMetadataIsNull(r);
         }, true},
        {"folder with only an edit-lookup key", [] {
             _CBFolderMetadata r;
             r.editLookupKey = "Boxset";
             return CBFolderMetadataIsNull(r);
         }, false},
        {"edit lookup with editor type, category and collectible paths only", [] {
             _CBEditLookupMetadata r;
             r.editorType = 10;
             r.categoryName = "Main";
             r.getCollectibleKeyPath = QStringList{"Artist.Album"};
             return CBEditLookupMetadataIsNull(r);
         }, true},
        {"edit lookup with only item key paths", [] {
             _CBEditLookupMetadata r;
             r.itemKeyPaths = QStringList{"Album", "Disc"};
             return CBEditLookupMetadataIsNull(r);
         }, false},
        {"person column with editor fields only", [] {
             _CBEditPersonTableColumnMetadata r;
             r.minWidth = 10;
             r.editType = "comboPerson";
             r.editEntity = "ArtistPerson";
             r.forbidEmpty = true;
             return CBEditPersonTableColumnMetadataIsNull(r);
         }, true},
        {"field name with only an album column key", [] {
             _CBFieldNameMetadata r;
             r.albumColumnKey = "AlbumTitle";
             return CBFieldNameMetadataIsNull(r);
         }, true},
        {"field name without meta key", [] { return CBFieldNameMetadataIsNull({"901", "ID", "ID", nullptr, nullptr}); },
         false},
        {"proxy with only its key", [] {
             _CBProxyMetadata r;
             r.key = "GenreMultipleEdit";
             return CBProxyMetadataIsNull(r);
         }, true},
        {"transient with only flag and save selector", [] {
             _CBTransientMetadata r;
             r.flag = true;
             r.saveSelectorName = "saveArtistString";
             return CBTransientMetadataIsNull(r);
         }, true},
        {"parsing row with handlers only", [] {
             _CBXMLParsingMetadata r;
             r.eachNode = true;
             r.setter = "setTitle:";
             r.parseSelector = "parseGenres:";
             r.alwaysOverwrite = true;
             return CBXMLParsingMetadataIsNull(r);
         }, true},
        {"parsing row with only a search property", [] {
             _CBXMLParsingMetadata r;
             r.searchProperty = "title";
             return CBXMLParsingMetadataIsNull(r);
         }, false},
        {"field default with setter and entity only", [] {
             return CBFieldDefaultMetadataIsNull({nullptr, nullptr, "setFormat:", "Format"});
         }, true},
        {"lookup export with only an identifier", [] {
             _CBLookupExportMetadata r;
             r.identifier = "Genre";
             r.serialiser = "toXML:";
             r.extra = "Albums.@count > 0";
             return CBLookupExportMetadataIsNull(r);
         }, true},
        {"collectible export with only a serialiser", [] {
             _CBCollectibleExportMetadata r;
             r.serialiser = "toXMLDecimal:";
             return CBCollectibleExportMetadataIsNull(r);
         }, true},
        {"sync item with only a setter", [] {
             return CBSyncItemMetadataIsNull({nullptr, nullptr, "setTitle:", nullptr});
         }, true},
        {"import image with getter and tag only", [] {
             return CBXMLImportImageMetadataIsNull({nullptr, "coverFront", 1});
         }, true},
        {"import image named by an empty text", [] { return CBXMLImportImageMetadataIsNull({"", nullptr, 0}); },
         false},
        {"update files with entity and image flag only", [] {
             _CBUpdateFilesMetadata r;
             r.entityName = "Collectible";
             r.isImage = true;
             return CBUpdateFilesMetadataIsNull(r);
         }, true},
        {"update files with only a setter", [] {
             _CBUpdateFilesMetadata r;
             r.setter = "setFrontCover:";
             return CBUpdateFilesMetadataIsNull(r);
         }, false},
        {"update-files column with width and order only", [] {
             return CBUpdateFilesColumnMetadataIsNull({nullptr, nullptr, 120, 2});
         }, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.isNull(), c.expected) << c.name;
}
