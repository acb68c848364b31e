// The album tree: the root's filters, grouping levels with their titles, counts and order, the
// lazy building, first-letter levels and the alphabet bar, two-step groupings with a pre-filter,
// check lists, identifiers across rebuilds, statistics and re-sorting.

#include "CBFolderFixture.h"

#include "mainwindow/CBStoredListSort.h"
#include "model/CBMusicModel.h"
#include "shell/CBControllerArrangement.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPredicate.h"

namespace {

// How many of the folder's items have their identity read (not a fault).
qsizetype identitiesRead(const CBFolder* folder)
{
    qsizetype read = 0;
    for (const CBManagedObject* item : folder->rootItems())
        if (const auto* identity = CBCast<CBManagedObject>(item->valueForKey(QStringLiteral("ItemDelegate"))))
            read += identity->isFault() ? 0 : 1;
    return read;
}

class CBFolderTreeTest : public CBFolderFixture
{
protected:
    void SetUp() override
    {
        CBFolderFixture::SetUp();
        s = buildStore();
    }
    Store s;
};

TEST_F(CBFolderTreeTest, TheRootKeepsWhatTheStatusGroupAndSearchLetThrough)
{
    const QStringList all{"Abbey Road", "All Eyez", "Bloody Tourist", "Dots", "Goldberg", "Nothing"};
    struct Case
    {
        const char* name;
        QVariant group;
        QVariant search;
        QStringList kept;
    };
    const Case cases[] = {
        {"unset", {}, {}, all},
        {"owned or for sale", 1, {}, {"Abbey Road", "Bloody Tourist", "Nothing"}},
        {"wanted or on order", 2, {}, {"All Eyez", "Goldberg"}},
        {"exactly in collection", 12, {}, {"Abbey Road", "Nothing"}},
        {"exactly not in collection", 10, {}, {"Dots"}},
        {"0 keeps all", 0, {}, all},
        {"3 keeps all", 3, {}, all},
        {"9 keeps all", 9, {}, all},
        // An album's text holds its tracks' titles ("Golden Slumbers").
        {"search text", {}, QStringLiteral("gold"), {"Abbey Road", "Goldberg"}},
        {"status and search together", 1, QStringLiteral("o"), {"Abbey Road", "Bloody Tourist", "Nothing"}},
        {"both and nothing left", 2, QStringLiteral("tourist"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.group, QStringLiteral("kPreferencesCollectionStatusGroup"));
        defaults().setObject(c.search, QStringLiteral("kPreferencesSearchString"));
        const auto root = albumTree({});
        EXPECT_EQ(itemTitles(root.get()), c.kept);
        EXPECT_EQ(root->allRootItems().size(), c.kept.size());
    }
}

TEST_F(CBFolderTreeTest, GenreThenArtistTitlesCountsAndOrder)
{
    const auto root = albumTree({QStringLiteral("Genre"), QStringLiteral("Artist")});
    EXPECT_EQ(root->folderDisplayName(), QStringLiteral("Collection - "));
    EXPECT_EQ(titles(root.get()), (QStringList{"[None]", "Classical", "Disc 9", "Disc 10", "Rock"}));
    QStringList counts;
    for (const CBFolder* genreFolder : children(root.get()))
        counts.append(genreFolder->folderDisplayNameCount());
    EXPECT_EQ(counts, (QStringList{"[None] (1)", "Classical (1)", "Disc 9 (2)", "Disc 10 (1)", "Rock (2)"}));
    EXPECT_EQ(itemTitles(child(root.get(), "Disc 9")), (QStringList{"Bloody Tourist", "Dots"}));
    EXPECT_EQ(itemTitles(child(root.get(), "[None]")), QStringList{"Nothing"});

    // Under a genre, the artists of its albums only, an album with two artists in both.
    CBFolder* rock = child(root.get(), "Rock");
    EXPECT_EQ(titles(rock), (QStringList{"10cc", "Beatles"}));
    EXPECT_TRUE(rock->hasSubFolders());
    EXPECT_EQ(rock->tableViewTypeWhenSelected(), 1);

    // Descending folders put "[None]" last.
    setDefault("kPreferencesFoldersAsc", 0);
    const auto descending = albumTree({QStringLiteral("Genre")});
    EXPECT_EQ(titles(descending.get()), (QStringList{"Rock", "Disc 10", "Disc 9", "Classical", "[None]"}));

    // Without "[None]" folders (statistics) the album without a genre is in no folder.
    const auto statistics = albumTree({QStringLiteral("Genre")}, false, true);
    EXPECT_FALSE(titles(statistics.get()).contains(QStringLiteral("[None]")));
}

TEST_F(CBFolderTreeTest, NodesAreBuiltOneLevelAheadOfWhatIsShown)
{
    // Whether a node has been built (it knows its further level, or that it is the deepest) and
    // has run its own lazy step (opened).
    auto state = [](const CBFolder* folder) {
        return std::string(folder->hasSubFolders() || folder->isLeaf() ? "built" : "made")
               + (folder->parsedSubFolders() ? "+opened" : "");
    };
    struct Case
    {
        const char* name;
        bool counters;
        std::string rockBeforeOpening;
        std::string artistsBeforeOpening;
        std::string artistsAfterOpening;
    };
    const Case cases[] = {
        {"plain", false, "built", "made", "made"},
        // The deepest level, once built, holds items and has nothing left to open.
        {"with counters", true, "built", "made", "built+opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDefault("kPreferencesCounterInTreeFolders", c.counters ? 1 : 0);
        const auto root = albumTree({QStringLiteral("Genre"), QStringLiteral("Artist")});
        EXPECT_EQ(state(root.get()), "built+opened");
        CBFolder* rock = child(root.get(), "Rock");
        EXPECT_EQ(state(rock), c.rockBeforeOpening);
        EXPECT_EQ(state(children(rock).first()), c.artistsBeforeOpening);

        // Selecting or expanding a folder builds its children.
        rock->buildSubFoldersIfNeeded();
        EXPECT_EQ(state(rock), "built+opened");
        for (const CBFolder* artist : children(rock))
            EXPECT_EQ(state(artist), c.artistsAfterOpening) << artist->folderDisplayName().toStdString();
        const CBFolder* beatles = child(rock, "Beatles");
        if (c.counters) {
            EXPECT_EQ(itemTitles(beatles), (QStringList{"Abbey Road", "Bloody Tourist"}));
            // The deepest level holds items, not nodes, and can no longer be opened.
            EXPECT_TRUE(beatles->isLeaf());
            EXPECT_FALSE(beatles->childFolders().has_value());
            EXPECT_EQ(beatles->numberOfChildFolders(), 0);
        } else {
            // Its child list not made, it can be opened.
            EXPECT_EQ(beatles->numberOfChildFolders(), 1);
        }
        // A node's own lazy step runs once.
        child(rock, "Beatles")->buildSubFoldersIfNeeded();
        EXPECT_EQ(state(child(rock, "Beatles")), "built+opened");
    }
}

TEST_F(CBFolderTreeTest, AStructureWithoutKeysLeavesTheItemsAtTheRoot)
{
    const auto root = albumTree({});
    EXPECT_TRUE(root->isLeaf());
    EXPECT_FALSE(root->hasSubFolders());
    EXPECT_EQ(root->folderCount(), 6);
    // Every album marks its node as its own, so the root keeps items and no nodes.
    EXPECT_FALSE(root->childFolders().has_value());
    EXPECT_EQ(root->childrenCount(), 6);
    EXPECT_EQ(root->children().size(), 6);
}

TEST_F(CBFolderTreeTest, AReopenedCollectionListsItsAlbumsWithoutReadingTheirDiscs)
{
    // Albums mark their nodes as their own, so a folder of albums keeps no item nodes, and the
    // nodes' discs are not read for every album: the list's open-markers come from counts.
    s.tourist->setDirty(true);
    save();
    auto reopened = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(reopened.get());
    window.tree = 0;
    const auto root = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), {}, true, false);
    ASSERT_EQ(root->folderCount(), 6);
    EXPECT_FALSE(root->childFolders().has_value());
    qsizetype discsRead = 0;
    for (const CBManagedObject* o : reopened->registeredObjects())
        discsRead += dynamic_cast<const CBDisc*>(o) != nullptr;
    // At most the one album whose node decides whether nodes are kept (Abbey Road has two).
    EXPECT_LE(discsRead, 2);
    QStringList leaves;
    for (const QVariant& item : root->children())
        if (auto* a = CBCast<CBAlbum>(item); a && a->isLeafNode())
            leaves.append(a->Title());
    EXPECT_EQ(leaves, QStringList{"Nothing"});

    // The albums are read in part: their titles and identities, which a list sorts by, and the
    // user-field values the sync mark is read from when asked for them all.
    QList<CBObject*> albums;
    for (const QVariant& item : root->children())
        albums.append(CBObjectFromVariant(item));
    auto readWhole = [&] {
        QStringList whole;
        for (CBObject* album : albums)
            if (!static_cast<CBAlbum*>(album)->isFault())
                whole.append(static_cast<CBAlbum*>(album)->Title());
        return whole;
    };
    EXPECT_LE(readWhole().size(), 1) << readWhole().join(u',').toStdString();
    const QStringList wholeAfterBuild = readWhole();
    CBCollectible::readAheadForKeyPath(albums, QStringLiteral("userDefinedValuesXML"));
    QStringList dirty;
    for (CBObject* album : albums)
        if (static_cast<CBAlbum*>(album)->getDirty())
            dirty.append(static_cast<CBAlbum*>(album)->Title());
    EXPECT_EQ(dirty, QStringList{"Bloody Tourist"});
    EXPECT_EQ(readWhole(), wholeAfterBuild);
    // Anything else reads an album whole.
    albums.first()->valueForKey(QStringLiteral("Notes"));
    EXPECT_FALSE(static_cast<CBAlbum*>(albums.first())->isFault());
    // A derived key that reads a value they do not hold (a sort by release year): their rows are
    // read together ahead of it, not one by one as the sort asks.
    CBCollectible::readAheadForKeyPath(albums, QStringLiteral("theReleaseYear"));
    EXPECT_EQ(readWhole().size(), albums.size());
    delegate.setMainDocumentContext(context.get());
}

TEST_F(CBFolderTreeTest, AReopenedCollectionsTrackTreeReadsItsTracksInPart)
{
    // Every folder with its tracks and counts, as a tree over objects read whole shows them.
    auto describe = [this](const CBFolder* root) {
        QStringList lines;
        for (const CBFolder* folder : children(root))
            lines.append(folder->folderDisplayNameCount() + u' ' + itemTitles(folder).join(u','));
        return lines;
    };
    const QStringList structure{QStringLiteral("Genre")};
    auto reopened = openCollection(QStringLiteral("Music_data"));
    for (const char* search : {"", "geoff"}) {
        SCOPED_TRACE(search);
        defaults().setObject(QString::fromLatin1(search), QStringLiteral("kPreferencesSearchString"));
        const QStringList expected = describe(trackTree(structure).get());
        delegate.setMainDocumentContext(reopened.get());
        const auto root = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), structure, true, true);
        delegate.setMainDocumentContext(context.get());
        EXPECT_EQ(describe(root.get()), expected);
        // Read in part without a search, their albums too; a search reads the tracks' texts from
        // their rows.
        qsizetype whole = 0;
        for (const CBManagedObject* track : root->allRootItems())
            whole += !track->isFault();
        EXPECT_EQ(whole, *search ? root->allRootItems().size() : 0);
        if (!*search)
            for (const CBManagedObject* o : reopened->registeredObjects())
                EXPECT_FALSE(dynamic_cast<const CBAlbum*>(o) && !o->isFault()) << o->valueForKey(QStringLiteral("Title")).toString().toStdString();
    }
}

