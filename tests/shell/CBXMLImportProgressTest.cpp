// The XML import's progress sheet and its two workers, counter and importer, as doubles
// registered by class names of their own that call back from threads of their own; a latch holds
// a count until after Cancel.

#include "CBDocumentFixture.h"

#include "platform/CBMainThread.h"
#include "shell/CBXMLImportProgressSheet.h"
#include "foundation/CBXMLImportProtocols.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <latch>
#include <thread>

namespace {

// What the doubles do on their threads, set by each test.
struct Script
{
    // While false, both factories answer null, and a class that makes nothing counts as absent.
    // Read afresh at each creation, so a test can switch it midway.
    bool available = false;
    // Called without a check for emptiness, so a test that lets a count start must set it: an
    // empty std::function throws, and an exception leaving a thread ends the process.
    std::function<void(CBXMLImportItemsCounterDelegate*)> count;
    // May stay empty; the importer then starts its thread and reports nothing.
    std::function<void(CBXMLImportDelegate*, int count)> import;
    // Raised by startCounting, so it tells how many counts were started, not how many objects were
    // constructed.
    int countersMade = 0;
    int importersMade = 0;
    // Path first, covers second, from the latest initWithFileAtPath.
    QStringList importerFiles;
    // The count handed to each startImport, in order of the calls.
    QList<int> importCounts;
};

// One script for the whole process, since the class factories take no argument through which a
// test could hand them one. Returned by reference so that SetUp can assign a fresh one.
Script& script()
{
    static Script s;
    return s;
}

// Runs its work on a thread of its own and waits for it when it goes, as the real ones do.
class CBWorkerThread
{
public:
    // Destroying a std::thread that is still joinable ends the process, so the destructor waits.
    // Whoever drops a worker therefore blocks until its scripted function returns.
    ~CBWorkerThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Good for one start: assigning over a thread that is still joinable would end the process.
    void start(std::function<void()> work) { m_thread = std::thread(std::move(work)); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

class CBXMLImportItemsCounterDouble : public CBObject, public CBXMLImportItemsCounting
{
    CB_OBJECT(CBXMLImportItemsCounterDouble)

public:
    // Has to come before startCounting, because the new thread reads m_delegate with no lock.
    void setDelegate(CBXMLImportItemsCounterDelegate* delegate) override { m_delegate = delegate; }
    void startCounting(const QString&) override
    {
        ++script().countersMade;
        // The thread runs its own copy of the function. A test may then put another one in the
        // script while this count is still running, as the test of a second import does.
        m_thread.start([this, count = script().count] { count(m_delegate); });
    }

private:
    CBXMLImportItemsCounterDelegate* m_delegate = nullptr;
    // Declared last and so destroyed first: the join happens while m_delegate can still be read by
    // the thread.
    CBWorkerThread m_thread;
};

class CBXMLImportDouble : public CBObject, public CBXMLImporting
{
    CB_OBJECT(CBXMLImportDouble)

public:
    void initWithFileAtPath(const QString& path, const QString& covers) override
    {
        script().importerFiles = {path, covers};
    }
    void setDelegate(CBXMLImportDelegate* delegate) override { m_delegate = delegate; }
    void startImport(int count) override
    {
        ++script().importersMade;
        script().importCounts.append(count);
        // The emptiness check lets a test that expects no importer leave the function unset. If
        // one were started all the same, the test would fail on importersMade rather than on a
        // throw from the thread.
        m_thread.start([this, count, import = script().import] {
            if (import)
                import(m_delegate, count);
        });
    }

private:
    CBXMLImportDelegate* m_delegate = nullptr;
    // Last member here too, so the thread has ended before m_delegate goes.
    CBWorkerThread m_thread;
};

// Defined when a test first asks, so the classes exist only in the processes of these tests; a
// double answers nothing (the class counts as absent) until the test makes it available.
void defineDoubles()
{
    // Calling this again changes nothing, since the static inside staticClass runs define once in
    // a process.
    CBXMLImportItemsCounterDouble::staticClass();
    CBXMLImportDouble::staticClass();
}

// Operations the window controller received, in order. It outlives a single test, so SetUp empties
// it.
QList<QString>& importWindowCalls()
{
    static QList<QString> calls;
    return calls;
}

// Window controller that answers one operation, the tree reload, by noting its name in
// importWindowCalls.
class CBImportRecordingWindow : public CBObject
{
    CB_OBJECT(CBImportRecordingWindow)
};

// Differs from CBMusicDocument only in the class name of its window controller, which puts the
// recorder where the main window's controller would be.
class CBImportTestDocument : public CBMusicDocument
{
    CB_OBJECT(CBImportTestDocument)

public:
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBImportRecordingWindow"); }
};

// Everything queued to the main thread from other threads so far has run: a call sent the same
// way after them comes back.
void drainCallsFromOtherThreads()
{
    std::atomic<bool> done{false};
    // Joining before the event loop turns makes sure the marker call is already queued. The flag
    // is held by reference, so it has to live until that call has run, which is what the wait
    // below is for.
    std::thread([&done] { CBPerformAfterDelay([&done] { done = true; }, 0); }).join();
    processEventsUntil([&done] { return done.load(); });
}

} // namespace

const CBClass* CBXMLImportItemsCounterDouble::staticClass()
{
    // The factory runs at each creation, not at definition, which is why changing
    // script().available needs no new class. The cast makes the lambda's result the CBObject base
    // pointer instead of the double's own type.
    static const CBClass* record = &CBClass::define(
        QStringLiteral("CBXMLImportItemsCounterDouble"), CBObject::staticClass(),
        [] { return script().available ? static_cast<CBObject*>(new CBXMLImportItemsCounterDouble()) : nullptr; });
    return record;
}

const CBClass* CBXMLImportDouble::staticClass()
{
    // Reads the same flag as the counter's factory, so the two classes appear and vanish together.
    static const CBClass* record = &CBClass::define(
        QStringLiteral("CBXMLImportDouble"), CBObject::staticClass(),
        [] { return script().available ? static_cast<CBObject*>(new CBXMLImportDouble()) : nullptr; });
    return record;
}

CB_REGISTER_CLASS(CBImportRecordingWindow, CBObject)
{
    cls.addOperation(QStringLiteral("reloadOutlineViewAtOnce"), [](CBObject*, const QVariantList&) {
        importWindowCalls().append(QStringLiteral("reloadOutlineViewAtOnce"));
        return QVariant();
    });
}

CB_REGISTER_CLASS(CBImportTestDocument, CBMusicDocument) {}

class CBXMLImportProgressTest : public CBDocumentFixture
{
protected:
    // Starts from a clean script with the doubles available. Their classes still have to be
    // defined by the test itself, through defineDoubles, before it asks for an import.
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        script() = Script();
        script().available = true;
        // The document makes these doubles in place of the real workers.
        CBXMLImportWorkerClassNames::current() = {QStringLiteral("CBXMLImportItemsCounterDouble"),
                                                  QStringLiteral("CBXMLImportDouble")};
        importWindowCalls().clear();
        auto made = std::make_shared<CBImportTestDocument>();
        made->makeWindowControllers();
        controller().addDocument(made);
        owned = made;
        document = made.get();
    }

