// The classes of the stored entities: every entity's objects are of the class the model names, in
// the class tree, and the typed accessors read and write exactly the stored properties.

#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBItemDelegate.h"
#include "foundation/CBLink.h"
#include "foundation/CBLoan.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBLookupItemDelegate.h"
#include "foundation/CBPerson.h"
#include "foundation/CBPersonDelegate.h"
#include "foundation/CBSearchString.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "model/CBAlbum.h"
#include "model/CBBoxset.h"
#include "model/CBComposition.h"
#include "model/CBCompositionCollectible.h"
#include "model/CBCompositionKey.h"
#include "model/CBDisc.h"
#include "model/CBHeader.h"
#include "model/CBInstrument.h"
#include "model/CBLabel.h"
#include "model/CBLinkAlbum.h"
#include "model/CBLoaner.h"
#include "model/CBLookupItemBoxset.h"
#include "model/CBLookupItemMusic.h"
#include "model/CBMusicCollectible.h"
#include "model/CBMusicPersons.h"
#include "model/CBMusicUserDefinedLookupItem.h"
#include "model/CBOwner.h"
#include "model/CBRoles.h"
#include "model/CBStorageDevice.h"
#include "model/CBSubTrack.h"
#include "model/CBTag.h"
#include "model/CBTrack.h"
#include "platform/CBUndoManager.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

// A class with one accessor of every kind, on an entity made for it: the music model has no binary
// or transformable attribute, and no self-relationship.
CB_STORED_DECLARE(CBAccessorProbe)
class CBAccessorProbe : public CBItem
{
    CB_OBJECT(CBAccessorProbe)
public:
    CB_STRING_ATTRIBUTE(Text)
    CB_INT_ATTRIBUTE(Small)
    CB_INT_ATTRIBUTE(Number)
    CB_INT64_ATTRIBUTE(Big)
    CB_DOUBLE_ATTRIBUTE(Real)
    CB_DOUBLE_ATTRIBUTE(Price)
    CB_DOUBLE_ATTRIBUTE(Ratio)
    CB_BOOL_ATTRIBUTE(Flag)
    CB_DATE_ATTRIBUTE(When)
    CB_DATA_ATTRIBUTE(Blob)
    CB_TRANSFORMABLE_ATTRIBUTE(Extra)
    CB_ATTRIBUTE(QString, lowerName, setLowerName, lowerName)
    CB_TO_ONE(CBAccessorProbe, Parent)
    CB_TO_MANY(CBAccessorProbe, Children)
};
CB_STORED_DEFINE(CBAccessorProbe)
CB_REGISTER_CLASS(CBAccessorProbe, CBItem) {}

