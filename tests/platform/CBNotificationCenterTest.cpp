/*
 * Pins down who hears a notification and when. Callbacks register with a name and an object,
 * either of which may be left open, and a post calls the matching ones in the order they
 * registered. The tests change the registrations from inside callbacks and from other threads, and
 * post from workers, where delivery waits for the main event loop that the test turns itself.
 * addObserver yields a token for removal, while addObserverFor tags a registration with an owner's
 * address so that all of that owner's go together.
 */
#include "platform/CBNotificationCenter.h"
#include "platform/CBObject.h"
#include "CBTestEventLoop.h"
#include "CBWarningCatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(CBNotificationCenter, ObserversMatchByNameAndObject)
{
    CBObject a, b;
    // The observed name and object narrow what an observer hears; an empty name or a null object
    // leaves that side open. It does not work the other way: a post with no object does not reach
    // an observer waiting for a. Names match by case, so "changed" misses "Changed".
    struct Case
    {
        const char* observedName;
        CBObject* observedObject;
        const char* postedName;
        CBObject* postedObject;
        bool told;
    };
    const Case cases[] = {
        {"Changed", nullptr, "Changed", &a, true},  {"Changed", nullptr, "Changed", nullptr, true},
        {"Changed", nullptr, "Other", &a, false},   {"Changed", &a, "Changed", &a, true},
        {"Changed", &a, "Changed", &b, false},      {"Changed", &a, "Changed", nullptr, false},
        {"", nullptr, "Anything", &b, true},        {"", &b, "Anything", &b, true},
        {"", &b, "Anything", &a, false},            {"changed", nullptr, "Changed", nullptr, false},
    };
    for (const Case& c : cases) {
        // A fresh center per row, so registrations of earlier rows cannot add to the count.
        CBNotificationCenter center;
        int told = 0;
        center.addObserver(QString::fromLatin1(c.observedName), c.observedObject,
                           [&](const CBNotification&) { ++told; });
        center.postNotification(QString::fromLatin1(c.postedName), c.postedObject);
        EXPECT_EQ(told, c.told ? 1 : 0) << c.observedName << " / " << c.postedName;
    }
}

TEST(CBNotificationCenter, DeliversNameObjectAndUserInfoInRegistrationOrder)
{
    CBNotificationCenter center;
    CBObject sender;
    QStringList order;
    CBNotification seen;
    center.addObserver(QStringLiteral("Saved"), nullptr, [&](const CBNotification& n) {
        order << QStringLiteral("first");
        seen = n;
    });
    // The observer of every name sits between two named ones, so the order below fails if open and
    // named registrations are delivered as separate groups.
    center.addObserver(QString(), nullptr, [&](const CBNotification&) { order << QStringLiteral("all"); });
    center.addObserver(QStringLiteral("Saved"), &sender, [&](const CBNotification&) { order << QStringLiteral("third"); });

    center.postNotification(QStringLiteral("Saved"), &sender, {{QStringLiteral("count"), 3}});
    EXPECT_EQ(order, (QStringList{"first", "all", "third"}));
    EXPECT_EQ(seen.name, QStringLiteral("Saved"));
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(seen.userInfo.value(QStringLiteral("count")).toInt(), 3);
}

TEST(CBNotificationCenter, RemovalAndAdditionDuringAPost)
{
    CBNotificationCenter center;
    const QString name = QStringLiteral("Tick");
    int selfRemoverCalls = 0, victimCalls = 0, lateCalls = 0, survivorCalls = 0;
    int selfRemover = 0, victim = 0;
    bool addedLate = false;

    selfRemover = center.addObserver(name, nullptr, [&](const CBNotification&) {
        ++selfRemoverCalls;
        center.removeObserver(selfRemover);
        // The victim is registered later, so its turn in this same post is still to come and has
        // to be skipped.
        center.removeObserver(victim);
        if (!addedLate) {
            addedLate = true;
            // Matches the name being posted, yet must wait for the next post. Were additions
            // delivered at once, an observer that adds observers could keep a post from ending.
            center.addObserver(name, nullptr, [&](const CBNotification&) { ++lateCalls; });
        }
    });
    victim = center.addObserver(name, nullptr, [&](const CBNotification&) { ++victimCalls; });
    center.addObserver(name, nullptr, [&](const CBNotification&) { ++survivorCalls; });

    center.postNotification(name);
    EXPECT_EQ(selfRemoverCalls, 1);
    EXPECT_EQ(victimCalls, 0) << "removed by an earlier observer of the same post";
    EXPECT_EQ(lateCalls, 0) << "added during the post";
    EXPECT_EQ(survivorCalls, 1);

    // The first observer and the victim are gone, so this post reaches the survivor a second time
    // and the late one for the first time.
    center.postNotification(name);
    EXPECT_EQ(selfRemoverCalls, 1);
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(lateCalls, 1);
    EXPECT_EQ(survivorCalls, 2);
}

