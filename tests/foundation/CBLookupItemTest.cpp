// Pick-list values: names kept on the companion, the article split and sort names, XML forms,
// image files, and cover files that go only once the delete or replacement is saved.

#include "CBPickListTestSupport.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBLookupItemDelegate.h"
#include "model/CBAlbum.h"
#include "model/CBBoxset.h"
#include "foundation/CBTag.h"
#include "store/CBFetchRequest.h"
#include "platform/CBKeyedArchive.h"
#include "store/CBStoreSQLite.h"

namespace {

// Tests pick-list values in a temporary store with a temporary image folder: how names are split
// and sorted, how values are found, counted, ranked and exported, and how their image files follow
// the record. Names set on a value are kept on its companion object, so several tests check both
// sides. The cover tests pass through a fixed sequence: a file is written at once, a delete or
// replacement only marks the old file, and a successful save removes it. Undo, rollback and a
// failed save must each leave record and files in agreement.
class CBLookupItemTest : public CBPickListTest
{
protected:
    // A box set numbered `id` whose front and back covers are files in the image folder.
    CBBoxset* boxsetWithCovers(const QString& name, qint64 id)
    {
        QDir().mkpath(images);
        auto* boxset = make<CBBoxset>("Boxset", name);
        // The number has to be set before the covers are saved, because the file names are built
        // from it and the display name: 5 and "Anthology" give box_5_f_anthology.jpg.
        boxset->setUniqueID(id);
        // Side 1 is the front cover and side 2 the back.
        EXPECT_TRUE(boxset->saveCoverData(QByteArrayLiteral("front"), images, 1, true));
        EXPECT_TRUE(boxset->saveCoverData(QByteArrayLiteral("back"), images, 2, true));
        return boxset;
    }
    QString inImages(const QString& name) const { return images + QLatin1Char('/') + name; }
};

// One display name and the three fields expected from splitting it.
struct ArticleCase
{
    const char* displayName;
    const char* the; // nullptr: not set
    const char* name;
    const char* sortName;
};

TEST_F(CBLookupItemTest, ArticleSplitIgnoresCaseAndNeedsAFollowingSpace)
{
    // Listed in lower case, while the names below use any case. The article found keeps the
    // spelling of the display name: "THE  Who " gives "THE", not "the".
    setArticles({QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("les")});
    // An article counts only when a space and more text follow. "Theatre" merely begins with one,
    // "The" alone is the whole name, and a tab does not count as the space. Extra spaces around
    // the parts are dropped.
    const ArticleCase cases[] = {
        {"The Beatles", "The", "Beatles", "Beatles, The"},
        {"THE  Who ", "THE", "Who", "Who, THE"},
        {"the who", "the", "who", "who, the"},
        {"  A Day in the Life", "A", "Day in the Life", "Day in the Life, A"},
        {"Les Misérables", "Les", "Misérables", "Misérables, Les"},
        {"Theatre of Tragedy", nullptr, "Theatre of Tragedy", "Theatre of Tragedy"},
        {"The", nullptr, "The", "The"},
        {"The\tBeatles", nullptr, "The\tBeatles", "The\tBeatles"},
        {"Abba", nullptr, "Abba", "Abba"},
        {"", nullptr, "", ""},
    };
    for (const ArticleCase& c : cases) {
        SCOPED_TRACE(c.displayName);
        auto* genre = make<CBLookupItem>("Genre", QString::fromUtf8(c.displayName));
        genre->generateFieldsFromDisplayName();
        EXPECT_EQ(genre->The(), c.the ? QString::fromUtf8(c.the) : QString());
        EXPECT_EQ(genre->Name(), QString::fromUtf8(c.name));
        EXPECT_EQ(genre->SortName(), QString::fromUtf8(c.sortName));
        // The names live on the companion.
        EXPECT_EQ(genre->Delegate()->Name(), genre->Name());
        EXPECT_EQ(genre->Delegate()->SortName(), genre->SortName());
    }
}

TEST_F(CBLookupItemTest, AnArticleTypedEarlierStaysAndJoinsTheDisplayName)
{
    auto* label = make<CBLookupItem>("Label", QStringLiteral("The Beatles"));
    label->generateFieldsFromDisplayName();
    // The new text has no article, so splitting it again finds none. The stored "The" must survive
    // that and still be used for the sort name.
    label->setDisplayName(QStringLiteral("Beatles"));
    label->generateFieldsFromDisplayName();
    EXPECT_EQ(label->The(), QStringLiteral("The"));
    EXPECT_EQ(label->Name(), QStringLiteral("Beatles"));
    EXPECT_EQ(label->SortName(), QStringLiteral("Beatles, The"));

    // The way back: article, space and name are joined. With the article cleared, the name alone
    // becomes the display name.
    label->generateDisplayNameFromFields();
    EXPECT_EQ(label->DisplayName(), QStringLiteral("The Beatles"));
    label->setThe(QString());
    label->setName(QStringLiteral("Apple"));
    label->generateDisplayNameFromFields();
    EXPECT_EQ(label->DisplayName(), QStringLiteral("Apple"));
    // An empty name leaves the display name alone.
    label->setThe(QStringLiteral("The"));
    label->setName(QString());
    label->generateDisplayNameFromFields();
    EXPECT_EQ(label->DisplayName(), QStringLiteral("Apple"));
}

TEST_F(CBLookupItemTest, TheSortNameDropsALeadingArticleOfTwoOrMoreWords)
{
    // The fields are not generated here, so no sort name is stored and theSortName has to work it
    // out from the display name, using the article list in force at the start, which includes "a".
    auto* format = make<CBLookupItem>("Format", QStringLiteral("A Day"));
    EXPECT_EQ(format->theSortName(), QStringLiteral("Day"));
    EXPECT_EQ(format->firstLetter(), QStringLiteral("D"));
    setArticles({});
    // The same value gives another answer once the list is empty, so the result must not be
    // remembered from the first call.
    EXPECT_EQ(format->theSortName(), QStringLiteral("A Day"));

    setArticles({QStringLiteral("the")});
    format->setDisplayName(QStringLiteral("The Beatles"));
    format->generateFieldsFromDisplayName();
    // A stored sort name takes precedence over the computed one, which would be just "Beatles".
    EXPECT_EQ(format->theSortName(), QStringLiteral("Beatles, The"));
    format->setSortName(QString());
    format->setDisplayName(QStringLiteral("The"));
    // A display name that consists of the article alone keeps it, since dropping it would leave
    // nothing to sort by.
    EXPECT_EQ(format->theSortName(), QStringLiteral("The"));

    format->setDisplayName(QString());
    // With neither a sort name nor a display name the sort name is empty, and there is no first
    // letter to take from it.
    EXPECT_TRUE(format->theSortName().isEmpty());
    EXPECT_TRUE(format->firstLetter().isNull());
}

TEST_F(CBLookupItemTest, EveryPickListEntityGetsACompanionAndItsNamesAreStoredThere)
{
    int entities = 0;
    // Walks the model instead of a fixed list, so a new pick-list entity is covered without
    // changing the loop. Abstract entities cannot be created, and those without a class or with an
    // unrelated one are not pick lists.
    for (const auto& entity : CBMusicModel::sharedModel()->entities()) {
        if (entity->isAbstract() || !entity->objectClassRecord()
            || !entity->objectClassRecord()->isSubclassOf(CBLookupItem::staticClass()))
            continue;
        ++entities;
        SCOPED_TRACE(entity->name().toStdString());
        auto* item = dynamic_cast<CBLookupItem*>(CBItem::newObjectWithEntityName(entity->name(), context.get()));
        ASSERT_NE(item, nullptr);
        // The companion must exist as soon as the value is created, because setting a name needs
        // somewhere to put it.
        ASSERT_NE(item->Delegate(), nullptr);
        EXPECT_EQ(item->Delegate()->entityName(), QStringLiteral("LookupItemDelegate"));
        EXPECT_GE(item->UniqueID(), 1);
        // Set by key, to check that this route reaches the companion too. Each entity gets a name
        // of its own, so the search below can match one value only.
        item->setValueForKey(QString(QStringLiteral("Name of ") + entity->name()), QStringLiteral("DisplayName"));
        item->setURL(QStringLiteral("https://example.org/") + entity->name());
    }
    // Has to be changed whenever a pick-list entity is added to or removed from the model.
    EXPECT_EQ(entities, 23);
    ASSERT_TRUE(save());

    // A fresh context finds them by the companion's key path and reads them back.
    auto other = open();
    CBFetchRequest request(QStringLiteral("Studio"));
    // The condition goes through Delegate because the display name is stored on the companion and
    // not in the value's own entity.
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Delegate.DisplayName = %@"),
                                                          {QStringLiteral("Name of Studio")}));
    const QList<CBManagedObject*> found = other->executeFetchRequest(request);
    ASSERT_EQ(found.size(), 1);
    auto* studio = dynamic_cast<CBLookupItem*>(found.first());
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->valueForKey(QStringLiteral("DisplayName")).toString(), QStringLiteral("Name of Studio"));
    EXPECT_EQ(studio->URL(), QStringLiteral("https://example.org/Studio"));
}