TEST_F(CBFolderTreeTest, AReopenedCollectionsCountedFoldersReadNoAlbumWhole)
{
    // With counters every deepest folder lists its albums: as over albums read whole, and
    // without reading one whole (an album's node is its own, so none is made to find that out).
    setDefault("kPreferencesCounterInTreeFolders", 1);
    const QStringList structure{QStringLiteral("Genre"), QStringLiteral("Artist")};
    auto describe = [](const CBFolder* root) {
        QStringList lines;
        for (CBFolder* genre : children(root)) {
            genre->buildSubFoldersIfNeeded();
            for (CBFolder* artist : children(genre)) {
                QStringList nodes;
                for (const QVariant& node : artist->children())
                    if (const auto* folder = CBCast<CBFolder>(node))
                        nodes.append(folder->folderDisplayName() + u'/' + QString::number(folder->numberOfChildFolders()));
                lines.append(genre->folderDisplayName() + u' ' + artist->folderDisplayNameCount() + u' '
                             + itemTitles(artist).join(u',') + u' ' + nodes.join(u','));
            }
        }
        return lines;
    };
    const QStringList expected = describe(albumTree(structure).get());
    auto reopened = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(reopened.get());
    const auto root = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), structure, true, false);
    EXPECT_EQ(describe(root.get()), expected);
    delegate.setMainDocumentContext(context.get());
    for (const CBManagedObject* o : reopened->registeredObjects())
        EXPECT_FALSE(dynamic_cast<const CBAlbum*>(o) && !o->isFault()) << o->valueForKey(QStringLiteral("Title")).toString().toStdString();
}

