// The music delegate's tables for the edit side: transients, proxies, field defaults, pick lists
// and linked files. Samples are compared field by field, text and presence alike, where a slip
// would set the wrong relationship, fill the wrong pick list or wrap a value in the wrong class.

#include "foundation/CBMetadataTypes.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so every test begins with its own
// delegate member. That is why each body first calls the init method of the table it is about to
// read.
class CBMusicEditTablesTest : public ::testing::Test
{
protected:
    // Held by value, so it is constructed before the test body runs and destroyed with the
    // fixture. The fixture fills no tables itself, so a new test must call the matching init
    // before any lookup.
    CBMusicApplicationDelegate delegate;
};

// Null and empty texts compare equal in Qt; a field left out must also stay absent.
void expectText(const QString& actual, const QString& expected, const char* field)
{
    // EXPECT rather than ASSERT, so one wrong field does not hide the others: the caller goes on
    // to the row's next field. The field name is streamed in because all failures here are
    // reported from the same two lines.
    EXPECT_EQ(actual, expected) << field;
    // A member written as {} is a null QString, while one set from "" is empty but not null. If a
    // row expects {} and the table holds "", the comparison above passes and only this one fails.
    EXPECT_EQ(actual.isNull(), expected.isNull()) << field << " present or absent";
}

} // namespace

// ---- Transients ----

TEST_F(CBMusicEditTablesTest, TransientRowsMatchTheirText)
{
    delegate.initTransientMetadata();
    // The rows are filled by position, and six of the seven members are texts, so two swapped
    // columns would still compile. The relationship and the entity are easy to confuse:
    // mediaConditionString goes through MediaCondition but picks from Condition, and
    // composerString of CBComposition goes through Composer but picks from ComposerPerson.
    const _CBTransientMetadata expected[] = {
        {"CBAlbum", "conditionString", "Condition", "CBLookupItemMusic", "Condition", false, {}},
        {"CBAlbum", "mediaConditionString", "MediaCondition", "CBLookupItemMusic", "Condition", false, {}},
        {"CBAlbum", "storeString", "Store", "CBStore", "Store", false, {}},
        {"CBArtist", "artistPersonString", "ArtistPerson", "CBArtistPerson", "ArtistPerson", false, "saveArtistString"},
        {"CBComposer", "composerPersonString", "ComposerPerson", "CBComposerPerson", "ComposerPerson", false,
         "saveComposerString"},
        {"CBConductor", "conductorPersonString", "ConductorPerson", "CBConductorPerson", "ConductorPerson", false, {}},
        {"CBMusician", "musicianPersonString", "MusicianPerson", "CBMusicianPerson", "MusicianPerson", false,
         "saveMusicianString"},
        {"CBMusician", "instrumentString", "Instrument", "CBLookupItemMusic", "Instrument", false, {}},
        {"CBMusicianPerson", "instrumentString", "Instrument", "CBLookupItemMusic", "Instrument", false, {}},
        {"CBCredit", "creditPersonString", "CreditPerson", "CBCreditPerson", "CreditPerson", false, "saveCreditString"},
        {"CBBoxset", "storeString", "Store", "CBLookupItemBoxset", "Store", false, {}},
        {"CBComposition", "composerString", "Composer", "CBComposerPerson", "ComposerPerson", false, {}},
        {"CBCompositionCollectible", "compositionString", "Composition", "CBComposition", "Composition", false, {}},
        {"CBDisc", "slotString", "Slot", "CBLookupItemMusic", "Slot", false, {}},
        {"CBSubTrack", "labelString", "Label", "CBLabel", "Label", false, {}},
        {"CBLoan", "loanerString", "Loaner", "CBLoaner", "Loaner", false, {}},
    };
    for (const _CBTransientMetadata& row : expected) {
        // Owner and key together name the row, since storeString and instrumentString each occur
        // twice in the samples. The outer QString turns the concatenation into a real string even
        // where Qt's + yields a string builder, which has no toStdString.
        SCOPED_TRACE(QString(row.ownerClassName + u' ' + row.transientKey).toStdString());
        const _CBTransientMetadata actual = delegate.transientMetadataForObject(row.ownerClassName, row.transientKey);
        // A missing row ends the whole test here, so the field checks don't add a string of
        // failures about an empty record. Rows later in the array are then not checked in that
        // run.
        ASSERT_FALSE(CBTransientMetadataIsNull(actual));
        expectText(actual.ownerClassName, row.ownerClassName, "ownerClassName");
        expectText(actual.transientKey, row.transientKey, "transientKey");
        expectText(actual.relationshipKey, row.relationshipKey, "relationshipKey");
        expectText(actual.itemClassName, row.itemClassName, "itemClassName");
        expectText(actual.entityName, row.entityName, "entityName");
        // Compared with a literal and not with row.flag, which works because every sample above
        // has false. A sample with true would need this line to compare against the row instead.
        EXPECT_FALSE(actual.flag);
        expectText(actual.saveSelectorName, row.saveSelectorName, "saveSelectorName");
    }
}