    // Removes and releases the document first, then resets the script and the class names, and
    // leaves the base fixture for last: the reverse of SetUp.
    void TearDown() override
    {
        controller().removeDocument(owned.get());
        owned.reset();
        // The test's functions captured its locals by reference, and those are gone by now, so the
        // script must not keep them.
        script() = Script();
        // The names are shared by the process; the default value puts back what other tests
        // expect.
        CBXMLImportWorkerClassNames::current() = CBXMLImportWorkerClassNames();
        CBDocumentFixture::TearDown();
    }

    // Answers an empty text once the sheet is gone, so a wait can go on polling it without a null
    // check.
    QString sheetMessage() const
    {
        CBXMLImportProgressSheet* sheet = document->progressWindow();
        return sheet ? sheet->progressMessage()->text() : QString();
    }

    std::shared_ptr<CBDocument> owned;
    // The same object as owned, which keeps it alive until TearDown.
    CBDocument* document = nullptr;
};

TEST_F(CBXMLImportProgressTest, WithoutCounterOrImporterTheImportIsDisabledAndStartsNothing)
{
    defineDoubles();
    script().available = false;
    EXPECT_FALSE(CBDocument::canImportXML());
    // Called although the import is disabled: the call itself has to refuse, not just the check
    // above it.
    document->importXMLFromFile(QStringLiteral("/tmp/albums.xml"), QStringLiteral("/tmp/covers"));
    EXPECT_EQ(document->progressWindow(), nullptr);
    EXPECT_EQ(script().countersMade, 0);

    // The classes are defined already, so the flag alone brings the import back.
    script().available = true;
    EXPECT_TRUE(CBDocument::canImportXML());
}

TEST_F(CBXMLImportProgressTest, ACountStartsTheImporterAndItsProgressLandsOnTheMainThread)
{
    defineDoubles();
    std::latch mayProgress(1);
    std::latch progressSent(1);
    std::latch finish(1);
    script().count = [](CBXMLImportItemsCounterDelegate* delegate) { delegate->XMLItemCountDone(5); };
    // Captures the latches by reference, so the test may not end before this function has passed
    // finish.
    script().import = [&](CBXMLImportDelegate* delegate, int) {
        // Held until the test has stopped turning the event loop, so the progress cannot be
        // shown before the test looks for the message it replaces.
        mayProgress.wait();
        delegate->updateXMLImportProgress({{QStringLiteral("progress"), 40.0},
                                           {QStringLiteral("message"), QStringLiteral("Album 2 of 5")},
                                           {QStringLiteral("indeterminate"), false}});
        progressSent.count_down();
        finish.wait();
        delegate->XMLImportDone();
    };

    document->importXMLFromFile(QStringLiteral("/tmp/albums.xml"), QStringLiteral("/tmp/covers"));
    CBXMLImportProgressSheet* sheet = document->progressWindow();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Read before the event loop has turned: the sheet is up with its first message as soon as
    // importXMLFromFile returns, even if the counter has answered on its thread by then.
    EXPECT_EQ(sheetMessage(), QStringLiteral("Analyzing XML file"));
    // Indeterminate: the bar shows activity, not the 100 the record holds.
    EXPECT_EQ(sheet->progressIndicator()->maximum(), 0);

    processEventsUntil([] { return script().importersMade == 1; });
    EXPECT_EQ(script().importerFiles, QStringList({QStringLiteral("/tmp/albums.xml"), QStringLiteral("/tmp/covers")}));
    EXPECT_EQ(script().importCounts, QList<int>({5}));
    EXPECT_EQ(script().countersMade, 1);

    // Sent and returned on the importer's thread; shown only when the main thread runs it.
    mayProgress.count_down();
    // Blocks the main thread without turning its event loop. The record has been sent by then but
    // cannot have been shown, so the old message must still stand.
    progressSent.wait();
    EXPECT_EQ(sheetMessage(), QStringLiteral("Analyzing XML file"));
    processEventsUntil([this] { return sheetMessage() == QStringLiteral("Album 2 of 5"); });
    EXPECT_EQ(sheet->progressIndicator()->maximum(), 1000);
    // The bar counts in thousandths: 40.0 percent becomes 400 of 1000.
    EXPECT_EQ(sheet->progressIndicator()->value(), 400);

    finish.count_down();
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    // One reload for the whole import, and below, no alert after a success.
    EXPECT_EQ(importWindowCalls(), QStringList({QStringLiteral("reloadOutlineViewAtOnce")}));
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
}

// An importer sends a record an album, faster than the sheet is painted: the sheet skips some,
// but always ends on the latest.
TEST_F(CBXMLImportProgressTest, RecordsFasterThanTheScreenEndOnTheLatest)
{
    defineDoubles();
    constexpr int kAlbums = 300;
    std::atomic<bool> sent{false};
    std::latch finish(1);
    // Needs no capture for kAlbums, because it is a constexpr constant.
    script().count = [](CBXMLImportItemsCounterDelegate* delegate) { delegate->XMLItemCountDone(kAlbums); };
    script().import = [&](CBXMLImportDelegate* delegate, int) {
        for (int album = 1; album <= kAlbums; ++album)
            delegate->updateXMLImportProgress({{QStringLiteral("progress"), 100.0 * album / kAlbums},
                                               {QStringLiteral("message"), QStringLiteral("Album %1 of %2").arg(album).arg(kAlbums)},
                                               {QStringLiteral("indeterminate"), false}});
        sent = true;
        // Keeps the import from ending, since XMLImportDone would take away the sheet whose last
        // message is being checked.
        finish.wait();
        delegate->XMLImportDone();
    };

    document->importXMLFromFile(QStringLiteral("/tmp/albums.xml"), QStringLiteral("/tmp/covers"));
    CBXMLImportProgressSheet* sheet = document->progressWindow();
    ASSERT_TRUE(sheet);
    processEventsUntil([&] { return sent.load(); });
    processEventsUntil([this] { return sheetMessage() == QStringLiteral("Album 300 of 300"); });
    EXPECT_EQ(sheetMessage(), QStringLiteral("Album 300 of 300"));
    // The last record holds 100.0 * 300 / 300 = 100 percent, so the bar must be full.
    EXPECT_EQ(sheet->progressIndicator()->value(), sheet->progressIndicator()->maximum());
    // Nothing older comes after it.
    QElapsedTimer settle;
    settle.start();
    // Turns the event loop for another 120 ms, in slices of at most 10, so a late older record
    // would have time to show itself.
    while (settle.elapsed() < 3 * 40)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(sheetMessage(), QStringLiteral("Album 300 of 300"));

    finish.count_down();
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
}

TEST_F(CBXMLImportProgressTest, AFailedCountShowsTheErrorSheetAndCreatesNoImporter)
{
    defineDoubles();
    script().count = [](CBXMLImportItemsCounterDelegate* delegate) {
        delegate->XMLItemErrorEncountered(QStringLiteral("The file is not an XML collection."));
    };
    // The answer is put in place before the import starts, so it is there when the error sheet
    // asks.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    document->importXMLFromFile(QStringLiteral("/tmp/notes.txt"), QString());
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    CBModalRunner::shared().deliverPendingSheets();

    EXPECT_EQ(script().importersMade, 0);
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].title, QStringLiteral("XML Error"));
    EXPECT_EQ(waits[0].text, QStringLiteral("The file is not an XML collection."));
    EXPECT_TRUE(waits[0].sheet);
    // The tree is reloaded after a failed count too, although nothing was imported.
    EXPECT_EQ(importWindowCalls(), QStringList({QStringLiteral("reloadOutlineViewAtOnce")}));
}