TEST_F(CBLookupItemTest, FindOrCreateSortsNewValuesAndExistenceIsCaseSensitive)
{
    bool added = false;
    // The first call creates the value and sets added to true; the second must return the very
    // same object and set added back to false.
    auto* rock = dynamic_cast<CBLookupItem*>(CBItem::objectWithEntityName(
        QStringLiteral("Genre"), QStringLiteral("DisplayName"), QStringLiteral("The Rock"), context.get(), &added));
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(added);
    // A value made this way sorts under its full display name, with the article still in front; it
    // is not split as generateFieldsFromDisplayName would do.
    EXPECT_EQ(rock->SortName(), QStringLiteral("The Rock"));
    EXPECT_EQ(CBItem::objectWithEntityName(QStringLiteral("Genre"), QStringLiteral("DisplayName"),
                                           QStringLiteral("The Rock"), context.get(), &added),
              rock);
    EXPECT_FALSE(added);

    // Renaming a value to a name only it has is fine; to another value's name is not.
    auto* jazz = make<CBLookupItem>("Genre", QStringLiteral("Jazz"));
    // The number passed names the value being edited, which is left out of the search. Jazz
    // therefore does not clash with itself, but does clash with "The Rock", which belongs to
    // another value.
    EXPECT_FALSE(CBItem::itemDoesExist(QStringLiteral("Genre"), QStringLiteral("Jazz"), jazz->UniqueID(), context.get(), false));
    EXPECT_TRUE(CBItem::itemDoesExist(QStringLiteral("Genre"), QStringLiteral("The Rock"), jazz->UniqueID(), context.get(), false));
    EXPECT_FALSE(CBItem::itemDoesExist(QStringLiteral("Genre"), QStringLiteral("the rock"), jazz->UniqueID(), context.get(), false));
    // Another entity's values do not count.
    EXPECT_FALSE(CBItem::itemDoesExist(QStringLiteral("Label"), QStringLiteral("Jazz"), 0, context.get(), false));
}

