#include "CBStoreTestSupport.h"

#include <QDateTime>
#include <functional>
#include <limits>

TEST(CBStoreModelTest, ValidModelResolvesHierarchyInversesAndSharedIndices)
{
    auto model = makeMusicModel();
    QString error;
    ASSERT_TRUE(model->validate(&error)) << error.toStdString();
    const CBEntityDescription* person = model->entityNamed(QStringLiteral("Person"));
    const CBEntityDescription* composer = model->entityNamed(QStringLiteral("Composer"));
    ASSERT_TRUE(person && composer);
    EXPECT_EQ(composer->superentity(), person);
    EXPECT_EQ(composer->rootEntity(), person);
    EXPECT_TRUE(composer->isKindOfEntity(person));
    EXPECT_FALSE(person->isKindOfEntity(composer));
    EXPECT_EQ(person->subentities().size(), 2);
    // Inherited properties keep their index in every sub-entity.
    EXPECT_EQ(composer->propertyIndex(QStringLiteral("Name")), person->propertyIndex(QStringLiteral("Name")));
    EXPECT_GT(composer->propertyIndex(QStringLiteral("Born")), composer->propertyIndex(QStringLiteral("Credits")));
    const CBRelationshipDescription* tracks = model->entityNamed(QStringLiteral("Album"))->relationshipNamed(QStringLiteral("Tracks"));
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->inverseRelationship()->name(), QStringLiteral("Album"));
    EXPECT_EQ(tracks->destinationEntity()->name(), QStringLiteral("Track"));
    EXPECT_FALSE(tracks->isManyToMany());
    EXPECT_TRUE(model->entityNamed(QStringLiteral("Album"))->relationshipNamed(QStringLiteral("Artists"))->isManyToMany());
}

// Every property is found by its own name, on its entity and its sub-entities, and no other
// name finds one: names that differ in case, length or one letter, and the empty name.
TEST(CBStoreModelTest, PropertiesAreFoundByExactlyTheirNames)
{
    auto model = makeMusicModel();
    // Many names alike, so that the name table's probing and wrapping are used.
    auto& wide = model->addEntity(QStringLiteral("Wide"));
    for (int i = 0; i < 300; ++i)
        wide.addAttribute(QStringLiteral("p%1").arg(i), CBAttributeType::Integer32);
    QString error;
    ASSERT_TRUE(model->validate(&error)) << error.toStdString();
    EXPECT_EQ(model->entityNamed(QStringLiteral("Album"))->propertyNamed(QStringLiteral("Title")),
              model->entityNamed(QStringLiteral("Album"))->attributeNamed(QStringLiteral("Title")));
    int checked = 0;
    for (const auto& entity : model->entities()) {
        for (const CBPropertyDescription* p : entity->properties()) {
            const QString name = p->name();
            EXPECT_EQ(entity->propertyNamed(name), p) << name.toStdString();
            EXPECT_EQ(entity->propertyIndex(QString(name)), p->index()) << name.toStdString();
            for (const QString& other : QStringList{name.toUpper(), name.toLower(), name + u'x', name.left(name.size() - 1),
                                         QString(name).replace(0, 1, u'#')})
                if (other != name)
                    if (const CBPropertyDescription* found = entity->propertyNamed(other))
                        EXPECT_EQ(found->name(), other) << name.toStdString();
            ++checked;
        }
        EXPECT_EQ(entity->propertyNamed(QString()), nullptr);
        EXPECT_EQ(entity->propertyIndex(QStringLiteral("NoSuchProperty")), -1);
    }
    EXPECT_GT(checked, 300);
}

