#include "CBStoreTestSupport.h"

#include "store/CBSortDescriptor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>

namespace {

// Set in the child process that the order test starts; its value says how that process loads the
// persons before sorting.
const char* const kChildVariable = "CB_STORE_ORDER_CHILD";

} // namespace

class CBStoreIdentityOrderTest : public CBStoreTest
{
protected:
    // Persons get keys in the order they are saved, across both sub-entities: Abbado 1, Bach 2,
    // Karajan 3, Monteverdi 4. Credits point at them out of that order.
    void buildStore()
    {
        const std::pair<const char*, const char*> persons[] = {
            {"Conductor", "Abbado"}, {"Composer", "Bach"}, {"Conductor", "Karajan"}, {"Composer", "Monteverdi"}};
        QHash<QString, CBManagedObject*> byName;
        for (const auto& [entity, name] : persons)
            byName.insert(QString::fromLatin1(name), insert(QString::fromLatin1(entity), {{QStringLiteral("Name"), name}}));
        int number = 0;
        for (const char* name : {"Karajan", "Bach", "Abbado", "Monteverdi", "Bach"})
            insert(QStringLiteral("Credit"), {{QStringLiteral("Role"), QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(++number)},
                                              {QStringLiteral("Person"), CBVariant(byName.value(QString::fromLatin1(name)))}});
        insert(QStringLiteral("Credit"), {{QStringLiteral("Role"), QStringLiteral("nobody")}});
        ASSERT_TRUE(save());
    }

    // In a fresh context: the persons loaded in the given order (so their addresses follow it), two
    // unsaved persons with credits, then the credits sorted by their person. Answers the roles in
    // that order, and the registered objects as the context lists them.
    QString orderText(bool loadBackwards)
    {
        auto fresh = reopen();
        const CBEntityDescription* person = model->entityNamed(QStringLiteral("Person"));
        for (int i = 0; i < 4; ++i) {
            const qint64 key = loadBackwards ? 4 - i : i + 1;
            CBManagedObject* o = fresh->objectWithID(CBManagedObjectID(person, key, coordinator->storeIdentifier()));
            EXPECT_TRUE(o && !o->valueForKey(QStringLiteral("Name")).toString().isEmpty());
        }
        for (const auto& [entity, name] : {std::pair{"Conductor", "new Zender"}, std::pair{"Composer", "new Adams"}}) {
            CBManagedObject* newcomer = insert(QString::fromLatin1(entity), {{QStringLiteral("Name"), name}}, fresh.get());
            insert(QStringLiteral("Credit"),
                   {{QStringLiteral("Role"), QString::fromLatin1(name)}, {QStringLiteral("Person"), CBVariant(newcomer)}},
                   fresh.get());
        }
        const QStringList roles = titles(fetch(fresh.get(), QStringLiteral("Credit"), {}, {},
                                               {CBSortDescriptor(QStringLiteral("Person"))}),
                                         QStringLiteral("Role"));
        QStringList registered;
        for (CBManagedObject* o : fresh->registeredObjects())
            registered.append(o->entityName() + u' '
                              + (o->objectID().isTemporaryID() ? QStringLiteral("new")
                                                               : QString::number(o->objectID().primaryKey())));
        return roles.join(u',') + QStringLiteral(" | ") + registered.join(u',');
    }
};

// A sort on an object key orders by the objects' identities, so two processes that load the same
// store in opposite orders (their objects at other addresses, their hash tables seeded otherwise)
// give one order: saved persons by entity name then key, then the unsaved ones as inserted.
TEST_F(CBStoreIdentityOrderTest, ASortOnAnObjectKeyGivesOneOrderInEveryProcess)
{
    buildStore();
    const QString expected = QStringLiteral(
        "nobody,Bach 2,Bach 5,Monteverdi 4,Abbado 3,Karajan 1,new Zender,new Adams"
        " | Composer 2,Composer 4,Conductor 1,Conductor 3,Credit 1,Credit 2,Credit 3,Credit 4,Credit 5,Credit 6,"
        "Conductor new,Credit new,Composer new,Credit new");
    const QByteArray child = qgetenv(kChildVariable);
    if (!child.isEmpty()) {
        const QString order = orderText(child == "backwards");
        EXPECT_EQ(order.toStdString(), expected.toStdString());
        std::printf("ORDER[%s]\n", qPrintable(order));
        std::fflush(stdout);
        return;
    }
    const QString here = orderText(true);
    EXPECT_EQ(here.toStdString(), expected.toStdString());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("forwards"));
    process.setProcessEnvironment(environment);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                                                              QString::fromLatin1(test->name()))});
    ASSERT_TRUE(process.waitForFinished(120000)) << process.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    const qsizetype start = output.indexOf(QStringLiteral("ORDER["));
    ASSERT_GE(start, 0) << output.toStdString();
    const qsizetype end = output.indexOf(QStringLiteral("]\n"), start);
    EXPECT_EQ(output.mid(start + 6, end - start - 6).toStdString(), here.toStdString());
}