TEST_F(CBLookupItemTest, UsedCountsTheCollectiblesOfTheValue)
{
    // Made through the base class, but the object behind it is a CBTag, which the casts below rely
    // on.
    auto* tag = make<CBLookupItem>("Tag", QStringLiteral("favourite"));
    auto* album = make<CBAlbum>("Album");
    album->addTagsObject(dynamic_cast<CBTag*>(tag));
    make<CBAlbum>("Album")->addTagsObject(dynamic_cast<CBTag*>(tag));
    // Two albums carry the tag, and both count although nothing has been saved yet.
    EXPECT_EQ(tag->used(), 2);
    EXPECT_EQ(tag->valueForKey(QStringLiteral("used")).toInt(), 2);
    // A value without a set of collectibles of its own is used nowhere as far as the base knows.
    EXPECT_EQ(make<CBLookupItem>("StorageDevice", QStringLiteral("Shelf"))->used(), 0);
}

// The order the user gives a relation's values: new values go to the end, the numbers are handed
// to the values, and the lowest number wins, the later value on a tie.
TEST_F(CBLookupItemTest, DataRanksOrderValuesAndTheLowestNumberWins)
{
    QList<CBLookupItem*> values;
    for (int id : {10, 20, 30, 40}) {
        values.append(make<CBLookupItem>("Genre", QStringLiteral("Genre %1").arg(id)));
        // Fixed numbers, because a rank archive is keyed by each value's unique ID written as
        // text.
        values.last()->setUniqueID(id);
    }
    CBLookupItem *a = values[0], *b = values[1], *c = values[2], *d = values[3];
    // Unpacks a rank archive into its map from ID to position.
    const auto numbers = [](const QByteArray& rank) { return CBKeyedUnarchiver::unarchivedData(rank).toMap(); };

    // With no earlier ranks the list order decides: b, number 20, gets 0 and a, number 10, gets 1.
    QByteArray rank = CBCollectible::updateDataRank(QByteArray(), QList<CBLookupItem*>{b, a});
    EXPECT_EQ(numbers(rank), (QVariantMap{{QStringLiteral("20"), 0}, {QStringLiteral("10"), 1}}));
    // The order of this list does not matter for values that already have a position: b keeps 0
    // and a keeps 1, and only the new c is added, with 2.
    rank = CBCollectible::updateDataRank(rank, QList<CBLookupItem*>{a, c, b});
    EXPECT_EQ(numbers(rank), (QVariantMap{{QStringLiteral("20"), 0}, {QStringLiteral("10"), 1}, {QStringLiteral("30"), 2}}));

    // A leftover from an earlier ranking. The archive has no entry for d, so handing out the
    // numbers must clear the 5.
    d->setTempRank(5);
    CBCollectible::assignTempRank(rank, values);
    EXPECT_EQ(a->tempRank().toInt(), 1);
    EXPECT_EQ(b->tempRank().toInt(), 0);
    EXPECT_EQ(c->tempRank().toInt(), 2);
    EXPECT_FALSE(d->tempRank().isValid()) << "a value without a number has none";

    // The keys are the IDs of a, b and c. In the first case b and c tie at 1 and the later one, c,
    // wins. In the second c has no entry, counts as 0 and so beats b with 1.
    const struct
    {
        const char* name;
        QVariantMap ranks;
        CBLookupItem* lowest;
    } cases[] = {
        {"ranks 3, 1, 1: the later of the two", {{QStringLiteral("10"), 3}, {QStringLiteral("20"), 1}, {QStringLiteral("30"), 1}}, c},
        {"a missing number counts as 0", {{QStringLiteral("10"), 2}, {QStringLiteral("20"), 1}}, c},
        {"the first is lowest", {{QStringLiteral("10"), 0}, {QStringLiteral("20"), 1}, {QStringLiteral("30"), 2}}, a},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CBLookupItem* lowest = CBCollectible::lookupItemWithLowestRank({a, b, c}, CBKeyedArchiver::archivedData(k.ranks));
        EXPECT_EQ(lowest, k.lowest);
        ASSERT_TRUE(lowest);
        // Finding the lowest also hands out the numbers. For a value missing from the map the
        // lookup here gives 0, which matches how it was ranked.
        EXPECT_EQ(lowest->tempRank().toInt(), k.ranks.value(QString::number(lowest->UniqueID())).toInt());
    }

    // No archive, or one that cannot be read, is none: no answer and no number handed out; an
    // update starts a new one.
    for (const QByteArray& none : {QByteArray(), QByteArrayLiteral("not an archive")}) {
        // Without readable ranks there is no winner at all; the first value is not used as a
        // fallback.
        EXPECT_EQ(CBCollectible::lookupItemWithLowestRank({a, b}, none), nullptr);
        a->setTempRank(7);
        CBCollectible::assignTempRank(none, {a});
        // The old number stays, unlike with a readable archive, where a value without an entry
        // loses its number as d did above.
        EXPECT_EQ(a->tempRank().toInt(), 7);
        EXPECT_EQ(numbers(CBCollectible::updateDataRank(none, QList<CBLookupItem*>{c})), (QVariantMap{{QStringLiteral("30"), 0}}));
    }
}

