// The music pick lists that answer more than a name: use counts, box sets (covers, edit
// transients, their collection-file element read and written), storage devices, tags, owners and
// the album's links.

#include "CBMusicFixture.h"

#include "../foundation/CBTestImages.h"

#include "foundation/CBImageStorage.h"
#include "foundation/CBOwner.h"
#include "foundation/CBTag.h"
#include "model/CBBoxset.h"
#include "model/CBInstrument.h"
#include "model/CBLabel.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBStorageDevice.h"
#include "store/CBManagedObjectModel.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

// ASSERT_TRUE returns from the function it stands in, so the helper has to return void. A file
// that cannot be opened fails the test, but the calling test body still runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // The images folder is only a path until this creates it. A folder already there is no
    // failure, so two files can be written to it one after the other.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << s(path);
    file.write(bytes);
}

} // namespace

// Gives each test its own folder for covers and short ways to make pick-list values. The folder
// reaches CBImageStorage through a static provider that outlives a single test, so SetUp installs
// it and TearDown has to take it away again.
class CBMusicPickListsTest : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        // Only names the folder. Tests that need files in it write them with writeFile, and the
        // location tests do without any.
        images = dir.filePath(QStringLiteral("Images"));
        // The lambda holds its own copy of the path and no pointer to the fixture, so it does not
        // depend on the lifetime of the test object.
        CBImageStorage::setInternalImageFolderProvider([folder = images] { return folder; });
    }

    void TearDown() override
    {
        // An empty provider takes the hook out before the base tears down. Otherwise the next test
        // in the process could still resolve bare cover names against this test's folder.
        CBImageStorage::setInternalImageFolderProvider({});
        CBMusicFixture::TearDown();
    }

    // A value of the entity found or created by display name, as the readers make them.
    template<class T>
    T* value(const char* entity, const QString& name, CBManagedObjectContext* in = nullptr)
    {
        // Without a context given, the value goes into the fixture's own. The cast gives null when
        // the entity is backed by another class than T; the check below reports that, but null is
        // still returned to the caller.
        auto* v = dynamic_cast<T*>(CBItem::objectWithEntityName(QString::fromLatin1(entity), QStringLiteral("DisplayName"),
                                                                name, in ? in : context.get()));
        EXPECT_TRUE(v) << entity;
        return v;
    }

    // A box set named as the user types it: article, name and sort name derived.
    CBBoxset* boxset(const QString& name)
    {
        auto* b = value<CBBoxset>("Boxset", name);
        // For "The Complete Works" this gives the article "The" and the sort name "Complete Works,
        // The", both of which the export tests expect to find.
        b->generateFieldsFromDisplayName();
        return b;
    }

    // The export appends to the text it is given, so starting from an empty string leaves the box
    // set's element alone.
    static QString exported(const CBBoxset* b)
    {
        QString xml;
        b->exportXMLToString(xml);
        return xml;
    }

    // Bare cover names resolve against this folder, and the tests build their expected locations
    // and file addresses from it.
    QString images;
};

// ---- Use counts ----

