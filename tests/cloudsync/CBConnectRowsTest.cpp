// The comparison's rows: how a fetch reply and the local albums become the difference list, the
// values each row shows, its order, which rows start ticked, and which covers are to be fetched.

#include "CBConnectFixture.h"

#include "platform/CBObject.h"

#include <QFileInfo>

namespace {

// The tests share one text form of the rows, so that an expectation shows kind, hash, tick, values
// and direction of a whole list at once and its order is checked along with it.
class CBConnectRowsTest : public CBConnectFixture
{
protected:
    // One line per row in list order. The seven texts go in through one arg call, so a percent
    // sign in a title is not taken for the next marker; the direction, an int, follows in a call
    // of its own and fills %8.
    static QStringList describe(const QList<CBConnectRow>& rows)
    {
        QStringList lines;
        for (const CBConnectRow& row : rows)
            lines.append(QStringLiteral("%1 %2 %3 [%4|%5|%6|%7] %8")
                             .arg(row->columnValue(QStringLiteral("SyncType")), row->connectHash(),
                                  row->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked"),
                                  row->columnValue(QStringLiteral("title")), row->columnValue(QStringLiteral("artist")),
                                  row->columnValue(QStringLiteral("year")), row->columnValue(QStringLiteral("barcode")))
                             .arg(row->direction()));
        return lines;
    }

    // Joining the lines makes one string to compare, so a failure prints the full list and not
    // just the first differing row.
    static std::string joined(const QStringList& lines) { return connectText(lines.join(QLatin1Char('\n'))); }

    // A cloud item the collection lacks, one that names an album of it with another title, and
    // one without a hash.
    static QString threeItems()
    {
        // The first item names two artists, and its row shows Eve Falk, the later one. The second
        // has neither artist, year nor barcode, which leaves those columns blank when a row shows
        // the cloud side.
        return QStringLiteral(
            "<music><id>9</id><bpalbumid>4711</bpalbumid><hash>CLOUD-9</hash><title>Blue Hour</title>"
            "<artists><artist><displayname>Cy Dahl</displayname></artist><artist><displayname>Eve Falk</displayname>"
            "</artist></artists><upc>5012345678900</upc><releasedate><year><displayname>1999</displayname></year>"
            "</releasedate></music>"
            "<music><hash>LOCAL-1</hash><title>Abbey Road (Remaster)</title></music>"
            "<music><title>No Hash</title></music>");
    }
};

// Process type 0 compares for an upload: what the cloud lacks is an Add, what just the cloud has
// is a Remove. Rows come as Remove, Add, Update, and by title within a kind.
TEST_F(CBConnectRowsTest, AnUploadComparisonAddsLocalAlbumsAndOffersToRemoveCloudOnlyItems)
{
    fillAlbums();
    std::vector<std::pair<QString, double>> reports;
    // The item without a hash gives no row, since nothing could match it to an album, but it still
    // counts in the progress: three items reported, two of them turned into rows.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(
        reply(threeItems()), 0, context.get(), [&reports](const QString& m, double p) { reports.emplace_back(m, p); });

    // Removing a cloud item removes it from every collection synced with the account: only the
    // user's tick does that.
    EXPECT_EQ(joined(describe(list.rows)),
              "Remove CLOUD-9 unticked [Blue Hour|Eve Falk|1999|5012345678900] 0\n"
              "Add LOCAL-3 ticked [Goldberg Variations|Glenn Gould|1955|] 0\n"
              "Add LOCAL-4 ticked [Homework|Daft Punk|1997|] 0\n"
              "Add LOCAL-2 ticked [Kind of Blue|Miles Davis|1959|] 0\n"
              "Add LOCAL-5 ticked [Untitled Demo||2001|] 0\n"
              "Update LOCAL-1 ticked [Abbey Road|The Beatles|1969|] 0");
    // An upload brings no covers in, so this list stays empty whatever the sizes say.
    EXPECT_TRUE(list.coverDownloads.isEmpty());
    // The album side's values: the cover's recorded name too; the cloud side names none.
    EXPECT_EQ(connectText(list.rows[1]->columnValue(QStringLiteral("coverFront"))), "goldberg_variations_f.jpg");
    // The key is missing altogether, not present with an empty value, when the cloud item names no
    // cover.
    EXPECT_FALSE(list.rows[0]->tableColumnValuesDict().contains(QStringLiteral("coverFront")));
    // Every item reported, then every local album left.
    ASSERT_EQ(reports.size(), 7u);
    // Seven reports are three cloud items and the four albums left once LOCAL-1 has been matched.
    EXPECT_EQ(connectText(reports[0].first), "Processing TAV Cloud item 1 out of 3");
    // The fraction is the position over the count, here 3 of 3. It starts again for the local
    // albums, so reports[4], the second of four, gives 0.5; a progress bar fed with it runs twice.
    EXPECT_DOUBLE_EQ(reports[2].second, 1.0);
    EXPECT_EQ(connectText(reports[3].first), "Processing local item 1 out of 4");
    EXPECT_DOUBLE_EQ(reports[4].second, 0.5);
    // The one differing album left its block in the log.
    EXPECT_EQ(logText().count(QStringLiteral(" Synching Up To TAV Cloud: ")), 1);
    // Both titles are quoted with the local one first. The test holds the exact text, including
    // the blank before the line break.
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Titles do not match [local:\"Abbey Road\", <==> TAV Cloud \"Abbey Road (Remaster)\"] \n")));
}

