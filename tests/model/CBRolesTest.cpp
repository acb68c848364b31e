// Role objects and credits: shown and sort names with the name-order preference, the musician's
// instrument, the export and short forms byte for byte, merge comparison, the two copy styles and
// the names the tables reach them by.

#include "CBMusicFixture.h"

#include "foundation/CBLookupItem.h"
#include "store/CBFetchRequest.h"

namespace {

// One role class as the tests drive it.
struct RoleKind
{
    const char* entity;     // "Artist"; its person relationship and person entity is personEntity
    const char* personEntity;
    const char* ownerSet;   // the level's set of such roles
    const char* shownKey;
    const char* sortKey;    // nullptr: the class keeps no sort name
    const char* saveName;   // nullptr: no first-last save operation
    bool lastFirst;         // follows kPreferencesShowLastFirstName
};

const RoleKind kRoleKinds[] = {
    {"Artist", "ArtistPerson", "Artists", "artistPersonString", nullptr, "saveArtistString", true},
    {"Composer", "ComposerPerson", "Composers", "composerPersonString", "composerPersonSortString",
     "saveComposerString", true},
    {"Musician", "MusicianPerson", "Musicians", "musicianPersonString", nullptr, "saveMusicianString", true},
    {"Conductor", "ConductorPerson", "Conductors", "conductorPersonString", "conductorPersonSortString", nullptr,
     false},
    {"Orchestra", "OrchestraPerson", "Orchestras", "orchestraPersonString", "orchestraPersonSortString", nullptr,
     false},
    {"Chorus", "ChorusPerson", "Choruses", "chorusPersonString", "chorusPersonSortString", nullptr, false},
    {"Credit", "CreditPerson", "Credits", "creditPersonString", nullptr, "saveCreditString", true},
};

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

class CBRolesTest : public CBMusicFixture
{
protected:
    // A person whose names are split from the display name, as the pick-list manager leaves them.
    CBPerson* named(const char* entity, const QString& displayName)
    {
        CBPerson* p = person<CBPerson>(entity, displayName);
        p->generateFieldsFromDisplayName();
        return p;
    }

    // A role of the kind for the person (none for a null name) on the owner, transients loaded.
    CBRole* make(const RoleKind& kind, const QString& name, CBManagedObject* owner, int rank = 1)
    {
        CBPerson* who = name.isNull() ? nullptr : named(kind.personEntity, name);
        auto* r = insert<CBRole>(kind.entity);
        r->setValueForKey(CBVariant(who), q(kind.personEntity));
        r->setValueForKey(rank, QStringLiteral("Rank"));
        if (owner)
            owner->addObject(q(kind.ownerSet), r);
        r->reloadTransients();
        return r;
    }

    CBLookupItem* instrument(const QString& name)
    {
        return dynamic_cast<CBLookupItem*>(
            CBItem::objectWithEntityName(QStringLiteral("Instrument"), QStringLiteral("DisplayName"), name, context.get()));
    }

