// The user defaults as key paths "values.<key>": read through what is stored or registered,
// written at once, and heard by observers whoever changed them, also from another thread; and a
// binding kept in step with a default.

#include "CBTestEventLoop.h"
#include "platform/CBBinding.h"
#include "platform/CBMainThread.h"
#include "platform/CBUserDefaults.h"
#include "platform/CBUserDefaultsController.h"

#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Two separate keys let a test change one and show that observers of the other stay silent.
const QString kFlag = QStringLiteral("kPrefTestFlag");
const QString kOther = QStringLiteral("kPrefTestOther");

// Turns the bare key, which CBUserDefaults takes, into the path the controller takes:
// "kPrefTestFlag" becomes "values.kPrefTestFlag". The tests write with one form and read with the
// other to show that both reach the same default.
QString values(const QString& key)
{
    return QStringLiteral("values.") + key;
}

class CBUserDefaultsControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with the two
        // pointers still null.
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_unique<CBUserDefaults>(folder.filePath(QStringLiteral("preferences.plist")));
        controller = std::make_unique<CBUserDefaultsController>(*defaults);
    }
    void TearDown() override
    {
        // The controller was built on the defaults object and goes first, so it is not left
        // standing on a destroyed one.
        controller.reset();
        defaults.reset();
    }

    // Counts what observers of the key path hear, and the value each time.
    struct Listener
    {
        int heard = 0;
        QVariantList seen;
        int token = 0;
    };
    // Registers a counting observer for the key. The callback keeps a raw pointer to the Listener,
    // which is on the heap so that its address stays the same when the unique_ptr is returned. The
    // caller must keep the result alive until the observer is removed or the controller is gone.
    std::unique_ptr<Listener> listen(const QString& key)
    {
        auto listener = std::make_unique<Listener>();
        Listener* l = listener.get();
        CBUserDefaultsController* c = controller.get();
        l->token = controller->addObserver(values(key), [l, c](CBObject* object, const QString& keyPath) {
            EXPECT_EQ(object, c);
            ++l->heard;
            // The value is read from inside the callback, so the new value must already be in
            // place when observers are told.
            l->seen.append(c->valueForKeyPath(keyPath));
        });
        return listener;
    }

    // Declared first and therefore destroyed last, after the objects whose files lie in it.
    QTemporaryDir folder;
    std::unique_ptr<CBUserDefaults> defaults;
    std::unique_ptr<CBUserDefaultsController> controller;
};

TEST_F(CBUserDefaultsControllerTest, ReadsStoredOverRegisteredAndWritesAtOnce)
{
    defaults->registerDefaults({{kFlag, 1}, {kOther, QStringLiteral("registered")}});
    defaults->setObject(QStringLiteral("stored"), kOther);

    EXPECT_EQ(controller->valueForKeyPath(values(kFlag)), QVariant(1));
    EXPECT_EQ(controller->valueForKeyPath(values(kOther)), QVariant(QStringLiteral("stored")));
    // A key neither stored nor registered gives an invalid QVariant, not a zero or an empty text.
    EXPECT_FALSE(controller->valueForKeyPath(values(QStringLiteral("kPrefNeverSet"))).isValid());
    // The same object every time, so an observer's path stays on it.
    EXPECT_EQ(CBObjectFromVariant(controller->valueForKey(QStringLiteral("values"))), controller->values());

    // A write is a user default at once, and survives a synchronize.
    controller->setValueForKeyPath(false, values(kFlag));
    // The registered value of this key is 1, so reading false here can only come from the stored
    // value.
    EXPECT_EQ(defaults->objectForKey(kFlag), QVariant(false));
    EXPECT_FALSE(defaults->boolForKey(kFlag));
    ASSERT_TRUE(defaults->synchronize());
    CBUserDefaults reread(defaults->filePath());
    EXPECT_EQ(reread.objectForKey(kFlag), QVariant(false));

    // Nil takes the stored value away, and the registered one shows again.
    controller->setValueForKeyPath(QVariant(), values(kOther));
    EXPECT_EQ(controller->valueForKeyPath(values(kOther)), QVariant(QStringLiteral("registered")));
}

