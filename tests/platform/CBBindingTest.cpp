/*
 * Checks bindings between a view's value and the model, without a view: a test reads state(),
 * calls write() and counts the calls of the change handler. A binding is made either on one object
 * or on a list treated as a selection, and the tests cover both, along with a controller's
 * selection proxy. Reading passes through the optional transformer and writing through its
 * reverse. The handler hears changes made elsewhere but not the binding's own writes, so the tests
 * change the model through setValueForKey and compare exact counts. Two small registered classes
 * stand in for a transformer and a selection proxy.
 */
#include "CBObjectTestClasses.h"
#include "CBWarningCatcher.h"
#include "platform/CBArrayController.h"
#include "platform/CBBinding.h"

#include <gtest/gtest.h>
#include <memory>

// The model side of bindings: values through a transformer both ways, what a selection shows,
// read-only transformers, and either side going first.

// A rating shown as stars, and stars typed back into a rating.
class BindingTestStarsTransformer : public CBValueTransformer
{
    CB_OBJECT(BindingTestStarsTransformer)
public:
    // Nil stays nil, so a missing rating can be told from a rating of 0, which becomes an empty
    // string. A rating of 3 becomes "***".
    QVariant transformedValue(const QVariant& value) const override
    {
        return CBIsNil(value) ? QVariant() : QVariant(QString(value.toInt(), u'*'));
    }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override
    {
        // Counts the stars and ignores other characters, so "*****" gives 5 and a text without
        // stars gives 0. The cast stores a plain int in the variant, as count() returns a wider
        // type.
        return int(value.toString().count(u'*'));
    }
};

// Registration makes the class reachable by name, which is how binding options refer to a
// transformer.
CB_REGISTER_CLASS(BindingTestStarsTransformer, CBValueTransformer) {}

// Stands for a selection proxy: answers a marker for every key.
class BindingTestMarkerProxy : public CBObject
{
    CB_OBJECT(BindingTestMarkerProxy)
public:
    // Multiple values unless a test sets another marker before binding.
    CBBindingMarker marker = CBBindingMarker::MultipleValues;
    // Reached because the class declares no keys of its own; a key it did declare would be
    // answered directly and not with the marker.
    QVariant valueForUndefinedKey(const QString&) const override { return CBMarkerValue(marker); }
};

CB_REGISTER_CLASS(BindingTestMarkerProxy, CBObject) {}