TEST_F(CBXMLImportProgressTest, CancelWhileCountingEndsTheSheetAtOnceAndTheCounterStopsAtItsPoll)
{
    defineDoubles();
    std::atomic<bool> stopped{false};
    std::atomic<bool> counting{false};
    script().count = [&](CBXMLImportItemsCounterDelegate* delegate) {
        // Tells the test that the thread is running, so that Cancel arrives during a count and not
        // before it.
        counting = true;
        // Polls as a counter does, until told to stop.
        while (!delegate->shouldCancelXMLCounter())
            std::this_thread::yield();
        stopped = true;
    };
    document->importXMLFromFile(QStringLiteral("/tmp/albums.xml"), QString());
    CBXMLImportProgressSheet* sheet = document->progressWindow();
    ASSERT_TRUE(sheet);
    processEventsUntil([&] { return counting.load(); });
    EXPECT_FALSE(document->shouldCancelXMLCounter());

    sheet->cancelButton()->click();
    // No event loop turn lies between the click and this check: Cancel ends the sheet by itself,
    // without waiting for the counter.
    EXPECT_EQ(document->progressWindow(), nullptr);
    EXPECT_TRUE(document->shouldCancelXMLCounter());
    EXPECT_TRUE(document->shouldCancelXMLImport());
    processEventsUntil([&] { return stopped.load(); });
    // The counter's thread has left its loop; whatever it had queued for the main thread runs
    // here, before the test claims that no importer was started.
    drainCallsFromOtherThreads();
    EXPECT_EQ(script().importersMade, 0);
    EXPECT_TRUE(CBModalRunner::shared().waits().isEmpty());
}