namespace {

std::shared_ptr<CBManagedObjectModel> probeModel()
{
    auto model = std::make_shared<CBManagedObjectModel>(QStringLiteral("Probe 1"), 1);
    auto& probe = model->addEntity(QStringLiteral("Probe"), QStringLiteral("CBAccessorProbe"));
    probe.addAttribute(QStringLiteral("Text"), CBAttributeType::String);
    probe.addAttribute(QStringLiteral("Small"), CBAttributeType::Integer16);
    probe.addAttribute(QStringLiteral("Number"), CBAttributeType::Integer32);
    probe.addAttribute(QStringLiteral("Big"), CBAttributeType::Integer64);
    probe.addAttribute(QStringLiteral("Real"), CBAttributeType::Double);
    probe.addAttribute(QStringLiteral("Price"), CBAttributeType::Decimal);
    probe.addAttribute(QStringLiteral("Ratio"), CBAttributeType::Float);
    probe.addAttribute(QStringLiteral("Flag"), CBAttributeType::Boolean);
    probe.addAttribute(QStringLiteral("When"), CBAttributeType::Date);
    probe.addAttribute(QStringLiteral("Blob"), CBAttributeType::BinaryData);
    probe.addAttribute(QStringLiteral("Extra"), CBAttributeType::Transformable);
    probe.addAttribute(QStringLiteral("lowerName"), CBAttributeType::String);
    probe.addRelationship(QStringLiteral("Parent"), QStringLiteral("Probe"), QStringLiteral("Children"), false);
    probe.addRelationship(QStringLiteral("Children"), QStringLiteral("Probe"), QStringLiteral("Parent"), true,
                          CBDeleteRule::Cascade);
    return model;
}

// A store in a temporary folder, reopened on demand as after restarting the program.
struct ScratchStore
{
    explicit ScratchStore(std::shared_ptr<CBManagedObjectModel> m) : model(std::move(m))
    {
        QString error;
        EXPECT_TRUE(model->isValidated() || model->validate(&error)) << error.toStdString();
        path = dir.filePath(QStringLiteral("Music_data"));
        context = open();
    }
    std::unique_ptr<CBManagedObjectContext> open()
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(path, &error)) << error.toStdString();
        return std::make_unique<CBManagedObjectContext>(coordinator);
    }
    bool save()
    {
        QString error;
        bool ok = context->save(&error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // The same object in a freshly opened store.
    template<typename T>
    T* reread(CBManagedObjectContext* other, CBManagedObject* object)
    {
        CBManagedObjectID id = other->managedObjectIDForURIRepresentation(object->objectID().URIRepresentation());
        return dynamic_cast<T*>(other->existingObjectWithID(id));
    }

    QTemporaryDir dir;
    std::shared_ptr<CBManagedObjectModel> model;
    QString path;
    std::unique_ptr<CBManagedObjectContext> context;
};

template<typename T>
QVariant asVariant(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
QVariant asVariant(const QString& value) { return value.isNull() ? QVariant() : QVariant(value); }
QVariant asVariant(const QDateTime& value) { return value.isValid() ? QVariant(value) : QVariant(); }
QVariant asVariant(const QByteArray& value) { return value.isNull() ? QVariant() : QVariant(value); }
QVariant asVariant(const QVariant& value) { return value; }

// One typed accessor: its stored key, a value to set through it, and how to read it back and clear it.
struct AccessorCase
{
    const char* key;
    QVariant expected;
    std::function<void(CBAccessorProbe*)> set;
    std::function<void(CBAccessorProbe*)> clear;
    std::function<QVariant(const CBAccessorProbe*)> get;
};

#define PROBE_CASE(Getter, Setter, Value, Expected)                                                   \
    AccessorCase{#Getter, Expected, [=](CBAccessorProbe* p) { p->Setter(Value); },                     \
                 [](CBAccessorProbe* p) { p->Setter({}); },                                           \
                 [](const CBAccessorProbe* p) { return asVariant(p->Getter()); }}

std::vector<AccessorCase> probeCases()
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    const QVariantMap extra{{QStringLiteral("tracks"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                            {QStringLiteral("count"), 2}};
    const QByteArray blob("\x00\x01\xfe\xff", 4);
    return {
        PROBE_CASE(Text, setText, QStringLiteral("Blue Train"), QVariant(QStringLiteral("Blue Train"))),
        PROBE_CASE(Small, setSmall, -12, QVariant(-12)),
        PROBE_CASE(Number, setNumber, 1957, QVariant(1957)),
        PROBE_CASE(Big, setBig, (qint64(1) << 40) + 3, QVariant(qlonglong((qint64(1) << 40) + 3))),
        PROBE_CASE(Real, setReal, 180.25, QVariant(180.25)),
        PROBE_CASE(Price, setPrice, 12.99, QVariant(12.99)),
        PROBE_CASE(Ratio, setRatio, 0.5, QVariant(0.5)),
        PROBE_CASE(Flag, setFlag, false, QVariant(false)),
        PROBE_CASE(When, setWhen, when, QVariant(when)),
        PROBE_CASE(Blob, setBlob, blob, QVariant(blob)),
        PROBE_CASE(Extra, setExtra, QVariant(extra), QVariant(extra)),
        PROBE_CASE(lowerName, setLowerName, QStringLiteral("x"), QVariant(QStringLiteral("x"))),
    };
}

} // namespace

TEST(CBStoredAccessorsTest, EveryTypeReadsWhatKeyValueCodingReadsAndSurvivesReopening)
{
    ScratchStore store(probeModel());
    auto* probe = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    ASSERT_TRUE(probe);
    auto* empty = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    const auto cases = probeCases();
    for (const AccessorCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_FALSE(c.get(probe).isValid());
        c.set(probe);
        EXPECT_EQ(c.get(probe), c.expected);
        EXPECT_TRUE(CBValuesEqual(probe->valueForKey(key), c.expected)) << probe->valueForKey(key).toString().toStdString();
        // And the other way: a value set by key-value coding reads through the accessor.
        empty->setValueForKey(c.expected, key);
        EXPECT_EQ(c.get(empty), c.expected);
        c.clear(empty);
        EXPECT_TRUE(CBIsNil(empty->valueForKey(key)));
        EXPECT_FALSE(c.get(empty).isValid());
    }
    ASSERT_TRUE(store.save());

    auto reopened = store.open();
    auto* again = store.reread<CBAccessorProbe>(reopened.get(), probe);
    auto* stillEmpty = store.reread<CBAccessorProbe>(reopened.get(), empty);
    ASSERT_TRUE(again && stillEmpty);
    for (const AccessorCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.get(again), c.expected);
        EXPECT_TRUE(CBIsNil(stillEmpty->valueForKey(QString::fromLatin1(c.key))));
        EXPECT_FALSE(c.get(stillEmpty).isValid());
    }

    // Clearing a saved value stores nil.
    for (const AccessorCase& c : cases)
        c.clear(again);
    QString error;
    ASSERT_TRUE(reopened->save(&error)) << error.toStdString();
    auto third = store.open();
    auto* cleared = store.reread<CBAccessorProbe>(third.get(), probe);
    ASSERT_TRUE(cleared);
    for (const AccessorCase& c : cases)
        EXPECT_FALSE(c.get(cleared).isValid()) << c.key;
}

TEST(CBStoredAccessorsTest, NilIsKeptApartFromEmptyTextZeroAndFalse)
{
    ScratchStore store(probeModel());
    auto* probe = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    ASSERT_TRUE(probe);
    probe->setText(QStringLiteral(""));
    probe->setNumber(0);
    probe->setFlag(false);
    probe->setReal(0.0);
    EXPECT_TRUE(probe->Text().isEmpty());
    EXPECT_FALSE(probe->Text().isNull());
    EXPECT_EQ(probe->Number(), std::optional<int>(0));
    EXPECT_EQ(probe->Flag(), std::optional<bool>(false));
    EXPECT_EQ(probe->Real(), std::optional<double>(0.0));
    EXPECT_EQ(probe->Small(), std::nullopt);
    EXPECT_TRUE(probe->lowerName().isNull());
    ASSERT_TRUE(store.save());
    auto reopened = store.open();
    auto* again = store.reread<CBAccessorProbe>(reopened.get(), probe);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->Text().isNull());
    EXPECT_TRUE(again->Text().isEmpty());
    EXPECT_EQ(again->Number(), std::optional<int>(0));
    EXPECT_EQ(again->Flag(), std::optional<bool>(false));
    EXPECT_EQ(again->Small(), std::nullopt);
    EXPECT_TRUE(again->lowerName().isNull());
    EXPECT_FALSE(again->When().isValid());
    EXPECT_TRUE(again->Blob().isNull());

    // Values of another type handed in by key-value coding read in the accessor's type.
    again->setValueForKey(QStringLiteral("42"), QStringLiteral("Number"));
    again->setValueForKey(QStringLiteral("2.5"), QStringLiteral("Real"));
    EXPECT_EQ(again->Number(), std::optional<int>(42));
    EXPECT_EQ(again->Real(), std::optional<double>(2.5));
}