    static const RoleKind& kindNamed(const char* entity)
    {
        for (const RoleKind& k : kRoleKinds)
            if (qstrcmp(k.entity, entity) == 0)
                return k;
        return kRoleKinds[0];
    }
};

TEST_F(CBRolesTest, ShownNamesFollowTheNameOrderPreferenceWhereTheClassDoes)
{
    CBAlbum* owner = album(QStringLiteral("A"));
    for (int preference : {0, 1}) {
        setDefault("kPreferencesShowLastFirstName", preference);
        for (const RoleKind& kind : kRoleKinds) {
            SCOPED_TRACE(std::string(kind.entity) + " preference " + std::to_string(preference));
            CBRole* r = make(kind, QStringLiteral("Anna Berg"), owner);
            const QString shown = preference == 1 && kind.lastFirst ? QStringLiteral("Berg, Anna")
                                                                    : QStringLiteral("Anna Berg");
            EXPECT_EQ(r->valueForKey(q(kind.shownKey)).toString(), shown);
            if (kind.sortKey)
                EXPECT_EQ(r->valueForKey(q(kind.sortKey)).toString(), QStringLiteral("Berg, Anna"));
            // Saving turns the shown name back into the display name the person is found by.
            if (kind.saveName)
                EXPECT_EQ(r->performSelector(q(kind.saveName)).toString(), QStringLiteral("Anna Berg"));
            QStringList observed{q(kind.shownKey)};
            if (qstrcmp(kind.entity, "Musician") == 0)
                observed << QStringLiteral("instrumentString");
            EXPECT_EQ(r->keyPathsNeedsObserving(), observed);
            EXPECT_EQ(r->valueForKey(QStringLiteral("keyPathsNeedsObserving")).toStringList(), observed);
        }
    }
}

TEST_F(CBRolesTest, TransientsAreEmptyWithoutAPersonAndNilWhenUnloaded)
{
    for (const RoleKind& kind : kRoleKinds) {
        SCOPED_TRACE(kind.entity);
        CBRole* r = make(kind, QString(), album());
        const QVariant shown = r->valueForKey(q(kind.shownKey));
        EXPECT_FALSE(CBIsNil(shown));
        EXPECT_EQ(shown.toString(), QStringLiteral(""));
        r->setValueForKey(QStringLiteral("typed"), q(kind.shownKey));
        EXPECT_EQ(r->valueForKey(q(kind.shownKey)).toString(), QStringLiteral("typed"));
        r->performSelector(QStringLiteral("unloadTransients"));
        EXPECT_TRUE(CBIsNil(r->valueForKey(q(kind.shownKey))));
        if (kind.sortKey)
            EXPECT_TRUE(CBIsNil(r->valueForKey(q(kind.sortKey))));
    }
}

// Roles wake in numbers (an album list reads every album's artists) before their persons are
// read ahead: a woken role reads its person when a name is first asked for, as it is then.
TEST_F(CBRolesTest, AWokenRoleReadsItsPersonWhenANameIsAsked)
{
    CBAlbum* owner = album(QStringLiteral("A"));
    for (const RoleKind& kind : kRoleKinds)
        make(kind, QStringLiteral("Anna Berg"), owner);
    ASSERT_TRUE(save());

    auto other = openCollection(QStringLiteral("Music_data"));
    for (const RoleKind& kind : kRoleKinds) {
        SCOPED_TRACE(kind.entity);
        const QList<CBManagedObject*> found = other->executeFetchRequest(CBFetchRequest(q(kind.entity)));
        ASSERT_EQ(found.size(), 1);
        auto* woken = dynamic_cast<CBRole*>(found.first());
        ASSERT_TRUE(woken);
        auto* who = CBCast<CBPerson>(woken->primitiveValueForKey(q(kind.personEntity)));
        ASSERT_TRUE(who);
        EXPECT_TRUE(who->isFault());
        who->setValueForKey(QStringLiteral("Carl Dahl"), QStringLiteral("DisplayName"));
        who->setValueForKey(QStringLiteral("Dahl, Carl"), QStringLiteral("SortName"));
        EXPECT_EQ(woken->valueForKey(q(kind.shownKey)).toString(), QStringLiteral("Carl Dahl"));
        if (kind.sortKey)
            EXPECT_EQ(woken->valueForKey(q(kind.sortKey)).toString(), QStringLiteral("Dahl, Carl"));
    }

    // A name set before any was asked for stays; unloaded, nothing is read afterwards.
    auto third = openCollection(QStringLiteral("Music_data"));
    auto* artist = dynamic_cast<CBRole*>(third->executeFetchRequest(CBFetchRequest(QStringLiteral("Artist"))).value(0));
    auto* composer = dynamic_cast<CBRole*>(third->executeFetchRequest(CBFetchRequest(QStringLiteral("Composer"))).value(0));
    ASSERT_TRUE(artist && composer);
    artist->setValueForKey(QStringLiteral("typed"), QStringLiteral("artistPersonString"));
    EXPECT_EQ(artist->valueForKey(QStringLiteral("artistPersonString")).toString(), QStringLiteral("typed"));
    composer->performSelector(QStringLiteral("unloadTransients"));
    EXPECT_TRUE(CBIsNil(composer->valueForKey(QStringLiteral("composerPersonString"))));
    EXPECT_TRUE(CBCast<CBPerson>(composer->primitiveValueForKey(QStringLiteral("ComposerPerson")))->isFault());
}

TEST_F(CBRolesTest, SavedCreditNameIsTurnedBackOnlyWithTheLastNameFirstDisplay)
{
    auto* credit = static_cast<CBCredit*>(make(kindNamed("Credit"), QString(), album()));
    const struct
    {
        int preference;
        const char* typed;
        const char* saved;
    } cases[] = {
        {1, "Berg, Anna", "Anna Berg"},
        {1, "Anna Berg", "Anna Berg"},
        {0, "Berg, Anna", "Berg, Anna"},
        {2, "Berg, Anna", "Berg, Anna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " preference " + std::to_string(c.preference));
        setDefault("kPreferencesShowLastFirstName", c.preference);
        credit->setCreditPersonString(q(c.typed));
        EXPECT_EQ(credit->saveCreditString(), q(c.saved));
    }
}

TEST_F(CBRolesTest, MusicianShowsItsOwnInstrumentElseThePersonsUsualOne)
{
    const struct
    {
        const char* own;     // nullptr: none
        const char* usual;   // nullptr: none
        const char* shown;
    } cases[] = {
        {nullptr, nullptr, ""},
        {nullptr, "Piano", "Piano"},
        {"Violin", "Piano", "Violin"},
        {"Violin", nullptr, "Violin"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        auto* musician = static_cast<CBMusician*>(make(kindNamed("Musician"), QStringLiteral("Player %1").arg(++n), album()));
        auto* player = musician->MusicianPerson();
        player->setValueForKey(c.usual ? CBVariant(instrument(q(c.usual))) : QVariant(), QStringLiteral("Instrument"));
        musician->setValueForKey(c.own ? CBVariant(instrument(q(c.own))) : QVariant(), QStringLiteral("Instrument"));
        musician->reloadTransients();
        EXPECT_EQ(musician->valueForKey(QStringLiteral("instrumentString")), QVariant(q(c.shown)));
    }
}

TEST_F(CBRolesTest, ExportElementsAreByteExact)
{
    CBAlbum* owner = album();
    const auto withURL = [this](CBRole* r) {
        r->person()->setURL(QStringLiteral("http://example.org/anna"));
        return r;
    };
    const struct
    {
        const char* what;
        std::function<CBRole*()> build;
        const char* xml;
    } cases[] = {
        {"artist with names and a web address", [&] { return withURL(make(kindNamed("Artist"), "Anna Berg", owner)); },
         "<artist><displayname>Anna Berg</displayname><sortname>Berg, Anna</sortname><firstname>Anna</firstname>"
         "<lastname>Berg</lastname><url>http://example.org/anna</url></artist>"},
        {"artist without first name or web address", [&] { return make(kindNamed("Artist"), "Madonna", owner); },
         "<artist><displayname>Madonna</displayname><sortname>Madonna</sortname><firstname/>"
         "<lastname>Madonna</lastname></artist>"},
        {"composer: no web address even when set",
         [&] { return withURL(make(kindNamed("Composer"), "Anna Berg", owner)); },
         "<composer><displayname>Anna Berg</displayname><sortname>Berg, Anna</sortname><firstname>Anna</firstname>"
         "<lastname>Berg</lastname></composer>"},
        {"musician with an instrument of its own",
         [&] {
             CBRole* r = make(kindNamed("Musician"), "Anna Berg", owner);
             r->setValueForKey(CBVariant(instrument(QStringLiteral("Violin"))), QStringLiteral("Instrument"));
             return r;
         },
         "<musician><instrument><displayname>Violin</displayname><sortname>Violin</sortname></instrument>"
         "<person><displayname>Anna Berg</displayname><sortname>Berg, Anna</sortname><firstname>Anna</firstname>"
         "<lastname>Berg</lastname></person></musician>"},
        {"musician playing the person's usual instrument: no instrument element",
         [&] {
             CBRole* r = make(kindNamed("Musician"), "Madonna", owner);
             r->person()->setValueForKey(CBVariant(instrument(QStringLiteral("Piano"))), QStringLiteral("Instrument"));
             return r;
         },
         "<musician><person><displayname>Madonna</displayname><sortname>Madonna</sortname><firstname/>"
         "<lastname>Madonna</lastname></person></musician>"},
        {"orchestra: texts escaped", [&] { return make(kindNamed("Orchestra"), "Simon & Garfunkel", owner); },
         "<orchestra><displayname>Simon &amp; Garfunkel</displayname><sortname>&amp; Garfunkel, Simon</sortname>"
         "<firstname>Simon</firstname><lastname>&amp; Garfunkel</lastname></orchestra>"},
        {"conductor without a person", [&] { return make(kindNamed("Conductor"), QString(), owner); },
         "<conductor><displayname></displayname><sortname></sortname><firstname/><lastname/></conductor>"},
        {"chorus", [&] { return make(kindNamed("Chorus"), "Madonna", owner); },
         "<chorus><displayname>Madonna</displayname><sortname>Madonna</sortname><firstname/>"
         "<lastname>Madonna</lastname></chorus>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBRole* r = c.build();
        QString xml = QStringLiteral("<before/>");
        r->exportXMLToString(xml);
        EXPECT_EQ(s(xml), "<before/>" + std::string(c.xml));
        // By selector the text goes in and comes back with the element appended.
        EXPECT_EQ(s(r->performSelector(QStringLiteral("exportXMLToString:"), {QStringLiteral("<x/>")}).toString()),
                  "<x/>" + std::string(c.xml));
    }
}

TEST_F(CBRolesTest, ShortElementIsThePersonsIdAndNamesWithOrWithoutAnEnclosingElement)
{
    CBAlbum* owner = album();
    CBRole* r = make(kindNamed("Musician"), QStringLiteral("Anna Berg"), owner);
    r->setValueForKey(CBVariant(instrument(QStringLiteral("Violin"))), QStringLiteral("Instrument"));
    const QString id = QString::number(r->person()->UniqueID());
    ASSERT_NE(id, QStringLiteral("0"));
    const QString inner = QStringLiteral("<id>%1</id><displayname>Anna Berg</displayname><sortname>Berg, Anna</sortname>").arg(id);
    EXPECT_EQ(r->toXML(QStringLiteral("musician")), QStringLiteral("<musician>%1</musician>").arg(inner));
    EXPECT_EQ(r->toXML(QString()), inner);
    EXPECT_EQ(r->performSelector(QStringLiteral("toXML:"), {QStringLiteral("")}).toString(), inner);

    // A nameless person writes its number only; a role without a person an empty number.
    CBRole* nameless = make(kindNamed("Artist"), QString(), owner);
    auto* quiet = insert<CBArtistPerson>("ArtistPerson");
    nameless->setValueForKey(CBVariant(quiet), QStringLiteral("ArtistPerson"));
    EXPECT_EQ(nameless->toXML(QStringLiteral("artist")), QStringLiteral("<artist><id>%1</id></artist>").arg(quiet->UniqueID()));
    EXPECT_EQ(make(kindNamed("Chorus"), QString(), owner)->toXML(QStringLiteral("chorus")),
              QStringLiteral("<chorus><id></id></chorus>"));
}

TEST_F(CBRolesTest, MergeComparisonNeedsTheSamePersonOnTheSameOwner)
{
    CBAlbum* owner = album();
    CBDisc* d = disc(owner);
    CBTrack* t = track(d, QStringLiteral("t"));
    const RoleKind& artists = kindNamed("Artist");
    const RoleKind& musicians = kindNamed("Musician");
    const RoleKind& credits = kindNamed("Credit");
    const auto credit = [&](const char* name, CBManagedObject* on, int roleID) {
        auto* c = static_cast<CBCredit*>(make(credits, q(name), on));
        c->setRoleID(roleID);
        return static_cast<CBRole*>(c);
    };
    const struct
    {
        const char* what;
        std::function<std::pair<CBRole*, CBRole*>()> build;
        bool same;
    } cases[] = {
        {"same person on the same album", [&] { return std::pair{make(artists, "A", owner), make(artists, "A", owner)}; }, true},
        {"rank takes no part", [&] { return std::pair{make(artists, "A", t, 1), make(artists, "A", t, 2)}; }, true},
        {"same person on the album and on its track", [&] { return std::pair{make(artists, "A", owner), make(artists, "A", t)}; }, false},
        {"same person, no owner", [&] { return std::pair{make(artists, "A", nullptr), make(artists, "A", nullptr)}; }, false},
        {"other person on the same album", [&] { return std::pair{make(artists, "A", owner), make(artists, "B", owner)}; }, false},
        {"no person on the same album", [&] { return std::pair{make(artists, QString(), owner), make(artists, QString(), owner)}; }, false},
        {"musicians playing different instruments",
         [&] {
             CBRole* first = make(musicians, "A", t);
             first->setValueForKey(CBVariant(instrument(QStringLiteral("Oboe"))), QStringLiteral("Instrument"));
             return std::pair{first, make(musicians, "A", t)};
         },
         true},
        {"artist and composer of one name", [&] { return std::pair{make(artists, "A", t), make(kindNamed("Composer"), "A", t)}; }, false},
        {"credits: same person and role on one track", [&] { return std::pair{credit("A", t, 2), credit("A", t, 2)}; }, true},
        {"credits: engineer and producer on one track", [&] { return std::pair{credit("A", t, 1), credit("A", t, 2)}; }, false},
        {"credits: same role, no owners", [&] { return std::pair{credit("A", nullptr, 2), credit("A", nullptr, 2)}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [first, second] = c.build();
        EXPECT_EQ(first->compareForMerge(second), c.same);
        EXPECT_EQ(second->compareForMerge(first), c.same);
        const QVariant answer = first->performSelector(QStringLiteral("compareForMerge:"), {CBVariant(second)});
        EXPECT_EQ(answer.metaType(), QMetaType::fromType<bool>());
        EXPECT_EQ(answer.toBool(), c.same);
    }
}

TEST_F(CBRolesTest, CopiesOfStyleAShareThePersonAndFollowTheirNewOwner)
{
    setDefault("kPreferencesShowLastFirstName", 1);
    CBAlbum* source = album(QStringLiteral("Source"));
    CBAlbum* target = album(QStringLiteral("Target"));
    for (const char* entity : {"Artist", "Composer", "Musician", "Credit"}) {
        SCOPED_TRACE(entity);
        const RoleKind& kind = kindNamed(entity);
        CBRole* original = make(kind, QStringLiteral("Anna Berg"), source, 3);
        if (kind.entity == std::string("Musician"))
            original->setValueForKey(CBVariant(instrument(QStringLiteral("Oboe"))), QStringLiteral("Instrument"));
        if (kind.entity == std::string("Credit"))
            original->setValueForKey(4, QStringLiteral("RoleID"));
        auto* copy = CBCast<CBRole>(original->performSelector(QStringLiteral("duplicate:inContext:"),
                                                               {CBVariant(original), CBVariant(context.get())}));
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->entityName(), original->entityName());
        EXPECT_EQ(copy->person(), original->person());
        EXPECT_EQ(copy->valueForKey(QStringLiteral("Rank")).toInt(), 3);
        EXPECT_GT(copy->UniqueID(), original->UniqueID());
        EXPECT_EQ(copy->valueForKey(q(kind.shownKey)).toString(), QStringLiteral("Berg, Anna"));
        EXPECT_EQ(CBObjectFromVariant(copy->valueForKey(QStringLiteral("Album"))), source);
        for (const char* key : {"Instrument", "RoleID"})
            if (copy->entity()->propertyNamed(q(key)))
                EXPECT_EQ(copy->valueForKey(q(key)), original->valueForKey(q(key))) << key;
        // Taken into the new owner's set, the copy leaves the source's.
        target->addObject(q(kind.ownerSet), copy);
        EXPECT_EQ(CBObjectFromVariant(copy->valueForKey(QStringLiteral("Album"))), target);
        EXPECT_EQ(source->objectsForKey(q(kind.ownerSet)), QList<CBManagedObject*>{original});
    }
}

TEST_F(CBRolesTest, CopiesOfStyleBFindOrCreateThePersonByNameAndTakeNoOwner)
{
    CBAlbum* owner = album();
    CBRole* conductor = make(kindNamed("Conductor"), QStringLiteral("Karl Böhm"), owner, 2);
    CBRole* orchestra = make(kindNamed("Orchestra"), QStringLiteral("Wiener Philharmoniker"), owner);
    CBRole* chorus = make(kindNamed("Chorus"), QString(), owner);
    chorus->setValueForKey(CBVariant(insert<CBChorusPerson>("ChorusPerson")), QStringLiteral("ChorusPerson"));
    ASSERT_TRUE(save());

    // In the same context the person found by name is the source's own.
    auto* sameContext = CBConductor::duplicate(static_cast<CBConductor*>(conductor), context.get());
    ASSERT_TRUE(sameContext);
    EXPECT_EQ(sameContext->person(), conductor->person());
    EXPECT_EQ(sameContext->Rank(), 2);
    EXPECT_EQ(sameContext->Album(), nullptr);
    EXPECT_EQ(sameContext->conductorPersonString(), QStringLiteral("Karl Böhm"));

    // In another collection the person is made there once, then found.
    std::unique_ptr<CBManagedObjectContext> other = openCollection(QStringLiteral("Other_data"));
    ASSERT_TRUE(other);
    auto* first = CBOrchestra::duplicate(static_cast<CBOrchestra*>(orchestra), other.get());
    auto* second = CBOrchestra::duplicate(static_cast<CBOrchestra*>(orchestra), other.get());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->person());
    EXPECT_EQ(first->person()->managedObjectContext(), other.get());
    EXPECT_EQ(first->person()->DisplayName(), QStringLiteral("Wiener Philharmoniker"));
    EXPECT_EQ(second->person(), first->person());
    // Made from the display name alone, it sorts on it.
    EXPECT_EQ(first->orchestraPersonSortString(), QStringLiteral("Wiener Philharmoniker"));

    // A person without a display name has no counterpart: the copy has no person, none is made.
    auto* nameless = CBChorus::duplicate(static_cast<CBChorus*>(chorus), other.get());
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->person(), nullptr);
    EXPECT_EQ(nameless->chorusPersonString(), QStringLiteral(""));
    EXPECT_TRUE(other->executeFetchRequest(CBFetchRequest(QStringLiteral("ChorusPerson"))).isEmpty());

    EXPECT_EQ(CBChorus::duplicate(nullptr, other.get()), nullptr);
}

TEST_F(CBRolesTest, CollectibleIsTheOwnerNamedByTheCurrentCollectible)
{
    CBDisc* d = disc(album());
    CBTrack* t = track(d, QStringLiteral("t"));
    for (const RoleKind& kind : kRoleKinds) {
        SCOPED_TRACE(kind.entity);
        CBRole* r = make(kind, QStringLiteral("Anna Berg"), t);
        r->setCurrentCollectible(QStringLiteral("Track"));
        EXPECT_EQ(r->collectible(), t);
        EXPECT_EQ(CBObjectFromVariant(r->valueForKey(QStringLiteral("collectible"))), t);
        EXPECT_TRUE(r->collectibles().isEmpty()); // a role has no "Tracks"
        r->setCurrentCollectible(QStringLiteral("Disc"));
        EXPECT_EQ(r->collectible(), nullptr);
    }
}

TEST_F(CBRolesTest, OnlyTheChorusAnswersTheSortNameAndItIsEmpty)
{
    for (const RoleKind& kind : kRoleKinds) {
        SCOPED_TRACE(kind.entity);
        CBRole* r = make(kind, QStringLiteral("Anna Berg"), album());
        const bool chorus = qstrcmp(kind.entity, "Chorus") == 0;
        EXPECT_EQ(r->respondsToSelector(QStringLiteral("theSortName")), chorus);
        if (chorus) {
            EXPECT_FALSE(CBIsNil(r->valueForKey(QStringLiteral("theSortName"))));
            EXPECT_EQ(r->valueForKey(QStringLiteral("theSortName")).toString(), QStringLiteral(""));
        }
    }
}

TEST_F(CBRolesTest, CreditFormsCarryTheRoleIdentifierAndName)
{
    setDefault("kPreferencesShowLastFirstName", 1);
    auto* credit = static_cast<CBCredit*>(make(kindNamed("Credit"), QStringLiteral("Anna Berg"), album()));
    EXPECT_EQ(credit->RoleID(), 1); // the stored default: engineer
    EXPECT_EQ(credit->creditPersonString(), QStringLiteral("Berg, Anna"));
    const QString id = QString::number(credit->person()->UniqueID());
    const struct
    {
        std::optional<int> roleID;
        const char* role;
    } cases[] = {
        {3, "<role id=\"dfSongwriter\">Songwriter</role><roleid>dfSongwriter</roleid>"},
        {1, "<role id=\"dfEngineer\">Engineer</role><roleid>dfEngineer</roleid>"},
        {5, "<role id=\"dfUserCredit2\">User Credit 2</role><roleid>dfUserCredit2</roleid>"},
        {7, "<role id=\"Unknown\">Unknown</role><roleid>Unknown</roleid>"},
        {std::nullopt, "<role id=\"Unknown\">Unknown</role><roleid>Unknown</roleid>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        credit->setRoleID(c.roleID);
        QString xml;
        credit->exportXMLToString(xml);
        EXPECT_EQ(s(xml), "<credit>" + std::string(c.role)
                              + "<person><displayname>Anna Berg</displayname><sortname>Berg, Anna</sortname>"
                                "<firstname>Anna</firstname><lastname>Berg</lastname>"
                                "<templateimage></templateimage></person></credit>");
        EXPECT_EQ(s(credit->toXML(QStringLiteral("credit"))),
                  "<credit>" + std::string(c.role) + "<person><id>" + s(id)
                      + "</id><displayname>Anna Berg</displayname><sortname>Berg, Anna</sortname></person></credit>");
        EXPECT_EQ(s(credit->toXML(QString())), s(credit->toXML(QStringLiteral("credit")).mid(8).chopped(9)));
    }
}

TEST_F(CBRolesTest, EveryRoleClassAnswersItsNamesByText)
{
    const QStringList common = {"loadTransients", "unloadTransients", "keyPathsNeedsObserving", "toXML:",
                                "exportXMLToString:", "compareForMerge:", "duplicate:inContext:", "collectible",
                                "collectibles"};
    for (const RoleKind& kind : kRoleKinds) {
        SCOPED_TRACE(kind.entity);
        const CBClass* record = CBClass::named(QStringLiteral("CB") + q(kind.entity));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->superclass(), CBItem::staticClass());
        QStringList names = common;
        QString setter = q(kind.shownKey);
        setter[0] = setter[0].toUpper();
        names << q(kind.shownKey) << QStringLiteral("set%1:").arg(setter);
        if (kind.sortKey)
            names << q(kind.sortKey);
        if (kind.saveName)
            names << q(kind.saveName);
        for (const QString& name : std::as_const(names))
            EXPECT_TRUE(record->respondsTo(name)) << s(name);
    }
    EXPECT_TRUE(CBClass::named(QStringLiteral("CBMusician"))->respondsTo(QStringLiteral("instrumentString")));
}

} // namespace