TEST_F(CBFolderTreeTest, TheListsReadingAheadWaitsForAFolderToBeListed)
{
    // Opening a folder reads nothing of its items for the list; listing one of its children
    // reads the identities of all the children's items at once.
    setDefault("kPreferencesCounterInTreeFolders", 1);
    auto reopened = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(reopened.get());
    const auto root = CBMusicFolder::newOrderedFolderWithManagedObjectContext(
        reopened.get(), QStringList{QStringLiteral("Genre"), QStringLiteral("Artist")}, true, false);
    CBFolder* rock = child(root.get(), "Rock");
    ASSERT_TRUE(rock);
    rock->buildSubFoldersIfNeeded();
    ASSERT_GE(children(rock).size(), 2);
    ASSERT_GE(rock->rootItems().size(), 2);
    EXPECT_EQ(identitiesRead(rock), 0);
    children(rock).first()->readAheadForList();
    EXPECT_EQ(identitiesRead(rock), rock->rootItems().size());
    delegate.setMainDocumentContext(context.get());
}

TEST_F(CBFolderTreeTest, ASearchsTreeTakesTheWholeTreesReadingAheadOnlyWhenThatTreeDidIt)
{
    // A search's tree built while the whole collection's tree is kept leaves what the whole one
    // read ahead unread again; it answers as any tree, and what its list reads is read in any
    // case: by the whole tree when that was listed, else by itself.
    const QStringList structure{QStringLiteral("Genre")};
    auto describe = [this](const CBFolder* root) {
        QStringList lines;
        for (const CBFolder* folder : children(root))
            lines.append(folder->folderDisplayNameCount() + u' ' + itemTitles(folder).join(u','));
        return lines;
    };
    defaults().setObject(QStringLiteral("o"), QStringLiteral("kPreferencesSearchString"));
    const QStringList expected = describe(albumTree(structure).get());
    ASSERT_GE(expected.size(), 2);
    struct Case
    {
        const char* name;
        bool kept;
        bool listed;
        QStringList keptStructure;
    };
    const Case cases[] = {
        {"no tree kept", false, false, structure},
        {"kept, never listed", true, false, structure},
        {"kept and listed", true, true, structure},
        {"kept and listed, another grouping", true, true, {QStringLiteral("Artist")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reopened = openCollection(QStringLiteral("Music_data"));
        delegate.setMainDocumentContext(reopened.get());
        defaults().setObject(QString(), QStringLiteral("kPreferencesSearchString"));
        std::unique_ptr<CBFolder> whole;
        if (c.kept) {
            whole = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), c.keptStructure, true, false);
            if (c.listed)
                whole->readAheadForList();
        }
        defaults().setObject(QStringLiteral("o"), QStringLiteral("kPreferencesSearchString"));
        std::unique_ptr<CBFolder> found;
        {
            const CBFolder::ItemsReadBy readBy(whole.get());
            found = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), structure, true, false);
        }
        EXPECT_EQ(describe(found.get()), expected);
        children(found.get()).first()->readAheadForList();
        EXPECT_EQ(identitiesRead(found.get()), found->rootItems().size());
        delegate.setMainDocumentContext(context.get());
    }
}