// The same key on two owner classes keeps two rows; a key asked of a class without it is no row.
TEST_F(CBMusicEditTablesTest, TransientRowsAreKeptPerOwnerClass)
{
    delegate.initTransientMetadata();
    // Each lookup adds 1 when a row is found and 0 when it is not, so five owners with a
    // labelString row give 5. A result of 4 means that one owner lacks the row, but the count does
    // not tell which.
    int labelRows = 0;
    for (const char* owner : {"CBAlbum", "CBDisc", "CBHeader", "CBTrack", "CBSubTrack"})
        labelRows += !CBTransientMetadataIsNull(delegate.transientMetadataForObject(QString::fromLatin1(owner),
                                                                                   QStringLiteral("labelString")));
    EXPECT_EQ(labelRows, 5);
    // storeString must give CBStore for an album and CBLookupItemBoxset for a box set. A table
    // keyed by the transient key alone could hold only one of the two, and one of these checks
    // would fail.
    EXPECT_EQ(delegate.transientMetadataForObject(QStringLiteral("CBAlbum"), QStringLiteral("storeString")).itemClassName,
              QStringLiteral("CBStore"));
    EXPECT_EQ(delegate.transientMetadataForObject(QStringLiteral("CBBoxset"), QStringLiteral("storeString")).itemClassName,
              QStringLiteral("CBLookupItemBoxset"));
    // Both halves of this pair exist elsewhere: CBBoxset has a storeString row and labelString has
    // rows under five other owners. A null result therefore shows that owner and key must match
    // together, with no fallback to another owner's row.
    EXPECT_TRUE(CBTransientMetadataIsNull(
        delegate.transientMetadataForObject(QStringLiteral("CBBoxset"), QStringLiteral("labelString"))));
    // CBTrack is a known owner, as its labelString row above shows, so the null result here is
    // about the key and not about an unknown class.
    EXPECT_TRUE(CBTransientMetadataIsNull(
        delegate.transientMetadataForObject(QStringLiteral("CBTrack"), QStringLiteral("formatString"))));
}

// ---- Proxies ----

TEST_F(CBMusicEditTablesTest, ProxyRowsMatchTheirText)
{
    delegate.initProxyMetadata();
    // The samples below cover seven keys, so this number is checked separately and does not follow
    // from the array.
    EXPECT_EQ(delegate.proxyDictionaryCapacity(), 20);
    // The multiple-edit rows share the entity of a plain row but differ in key, class and array.
    const _CBProxyMetadata expected[] = {
        {"Artist", "Artist", "DisplayName", "CBAlbumProxyArtist", "artistsProxy"},
        {"Genre", "Genre", "DisplayName", "CBAlbumProxyGenre", "genresProxy"},
        {"Genre", "GenreMultipleEdit", "DisplayName", "CBAlbumProxyGenreMultipleEdit", "genresMultipleEditProxy"},
        {"LocalLink", "LocalLink", "DisplayName", "CBAlbumProxyLocalLink", "localLinksProxy"},
        {"CompositionCollectible", "CompositionCollectible", "DisplayName", "CBAlbumProxyComposition",
         "compositionsProxy"},
        {"Chorus", "Chorus", "DisplayName", "CBAlbumProxyChorus", "chorusesProxy"},
        {"Tag", "TagMultipleEdit", "DisplayName", "CBAlbumProxyTagMultipleEdit", "tagsMultipleEditProxy"},
    };
    for (const _CBProxyMetadata& row : expected) {
        SCOPED_TRACE(row.key.toStdString());
        // The lookup goes by key and not by entity name. Genre and GenreMultipleEdit both have the
        // entity Genre, so only the key tells them apart, and asking for TagMultipleEdit must
        // return a row whose entity is Tag.
        const _CBProxyMetadata actual = delegate.proxyMetadataForKey(row.key);
        ASSERT_FALSE(CBProxyMetadataIsNull(actual));
        expectText(actual.entityName, row.entityName, "entityName");
        expectText(actual.key, row.key, "key");
        expectText(actual.displayKey, row.displayKey, "displayKey");
        expectText(actual.proxyClassName, row.proxyClassName, "proxyClassName");
        expectText(actual.proxyKeyPath, row.proxyKeyPath, "proxyKeyPath");
    }
}