TEST(CBNotificationCenter, CallbacksMayPostAndRegisterWithoutDeadlock)
{
    CBNotificationCenter center;
    QStringList log;
    center.addObserver(QStringLiteral("Outer"), nullptr, [&](const CBNotification&) {
        log << QStringLiteral("outer");
        // Registered while Outer is being delivered, it still hears the nested post, which starts
        // after the registration. A center that held a non-recursive lock while calling back would
        // hang here.
        int token = center.addObserver(QStringLiteral("Inner"), nullptr,
                                       [&](const CBNotification&) { log << QStringLiteral("inner"); });
        center.postNotification(QStringLiteral("Inner"));
        center.removeObserver(token);
    });
    center.postNotification(QStringLiteral("Outer"));
    // The token was removed inside the callback, so nobody hears this and the log keeps its two
    // entries.
    center.postNotification(QStringLiteral("Inner"));
    EXPECT_EQ(log, (QStringList{"outer", "inner"}));
}

TEST(CBNotificationCenter, OwnerTaggedRegistrationsGoTogether)
{
    CBNotificationCenter center;
    int owner = 0, otherOwner = 0;
    int ownerCalls = 0, otherCalls = 0, plainCalls = 0;
    center.addObserverFor(&owner, QStringLiteral("A"), nullptr, [&](const CBNotification&) { ++ownerCalls; });
    center.addObserverFor(&owner, QString(), nullptr, [&](const CBNotification&) { ++ownerCalls; });
    center.addObserverFor(&otherOwner, QStringLiteral("A"), nullptr, [&](const CBNotification&) { ++otherCalls; });
    int plain = center.addObserver(QStringLiteral("A"), nullptr, [&](const CBNotification&) { ++plainCalls; });

    center.postNotification(QStringLiteral("A"));
    // One post counts twice: the owner has one registration for the name and one for every name.
    EXPECT_EQ(ownerCalls, 2);

    center.removeObserversFor(&owner);
    center.removeObserversFor(nullptr); // must not take the untagged registrations with it
    center.postNotification(QStringLiteral("A"));
    EXPECT_EQ(ownerCalls, 2);
    EXPECT_EQ(otherCalls, 2);
    EXPECT_EQ(plainCalls, 2);

    center.removeObserver(plain);
    center.removeObserver(plain); // a second removal is harmless
    center.removeObserver(0);
    center.postNotification(QStringLiteral("A"));
    EXPECT_EQ(plainCalls, 2);
    // Three posts so far, each heard once, whereas the plain observer missed the last one.
    EXPECT_EQ(otherCalls, 3);
    // An empty callback is not registered and gives 0, the token that removeObserver ignored
    // above.
    EXPECT_EQ(center.addObserver(QStringLiteral("A"), nullptr, {}), 0);
}

TEST(CBNotificationCenter, RegistrationFromManyThreadsWhilePosting)
{
    CBNotificationCenter center;
    std::atomic<int> steadyCalls{0};
    center.addObserver(QStringLiteral("Steady"), nullptr, [&](const CBNotification&) { ++steadyCalls; });

    std::atomic<bool> stop{false};
    std::atomic<int> churned{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            // Each worker tags with the address of its own local, so removing by owner cannot
            // touch what another worker registered.
            int owner = t;
            while (!stop) {
                int token = center.addObserver(QStringLiteral("Steady"), nullptr, [](const CBNotification&) {});
                center.addObserverFor(&owner, QString(), nullptr, [](const CBNotification&) {});
                center.removeObserver(token);
                center.removeObserversFor(&owner);
                ++churned;
            }
        });
    const int posts = 2000;
    for (int i = 0; i < posts; ++i)
        center.postNotification(QStringLiteral("Steady"));
    // Keep posting until the workers have really overlapped with the posts.
    while (churned < 1000)
        center.postNotification(QStringLiteral("Other"));
    stop = true;
    for (auto& w : workers)
        w.join();
    // The steady observer must be called exactly once per post of its name, 2000 times, whatever
    // the workers did meanwhile. Posts named Other do not count towards it.
    EXPECT_EQ(steadyCalls, posts);
}

TEST(CBNotificationCenter, PostOnMainThreadFromTheMainThreadIsImmediate)
{
    CBNotificationCenter center;
    int calls = 0;
    center.addObserver(QStringLiteral("Now"), nullptr, [&](const CBNotification&) { ++calls; });
    center.postNotificationOnMainThread(QStringLiteral("Now"));
    EXPECT_EQ(calls, 1);
}