// Saved objects by entity name, then key (whatever their tables); unsaved ones after all saved
// ones, in insertion order whatever their entity; one row is one place, also from two contexts.
// Sort descriptors order stored objects this way whatever their selector.
TEST_F(CBStoreIdentityOrderTest, ComparisonsFollowEntityNameThenKeyThenInsertionOrder)
{
    CBManagedObject* conductor1 = insert(QStringLiteral("Conductor"));
    CBManagedObject* composer2 = insert(QStringLiteral("Composer"));
    CBManagedObject* composer3 = insert(QStringLiteral("Composer"));
    CBManagedObject* album1 = insert(QStringLiteral("Album"));
    CBManagedObject* track1 = insert(QStringLiteral("Track"));
    ASSERT_TRUE(save());
    ASSERT_EQ(composer3->objectID().primaryKey(), 3);
    ASSERT_EQ(track1->objectID().primaryKey(), 1);
    CBManagedObject* newAlbum = insert(QStringLiteral("Album"));
    CBManagedObject* newComposer = insert(QStringLiteral("Composer"));
    CBManagedObject* laterAlbum = insert(QStringLiteral("Album"));
    auto other = reopen();
    CBManagedObject* composer2Elsewhere = other->objectWithID(composer2->objectID());
    ASSERT_TRUE(composer2Elsewhere);

    struct Case
    {
        const char* name;
        CBManagedObject* left;
        CBManagedObject* right;
        int expected;
    };
    const Case cases[] = {
        {"saved, one entity: lower key first", composer2, composer3, -1},
        {"saved, one entity: higher key after", composer3, composer2, 1},
        {"saved, sub-entities of one table: name before key", composer3, conductor1, -1},
        {"saved, sub-entities of one table: name before key, turned", conductor1, composer2, 1},
        {"saved, two tables with the same key: by name", album1, track1, -1},
        {"saved before unsaved", track1, newAlbum, -1},
        {"unsaved after saved", newAlbum, album1, 1},
        {"unsaved: insertion order, not name", newComposer, laterAlbum, -1},
        {"unsaved: insertion order, turned", laterAlbum, newComposer, 1},
        {"unsaved: insertion order, one entity", newAlbum, laterAlbum, -1},
        {"one object", album1, album1, 0},
        {"one row from two contexts", composer2, composer2Elsewhere, 0},
    };
    const CBSortDescriptor ascending(QStringLiteral("self"));
    const CBSortDescriptor descending(QStringLiteral("self"), false);
    const CBSortDescriptor byText(QStringLiteral("self"), true, QStringLiteral("caseInsensitiveCompare:"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CBManagedObject::compareIdentities(c.left, c.right), c.expected);
        EXPECT_EQ(ascending.compareObjects(CBVariant(c.left), CBVariant(c.right)), c.expected);
        EXPECT_EQ(descending.compareObjects(CBVariant(c.left), CBVariant(c.right)), -c.expected);
        EXPECT_EQ(byText.compareObjects(CBVariant(c.left), CBVariant(c.right)), c.expected);
        // Predicates and collection operators compare objects through the same rule.
        EXPECT_EQ(CBCompareValues(CBVariant(c.left), CBVariant(c.right)), c.expected);
    }
    // A stored object before an object of no store, either way round.
    CBObject plain;
    EXPECT_EQ(CBCompareValues(CBVariant(newAlbum), CBVariant(&plain)), -1);
    EXPECT_EQ(CBCompareValues(CBVariant(&plain), CBVariant(album1)), 1);

    // Saving gives the new objects their keys, and with them their place among the saved.
    ASSERT_TRUE(save());
    EXPECT_EQ(CBManagedObject::compareIdentities(newAlbum, album1), 1);
    EXPECT_EQ(CBManagedObject::compareIdentities(laterAlbum, newComposer), -1);
}