TEST_F(CBLookupItemTest, XMLFormsEscapeTheirTexts)
{
    auto* label = make<CBLookupItem>("Label", QStringLiteral("Rock & <Roll>"));
    label->setUniqueID(7);
    // Differs from the display name on purpose, so that the two elements cannot be mixed up
    // unnoticed.
    label->setSortName(QStringLiteral("Rock & Roll"));
    EXPECT_EQ(label->toXML(QStringLiteral("label")),
              QStringLiteral("<label><id>7</id><displayname>Rock &amp; &lt;Roll&gt;</displayname>"
                             "<sortname>Rock &amp; Roll</sortname></label>"));

    label->setImage(QStringLiteral("7__a_b.jpg"));
    label->setTemplateImage(QStringLiteral("/art/big & bold.png"));
    // An empty element name leaves out the surrounding tag. The bare image name is written as a
    // full path in the image folder, while the template image, already a full path, stays as it is
    // apart from escaping.
    EXPECT_EQ(label->toXML(QString()),
              QStringLiteral("<id>7</id><displayname>Rock &amp; &lt;Roll&gt;</displayname><sortname>Rock &amp; Roll</sortname>"
                             "<image>%1/7__a_b.jpg</image><templateimage>/art/big &amp; bold.png</templateimage>")
                  .arg(images));

    QString full;
    label->setURL(QStringLiteral("https://example.org/?a=1&b=2"));
    label->exportXMLToString(full, QStringLiteral("label"), true);
    // The full export has no ID but adds the address, in which the question mark is written as a
    // character reference.
    EXPECT_EQ(full, QStringLiteral("<label><displayname>Rock &amp; &lt;Roll&gt;</displayname><sortname>Rock &amp; Roll</sortname>"
                                   "<image>%1/7__a_b.jpg</image><templateimage>/art/big &amp; bold.png</templateimage>"
                                   "<url>https://example.org/&#63;a=1&amp;b=2</url></label>")
                        .arg(images));
    QString shortForm;
    label->exportXMLToString(shortForm, QStringLiteral("label"), false);
    // The short form holds only the escaped display name, directly inside the element.
    EXPECT_EQ(shortForm, QStringLiteral("<label>Rock &amp; &lt;Roll&gt;</label>"));

    // An empty value still writes its name and sort elements in the full export.
    auto* empty = make<CBLookupItem>("Label");
    QString blank;
    empty->exportXMLToString(blank, QStringLiteral("label"), true);
    EXPECT_EQ(blank, QStringLiteral("<label><displayname></displayname><sortname></sortname></label>"));
    // toXML, in contrast, drops the empty name and sort elements and writes just the ID.
    EXPECT_EQ(empty->toXML(QStringLiteral("label")), QStringLiteral("<label><id>%1</id></label>").arg(empty->UniqueID()));
}