TEST_F(CBFolderTreeTest, AFolderWithNoValuesAndNoNoneFolderCountsItsItems)
{
    // No album has a box set, and statistics make no "[None]".
    const auto root = albumTree({QStringLiteral("Box Set")}, false);
    EXPECT_TRUE(root->childFolders().has_value());
    EXPECT_EQ(root->childrenCount(), 0);
    EXPECT_TRUE(root->isLeafNode());
    EXPECT_EQ(root->children().size(), 6);
    EXPECT_EQ(root->numberOfChildFolders(), 1);
    // The same level with "[None]": one folder holding everything.
    const auto withNone = albumTree({QStringLiteral("Box Set")});
    EXPECT_EQ(titles(withNone.get()), QStringList{"[None]"});
    EXPECT_EQ(child(withNone.get(), "[None]")->folderCount(), 6);
}

TEST_F(CBFolderTreeTest, FirstLetterLevelsBucketTheArtists)
{
    const auto root = albumTree({QStringLiteral("Artist First Letter"), QStringLiteral("Artist")});
    EXPECT_EQ(titles(root.get()), (QStringList{"[None]", "-..-", "0-9", "B"}));
    EXPECT_EQ(itemTitles(child(root.get(), "B")), (QStringList{"Abbey Road", "Bloody Tourist", "Goldberg"}));
    EXPECT_EQ(itemTitles(child(root.get(), "0-9")), (QStringList{"All Eyez", "Bloody Tourist"}));
    EXPECT_TRUE(child(root.get(), "B")->isFirstLetter());

    // The next level keeps the artists of the bucket's letter, though the albums have others too.
    EXPECT_EQ(titles(child(root.get(), "B")), (QStringList{"bach; Byrd", "Beatles"}));
    // Numbers in titles compare by value.
    EXPECT_EQ(titles(child(root.get(), "0-9")), (QStringList{"2Pac", "10cc"}));
    // Values starting with "." lie under "-..-", and stay there one level down.
    EXPECT_EQ(titles(child(root.get(), "-..-")), QStringList{".Dot"});
}

TEST_F(CBFolderTreeTest, TheAlphabetBarRestrictsTheItemsAndTheFirstLetterLevel)
{
    setDefault("kPreferencesFirstLetterField", QStringLiteral("Artist"));
    ASSERT_EQ(s.tourist->valueForKey(QStringLiteral("dynamicFirstLetter")).toString(), QStringLiteral("1;B"));
    struct Case
    {
        char letter;
        QStringList albums;
        QStringList artists; // the Artist level (the first-letter field's own level)
    };
    const Case cases[] = {
        {0, {"Abbey Road", "All Eyez", "Bloody Tourist", "Dots", "Goldberg", "Nothing"},
         {"[None]", ".Dot", "2Pac", "10cc", "bach; Byrd", "Beatles"}},
        {'B', {"Abbey Road", "Bloody Tourist", "Goldberg"}, {"bach; Byrd", "Beatles"}},
        {'b', {"Abbey Road", "Bloody Tourist", "Goldberg"}, {"bach; Byrd", "Beatles"}},
        // "#": any item one of whose first letters is no letter, the first of several among them.
        {'#', {"All Eyez", "Bloody Tourist", "Dots"}, {".Dot", "2Pac", "10cc"}},
        {'M', {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        window.alphabet = c.letter;
        window.alphabetBarUpdates = 0;
        const auto root = albumTree({QStringLiteral("Artist")});
        EXPECT_EQ(itemTitles(root.get()), c.albums);
        EXPECT_EQ(titles(root.get()), c.artists);
        // The bar hears every fetched item, before its own filter.
        EXPECT_EQ(window.alphabetBarUpdates, 1);
        EXPECT_EQ(window.alphabetBarItems.size(), 6);
    }

    // On the first-letter level of the field the bar keeps its letter's bucket alone.
    window.alphabet = 'B';
    const auto buckets = albumTree({QStringLiteral("Artist First Letter")});
    EXPECT_EQ(titles(buckets.get()), QStringList{"B"});
    EXPECT_EQ(itemTitles(child(buckets.get(), "B")), (QStringList{"Abbey Road", "Bloody Tourist", "Goldberg"}));
}

TEST_F(CBFolderTreeTest, TheDelegatesLetterPredicates)
{
    struct Case
    {
        const char* letter;
        const char* sortName;
        bool kept;
    };
    const Case folderCases[] = {
        {"B", "beatles", true},  {"B", "Abba", false}, {"0-9", "10cc", true}, {"0-9", "abc", false},
        {"#", "10cc", true},     {"#", ".Dot", true},  {"#", "Beatles", false}, {"\"", ".Dot", true},
        {"\"", "10cc", false},   {".", ".Dot", true},
    };
    for (const Case& c : folderCases) {
        SCOPED_TRACE(std::string(c.letter) + " " + c.sortName);
        const auto predicate = delegate.getFolderFirstLetterPredicate(QString::fromUtf8(c.letter), QString());
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate->evaluateWithObject(QVariantMap{{QStringLiteral("folderSortName"), QString::fromUtf8(c.sortName)}}), c.kept);
    }
    EXPECT_FALSE(delegate.getFolderFirstLetterPredicate(QString(), QString()));

    const Case barCases[] = {
        {"#", "1;B", true}, {"#", "B;1", true}, {"#", "B", false}, {"#", ".", true},
        {"B", "1;B", true}, {"b", "A;B", true}, {"B", "A", false},
    };
    for (const Case& c : barCases) {
        SCOPED_TRACE(std::string(c.letter) + " " + c.sortName);
        window.alphabet = c.letter[0];
        const auto predicate = delegate.getAlphabetBarPredicate();
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate->evaluateWithObject(QVariantMap{{QStringLiteral("dynamicFirstLetter"), QString::fromUtf8(c.sortName)}}), c.kept);
    }
    window.alphabet = 0;
    EXPECT_FALSE(delegate.getAlphabetBarPredicate());
}