TEST_F(CBConnectRowsTest, ADownloadComparisonProposesChangesToAlbumsUnticked)
{
    fillAlbums();
    // Process type 1 turns the kinds round: an album the cloud lacks is a Remove, and an item the
    // collection lacks is an Add. The empty function shows that progress reports may be left out.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(reply(threeItems()), 1, context.get(), {});

    // Adding is ticked; removing and overwriting albums is left to the user to tick. Remove rows
    // show the album, the others the cloud item.
    EXPECT_EQ(joined(describe(list.rows)),
              "Remove LOCAL-3 unticked [Goldberg Variations|Glenn Gould|1955|] 1\n"
              "Remove LOCAL-4 unticked [Homework|Daft Punk|1997|] 1\n"
              "Remove LOCAL-2 unticked [Kind of Blue|Miles Davis|1959|] 1\n"
              "Remove LOCAL-5 unticked [Untitled Demo||2001|] 1\n"
              "Add CLOUD-9 ticked [Blue Hour|Eve Falk|1999|5012345678900] 1\n"
              "Update LOCAL-1 unticked [Abbey Road (Remaster)|||] 1");
    // The heading names the direction, so the block differs from the one an upload writes.
    EXPECT_EQ(logText().count(QStringLiteral(" Synching Down From TAV Cloud: ")), 1);

    // The next pass starts the log anew: nothing differs this time.
    const CBConnectRowList again = CBConnectRowBuilder::createSyncItemsFromXML(
        reply(QStringLiteral("<music><hash>CLOUD-9</hash></music>")), 1, context.get(), {});
    // Six rows are one Add for CLOUD-9 and a Remove for each of the five albums, LOCAL-1 included,
    // because this reply no longer names it.
    EXPECT_EQ(again.rows.size(), 6);
    // Blocks are written for albums that differ from their cloud item. With Adds and Removes alone
    // the log stays empty, which also proves that the block of the pass before is gone.
    EXPECT_EQ(connectText(logText()), "");
}

// Taken for an empty collection, a refused reply would make a download comparison offer to remove
// each local album. The builder therefore has to stop at the error before it compares anything.
TEST_F(CBConnectRowsTest, AFailedReplyGivesNoRowsAndLeavesTheLogAlone)
{
    fillAlbums();
    CBConnectLog::reset();
    CBConnectLog::append(QStringLiteral("earlier pass\n"));
    // readDecoded takes the XML as it is, without the Base64 and deflate layers that read() undoes
    // first.
    const CBConnectReply refused = CBConnectReply::readDecoded(
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<stashworks><response><iserror>1</iserror>"
                          "<message>Invalid user name or password.</message></response></stashworks>"));
    ASSERT_TRUE(refused.isError());
    // Upload, download and cover comparison in turn; the refusal must hold for each of these
    // process types.
    for (int type : {0, 1, 3}) {
        const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(refused, type, context.get(), {});
        EXPECT_TRUE(list.rows.isEmpty()) << type;
        EXPECT_TRUE(list.coverDownloads.isEmpty()) << type;
    }
    // The log is started anew only by a pass that really compares, so the text of the pass before
    // is still there to read.
    EXPECT_EQ(connectText(logText()), "earlier pass\n");
}