// ---- Field defaults ----

TEST_F(CBMusicEditTablesTest, FieldDefaultRowsMatchTheirText)
{
    delegate.initFieldDefaultMetadata();
    // Seven of the 13 rows are sampled below. For the other six the size is the only check: it
    // notices a row added or dropped, but not a changed text.
    EXPECT_EQ(delegate.fieldDefaultMetadata().size(), 13);
    // The names in a row can't be derived from one another, so each is spelled out.
    // kFieldDefaultPrice pairs the attribute PurchasePrice with setPrice:, and kFieldDefaultSound
    // pairs the attribute Sounds with the entity Sound. Rows that end in {} expect no lookup
    // entity at all, and expectText requires that text to be null, not just empty.
    const _CBFieldDefaultMetadata expected[] = {
        {"kFieldDefaultReleaseYear", "ReleaseYear", "setReleaseYear:", {}},
        {"kFieldDefaultFormat", "Format", "setFormat:", "Format"},
        {"kFieldDefaultSound", "Sounds", "addSoundsObject:", "Sound"},
        {"kFieldDefaultSetLive", "Live", "setLive:", {}},
        {"kFieldDefaultGenre", "Genres", "addGenresObject:", "Genre"},
        {"kFieldDefaultPrice", "PurchasePrice", "setPrice:", {}},
        {"kFieldDefaultRating", "MyRating", "setMyRating:", {}},
    };
    for (const _CBFieldDefaultMetadata& row : expected) {
        SCOPED_TRACE(row.preferenceKey.toStdString());
        const _CBFieldDefaultMetadata actual = delegate.fieldDefaultMetadataForKey(row.preferenceKey);
        ASSERT_FALSE(CBFieldDefaultMetadataIsNull(actual));
        expectText(actual.preferenceKey, row.preferenceKey, "preferenceKey");
        expectText(actual.attributeKey, row.attributeKey, "attributeKey");
        expectText(actual.setter, row.setter, "setter");
        expectText(actual.lookupEntityName, row.lookupEntityName, "lookupEntityName");
    }
}

// ---- Pick lists ----

