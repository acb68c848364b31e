// Persons: names kept on the companion, the first/last/article split, sort names, the
// last-name-first display and its setter, and the XML forms.

#include "CBPickListTestSupport.h"

#include "foundation/CBPerson.h"
#include "foundation/CBPersonDelegate.h"
#include "model/CBMusicPersons.h"

namespace {

// Each test builds persons in the fixture's temporary store, fills them through setters or by
// splitting the display name, and compares the derived texts. Preferences changed on the way are
// process-wide, and the fixture's TearDown clears them again.
class CBPersonTest : public CBPickListTest
{
protected:
    // Only the display name is set here. The article, first, last and sort names stay unset until
    // a test calls generateFieldsFromDisplayName or the setters, and several tests rely on that
    // bare state.
    CBPerson* artist(const QString& displayName) { return make<CBPerson>("ArtistPerson", displayName); }
};

// One display name as typed, with the parts and the sort name it must yield.
struct SplitCase
{
    const char* displayName;
    const char* the; // nullptr: no article
    const char* first;
    const char* last;
    const char* sortName;
};

TEST_F(CBPersonTest, DisplayNamesSplitIntoArticleFirstAndLastName)
{
    // With a comma, the text splits at the first one and both sides are trimmed: "  Smith ,  John
    // , Jr. " gives last name "Smith" and first name "John , Jr.". Without one, a leading "The" in
    // any case becomes the article, then the first word is the first name and the rest the last
    // name. A single remaining word is a last name, so "The" alone is no article, and
    // "Theodorakis" shows that the article must be a whole word.
    const SplitCase cases[] = {
        {"Smith, John", "", "John", "Smith", "Smith, John"},
        {"  Smith ,  John , Jr. ", "", "John , Jr.", "Smith", "Smith, John , Jr."},
        {", John", "", "John", "", "John"},
        {"John Smith", nullptr, "John", "Smith", "Smith, John"},
        {"Jean Michel Jarre", nullptr, "Jean", "Michel Jarre", "Michel Jarre, Jean"},
        {"Madonna", nullptr, "", "Madonna", "Madonna"},
        {"The Beatles", "The", "", "Beatles", "Beatles, The"},
        {"THE  Who ", "THE", "", "Who", "Who, THE"},
        {"The Rolling Stones", "The", "Rolling", "Stones", "Stones, Rolling"},
        {"The", nullptr, "", "The", "The"},
        {"Theodorakis", nullptr, "", "Theodorakis", "Theodorakis"},
        {"", nullptr, "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.displayName);
        CBPerson* person = artist(QString::fromUtf8(c.displayName));
        person->generateFieldsFromDisplayName();
        // QString's == calls a null and an empty string equal, so a missing article has to be
        // checked with isNull.
        if (c.the)
            EXPECT_EQ(person->The(), QString::fromUtf8(c.the));
        else
            EXPECT_TRUE(person->The().isNull()) << person->The().toStdString();
        EXPECT_EQ(person->FirstName(), QString::fromUtf8(c.first));
        EXPECT_EQ(person->LastName(), QString::fromUtf8(c.last));
        EXPECT_EQ(person->SortName(), QString::fromUtf8(c.sortName));
        // The last name must read the same on the person and on its companion.
        EXPECT_EQ(person->Delegate()->LastName(), person->LastName());
        // The display name itself is left as typed.
        EXPECT_EQ(person->DisplayName(), QString::fromUtf8(c.displayName));
    }
}

// The rows run in order of preference: last with first, last with article, first with article,
// last alone, first alone, display name, empty string. With all three parts set the article is
// dropped, so "The", "John", "Smith" gives "Smith, John". An article without a name is passed over
// for the display name "The Band".
TEST_F(CBPersonTest, SortNameTakesTheFirstPairThatIsComplete)
{
    const struct
    {
        const char* the;
        const char* first;
        const char* last;
        const char* display;
        const char* sortName;
    } cases[] = {
        {"The", "John", "Smith", "x", "Smith, John"},
        {"The", "", "Beatles", "x", "Beatles, The"},
        {"The", "Who", "", "x", "Who, The"},
        {"", "", "Smith", "x", "Smith"},
        {"", "John", "", "x", "John"},
        {"The", "", "", "The Band", "The Band"},
        {"", "", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        // A nullptr display name becomes a null QString, which leaves the last row with no text to
        // fall back on.
        CBPerson* person = artist(c.display ? QString::fromUtf8(c.display) : QString());
        person->setThe(QString::fromUtf8(c.the));
        person->setFirstName(QString::fromUtf8(c.first));
        person->setLastName(QString::fromUtf8(c.last));
        person->updateSortName();
        EXPECT_EQ(person->SortName(), QString::fromUtf8(c.sortName)) << c.the << "|" << c.first << "|" << c.last;
        // Even with nothing to build from, the sort name must be empty and not null. The
        // comparison above would accept either.
        EXPECT_FALSE(person->SortName().isNull());
    }
}

TEST_F(CBPersonTest, DisplayNameJoinsTheNonEmptyParts)
{
    CBPerson* person = artist(QStringLiteral("old"));
    person->setThe(QStringLiteral("The"));
    person->setLastName(QStringLiteral("Beatles"));
    person->generateDisplayNameFromFields();
    EXPECT_EQ(person->DisplayName(), QStringLiteral("The Beatles"));
    // The same person is used throughout, so parts set earlier stay until cleared.
    person->setThe(QString());
    person->setFirstName(QStringLiteral("John"));
    person->setLastName(QStringLiteral("Lennon"));
    person->generateDisplayNameFromFields();
    EXPECT_EQ(person->DisplayName(), QStringLiteral("John Lennon"));
    // With all parts empty the old display name is kept, so generating from blank fields never
    // wipes out the name.
    person->setFirstName(QString());
    person->setLastName(QString());
    person->generateDisplayNameFromFields();
    EXPECT_EQ(person->DisplayName(), QStringLiteral("John Lennon"));
}

TEST_F(CBPersonTest, LastNameFirstDisplayAndItsSetter)
{
    // Only smith gets its fields generated. The other two have a display name and nothing else,
    // which is what the fallback checks below need.
    CBPerson* smith = artist(QStringLiteral("John Smith"));
    smith->generateFieldsFromDisplayName();
    CBPerson* madonna = artist(QStringLiteral("Madonna"));
    CBPerson* only = artist(QStringLiteral("Only A Display Name"));

    EXPECT_EQ(smith->DisplayNameOrFirstLastName(), QStringLiteral("John Smith"));
    defaults().setObject(1, QStringLiteral("kPreferencesShowLastFirstName"));
    EXPECT_EQ(smith->LastFirstName(), QStringLiteral("Smith, John"));
    EXPECT_EQ(smith->DisplayNameOrFirstLastName(), QStringLiteral("Smith, John"));
    // The letter follows the last name while the preference is on: "S" for "Smith, John".
    EXPECT_EQ(smith->folderFirstLetter(), QStringLiteral("S"));
    // Without a first and last name the display name is shown although the preference is on.
    EXPECT_EQ(only->DisplayNameOrFirstLastName(), QStringLiteral("Only A Display Name"));
    EXPECT_EQ(only->valueForKey(QStringLiteral("DisplayNameOrFirstLastName")).toString(), QStringLiteral("Only A Display Name"));

    // Typing "Last, First" sets the two names and leaves the display name to the caller.
    smith->setDisplayNameOrFirstLastName(QStringLiteral("Smyth, Jon, Jr."));
    EXPECT_EQ(smith->LastName(), QStringLiteral("Smyth"));
    // This setter takes only the part between the first and second comma, so "Jr." is dropped.
    // generateFieldsFromDisplayName differs: it keeps all text after the first comma.
    EXPECT_EQ(smith->FirstName(), QStringLiteral("Jon"));
    EXPECT_EQ(smith->DisplayName(), QStringLiteral("John Smith"));
    // Text without a comma goes to the display name, even with the preference on.
    madonna->setDisplayNameOrFirstLastName(QStringLiteral("Madonna Ciccone"));
    EXPECT_EQ(madonna->DisplayName(), QStringLiteral("Madonna Ciccone"));

    // With the preference off the whole text becomes the display name, comma included, and the
    // last name keeps "Smyth" from the step above.
    defaults().setObject(0, QStringLiteral("kPreferencesShowLastFirstName"));
    smith->setDisplayNameOrFirstLastName(QStringLiteral("Smith, John"));
    EXPECT_EQ(smith->DisplayName(), QStringLiteral("Smith, John"));
    EXPECT_EQ(smith->LastName(), QStringLiteral("Smyth"));

    CBPerson* nobody = artist(QString());
    // No display name gives a null letter.
    EXPECT_TRUE(nobody->folderFirstLetter().isNull());
}

TEST_F(CBPersonTest, SortTextsAndFallbacks)
{
    CBPerson* beatles = artist(QStringLiteral("The Beatles"));
    // No sort name yet: the display name, article included.
    EXPECT_EQ(beatles->theSortName(), QStringLiteral("The Beatles"));
    beatles->generateFieldsFromDisplayName();
    EXPECT_EQ(beatles->theSortName(), QStringLiteral("Beatles, The"));
    EXPECT_EQ(beatles->sortString(), QStringLiteral("Beatles, The"));
    // The switch acts when sortString is read: the stored sort name stays as it was, and no field
    // has to be generated again.
    defaults().setObject(true, QStringLiteral("kPreferencesSortOnPersonDisplayName"));
    EXPECT_EQ(beatles->sortString(), QStringLiteral("The Beatles"));

    // A nil last name falls back; an empty one is an answer.
    CBPerson* group = artist(QStringLiteral("Group"));
    // The sort name differs from the display name so that the two fallbacks can be told apart.
    group->setSortName(QStringLiteral("Group Sort"));
    EXPECT_EQ(group->LastNameOrDisplayNameIfEmpty(), QStringLiteral("Group"));
    EXPECT_EQ(group->LastNameOrSortNameIfEmpty(), QStringLiteral("Group Sort"));
    // An empty literal is a non-null QString, so from here on the last name counts as set and the
    // display name no longer steps in.
    group->setLastName(QStringLiteral(""));
    EXPECT_TRUE(group->LastNameOrDisplayNameIfEmpty().isEmpty());
    EXPECT_FALSE(group->LastNameOrDisplayNameIfEmpty().isNull());
}

TEST_F(CBPersonTest, XMLFormsEscapeTheirTexts)
{
    // The split makes "Simon" the first name and "& Garfunkel" the last, hence the sort name "&
    // Garfunkel, Simon" with its own ampersand to escape.
    CBPerson* person = artist(QStringLiteral("Simon & Garfunkel"));
    person->setUniqueID(9);
    person->generateFieldsFromDisplayName();
    EXPECT_EQ(person->toXML(QStringLiteral("artist")),
              QStringLiteral("<artist><id>9</id><displayname>Simon &amp; Garfunkel</displayname>"
                             "<sortname>&amp; Garfunkel, Simon</sortname></artist>"));

    person->setImage(QStringLiteral("9__sg.jpg"));
    person->setImageUrl(QStringLiteral("https://example.org/sg.jpg?w=<1>"));
    person->setURL(QStringLiteral("https://example.org/sg"));
    // An empty tag name leaves out the enclosing element. The image file name is written as a full
    // path in the image folder, and the question mark of the image URL becomes &#63;.
    EXPECT_EQ(person->toXML(QString()),
              QStringLiteral("<id>9</id><displayname>Simon &amp; Garfunkel</displayname><sortname>&amp; Garfunkel, Simon</sortname>"
                             "<image>%1/9__sg.jpg</image><imageurl>https://example.org/sg.jpg&#63;w=&lt;1&gt;</imageurl>")
                  .arg(images));

    QString full;
    // The export form has no id, and it adds the first name, last name and URL. The template image
    // element is written even when empty.
    person->exportXMLToString(full, QStringLiteral("artist"));
    EXPECT_EQ(full, QStringLiteral("<artist><displayname>Simon &amp; Garfunkel</displayname><sortname>&amp; Garfunkel, Simon</sortname>"
                                   "<firstname>Simon</firstname><lastname>&amp; Garfunkel</lastname>"
                                   "<url>https://example.org/sg</url><image>%1/9__sg.jpg</image><templateimage></templateimage>"
                                   "<imageurl>https://example.org/sg.jpg&#63;w=&lt;1&gt;</imageurl></artist>")
                        .arg(images));
    QString shortForm;
    // Passing false reduces the person to its display name inside the tag.
    person->exportXMLToString(shortForm, QStringLiteral("artist"), false);
    EXPECT_EQ(shortForm, QStringLiteral("<artist>Simon &amp; Garfunkel</artist>"));

    CBPerson* empty = artist(QString());
    QString blank;
    empty->exportXMLToString(blank, QStringLiteral("artist"), true);
    // For a blank person the display name, sort name and template image elements remain, while the
    // name parts, URL and image elements are left out.
    EXPECT_EQ(blank, QStringLiteral("<artist><displayname></displayname><sortname></sortname><templateimage></templateimage></artist>"));
    EXPECT_EQ(empty->description(), QStringLiteral("CBArtistPerson ()"));
    // A person without an image answers the path of a generic icon.
    EXPECT_TRUE(empty->ImageProcessedPath().endsWith(QStringLiteral("/GenericFolderIcon-16x16.png")));
}

TEST_F(CBPersonTest, EveryPersonEntityGetsACompanionAndDuplicateNamesAreFound)
{
    int entities = 0;
    // Entities are picked by class, not by name, so a person entity new to the model is tested
    // without a change here.
    for (const auto& entity : CBMusicModel::sharedModel()->entities()) {
        if (entity->isAbstract() || !entity->objectClassRecord()
            || !entity->objectClassRecord()->isSubclassOf(CBPerson::staticClass()))
            continue;
        ++entities;
        SCOPED_TRACE(entity->name().toStdString());
        auto* person = dynamic_cast<CBPerson*>(CBItem::newObjectWithEntityName(entity->name(), context.get()));
        ASSERT_NE(person, nullptr);
        ASSERT_NE(person->Delegate(), nullptr);
        EXPECT_EQ(person->Delegate()->entityName(), QStringLiteral("PersonDelegate"));
    }
    // The count shows that the filter above did not skip entities unnoticed. It must change when
    // the model gains or loses a person entity.
    EXPECT_EQ(entities, 10);

    // Find-or-create works on the companion's display name and computes the sort name.
    bool added = false;
    auto* lennon = dynamic_cast<CBPerson*>(CBItem::objectWithEntityName(
        QStringLiteral("ComposerPerson"), QStringLiteral("DisplayName"), QStringLiteral("John Lennon"), context.get(), &added));
    ASSERT_NE(lennon, nullptr);
    EXPECT_TRUE(added);
    // The name has to be in the store file before the second context can find it.
    ASSERT_TRUE(save());

    // This context has its own coordinator on the same file, so the person it finds was read from
    // disk.
    auto other = open();
    auto* found = CBItem::objectWithEntityName(QStringLiteral("ComposerPerson"), QStringLiteral("DisplayName"),
                                               QStringLiteral("John Lennon"), other.get(), &added);
    // The flag was true from the first call, so the call must also write false when it finds an
    // object.
    EXPECT_FALSE(added);
    EXPECT_EQ(found->valueForKey(QStringLiteral("UniqueID")).toLongLong(), lennon->UniqueID());

    auto* mccartney = make<CBPerson>("ComposerPerson", QStringLiteral("Paul McCartney"));
    const QString composer = QStringLiteral("ComposerPerson");
    // The ID names the person to leave out of the search: "John Lennon" is taken from McCartney's
    // side but not from Lennon's own. Case matters in these calls, and a composer's name does not
    // count for artists.
    EXPECT_TRUE(CBItem::itemDoesExist(composer, QStringLiteral("John Lennon"), mccartney->UniqueID(), context.get(), false));
    EXPECT_FALSE(CBItem::itemDoesExist(composer, QStringLiteral("John Lennon"), lennon->UniqueID(), context.get(), false));
    EXPECT_FALSE(CBItem::itemDoesExist(composer, QStringLiteral("john lennon"), mccartney->UniqueID(), context.get(), false));
    EXPECT_FALSE(CBItem::itemDoesExist(QStringLiteral("ArtistPerson"), QStringLiteral("John Lennon"), 0, context.get(), false));
}

} // namespace