TEST_F(CBFolderTreeTest, CreditGroupingsKeepThePersonsOfTheirRole)
{
    const auto engineers = builtTree({QStringLiteral("Engineer")});
    // Geoff engineered one album and produced another: only the first is his here.
    EXPECT_EQ(titles(engineers.get()), (QStringList{"[None]", "Geoff"}));
    EXPECT_EQ(itemTitles(child(engineers.get(), "Geoff")), QStringList{"Abbey Road"});
    EXPECT_EQ(itemTitles(child(engineers.get(), "[None]")),
              (QStringList{"All Eyez", "Bloody Tourist", "Dots", "Goldberg", "Nothing"}));

    struct Case
    {
        const char* grouping;
        QStringList persons;
    };
    const Case cases[] = {
        {"Producer", {"[None]", "Geoff", "George"}},
        {"Songwriter", {"[None]", "Ann"}},
        {"User Credit 1", {"[None]", "Una"}},
        {"User Credit 2", {"[None]", "Uwe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grouping);
        const auto root = builtTree({QString::fromLatin1(c.grouping)});
        EXPECT_EQ(titles(root.get()), c.persons);
    }
}

TEST_F(CBFolderTreeTest, UserPickAndCheckListFields)
{
    const auto places = builtTree({QStringLiteral("Places")});
    // A check list puts one album in the folder of each of its entries.
    EXPECT_EQ(titles(places.get()), (QStringList{"[None]", "Home", "Studio"}));
    EXPECT_EQ(itemTitles(child(places.get(), "Home")), QStringList{"Abbey Road"});
    EXPECT_EQ(itemTitles(child(places.get(), "Studio")), QStringList{"Abbey Road"});
    EXPECT_EQ(child(places.get(), "[None]")->folderCount(), 5);

    const auto moods = builtTree({s.mood->MetaKey()});
    EXPECT_EQ(titles(moods.get()), (QStringList{"[None]", "Calm"}));
    EXPECT_EQ(itemTitles(child(moods.get(), "Calm")), QStringList{"Abbey Road"});
}

TEST_F(CBFolderTreeTest, AValuesFolderHoldsItsCollectionAmongItsParentsItems)
{
    // Every folder of a value holds exactly the items of the value's collectiblesKeyPath that its
    // parent holds, however the tree finds them; "Rock" first, so the second level has a parent
    // that holds part of the collection.
    s.tourist->Discs().first()->setValueForKey(CBVariant(person<CBManagedObject>("StorageDevice", QStringLiteral("Shelf"))),
                                               QStringLiteral("StorageDevice"));
    save();
    for (const char* grouping : {"Genre", "Artist", "Artist First Letter", "Composition", "Storage Device", "Format",
                                 "Engineer", "Producer", "Places"}) {
        SCOPED_TRACE(grouping);
        const _CBFolderMetadata record = delegate.folderMetadataForKey(QString::fromLatin1(grouping));
        ASSERT_FALSE(CBFolderMetadataIsNull(record));
        for (const QStringList& structure : {QStringList{QString::fromLatin1(grouping)},
                                             QStringList{QStringLiteral("Genre"), QString::fromLatin1(grouping)}}) {
            const auto root = builtTree(structure);
            const CBFolder* parent = structure.size() == 1 ? root.get() : child(root.get(), "Rock");
            ASSERT_TRUE(parent);
            for (const CBFolder* folder : children(parent)) {
                if (folder->isFirstLetter() || CBIsNil(folder->folderItem()))
                    continue;
                QStringList expected;
                const QVariant reached = CBValueForKeyPath(folder->folderItem(), record.collectiblesKeyPath.section(u'.', 0, 0));
                for (const QVariant& first : reached.typeId() == QMetaType::QVariantList ? reached.toList() : QVariantList{reached}) {
                    if (!record.preFilter.isEmpty()
                        && !CBPredicate::predicateWithFormat(record.preFilter.section(u'.', -1))->evaluateWithObject(first))
                        continue;
                    const QVariant items = record.collectiblesKeyPath.contains(u'.')
                                               ? CBValueForKey(first, record.collectiblesKeyPath.section(u'.', 1))
                                               : first;
                    for (const QVariant& item : items.typeId() == QMetaType::QVariantList ? items.toList() : QVariantList{items})
                        if (auto* object = CBCast<CBManagedObject>(item); object && parent->rootItems().contains(object))
                            expected.append(object->valueForKey(QStringLiteral("Title")).toString());
                }
                expected.removeDuplicates();
                EXPECT_EQ(itemTitles(folder), sorted(expected)) << folder->folderDisplayName().toStdString();
            }
        }
    }
}

TEST_F(CBFolderTreeTest, PlainValuesTakeTheirTitlesFromTheRecord)
{
    s.abbey->setValueForKey(3, QStringLiteral("MyRating"));
    s.goldberg->setValueForKey(1, QStringLiteral("MyRating"));
    s.dots->setValueForKey(0, QStringLiteral("MyRating"));
    save();
    const auto ratings = builtTree({QStringLiteral("Rating")});
    // Rating has no no-value predicate: unrated albums are in no folder, those rated 0 in one.
    EXPECT_EQ(titles(ratings.get()), (QStringList{"Not Rated", "1 Star", "3 Stars"}));
    EXPECT_EQ(itemTitles(child(ratings.get(), "Not Rated")), QStringList{"Dots"});

    const auto years = albumTree({QStringLiteral("Release Year")});
    EXPECT_EQ(titles(years.get()), (QStringList{"[None]", "Circa 1970", "Early"}));
}

TEST_F(CBFolderTreeTest, EveryIdentifierFindsTheSameFolderAfterARebuild)
{
    const QStringList structure{QStringLiteral("Release Year"), QStringLiteral("Genre"), QStringLiteral("Artist")};
    auto titlePath = [](const CBFolder* folder) {
        QStringList path;
        for (; folder; folder = folder->parentFolder())
            path.prepend(folder->folderDisplayName());
        return path.join(u'/');
    };
    // Every node below the root, each level opened.
    auto openAll = [&](CBFolder* root) {
        QList<CBFolder*> nodes;
        QList<CBFolder*> pending{root};
        while (!pending.isEmpty()) {
            CBFolder* node = pending.takeFirst();
            node->buildSubFoldersIfNeeded();
            for (CBFolder* c : children(node)) {
                nodes.append(c);
                pending.append(c);
            }
        }
        return nodes;
    };
    const auto first = albumTree(structure);
    const QList<CBFolder*> nodes = openAll(first.get());
    // A text value first in its level, and "[None]", among them.
    ASSERT_EQ(titles(first.get()), (QStringList{"[None]", "Circa 1970", "Early"}));
    EXPECT_EQ(child(first.get(), "[None]")->identifier(), QStringLiteral("0_0"));
    EXPECT_EQ(child(first.get(), "Circa 1970")->identifier(), QStringLiteral("0_1"));
    ASSERT_GE(nodes.size(), 10);

    const auto rebuilt = albumTree(structure);
    openAll(rebuilt.get());
    QSet<QString> identifiers;
    for (const CBFolder* node : nodes) {
        const QString identifier = node->identifier();
        SCOPED_TRACE(identifier.toStdString() + " " + titlePath(node).toStdString());
        identifiers.insert(identifier);
        EXPECT_EQ(first->folderWithIdentifier(identifier), node);
        const CBFolder* found = rebuilt->folderWithIdentifier(identifier);
        ASSERT_TRUE(found);
        EXPECT_EQ(titlePath(found), titlePath(node));
        EXPECT_EQ(found->path(), node->path());
    }
    // Siblings never share a number.
    EXPECT_EQ(identifiers.size(), nodes.size());
    EXPECT_EQ(first->folderWithIdentifier(QStringLiteral("0")), first.get());
    EXPECT_EQ(first->folderWithIdentifier(QStringLiteral("0_99")), nullptr);
    EXPECT_EQ(first->folderWithIdentifier(QString()), nullptr);
}

TEST_F(CBFolderTreeTest, PathCellsAndAnswersInAnItemList)
{
    const auto root = albumTree({QStringLiteral("Genre"), QStringLiteral("Artist")});
    const CBFolder* beatles = child(child(root.get(), "Rock"), "Beatles");
    ASSERT_TRUE(beatles);
    EXPECT_EQ(beatles->path(), QStringLiteral("0/0_4/0_4_2"));
    const QVariantList cells = beatles->pathCells();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells.at(0).toMap().value(QStringLiteral("title")).toString(), QString());
    EXPECT_TRUE(cells.at(0).toMap().value(QStringLiteral("image")).toString().endsWith(QStringLiteral("icon_home.png")));
    EXPECT_EQ(cells.at(2).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Beatles"));
    EXPECT_EQ(cells.at(2).toMap().value(QStringLiteral("URL")).toString(), beatles->path());

    // A folder row in an item list: itself for a column key, nothing for other keys.
    EXPECT_EQ(CBObjectFromVariant(beatles->valueForKey(QStringLiteral("Title_columnKey"))), beatles);
    EXPECT_TRUE(CBIsNil(beatles->valueForKey(QStringLiteral("NoSuchKey"))));
    EXPECT_EQ(beatles->valueForKey(QStringLiteral("CollectionStatus")).toString(), QStringLiteral("-1"));
    EXPECT_EQ(beatles->UniqueID(), dynamic_cast<CBItem*>(CBObjectFromVariant(beatles->folderItem()))->UniqueID());
}

// A folder with `count` children, child i holding i + 1 of the items.
class CBFolderStatisticsTest : public CBFolderFixture
{
protected:
    std::unique_ptr<CBFolder> folderWithChildren(int count)
    {
        auto root = CBFolder::createFolder(context.get());
        QList<CBManagedObject*> items;
        while (items.size() < count)
            items.append(album(QStringLiteral("Album %1").arg(items.size())));
        QList<CBFolder*> list;
        for (int i = 0; i < count; ++i) {
            CBFolder* c = root->createChildFolder(QVariant(), CBFolderMetadataNull, 1, context.get());
            c->setFolderTitle(QStringLiteral("Folder %1").arg(i + 1, 3, 10, QChar(u'0')));
            c->setCollectibles(items.mid(0, i + 1));
            list.append(c);
        }
        root->setChildFolderList(list);
        return root;
    }
};

TEST_F(CBFolderStatisticsTest, TheLargestFoldersAndTheRestAsOthers)
{
    struct Case
    {
        int children;
        int maximum;
        bool group;
        int entries;
        std::optional<int> others;
    };
    const Case cases[] = {
        {20, 15, true, 15, 21}, // 14 kept; the 6 smallest (1 to 6 items) are "Others"
        {15, 15, true, 15, 1},
        {14, 15, true, 14, std::nullopt},
        {200, 150, false, 150, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        const auto root = folderWithChildren(c.children);
        const auto statistics = root->statisticsForMaxItem(c.maximum, QStringLiteral("folderCount"), false, c.group);
        ASSERT_TRUE(statistics);
        const QVariantList values = statistics->value(QStringLiteral("values")).toList();
        const QVariantList texts = statistics->value(QStringLiteral("texts")).toList();
        const QVariantList textsOnly = statistics->value(QStringLiteral("textsOnly")).toList();
        ASSERT_EQ(values.size(), c.entries);
        ASSERT_EQ(texts.size(), c.entries);
        ASSERT_EQ(textsOnly.size(), c.entries);
        EXPECT_EQ(values.first().toInt(), c.children);
        EXPECT_EQ(texts.first().toString(), QStringLiteral("Folder %1 (%2)").arg(c.children, 3, 10, QChar(u'0')).arg(c.children));
        if (c.others) {
            EXPECT_EQ(values.last().toInt(), *c.others);
            EXPECT_EQ(texts.last().toString(), QStringLiteral("Others (%1)").arg(*c.others));
            EXPECT_EQ(textsOnly.last().toString(), QStringLiteral("Others"));
        } else {
            EXPECT_FALSE(textsOnly.contains(QStringLiteral("Others")));
            EXPECT_EQ(values.last().toInt(), c.children - c.entries + 1);
        }
    }
    // By name, ascending.
    const auto root = folderWithChildren(3);
    const auto byName = root->statisticsForMaxItem(15, QStringLiteral("folderSortName"), true, true);
    EXPECT_EQ(byName->value(QStringLiteral("textsOnly")).toStringList(), (QStringList{"Folder 001", "Folder 002", "Folder 003"}));
    EXPECT_FALSE(CBFolder::createFolder(context.get())->statisticsForMaxItem(15, QStringLiteral("folderCount"), false, true));
}

TEST_F(CBFolderStatisticsTest, ResortReordersOnlyWhenTheListSortChanged)
{
    // A folder whose children stand for items, as an item list shows them.
    auto root = CBFolder::createFolder(context.get());
    QList<CBFolder*> nodes;
    QList<CBManagedObject*> items;
    for (const char* title : {"Cherry", "apple", "Banana"}) {
        CBAlbum* a = album(QString::fromLatin1(title));
        CBFolder* node = root->createChildFolder(CBVariant(a), CBFolderMetadataNull, 1, context.get());
        node->setCollectibles({a});
        node->setIsCollectible(true);
        node->setTheCollectible(a);
        nodes.append(node);
        items.append(a);
    }
    root->setChildFolderList(nodes);
    root->setCollectibles(items);
    auto order = [&] {
        QStringList list;
        for (const CBFolder* node : children(root.get()))
            list.append(node->theCollectible()->Title());
        return list;
    };

    setDefault("kPreferencesListTableSort", QStringLiteral("Title"));
    setDefault("kPreferencesListTableSortSel", QStringLiteral("caseInsensitiveCompare:"));
    EXPECT_TRUE(root->resort());
    EXPECT_EQ(order(), (QStringList{"apple", "Banana", "Cherry"}));
    EXPECT_EQ(itemTitlesInOrder(root.get()), (QStringList{"apple", "Banana", "Cherry"}));
    EXPECT_FALSE(root->resort());

    // "custom" takes the main window's sorts, every time.
    setDefault("kPreferencesListTableSort", QStringLiteral("custom"));
    window.sorts = {CBSortDescriptor(QStringLiteral("Title"), false, QStringLiteral("caseInsensitiveCompare:"))};
    window.folderSorts = QList<CBSortDescriptor>{
        CBSortDescriptor(QStringLiteral("theCollectible.Title"), false, QStringLiteral("caseInsensitiveCompare:"))};
    EXPECT_TRUE(root->resort());
    EXPECT_EQ(order(), (QStringList{"Cherry", "Banana", "apple"}));
    EXPECT_EQ(itemTitlesInOrder(root.get()), (QStringList{"Cherry", "Banana", "apple"}));
    EXPECT_TRUE(root->resort());

    // A header click stores the column's own key, which items do not answer: the list's
    // descriptors say what that column compares.
    setDefault("kPreferencesListTableSort", QStringLiteral("Title_columnKey"));
    window.sorts = {CBSortDescriptor(QStringLiteral("Title"), true, QStringLiteral("caseInsensitiveCompare:"))};
    EXPECT_TRUE(root->resort());
    EXPECT_EQ(order(), (QStringList{"apple", "Banana", "Cherry"}));
    EXPECT_EQ(itemTitlesInOrder(root.get()), (QStringList{"apple", "Banana", "Cherry"}));

    // A folder of folders sorts them by title and reports no item sort.
    const auto grouped = albumTree({QStringLiteral("Genre")});
    EXPECT_FALSE(grouped->resort());
}

TEST_F(CBFolderTreeTest, TheListsOrderByIdentityIsTheSortDescriptorsWhateverTheContextHolds)
{
    // The list's ties read the items' numbers together from what the store keeps beside the items,
    // the companions left unread; items changed here are asked themselves. Either way the order is
    // the one a sort descriptor on UniqueID gives, equal numbers in the list's order.
    struct Case
    {
        const char* name;
        std::function<void(CBManagedObjectContext*, const QList<CBCollectible*>&)> change;
        bool companionsLeftUnread;
    };
    const auto named = [](const QList<CBCollectible*>& items, const char* title) {
        return dynamic_cast<CBItem*>(*std::find_if(items.begin(), items.end(), [&](CBCollectible* c) {
            return c->Title() == QLatin1String(title);
        }));
    };
    const Case cases[] = {
        {"stored, nothing read", [](CBManagedObjectContext*, const QList<CBCollectible*>&) {}, true},
        {"companions read", [](CBManagedObjectContext* c, const QList<CBCollectible*>& items) {
             c->prefetchRelationship(QList<CBManagedObject*>(items.begin(), items.end()), QStringLiteral("ItemDelegate"));
         }, false},
        {"a number changed, unsaved", [&](CBManagedObjectContext*, const QList<CBCollectible*>& items) {
             named(items, "Abbey Road")->setUniqueID(1000);
         }, false},
        {"two numbers made equal and saved", [&](CBManagedObjectContext* c, const QList<CBCollectible*>& items) {
             named(items, "Dots")->setUniqueID(7);
             named(items, "Goldberg")->setUniqueID(7);
             named(items, "Nothing")->setUniqueID(-3);
             QString error;
             ASSERT_TRUE(c->save(&error)) << error.toStdString();
             c->refreshObject(named(items, "Dots"), false);
         }, false},
        {"a companion deleted, unsaved", [&](CBManagedObjectContext* c, const QList<CBCollectible*>& items) {
             c->deleteObject(CBCast<CBManagedObject>(named(items, "All Eyez")->valueForKey(QStringLiteral("ItemDelegate"))));
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reopened = openCollection(QStringLiteral("Music_data"));
        delegate.setMainDocumentContext(reopened.get());
        const auto root = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), QStringList{}, true, false);
        QList<CBCollectible*> items;
        for (CBManagedObject* item : root->rootItems())
            items.append(dynamic_cast<CBCollectible*>(item));
        ASSERT_EQ(items.size(), 6);
        c.change(reopened.get(), items);
        // The list's order, reversed, and a new album unsaved in the middle.
        QList<CBObject*> list(items.rbegin(), items.rend());
        auto* added = dynamic_cast<CBAlbum*>(CBItem::newObjectWithEntityName(QStringLiteral("Album"), reopened.get()));
        ASSERT_TRUE(added);
        list.insert(2, added);

        const CBObjectOrder descriptor = CBOrderForSortDescriptors({CBItem::uniqueIDSort()});
        QList<CBObject*> byIdentity = list;
        CBStoredListSort::byIdentity(descriptor).sortList(byIdentity);
        if (c.companionsLeftUnread)
            EXPECT_EQ(identitiesRead(root.get()), 0);
        QList<CBObject*> expected = list;
        descriptor.sortList(expected);
        ASSERT_EQ(byIdentity.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(byIdentity[i], expected[i]) << i;
        delegate.setMainDocumentContext(context.get());
    }
}

TEST_F(CBFolderTreeTest, AListMayLeaveItsIdentitiesForLater)
{
    // The open-markers are read first, the identity companions by a later call; a search's tree
    // takes either as read only when the whole tree read it.
    auto reopened = openCollection(QStringLiteral("Music_data"));
    delegate.setMainDocumentContext(reopened.get());
    std::unique_ptr<CBFolder> whole = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), QStringList{}, true, false);
    whole->readAheadForList(false);
    EXPECT_EQ(identitiesRead(whole.get()), 0);
    defaults().setObject(QStringLiteral("o"), QStringLiteral("kPreferencesSearchString"));
    {
        const CBFolder::ItemsReadBy readBy(whole.get());
        const auto found = CBMusicFolder::newOrderedFolderWithManagedObjectContext(reopened.get(), QStringList{}, true, false);
        found->readAheadForList();
        EXPECT_EQ(identitiesRead(found.get()), found->rootItems().size());
    }
    defaults().setObject(QString(), QStringLiteral("kPreferencesSearchString"));
    whole->readAheadForList();
    EXPECT_EQ(identitiesRead(whole.get()), whole->rootItems().size());
    delegate.setMainDocumentContext(context.get());
}

} // namespace

namespace {
struct EveryCollectiblesKeys : CBFolder
{
    using CBFolder::keysReadOfEveryCollectible;
};
} // namespace

TEST_F(CBFolderTreeTest, TheAlbumsListedPropertiesAreWhatTheTreeReadsOfEveryAlbum)
{
    // The store keeps the album's listed properties side by side for the fetch of every album
    // with these alone: a key read here and not listed would send that fetch back to the rows.
    const CBEntityDescription* album = nullptr;
    for (const auto& entity : CBMusicModel::sharedModel()->entities())
        if (entity->name() == QStringLiteral("Album"))
            album = entity.get();
    ASSERT_TRUE(album);
    const QStringList& read = EveryCollectiblesKeys::keysReadOfEveryCollectible();
    const QStringList& listed = album->listedProperties();
    EXPECT_EQ(QSet<QString>(read.begin(), read.end()), QSet<QString>(listed.begin(), listed.end()));
}