namespace {

using Shows = CBBinding::Shows;

// Passes the name on unchecked, so a test can also ask for a transformer that does not exist.
CBBindingOptions withTransformer(const char* name)
{
    CBBindingOptions options;
    options.valueTransformerName = QString::fromLatin1(name);
    return options;
}

TEST(CBBinding, ReadsThroughTheTransformerAndWritesThroughItsReverse)
{
    ObjTestAlbum album;
    album.setRating(3);
    CBBinding binding(&album, QStringLiteral("rating"), withTransformer("BindingTestStarsTransformer"));
    int told = 0;
    // Set once the binding exists, so the count starts with the first change after it.
    binding.setChangeHandler([&] { ++told; });

    // The rating 3 comes back as three stars. Writing five stars below stores 5 in the model, and
    // setting 1 on the model shows a single star.
    EXPECT_EQ(binding.state().shows, Shows::Value);
    EXPECT_EQ(binding.state().value, QVariant(QStringLiteral("***")));
    EXPECT_FALSE(binding.isReadOnly());

    // The view's own write reaches the model but is not told back to it.
    EXPECT_TRUE(binding.write(QStringLiteral("*****")));
    EXPECT_EQ(album.rating(), 5);
    EXPECT_EQ(told, 0);

    // Any other change is.
    album.setValueForKey(1, QStringLiteral("rating"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(binding.state().value, QVariant(QStringLiteral("*")));
    EXPECT_EQ(binding.observedObject(), &album);
    EXPECT_EQ(binding.observedKeyPath(), QStringLiteral("rating"));
}

TEST(CBBinding, FollowsTheObjectsAlongItsKeyPath)
{
    ObjTestArtist nina, ode;
    nina.setName(QStringLiteral("Nina"));
    ode.setName(QStringLiteral("Ode"));
    ObjTestAlbum album;
    album.setArtist(&nina);
    CBBinding binding(&album, QStringLiteral("artist.name"));
    int told = 0;
    binding.setChangeHandler([&] { ++told; });

    // Swapping the artist must move the watch along the path: the write that follows lands on Ode
    // and leaves Nina alone.
    album.setValueForKey(CBVariant(&ode), QStringLiteral("artist"));
    EXPECT_EQ(binding.state().value, QVariant(QStringLiteral("Ode")));
    EXPECT_TRUE(binding.write(QStringLiteral("Ode S")));
    EXPECT_EQ(ode.name(), QStringLiteral("Ode S"));
    EXPECT_EQ(nina.name(), QStringLiteral("Nina"));
    album.setValueForKey(QVariant(), QStringLiteral("artist"));
    // The album is still there and the path merely ends in nil, so this is a null value and not a
    // missing selection.
    EXPECT_EQ(binding.state().shows, Shows::Null);
    // The two changes of artist are told; the write of the name in between is the binding's own
    // and is not.
    EXPECT_EQ(told, 2);
}

TEST(CBBinding, ShowsWhatTheObjectsShareOrAPlaceholder)
{
    struct Objects
    {
        ObjTestAlbum blue, blueToo, red, untitled;
        // These start out with the multiple-values marker, so the constructor changes just the
        // other two.
        BindingTestMarkerProxy multiple, none, notApplicable;
        Objects()
        {
            blue.setTitle(QStringLiteral("Blue"));
            blueToo.setTitle(QStringLiteral("Blue"));
            red.setTitle(QStringLiteral("Red"));
            none.marker = CBBindingMarker::NoSelection;
            notApplicable.marker = CBBindingMarker::NotApplicable;
        }
    };
    using Objs = QList<CBObject*>;
    // A case fills in either selection or single, and the loop picks the matching constructor by
    // asking whether selection is set.
    struct Case
    {
        const char* name;
        std::function<Objs(Objects&)> selection; // bound as a selection
        std::function<CBObject*(Objects&)> single;   // else bound to one object
        Shows shows;
        QVariant value;
        QString placeholder;
        bool editable;
    };
    // Nil is a value like others when objects are compared: "Blue" beside an untitled album counts
    // as two values, while one untitled album alone shows the null placeholder. Differing values
    // can still be overwritten, but without a selection, or where the value does not apply, there
    // is nothing to write to.
    const Case cases[] = {
        {"two objects, one value", [](Objects& o) { return Objs{&o.blue, &o.blueToo}; }, {},
         Shows::Value, QStringLiteral("Blue"), QString(), true},
        {"two objects, two values", [](Objects& o) { return Objs{&o.blue, &o.red}; }, {},
         Shows::MultipleValues, QVariant(), QStringLiteral("[var]"), true},
        {"a nil among values", [](Objects& o) { return Objs{&o.blue, &o.untitled}; }, {},
         Shows::MultipleValues, QVariant(), QStringLiteral("[var]"), true},
        {"a proxy among plain objects", [](Objects& o) { return Objs{&o.blue, &o.multiple}; }, {},
         Shows::MultipleValues, QVariant(), QStringLiteral("[var]"), true},
        {"an empty selection", [](Objects&) { return Objs{}; }, {},
         Shows::NoSelection, QVariant(), QStringLiteral("No Selection"), false},
        {"no object", {}, [](Objects&) { return static_cast<CBObject*>(nullptr); },
         Shows::NoSelection, QVariant(), QStringLiteral("No Selection"), false},
        {"a nil value", {}, [](Objects& o) { return &o.untitled; },
         Shows::Null, QVariant(), QStringLiteral("untitled"), true},
        {"a proxy's multiple values", {}, [](Objects& o) { return &o.multiple; },
         Shows::MultipleValues, QVariant(), QStringLiteral("[var]"), true},
        {"a proxy's no selection", {}, [](Objects& o) { return &o.none; },
         Shows::NoSelection, QVariant(), QStringLiteral("No Selection"), false},
        {"a proxy's not applicable", {}, [](Objects& o) { return &o.notApplicable; },
         Shows::NotApplicable, QVariant(), QString(), false},
    };
    // Just the null placeholder is set, so "[var]" and "No Selection" in the cases are the
    // defaults of the options.
    CBBindingOptions options;
    options.nullPlaceholder = QStringLiteral("untitled");
    const QString title = QStringLiteral("Title");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case because the write at the end of the loop changes the objects.
        // Being declared before the binding, they also outlive it.
        Objects objects;
        auto binding = c.selection ? std::make_unique<CBBinding>(c.selection(objects), title, options)
                                   : std::make_unique<CBBinding>(c.single(objects), title, options);
        const CBBinding::State s = binding->state();
        EXPECT_EQ(s.shows, c.shows);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.placeholder, c.placeholder);
        EXPECT_EQ(s.editable, c.editable);
        // Comes last as it alters the model; its result must agree with the editable flag the
        // state gave.
        EXPECT_EQ(binding->write(QStringLiteral("Green")), c.editable);
    }
}

TEST(CBBinding, AWriteOverASelectionReachesEveryObject)
{
    ObjTestAlbum blue, red;
    blue.setTitle(QStringLiteral("Blue"));
    red.setTitle(QStringLiteral("Red"));
    CBBinding binding(QList<CBObject*>{&blue, &red}, QStringLiteral("Title"));
    int told = 0;
    binding.setChangeHandler([&] { ++told; });
    // A binding on a list has no single observed object and answers null here; its objects are
    // found in the list instead.
    EXPECT_EQ(binding.observedObject(), nullptr);
    EXPECT_EQ(binding.observedObjects(), (QList<CBObject*>{&blue, &red}));

    ASSERT_TRUE(binding.write(QStringLiteral("Green")));
    EXPECT_EQ(blue.title(), QStringLiteral("Green"));
    EXPECT_EQ(red.title(), QStringLiteral("Green"));
    EXPECT_EQ(binding.state().value, QVariant(QStringLiteral("Green")));
    // One write changes two objects, and neither change comes back to the handler.
    EXPECT_EQ(told, 0);
    // One of them changed elsewhere: they differ again.
    red.setValueForKey(QStringLiteral("Red"), QStringLiteral("Title"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(binding.state().shows, Shows::MultipleValues);
}

TEST(CBBinding, AOneWayTransformerNeverWrites)
{
    ObjTestAlbum album;
    album.setTitle(QStringLiteral("Blue"));
    struct Case
    {
        const char* transformer;
        QVariant shown;
        bool logged;
    };
    // The known transformer shows "BLUE" without a warning. The unknown one leaves the value as it
    // is, "Blue", and its name appears in the log.
    const Case cases[] = {
        {"ObjTestUpperTransformer", QStringLiteral("BLUE"), false},
        // A misspelt name could stand for a one-way transformer: never written through either.
        {"NoSuchTransformer", QStringLiteral("Blue"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transformer);
        // Has to be in place before the binding is made, so that a warning given during
        // construction is caught.
        CBWarningCatcher warnings;
        CBBinding binding(&album, QStringLiteral("Title"), withTransformer(c.transformer));
        EXPECT_TRUE(binding.isReadOnly());
        EXPECT_EQ(binding.state().value, c.shown);
        EXPECT_FALSE(binding.state().editable);
        EXPECT_FALSE(binding.write(QStringLiteral("Red")));
        // The refused write leaves the title alone, which also lets both cases share one album.
        EXPECT_EQ(album.title(), QStringLiteral("Blue"));
        EXPECT_EQ(warnings.all().contains(QStringLiteral("NoSuchTransformer")), c.logged);
    }
}

TEST(CBBinding, TheBindingGoingFirstLeavesNoObserver)
{
    ObjTestArtist artist;
    ObjTestAlbum first, second;
    first.setArtist(&artist);
    {
        // Watches two objects, the album for a change of artist and the artist for a change of
        // name. The album is watched by the second binding as well, so both must let go of it.
        CBBinding one(&first, QStringLiteral("artist.name"));
        CBBinding many(QList<CBObject*>{&first, &second}, QStringLiteral("Title"));
        EXPECT_TRUE(first.hasObservers());
        EXPECT_TRUE(artist.hasObservers());
        EXPECT_TRUE(second.hasObservers());
    }
    EXPECT_FALSE(first.hasObservers());
    EXPECT_FALSE(artist.hasObservers());
    EXPECT_FALSE(second.hasObservers());
}

TEST(CBBinding, AnObjectGoingFirstIsNoLongerCounted)
{
    // Held by pointer so that the test can destroy it while two bindings still watch it.
    auto gone = std::make_unique<ObjTestAlbum>();
    ObjTestAlbum stays;
    gone->setTitle(QStringLiteral("Gone"));
    stays.setTitle(QStringLiteral("Stays"));

    auto single = std::make_unique<CBBinding>(gone.get(), QStringLiteral("Title"));
    CBBinding selection(QList<CBObject*>{gone.get(), &stays}, QStringLiteral("Title"));
    int singleTold = 0, selectionTold = 0;
    single->setChangeHandler([&] { ++singleTold; });
    selection.setChangeHandler([&] { ++selectionTold; });
    // Two titles differ at this point; once one album is gone, the remaining title is the shared
    // value.
    EXPECT_EQ(selection.state().shows, Shows::MultipleValues);

    gone.reset();
    // The end of an observed object counts as a change, told once to each binding, since what they
    // show is different from then on.
    EXPECT_EQ(singleTold, 1);
    EXPECT_EQ(selectionTold, 1);
    EXPECT_EQ(single->observedObject(), nullptr);
    EXPECT_EQ(single->state().shows, Shows::NoSelection);
    // With its object gone the binding has no target, so it refuses the write instead of failing.
    EXPECT_FALSE(single->write(QStringLiteral("Lost")));
    EXPECT_EQ(selection.observedObjects(), QList<CBObject*>{&stays});
    EXPECT_EQ(selection.state().value, QVariant(QStringLiteral("Stays")));
    EXPECT_TRUE(selection.write(QStringLiteral("Still here")));
    EXPECT_EQ(stays.title(), QStringLiteral("Still here"));
    // Ending the binding afterwards touches nothing that is gone.
    single.reset();
    // The selection binding still watches this album, so ending the other one must not take its
    // observer away.
    EXPECT_TRUE(stays.hasObservers());
}

// A field bound to a list controller's selection shows the controller's own answers: the shared
// value, "[var]" for two values, the no-selection placeholder for none, and follows the selection.
TEST(CBBinding, ThroughAControllersSelection)
{
    ObjTestAlbum blue, red;
    blue.setTitle(QStringLiteral("Blue"));
    red.setTitle(QStringLiteral("Red"));
    CBArrayController controller;
    // Setting the content selects the first album, Blue, so choosing Red afterwards is a real
    // change and is told.
    controller.setContent({&blue, &red});
    // Bound to the controller as a single object; the first part of the path leads to its
    // selection, so the binding need not know which albums are selected.
    CBBinding binding(&controller, QStringLiteral("selection.Title"));
    int told = 0;
    binding.setChangeHandler([&] { ++told; });

    controller.setSelectedObjects({&red});
    EXPECT_EQ(binding.state().value, QVariant(QStringLiteral("Red")));
    // One change of selection gives one call, although both the selected objects and the value
    // shown are new.
    EXPECT_EQ(told, 1);
    controller.setSelectedObjects({&blue, &red});
    EXPECT_EQ(binding.state().shows, Shows::MultipleValues);
    EXPECT_EQ(binding.state().placeholder, QStringLiteral("[var]"));
    EXPECT_EQ(told, 2);
    // An empty selection set explicitly is kept, and the binding goes from multiple values to no
    // selection.
    controller.setSelectedObjects({});
    EXPECT_EQ(binding.state().shows, Shows::NoSelection);
    EXPECT_EQ(told, 3);
}

} // namespace