// Each way a default can change, and whether the observers of "values.kPrefTestFlag" hear it.
TEST_F(CBUserDefaultsControllerTest, ObserversHearEveryChangeOfTheirDefaultWhoeverMadeIt)
{
    struct Case
    {
        const char* name;
        // Runs before the observer is added, so the changes it makes are not counted.
        std::function<void(CBUserDefaults&, CBUserDefaultsController&)> before;
        std::function<void(CBUserDefaults&, CBUserDefaultsController&)> change;
        // The exact number of calls expected, so a change that is announced twice fails as well as
        // one that is missed.
        int heard;
        // What the key path reads afterwards; an invalid QVariant where nothing is stored or
        // registered.
        QVariant value;
    };
    const auto nothing = [](CBUserDefaults&, CBUserDefaultsController&) {};
    // What counts is whether the visible value changes, not whether a call was made. With 1
    // registered and 0 stored, removing the stored 0 brings back 1 and is heard once. With 2
    // stored, registering 5 still reads 2 and is not heard.
    const QList<Case> cases = {
        {"written through the controller", nothing,
         [](CBUserDefaults&, CBUserDefaultsController& c) { c.setValueForKeyPath(true, values(kFlag)); }, 1, true},
        {"written directly", nothing, [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(7, kFlag); }, 1, 7},
        {"the same value written again", [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(7, kFlag); },
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(7, kFlag); }, 0, 7},
        {"the registered value written", [](CBUserDefaults& d, CBUserDefaultsController&) { d.registerDefaults({{kFlag, 1}}); },
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(1, kFlag); }, 0, 1},
        {"another key written", nothing, [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(3, kOther); }, 0, {}},
        {"removed, the registered value shows",
         [](CBUserDefaults& d, CBUserDefaultsController&) {
             d.registerDefaults({{kFlag, 1}});
             d.setObject(0, kFlag);
         },
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.removeObjectForKey(kFlag); }, 1, 1},
        {"removed when nothing was stored", nothing,
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.removeObjectForKey(kFlag); }, 0, {}},
        {"registered while none is stored", nothing,
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.registerDefaults({{kFlag, QStringLiteral("on")}}); }, 1,
         QStringLiteral("on")},
        {"registered under a stored value", [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(2, kFlag); },
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.registerDefaults({{kFlag, 5}}); }, 0, 2},
        {"a value the defaults refuse", nothing,
         [](CBUserDefaults& d, CBUserDefaultsController&) { d.setObject(QVariant::fromValue(QSize(1, 2)), kFlag); }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old controller must go before its defaults are replaced in the next line. The file
        // is named after the case, so each case starts without the stored values of the one
        // before.
        controller.reset();
        defaults = std::make_unique<CBUserDefaults>(folder.filePath(QStringLiteral("%1.plist").arg(QLatin1String(c.name))));
        controller = std::make_unique<CBUserDefaultsController>(*defaults);
        c.before(*defaults, *controller);
        const auto listener = listen(kFlag);
        c.change(*defaults, *controller);
        EXPECT_EQ(listener->heard, c.heard);
        // last() needs a non-empty list, and the cases that expect silence leave it empty.
        if (c.heard > 0)
            EXPECT_EQ(listener->seen.last(), c.value);
        EXPECT_EQ(controller->valueForKeyPath(values(kFlag)), c.value);

        // Once the observer is gone, nothing more reaches it.
        controller->removeObserver(listener->token);
        // "later" differs from the value every case ends with, so an observer still registered
        // would hear this write.
        defaults->setObject(QStringLiteral("later"), kFlag);
        EXPECT_EQ(listener->heard, c.heard);
    }
}