TEST_F(CBConnectRowsTest, AnAlbumSharingItsHashWithALaterOneGetsNoRow)
{
    QList<CBAlbum*> albums = fillAlbums();
    // The second album takes the first one's hash and so gives up LOCAL-2. Saving makes the
    // duplicate visible to the fetch below.
    albums[1]->setConnectHash(QStringLiteral("LOCAL-1"));
    save();
    const QList<CBManagedObject*> fetched = context->executeFetchRequest(CBFetchRequest(QStringLiteral("Album")));
    QList<CBAlbum*> sharing;
    // The list keeps the fetch order, because the expectations rest on which of the two albums
    // comes later.
    for (CBManagedObject* object : fetched)
        if (auto* album = dynamic_cast<CBAlbum*>(object); album && album->ConnectHash() == QLatin1String("LOCAL-1"))
            sharing.append(album);
    ASSERT_EQ(sharing.size(), 2);

    // The title differs from both albums, so the match is certain to give an Update row.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(
        reply(QStringLiteral("<music><hash>LOCAL-1</hash><title>Other</title></music>")), 0, context.get(), {});

    QList<CBManagedObjectID> rowAlbums;
    for (const CBConnectRow& row : list.rows)
        rowAlbums.append(row->collectibleID());
    EXPECT_EQ(rowAlbums.size(), 4); // the Update and three Adds
    // The hash is the key of the comparison, so the later album takes the place of the earlier
    // one. The earlier is not offered as an Add either, which would send the same hash to the
    // cloud twice.
    EXPECT_EQ(rowAlbums.count(sharing.last()->objectID()), 1);
    EXPECT_EQ(rowAlbums.count(sharing.first()->objectID()), 0);
    EXPECT_EQ(list.rows.last()->syncType(), kSyncUpdate);
    EXPECT_EQ(list.rows.last()->collectibleID(), sharing.last()->objectID());
}

TEST_F(CBConnectRowsTest, RowsOfAKindOrderByTitleThenBarcodeNoneFirst)
{
    // There are no local albums here, so the four items become rows of one kind and the sort is
    // decided by title and barcode alone. The titles "same" and "Same" tie because case is
    // ignored.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(
        reply(QStringLiteral("<music><hash>h1</hash><title>same</title><upc>12</upc></music>"
                             "<music><hash>h2</hash><title>Same</title><upc>[None]</upc></music>"
                             "<music><hash>h3</hash><title>Same</title><upc>9</upc></music>"
                             "<music><hash>h4</hash><title>another</title><upc>1</upc></music>")),
        0, context.get(), {});
    QStringList order;
    for (const CBConnectRow& row : list.rows)
        order.append(row->connectHash());
    // h4 comes first by title. Among the equal titles [None] counts as no barcode and leads, then
    // 9 before 12: the barcodes compare as numbers, since as text 12 would come first.
    EXPECT_EQ(joined(order), "h4\nh2\nh3\nh1");
}

