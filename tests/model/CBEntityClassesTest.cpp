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
#include "foundation/CBLoaner.h"
#include "model/CBLookupItemBoxset.h"
#include "foundation/CBLookupItemMusic.h"
#include "model/CBMusicCollectible.h"
#include "model/CBMusicModel.h"
#include "model/CBMusicPersons.h"
#include "model/CBMusicUserDefinedLookupItem.h"
#include "foundation/CBOwner.h"
#include "model/CBRoles.h"
#include "model/CBStorageDevice.h"
#include "model/CBSubTrack.h"
#include "foundation/CBTag.h"
#include "model/CBTrack.h"
#include "platform/CBUndoManager.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBPersistentStoreCoordinator.h"

#include <QSet>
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
    // The accessor names double as stored keys: PROBE_CASE turns a getter's name into its key, so
    // a name here must match the one in probeModel() letter for letter. Several C++ types cover
    // more than one stored type: int serves Small (16 bit) and Number (32 bit), and double serves
    // Real, Price and Ratio.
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

// Builds a model with the single entity Probe. A validation error is reported by EXPECT_TRUE,
// which does not stop the test, so the model is returned even then.
CBManagedObjectModelPtr probeModel()
{
    // shared_ptr ownership lets one model serve several coordinators: ScratchStore::open() hands
    // the same model to a new coordinator on each call.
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
    // Parent and Children name each other as inverse and both lead back to Probe. This pairing is
    // what the undo and inverse test relies on when it sets one side and reads the other. The flag
    // after the inverse is false for the to-one side and true for the to-many side.
    probe.addRelationship(QStringLiteral("Parent"), QStringLiteral("Probe"), QStringLiteral("Children"), false);
    probe.addRelationship(QStringLiteral("Children"), QStringLiteral("Probe"), QStringLiteral("Parent"), true,
                          CBDeleteRule::Cascade);
    QString error;
    EXPECT_TRUE(model->validate(&error)) << error.toStdString();
    return model;
}

// A store in a temporary folder, reopened on demand as after restarting the program.
struct ScratchStore
{
    // The path has to be set before open() runs, because open() reads it. The model is moved into
    // its member before the body starts, so open() finds it there as well.
    explicit ScratchStore(CBManagedObjectModelPtr m) : model(std::move(m))
    {
        path = dir.filePath(QStringLiteral("Music_data"));
        context = open();
    }
    // Builds a new coordinator and a new context on the same file and model, so objects read
    // through the result come from what was saved and not from the objects still held by the
    // member context. The caller owns the result; the member context stays open beside it.
    std::unique_ptr<CBManagedObjectContext> open()
    {
        auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBManagedObjectModelPtr(model));
        QString error;
        EXPECT_TRUE(coordinator->addPersistentStore(path, &error)) << error.toStdString();
        return std::make_unique<CBManagedObjectContext>(coordinator);
    }
    // Saves the member context; a context obtained from open() must be saved by itself. The
    // failure is recorded here with its text and also returned, since a fatal ASSERT cannot be
    // used in a function that returns a value. Callers wrap the call in ASSERT_TRUE to stop the
    // test.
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
        // The object belongs to another context, so its identity is carried over as a URI and
        // turned into an ID by the context that does the reading. The callers save the object
        // first, so that the other context can find it in the file.
        CBManagedObjectID id = other->managedObjectIDForURIRepresentation(object->objectID().URIRepresentation());
        // The cast gives null when the object found is of a class other than T, so a test that
        // asserts on the result also checks the class made on reading.
        return dynamic_cast<T*>(other->existingObjectWithID(id));
    }

    // Member order matters: members are destroyed in reverse, so the context goes before the
    // temporary folder that holds its file is removed.
    QTemporaryDir dir;
    CBManagedObjectModelPtr model;
    QString path;
    std::unique_ptr<CBManagedObjectContext> context;
};