TEST(CBStoredAccessorsTest, SettersAnnounceRegisterUndoAndKeepInverses)
{
    ScratchStore store(probeModel());
    auto* parent = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    auto* other = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    QList<CBAccessorProbe*> kids;
    for (int i = 0; i < 3; ++i)
        kids.append(dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe"))));
    ASSERT_TRUE(parent && other && kids.size() == 3);
    ASSERT_TRUE(store.save());

    CBUndoManager undo;
    undo.setGroupsByEvent(false);
    store.context->setUndoManager(&undo);
    QStringList heard;
    parent->addObserver(QStringLiteral("Text"), [&](CBObject*, const QString& key) { heard.append(key); });
    parent->addObserver(QStringLiteral("Children"), [&](CBObject*, const QString& key) { heard.append(key); });
    undo.beginUndoGrouping();
    parent->setText(QStringLiteral("new"));
    parent->addChildrenObject(kids[0]);
    parent->addChildren({kids[1], kids[2]});
    undo.endUndoGrouping();
    EXPECT_TRUE(heard.contains(QStringLiteral("Text")));
    EXPECT_TRUE(heard.contains(QStringLiteral("Children")));
    EXPECT_EQ(parent->Children(), kids);
    for (CBAccessorProbe* kid : kids)
        EXPECT_EQ(kid->Parent(), parent);
    store.context->undo();
    EXPECT_TRUE(parent->Text().isNull());
    EXPECT_TRUE(parent->Children().isEmpty());
    EXPECT_EQ(kids[0]->Parent(), nullptr);
    store.context->redo();
    EXPECT_EQ(parent->Text(), QStringLiteral("new"));
    EXPECT_EQ(parent->Children(), kids);
    store.context->setUndoManager(nullptr);

    // Setting the to-one side moves the object between the sets.
    kids[1]->setParent(other);
    EXPECT_EQ(parent->Children(), (QList<CBAccessorProbe*>{kids[0], kids[2]}));
    EXPECT_EQ(other->Children(), QList<CBAccessorProbe*>{kids[1]});
    parent->removeChildrenObject(kids[0]);
    EXPECT_EQ(kids[0]->Parent(), nullptr);
    other->removeChildren({kids[1]});
    EXPECT_EQ(kids[1]->Parent(), nullptr);
    kids[2]->setParent(nullptr);
    EXPECT_TRUE(parent->Children().isEmpty());
    // A null object or one that is not in the set changes nothing.
    parent->addChildrenObject(nullptr);
    parent->removeChildrenObject(kids[0]);
    EXPECT_TRUE(parent->Children().isEmpty());
    ASSERT_TRUE(store.save());
    auto reopened = store.open();
    EXPECT_TRUE(store.reread<CBAccessorProbe>(reopened.get(), parent)->Children().isEmpty());
    EXPECT_EQ(store.reread<CBAccessorProbe>(reopened.get(), kids[1])->Parent(), nullptr);
}