TEST_F(CBMusicEditTablesTest, PickListRowsMatchTheirText)
{
    delegate.initEditLookupMetadata();
    // Ten of the 28 rows are sampled below; the size is the only check here on the rest.
    EXPECT_EQ(delegate.editLookupItems().size(), 28);
    // Shared by the Artist, Composer and Credit rows. QStringList equality depends on order, so
    // the table must list the levels in exactly this sequence.
    const QStringList levels = {"Album", "Disc", "Header", "Track", "SubTrack"};
    // Designated initializers must follow the order in which the struct declares its members. A
    // member left out takes its default, and the loop still compares it: the Key row names no
    // itemKeyPaths, so the table's list has to equal that default too.
    const _CBEditLookupMetadata expected[] = {
        {.displayName = "Artist", .editorType = 10, .getMergeKeyPaths = {"Artist"}, .setMergeSelectors = {"addArtist:"},
         .duplicateKeyPath = "Artist", .itemKeyPaths = levels, .entityName = "ArtistPerson",
         .className = "CBArtistPerson", .categoryName = "Main", .metadataKey = "dfArtist",
         .getCollectibleKeyPath = {"Artist.Album"}},
        // Counting a composer's albums follows its roles and its compositions.
        {.displayName = "Composer", .editorType = 10, .getMergeKeyPaths = {"Composer"},
         .setMergeSelectors = {"addComposer:"}, .duplicateKeyPath = "Composer", .itemKeyPaths = levels,
         .entityName = "ComposerPerson", .className = "CBComposerPerson", .categoryName = "Main",
         .metadataKey = "dfComposer", .getCollectibleKeyPath = {"Composer.Album", "Compositions.Albums"}},
        {.displayName = "Credit", .editorType = 10, .getMergeKeyPaths = {"Credit"}, .setMergeSelectors = {"addCredit:"},
         .duplicateKeyPath = "Credit", .itemKeyPaths = levels, .entityName = "CreditPerson",
         .className = "CBCreditPerson", .categoryName = "Main", .metadataKey = "dfCredit",
         .getCollectibleKeyPath = {"Credit.Album", "Credit.Track", "Credit.Disc", "Credit.SubTrack", "Credit.Header"}},
        {.displayName = "Key", .editorType = 1, .getMergeKeyPaths = {"Compositions"},
         .setMergeSelectors = {"addComposition:"}, .entityName = "Key", .className = "CBCompositionKey",
         .categoryName = "Main", .metadataKey = "dfKey", .getCollectibleKeyPath = {"Albums"}},
        // Loan persons have no albums to count.
        {.displayName = "Loaned To", .editorType = 4, .getMergeKeyPaths = {"Loan"}, .setMergeSelectors = {"addLoan:"},
         .entityName = "Loaner", .className = "CBLoaner", .categoryName = "Personal", .metadataKey = "dfLoaner"},
        {.displayName = "Owner", .editorType = 5, .getMergeKeyPaths = {"Albums"}, .setMergeSelectors = {"addAlbums:"},
         .entityName = "Owner", .className = "CBOwner", .categoryName = "Personal", .metadataKey = "dfOwner",
         .getCollectibleKeyPath = {"Collectibles"}},
        // Box sets have a store and a condition too, hence the box-set class.
        {.displayName = "Package/Sleeve Condition", .editorType = 1, .getMergeKeyPaths = {"Albums"},
         .setMergeSelectors = {"addAlbums:"}, .entityName = "Condition", .className = "CBLookupItemBoxset",
         .categoryName = "Personal", .metadataKey = "dfCondition", .getCollectibleKeyPath = {"Albums"}},
        {.displayName = "StorageDevice", .editorType = 1, .getMergeKeyPaths = {"Discs"},
         .setMergeSelectors = {"addDiscs:"}, .entityName = "StorageDevice", .className = "CBStorageDevice",
         .categoryName = "Personal", .metadataKey = "dfStorageDevice", .getCollectibleKeyPath = {"Discs.Album"}},
        {.displayName = "Instrument", .editorType = 1, .getMergeKeyPaths = {"Musicians"},
         .setMergeSelectors = {"addMusicians:"}, .entityName = "Instrument", .className = "CBLookupItemMusic",
         .categoryName = "Details", .metadataKey = "dfInstrument", .getCollectibleKeyPath = {"Albums"}},
        {.displayName = "Extra", .editorType = 1, .getMergeKeyPaths = {"Albums"}, .setMergeSelectors = {"addAlbums:"},
         .entityName = "Extra", .className = "CBLookupItemMusic", .categoryName = "Details",
         .metadataKey = "dfExtras", .getCollectibleKeyPath = {"Albums"}},
    };
    for (const _CBEditLookupMetadata& row : expected) {
        SCOPED_TRACE(row.displayName.toStdString());
        // The display name is the lookup key here, so it must match to the letter, including the
        // space in "Loaned To" and the slash in "Package/Sleeve Condition".
        const _CBEditLookupMetadata actual = delegate.editLookupItemMetadataForKey(row.displayName);
        ASSERT_FALSE(CBEditLookupMetadataIsNull(actual));
        expectText(actual.displayName, row.displayName, "displayName");
        EXPECT_EQ(actual.editorType, row.editorType);
        EXPECT_EQ(actual.getMergeKeyPaths, row.getMergeKeyPaths);
        EXPECT_EQ(actual.setMergeSelectors, row.setMergeSelectors);
        expectText(actual.duplicateKeyPath, row.duplicateKeyPath, "duplicateKeyPath");
        EXPECT_EQ(actual.itemKeyPaths, row.itemKeyPaths);
        // No sample sets this member, so for all ten rows the table is held to the struct's
        // default.
        expectText(actual.mergeSortDescriptor, row.mergeSortDescriptor, "mergeSortDescriptor");
        expectText(actual.entityName, row.entityName, "entityName");
        expectText(actual.className, row.className, "className");
        expectText(actual.categoryName, row.categoryName, "categoryName");
        expectText(actual.metadataKey, row.metadataKey, "metadataKey");
        // Lists are equal only with the same entries in the same order. For Composer,
        // "Compositions.Albums" before "Composer.Album" would fail, and so would either path
        // alone.
        EXPECT_EQ(actual.getCollectibleKeyPath, row.getCollectibleKeyPath);
        // Found by its meta key too, as the folder tables name it.
        EXPECT_EQ(delegate.editLookupItemMetadataForMetadataKey(row.metadataKey).displayName, row.displayName);
    }
}