// The asVariant overloads bring the getters' different forms of nil to one form, an invalid
// QVariant, so the tests can ask isValid() whatever the type. An empty optional becomes invalid,
// while optional<int>(0) becomes a valid variant holding 0.
template<typename T>
QVariant asVariant(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
// Tests isNull() and not isEmpty(): an empty but non-null text is a stored value and has to stay a
// valid variant. The byte array overload makes the same distinction.
QVariant asVariant(const QString& value) { return value.isNull() ? QVariant() : QVariant(value); }
QVariant asVariant(const QDateTime& value) { return value.isValid() ? QVariant(value) : QVariant(); }
QVariant asVariant(const QByteArray& value) { return value.isNull() ? QVariant() : QVariant(value); }
// A value that is a QVariant already, as the one set for Extra, is handed on as it stands. Without
// this overload there would be no match for it among the others that keeps nil invalid.
QVariant asVariant(const QVariant& value) { return value; }

// One typed accessor: its stored key, a value to set through it, and how to read it back and clear it.
struct AccessorCase
{
    // The same key serves for valueForKey() and setValueForKey() and as the trace text of a
    // failure.
    const char* key;
    // Compared both with the getter's result, after asVariant(), and with the value read by key,
    // so it has to suit both paths.
    QVariant expected;
    std::function<void(CBAccessorProbe*)> set;
    std::function<void(CBAccessorProbe*)> clear;
    std::function<QVariant(const CBAccessorProbe*)> get;
};

// The setter lambda captures by value because the cases outlive the locals of probeCases() such as
// when and blob. Clearing passes {}, which becomes the empty value of the setter's parameter type:
// an empty optional, a null string or an invalid date. The key is the getter's name as text, so
// the names of accessor and property must agree.
#define PROBE_CASE(Getter, Setter, Value, Expected)                                                   \
    AccessorCase{#Getter, Expected, [=](CBAccessorProbe* p) { p->Setter(Value); },                     \
                 [](CBAccessorProbe* p) { p->Setter({}); },                                           \
                 [](const CBAccessorProbe* p) { return asVariant(p->Getter()); }}

// One case for each attribute of the probe entity; the two relationships are tested apart. A new
// attribute needs a line here as well as an accessor and an entry in probeModel().
std::vector<AccessorCase> probeCases()
{
    // The time ends in 123 milliseconds, so a store that kept whole seconds would fail the
    // comparison after reopening. The UTC zone keeps the value independent of the machine's local
    // time.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    // A list and a number inside a map, so a transformable value is checked with nesting and mixed
    // types and not just as plain text.
    const QVariantMap extra{{QStringLiteral("tracks"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                            {QStringLiteral("count"), 2}};
    // The length is given because the data starts with a zero byte. Without it the constructor
    // would take the bytes as a C string, stop at that zero and yield an empty array.
    const QByteArray blob("\x00\x01\xfe\xff", 4);
    // The values are picked to show a loss. Big is 2^40 + 3 = 1099511627779, which cut to 32 bits
    // would read 3. Small is negative, so a lost sign shows. Flag is false, so false taken for nil
    // shows. Ratio 0.5 is exact in single precision too, so storing it as Float cannot change it.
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

#undef PROBE_CASE

} // namespace

// Two objects run through the same cases in opposite directions: probe is written by the setters
// and read by key, empty is written by key, read by the getters and then cleared. After saving,
// probe must hold the values and empty must hold nil, which is checked on objects read afresh from
// the file.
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
        // A new object has to read as nil first; otherwise a later match could come from a default
        // and not from the setter.
        EXPECT_FALSE(c.get(probe).isValid());
        c.set(probe);
        EXPECT_EQ(c.get(probe), c.expected);
        // The value read by key may come in a variant of a different type from the expected one,
        // so the comparison goes through CBValuesEqual and not through EXPECT_EQ.
        EXPECT_TRUE(CBValuesEqual(probe->valueForKey(key), c.expected)) << probe->valueForKey(key).toString().toStdString();
        // And the other way: a value set by key-value coding reads through the accessor.
        empty->setValueForKey(c.expected, key);
        EXPECT_EQ(c.get(empty), c.expected);
        // Clearing is checked on both paths, by key and through the getter. It also leaves this
        // object holding nil when it is saved, after having held a value.
        c.clear(empty);
        EXPECT_TRUE(CBIsNil(empty->valueForKey(key)));
        EXPECT_FALSE(c.get(empty).isValid());
    }
    ASSERT_TRUE(store.save());

    // From here on the values come from the file. The member context still holds the objects as
    // they were set, so reading from those would prove nothing about storage.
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
    // The clearing was done in the reopened context, so that one is saved. store.save() would save
    // the member context, in which probe still has its values.
    QString error;
    ASSERT_TRUE(reopened->save(&error)) << error.toStdString();
    // A third context is needed for the same reason as the second: it has seen neither the values
    // nor the clearing and reads just what the last save left.
    auto third = store.open();
    auto* cleared = store.reread<CBAccessorProbe>(third.get(), probe);
    ASSERT_TRUE(cleared);
    for (const AccessorCase& c : cases)
        EXPECT_FALSE(c.get(cleared).isValid()) << c.key;
}

// Checks on the same object values that look empty, but were set, beside attributes that were not
// touched. The distinction has to hold in memory and again after reopening.
TEST(CBStoredAccessorsTest, NilIsKeptApartFromEmptyTextZeroAndFalse)
{
    ScratchStore store(probeModel());
    auto* probe = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    ASSERT_TRUE(probe);
    probe->setText(QStringLiteral(""));
    probe->setNumber(0);
    probe->setFlag(false);
    probe->setReal(0.0);
    // Both text checks are needed: isEmpty() is true for a null string as well, so it is isNull()
    // that tells an empty text from nil.
    EXPECT_TRUE(probe->Text().isEmpty());
    EXPECT_FALSE(probe->Text().isNull());
    // Comparing with an optional that holds 0 fails for an empty optional too, so a zero turned
    // into nil would show here.
    EXPECT_EQ(probe->Number(), std::optional<int>(0));
    EXPECT_EQ(probe->Flag(), std::optional<bool>(false));
    EXPECT_EQ(probe->Real(), std::optional<double>(0.0));
    // Small and lowerName were not set in this test and serve as the counterpart: they must read
    // as nil while Number next to them reads as 0.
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
    // Text is handed in on purpose for numeric attributes. Reading through the accessor must
    // convert it: "42" reads as the int 42 and "2.5" as the double 2.5.
    again->setValueForKey(QStringLiteral("2.5"), QStringLiteral("Real"));
    EXPECT_EQ(again->Number(), std::optional<int>(42));
    EXPECT_EQ(again->Real(), std::optional<double>(2.5));
}

// Checks what a setter does beyond storing: it tells observers, can be undone and redone, and
// keeps the other end of a relationship in step. The second half takes relationships apart in
// several ways and checks that the result is what gets saved.
TEST(CBStoredAccessorsTest, SettersAnnounceRegisterUndoAndKeepInverses)
{
    ScratchStore store(probeModel());
    auto* parent = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    auto* other = dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe")));
    QList<CBAccessorProbe*> kids;
    for (int i = 0; i < 3; ++i)
        kids.append(dynamic_cast<CBAccessorProbe*>(store.context->insertNewObject(QStringLiteral("Probe"))));
    ASSERT_TRUE(parent && other && kids.size() == 3);
    // The objects are saved before the undo manager is attached, so their insertion is not part of
    // what undo() takes back below; the pointers stay usable after undoing.
    ASSERT_TRUE(store.save());

    CBUndoManager undo;
    // With grouping by event switched off, the explicit begin and end below decide what belongs
    // together. The text change and the three added children form one group, so a single undo()
    // has to revert the lot.
    undo.setGroupsByEvent(false);
    store.context->setUndoManager(&undo);
    QStringList heard;
    // The observers note the key they are called with. The checks below ask just whether a key was
    // heard, so a setter may announce more than once, as one call per added child would do.
    parent->addObserver(QStringLiteral("Text"), [&](CBObject*, const QString& key) { heard.append(key); });
    parent->addObserver(QStringLiteral("Children"), [&](CBObject*, const QString& key) { heard.append(key); });
    undo.beginUndoGrouping();
    parent->setText(QStringLiteral("new"));
    // One child is added by itself and two as a list, so both forms of the to-many setter are
    // covered.
    parent->addChildrenObject(kids[0]);
    parent->addChildren({kids[1], kids[2]});
    undo.endUndoGrouping();
    EXPECT_TRUE(heard.contains(QStringLiteral("Text")));
    EXPECT_TRUE(heard.contains(QStringLiteral("Children")));
    // Comparing lists checks the order as well as the members: the children come back in the order
    // in which they were added.
    EXPECT_EQ(parent->Children(), kids);
    for (CBAccessorProbe* kid : kids)
        EXPECT_EQ(kid->Parent(), parent);
    // One undo() must take back both kinds of change on both ends of the relationship: the
    // parent's text and set, and the child's own Parent.
    store.context->undo();
    EXPECT_TRUE(parent->Text().isNull());
    EXPECT_TRUE(parent->Children().isEmpty());
    EXPECT_EQ(kids[0]->Parent(), nullptr);
    store.context->redo();
    EXPECT_EQ(parent->Text(), QStringLiteral("new"));
    // Redo has to restore the children in their former order too, not merely the same members.
    EXPECT_EQ(parent->Children(), kids);
    // The undo manager is a local declared after the store, so it is destroyed first. Detaching it
    // keeps the context from holding a pointer to a dead object, and keeps the changes below out
    // of undo.
    store.context->setUndoManager(nullptr);

    // Setting the to-one side moves the object between the sets.
    kids[1]->setParent(other);
    // Taking out the middle child leaves the other two in their order, so the set closes up
    // without being rebuilt.
    EXPECT_EQ(parent->Children(), (QList<CBAccessorProbe*>{kids[0], kids[2]}));
    EXPECT_EQ(other->Children(), QList<CBAccessorProbe*>{kids[1]});
    // The three children are unlinked in three ways: one by the single remover, one by the list
    // remover and one by setting its Parent to null. The other end must be cleared whichever side
    // the change starts from.
    parent->removeChildrenObject(kids[0]);
    EXPECT_EQ(kids[0]->Parent(), nullptr);
    other->removeChildren({kids[1]});
    EXPECT_EQ(kids[1]->Parent(), nullptr);
    kids[2]->setParent(nullptr);
    EXPECT_TRUE(parent->Children().isEmpty());
    // A null object or one that is not in the set changes nothing.
    parent->addChildrenObject(nullptr);
    // kids[0] was taken out above, so this is a second removal of the same object and must have no
    // effect.
    parent->removeChildrenObject(kids[0]);
    EXPECT_TRUE(parent->Children().isEmpty());
    ASSERT_TRUE(store.save());
    // Reads both ends from the file: the parent's set must be empty and the child's Parent null
    // after saving.
    auto reopened = store.open();
    EXPECT_TRUE(store.reread<CBAccessorProbe>(reopened.get(), parent)->Children().isEmpty());
    EXPECT_EQ(store.reread<CBAccessorProbe>(reopened.get(), kids[1])->Parent(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The classes of the music model

namespace {

// The class tree as the data model lays it out, with a cast to each class.
struct ClassNode
{
    // Name and superclass are kept as text because they are looked up in the class registry and
    // compared with the class names in the model.
    const char* name;
    const char* superclass;
    bool (*isA)(CBObject*);
};
// One entry feeds two checks. The names as text are compared with the registry, while the lambda
// casts to the real C++ class. The lambda captures nothing, so it converts to the plain function
// pointer that isA is.
#define NODE(Class, Super) ClassNode{#Class, #Super, [](CBObject* o) { return dynamic_cast<Class*>(o) != nullptr; }}
// CBManagedObject has no row of its own, which is what ends the walk up the tree: looking it up
// gives null. A class new to the model needs a row here, or the test reports it as unknown. The
// order of the rows does not matter, since they are found by name.
const ClassNode kClassTree[] = {
    NODE(CBItem, CBManagedObject),
    NODE(CBItemDelegate, CBManagedObject),
    NODE(CBSearchString, CBManagedObject),
    NODE(CBUserDefinedField, CBManagedObject),
    NODE(CBCollectible, CBItem),
    NODE(CBMusicCollectible, CBCollectible),
    NODE(CBAlbum, CBMusicCollectible),
    NODE(CBDisc, CBMusicCollectible),
    NODE(CBHeader, CBMusicCollectible),
    NODE(CBTrack, CBMusicCollectible),
    NODE(CBSubTrack, CBMusicCollectible),
    NODE(CBLookupItem, CBItem),
    NODE(CBLookupItemMusic, CBLookupItem),
    NODE(CBBoxset, CBLookupItemMusic),
    NODE(CBComposition, CBLookupItemMusic),
    NODE(CBCompositionKey, CBLookupItemMusic),
    NODE(CBInstrument, CBLookupItemMusic),
    NODE(CBLabel, CBLookupItemMusic),
    NODE(CBLookupItemBoxset, CBLookupItemMusic),
    NODE(CBTag, CBLookupItemMusic),
    NODE(CBStorageDevice, CBLookupItem),
    NODE(CBPerson, CBItem),
    NODE(CBArtistPerson, CBPerson),
    NODE(CBChorusPerson, CBPerson),
    NODE(CBComposerPerson, CBPerson),
    NODE(CBConductorPerson, CBPerson),
    NODE(CBCreditPerson, CBPerson),
    NODE(CBMusicianPerson, CBPerson),
    NODE(CBOrchestraPerson, CBPerson),
    NODE(CBLoaner, CBPerson),
    NODE(CBOwner, CBPerson),
    NODE(CBUserDefinedLookupItem, CBPerson),
    NODE(CBMusicUserDefinedLookupItem, CBUserDefinedLookupItem),
    NODE(CBLink, CBItem),
    NODE(CBLinkAlbum, CBLink),
    NODE(CBLinkMusic, CBLink),
    NODE(CBArtist, CBItem),
    NODE(CBComposer, CBItem),
    NODE(CBMusician, CBItem),
    NODE(CBConductor, CBItem),
    NODE(CBOrchestra, CBItem),
    NODE(CBChorus, CBItem),
    NODE(CBCredit, CBItem),
    NODE(CBCompositionCollectible, CBItem),
    NODE(CBLoan, CBItem),
    NODE(CBLookupItemDelegate, CBItem),
    NODE(CBPersonDelegate, CBItem),
};
#undef NODE
// Bases that no entity names.
const QStringList kBasesWithoutEntity{QStringLiteral("CBItem"), QStringLiteral("CBLookupItem"), QStringLiteral("CBPerson"),
                                      QStringLiteral("CBUserDefinedLookupItem"), QStringLiteral("CBLinkMusic")};

// Null has two uses for the callers: for a class named by the model it means an unknown class, and
// on the way up the tree it means the top is reached.
const ClassNode* nodeNamed(const QString& name)
{
    for (const ClassNode& node : kClassTree)
        if (name == QLatin1String(node.name))
            return &node;
    return nullptr;
}

// Abstract entities are left out because the callers insert an object of the entities returned.
// The pointers belong to the model, so the list is good for as long as the model lives.
QList<const CBEntityDescription*> concreteEntities(const CBManagedObjectModel* model)
{
    QList<const CBEntityDescription*> out;
    for (const auto& entity : model->entities())
        if (!entity->isAbstract())
            out.append(entity.get());
    return out;
}

// The general template has no body, so an accessor of a type without a sample fails to build
// instead of being tested with a made-up default. A sample must differ from what a new object
// holds: a setter that changes nothing is taken as not being a property of that entity.
template<typename T> T sample();
template<> QString sample() { return QStringLiteral("Kind of Blue"); }
template<> std::optional<int> sample() { return 3; }
// 2^40 + 1 does not fit in 32 bits, so an accessor that narrowed the value would read back 1.
template<> std::optional<qint64> sample() { return (qint64(1) << 40) + 1; }
// 2.75 has an exact binary form, even in single precision, so it can be compared for equality
// whether the attribute is Double, Decimal or Float.
template<> std::optional<double> sample() { return 2.75; }
template<> std::optional<bool> sample() { return true; }
template<> QDateTime sample() { return QDateTime::fromMSecsSinceEpoch(1600000000000, QTimeZone::utc()); }

template<typename T>
bool typeFits(CBAttributeType type)
{
    using A = CBAttributeType;
    // Maps the C++ type of an accessor to the stored types it may reach, the same groups as on the
    // probe class: int for 16 and 32 bit, double for Double, Decimal and Float. The last branch
    // takes what is left as a date, so a new accessor type needs a branch of its own before it.
    if constexpr (std::is_same_v<T, QString>)
        return type == A::String;
    else if constexpr (std::is_same_v<T, std::optional<int>>)
        return type == A::Integer16 || type == A::Integer32;
    else if constexpr (std::is_same_v<T, std::optional<qint64>>)
        return type == A::Integer64;
    else if constexpr (std::is_same_v<T, std::optional<double>>)
        return type == A::Double || type == A::Decimal || type == A::Float;
    else if constexpr (std::is_same_v<T, std::optional<bool>>)
        return type == A::Boolean;
    else
        return type == A::Date;
}

// Runs each accessor on an object of every entity of its class and finds, from the values that
// changed, the stored property it reaches: it must be one property of the right kind, with its
// inverse kept. No key is named here, so a misspelt key in an accessor shows as a failure.
class AccessorChecks
{
public:
    // The context is borrowed and must outlive the checks. The objects inserted by them pile up in
    // it and are not removed.
    explicit AccessorChecks(CBManagedObjectContext* context) : m_context(context) {}

    // `derived`: a property the setter sets as well, from the value it stores.
    template<typename C, typename T>
    void attribute(const char* what, T (C::*get)() const, void (C::*set)(const T&), const QString& derived = {})
    {
        // Counts the entities on which the setter changed something. A setter of a shared base
        // class may have no property behind it on some entities, and these are passed over;
        // reaching none at all is the failure reported at the end.
        int found = 0;
        for (const CBEntityDescription* entity : entitiesOf(C::staticClass())) {
            auto* object = dynamic_cast<C*>(m_context->insertNewObject(entity->name()));
            const QVariantMap before = snapshot(object);
            (object->*set)(sample<T>());
            // The setter has already run at this point; the snapshot taken before it is what
            // reveals the key.
            QStringList keys = changedKeys(object, before);
            if (keys.isEmpty())
                continue; // not a property of this entity
            // Takes the derived key out so that the one left is the accessor's own. Changed keys
            // come sorted by name, so without this a derived key could be first and be checked in
            // place of the real one.
            if (!derived.isEmpty() && !keys.removeOne(derived))
                ADD_FAILURE() << what << " leaves " << qPrintable(derived) << " as it was";
            if (keys.isEmpty()) {
                ADD_FAILURE() << what << " sets only " << qPrintable(derived);
                continue;
            }
            // Null when the key is not an attribute, for instance when the accessor reached a
            // relationship; the check below tests for that before asking for the type.
            const CBAttributeDescription* attribute = entity->attributeNamed(keys.first());
            EXPECT_EQ(keys.size(), 1) << what << " on " << qPrintable(entity->name());
            EXPECT_TRUE(attribute && typeFits<T>(attribute->attributeType()))
                << what << " reaches " << qPrintable(keys.first()) << " of another type";
            // The getter must return what the setter stored. A pair whose getter and setter use
            // different keys fails here, since the getter would read a property left untouched.
            EXPECT_EQ((object->*get)(), sample<T>()) << what;
            (object->*set)(T{});
            // The empty value of the type must be stored as nil, not as zero or an empty text.
            EXPECT_TRUE(CBIsNil(object->valueForKey(keys.first()))) << what;
            // Coverage is noted per entity, as "Entity.Property", so a property shared by several
            // entities has to be reached on each of them. It is noted even if a check above
            // failed, which keeps that property from being reported a second time as uncovered.
            m_covered.insert(entity->name() + u'.' + keys.first());
            ++found;
        }
        EXPECT_GT(found, 0) << what << " reaches no stored attribute";
    }

    // A text attribute whose setter stores a normalised form of any value: the setter must reach
    // one stored text property, which then holds the normalised text.
    template<typename C>
    void normalisedText(const char* what, void (C::*set)(const QVariant&), const QVariant& given,
                        const QString& stored)
    {
        // Works like attribute(), but the expected result differs from the value given, so there
        // is no plain round trip to check: 7 goes in and the text "07" must be stored. No getter
        // is passed and clearing is not tested.
        int found = 0;
        for (const CBEntityDescription* entity : entitiesOf(C::staticClass())) {
            auto* object = dynamic_cast<C*>(m_context->insertNewObject(entity->name()));
            const QVariantMap before = snapshot(object);
            (object->*set)(given);
            const QStringList keys = changedKeys(object, before);
            if (keys.isEmpty())
                continue; // not a property of this entity
            const CBAttributeDescription* attribute = entity->attributeNamed(keys.first());
            EXPECT_EQ(keys.size(), 1) << what << " on " << qPrintable(entity->name());
            EXPECT_TRUE(attribute && typeFits<QString>(attribute->attributeType()))
                << what << " reaches " << qPrintable(keys.first()) << " of another type";
            // Reads the property directly, under the key found from the change, and compares its
            // text form.
            EXPECT_EQ(object->storedValueForKey(keys.first()).toString(), stored) << what;
            m_covered.insert(entity->name() + u'.' + keys.first());
            ++found;
        }
        EXPECT_GT(found, 0) << what << " reaches no stored attribute";
    }

    template<typename C, typename D>
    void toOne(const char* what, D* (C::*get)() const, void (C::*set)(D*))
    {
        // Wraps the typed members in functions on CBManagedObject so that one untyped
        // relationship() can serve both kinds. Unlinking sets null and ignores the destination.
        // The getter's result is put in a list of one, so an unset relationship reads as a list
        // holding null and not as an empty list.
        relationship(what, C::staticClass(), D::staticClass(), false,
                     [=](CBManagedObject* o, CBManagedObject* d) { (dynamic_cast<C*>(o)->*set)(dynamic_cast<D*>(d)); },
                     [=](CBManagedObject* o, CBManagedObject*) { (dynamic_cast<C*>(o)->*set)(nullptr); },
                     [=](CBManagedObject* o) { return QList<CBManagedObject*>{(dynamic_cast<C*>(o)->*get)()}; });
    }

    template<typename C, typename D>
    void toMany(const char* what, QList<D*> (C::*get)() const, void (C::*add)(D*), void (C::*remove)(D*))
    {
        // Unlike the to-one form, unlinking needs the destination, because the remover has to be
        // told which member to take out.
        relationship(what, C::staticClass(), D::staticClass(), true,
                     [=](CBManagedObject* o, CBManagedObject* d) { (dynamic_cast<C*>(o)->*add)(dynamic_cast<D*>(d)); },
                     [=](CBManagedObject* o, CBManagedObject* d) { (dynamic_cast<C*>(o)->*remove)(dynamic_cast<D*>(d)); },
                     [=](CBManagedObject* o) {
                         // QList<D*> does not convert to QList<CBManagedObject*>, even though the
                         // pointers do, so the members are copied over one by one.
                         QList<CBManagedObject*> out;
                         for (D* d : (dynamic_cast<C*>(o)->*get)())
                             out.append(d);
                         return out;
                     });
    }

    // Entity properties that no accessor reached.
    QStringList uncovered() const
    {
        // Goes through attributes and relationships alike and builds the same "Entity.Property"
        // text that the checks insert. The result means something after the checks have run;
        // before that it lists the whole model.
        QStringList out;
        for (const CBEntityDescription* entity : concreteEntities(m_context->managedObjectModel()))
            for (const CBPropertyDescription* p : entity->properties())
                if (!m_covered.contains(entity->name() + u'.' + p->name()))
                    out.append(entity->name() + u'.' + p->name());
        return out;
    }

private:
    QList<const CBEntityDescription*> entitiesOf(const CBClass* cls) const
    {
        // Finds the entities whose class is cls or derives from it. A class has to count as its
        // own subclass here, or a leaf such as CBSubTrack would yield nothing. Entities with an
        // unregistered class are passed over; the class tree test is the one that reports those.
        QList<const CBEntityDescription*> out;
        for (const CBEntityDescription* entity : concreteEntities(m_context->managedObjectModel()))
            if (const CBClass* record = CBClass::named(entity->managedObjectClassName()); record && record->isSubclassOf(cls))
                out.append(entity);
        return out;
    }

    static QVariantMap snapshot(CBManagedObject* object)
    {
        // Holds the stored value of each property of the entity, relationships included. This is
        // how a setter that reaches a wrong property, even one of another kind, is noticed.
        QVariantMap values;
        for (const CBPropertyDescription* p : object->entity()->properties())
            values.insert(p->name(), object->storedValueForKey(p->name()));
        return values;
    }

    static QStringList changedKeys(CBManagedObject* object, const QVariantMap& before)
    {
        // Both snapshots come from the same object and so have the same keys. The map is sorted by
        // key, hence so is the result, and first() does not depend on the order in which the model
        // declares its properties.
        QStringList keys;
        const QVariantMap after = snapshot(object);
        for (auto it = after.constBegin(); it != after.constEnd(); ++it)
            if (!CBValuesEqual(it.value(), before.value(it.key())))
                keys.append(it.key());
        return keys;
    }

    static bool inverseLeadsTo(CBManagedObject* destination, const CBRelationshipDescription* r, CBManagedObject* source)
    {
        // Without an inverse the answer is false, so the check made after linking fails and a
        // relationship with no inverse in the model is reported.
        const CBRelationshipDescription* inverse = r->inverseRelationship();
        if (!inverse)
            return false;
        // The inverse has its own kind, whatever the kind of the relationship itself: a to-many
        // inverse must contain the source among others, a to-one inverse must be exactly the
        // source.
        if (inverse->isToMany())
            return destination->objectsForKey(inverse->name()).contains(source);
        return CBObjectFromVariant(destination->valueForKey(inverse->name())) == source;
    }

    void relationship(const char* what, const CBClass* sourceClass, const CBClass* destinationClass, bool toMany,
                      const std::function<void(CBManagedObject*, CBManagedObject*)>& link,
                      const std::function<void(CBManagedObject*, CBManagedObject*)>& unlink,
                      const std::function<QList<CBManagedObject*>(CBManagedObject*)>& read)
    {
        // The accessor's C++ type does not say which entity it leads to: several entities may
        // share the class D. So the destinations are tried in turn for each source entity until
        // one of them changes the source object.
        int found = 0;
        for (const CBEntityDescription* entity : entitiesOf(sourceClass)) {
            // The destination entity is the one the store accepts for the relationship reached.
            for (const CBEntityDescription* destinationEntity : entitiesOf(destinationClass)) {
                // Both objects are made anew for each pair, so a link made in an earlier round
                // cannot show up in the snapshot.
                CBManagedObject* object = m_context->insertNewObject(entity->name());
                CBManagedObject* destination = m_context->insertNewObject(destinationEntity->name());
                const QVariantMap before = snapshot(object);
                link(object, destination);
                const QStringList keys = changedKeys(object, before);
                if (keys.isEmpty())
                    continue; // a destination of another entity, or not a property of this entity
                // Null if the changed key is an attribute. The fatal check below covers that,
                // since what follows needs a valid relationship.
                const CBRelationshipDescription* r = entity->relationshipNamed(keys.first());
                EXPECT_EQ(keys.size(), 1) << what << " on " << qPrintable(entity->name());
                // A failure here leaves relationship() and thus ends the check of this one
                // accessor; the test goes on with the next.
                ASSERT_TRUE(r && r->isToMany() == toMany) << what << " reaches " << qPrintable(keys.first());
                // Exactly one member is expected, as the object was new and a single link was
                // made.
                EXPECT_EQ(read(object), QList<CBManagedObject*>{destination}) << what;
                EXPECT_TRUE(inverseLeadsTo(destination, r, object)) << what << ": the inverse was not kept";
                unlink(object, destination);
                // Two forms count as unlinked: an empty list from a to-many getter, and a list
                // holding one null from the wrapped to-one getter.
                EXPECT_TRUE(read(object).isEmpty() || read(object) == QList<CBManagedObject*>{nullptr}) << what;
                EXPECT_FALSE(inverseLeadsTo(destination, r, object)) << what << ": the inverse was not cleared";
                m_covered.insert(entity->name() + u'.' + keys.first());
                ++found;
                // One accepted destination settles the matter for this source entity, and the
                // outer loop moves on to the next. Going on would try destinations of other
                // entities for a property that has been checked.
                break;
            }
        }
        EXPECT_GT(found, 0) << what << " reaches no stored relationship";
    }

    CBManagedObjectContext* m_context;
    // Entries have the form "Entity.Property"; the checks fill the set and uncovered() compares
    // the model with it.
    QSet<QString> m_covered;
};

} // namespace

// Compares three descriptions of the classes with kClassTree: the registry's names and
// superclasses, the class names in the model, and the C++ types of the objects that the context
// makes. The registry comes first, as making the objects depends on it.
TEST(CBEntityClassesTest, EveryEntityMakesObjectsOfItsClassInTheClassTree)
{
    for (const ClassNode& node : kClassTree) {
        const CBClass* record = CBClass::named(QLatin1String(node.name));
        ASSERT_TRUE(record) << node.name << " is not registered";
        ASSERT_TRUE(record->superclass()) << node.name;
        EXPECT_EQ(record->superclass()->name(), QLatin1String(node.superclass)) << node.name;
        EXPECT_TRUE(record->isSubclassOf(CBManagedObject::staticClass())) << node.name;
    }

    ScratchStore store(CBMusicModel::sharedModel());
    // Gathers the class names that the entities use, first from the concrete and then from the
    // abstract ones, for the comparison with the tree at the end.
    QSet<QString> named;
    for (const CBEntityDescription* entity : concreteEntities(store.model.get())) {
        SCOPED_TRACE(entity->name().toStdString());
        const QString className = entity->managedObjectClassName();
        named.insert(className);
        const ClassNode* node = nodeNamed(className);
        ASSERT_TRUE(node) << "the model names the unknown class " << className.toStdString();
        CBManagedObject* object = store.context->insertNewObject(entity->name());
        ASSERT_TRUE(object);
        // The name reported by the object and its C++ type are checked separately. A class that
        // lacks its own registration could be of the right type and still report the name of its
        // base.
        EXPECT_EQ(object->className(), className);
        EXPECT_TRUE(node->isA(object));
        // Up the tree too: a tag is a music pick-list value and an item.
        for (const ClassNode* up = nodeNamed(QLatin1String(node->superclass)); up; up = nodeNamed(QLatin1String(up->superclass)))
            EXPECT_TRUE(up->isA(object)) << up->name;
    }
    // Abstract entities make no objects here, but their classes count as named. The check after
    // this demands that a class be in just one of two places: named by an entity, or listed in
    // kBasesWithoutEntity. So a base that gains an entity must leave that list, and a class that
    // loses its entity shows up.
    for (const auto& entity : store.model->entities())
        if (entity->isAbstract())
            named.insert(entity->managedObjectClassName());
    // Every class of the tree is some entity's class, except the bases that have none.
    for (const ClassNode& node : kClassTree)
        EXPECT_NE(named.contains(QLatin1String(node.name)), kBasesWithoutEntity.contains(QLatin1String(node.name)))
            << node.name;
}

template<typename T>
T* insertNew(ScratchStore& store, const char* entity)
{
    // Null if the entity's objects are not of class T. The failure is recorded here without
    // stopping, so a caller about to use the pointer has to assert on it.
    T* object = dynamic_cast<T*>(store.context->insertNewObject(QString::fromLatin1(entity)));
    EXPECT_TRUE(object) << entity;
    return object;
}

// C should be the class that declares the accessor. The type of &C::Name names the declaring
// class, so with a derived class there the check would still run on the entities of the base,
// while the message would name the derived one.
#define ATTR(C, Name) checks.attribute(#C "::" #Name, &C::Name, &C::set##Name)
#define ONE(C, Name) checks.toOne(#C "::" #Name, &C::Name, &C::set##Name)
// Uses the adders and removers for a single object; the list forms are exercised by the probe test
// and by the levels test below.
#define MANY(C, Name) checks.toMany(#C "::" #Name, &C::Name, &C::add##Name##Object, &C::remove##Name##Object)

// Lists the accessors by class. The lines may stand in whatever order, as the checks use fresh
// objects, but the look at uncovered() has to come last. A property added to the model fails the
// test until an accessor for it is listed here.
TEST(CBEntityClassesTest, EveryAccessorReachesOneStoredPropertyAndEveryPropertyHasOne)
{
    ScratchStore store(CBMusicModel::sharedModel());
    AccessorChecks checks(store.context.get());
    ONE(CBItem, ItemDelegate);
    ATTR(CBItemDelegate, UniqueID); ONE(CBItemDelegate, Album); ONE(CBItemDelegate, Disc);
    ONE(CBItemDelegate, Header); ONE(CBItemDelegate, Track); ONE(CBItemDelegate, SubTrack);
    ONE(CBItemDelegate, AlbumLookup1); ONE(CBItemDelegate, AlbumLookup2); ONE(CBItemDelegate, Boxset);
    ONE(CBItemDelegate, Composition); ONE(CBItemDelegate, Condition); ONE(CBItemDelegate, Country);
    ONE(CBItemDelegate, Extra); ONE(CBItemDelegate, Format); ONE(CBItemDelegate, Genre);
    ONE(CBItemDelegate, Instrument); ONE(CBItemDelegate, Key); ONE(CBItemDelegate, Label);
    ONE(CBItemDelegate, Location); ONE(CBItemDelegate, Packaging); ONE(CBItemDelegate, Slot);
    ONE(CBItemDelegate, Sound); ONE(CBItemDelegate, Spars); ONE(CBItemDelegate, StorageDevice);
    ONE(CBItemDelegate, Store); ONE(CBItemDelegate, Studio); ONE(CBItemDelegate, Tag);
    ONE(CBItemDelegate, TrackLookup1); ONE(CBItemDelegate, VinylColor); ONE(CBItemDelegate, ArtistPerson);
    ONE(CBItemDelegate, ChorusPerson); ONE(CBItemDelegate, ComposerPerson);
    ONE(CBItemDelegate, ConductorPerson); ONE(CBItemDelegate, CreditPerson);
    ONE(CBItemDelegate, MusicianPerson); ONE(CBItemDelegate, OrchestraPerson); ONE(CBItemDelegate, Loaner);
    ONE(CBItemDelegate, Owner); ONE(CBItemDelegate, UserDefinedLookupItem); ONE(CBItemDelegate, Artist);
    ONE(CBItemDelegate, Chorus); ONE(CBItemDelegate, Composer); ONE(CBItemDelegate, Conductor);
    ONE(CBItemDelegate, Credit); ONE(CBItemDelegate, Musician); ONE(CBItemDelegate, Orchestra);
    ONE(CBItemDelegate, CompositionCollectible); ONE(CBItemDelegate, LocalLink);
    ONE(CBItemDelegate, OnlineLink); ONE(CBItemDelegate, Loan);
    ATTR(CBLookupItemDelegate, DisplayName); ATTR(CBLookupItemDelegate, The); ATTR(CBLookupItemDelegate, Name);
    ATTR(CBLookupItemDelegate, SortName); ATTR(CBLookupItemDelegate, Image);
    ATTR(CBLookupItemDelegate, TemplateImage); ATTR(CBLookupItemDelegate, ImageUrl);
    ATTR(CBLookupItemDelegate, URL); ONE(CBLookupItemDelegate, AlbumLookup1);
    ONE(CBLookupItemDelegate, AlbumLookup2); ONE(CBLookupItemDelegate, Boxset);
    ONE(CBLookupItemDelegate, Composition); ONE(CBLookupItemDelegate, Condition);
    ONE(CBLookupItemDelegate, Country); ONE(CBLookupItemDelegate, Extra); ONE(CBLookupItemDelegate, Format);
    ONE(CBLookupItemDelegate, Genre); ONE(CBLookupItemDelegate, Instrument); ONE(CBLookupItemDelegate, Key);
    ONE(CBLookupItemDelegate, Label); ONE(CBLookupItemDelegate, Location); ONE(CBLookupItemDelegate, Packaging);
    ONE(CBLookupItemDelegate, Slot); ONE(CBLookupItemDelegate, Sound); ONE(CBLookupItemDelegate, Spars);
    ONE(CBLookupItemDelegate, StorageDevice); ONE(CBLookupItemDelegate, Store);
    ONE(CBLookupItemDelegate, Studio); ONE(CBLookupItemDelegate, Tag); ONE(CBLookupItemDelegate, TrackLookup1);
    ONE(CBLookupItemDelegate, VinylColor);
    ATTR(CBPersonDelegate, DisplayName); ATTR(CBPersonDelegate, The); ATTR(CBPersonDelegate, FirstName);
    ATTR(CBPersonDelegate, LastName); ATTR(CBPersonDelegate, SortName); ATTR(CBPersonDelegate, Image);
    ATTR(CBPersonDelegate, TemplateImage); ATTR(CBPersonDelegate, ImageUrl); ATTR(CBPersonDelegate, URL);
    ONE(CBPersonDelegate, ArtistPerson); ONE(CBPersonDelegate, ChorusPerson);
    ONE(CBPersonDelegate, ComposerPerson); ONE(CBPersonDelegate, ConductorPerson);
    ONE(CBPersonDelegate, CreditPerson); ONE(CBPersonDelegate, MusicianPerson);
    ONE(CBPersonDelegate, OrchestraPerson); ONE(CBPersonDelegate, Loaner); ONE(CBPersonDelegate, Owner);
    ONE(CBPersonDelegate, UserDefinedLookupItem);
    ATTR(CBCollectible, Title); ATTR(CBCollectible, TitleSort); ATTR(CBCollectible, Notes);
    ATTR(CBCollectible, UserText1); ATTR(CBCollectible, UserText2); ATTR(CBCollectible, Index);
    ATTR(CBCollectible, CollectionStatus); ATTR(CBCollectible, Quantity); ATTR(CBCollectible, MyRating);
    ATTR(CBCollectible, LastEditDate); ATTR(CBCollectible, LastSubmissionDate); ATTR(CBCollectible, TAVID);
    ATTR(CBCollectible, TAVLastRevision); ATTR(CBCollectible, ConnectHash); ATTR(CBCollectible, FrontCover);
    ATTR(CBCollectible, BackCover); ATTR(CBCollectible, PurchaseDay); ATTR(CBCollectible, PurchaseMonth);
    ATTR(CBCollectible, PurchaseYear); ATTR(CBCollectible, PurchasePrice); ATTR(CBCollectible, CurrentValue);
    // Written out because the getter starts with a small letter: the macro would paste the name
    // into setuserDefinedValuesXML, while the setter has a capital U.
    checks.attribute("CBCollectible::userDefinedValuesXML", &CBCollectible::userDefinedValuesXML,
                     &CBCollectible::setUserDefinedValuesXML);
    ONE(CBCollectible, Owner); MANY(CBCollectible, Tags); ONE(CBCollectible, LastLoan);
    MANY(CBCollectible, LoanHistory); ONE(CBCollectible, SearchString);
    ATTR(CBSearchString, SearchString); ONE(CBSearchString, Collectible);
    ONE(CBLookupItem, Delegate);
    ONE(CBPerson, Delegate);
    ATTR(CBLink, Description); ATTR(CBLink, URL); ATTR(CBLink, TypeID); ATTR(CBLink, Rank);
    ATTR(CBLoan, Title); ATTR(CBLoan, Note); ATTR(CBLoan, LoanDate); ATTR(CBLoan, DueDate);
    ATTR(CBLoan, ReturnDate); ONE(CBLoan, Loaner); ONE(CBLoan, CollectibleLast);
    ONE(CBLoan, CollectibleHistory);
    ATTR(CBUserDefinedField, FieldName); ATTR(CBUserDefinedField, FieldTypeString);
    ATTR(CBUserDefinedField, MetaKey); ATTR(CBUserDefinedField, TableViewTypes);
    ATTR(CBUserDefinedField, FieldIndex); ATTR(CBUserDefinedField, DefaultValue);
    ATTR(CBUserDefinedField, UniqueID);
    ATTR(CBUserDefinedLookupItem, FieldMetaKey);
    ATTR(CBMusicCollectible, SubTitle); ATTR(CBMusicCollectible, BPM); ATTR(CBMusicCollectible, Position);
    ATTR(CBMusicCollectible, Rank); ATTR(CBMusicCollectible, OriginalOrder); ATTR(CBMusicCollectible, NrTracks);
    // These setters take a QVariant and store text of two digits, so 7 must be stored as "07" and
    // the seconds below, 5, as "05". ATTR would expect the value to come back as given.
    checks.normalisedText("CBMusicCollectible::setLengthMins", &CBMusicCollectible::setLengthMins, 7, "07");
    checks.normalisedText("CBMusicCollectible::setLengthSecs", &CBMusicCollectible::setLengthSecs, 5, "05");
    ATTR(CBMusicCollectible, ReleaseYear); ATTR(CBMusicCollectible, ReleaseMonth);
    ATTR(CBMusicCollectible, ReleaseDay); ATTR(CBMusicCollectible, RecordingYear);
    ATTR(CBMusicCollectible, RecordingMonth); ATTR(CBMusicCollectible, RecordingDay);
    ATTR(CBMusicCollectible, SubmissionYear); ATTR(CBMusicCollectible, SubmissionMonth);
    ATTR(CBMusicCollectible, SubmissionDay); ATTR(CBMusicCollectible, CatNr); ATTR(CBMusicCollectible, Bitrate);
    ATTR(CBMusicCollectible, FileSize); ATTR(CBMusicCollectible, Live); ATTR(CBMusicCollectible, Lyrics);
    ATTR(CBMusicCollectible, LyricsFile); ATTR(CBMusicCollectible, MusicFile);
    ATTR(CBMusicCollectible, TrackText1); MANY(CBMusicCollectible, Artists);
    MANY(CBMusicCollectible, Composers); MANY(CBMusicCollectible, Musicians);
    MANY(CBMusicCollectible, Conductors); MANY(CBMusicCollectible, Orchestras);
    MANY(CBMusicCollectible, Choruses); MANY(CBMusicCollectible, Credits);
    MANY(CBMusicCollectible, Compositions); MANY(CBMusicCollectible, Genres); MANY(CBMusicCollectible, Studios);
    MANY(CBMusicCollectible, UserDefinedLookupItem); ONE(CBMusicCollectible, Label);
    ONE(CBMusicCollectible, TrackLookup1);
    ATTR(CBAlbum, UPC); ATTR(CBAlbum, TourName); ATTR(CBAlbum, Rare); ATTR(CBAlbum, RPM);
    ATTR(CBAlbum, VinylWeight); ATTR(CBAlbum, OrigReleaseYear); ATTR(CBAlbum, OrigReleaseMonth);
    ATTR(CBAlbum, OrigReleaseDay); ATTR(CBAlbum, NrDiscs); ATTR(CBAlbum, DiscIndex);
    ATTR(CBAlbum, ThumbFilePath); ATTR(CBAlbum, ArtistFirstLetter); ATTR(CBAlbum, Backdrop);
    MANY(CBAlbum, Discs); MANY(CBAlbum, LocalLinks); MANY(CBAlbum, OnlineLinks); MANY(CBAlbum, Extras);
    MANY(CBAlbum, Sounds); ONE(CBAlbum, Country); ONE(CBAlbum, Condition); ONE(CBAlbum, MediaCondition);
    ONE(CBAlbum, Location); ONE(CBAlbum, Store); ONE(CBAlbum, Packaging); ONE(CBAlbum, Spars);
    ONE(CBAlbum, VinylColor); ONE(CBAlbum, Boxset); ONE(CBAlbum, AlbumLookup1); ONE(CBAlbum, AlbumLookup2);
    ONE(CBAlbum, Format);
    // Storing the TOC also sets HexCddbID, so two keys change. The second is declared as derived,
    // and the check fails if it was not set along with the TOC.
    checks.attribute("CBDisc::TOC", &CBDisc::TOC, &CBDisc::setTOC, QStringLiteral("HexCddbID"));
    // HexCddbID still needs its own line: the check of the TOC takes the derived key out and
    // counts just the remaining one as covered.
    ATTR(CBDisc, HexCddbID); ATTR(CBDisc, TAVDiscID); ONE(CBDisc, Album);
    MANY(CBDisc, Headers); MANY(CBDisc, Tracks); ONE(CBDisc, StorageDevice); ONE(CBDisc, Slot);
    ONE(CBDisc, Format);
    ONE(CBHeader, Disc); MANY(CBHeader, Tracks);
    ATTR(CBTrack, Offset); ONE(CBTrack, Disc); ONE(CBTrack, Header); MANY(CBTrack, SubTracks);
    ONE(CBSubTrack, Track);
    MANY(CBLookupItemMusic, Albums); MANY(CBLookupItemMusic, Discs); MANY(CBLookupItemMusic, Headers);
    MANY(CBLookupItemMusic, Tracks); MANY(CBLookupItemMusic, SubTracks);
    ATTR(CBBoxset, FrontCover); ATTR(CBBoxset, BackCover); ATTR(CBBoxset, UPC); ATTR(CBBoxset, Notes);
    ATTR(CBBoxset, ReleaseDay); ATTR(CBBoxset, ReleaseMonth); ATTR(CBBoxset, ReleaseYear);
    ATTR(CBBoxset, PurchaseDay); ATTR(CBBoxset, PurchaseMonth); ATTR(CBBoxset, PurchaseYear);
    ATTR(CBBoxset, PurchasePrice); ATTR(CBBoxset, CurrentValue); ONE(CBBoxset, Store); ONE(CBBoxset, Condition);
    ATTR(CBComposition, Opus); ATTR(CBComposition, CompositionDay); ATTR(CBComposition, CompositionMonth);
    ATTR(CBComposition, CompositionYear); ATTR(CBComposition, Title); ATTR(CBComposition, Rank);
    ONE(CBComposition, Key); ONE(CBComposition, Composer); MANY(CBComposition, CompositionCollectible);
    MANY(CBCompositionKey, Compositions);
    MANY(CBInstrument, Musicians); MANY(CBInstrument, MusicianPersons);
    MANY(CBLabel, Header);
    MANY(CBLookupItemBoxset, MediaAlbums); MANY(CBLookupItemBoxset, Boxsets);
    MANY(CBTag, Collectibles);
    MANY(CBStorageDevice, Discs);
    MANY(CBArtistPerson, Artist);
    MANY(CBChorusPerson, Chorus);
    MANY(CBComposerPerson, Composer); MANY(CBComposerPerson, Compositions);
    MANY(CBConductorPerson, Conductor);
    MANY(CBCreditPerson, Credit);
    MANY(CBMusicianPerson, Musician); ONE(CBMusicianPerson, Instrument);
    MANY(CBOrchestraPerson, Orchestra);
    ATTR(CBLoaner, Email); ATTR(CBLoaner, Address); MANY(CBLoaner, Loan);
    MANY(CBOwner, Collectibles);
    MANY(CBMusicUserDefinedLookupItem, Albums); MANY(CBMusicUserDefinedLookupItem, Discs);
    MANY(CBMusicUserDefinedLookupItem, Headers); MANY(CBMusicUserDefinedLookupItem, Tracks);
    MANY(CBMusicUserDefinedLookupItem, SubTracks);
    ONE(CBLinkAlbum, Album);
    ATTR(CBArtist, Rank); ONE(CBArtist, Album); ONE(CBArtist, Disc); ONE(CBArtist, Header);
    ONE(CBArtist, Track); ONE(CBArtist, SubTrack); ONE(CBArtist, ArtistPerson);
    ATTR(CBComposer, Rank); ONE(CBComposer, Album); ONE(CBComposer, Disc); ONE(CBComposer, Header);
    ONE(CBComposer, Track); ONE(CBComposer, SubTrack); ONE(CBComposer, ComposerPerson);
    ATTR(CBMusician, Rank); ONE(CBMusician, Album); ONE(CBMusician, Disc); ONE(CBMusician, Header);
    ONE(CBMusician, Track); ONE(CBMusician, SubTrack); ONE(CBMusician, MusicianPerson);
    ONE(CBMusician, Instrument);
    ATTR(CBConductor, Rank); ONE(CBConductor, Album); ONE(CBConductor, Disc); ONE(CBConductor, Header);
    ONE(CBConductor, Track); ONE(CBConductor, SubTrack); ONE(CBConductor, ConductorPerson);
    ATTR(CBOrchestra, Rank); ONE(CBOrchestra, Album); ONE(CBOrchestra, Disc); ONE(CBOrchestra, Header);
    ONE(CBOrchestra, Track); ONE(CBOrchestra, SubTrack); ONE(CBOrchestra, OrchestraPerson);
    ATTR(CBChorus, Rank); ONE(CBChorus, Album); ONE(CBChorus, Disc); ONE(CBChorus, Header);
    ONE(CBChorus, Track); ONE(CBChorus, SubTrack); ONE(CBChorus, ChorusPerson);
    ATTR(CBCredit, Rank); ATTR(CBCredit, RoleID); ONE(CBCredit, Album); ONE(CBCredit, Disc);
    ONE(CBCredit, Header); ONE(CBCredit, Track); ONE(CBCredit, SubTrack); ONE(CBCredit, CreditPerson);
    ATTR(CBCompositionCollectible, Rank); ONE(CBCompositionCollectible, Album);
    ONE(CBCompositionCollectible, Disc); ONE(CBCompositionCollectible, Header);
    ONE(CBCompositionCollectible, Track); ONE(CBCompositionCollectible, SubTrack);
    ONE(CBCompositionCollectible, Composition);

    // The message joins the missing "Entity.Property" names, so one run shows the whole gap and
    // not merely the first name.
    const QStringList uncovered = checks.uncovered();
    EXPECT_TRUE(uncovered.isEmpty()) << "stored properties without an accessor: " << qPrintable(uncovered.join(u", "));
}

#undef ATTR
#undef ONE
#undef MANY

// Builds a small album with two discs, a header, tracks and a subtrack, linking from the parent's
// side in some places and from the child's in others. It then checks both ends, rearranges part of
// it, and walks the saved result in a new context starting from the album.
TEST(CBEntityClassesTest, LevelsAndRolesKeepTheirInversesThroughSaveAndReopen)
{
    ScratchStore store(CBMusicModel::sharedModel());
    auto* album = insertNew<CBAlbum>(store, "Album");
    auto* disc1 = insertNew<CBDisc>(store, "Disc");
    auto* disc2 = insertNew<CBDisc>(store, "Disc");
    auto* header = insertNew<CBHeader>(store, "Header");
    auto* onDisc = insertNew<CBTrack>(store, "Track");
    auto* underHeader = insertNew<CBTrack>(store, "Track");
    auto* part = insertNew<CBSubTrack>(store, "SubTrack");
    auto* genre = insertNew<CBLookupItemMusic>(store, "Genre");
    ASSERT_TRUE(album && disc1 && disc2 && header && onDisc && underHeader && part && genre);

    album->addDiscs({disc1, disc2});
    EXPECT_EQ(disc1->Album(), album);
    EXPECT_EQ(disc2->Album(), album);
    disc1->addTracksObject(onDisc);
    // Linked from the child's side here, while the discs and tracks are added from the parent's
    // side; disc1->Headers() below shows that the parent's set followed.
    header->setDisc(disc1);
    header->addTracksObject(underHeader);
    underHeader->addSubTracksObject(part);
    EXPECT_EQ(onDisc->Disc(), disc1);
    // A track added straight to a disc gets no header, so the two ways of placing a track stay
    // distinct.
    EXPECT_EQ(onDisc->Header(), nullptr);
    EXPECT_EQ(underHeader->Header(), header);
    EXPECT_EQ(disc1->Headers(), QList<CBHeader*>{header});
    EXPECT_EQ(part->Track(), underHeader);

    // The shared level relationships, on every level, each with its own inverse.
    const QList<CBMusicCollectible*> levels{album, disc1, header, onDisc, part};
    for (CBMusicCollectible* level : levels) {
        SCOPED_TRACE(level->entityName().toStdString());
        // A new artist for each level, but one genre shared by the five: the artist tests a link
        // that belongs to a single owner, the genre a link with many on both sides.
        auto* artist = insertNew<CBArtist>(store, "Artist");
        level->addArtistsObject(artist);
        level->addGenresObject(genre);
        EXPECT_EQ(level->Artists(), QList<CBArtist*>{artist});
        // An artist has one to-one link per level. Adding it to a disc must set Disc and leave the
        // other four null, so the level appears once and null four times. A link stored under the
        // wrong level would change the counts.
        const QList<CBMusicCollectible*> owners{artist->Album(), artist->Disc(), artist->Header(), artist->Track(),
                                                artist->SubTrack()};
        EXPECT_EQ(owners.count(level), 1);
        EXPECT_EQ(owners.count(nullptr), 4);
    }
    // The shared genre sorts its owners by level: five were added, and each list holds just the
    // one of its kind.
    EXPECT_EQ(genre->Albums(), QList<CBAlbum*>{album});
    EXPECT_EQ(genre->Discs(), QList<CBDisc*>{disc1});
    EXPECT_EQ(genre->Headers(), QList<CBHeader*>{header});
    // underHeader is missing here because it was not among the levels given the genre, although it
    // is a track too.
    EXPECT_EQ(genre->Tracks(), QList<CBTrack*>{onDisc});
    EXPECT_EQ(genre->SubTracks(), QList<CBSubTrack*>{part});

    // Removing a disc clears its album; moving a track moves it between the sets.
    album->removeDiscsObject(disc2);
    EXPECT_EQ(disc2->Album(), nullptr);
    EXPECT_EQ(album->Discs(), QList<CBDisc*>{disc1});
    underHeader->setHeader(nullptr);
    // The track leaves the header first and then joins the disc. It comes after onDisc in the
    // disc's list, a position that the check after reopening relies on.
    underHeader->setDisc(disc1);
    EXPECT_TRUE(header->Tracks().isEmpty());
    EXPECT_EQ(disc1->Tracks(), (QList<CBTrack*>{onDisc, underHeader}));
    ASSERT_TRUE(store.save());

    auto reopened = store.open();
    auto* album2 = store.reread<CBAlbum>(reopened.get(), album);
    ASSERT_TRUE(album2);
    ASSERT_EQ(album2->Discs().size(), 1);
    // From here the objects are reached by following relationships from the album, so the links
    // themselves are tested and not just the objects found by ID.
    CBDisc* disc = album2->Discs().first();
    EXPECT_EQ(disc->Album(), album2);
    ASSERT_EQ(disc->Tracks().size(), 2);
    // The track at index 1 is underHeader, the one that has the subtrack. This therefore checks
    // that the order of the tracks was saved, besides the link to the subtrack.
    EXPECT_EQ(disc->Tracks().at(1)->SubTracks().size(), 1);
    // The header stays on the disc although its one track was moved away.
    EXPECT_EQ(disc->Headers().size(), 1);
    EXPECT_EQ(store.reread<CBDisc>(reopened.get(), disc2)->Album(), nullptr);
    ASSERT_EQ(album2->Artists().size(), 1);
    EXPECT_EQ(album2->Artists().first()->Album(), album2);
    ASSERT_EQ(album2->Genres().size(), 1);
    // Goes from the album to the genre and on to the tracks, so both sides of this many-to-many
    // link must have come back from the file; the one track is onDisc.
    EXPECT_EQ(album2->Genres().first()->Tracks().size(), 1);
}
