/*
 * Checks the table that tells the XML loader how to read music data: rows that map an XML element
 * to a property or a handler, and ordered lists of row keys for each load context. The fixture has
 * the delegate register everything first; the tests then compare what the delegate answers by key
 * and by context number with the raw table and with values written out here. Some tests look at
 * single rows, others at the length, content and order of the lists, and one ties both together by
 * looking up each listed key. The last ones cover unknown contexts and keys, and changes made to
 * an answer.
 */
#include "foundation/CBMetadataTypes.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicXMLParsingTable.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

class CBMusicXMLParsingTableTest : public ::testing::Test
{
protected:
    // Runs before each test on a delegate of its own, since GoogleTest builds a new fixture object
    // per test. Lookups by key or context are only meaningful after this call.
    void SetUp() override { delegate.initXMLParsingMetadata(); }

    CBMusicApplicationDelegate delegate;
};

// Null and empty texts compare equal in Qt; a row must also keep an absent field absent.
void expectParsedText(const QString& actual, const QString& expected, const char* field, const QString& key)
{
    EXPECT_EQ(actual, expected) << key.toStdString() << "." << field;
    EXPECT_EQ(actual.isNull(), expected.isNull()) << key.toStdString() << "." << field << " present or absent";
}

// Compares two rows field by field, so a failure names the key and the field. A field added to the
// metadata struct has to be added here too, or differences in it go unnoticed. The expected key
// labels the messages because the actual row may be a null one without a key.
void expectRow(const _CBXMLParsingMetadata& actual, const _CBXMLParsingMetadata& expected)
{
    const QString& key = expected.key;
    expectParsedText(actual.key, expected.key, "key", key);
    expectParsedText(actual.xpath, expected.xpath, "xpath", key);
    EXPECT_EQ(actual.eachNode, expected.eachNode) << key.toStdString() << ".eachNode";
    expectParsedText(actual.searchProperty, expected.searchProperty, "searchProperty", key);
    expectParsedText(actual.setter, expected.setter, "setter", key);
    expectParsedText(actual.getter, expected.getter, "getter", key);
    expectParsedText(actual.parseSelector, expected.parseSelector, "parseSelector", key);
    expectParsedText(actual.lookupEntity, expected.lookupEntity, "lookupEntity", key);
    expectParsedText(actual.valueTransformerName, expected.valueTransformerName, "valueTransformerName", key);
    EXPECT_EQ(actual.alwaysOverwrite, expected.alwaysOverwrite) << key.toStdString() << ".alwaysOverwrite";
}

// Collects the keys straight from the table, not from the registry. A set holds equal keys once,
// so two rows with the same key make it smaller than the row count.
QSet<QString> tableKeys()
{
    QSet<QString> keys;
    const _CBXMLParsingMetadata* rows = CBMusicXMLParsingRows();
    for (int i = 0; i < CBMusicXMLParsingRowCount(); ++i)
        keys.insert(rows[i].key);
    return keys;
}

} // namespace

// All 128 rows reach the registry: distinct keys, each answered whole under its own key.
TEST_F(CBMusicXMLParsingTableTest, RegistersEveryRowUnderItsOwnKey)
{
    // A fatal check, as the numbers below rest on it. Adding or removing a row means changing 128
    // here and in the next line.
    ASSERT_EQ(CBMusicXMLParsingRowCount(), 128);
    EXPECT_EQ(tableKeys().size(), 128) << "two rows share a key, so one of them is lost in the registry";

    const _CBXMLParsingMetadata* rows = CBMusicXMLParsingRows();
    for (int i = 0; i < CBMusicXMLParsingRowCount(); ++i) {
        SCOPED_TRACE(rows[i].key.toStdString());
        const _CBXMLParsingMetadata registered = delegate.xmlParsingMetadataForKey(rows[i].key);
        // Stops at the first row that is not registered; comparing a null row would only add one
        // failure per field.
        ASSERT_FALSE(CBXMLParsingMetadataIsNull(registered));
        expectRow(registered, rows[i]);
    }
}