TEST_F(CBLookupItemTest, ImageFileNamesAreCleaned)
{
    auto* genre = make<CBLookupItem>("Genre", QStringLiteral("Café & Co: Greatest Hits, Vol. 2 (Deluxe)"));
    genre->setUniqueID(12);
    // The file name is the value's number, two underscores and the cleaned name of the source
    // file, extension included, with .jpg added. Letters become lower case, accented ones are
    // dropped, and a run of spaces or other signs becomes one underscore: "Logo Front.PNG" gives
    // logo_front_png. The cleaned part holds at most 25 characters, so the fourth name ends at
    // "y". The genre's own name plays no part.
    const struct
    {
        const char* source;
        const char* fileName;
    } cases[] = {
        {"/pictures/Logo Front.PNG", "12__logo_front_png.jpg"},
        {"/Pictures/Dir.With.Dots/cover", "12__cover.jpg"},
        {"relative/ÄÖÜ  -- é!.jpeg", "12___--_jpeg.jpg"},
        {"/x/abcdefghijklmnopqrstuvwxyz0123.jpg", "12__abcdefghijklmnopqrstuvwxy.jpg"},
        {"/x/a_b-c.png", "12__a_b-c_png.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(genre->generateImageFileName(QString::fromUtf8(c.source)), QString::fromUtf8(c.fileName)) << c.source;

    auto* boxset = make<CBBoxset>("Boxset", QStringLiteral("Café & Co: Greatest Hits, Vol. 2 (Deluxe)"));
    boxset->setUniqueID(3);
    // Box sets use their display name instead. The result fits a cut to 25 characters made before
    // the cleaning: "Café & Co: Greatest Hits," becomes caf_co_greatest_hits_, whereas cutting
    // afterwards would leave "vol_" at the end as well.
    EXPECT_EQ(boxset->boxsetgenerateImageFileName(1), QStringLiteral("box_3_f_caf_co_greatest_hits_.jpg"));
    EXPECT_EQ(boxset->boxsetgenerateImageFileName(2), QStringLiteral("box_3_b_caf_co_greatest_hits_.jpg"));
    // A side that is neither front nor back has no letter, which leaves two underscores in a row.
    EXPECT_EQ(boxset->boxsetgenerateImageFileName(5), QStringLiteral("box_3__caf_co_greatest_hits_.jpg"));
}

TEST_F(CBLookupItemTest, ImagePathsAndTheirDeletability)
{
    auto* genre = make<CBLookupItem>("Genre", QStringLiteral("Rock"));
    EXPECT_TRUE(genre->ImageProcessedPath().endsWith(QStringLiteral("/GenericFolderIcon-16x16.png")));
    EXPECT_TRUE(genre->TemplateImageProcessedPath().isNull());
    genre->setImage(QStringLiteral("1__rock.jpg"));
    // A bare file name is looked up in the collection's image folder, a full path is used
    // unchanged, and a leading "~" becomes the home folder.
    EXPECT_EQ(genre->ImageProcessedPath(), images + QStringLiteral("/1__rock.jpg"));
    genre->setImage(QStringLiteral("/elsewhere/rock.jpg"));
    EXPECT_EQ(genre->ImageProcessedPath(), QStringLiteral("/elsewhere/rock.jpg"));
    genre->setTemplateImage(QStringLiteral("~/rock.jpg"));
    EXPECT_EQ(genre->TemplateImageProcessedPath(), QDir::homePath() + QStringLiteral("/rock.jpg"));

    EXPECT_FALSE(CBLookupItem::canDeleteCurrentCoverAtPath(QString()));
    // A bare name means a file in the collection's own folder, which the program may delete. A
    // full path may go only when it lies in the folder set in the preferences, so the same path is
    // refused before that setting and accepted after it.
    EXPECT_TRUE(CBLookupItem::canDeleteCurrentCoverAtPath(QStringLiteral("1__rock.jpg")));
    EXPECT_FALSE(CBLookupItem::canDeleteCurrentCoverAtPath(QStringLiteral("/user/pictures/rock.jpg")));
    defaults().setObject(QStringLiteral("/user/pictures"), QStringLiteral("kPreferencesSaveImageFolder"));
    EXPECT_TRUE(CBLookupItem::canDeleteCurrentCoverAtPath(QStringLiteral("/user/pictures/rock.jpg")));
    // "/user/pictures2" begins with the same text as the chosen folder but is another folder, so
    // comparing plain prefixes would wrongly allow this one.
    EXPECT_FALSE(CBLookupItem::canDeleteCurrentCoverAtPath(QStringLiteral("/user/pictures2/rock.jpg")));
    EXPECT_FALSE(CBLookupItem::canDeleteCurrentCoverAtPath(QStringLiteral("/elsewhere/rock.jpg")));
}

TEST_F(CBLookupItemTest, ImportedImagesGoToTheChosenFolderAndUndoTakesThemBack)
{
    CBUndoManager undo;
    // Groups are opened and closed by hand, so each undo step covers exactly the calls between the
    // two.
    undo.setGroupsByEvent(false);
    context->setUndoManager(&undo);
    const QString source = writeFile(dir.filePath(QStringLiteral("in/My Logo.png")), QByteArrayLiteral("logo"));
    auto* genre = make<CBLookupItem>("Genre", QStringLiteral("Rock"));
    // Gives the file name its leading 4.
    genre->setUniqueID(4);

    // The collection's own folder is made on demand and the image recorded by its bare name.
    undo.beginUndoGrouping();
    ASSERT_TRUE(genre->loadImageFromFile(source, QStringLiteral("Image")));
    undo.endUndoGrouping();
    EXPECT_EQ(genre->Image(), QStringLiteral("4__my_logo_png.jpg"));
    EXPECT_EQ(contents(inImages(QStringLiteral("4__my_logo_png.jpg"))), QByteArrayLiteral("logo"));
    // Undo has to take back both the recorded name and the file on disk, and redo must bring the
    // file back with its contents.
    undo.undo();
    EXPECT_TRUE(genre->Image().isNull());
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("4__my_logo_png.jpg"))));
    undo.redo();
    EXPECT_EQ(genre->Image(), QStringLiteral("4__my_logo_png.jpg"));
    EXPECT_EQ(contents(inImages(QStringLiteral("4__my_logo_png.jpg"))), QByteArrayLiteral("logo"));

    // The user's folder records the full path.
    const QString userFolder = dir.filePath(QStringLiteral("user pictures"));
    // This setting and the folder are needed together to send images to the user's folder instead
    // of the collection's.
    defaults().setObject(2, QStringLiteral("kPreferencesSaveImageIn"));
    defaults().setObject(userFolder, QStringLiteral("kPreferencesSaveImageFolder"));
    ASSERT_TRUE(genre->loadImageFromFile(source, QStringLiteral("TemplateImage")));
    EXPECT_EQ(genre->TemplateImage(), userFolder + QStringLiteral("/4__my_logo_png.jpg"));
    EXPECT_TRUE(QFile::exists(genre->TemplateImageProcessedPath()));
    // The undo manager is local to this test, while the context outlives it and must not keep
    // pointing to it.
    context->setUndoManager(nullptr);
}