TEST(CBNotificationCenter, PostOnMainThreadFromAWorkerIsQueued)
{
    CBNotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    QThread* mainThread = QCoreApplication::instance()->thread();
    center.addObserver(QStringLiteral("Later"), nullptr, [&](const CBNotification& n) {
        onMainThread = QThread::currentThread() == mainThread;
        EXPECT_EQ(n.userInfo.value(QStringLiteral("k")).toString(), QStringLiteral("v"));
        ++calls;
    });
    std::thread worker([&] {
        // The map is a temporary of the worker, which has ended by the time the callback reads it,
        // so the queued post must carry its own copy.
        center.postNotificationOnMainThread(QStringLiteral("Later"), nullptr, {{QStringLiteral("k"), QStringLiteral("v")}});
    });
    worker.join();
    EXPECT_EQ(calls, 0) << "the main thread has not run its event loop yet";
    processEventsUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMainThread);
}

TEST(CBNotificationCenter, PostOnMainThreadWithWaitBlocksUntilDelivered)
{
    CBNotificationCenter center;
    std::atomic<bool> delivered{false};
    std::atomic<bool> deliveredWhenReturned{false};
    std::atomic<bool> finished{false};
    center.addObserver(QStringLiteral("Sync"), nullptr, [&](const CBNotification&) { delivered = true; });
    std::thread worker([&] {
        center.postNotificationOnMainThread(QStringLiteral("Sync"), nullptr, {}, true);
        deliveredWhenReturned = delivered.load();
        finished = true;
    });
    // Must come before the join: the worker blocks until this loop delivers its post.
    processEventsUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_TRUE(deliveredWhenReturned);
}

TEST(CBNotificationCenter, QueuedPostOutlivingItsCentreIsDropped)
{
    auto center = std::make_unique<CBNotificationCenter>();
    int calls = 0;
    center->addObserver(QString(), nullptr, [&](const CBNotification&) { ++calls; });
    std::thread worker([&] { center->postNotificationOnMainThread(QStringLiteral("Gone")); });
    worker.join();
    // Destroys the center while its post is still queued. The event calls below give that post its
    // chance to run, since without them the count would be 0 either way.
    center.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 0);
}

TEST(CBNotificationCenter, DefaultCentreIsShared)
{
    EXPECT_EQ(&CBNotificationCenter::defaultCenter(), &CBNotificationCenter::defaultCenter());
    int calls = 0;
    int token = CBNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("CBNotificationCenterTest"), nullptr, [&](const CBNotification&) { ++calls; });
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("CBNotificationCenterTest"));
    // The shared center outlives the test, so the registration must go before the counter it
    // refers to does.
    CBNotificationCenter::defaultCenter().removeObserver(token);
    CBNotificationCenter::defaultCenter().postNotification(QStringLiteral("CBNotificationCenterTest"));
    EXPECT_EQ(calls, 1);
}

// An observer that throws is logged; the others still hear the notification, and nothing reaches
// the poster, nor the event loop for a post queued onto the main thread.
TEST(CBNotificationCenter, AThrowingObserverDoesNotSilenceTheOthers)
{
    CBNotificationCenter center;
    QStringList heard;
    std::atomic<int> calls{0};
    center.addObserver(QStringLiteral("Saved"), nullptr, [&](const CBNotification&) {
        heard << QStringLiteral("first");
        ++calls;
    });
    // Two throwing observers sit between two that count, so the last one is reached only if both
    // exceptions are caught one by one.
    center.addObserver(QStringLiteral("Saved"), nullptr, [](const CBNotification&) {
        CBRaise(QStringLiteral("Broken"), QStringLiteral("observer failed"));
    });
    center.addObserver(QStringLiteral("Saved"), nullptr, [](const CBNotification&) { throw std::logic_error("bad state"); });
    center.addObserver(QStringLiteral("Saved"), nullptr, [&](const CBNotification&) {
        heard << QStringLiteral("last");
        ++calls;
    });

    {
        CBWarningCatcher log;
        EXPECT_NO_THROW(center.postNotification(QStringLiteral("Saved")));
        EXPECT_EQ(heard, (QStringList{"first", "last"}));
        ASSERT_EQ(log.lines().size(), 2) << log.all().toStdString();
        EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("Saved"))) << log.all().toStdString();
        EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("Broken: observer failed"))) << log.all().toStdString();
        EXPECT_TRUE(log.lines()[1].contains(QStringLiteral("bad state"))) << log.all().toStdString();
    }

    CBWarningCatcher log;
    std::thread worker([&] { center.postNotificationOnMainThread(QStringLiteral("Saved")); });
    worker.join();
    // The first post left the count at 2 and the queued one adds 2. The fourth call comes from the
    // last observer, so both throwing ones have been logged by then.
    EXPECT_NO_THROW(processEventsUntil([&] { return calls >= 4; }));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(log.lines().size(), 2) << log.all().toStdString();
}