TEST(CBStoreModelTest, ValidationNamesEachFault)
{
    struct Case
    {
        const char* name;
        std::function<void(CBManagedObjectModel&)> build;
        const char* message;
    };
    const QList<Case> cases{
        {"missing inverse",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addRelationship(QStringLiteral("Bs"), QStringLiteral("B"), QString(), true);
             m.addEntity(QStringLiteral("B"));
         },
         "has no inverse"},
        {"inverse not on destination",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addRelationship(QStringLiteral("Bs"), QStringLiteral("B"), QStringLiteral("A"), true);
             m.addEntity(QStringLiteral("B"));
         },
         "does not exist on B"},
        {"inverse points elsewhere",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addRelationship(QStringLiteral("Bs"), QStringLiteral("B"), QStringLiteral("A"), true);
             auto& b = m.addEntity(QStringLiteral("B"));
             b.addRelationship(QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("Other"), false);
         },
         "does not point back"},
        {"missing destination",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addRelationship(QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("A"), false);
         },
         "destination entity C"},
        {"missing parent",
         [](CBManagedObjectModel& m) { m.addEntity(QStringLiteral("A")).setParentEntityName(QStringLiteral("Base")); },
         "parent entity Base"},
        {"parent cycle",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).setParentEntityName(QStringLiteral("B"));
             m.addEntity(QStringLiteral("B")).setParentEntityName(QStringLiteral("A"));
         },
         "its own ancestor"},
        {"shadowed property",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A")).addAttribute(QStringLiteral("Name"), CBAttributeType::String);
             m.addEntity(QStringLiteral("B")).setParentEntityName(QStringLiteral("A")).addAttribute(QStringLiteral("Name"), CBAttributeType::String);
         },
         "defined twice"},
        {"entity twice",
         [](CBManagedObjectModel& m) {
             m.addEntity(QStringLiteral("A"));
             m.addEntity(QStringLiteral("A"));
         },
         "defined twice"},
        {"bad entity name",
         [](CBManagedObjectModel& m) { m.addEntity(QStringLiteral("A b\"; DROP")); },
         "not a valid name"},
        {"bad property name",
         [](CBManagedObjectModel& m) { m.addEntity(QStringLiteral("A")).addAttribute(QStringLiteral("x-y"), CBAttributeType::String); },
         "not a valid name"},
    };
    for (const Case& c : cases) {
        CBManagedObjectModel model;
        c.build(model);
        QString error;
        EXPECT_FALSE(model.validate(&error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(model.isValidated()) << c.name;
    }
}

TEST(CBStoreModelTest, InverseOnAParentEntityIsAccepted)
{
    CBManagedObjectModel model;
    auto& base = model.addEntity(QStringLiteral("Item"));
    base.addRelationship(QStringLiteral("Loans"), QStringLiteral("Loan"), QStringLiteral("Item"), true);
    model.addEntity(QStringLiteral("Album")).setParentEntityName(QStringLiteral("Item"));
    model.addEntity(QStringLiteral("Loan")).addRelationship(QStringLiteral("Item"), QStringLiteral("Item"), QStringLiteral("Loans"), false);
    QString error;
    EXPECT_TRUE(model.validate(&error)) << error.toStdString();
    EXPECT_TRUE(model.entityNamed(QStringLiteral("Album"))->relationshipNamed(QStringLiteral("Loans")));
}

TEST(CBStoreModelTest, AttributesCoerceValuesToTheirTypeAndKeepWhatDoesNotConvert)
{
    CBManagedObjectModel model;
    auto& e = model.addEntity(QStringLiteral("E"));
    const CBAttributeDescription& i32 = e.addAttribute(QStringLiteral("I"), CBAttributeType::Integer32);
    const CBAttributeDescription& i64 = e.addAttribute(QStringLiteral("L"), CBAttributeType::Integer64);
    const CBAttributeDescription& dbl = e.addAttribute(QStringLiteral("D"), CBAttributeType::Double);
    const CBAttributeDescription& str = e.addAttribute(QStringLiteral("S"), CBAttributeType::String);
    const CBAttributeDescription& boolean = e.addAttribute(QStringLiteral("B"), CBAttributeType::Boolean);
    const CBAttributeDescription& date = e.addAttribute(QStringLiteral("T"), CBAttributeType::Date);
    struct Case
    {
        const CBAttributeDescription& attribute;
        QVariant in;
        QVariant out;
    };
    const QList<Case> cases{
        {i32, QStringLiteral(" 42 "), 42},
        {i32, 7.9, 7},
        {i32, QStringLiteral("12abc"), QStringLiteral("12abc")},
        // A number the attribute cannot hold is kept as given, never wrapped around.
        {i32, QStringLiteral("1e114"), QStringLiteral("1e114")},
        {i32, 1e114, 1e114},
        {i32, qlonglong(5000000000), qlonglong(5000000000)},
        {i32, QStringLiteral("-2147483648"), std::numeric_limits<int>::min()},
        {i32, 2147483647.0, std::numeric_limits<int>::max()},
        {i64, QStringLiteral("99999999999999999999"), QStringLiteral("99999999999999999999")},
        {i64, QStringLiteral("inf"), QStringLiteral("inf")},
        {i64, -9223372036854775808.0, std::numeric_limits<qlonglong>::min()},
        {i64, 9223372036854775808.0, 9223372036854775808.0},
        {i64, 5, qlonglong(5)},
        {dbl, QStringLiteral("2.5"), 2.5},
        {dbl, QStringLiteral("n/a"), QStringLiteral("n/a")},
        {str, 12, QStringLiteral("12")},
        {boolean, QStringLiteral("YES"), true},
        {boolean, 0, false},
        {date, QDate(2001, 2, 3), QDateTime(QDate(2001, 2, 3), QTime(0, 0))},
        {i32, QVariant(), QVariant()},
    };
    for (const Case& c : cases) {
        QVariant got = c.attribute.coerce(c.in);
        EXPECT_EQ(got.metaType(), c.out.metaType()) << c.attribute.name().toStdString() << " " << c.in.toString().toStdString();
        EXPECT_EQ(got, c.out) << c.attribute.name().toStdString() << " " << c.in.toString().toStdString();
    }
}