TEST_F(CBLookupItemTest, ImportFailuresRecordNothing)
{
    auto* genre = make<CBLookupItem>("Genre", QStringLiteral("Rock"));
    EXPECT_FALSE(genre->loadImageFromFile(QString(), QStringLiteral("Image")));
    EXPECT_FALSE(genre->loadImageFromFile(dir.filePath(QStringLiteral("missing.png")), QStringLiteral("Image")));
    const QString source = writeFile(dir.filePath(QStringLiteral("in/a.png")));
    // The source file exists this time, so the refusal is due to the key: only image attributes
    // may receive an imported file.
    EXPECT_FALSE(genre->loadImageFromFile(source, QStringLiteral("DisplayName")));
    EXPECT_FALSE(genre->saveImageData(QByteArray(), QStringLiteral("x.jpg"), QStringLiteral("Image"), images, true));

    // A file where the image folder should be.
    writeFile(images);
    // The folder cannot be created while a plain file has its name, so the import must fail before
    // anything is recorded.
    EXPECT_FALSE(genre->loadImageFromFile(source, QStringLiteral("Image")));
    // No collection open: nowhere to store.
    CBImageStorage::setInternalImageFolderProvider({});
    EXPECT_FALSE(genre->loadImageFromFile(source, QStringLiteral("Image")));
    // Checked once for all the attempts above: none may have left an image name or written over
    // the display name.
    EXPECT_TRUE(genre->Image().isNull());
    EXPECT_EQ(genre->DisplayName(), QStringLiteral("Rock"));
}

