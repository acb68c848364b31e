// Collectibles: sort titles and first-letter groups, running numbers, collection status, the
// online identifier, purchase parts, ordering, the search text and copies.

#include "CBCollectibleFixture.h"

#include "foundation/CBSearchString.h"
#include "foundation/CBOwner.h"
#include "foundation/CBTag.h"
#include "model/CBDisc.h"

namespace {

// Runs albums through the rules they take from the collectible, calling the base version
// explicitly where the album has its own. Many tests are tables in which each row makes a fresh
// album, sets its fields and compares the answers. Preferences and the running index counter live
// in shared defaults and not in the item, so a value set in one step still holds in the next
// unless it is replaced or removed. The second fixture further down also registers column and
// field-default metadata with the delegate and removes its own preference keys afterwards.
class CBCollectibleTest : public CBCollectibleFixture
{
};

TEST_F(CBCollectibleTest, SortTitlesAndFirstLettersDropOnlyRealArticles)
{
    const struct
    {
        // An article is dropped whatever its case, but only as a whole word with something after
        // it: "THE End" sorts as "End", while "Theory of Everything" and a lone "The" stay as they
        // are.
        const char* title;
        // A sort title with visible text wins over the title and goes through the same article
        // rule after trimming, so " \tThe Abbey \t" gives "Abbey". One made only of blanks counts
        // as missing, which is why "Zebra" keeps its own title.
        const char* titleSort;
        const char* sortTitle;
        // The letter is taken after the article is dropped and is put in upper case, so "élan"
        // gives "É". Digits of other scripts share the "0-9" group, and a leading full stop goes
        // to "-..-".
        const char* firstLetter; // nullptr: none
    } cases[] = {
        {"The Wall", "", "Wall", "W"},
        {"The", "", "The", "T"},
        {"THE End", "", "End", "E"},
        {"Theory of Everything", "", "Theory of Everything", "T"},
        {"A Night at the Opera", "", "Night at the Opera", "N"},
        {"The 4th Album", "", "4th Album", "0-9"},
        {"1999", "", "1999", "0-9"},
        {"\U0001D7DA Math", "", "\U0001D7DA Math", "0-9"},
        {"\u0663 Arabic-Indic three", "", "\u0663 Arabic-Indic three", "0-9"},
        {".hack", "", ".hack", "-..-"},
        {"élan", "", "élan", "É"},
        {"Abbey Road", " \tThe Abbey \t", "Abbey", "A"},
        {"Zebra", "   ", "Zebra", "Z"},
        {"", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        CBAlbum* item = album(QString::fromUtf8(c.title));
        item->setTitleSort(QString::fromUtf8(c.titleSort));
        EXPECT_EQ(item->theSortTitle(), QString::fromUtf8(c.sortTitle));
        EXPECT_EQ(item->titleForSorting(), QString::fromUtf8(c.sortTitle));
        // A null QString compares equal to an empty one, so the row without a letter needs
        // isNull() to prove that null is returned.
        if (c.firstLetter)
            EXPECT_EQ(item->TitleFirstLetter(), QString::fromUtf8(c.firstLetter));
        else
            EXPECT_TRUE(item->TitleFirstLetter().isNull());
    }
}

TEST_F(CBCollectibleTest, SortTitlePreferencesChooseWhatIsShownAndSorted)
{
    // Title and sort title start with different letters, so each answer below shows which of the
    // two was used.
    CBAlbum* item = album(QStringLiteral("Zebra"));
    item->setTitleSort(QStringLiteral("The Apple"));
    EXPECT_EQ(item->titleString(), QStringLiteral("Zebra"));
    EXPECT_EQ(item->TitleFirstLetter(), QStringLiteral("Z"));
    // The collectible's rule; an album's first letter is its artists' (see the album's tests).
    EXPECT_EQ(item->CBCollectible::firstLetter(), QStringLiteral("Z"));

    // This preference affects the sorting only; until now the sort title would have been used for
    // it.
    setDefault("kPreferencesDoNotSortOnSortTitle", true);
    EXPECT_EQ(item->titleForSorting(), QStringLiteral("Zebra"));

    // The preference set above is still on, so the last check shows that displaying sort titles
    // outranks the wish not to sort on them. The article is gone from the displayed text too:
    // "Apple", not "The Apple".
    setDefault("kPreferencesShowSortTitlesForCollectibles", true);
    EXPECT_EQ(item->titleString(), QStringLiteral("Apple"));
    EXPECT_EQ(item->TitleFirstLetter(), QStringLiteral("A"));
    // Shown sort titles are also sorted on.
    EXPECT_EQ(item->titleForSorting(), QStringLiteral("Apple"));
}

TEST_F(CBCollectibleTest, RunningNumbersMoveTheCounterOnlyWithAutoIncrement)
{
    const struct
    {
        // With auto-increment, a counter of 7 gives the item number 7 and moves on to 8, and a
        // counter never stored counts as 1 and moves on to 2. Without it, the item still gets its
        // number but the counter is not written, so an absent one stays absent.
        int counter; // 0: never stored
        bool autoIncrement;
        // These rows call decreaseIndexNumber alone. From 7 the item ends with Index 7 and the
        // counter steps back to 6; with auto-increment off, a counter of 5 stays at 5.
        bool cancel;
        int index;       // 0: Index left unset
        int nextCounter; // 0: still not stored
    } cases[] = {
        {0, true, false, 1, 2},
        {7, true, false, 7, 8},
        {0, false, false, 1, 0},
        {7, false, false, 7, 7},
        {7, true, true, 7, 6},
        {2, true, true, 2, 1},
        // A cancelled first item must not leave the counter at 0 (the next item would be number 0).
        {1, true, true, 1, 1},
        {0, true, true, 0, 1},
        {5, false, true, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << c.counter << " auto " << c.autoIncrement << " cancel " << c.cancel);
        // The counter outlives the album, so it is removed before each row. Otherwise the 8 left
        // by the second row would give the third row's item number 8 instead of 1.
        defaults().removeObjectForKey(QStringLiteral("kPreferencesIndexNumber"));
        if (c.counter)
            CBCollectible::setIndexCounter(c.counter);
        setDefault("kPreferencesAutoIncrementIndexNumber", c.autoIncrement);
        CBAlbum* item = album(QStringLiteral("x"));
        if (c.cancel)
            item->decreaseIndexNumber();
        else
            item->autoSetIncrementedIndex();
        // An Index that was never set is different from a stored 0, so the table's 0 is checked
        // through has_value().
        if (c.index)
            EXPECT_EQ(item->Index(), c.index);
        else
            EXPECT_FALSE(item->Index().has_value());
        if (c.nextCounter)
            EXPECT_EQ(CBCollectible::indexCounter(), c.nextCounter);
        else
            EXPECT_FALSE(CBCollectible::indexCounter().has_value());
    }
}

TEST_F(CBCollectibleTest, CollectionStatusNames)
{
    // Values on either side of the known range, here 5 and -1, give an empty name and raise no
    // error.
    const std::pair<int, const char*> cases[] = {
        {0, "Not In Collection"}, {1, "Wanted"}, {2, "In Collection"}, {3, "For Sale"},
        {4, "On Order"},          {5, ""},       {-1, ""},
    };
    for (const auto& [status, name] : cases) {
        CBAlbum* item = album(QStringLiteral("x"));
        item->setCollectionStatus(status);
        EXPECT_EQ(item->collectionStatusString(), QString::fromLatin1(name)) << status;
    }
}

TEST_F(CBCollectibleTest, OnlineIdentifierRules)
{
    const struct
    {
        // Nil, "" and "0" all mean not linked, but checkedTavID treats them differently: nil
        // becomes "0" while "" stays "". "-999" also reads as "0", and it is the one value here
        // that stops the question about linking.
        const char* id; // nullptr: nil
        bool linked;
        const char* checked;
        bool ask;
        // neverAskAboutLinking writes "-999" only over an id that links to nothing; "12345" is
        // kept.
        const char* afterNeverAsk;
    } cases[] = {
        {nullptr, false, "0", true, "-999"},
        {"", false, "", true, "-999"},
        {"0", false, "0", true, "-999"},
        {"-999", false, "0", false, "-999"},
        {"12345", true, "12345", true, "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "nil");
        CBAlbum* item = album(QStringLiteral("x"));
        // An album counts as linked only with a linked first disc; with one, the collectible's
        // rules decide.
        auto* disc = dynamic_cast<CBDisc*>(CBItem::newObjectWithEntityName(QStringLiteral("Disc"), context.get()));
        ASSERT_TRUE(disc);
        disc->setTAVDiscID(QStringLiteral("1"));
        item->addDiscsObject(disc);
        // fromLatin1("") gives an empty but non-null string, so nil needs its own QString() to
        // keep the first two rows apart.
        item->setTAVID(c.id ? QString::fromLatin1(c.id) : QString());
        EXPECT_EQ(item->isLinked(), c.linked);
        EXPECT_EQ(item->checkedTavID(), QString::fromLatin1(c.checked));
        EXPECT_EQ(item->shouldAskAboutLinking(), c.ask);
        item->neverAskAboutLinking();
        EXPECT_EQ(item->TAVID(), QString::fromLatin1(c.afterNeverAsk));

        // neverAskAboutLinking may have replaced the id, so the row's own id is put back before
        // unlink. The edit date is emptied first, so that a valid date afterwards can be told from
        // one set earlier in the row.
        item->setLastEditDate(QDateTime());
        item->setTAVID(c.id ? QString::fromLatin1(c.id) : QString());
        item->unlink();
        EXPECT_EQ(item->TAVID(), QStringLiteral("0"));
        // Only an item that had an id counts as edited.
        EXPECT_EQ(item->LastEditDate().isValid(), c.id != nullptr);
    }
}

TEST_F(CBCollectibleTest, PurchasePartsAreValidatedAndCompletedWithoutRefusing)
{
    CBAlbum* item = album(QStringLiteral("x"));
    // Without a day the sort string carries 0 in its place and the month is not padded, giving
    // "2009-3-0". The real date stays invalid until all three parts are there.
    item->setPurchaseYear(QStringLiteral("2009"));
    item->setPurchaseMonth(QStringLiteral("3"));
    EXPECT_EQ(item->purchaseDateSortString(), QStringLiteral("2009-3-0"));
    EXPECT_FALSE(item->purchaseDate().isValid());

    // The validator answers true for month 13 but empties the stored month, so a bad part is
    // dropped instead of blocking the save.
    QVariant month(QStringLiteral("13"));
    item->setPurchaseMonth(QStringLiteral("13"));
    EXPECT_TRUE(item->validatePurchaseMonth(month));
    EXPECT_TRUE(item->PurchaseMonth().isNull());
    // With no month left to compare against, day 31 is accepted and the variant comes back
    // unchanged.
    QVariant day(QStringLiteral("31"));
    EXPECT_TRUE(item->validatePurchaseDay(day));
    EXPECT_EQ(day, QVariant(QStringLiteral("31")));

    // Only missing parts are filled. The year 2009 stays, while month and day come from today
    // because the month was emptied above and the day never set; on 5 March the result would be
    // 2009, "3" and "5".
    item->setCurrentDateToField(QStringLiteral("Purchase"));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(item->PurchaseYear(), QStringLiteral("2009"));
    EXPECT_EQ(item->PurchaseMonth(), QString::number(today.month()));
    EXPECT_EQ(item->PurchaseDay(), QString::number(today.day()));
    EXPECT_EQ(item->purchaseDate(), QDateTime(QDate(2009, today.month(), today.day()), QTime(0, 0)));
    ASSERT_TRUE(save());
}

TEST_F(CBCollectibleTest, OrderFollowsTheMainListSortKey)
{
    CBAlbum* abba = album(QStringLiteral("Abba"));
    CBAlbum* zappa = album(QStringLiteral("Zappa"));
    // The quantities run against the titles, so Title and Quantity must give opposite signs and a
    // comparison that ignored the preference would fail.
    abba->setQuantity(5);
    zappa->setQuantity(2);

    setDefault("kPreferencesListTableSort_1", QStringLiteral("Title_columnKey"));
    EXPECT_LT(abba->compare(zappa), 0);
    EXPECT_GT(zappa->compare(abba), 0);
    setDefault("kPreferencesListTableSort_1", QStringLiteral("Quantity"));
    EXPECT_GT(abba->compare(zappa), 0);
    // With this key two different items compare as equal, so compare() returning 0 does not mean
    // that they are the same item.
    setDefault("kPreferencesListTableSort_1", QStringLiteral("custom"));
    EXPECT_EQ(abba->compare(zappa), 0);
    // A key the items cannot answer falls back to their titles.
    setDefault("kPreferencesListTableSort_1", QStringLiteral("noSuchKey"));
    EXPECT_LT(abba->compare(zappa), 0);
}

TEST_F(CBCollectibleTest, NewItemsHaveAnIdentityAndFetchedOnesSurviveWithoutSearchText)
{
    CBAlbum* item = album(QStringLiteral("x"));
    EXPECT_EQ(item->ConnectHash().size(), 32);
    EXPECT_GT(item->UniqueID(), 0);
    // The save puts the album into the store, from which the second collection opened below
    // fetches it.
    ASSERT_TRUE(save());

    // The product supplies the item's own search text; the base reports the gap, and an update
    // without it keeps going on the user-field texts.
    EXPECT_NO_THROW(item->updateSearchField());
    try {
        // The music levels answer their own; the collectible's raises.
        item->CBCollectible::generateSearchField();
        // Without this line a call that stopped raising would skip the catch block and the test
        // would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const CBException& exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("AbstractMethod"));
        EXPECT_EQ(exception.reason(),
                  QStringLiteral("!!!!!!!!!!!!!!!!!!!! -[CBCollectible generateSearchField] is an abstract method"));
    }
    QString xml;
    try {
        // The album writes its own; the collectible's raises.
        item->CBCollectible::exportXMLToString(xml, false);
        ADD_FAILURE() << "no exception";
    } catch (const CBException& exception) {
        EXPECT_TRUE(exception.reason().endsWith(QStringLiteral("is an abstract method: dit werkt niet")));
    }

    // Fetching an item without search text goes on.
    auto other = openCollection(QStringLiteral("Music_data"));
    CBFetchRequest request(QStringLiteral("Album"));
    QList<CBManagedObject*> found;
    EXPECT_NO_THROW(found = other->executeFetchRequest(request));
    ASSERT_EQ(found.size(), 1);
    // Reading the value has its own no-throw check, so an exception raised on access is told apart
    // from one raised by the fetch.
    EXPECT_NO_THROW(EXPECT_EQ(found.first()->valueForKey(QStringLiteral("Title")), QVariant(QStringLiteral("x"))));
}

TEST_F(CBCollectibleTest, CopyHasItsOwnIdentityAndSharesOwnerAndTags)
{
    setDefault("kPreferencesAutoIncrementIndexNumber", true);
    // Starting at 10, the source takes number 10 and duplicate() takes 11, so a copy uses up a
    // running number like a new item.
    CBCollectible::setIndexCounter(10);
    CBAlbum* source = album(QStringLiteral("Source"));
    source->autoSetIncrementedIndex();
    // The online id is set so that its absence from the copy means something: duplicate() leaves
    // it out, while purchase year and price are carried over.
    source->setTAVID(QStringLiteral("4711"));
    source->setPurchaseYear(QStringLiteral("2001"));
    source->setPurchasePrice(9.5);
    auto* owner = dynamic_cast<CBOwner*>(CBItem::newObjectWithEntityName(QStringLiteral("Owner"), QStringLiteral("Me"), context.get()));
    auto* tag = dynamic_cast<CBTag*>(CBItem::newObjectWithEntityName(QStringLiteral("Tag"), QStringLiteral("Vinyl"), context.get()));
    ASSERT_TRUE(owner && tag);
    source->setOwner(owner);
    source->addTagsObject(tag);
    // The loan is attached both as the last loan and in the history, because duplicate() has to
    // leave out each of these relations.
    auto* loan = dynamic_cast<CBLoan*>(CBItem::newObjectWithEntityName(QStringLiteral("Loan"), context.get()));
    source->setLastLoan(loan);
    source->addLoanHistoryObject(loan);

    CBCollectible* copy = CBCollectible::duplicate(source, context.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Title(), QStringLiteral("Source"));
    EXPECT_NE(copy->UniqueID(), source->UniqueID());
    EXPECT_GT(copy->UniqueID(), 0);
    EXPECT_NE(copy->ConnectHash(), source->ConnectHash());
    EXPECT_EQ(copy->ConnectHash().size(), 32);
    EXPECT_EQ(source->Index(), 10);
    EXPECT_EQ(copy->Index(), 11);
    EXPECT_TRUE(copy->TAVID().isNull());
    // Pointers are compared here and for the tags below, so the copy must refer to the very same
    // owner and tag objects and not to duplicates of them.
    EXPECT_EQ(copy->Owner(), owner);
    EXPECT_EQ(copy->ownerString(), QStringLiteral("Me"));
    EXPECT_EQ(copy->Tags(), QList<CBTag*>{tag});
    EXPECT_EQ(copy->PurchaseYear(), QStringLiteral("2001"));
    EXPECT_EQ(copy->PurchasePrice(), 9.5);
    // The loan stays with the item that was lent.
    EXPECT_EQ(source->LastLoan(), loan);
    EXPECT_FALSE(copy->LastLoan());
    EXPECT_TRUE(copy->LoanHistory().isEmpty());
    ASSERT_TRUE(save());
}

TEST_F(CBCollectibleTest, TagsAndPersonsAsText)
{
    CBAlbum* item = album(QStringLiteral("x"));
    // The names are added out of order. By displayed text "Mid" would come first, but the list is
    // ordered by sort name, where "The Alpha" counts as "Alpha", and still shows the full names.
    for (const char* name : {"Zed", "The Alpha", "Mid"}) {
        auto* tag = dynamic_cast<CBTag*>(
            CBItem::newObjectWithEntityName(QStringLiteral("Tag"), QString::fromLatin1(name), context.get()));
        ASSERT_TRUE(tag);
        // The ordering relies on the sort name, so it is brought up to date before the tag is
        // attached.
        tag->updateSortName();
        item->addTagsObject(tag);
    }
    EXPECT_EQ(item->tagsString(), QStringLiteral("The Alpha; Mid; Zed"));
    EXPECT_TRUE(item->tagsStringSort().startsWith(QStringLiteral("Alpha")));
    // A role that does not exist gives an empty text and raises nothing.
    EXPECT_EQ(item->personString(QStringLiteral("NoSuchRole"), false), QString());
}

} // namespace

namespace {

class CBCollectibleRegistryTest : public CBCollectibleFixture
{
protected:
    void TearDown() override
    {
        // These keys feed setFieldDefaults and dynamicFirstLetter, so a value left behind could
        // change the fields or letters of items in a later test.
        for (const char* key : {"kPreferencesFirstLetterField", "kTestDefaultNotes", "kTestDefaultTag", "kTestDefaultStatus"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        CBCollectibleFixture::TearDown();
    }
};

TEST_F(CBCollectibleRegistryTest, AlphabetBarTakesTheFirstCharacterOfEveryPiece)
{
    // The preference stores the column's key, not a property name. The metadata links the two, so
    // "notesColumn" leads to the text in Notes.
    _CBTableColumnMetadata column;
    column.columnKey = QStringLiteral("notesColumn");
    column.columnSortKeyPath = QStringLiteral("Notes");
    delegate.initTableColumnMetadata(&column, 1);
    CBAlbum* item = album(QStringLiteral("x"));

    EXPECT_TRUE(item->dynamicFirstLetter().isNull());
    // A key with no registered column gives null even though the item has notes, so an outdated
    // preference does no harm to the answer.
    setDefault("kPreferencesFirstLetterField", QStringLiteral("noSuchColumn"));
    item->setNotes(QStringLiteral("rock"));
    EXPECT_TRUE(item->dynamicFirstLetter().isNull());

    setDefault("kPreferencesFirstLetterField", QStringLiteral("notesColumn"));
    // The text is split at semicolons and trimmed, and blank pieces are skipped, so "rock; Pop;  ;
    // jazz" gives "r;P;j". Repeats are kept, and unlike TitleFirstLetter the case stays and "7" is
    // not turned into "0-9".
    const std::pair<const char*, const char*> cases[] = {
        {"rock; Pop;  ; jazz", "r;P;j"}, {"rock;rap", "r;r"}, {" ; ", ""}, {"élan", "é"}, {"7 Seas", "7"},
    };
    for (const auto& [notes, letters] : cases) {
        item->setNotes(QString::fromUtf8(notes));
        EXPECT_EQ(item->dynamicFirstLetter(), QString::fromUtf8(letters)) << notes;
    }
    item->setNotes(QString());
    EXPECT_TRUE(item->dynamicFirstLetter().isNull());
}

TEST_F(CBCollectibleRegistryTest, FieldDefaultsFillOnlyEmptyFields)
{
    // Each record ties a preference key to a field and the selector that fills it. The last one
    // also names an entity, so its text is first turned into a Tag object and then passed to
    // addTagsObject:.
    const _CBFieldDefaultMetadata records[] = {
        {QStringLiteral("kTestDefaultNotes"), QStringLiteral("Notes"), QStringLiteral("setNotes:"), QString()},
        {QStringLiteral("kTestDefaultStatus"), QStringLiteral("CollectionStatus"), QStringLiteral("setCollectionStatus:"), QString()},
        {QStringLiteral("kTestDefaultTag"), QStringLiteral("Tags"), QStringLiteral("addTagsObject:"), QStringLiteral("Tag")},
    };
    delegate.initFieldDefaultMetadata(records, 3);
    setDefault("kTestDefaultNotes", QStringLiteral("default notes"));
    setDefault("kTestDefaultStatus", 2);
    setDefault("kTestDefaultTag", QStringLiteral("Vinyl"));

    CBAlbum* empty = album(QStringLiteral("empty"));
    // Any text that does not read as a number counts as empty.
    empty->setNotes(QStringLiteral("words"));
    empty->setFieldDefaults();
    EXPECT_EQ(empty->Notes(), QStringLiteral("default notes"));
    EXPECT_EQ(empty->CollectionStatus(), 2);
    ASSERT_EQ(empty->Tags().size(), 1);
    CBTag* vinyl = empty->Tags().first();
    EXPECT_EQ(vinyl->DisplayName(), QStringLiteral("Vinyl"));

    CBAlbum* filled = album(QStringLiteral("filled"));
    // A text that reads as a number counts as filled, so "42" survives, whereas "words" above was
    // replaced.
    filled->setNotes(QStringLiteral("42"));
    filled->setCollectionStatus(3);
    // One tag is enough for the field to count as filled, so the default "Vinyl" is not added
    // beside it.
    auto* cd = dynamic_cast<CBTag*>(CBItem::newObjectWithEntityName(QStringLiteral("Tag"), QStringLiteral("CD"), context.get()));
    filled->addTagsObject(cd);
    filled->setFieldDefaults();
    EXPECT_EQ(filled->Notes(), QStringLiteral("42"));
    EXPECT_EQ(filled->CollectionStatus(), 3);
    EXPECT_EQ(filled->Tags(), QList<CBTag*>{cd});

    // The same pick-list value is found again, not made twice.
    CBAlbum* another = album(QStringLiteral("another"));
    another->setFieldDefaults();
    // Comparing with the pointer from the first album proves that the tag was reused; a second tag
    // with the same name would fail.
    EXPECT_EQ(another->Tags(), QList<CBTag*>{vinyl});
    ASSERT_TRUE(save());
}

} // namespace