// ---- Linked files ----

TEST_F(CBMusicEditTablesTest, LinkedFileRowsMatchTheirText)
{
    // Files and columns are separate tables, each with its own init, and both are read below.
    delegate.initUpdateFilesMetadata();
    delegate.initUpdateFilesColumnMetadata();
    EXPECT_EQ(delegate.updateFilesMetadataKeys().size(), 8);
    // Four of the five columns are sampled, with the orders 0, 1, 3 and 4. The remaining column is
    // covered by this count alone.
    EXPECT_EQ(delegate.updateFilesColumnMetadata().size(), 5);

    // The title path differs by entity: Title for an album, DisplayName for a box set and
    // Description for a local link. The image flag is true for the two covers and false for the
    // lyrics file and the link.
    const _CBUpdateFilesMetadata files[] = {
        {"albumFront", "FrontCover", "Title", "Front Cover", "Collectible", true, "setFrontCover:"},
        {"boxsetBack", "BackCover", "DisplayName", "Back Cover", "Boxset", true, "setBackCover:"},
        {"lyricsFile", "LyricsFile", "Title", "Lyrics File", "MusicCollectible", false, "setLyricsFile:"},
        {"localLink", "URL", "Description", "Local Link", "LocalLink", false, "setURL:"},
    };
    for (const _CBUpdateFilesMetadata& row : files) {
        SCOPED_TRACE(row.key.toStdString());
        const _CBUpdateFilesMetadata actual = delegate.updateFilesMetadataForKey(row.key);
        ASSERT_FALSE(CBUpdateFilesMetadataIsNull(actual));
        expectText(actual.key, row.key, "key");
        expectText(actual.fileKeyPath, row.fileKeyPath, "fileKeyPath");
        expectText(actual.titleKeyPath, row.titleKeyPath, "titleKeyPath");
        expectText(actual.displayName, row.displayName, "displayName");
        expectText(actual.entityName, row.entityName, "entityName");
        EXPECT_EQ(actual.isImage, row.isImage);
        expectText(actual.setter, row.setter, "setter");
    }

    const _CBUpdateFilesColumnMetadata columns[] = {
        {"itemTitle", "Album", 200, 0},
        {"typeString", "Type", 75, 1},
        {"currentFolder", "Old Folder", 350, 3},
        {"newFolder", "New Folder", 350, 4},
    };
    for (const _CBUpdateFilesColumnMetadata& column : columns) {
        SCOPED_TRACE(column.columnKey.toStdString());
        // There is no null check before the comparisons here. A record that came back without its
        // texts would fail on columnKey, and the loop would still go on to the other columns.
        const _CBUpdateFilesColumnMetadata actual = delegate.updateFilesColumnMetadataForKey(column.columnKey);
        expectText(actual.columnKey, column.columnKey, "columnKey");
        expectText(actual.header, column.header, "header");
        EXPECT_EQ(actual.width, column.width);
        // The position is stored in the row, so it is compared as a value of its own and does not
        // depend on the sequence of this array.
        EXPECT_EQ(actual.order, column.order);
    }
}