TEST_F(CBXMLImportProgressTest, ACountFinishingJustAfterCancelStartsNothing)
{
    defineDoubles();
    std::latch cancelled(1);
    std::atomic<bool> answered{false};
    script().count = [&](CBXMLImportItemsCounterDelegate* delegate) {
        // The count is done, but its answer is held until the person has pressed Cancel.
        cancelled.wait();
        delegate->XMLItemCountDone(12);
        // Set after the answer was sent, so the marker that drainCallsFromOtherThreads queues
        // comes behind it.
        answered = true;
    };
    document->importXMLFromFile(QStringLiteral("/tmp/albums.xml"), QString());
    // Calls the handler of the button directly; the click itself is covered by the test above.
    document->XMLProgressCancelClicked();
    cancelled.count_down();
    processEventsUntil([&] { return answered.load(); });
    drainCallsFromOtherThreads();

    EXPECT_EQ(script().importersMade, 0);
    EXPECT_EQ(document->progressWindow(), nullptr);
}

TEST_F(CBXMLImportProgressTest, AnImporterErrorAfterSomeItemsEndsTheSheetReloadsTheTreeAndTellsTheMessage)
{
    defineDoubles();
    script().count = [](CBXMLImportItemsCounterDelegate* delegate) { delegate->XMLItemCountDone(3); };
    script().import = [](CBXMLImportDelegate* delegate, int count) {
        // With a count of 3 this sends albums 1 and 2, at about 33.3 and 66.7 percent, and the
        // error takes the place of the third. These records leave out the indeterminate key.
        for (int i = 1; i < count; ++i)
            delegate->updateXMLImportProgress({{QStringLiteral("progress"), 100.0 * i / count},
                                               {QStringLiteral("message"), QStringLiteral("Album %1").arg(i)}});
        delegate->XMLImportErrorEncountered(QStringLiteral("Album 3: no title"));
    };
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    document->importXMLFromFile(QStringLiteral("/tmp/albums.xml"), QString());
    processEventsUntil([] { return script().importersMade == 1; });
    processEventsUntil([this] { return document->progressWindow() == nullptr; });
    CBModalRunner::shared().deliverPendingSheets();

    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].title, QStringLiteral("XML Error"));
    EXPECT_EQ(waits[0].text, QStringLiteral("Album 3: no title"));
    // The items imported before the error must appear, hence the reload.
    EXPECT_EQ(importWindowCalls(), QStringList({QStringLiteral("reloadOutlineViewAtOnce")}));
}

TEST_F(CBXMLImportProgressTest, ASecondImportDropsTheFirstAndItsLateAnswersChangeNothing)
{
    defineDoubles();
    std::latch release(1);
    script().count = [&](CBXMLImportItemsCounterDelegate* delegate) {
        release.wait();
        delegate->XMLItemCountDone(7);
    };
    document->importXMLFromFile(QStringLiteral("/tmp/first.xml"), QString());
    // The first counter still waits: dropping it must let it finish, not hang.
    std::thread releaser([&] { release.count_down(); });
    // The second counter never answers. An importer could then only come from the first counter's
    // late 7, and the second sheet stays up to be checked.
    script().count = [](CBXMLImportItemsCounterDelegate*) {};
    // Dropping the first counter joins its thread here, on the main thread, which is why the latch
    // is released from another one.
    document->importXMLFromFile(QStringLiteral("/tmp/second.xml"), QString());
    releaser.join();
    drainCallsFromOtherThreads();

    EXPECT_NE(document->progressWindow(), nullptr);
    EXPECT_EQ(script().countersMade, 2);
    EXPECT_EQ(script().importersMade, 0);
}
