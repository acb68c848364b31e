// The music delegate's tables for the edit side: transients, proxies, field defaults, pick lists
// and linked files. Samples are compared field by field, text and presence alike, where a slip
// would set the wrong relationship, fill the wrong pick list or wrap a value in the wrong class.

#include "foundation/CBMetadataTypes.h"
#include "shell/CBMusicApplicationDelegate.h"

#include <gtest/gtest.h>

namespace {

class CBMusicEditTablesTest : public ::testing::Test
{
protected:
    CBMusicApplicationDelegate delegate;
};

// Null and empty texts compare equal in Qt; a field left out must also stay absent.
void expectText(const QString& actual, const QString& expected, const char* field)
{
    EXPECT_EQ(actual, expected) << field;
    EXPECT_EQ(actual.isNull(), expected.isNull()) << field << " present or absent";
}

} // namespace

// ---- Transients ----

TEST_F(CBMusicEditTablesTest, TransientRowsMatchTheirText)
{
    delegate.initTransientMetadata();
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
        SCOPED_TRACE(QString(row.ownerClassName + u' ' + row.transientKey).toStdString());
        const _CBTransientMetadata actual = delegate.transientMetadataForObject(row.ownerClassName, row.transientKey);
        ASSERT_FALSE(CBTransientMetadataIsNull(actual));
        expectText(actual.ownerClassName, row.ownerClassName, "ownerClassName");
        expectText(actual.transientKey, row.transientKey, "transientKey");
        expectText(actual.relationshipKey, row.relationshipKey, "relationshipKey");
        expectText(actual.itemClassName, row.itemClassName, "itemClassName");
        expectText(actual.entityName, row.entityName, "entityName");
        EXPECT_FALSE(actual.flag);
        expectText(actual.saveSelectorName, row.saveSelectorName, "saveSelectorName");
    }
}

// The same key on two owner classes keeps two rows; a key asked of a class without it is no row.
TEST_F(CBMusicEditTablesTest, TransientRowsAreKeptPerOwnerClass)
{
    delegate.initTransientMetadata();
    int labelRows = 0;
    for (const char* owner : {"CBAlbum", "CBDisc", "CBHeader", "CBTrack", "CBSubTrack"})
        labelRows += !CBTransientMetadataIsNull(delegate.transientMetadataForObject(QString::fromLatin1(owner),
                                                                                   QStringLiteral("labelString")));
    EXPECT_EQ(labelRows, 5);
    EXPECT_EQ(delegate.transientMetadataForObject(QStringLiteral("CBAlbum"), QStringLiteral("storeString")).itemClassName,
              QStringLiteral("CBStore"));
    EXPECT_EQ(delegate.transientMetadataForObject(QStringLiteral("CBBoxset"), QStringLiteral("storeString")).itemClassName,
              QStringLiteral("CBLookupItemBoxset"));
    EXPECT_TRUE(CBTransientMetadataIsNull(
        delegate.transientMetadataForObject(QStringLiteral("CBBoxset"), QStringLiteral("labelString"))));
    EXPECT_TRUE(CBTransientMetadataIsNull(
        delegate.transientMetadataForObject(QStringLiteral("CBTrack"), QStringLiteral("formatString"))));
}

// ---- Proxies ----

TEST_F(CBMusicEditTablesTest, ProxyRowsMatchTheirText)
{
    delegate.initProxyMetadata();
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
    EXPECT_EQ(delegate.fieldDefaultMetadata().size(), 13);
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