TEST_F(CBUserDefaultsControllerTest, TheSharedControllerHearsTheStandardDefaultsAndTheirReset)
{
    CBUserDefaultsController* shared = CBUserDefaultsController::sharedUserDefaultsController();
    ASSERT_EQ(shared, CBUserDefaultsController::sharedUserDefaultsController());
    EXPECT_EQ(&shared->defaults(), &CBUserDefaults::standardUserDefaults());
    // Stored before the observer is added, so that the write of false below is a real change
    // whatever the key held before.
    CBUserDefaults::standardUserDefaults().setObject(true, kFlag);
    QVariantList seen;
    const int token = shared->addObserver(values(kFlag), [&](CBObject* o, const QString& path) {
        seen.append(o->valueForKeyPath(path));
    });

    CBUserDefaults::standardUserDefaults().setObject(false, kFlag);
    // A fresh domain drops the stored value: that too is a change of the default.
    CBUserDefaults::resetStandardUserDefaults(folder.filePath(QStringLiteral("fresh.plist")));
    // The shared controller outlives this test while the callback refers to the local list, so the
    // observer has to be removed before the function returns.
    shared->removeObserver(token);

    // One entry for the write of false and one for the reset, after which the key has no value at
    // all.
    EXPECT_EQ(seen, (QVariantList{false, QVariant()}));
}

TEST_F(CBUserDefaultsControllerTest, AChangeMadeOnAnotherThreadIsHeardOnTheMainThread)
{
    bool heard = false;
    bool onMainThread = false;
    controller->addObserver(values(kFlag), [&](CBObject*, const QString&) {
        heard = true;
        onMainThread = CBIsMainThread();
    });
    // wait() blocks the main thread until the write is done without running its event loop, so the
    // news has to be queued and is delivered by the loop below.
    std::unique_ptr<QThread> writer(QThread::create([this] { defaults->setObject(42, kFlag); }));
    writer->start();
    writer->wait();

    ASSERT_TRUE(processEventsUntil([&] { return heard; }));
    // A callback run directly on the writer thread would also set heard; this check tells the two
    // apart.
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(controller->valueForKeyPath(values(kFlag)), QVariant(42));
}

TEST_F(CBUserDefaultsControllerTest, AChangeOnAnotherThreadAfterTheControllerWentReachesNothing)
{
    controller->addObserver(values(kFlag), [](CBObject*, const QString&) { ADD_FAILURE() << "told a gone controller"; });
    // No events are handled between the write and the end of the controller, so the announcement
    // is still waiting when its receiver goes.
    std::unique_ptr<QThread> writer(QThread::create([this] { defaults->setObject(42, kFlag); }));
    writer->start();
    writer->wait();
    // Gone before the main thread gets to the queued announcement.
    controller.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The write itself stands; just the announcement is dropped.
    EXPECT_EQ(defaults->objectForKey(kFlag), QVariant(42));
}

TEST_F(CBUserDefaultsControllerTest, ABindingShowsWritesAndFollowsADefault)
{
    defaults->registerDefaults({{kFlag, 1}});
    CBBinding binding(controller.get(), values(kFlag));
    int told = 0;
    binding.setChangeHandler([&] { ++told; });

    EXPECT_EQ(binding.state().shows, CBBinding::Shows::Value);
    EXPECT_EQ(binding.state().value, QVariant(1));
    EXPECT_TRUE(binding.state().editable);

    // The view's own write is a default at once and is not told back to it.
    EXPECT_TRUE(binding.write(false));
    EXPECT_EQ(defaults->objectForKey(kFlag), QVariant(false));
    EXPECT_EQ(told, 0);

    // A write by anyone else is.
    defaults->setObject(true, kFlag);
    // Told at once, without running the event loop, because this write came from the main thread.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(binding.state().value, QVariant(true));

    // A default never set shows as nil, and a write creates it.
    CBBinding unset(controller.get(), values(kOther));
    // Nothing is registered or stored for this key, and the binding tells that apart from a value.
    EXPECT_EQ(unset.state().shows, CBBinding::Shows::Null);
    EXPECT_TRUE(unset.write(QStringLiteral("typed")));
    EXPECT_EQ(defaults->stringForKey(kOther), QStringLiteral("typed"));
}

} // namespace