TEST_F(CBLookupItemTest, BoxsetCoversGoOnlyWhenTheDeleteIsSaved)
{
    auto* boxset = boxsetWithCovers(QStringLiteral("Anthology"), 5);
    const QString front = inImages(QStringLiteral("box_5_f_anthology.jpg"));
    const QString back = inImages(QStringLiteral("box_5_b_anthology.jpg"));
    EXPECT_EQ(boxset->FrontCover(), QStringLiteral("box_5_f_anthology.jpg"));
    // Saved first, so that the later delete concerns a stored record and rollback has something to
    // return to.
    ASSERT_TRUE(save());

    // Rolled back: both files stay, also through a later save.
    context->deleteObject(boxset);
    context->rollback();
    // A removal still noted from the cancelled delete would be carried out by this save.
    ASSERT_TRUE(save());
    EXPECT_TRUE(QFile::exists(front));
    EXPECT_TRUE(QFile::exists(back));

    // Saved: both go.
    context->deleteObject(boxset);
    // Deleting the object alone leaves the file in place; it goes only with the save that follows.
    EXPECT_TRUE(QFile::exists(front));
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(front));
    EXPECT_FALSE(QFile::exists(back));
    // Nothing may stay on the waiting list, or a later save would try to remove these files again.
    EXPECT_EQ(CBImageStorage::pendingRemovalCount(context.get()), 0);
}

TEST_F(CBLookupItemTest, UndoingTheDeleteBeforeTheSaveKeepsTheCovers)
{
    CBUndoManager undo;
    undo.setGroupsByEvent(false);
    auto* boxset = boxsetWithCovers(QStringLiteral("Anthology"), 5);
    ASSERT_TRUE(save());
    // Attached after the save, so the undo below takes back the delete and not the creation of the
    // box set.
    context->setUndoManager(&undo);
    undo.beginUndoGrouping();
    context->deleteObject(boxset);
    undo.endUndoGrouping();
    // An editor may ask whether the delete is allowed before the save does.
    EXPECT_TRUE(boxset->validateForDelete(nullptr));
    // Asking for validation may happen without any save, so it must not remove files itself.
    EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("box_5_f_anthology.jpg"))));
    undo.undo();
    // The delete has been undone by now, so this save must not act on the removal it had noted.
    ASSERT_TRUE(save());
    EXPECT_EQ(boxset->FrontCover(), QStringLiteral("box_5_f_anthology.jpg"));
    EXPECT_TRUE(QFile::exists(inImages(boxset->FrontCover())));
    EXPECT_TRUE(QFile::exists(inImages(boxset->BackCover())));
    context->setUndoManager(nullptr);
}