// Rows of every list and kind, checked field by field against their text, chosen where a slip
// would read the wrong element, write the wrong attribute or fill the wrong pick list.
TEST_F(CBMusicXMLParsingTableTest, RowsMatchTheirText)
{
    // The designated fields must follow the order in which the struct declares them. A field left
    // out keeps its default and is still compared, so "addTitle", for example, also states that
    // the row has no handler, no lookup entity and no transformer.
    const _CBXMLParsingMetadata expected[] = {
        // Search results.
        {.key = "searchAlbumID", .xpath = "album_id", .searchProperty = "albumID", .parseSelector = "parseIdentifier:"},
        {.key = "searchCoverStatus", .xpath = "cover", .searchProperty = "coverstatus", .parseSelector = "parseCover:"},
        {.key = "searchNrTracks", .xpath = "trackcount", .searchProperty = "nrtracks"},
        {.key = "searchCatNumber", .xpath = "labelnumber", .searchProperty = "catnumber"},
        {.key = "searchDescription", .xpath = "description", .searchProperty = "description"},
        // Album contexts.
        {.key = "addTavLastRevision", .xpath = "bpalbumlastreceivedrevision", .setter = "setTAVLastRevision:",
         .getter = "TAVLastRevision", .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addTavID", .xpath = "bpalbumid", .getter = "TAVID", .parseSelector = "parseTAVID:"},
        {.key = "addMediaCondition", .xpath = "mediacondition/displayname", .setter = "setMediaCondition:",
         .getter = "MediaCondition", .lookupEntity = "Condition", .alwaysOverwrite = true},
        {.key = "addNotes", .xpath = "notes", .setter = "setNotes:", .getter = "Notes", .alwaysOverwrite = true},
        {.key = "addNotesText", .xpath = "notestext", .parseSelector = "parseNotesText:"},
        {.key = "addMusicFile", .xpath = "audiofile", .setter = "setMusicFile:", .getter = "MusicFile"},
        {.key = "addLyricsFile", .xpath = "lyricsfile", .setter = "setLyricsFile:", .getter = "LyricsFile"},
        {.key = "addLyrics", .xpath = "lyrics", .setter = "setLyrics:", .getter = "Lyrics"},
        {.key = "addBitrate", .xpath = "bitrate", .setter = "setBitrate:", .getter = "Bitrate"},
        {.key = "addTitle", .xpath = "title", .setter = "setTitle:", .getter = "Title"},
        {.key = "addCatNr", .xpath = "labelnumber", .setter = "setCatNr:", .getter = "CatNr"},
        {.key = "addSubmissionYear", .xpath = "submissiondate/year/displayname", .setter = "setSubmissionYear:",
         .getter = "SubmissionYear"},
        {.key = "addIndex", .xpath = "index", .setter = "setIndex:", .getter = "Index",
         .valueTransformerName = "CBStringNumberTransformer", .alwaysOverwrite = true},
        {.key = "addBoxset", .xpath = "boxset", .parseSelector = "parseBoxset:", .lookupEntity = "Boxset"},
        {.key = "addArtists", .xpath = "artists/artist", .eachNode = true, .parseSelector = "parseArtists:"},
        {.key = "addGenres", .xpath = "genres", .eachNode = true, .parseSelector = "parseGenres:"},
        {.key = "addDetail", .xpath = "details/detail", .eachNode = true, .parseSelector = "parseDetails:"},
        {.key = "updateDetail", .xpath = "details/detail", .eachNode = true, .parseSelector = "updateDetails:"},
        {.key = "connectSortTitle", .xpath = "sorttitle", .setter = "setTitleSort:", .getter = "TitleSort"},
        {.key = "connectMyRating", .xpath = "myrating", .parseSelector = "parseMyRating:", .alwaysOverwrite = true},
        {.key = "addMyRating", .xpath = "rating", .parseSelector = "parseMyRating:", .alwaysOverwrite = true},
        {.key = "connectDisc", .xpath = "discs", .parseSelector = "parseAndUpdateWithConnectDiscsAndTracks:"},
        {.key = "emptyDisc", .xpath = "discs", .parseSelector = "addEmptyDisc:"},
        {.key = "addPurchasePrice", .xpath = "purchaseprice", .parseSelector = "parsePurchasePrice:",
         .alwaysOverwrite = true},
        // Compositions and persons.
        {.key = "addCompositionYear", .xpath = "compositiondate/year/displayname", .setter = "setCompositionYear:",
         .getter = "CompositionYear"},
        {.key = "addKey", .xpath = "key/displayname", .parseSelector = "parseKey:", .lookupEntity = "Key"},
        {.key = "addOneComposer", .xpath = "composer", .parseSelector = "parseComposer:"},
        {.key = "addThe", .xpath = "the", .setter = "setThe:", .getter = "The"},
        {.key = "addURL", .xpath = "url", .setter = "setURL:", .getter = "URL"},
        {.key = "addDisplayTitle", .xpath = "displaytitle", .setter = "setTitle:", .getter = "Title"},
        // Discs, tracks and headers.
        {.key = "addTavDiscID", .xpath = "bpdiscid", .getter = "TAVDiscID", .parseSelector = "parseTAVDiscID:"},
        {.key = "addDiscRank", .xpath = "index", .setter = "setRank:", .getter = "Rank",
         .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addTOC", .xpath = "toc", .setter = "setTOC:", .getter = "TOC"},
        {.key = "addStorageDevice", .xpath = "storagedevice", .setter = "setStorageDevice:", .getter = "StorageDevice",
         .lookupEntity = "StorageDevice"},
        {.key = "addStorageSlot", .xpath = "storageslot", .setter = "setSlot:", .getter = "Slot", .lookupEntity = "Slot"},
        {.key = "addTrackLookup1", .xpath = "tracklookup1/displayname", .parseSelector = "parseTrackLookup1:",
         .lookupEntity = "TrackLookup1"},
        {.key = "addLength", .xpath = "lengthsecs", .parseSelector = "parseLength:"},
        {.key = "addConnectLength", .xpath = "length", .parseSelector = "parseLength:"},
        {.key = "addNrTracks", .xpath = "nrtracks", .setter = "setNrTracks:", .getter = "NrTracks",
         .valueTransformerName = "CBStringNumberTransformer"},
        {.key = "addUserDefinedValues", .xpath = "userdefinedvalues", .parseSelector = "parseUserDefinedValues:"},
    };
    // Rows are found by key, so their position in the table does not matter here.
    for (const _CBXMLParsingMetadata& row : expected)
        expectRow(delegate.xmlParsingMetadataForKey(row.key), row);
}

// What the loader relies on, over every row: a setter always comes with the getter named like it
// (a setter alone raises "getSelector NULL" on a plain load), handlers and search rows store
// nothing through a setter, and every row does something.
TEST_F(CBMusicXMLParsingTableTest, EveryRowIsWellFormedForTheLoader)
{
    const _CBXMLParsingMetadata* rows = CBMusicXMLParsingRows();
    for (int i = 0; i < CBMusicXMLParsingRowCount(); ++i) {
        const _CBXMLParsingMetadata& row = rows[i];
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_FALSE(row.xpath.isEmpty());
        EXPECT_FALSE(row.xpath.startsWith(QLatin1Char('/'))) << "paths are relative to the item's element";
        // The order of the branches matters: "searchAlbumID" has both a searchProperty and a
        // parseSelector and must be judged as a search row. Testing parseSelector first would put
        // it under the rules for handlers.
        if (!row.searchProperty.isNull()) {
            EXPECT_TRUE(row.setter.isNull() && row.getter.isNull() && row.lookupEntity.isNull()
                        && row.valueTransformerName.isNull());
            EXPECT_FALSE(row.eachNode || row.alwaysOverwrite);
        } else if (!row.parseSelector.isNull()) {
            // Only the setter and the transformer are ruled out for a handler row. It may still
            // name a getter, as "addTavID" does with "TAVID", or a lookup entity, as "addKey" does
            // with "Key".
            EXPECT_TRUE(row.setter.isNull());
            EXPECT_TRUE(row.valueTransformerName.isNull());
            EXPECT_TRUE(row.parseSelector.endsWith(QLatin1Char(':'))) << "a handler takes the node";
        } else {
            // A row that gets here has neither a search property nor a handler, so without a
            // setter nothing would happen with the text it reads. Both checks are fatal because
            // the name comparison below needs the two texts.
            ASSERT_FALSE(row.setter.isNull()) << "the row does nothing";
            ASSERT_FALSE(row.getter.isNull());
            // The getter "Title" gives "setTitle:" and "TAVLastRevision" gives
            // "setTAVLastRevision:". Letter case counts, and so does the colon at the end.
            EXPECT_EQ(row.setter, QStringLiteral("set%1:").arg(row.getter));
            // Repeated nodes are left to handlers: a plain setter takes a single value, so
            // eachNode belongs to rows such as "addArtists" that have a parseSelector.
            EXPECT_FALSE(row.eachNode);
            // A value is either looked up in a pick list or converted by a transformer; a row may
            // name one of them or neither, but not both.
            EXPECT_FALSE(!row.lookupEntity.isNull() && !row.valueTransformerName.isNull());
        }
    }
}

// Thirteen lists over fifteen load contexts, each of its length and with its first and last row;
// contexts that share a list answer equal lists.
TEST_F(CBMusicXMLParsingTableTest, EachLoadContextAnswersItsList)
{
    // Each inner list holds the context numbers that share one list of rows, for example 7 and 26.
    const QList<QList<int>> contexts = CBMusicXMLParsingLoadContexts();
    EXPECT_EQ(contexts.size(), 13);

    struct Expected
    {
        QList<int> types;
        int count;
        const char* first;
        const char* last;
    };
    // Eleven entries stand for one context and two for a pair, which makes the fifteen contexts. A
    // row added to a shared list changes the count here, and a row put at either end also changes
    // the first or last key.
    const Expected lists[] = {
        {{5}, 65, "addAlbumLookup1", "addDetail"},
        {{6}, 60, "addAlbumLookup1", "updateDetail"},
        {{7, 26}, 11, "searchArtist", "searchCatNumber"},
        {{12}, 77, "addAlbumLookup1", "addUserDefinedValues"},
        {{30}, 34, "addTavID", "addTags"},
        {{31}, 8, "addDisplayName", "addOpus"},
        {{35}, 6, "addDisplayName", "addURL"},
        {{36}, 39, "addBPM", "addDetail"},
        {{37}, 44, "addBPM", "addUserDefinedValues"},
        {{38}, 36, "addBPM", "updateDetail"},
        {{39}, 43, "addConnectLength", "addUserDefinedValues"},
        {{40}, 4, "addConnectLength", "addPosition"},
        {{41, 42}, 39, "addBPM", "addUserDefinedValues"},
    };
    for (const Expected& list : lists) {
        // Looks for the whole group, so {7, 26} is found only if the two numbers stand together
        // and in this order.
        EXPECT_TRUE(contexts.contains(list.types)) << "no list for context " << list.types.first();
        const QStringList keys = delegate.xmlParsingForType(list.types.first());
        SCOPED_TRACE(list.types.first());
        // Fatal because first() and last() below must not be called on an empty list.
        ASSERT_EQ(keys.size(), list.count);
        EXPECT_EQ(keys.first(), QString::fromLatin1(list.first));
        EXPECT_EQ(keys.last(), QString::fromLatin1(list.last));
        for (int type : list.types)
            EXPECT_EQ(delegate.xmlParsingForType(type), keys) << "context " << type;
    }
}

// Small lists whole, and the rows that tell neighbouring lists apart: a row in the wrong list
// loads a value the context must not touch, or loses one it must.
TEST_F(CBMusicXMLParsingTableTest, ListsHoldTheirDistinctiveRows)
{
    // Whole lists are compared, so a changed order fails just like a missing or an extra row.
    EXPECT_EQ(delegate.xmlParsingForType(31),
              QStringList({"addDisplayName", "addCompositionYear", "addCompositionMonth", "addCompositionDay",
                           "addComposer", "addOneComposer", "addKey", "addOpus"}));
    EXPECT_EQ(delegate.xmlParsingForType(35),
              QStringList({"addDisplayName", "addFirstName", "addImage", "addLastName", "addThe", "addURL"}));
    EXPECT_EQ(delegate.xmlParsingForType(40),
              QStringList({"addConnectLength", "addTitle", "addArtists", "addPosition"}));
    EXPECT_EQ(delegate.xmlParsingForType(7),
              QStringList({"searchArtist", "searchTitle", "searchBarcode", "searchAlbumID", "searchDiscID",
                           "searchNrTracks", "searchCovers", "searchCoverStatus", "searchFormat", "searchSource",
                           "searchCatNumber"}));

    // One statement about one list: whether the key must be in it or must not be. The false cases
    // matter as much as the true ones, since a row too many would load something the context has
    // to leave alone.
    struct Membership
    {
        int type;
        const char* key;
        bool listed;
    };
    // Many cases come in pairs that separate similar contexts. "addCurrentPrice" is in list 5 but
    // not in 6, and contexts 36 and 37 are opposites: 36 has "addDiscRank" without "addTOC", 37
    // has "addTOC" without "addDiscRank".
    const Membership cases[] = {
        {5, "addCurrentPrice", true},   {6, "addCurrentPrice", false}, {5, "addNotes", true},
        {6, "addNotes", false},         {12, "addLoan", true},         {5, "addLoan", false},
        {12, "addMediaCondition", true}, {12, "addBoxset", true},      {12, "addRPM", true},
        {12, "addMyRating", true},      {30, "connectMyRating", true}, {30, "addMyRating", false},
        {36, "addDiscRank", true},      {36, "addTOC", false},         {37, "addTOC", true},
        {37, "addDiscRank", false},     {38, "addFormat", false},      {38, "addNotes", false},
        {39, "addOffset", true},        {41, "addOffset", false},      {39, "addLength", true},
        {36, "addUserDefinedValues", false}, {37, "addUserDefinedValues", true},
        {12, "addNotesText", true},     {37, "addNotesText", true},    {39, "addNotesText", true},
        {41, "addNotesText", true},     {5, "addNotesText", false},    {30, "addNotesText", false},
        {12, "addMusicFile", true},     {39, "addMusicFile", true},    {5, "addMusicFile", false},
        {39, "addLyricsFile", true},    {41, "addLyricsFile", false},  {12, "addBPM", true},
        {12, "addBitrate", true},       {37, "addLyrics", true},       {38, "addBitrate", false},
        {12, "addSubmissionYear", true}, {12, "addSubmissionDay", true},
    };
    for (const Membership& c : cases) {
        EXPECT_EQ(delegate.xmlParsingForType(c.type).contains(QString::fromLatin1(c.key)), c.listed)
            << "context " << c.type << ", row " << c.key;
    }
}

// Order within a list matters where two rows write the same value: the last one wins.
TEST_F(CBMusicXMLParsingTableTest, RowsThatOverwriteEachOtherRunInOrder)
{
    // An own-file track writes its length as "03:25" under "length" and as seconds under
    // "lengthsecs"; the seconds must be read last.
    const QStringList track = delegate.xmlParsingForType(39);
    // "addConnectLength" opens the list for context 39, so its index is 0 and "addLength" needs a
    // higher one. If "addLength" were missing, indexOf would give -1 and the check would fail as
    // well.
    EXPECT_LT(track.indexOf("addConnectLength"), track.indexOf("addLength"));

    // The notes as typed win over their display form, whose "<br>" cannot be read back.
    for (int type : {12, 37, 39, 41}) {
        const QStringList rows = delegate.xmlParsingForType(type);
        // The typed notes must come directly after the display form, not just somewhere later.
        // With both rows missing, the comparison is -1 with 0 and fails.
        EXPECT_EQ(rows.indexOf("addNotesText"), rows.indexOf("addNotes") + 1) << "context " << type;
    }

    // A cloud album updates its discs first and only then adds an empty one when it has none.
    const QStringList cloud = delegate.xmlParsingForType(30);
    // "emptyDisc" has to see the result of "connectDisc"; the other way round it would judge the
    // album before its discs were updated.
    EXPECT_EQ(cloud.indexOf("emptyDisc"), cloud.indexOf("connectDisc") + 1);
}

// A listed key without a row is a configuration error the loader only finds at load time.
TEST_F(CBMusicXMLParsingTableTest, EveryListedKeyNamesARow)
{
    // Gathers the keys of all lists, so that taking them away from the table's keys at the end
    // leaves just the rows that no list uses.
    QSet<QString> listed;
    for (const QList<int>& types : CBMusicXMLParsingLoadContexts()) {
        // The first context of each group is enough, because EachLoadContextAnswersItsList already
        // checks that the others in the group answer the same keys.
        const QStringList keys = delegate.xmlParsingForType(types.first());
        // Turning the list into a set drops repeated keys, so a smaller size means that a row
        // would run twice in one load.
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size())
            << "context " << types.first() << " lists a row twice";
        for (const QString& key : keys) {
            EXPECT_FALSE(CBXMLParsingMetadataIsNull(delegate.xmlParsingMetadataForKey(key)))
                << "context " << types.first() << " lists the missing row " << key.toStdString();
            listed.insert(key);
        }
    }
    // Three rows are reachable by key only.
    EXPECT_EQ(tableKeys() - listed, QSet<QString>({"searchDescription", "addSortName", "addDisplayTitle"}));
}

TEST_F(CBMusicXMLParsingTableTest, ContextsWithoutAListAnswerEmpty)
{
    // None of these numbers is in a group of the contexts above. Some lie right beside one that
    // is, such as 8 after 7, 27 after 26 and 43 after 42; others are zero, negative or far too
    // large.
    for (int type : {8, 43, 0, -1, 1, 24, 27, 46, 1000}) {
        QStringList keys;
        // The list is declared outside the macro so that the answer can still be checked after the
        // call that must not throw.
        EXPECT_NO_THROW(keys = delegate.xmlParsingForType(type));
        EXPECT_TRUE(keys.isEmpty()) << "context " << type;
    }
    // An unknown key is answered with a null row, not with an error, so a caller has to test the
    // row before using it.
    EXPECT_TRUE(CBXMLParsingMetadataIsNull(delegate.xmlParsingMetadataForKey("addNothing")));
}

// Callers may change what they are handed; the registry and later answers stay as they were.
TEST_F(CBMusicXMLParsingTableTest, LookUpsAnswerCopies)
{
    // Changes a text and a flag in the answer, then asks again for the same key. The second answer
    // must still have the path "title" and the flag off.
    _CBXMLParsingMetadata row = delegate.xmlParsingMetadataForKey("addTitle");
    row.xpath = QStringLiteral("subtitle");
    row.alwaysOverwrite = true;
    const _CBXMLParsingMetadata again = delegate.xmlParsingMetadataForKey("addTitle");
    EXPECT_EQ(again.xpath, QStringLiteral("title"));
    EXPECT_FALSE(again.alwaysOverwrite);

    QStringList keys = delegate.xmlParsingForType(7);
    keys.clear();
    // Clearing the first answer must leave the 11 search rows in place for the next caller.
    EXPECT_EQ(delegate.xmlParsingForType(7).size(), 11);
}