// Each kind counts its own users, as a number to key-value coding; a set the entity lacks (a store
// has no media albums) counts nothing.
TEST_F(CBMusicPickListsTest, UseCountsCountEveryKindOfUser)
{
    auto* instrument = value<CBInstrument>("Instrument", QStringLiteral("Cello"));
    auto* player = person<CBMusicianPerson>("MusicianPerson", QStringLiteral("Jacqueline"));
    CBAlbum* first = album(QStringLiteral("One"));
    CBAlbum* second = album(QStringLiteral("Two"));
    // Two roles plus the player in the persons set make 3. Both roles name the same player, so the
    // count is of entries in the sets, not of different people.
    instrument->addMusiciansObject(role<CBMusician>("Musician", "MusicianPerson", player, first, "Musicians"));
    instrument->addMusiciansObject(role<CBMusician>("Musician", "MusicianPerson", player, second, "Musicians"));
    instrument->addMusicianPersonsObject(player);

    auto* store = value<CBLookupItemBoxset>("Store", QStringLiteral("Shop"));
    store->addObject(QStringLiteral("Albums"), first);
    store->addObject(QStringLiteral("Albums"), second);
    store->addBoxsetsObject(boxset(QStringLiteral("Box")));

    auto* condition = value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint"));
    // The first album is entered both here and among the media albums, and it counts in each: 1
    // album + 2 media albums + 1 box set = 4.
    condition->addObject(QStringLiteral("Albums"), first);
    condition->addMediaAlbumsObject(first);
    condition->addMediaAlbumsObject(second);
    condition->addBoxsetsObject(boxset(QStringLiteral("Other box")));

    auto* owner = value<CBOwner>("Owner", QStringLiteral("Me"));
    owner->addCollectiblesObject(first);

    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf"));
    // Both discs belong to one album and the device still counts 2, because its users are discs
    // and not albums.
    device->addDiscsObject(disc(first));
    device->addDiscsObject(disc(first, 2));

    const struct
    {
        CBItem* item;
        int used;
    } cases[] = {{instrument, 3}, {store, 3}, {condition, 4}, {owner, 1}, {device, 2},
                 {value<CBLookupItemBoxset>("Store", QStringLiteral("Unused")), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(s(c.item->entityName()));
        const QVariant used = c.item->valueForKey(QStringLiteral("used"));
        // toInt would also turn the text "3" into 3, so the type of the variant is tested before
        // its value.
        EXPECT_TRUE(CBIsNumberVariant(used, false));
        EXPECT_EQ(used.toInt(), c.used);
    }
}

// ---- Descriptions, storage devices, tags ----

TEST_F(CBMusicPickListsTest, DescriptionsCarryTheUseCount)
{
    CBAlbum* a = album(QStringLiteral("A"));
    // The name holds a place marker on purpose. If the description were put together by chained
    // arg calls, the use count would land inside the name instead of after it.
    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf %1"));
    device->addDiscsObject(disc(a));
    device->addDiscsObject(disc(a, 2));
    CBBoxset* box = boxset(QStringLiteral("Complete"));
    box->addAlbumsObject(a);
    auto* tag = value<CBTag>("Tag", QStringLiteral("Live"));
    // The same album is in the box set and under the tag, yet each description reports only its
    // own users, and the box set labels them "Albums" where the others say "Use Count".
    tag->addCollectiblesObject(a);

    EXPECT_EQ(s(device->valueForKey(QStringLiteral("description")).toString()), "CBStorageDevice (Shelf %1) (Use Count: 2)");
    EXPECT_EQ(s(box->valueForKey(QStringLiteral("description")).toString()), "CBBoxset (Complete) (Albums: 1)");
    EXPECT_EQ(s(tag->valueForKey(QStringLiteral("description")).toString()), "CBTag (Live) (Use Count: 1)");
    // Also through the pick-list base, as its own debug lines ask.
    const CBLookupItem* base = box;
    EXPECT_EQ(s(base->description()), "CBBoxset (Complete) (Albums: 1)");
}

// The albums a change of the device touches: each album of its discs once.
TEST_F(CBMusicPickListsTest, StorageDeviceMoviesAreTheAlbumsOfItsDiscs)
{
    CBAlbum* first = album(QStringLiteral("One"));
    CBAlbum* second = album(QStringLiteral("Two"));
    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf"));
    device->addDiscsObject(disc(first));
    device->addDiscsObject(disc(second));
    device->addDiscsObject(disc(first, 2));
    // A disc on no album adds nothing to the list, not even an empty entry. The four discs lead to
    // One, Two, One and none, which leaves two albums.
    device->addDiscsObject(disc(nullptr));

    const QVariantList movies = device->valueForKey(QStringLiteral("Movies")).toList();
    ASSERT_EQ(movies.size(), 2);
    // The order is checked too: an album stands where its first disc put it, and the later second
    // disc of One does not move it.
    EXPECT_EQ(CBObjectFromVariant(movies[0]), first);
    EXPECT_EQ(CBObjectFromVariant(movies[1]), second);
}

// The selector must answer with a valid but empty text, whether a node name is given or not. An
// invalid variant would also read as "", hence the separate isValid check.
TEST_F(CBMusicPickListsTest, StorageDeviceHasNoCompactForm)
{
    auto* device = value<CBStorageDevice>("StorageDevice", QStringLiteral("Shelf"));
    for (const QString& name : {QStringLiteral("storagedevice"), QString()}) {
        const QVariant xml = device->performSelector(QStringLiteral("toXML:"), {name});
        EXPECT_TRUE(xml.isValid());
        EXPECT_EQ(s(xml.toString()), "");
    }
}

TEST_F(CBMusicPickListsTest, TagElementWithAndWithoutTheDisplayElement)
{
    auto* tag = value<CBTag>("Tag", QStringLiteral("Rock & <Roll>"));
    // Neither expected element below mentions the picture, so setting one shows that the tag's
    // export leaves it out.
    tag->setImage(QStringLiteral("tag.png"));
    QString bare = QStringLiteral("<tags>");
    // Without the display element the escaped name sits directly in the node, and the text already
    // in the string is kept in front of it.
    tag->exportXMLToString(bare, QStringLiteral("tag"), false);
    EXPECT_EQ(s(bare), "<tags><tag>Rock &amp; &lt;Roll&gt;</tag>");

    // An invalid variant as the text so far counts as empty, so the result is the element alone,
    // this time with the name inside a displayname element.
    const QVariant full = tag->performSelector(QStringLiteral("exportXMLToString:nodeName:withDisplayElement:"),
                                               {QVariant(), QStringLiteral("tag"), true});
    EXPECT_EQ(s(full.toString()), "<tag><displayname>Rock &amp; &lt;Roll&gt;</displayname></tag>");
}

// ---- Box set: edit transients ----

TEST_F(CBMusicPickListsTest, BoxsetTransientsFollowStoreAndCondition)
{
    CBBoxset* box = boxset(QStringLiteral("Box"));
    box->setStore(value<CBLookupItemBoxset>("Store", QStringLiteral("Shop")));
    box->setCondition(value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint")));
    // The key paths to observe are known before anything is loaded, as an edit needs them whatever
    // the transients hold.
    EXPECT_EQ(box->keyPathsNeedsObserving(), (QStringList{QStringLiteral("storeString"), QStringLiteral("conditionString")}));

    // Loading copies the names of the related store and condition into the transients; unloading
    // sets them back to nil and not to an empty text.
    box->loadTransients();
    EXPECT_EQ(s(box->valueForKey(QStringLiteral("storeString")).toString()), "Shop");
    EXPECT_EQ(s(box->valueForKey(QStringLiteral("conditionString")).toString()), "Mint");
    box->unloadTransients();
    EXPECT_TRUE(CBIsNil(box->valueForKey(QStringLiteral("storeString"))));
    EXPECT_TRUE(CBIsNil(box->valueForKey(QStringLiteral("conditionString"))));
}

// An edit observes the two names; its end stops that, and the next edit observes them afresh.
TEST_F(CBMusicPickListsTest, BoxsetEndOfEditStopsObservingItsNames)
{
    CBBoxset* box = boxset(QStringLiteral("Box"));
    box->loadTransients();

    // Observing starts here, after the transients were loaded, so loading them is not recorded as
    // a change by the user.
    ASSERT_TRUE(box->prepareItemForBeginEdit());
    box->setValueForKey(QStringLiteral("Shop"), QStringLiteral("storeString"));
    EXPECT_EQ(box->transientChanged(), QStringList{QStringLiteral("storeString")});

    ASSERT_TRUE(box->prepareItemForEndEdit());
    EXPECT_FALSE(box->itemPrepared());
    EXPECT_FALSE(box->hasObservers());
    // The edit is over, so this change must not be recorded. The empty list below also shows that
    // "storeString" from the first edit was dropped.
    box->setValueForKey(QStringLiteral("Mint"), QStringLiteral("conditionString"));
    EXPECT_TRUE(box->transientChanged().isEmpty());
    // With no edit open there is nothing to end, and the call says so by returning false.
    EXPECT_FALSE(box->prepareItemForEndEdit());

    ASSERT_TRUE(box->prepareItemForBeginEdit());
    // A new edit starts with an empty list: neither the first edit's change nor the one made
    // between the edits shows up in it.
    EXPECT_TRUE(box->transientChanged().isEmpty());
    box->setValueForKey(QStringLiteral("Used"), QStringLiteral("conditionString"));
    EXPECT_EQ(box->transientChanged(), QStringList{QStringLiteral("conditionString")});
    // Ends the second edit as well, so that the box set is not left with observers when the test
    // is torn down.
    box->prepareItemForEndEdit();
}

// ---- Box set: pick-list manager and cover search ----

// Every key a column or the manager binds is answered by a box set (or a store value), and the
// titles line up with their keys.
TEST_F(CBMusicPickListsTest, EditLookupColumnsLineUpWithKeysTheValuesAnswer)
{
    // Titles and keys pair up by index. Each class has two keys more than titles, 22 to 20 and 8
    // to 6, and those have no column of their own. A new column therefore changes both numbers of
    // its case.
    const struct
    {
        CBItem* item;
        int titles;
        int keys;
        QStringList (*columns)();
        QStringList (*bound)();
    } cases[] = {
        {boxset(QStringLiteral("Box")), 20, 22, &CBBoxset::editLookupColumns, &CBBoxset::editLookupKeys},
        {value<CBLookupItemBoxset>("Store", QStringLiteral("Shop")), 6, 8, &CBLookupItemBoxset::editLookupColumns,
         &CBLookupItemBoxset::editLookupKeys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(s(c.item->entityName()));
        // Asking the object by selector has to reach the list of its own class. The comparison
        // with the static functions fails if a base class list answers instead.
        const QStringList titles = c.item->performSelector(QStringLiteral("editLookupColumns")).toStringList();
        const QStringList keys = c.item->performSelector(QStringLiteral("editLookupKeys")).toStringList();
        EXPECT_EQ(titles, c.columns());
        EXPECT_EQ(keys, c.bound());
        ASSERT_EQ(titles.size(), c.titles);
        ASSERT_EQ(keys.size(), c.keys);
        for (const QString& key : keys) {
            // A key may be answered in two ways: by a getter registered on the class, for computed
            // values, or by a property of the entity in the model.
            const bool answered = c.item->objectClass()->getter(key) || c.item->entity()->propertyNamed(key);
            EXPECT_TRUE(answered) << s(key);
        }
        // Equal positions for these two columns show that no key was added or dropped ahead of
        // them without its title.
        EXPECT_EQ(keys.indexOf(QStringLiteral("used")), titles.indexOf(QStringLiteral("Used")));
        EXPECT_EQ(keys.indexOf(QStringLiteral("UniqueID")), titles.indexOf(QStringLiteral("ID")));
    }
    const QStringList boxKeys = CBBoxset::editLookupKeys();
    const QStringList boxTitles = CBBoxset::editLookupColumns();
    // Some titles differ from the key behind them: Store shows the text transient and not the
    // related object, and Barcode is kept as UPC.
    EXPECT_EQ(s(boxKeys[boxTitles.indexOf(QStringLiteral("Store"))]), "storeString");
    EXPECT_EQ(s(boxKeys[boxTitles.indexOf(QStringLiteral("Barcode"))]), "UPC");
    EXPECT_EQ(s(boxKeys[boxTitles.indexOf(QStringLiteral("Current Value"))]), "CurrentValue");
}

TEST_F(CBMusicPickListsTest, BoxsetCoverSearchAsksForTitleAndBarcode)
{
    CBBoxset* box = boxset(QStringLiteral("The Box"));
    box->setUPC(QStringLiteral("0123"));
    // The order matters, title first and barcode second. The title is the full display name with
    // its article, not the sort name.
    const QVariantList keywords = box->performSelector(QStringLiteral("getImageKeywords")).toList();
    ASSERT_EQ(keywords.size(), 2);
    EXPECT_EQ(s(CBValueForKeyPath(keywords[0], QStringLiteral("keywordType")).toString()), "title");
    EXPECT_EQ(s(CBValueForKeyPath(keywords[0], QStringLiteral("keywordValue")).toString()), "The Box");
    EXPECT_EQ(s(CBValueForKeyPath(keywords[1], QStringLiteral("keywordType")).toString()), "barcode");
    EXPECT_EQ(s(CBValueForKeyPath(keywords[1], QStringLiteral("keywordValue")).toString()), "0123");

    // The same two values are offered again under other field names, paramName and paramValue in
    // place of keywordType and keywordValue.
    const QVariantList params = box->performSelector(QStringLiteral("getNotificationParams")).toList();
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(s(CBValueForKeyPath(params[0], QStringLiteral("paramName")).toString()), "title");
    EXPECT_EQ(s(CBValueForKeyPath(params[1], QStringLiteral("paramValue")).toString()), "0123");

    EXPECT_TRUE(CBIsNil(box->performSelector(QStringLiteral("getImageParams"))));
    EXPECT_TRUE(CBIsNil(box->performSelector(QStringLiteral("getAdditionalKeywords"))));
}

// ---- Box set: covers ----

TEST_F(CBMusicPickListsTest, CoverLocationsResolveBareNamesAndTheHomeSign)
{
    CBBoxset* box = boxset(QStringLiteral("Box"));
    // A bare name goes to the images folder, a leading "~" becomes the home folder and an absolute
    // path stays as it is. None of these files exists, so resolving a location does not depend on
    // the file being there.
    const struct
    {
        QString recorded;
        QString location;
    } cases[] = {
        {QStringLiteral("box_1_f_box.jpg"), images + QStringLiteral("/box_1_f_box.jpg")},
        {QStringLiteral("~/Pictures/front.jpg"), QDir::homePath() + QStringLiteral("/Pictures/front.jpg")},
        {QStringLiteral("/covers/front.jpg"), QStringLiteral("/covers/front.jpg")},
        {QStringLiteral(""), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(s(c.recorded));
        box->setFrontCover(c.recorded);
        box->setBackCover(c.recorded);
        EXPECT_EQ(box->frontCoverImageLocation(), c.location);
        EXPECT_EQ(box->backCoverImageLocation(), c.location);
        EXPECT_EQ(box->valueForKey(QStringLiteral("frontCoverImageLocation")).toString(), c.location);
        // A null QString equals an empty one, so the comparisons above cannot tell them apart.
        // This line does: no cover has to give nil through key-value coding.
        EXPECT_EQ(c.location.isNull(), CBIsNil(box->valueForKey(QStringLiteral("backCoverImageLocation"))));
    }
}

// A readable picture loads; a missing file, a file that is no picture or no cover gives none.
TEST_F(CBMusicPickListsTest, CoverImagesLoadOnlyWhatIsAPicture)
{
    writeFile(images + QStringLiteral("/front.png"), testImage(Qt::red));
    // This file exists under a picture's name but cannot be decoded, so a test for the file's
    // existence alone would not be enough.
    writeFile(images + QStringLiteral("/broken.jpg"), QByteArrayLiteral("not a picture"));
    CBBoxset* box = boxset(QStringLiteral("Box"));
    box->setFrontCover(QStringLiteral("front.png"));
    box->setBackCover(QStringLiteral("broken.jpg"));

    const QImage front = box->frontCoverImage();
    ASSERT_FALSE(front.isNull());
    EXPECT_EQ(front.pixelColor(0, 0), QColor(Qt::red));
    // Key-value coding hands out a loaded picture as a value, while a null QImage has to arrive as
    // nil, as the back cover shows.
    EXPECT_FALSE(CBIsNil(box->valueForKey(QStringLiteral("frontCoverImage"))));
    EXPECT_TRUE(box->backCoverImage().isNull());
    EXPECT_TRUE(CBIsNil(box->valueForKey(QStringLiteral("backCoverImage"))));

    // The picture of the former cover must not linger: once the name changes, the image has to
    // follow it, here to nothing.
    box->setFrontCover(QStringLiteral("missing.png"));
    EXPECT_TRUE(box->frontCoverImage().isNull());
    box->setBackCover(QString());
    EXPECT_TRUE(box->backCoverImage().isNull());
}

// ---- Box set: the collection-file element ----

TEST_F(CBMusicPickListsTest, BoxsetElementIsWrittenInItsFixedForm)
{
    CBBoxset* box = boxset(QStringLiteral("The Complete Works"));
    box->setFrontCover(QStringLiteral("box front.jpg"));
    box->setUPC(QStringLiteral("0123<4>"));
    // A break in the very first place stays; the later ones become "<br>".
    box->setNotes(QStringLiteral("\nfirst & more\nsecond"));
    box->setPurchaseYear(QStringLiteral("2001"));
    box->setPurchaseMonth(QStringLiteral("3"));
    box->setPurchaseDay(QStringLiteral("4"));
    box->setReleaseYear(QStringLiteral("1999"));
    box->setPurchasePrice(12.5);
    box->setStore(value<CBLookupItemBoxset>("Store", QStringLiteral("Shop")));

    // Set values appear in a fixed order, while the back cover, condition and current value are
    // left out because they were never set. The cover becomes a file address with its space as
    // %20, and the notes are written twice, once with "<br>" in CDATA and once as escaped plain
    // text. Date parts stay as typed and are joined for reading: 2001, 3 and 4 give "March 4,
    // 2001", and a year alone gives "1999".
    const QString expected
        = QStringLiteral("<boxset><sortname>Complete Works, The</sortname><the>The</the>"
                         "<displayname>The Complete Works</displayname>"
                         "<frontcover><![CDATA[file://%1/box%20front.jpg]]></frontcover>"
                         "<upc>0123&lt;4&gt;</upc>"
                         "<notes><![CDATA[\nfirst & more<br>second]]></notes>"
                         "<notestext>\nfirst &amp; more\nsecond</notestext>"
                         "<purchasedate><year><displayname>2001</displayname></year><month>3</month><day>4</day>"
                         "<date>March 4, 2001</date></purchasedate>"
                         "<releasedate><year><displayname>1999</displayname></year><date>1999</date></releasedate>"
                         "<purchaseprice>$12.50</purchaseprice><purchasepricefloat>12.50</purchasepricefloat>"
                         "<store><displayname>Shop</displayname><sortname>Shop</sortname></store>"
                         "</boxset>")
              .arg(images);
    EXPECT_EQ(s(exported(box)), s(expected));

    // By selector: the text so far comes back with the element appended.
    const QVariant appended = box->performSelector(QStringLiteral("exportXMLToString:"), {QStringLiteral("<music>")});
    EXPECT_EQ(s(appended.toString()), s(QStringLiteral("<music>") + expected));
}

// A bare box set writes its element and two empty date elements, nothing more.
TEST_F(CBMusicPickListsTest, EmptyBoxsetWritesOnlyItsDateElements)
{
    // Made without the boxset helper, which would set a display name and the fields derived from
    // it and so add elements.
    auto* box = dynamic_cast<CBBoxset*>(CBItem::newObjectWithEntityName(QStringLiteral("Boxset"), context.get()));
    ASSERT_TRUE(box);
    EXPECT_EQ(s(exported(box)), "<boxset><purchasedate></purchasedate><releasedate></releasedate></boxset>");
}

// Each price has a formatted and a plain element, written together or not at all. Zero, a negative
// price and no price all leave both out.
TEST_F(CBMusicPickListsTest, PricesAreWrittenOnlyAboveZero)
{
    CBBoxset* box = boxset(QStringLiteral("Box"));
    const struct
    {
        std::optional<double> purchase, current;
        bool purchaseWritten, currentWritten;
    } cases[] = {
        {0.0, 3.0, false, true},
        {-2.0, std::nullopt, false, false},
        {0.01, 0.0, true, false},
    };
    for (const auto& c : cases) {
        // Both prices are set in every case, since the box set is shared and would otherwise carry
        // a value over from the case before.
        box->setPurchasePrice(c.purchase);
        box->setCurrentValue(c.current);
        const QString xml = exported(box);
        SCOPED_TRACE(s(xml));
        EXPECT_EQ(xml.contains(QStringLiteral("<purchaseprice>")), c.purchaseWritten);
        EXPECT_EQ(xml.contains(QStringLiteral("<purchasepricefloat>")), c.purchaseWritten);
        EXPECT_EQ(xml.contains(QStringLiteral("<currentvalue>")), c.currentWritten);
        EXPECT_EQ(xml.contains(QStringLiteral("<currentvaluefloat>")), c.currentWritten);
    }
    box->setPurchasePrice(0.01);
    // The smallest price written must keep its cents; rounding to one decimal would turn 0.01 into
    // 0.0.
    EXPECT_TRUE(exported(box).contains(QStringLiteral("<purchasepricefloat>0.01</purchasepricefloat>")));
}

// What the export writes, the import reads back into the same values, none lost or moved: a price
// in the thousands (its formatted text reads as 1.234), notes with line breaks, cover names with
// spaces, an accent and URL signs, a sort name of the user's.
TEST_F(CBMusicPickListsTest, BoxsetElementReadsBackIntoTheSameValues)
{
    CBBoxset* source = boxset(QStringLiteral("The Complete Works"));
    source->setFrontCover(QStringLiteral("box front.jpg"));
    // "#", "?" and "%" have a meaning of their own in an address. Left unencoded, the name would
    // be cut or decoded wrongly when read back.
    source->setBackCover(QStringLiteral("dos é #1 100%?.jpg"));
    source->setUPC(QStringLiteral("0123 & 4"));
    // An XML parser reduces a plain carriage return and line feed to one line feed, so the pair
    // survives only if the export takes care of it. The "<b>" is typed text and must not come back
    // as markup.
    source->setNotes(QStringLiteral("\nOne\r\ntwo\n\nthree <b>bold</b>"));
    source->setPurchaseDay(QStringLiteral("4"));
    source->setPurchaseMonth(QStringLiteral("3"));
    source->setPurchaseYear(QStringLiteral("2001"));
    source->setReleaseDay(QStringLiteral("28"));
    source->setReleaseMonth(QStringLiteral("2"));
    source->setReleaseYear(QStringLiteral("1999"));
    source->setPurchasePrice(1234.5);
    source->setCurrentValue(0.99);
    // Differs from the derived "Complete Works, The", so the import has to take the sort name from
    // the element and not work it out again.
    source->setSortName(QStringLiteral("Works, Complete"));
    source->setStore(value<CBLookupItemBoxset>("Store", QStringLiteral("Records & Co")));
    source->setCondition(value<CBLookupItemBoxset>("Condition", QStringLiteral("Near mint")));
    const QString xml = exported(source);

    // Read into another collection, as an import does.
    std::unique_ptr<CBManagedObjectContext> other = openCollection(QStringLiteral("Other_data"));
    ASSERT_TRUE(other);
    // The copy starts with nothing but the display name, so whatever else matches below must have
    // come out of the element.
    CBBoxset* copy = value<CBBoxset>("Boxset", source->DisplayName(), other.get());
    ParsedXML parsed(xml);
    ASSERT_TRUE(parsed.root()) << s(xml);
    ASSERT_TRUE(copy->respondsToSelector(QStringLiteral("parseBoxset:")));
    copy->performSelector(QStringLiteral("parseBoxset:"), {CBItem::variantFromXMLNode(parsed.root())});

    // Store and condition are compared by name, because the two collections hold different objects
    // for them.
    for (const char* key : {"FrontCover", "BackCover", "UPC", "SortName", "The", "PurchaseDay", "PurchaseMonth",
                            "PurchaseYear", "ReleaseDay", "ReleaseMonth", "ReleaseYear", "PurchasePrice",
                            "CurrentValue", "Store.DisplayName", "Condition.DisplayName"}) {
        const QString path = QString::fromLatin1(key);
        const QVariant read = copy->valueForKeyPath(path);
        const QVariant written = source->valueForKeyPath(path);
        EXPECT_EQ(read, written) << key << ": read " << s(read.toString()) << ", written " << s(written.toString());
    }
    // The notes come back as typed, carriage return and all.
    EXPECT_EQ(s(copy->Notes()), "\nOne\r\ntwo\n\nthree <b>bold</b>");
    // The store has to be found or created in the copy's own context; a relationship must not
    // reach into the source's collection.
    EXPECT_EQ(copy->Store()->managedObjectContext(), other.get());
    // And the copy writes the same element again.
    EXPECT_EQ(s(exported(copy)), s(xml));
}

// Missing elements leave values alone, but a missing store or condition clears it; an empty name
// still names a value; a price that reads as nothing is 0; an empty cover text keeps the cover.
TEST_F(CBMusicPickListsTest, BoxsetReadingOfPartialElements)
{
    CBBoxset* box = boxset(QStringLiteral("Box"));
    box->setUPC(QStringLiteral("999"));
    box->setNotes(QStringLiteral("kept"));
    box->setFrontCover(QStringLiteral("front.jpg"));
    box->setBackCover(QStringLiteral("back.jpg"));
    box->setStore(value<CBLookupItemBoxset>("Store", QStringLiteral("Shop")));
    box->setCondition(value<CBLookupItemBoxset>("Condition", QStringLiteral("Mint")));

    // What is missing matters as much as what is here: there is no notes element, no store and no
    // release month. The two prices take different paths, "n/a" with no plain number beside it and
    // "€ 7,50" with a blank one.
    ParsedXML parsed(QStringLiteral(
        "<boxset><condition><displayname></displayname></condition><purchaseprice>n/a</purchaseprice>"
        "<frontcover></frontcover><backcover>C:/old/folder/back%20side.jpg</backcover>"
        "<releasedate><year><displayname>1988</displayname></year></releasedate>"
        "<currentvalue>€ 7,50</currentvalue><currentvaluefloat> </currentvaluefloat>"
        "<upc>1</upc><upc>2 &amp;amp; 3</upc></boxset>"));
    box->parseBoxset(parsed.root());

    // The parser turns "&amp;amp;" into "&amp;", and the second decoding turns that into "&". The
    // first element's "1" is overwritten.
    EXPECT_EQ(s(box->UPC()), "2 & 3");  // the last element, entities decoded once more
    EXPECT_EQ(s(box->Notes()), "kept");
    EXPECT_EQ(s(box->ReleaseYear()), "1988");
    EXPECT_TRUE(box->ReleaseMonth().isNull());
    EXPECT_EQ(box->PurchasePrice(), 0.0);
    // A plain number left empty: the formatted one counts.
    EXPECT_EQ(box->CurrentValue(), 7.5);
    EXPECT_EQ(s(box->FrontCover()), "front.jpg");
    // Only file addresses are percent-decoded.
    EXPECT_EQ(s(box->BackCover()), "back%20side.jpg");
    EXPECT_EQ(box->Store(), nullptr);
    // An empty display name is not the same as no condition element: it replaces Mint by a
    // condition whose name is empty, where the missing store element leaves null.
    ASSERT_TRUE(box->Condition());
    EXPECT_EQ(s(box->Condition()->entityName()), "Condition");
    EXPECT_EQ(s(box->Condition()->DisplayName()), "");

    // A null element changes nothing. It does not count as an element without a store or any other
    // value.
    box->parseBoxset(nullptr);
    EXPECT_EQ(s(box->UPC()), "2 & 3");
}

// ---- Links ----

TEST_F(CBMusicPickListsTest, AlbumLinkTypeNames)
{
    auto* link = insert<CBLinkAlbum>("LocalLink");
    // Only 1, 2 and 7 have names of their own. Gaps, zero, negative numbers and no type at all
    // fall back to "Other".
    const struct
    {
        std::optional<int> type;
        const char* name;
    } cases[] = {{1, "Image"}, {2, "Movie"}, {3, "Other"}, {4, "Other"}, {7, "Playlist"},
                 {9, "Other"}, {0, "Other"}, {-1, "Other"}, {std::nullopt, "Other"}};
    for (const auto& c : cases) {
        link->setTypeID(c.type);
        // The -99 only marks the case without a type in a failure message, where -1 would be
        // confused with the case before it.
        EXPECT_EQ(s(link->valueForKey(QStringLiteral("TypeIDString")).toString()), c.name) << c.type.value_or(-99);
    }
}

// The export names the type by the album link's own list: a trailer address is "Other" there,
// and so a web link of type 3 is exported as a plain URL.
TEST_F(CBMusicPickListsTest, AlbumLinkExportUsesItsOwnTypeNames)
{
    const struct
    {
        int type;
        bool isLocal;
        const char* urltype;
    } cases[] = {{3, true, "Other"}, {3, false, "URL"}, {2, true, "Movie"}, {2, false, "URL"}, {9, true, "Other"}};
    // One link serves all cases, so the isLocal argument alone decides between the type's name and
    // "URL", not the link's entity.
    auto* link = insert<CBLinkAlbum>("OnlineLink");
    link->setURL(QStringLiteral("http://example.org/t"));
    for (const auto& c : cases) {
        link->setTypeID(c.type);
        QString xml;
        link->exportXMLToString(xml, c.isLocal);
        // No description was set, so the export writes "No Description" instead of leaving the
        // element out.
        EXPECT_EQ(s(xml), "<link><description>No Description</description><url>http://example.org/t</url><urltype>"
                              + std::string(c.urltype) + "</urltype></link>")
            << c.type << (c.isLocal ? " local" : " web");
    }
}

// A label's headers are stored under the singular name; both names answer them.
TEST_F(CBMusicPickListsTest, LabelHeaders)
{
    auto* label = value<CBLabel>("Label", QStringLiteral("Blue Note"));
    CBAlbum* a = album(QStringLiteral("A"));
    CBHeader* first = header(disc(a, 1), 1);
    CBHeader* second = header(disc(a, 2), 1);
    // This header gets no label and must not be listed, although its album is given the label
    // below: an album's label does not pass to its headers here.
    header(disc(a, 3), 1);
    first->setLabel(label);
    second->setLabel(label);
    a->setLabel(label);

    const QList<CBHeader*> headers = label->Headers();
    // Compared as sets, so the test does not depend on the order in which the label lists its
    // headers.
    EXPECT_EQ(QSet<CBHeader*>(headers.begin(), headers.end()), (QSet<CBHeader*>{first, second}));
    EXPECT_EQ(label->valueForKey(QStringLiteral("Headers")).toList().size(), 2);
    // Clearing the label on the header has to take it out of the label's own list too, as both are
    // sides of one relationship.
    second->setLabel(nullptr);
    EXPECT_EQ(label->Headers(), QList<CBHeader*>{first});
}

// The copy has the source's values and album; adding it to another album's links moves it there.
TEST_F(CBMusicPickListsTest, LinkCopiesKeepTheSourceAlbumUntilMoved)
{
    CBAlbum* original = album(QStringLiteral("Original"));
    CBAlbum* duplicate = album(QStringLiteral("Copy"));
    for (const char* entity : {"LocalLink", "OnlineLink"}) {
        SCOPED_TRACE(entity);
        // The album's set is named after the entity with an "s", giving "LocalLinks" and
        // "OnlineLinks".
        const QString set = QString::fromLatin1(entity) + u's';
        auto* link = insert<CBLinkAlbum>(entity);
        link->setDescription(QStringLiteral("Trailer"));
        link->setURL(QStringLiteral("http://example.org/t"));
        link->setTypeID(2);
        link->setRank(3);
        original->addObject(set, link);

        CBLinkAlbum* copy = CBLinkAlbum::duplicate(link, context.get());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, link);
        EXPECT_EQ(s(copy->entityName()), entity);
        EXPECT_EQ(s(copy->Description()), "Trailer");
        EXPECT_EQ(s(copy->URL()), "http://example.org/t");
        EXPECT_EQ(copy->TypeID(), 2);
        EXPECT_EQ(copy->Rank(), 3);
        // The copied values stop short of the ID: a copy sharing it could not be told apart from
        // its source.
        EXPECT_NE(copy->UniqueID(), link->UniqueID());
        EXPECT_EQ(copy->Album(), original);

        // A link has one album, so adding the copy here also removes it from the original's set,
        // which the last check of the loop confirms.
        duplicate->addObject(set, copy);
        EXPECT_EQ(copy->Album(), duplicate);
        EXPECT_EQ(link->Album(), original);
        EXPECT_EQ(original->objectsForKey(set), QList<CBManagedObject*>{link});
    }
    // Without a source there is nothing to copy, and the result is null.
    EXPECT_EQ(CBLinkAlbum::duplicate(nullptr, context.get()), nullptr);
}