TEST_F(CBLookupItemTest, AFailedSaveKeepsTheCoversAndSoDoesTheRollbackAfterIt)
{
    auto* boxset = boxsetWithCovers(QStringLiteral("Anthology"), 5);
    const QString front = inImages(QStringLiteral("box_5_f_anthology.jpg"));
    ASSERT_TRUE(save());
    // Makes the database itself refuse: a trigger, set through a second connection to the store
    // file, aborts each delete from the box set table until it is dropped again.
    auto refuseDeletes = [this](bool on) {
        CBSQLiteConnection db;
        ASSERT_TRUE(db.open(storePath, false, false, nullptr));
        ASSERT_TRUE(db.exec(on ? QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON t_Boxset "
                                                "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                               : QStringLiteral("DROP TRIGGER refuse")));
    };
    refuseDeletes(true);
    context->deleteObject(boxset);
    QString error;
    EXPECT_FALSE(context->save(&error));
    // The removal waits for the store to accept the delete. Removing the file earlier would leave
    // a surviving record without its cover.
    EXPECT_TRUE(QFile::exists(front));

    // Given up: the box set is back, and a later save leaves its covers alone.
    context->rollback();
    // With the trigger gone the next save can succeed, so only the rollback now protects the
    // cover.
    refuseDeletes(false);
    ASSERT_TRUE(save());
    EXPECT_TRUE(QFile::exists(front));

    // Tried again after a failure, the delete takes its covers once it is saved.
    refuseDeletes(true);
    context->deleteObject(boxset);
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(QFile::exists(front));
    // There was no rollback this time, so the delete is still pending and the next save completes
    // it, files included.
    refuseDeletes(false);
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(front));
}

TEST_F(CBLookupItemTest, ACoverAnotherRecordUsesOrOutsideTheImageFoldersStays)
{
    auto* boxset = boxsetWithCovers(QStringLiteral("Anthology"), 5);
    // The album shows the same front cover; the back cover lies outside every image folder.
    auto* album = make<CBAlbum>("Album");
    // Uses the bare name, just as the box set does, so both records point to one file in the image
    // folder.
    album->setFrontCover(QStringLiteral("box_5_f_anthology.jpg"));
    const QString outside = writeFile(dir.filePath(QStringLiteral("elsewhere/back.jpg")));
    // Replaces the back cover recorded by the helper with a file the program did not store.
    boxset->setBackCover(outside);
    ASSERT_TRUE(save());

    context->deleteObject(boxset);
    ASSERT_TRUE(save());
    EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("box_5_f_anthology.jpg"))));
    EXPECT_TRUE(QFile::exists(outside));

    // A full path to the same file counts as a use too.
    auto* other = boxsetWithCovers(QStringLiteral("Box"), 6);
    auto* genre = make<CBLookupItem>("Genre", QStringLiteral("Rock"));
    // The box set records this file by its bare name and the genre by its full path. The check for
    // other uses has to compare resolved paths, or it would miss the genre and remove the file.
    genre->setImage(inImages(QStringLiteral("box_6_b_box.jpg")));
    ASSERT_TRUE(save());
    context->deleteObject(other);
    ASSERT_TRUE(save());
    // The unshared front cover does go, which shows that the delete handled the files and spared
    // the back cover only because of the genre.
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("box_6_f_box.jpg"))));
    EXPECT_TRUE(QFile::exists(inImages(QStringLiteral("box_6_b_box.jpg"))));
}

TEST_F(CBLookupItemTest, AReplacedCoverGoesWithTheSaveAndUndoBringsItBack)
{
    CBUndoManager undo;
    undo.setGroupsByEvent(false);
    auto* boxset = boxsetWithCovers(QStringLiteral("Anthology"), 5);
    const QString oldFront = inImages(QStringLiteral("box_5_f_anthology.jpg"));
    ASSERT_TRUE(save());
    context->setUndoManager(&undo);

    // Renamed, so the new cover gets a new file name.
    undo.beginUndoGrouping();
    boxset->setDisplayName(QStringLiteral("Anthology 2"));
    ASSERT_TRUE(boxset->saveCoverData(QByteArrayLiteral("new front"), images, 1, true));
    undo.endUndoGrouping();
    EXPECT_EQ(boxset->FrontCover(), QStringLiteral("box_5_f_anthology_2.jpg"));
    // Until the save both files exist, so the replacement can still be taken back without loss.
    EXPECT_TRUE(QFile::exists(oldFront));
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(oldFront));

    // The old file has already been removed by the save, so undo must write it again from contents
    // kept in memory or elsewhere, and remove the new file.
    undo.undo();
    EXPECT_EQ(boxset->FrontCover(), QStringLiteral("box_5_f_anthology.jpg"));
    EXPECT_EQ(contents(oldFront), QByteArrayLiteral("front"));
    EXPECT_FALSE(QFile::exists(inImages(QStringLiteral("box_5_f_anthology_2.jpg"))));
    // The restored file is in use again; the removal carried out earlier must not be repeated
    // here.
    ASSERT_TRUE(save());
    EXPECT_TRUE(QFile::exists(oldFront));

    // Redone and saved: the old file goes again.
    undo.redo();
    // Redo has to recreate the new file, which the undo had removed, and mark the old one for the
    // next save once more.
    EXPECT_EQ(contents(inImages(QStringLiteral("box_5_f_anthology_2.jpg"))), QByteArrayLiteral("new front"));
    ASSERT_TRUE(save());
    EXPECT_FALSE(QFile::exists(oldFront));
    // Detached before the local undo manager goes out of scope.
    context->setUndoManager(nullptr);
}

TEST_F(CBLookupItemTest, ReplacingACoverUnderTheSameNameKeepsTheFile)
{
    auto* boxset = boxsetWithCovers(QStringLiteral("Anthology"), 5);
    ASSERT_TRUE(save());
    // The display name is unchanged, so the new cover gets the same file name and overwrites the
    // old one. Treating the old name as replaced would make the next save delete the new cover.
    ASSERT_TRUE(boxset->saveCoverData(QByteArrayLiteral("better"), images, 1, true));
    ASSERT_TRUE(save());
    EXPECT_EQ(contents(inImages(boxset->FrontCover())), QByteArrayLiteral("better"));
}

} // namespace