// L is the local size and S the cloud's. A cover is listed when the two differ, except where the
// cloud names exactly one byte more. An album without a cover behaves like L = 0: S = 1 is passed
// over, S = 2 is listed.
TEST_F(CBConnectRowsTest, TheCoverDecisionComparesTheLocalCoverSizeWithTheClouds)
{
    const QList<CBAlbum*> albums = fillAlbums();
    const qint64 size = QFileInfo(albums[0]->frontCoverImageLocation()).size();
    // The cases subtract 5 from the size; a cover of more than 10 bytes keeps the result above
    // zero, so it cannot fall together with the case S = 0.
    ASSERT_GT(size, 10);
    struct Case
    {
        const char* name;
        CBAlbum* album;
        QString element;
        bool listed;
    };
    // A missing size element and a size of 0 are different answers: the first lists nothing, the
    // second lists the cover. Without an album there is nothing to compare with, so the cover is
    // listed.
    const QList<Case> cases = {
        {"S = 0", albums[0], QStringLiteral("<coverfrontfilesize>0</coverfrontfilesize>"), true},
        {"L = S", albums[0], QStringLiteral("<coverfrontfilesize>%1</coverfrontfilesize>").arg(size), false},
        {"L = S - 1", albums[0], QStringLiteral("<coverfrontfilesize>%1</coverfrontfilesize>").arg(size + 1), false},
        {"L = S + 5", albums[0], QStringLiteral("<coverfrontfilesize>%1</coverfrontfilesize>").arg(size - 5), true},
        {"no size element", albums[0], QString(), false},
        {"no album", nullptr, QStringLiteral("<coverfrontfilesize>%1</coverfrontfilesize>").arg(size), true},
        {"album without a cover", albums[4], QStringLiteral("<coverfrontfilesize>1</coverfrontfilesize>"), false},
        {"album without a cover, larger cloud cover", albums[4], QStringLiteral("<coverfrontfilesize>2</coverfrontfilesize>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CBConnectReply cloud = reply(QStringLiteral("<music><hash>x</hash>%1</music>").arg(c.element));
        // value(0) gives a null node when the path finds nothing, where operator[] on an empty
        // list would be undefined.
        auto row = std::make_shared<CBConnectSyncItem>(c.album ? c.album->objectID() : CBManagedObjectID(), kSyncUpdate, 1,
                                                       cloud.items(CBConnectRowBuilder::itemXPath()).value(0),
                                                       QStringLiteral("x"), true);
        // The row is built with the album's object id, not the album itself, so it needs a context
        // to look the album up before sizes can be compared.
        row->setContext(context.get());
        QList<CBConnectRow> downloads;
        CBConnectRowBuilder::determineCoverDownload(row, downloads);
        // A chosen row is appended to the list passed in, so each case starts with an empty one.
        EXPECT_EQ(downloads.size(), c.listed ? 1 : 0);
    }
    // A Remove row of a download has no cloud item, and so no size and no address. The decision
    // has to bear the null node, and the row's album alone must not put it on the list.
    CBConnectRow itemless = std::make_shared<CBConnectSyncItem>(albums[0]->objectID(), kSyncRemove, 1, nullptr,
                                                                QStringLiteral("LOCAL-1"), true);
    QList<CBConnectRow> downloads;
    CBConnectRowBuilder::determineCoverDownload(itemless, downloads);
    EXPECT_TRUE(downloads.isEmpty());
}

TEST_F(CBConnectRowsTest, ADownloadComparisonListsTheCoversToFetch)
{
    const QList<CBAlbum*> albums = fillAlbums();
    const qint64 size = QFileInfo(albums[0]->frontCoverImageLocation()).size();
    // LOCAL-1 has the same size on both sides and drops out. LOCAL-2 is listed for its size of 0,
    // CLOUD-9 because no album exists yet, whatever its 700 says.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(
        reply(QStringLiteral("<music><hash>LOCAL-1</hash><coverfrontfilesize>%1</coverfrontfilesize></music>"
                             "<music><hash>LOCAL-2</hash><coverfrontfilesize>0</coverfrontfilesize></music>"
                             "<music><hash>CLOUD-9</hash><coverfrontfilesize>700</coverfrontfilesize></music>")
                  .arg(size)),
        1, context.get(), {});
    QStringList hashes;
    for (const CBConnectRow& row : list.coverDownloads)
        hashes.append(row->connectHash());
    // The covers keep the order of the reply. The sorted rows would put the Add of CLOUD-9 before
    // the Update of LOCAL-2.
    EXPECT_EQ(joined(hashes), "LOCAL-2\nCLOUD-9");
}

TEST_F(CBConnectRowsTest, ACoverComparisonOffersTheAlbumsWithACover)
{
    fillAlbums();
    std::vector<QString> reports;
    // Process type 3 starts from the cloud items alone. LOCAL-5 has an album but no cover to
    // offer, CLOUD-9 has no album, and albums the reply does not name get no row.
    const CBConnectRowList list = CBConnectRowBuilder::createSyncItemsFromXML(
        reply(QStringLiteral("<music><hash>LOCAL-1</hash></music><music><hash>LOCAL-5</hash></music>"
                             "<music><hash>CLOUD-9</hash></music>")),
        3, context.get(), [&reports](const QString& m, double) { reports.push_back(m); });
    // The row carries direction 0, as uploads do, although directionForProcesstype answers 1 for
    // process type 3.
    EXPECT_EQ(joined(describe(list.rows)), "Upload Cover LOCAL-1 ticked [Abbey Road|The Beatles|1969|] 0");
    // One report per cloud item, also for the two that gave no row; no second round over the local
    // albums follows here.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(connectText(reports[2]), "Processing covers 3 out of 3");
}

TEST_F(CBConnectRowsTest, KindsTheirTextsIconsAndColours)
{
    struct Kind
    {
        int type;
        const char* text;
        const char* icon;
        QColor colour;
    };
    // The last entry is a number that is none of the kinds. It gives empty text, while
    // kSyncUnknown has a text of its own; both fall back to black and no icon.
    const QList<Kind> kinds = {
        {kSyncRemove, "Remove", "icon_remove_item.png", QColor(Qt::red)},
        {kSyncAdd, "Add", "icon_add_manually.png", QColor(0, 150, 0)},
        {kSyncUpdate, "Update", "icon_edit_item.png", QColor(255, 128, 0)},
        {kSyncUploadCover, "Upload Cover", "", QColor(Qt::black)},
        {kSyncDownloadCover, "Download Cover", "", QColor(Qt::black)},
        {kSyncUnknown, "Unknown", "", QColor(Qt::black)},
        {7, "", "", QColor(Qt::black)},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        CBConnectSyncItem row(CBManagedObjectID(), k.type, 0, nullptr, QString(), true);
        EXPECT_EQ(connectText(CBConnectSyncItemBase::syncTypeStringForType(k.type)), k.text);
        EXPECT_EQ(connectText(row.columnValue(QStringLiteral("SyncType"))), k.text);
        // With neither album nor cloud item the kind is the one value there is to show, so the
        // dictionary holds SyncType and nothing else.
        EXPECT_EQ(row.tableColumnValuesDict().size(), 1);
        EXPECT_EQ(connectText(row.iconName()), k.icon);
        EXPECT_EQ(row.textColor(), k.colour);
    }
    // Even process types go up to the cloud, odd ones come down from it.
    for (int type : {0, 2, 4})
        EXPECT_EQ(CBConnectSyncItemBase::directionForProcesstype(type), 0);
    for (int type : {1, 3, 5})
        EXPECT_EQ(CBConnectSyncItemBase::directionForProcesstype(type), 1);

    // The base class can be constructed; its abstract methods throw when called. A subclass that
    // forgets one therefore compiles and fails only at run time.
    CBConnectSyncItemBase base(CBManagedObjectID(), kSyncAdd, 0, nullptr, QString(), true);
    try {
        // The call is caught by hand because EXPECT_THROW checks the type alone, and the name and
        // reason are to be compared as well.
        base.addTableColumnValuesToDict();
        ADD_FAILURE() << "no exception";
    } catch (const CBException& e) {
        EXPECT_EQ(connectText(e.name()), "AbstractMethod");
        EXPECT_EQ(connectText(e.reason()), "!!!!!!!!!!!!!!!!!!!! addTableColumnValuesToDict is an abstract method");
    }
    EXPECT_THROW(base.queryTypeForConnectXML(), CBException);
    // The concrete row overrides the method and answers with its number where the base throws.
    EXPECT_EQ(CBConnectSyncItem(CBManagedObjectID(), kSyncAdd, 0, nullptr, QString(), true).queryTypeForConnectXML(), 30);
}

TEST_F(CBConnectRowsTest, ARowKeepsItsCloudItemAfterTheReplyIsGone)
{
    // Declared outside the inner block so that it outlives the reply. libxml2 frees nodes together
    // with their document, so a row holding no more than the bare pointer would read freed memory
    // below.
    CBConnectRow row;
    {
        const CBConnectReply cloud = reply(QStringLiteral("<music><hash>h</hash><title>Kept</title></music>"));
        row = std::make_shared<CBConnectSyncItem>(CBManagedObjectID(), kSyncAdd, 1,
                                                  cloud.items(CBConnectRowBuilder::itemXPath()).value(0),
                                                  QStringLiteral("h"), true);
    }
    EXPECT_EQ(connectText(row->stringFromXMLNodeForXPath(QStringLiteral("title"))), "Kept");
    EXPECT_EQ(connectText(row->stringFromXMLNodeForXPath(QStringLiteral("notes"))), "");
    // The two readers differ when an element is missing: the first gives empty text, this one "0",
    // so that a number can be read from it without a check.
    EXPECT_EQ(connectText(row->valuestringFromXMLNodeForXPath(QStringLiteral("notes"))), "0");
    // A row without a cloud item answers just as one whose item lacks the element.
    CBConnectSyncItem bare(CBManagedObjectID(), kSyncAdd, 1, nullptr, QString(), true);
    EXPECT_EQ(connectText(bare.stringFromXMLNodeForXPath(QStringLiteral("title"))), "");
    EXPECT_EQ(connectText(bare.valuestringFromXMLNodeForXPath(QStringLiteral("title"))), "0");
    // An invalid id and no context give a null album, so a caller has to check before using it.
    EXPECT_EQ(bare.collectible(), nullptr);
}

} // namespace
