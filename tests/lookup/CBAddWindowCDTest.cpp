// CD reading in the add window, on the program's libcdio reader with the drive pointed at a
// CUE/BIN image: a disc coming into a drive stands for a volume being mounted, leaving it for one
// being unmounted. The watcher's probe and ejector are the test's; it is polled by hand.

#include "CBDiscImage.h"
#include "CBLookupFixture.h"
#include "CBSupportFolderScope.h"

#include "foundation/CBPreferenceKeys.h"
#include "lookup/CBAddAutomaticallyMusic.h"
#include "lookup/CBDiscWatcher.h"
#include "lookup/CBMusicSearchController.h"
#include "lookup/CBSearchMusic.h"
#include "model/CDDBUtils.h"
#include "shell/CBCDReader.h"

#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// The program's reader, counted.
class CBCountingReader : public CBCDReader
{
public:
    QString readTOC(const QString& device) override
    {
        ++reads;
        return real ? real->readTOC(device) : QString();
    }
    QString lastDriveWithDisc() override { return real ? real->lastDriveWithDisc() : QString(); }

    CBCDReader* real = nullptr;
    int reads = 0;
};

// Three tracks of 264, 266 and 266 s.
const QString kDiscTOC = QStringLiteral("150 19950 39900 59850");

} // namespace

class CBAddWindowCDTest : public CBLookupFixture
{
public:
    // Queues are saved to and read from a folder of the test's own.
    CBSupportFolderScope supportFolder;

    // The cases' steps work the fixture as a person would.
    void SetUp() override
    {
        CBLookupFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        image = CBDiscImage::write(folder.path(), QStringLiteral("disc"), kDiscTOC);
        ASSERT_FALSE(image.isEmpty());
        reader.real = CBCDReader::installed();
        CBCDReader::install(&reader);
        makeWindow();
    }
    void TearDown() override
    {
        window.reset();
        CBCDReader::install(reader.real);
        CBLookupFixture::TearDown();
    }

    // A fresh window whose watcher sees `drives` and ejects into `ejected`, in single mode (a
    // lookup starts at once and becomes the controller's search).
    void makeWindow()
    {
        window.reset();
        std::unique_ptr<CBWindowController> made = CBWindowController::modalWindowWithSubClass(QStringLiteral("CBAddAutomaticallyMusic"));
        window.reset(dynamic_cast<CBAddAutomaticallyMusic*>(made.release()));
        ASSERT_TRUE(window);
        CBDiscWatcher& watcher = window->discWatcher();
        watcher.stop();
        watcher.setProbe([this] { return drives; });
        watcher.setEjector([this](const QString& device) {
            ejected.append(device);
            return true;
        });
        window->window();
        window->searchController()->hideQueue();
        drives.clear();
        ejected.clear();
        reader.reads = 0;
    }
    // Puts the disc in (or takes it out) and lets the watcher look.
    void insertDisc()
    {
        drives = {image};
        window->discWatcher().poll();
    }
    void removeDisc()
    {
        drives.clear();
        window->discWatcher().poll();
    }
    // The TOC of the lookup the controller ran last, or a note that none ran.
    QString lookedUpTOC() const
    {
        auto* search = dynamic_cast<CBSearchMusic*>(window->searchController()->theSearch());
        return search ? search->TOC() : QStringLiteral("(no lookup)");
    }

    QTemporaryDir folder;
    QString image;
    CBCountingReader reader;
    QStringList drives;
    QStringList ejected;
    std::unique_ptr<CBAddAutomaticallyMusic> window;
};

TEST_F(CBAddWindowCDTest, ADiscIsReadLookedUpAndEjectedAsTheSettingsAndButtonsSay)
{
    const QString hex = CDDBUtils::hexCDDBIDFromTOC(kDiscTOC);
    using Step = std::function<void(CBAddWindowCDTest&)>;
    const Step firstLookThenInsert = [](CBAddWindowCDTest& t) {
        t.window->discWatcher().poll();
        t.insertDisc();
    };
    const Step alreadyInTheDrive = [](CBAddWindowCDTest& t) {
        t.drives = {t.image};
        t.window->checkForScanning();
    };
    struct Case
    {
        const char* what;
        int autoScan;
        Step act;
        int reads;
        bool lookup;
        bool eject;
    } const cases[] = {
        {"inserted, automatic scan on", 1, firstLookThenInsert, 1, true, true},
        {"inserted, automatic scan off", 0, firstLookThenInsert, 0, false, false},
        {"inserted, off, then Read CD", 0,
         [&](CBAddWindowCDTest& t) {
             firstLookThenInsert(t);
             t.window->scanCD();
         },
         1, true, false},
        {"in the drive when the add command opens the window, on", 1, alreadyInTheDrive, 1, true, true},
        {"in the drive when the add command opens the window, off", 0, alreadyInTheDrive, 0, false, false},
        {"in the drive before the window: no mount notice", 1,
         [](CBAddWindowCDTest& t) {
             t.drives = {t.image};
             t.window->discWatcher().poll();
             t.window->discWatcher().poll();
         },
         0, false, false},
        {"Read CD twice reads the drive once", 0,
         [](CBAddWindowCDTest& t) {
             t.drives = {t.image};
             t.window->scanCD();
             // A second press while the lookup runs would cancel it.
             processEventsUntil([&] { return !t.window->searchController()->isSearching(); });
             t.window->searchController()->setTheSearch(nullptr);
             t.window->scanCD();
         },
         1, true, false},
        {"Read CD without a disc", 0, [](CBAddWindowCDTest& t) { t.window->scanCD(); }, 0, false, false},
        {"a disc that is no audio CD", 1,
         [](CBAddWindowCDTest& t) {
             t.window->discWatcher().poll();
             t.drives = {t.folder.filePath(QStringLiteral("disc.bin"))};
             t.window->discWatcher().poll();
         },
         1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeWindow();
        CBUserDefaults::standardUserDefaults().setObject(c.autoScan, kPreferencesAutoScan);
        c.act(*this);
        EXPECT_EQ(reader.reads, c.reads);
        EXPECT_EQ(lookedUpTOC(), c.lookup ? kDiscTOC : QStringLiteral("(no lookup)"));
        EXPECT_EQ(window->hexCddbIDField->text(), c.lookup ? hex : QString());
        EXPECT_EQ(window->hexID(), c.lookup ? hex : QString());
        EXPECT_EQ(window->currentTOC(), c.lookup ? kDiscTOC : QString());
        EXPECT_EQ(ejected, c.eject ? QStringList{image} : QStringList());
        // A lookup takes the TOC with it.
        EXPECT_EQ(window->TOC(), QString());
    }
}

TEST_F(CBAddWindowCDTest, ReadingIntoTheSelectedSearchFillsItWithoutALookup)
{
    CBMusicSearchController* controller = window->searchController();
    controller->showQueue();
    controller->addSearch(QString(), QStringLiteral("5099902894126"), QString(), QString(), QString());
    ASSERT_EQ(controller->searchQueueCount(), 1);
    auto* queued = dynamic_cast<CBSearchMusic*>(controller->queuedSearches().value(0));
    ASSERT_TRUE(queued);
    controller->selectSearch(queued);
    ASSERT_EQ(controller->selectedSearch(), queued);

    // No disc yet: the wish waits for the next read, also an automatic one.
    window->scanCDForCurrentSearch();
    EXPECT_TRUE(window->tocForSelectedSearch());
    EXPECT_EQ(queued->TOC(), QString());
    CBUserDefaults::standardUserDefaults().setObject(1, kPreferencesAutoScan);
    window->discWatcher().poll();
    insertDisc();
    EXPECT_FALSE(window->tocForSelectedSearch());
    EXPECT_EQ(queued->TOC(), kDiscTOC);
    EXPECT_EQ(queued->hexID(), CDDBUtils::hexCDDBIDFromTOC(kDiscTOC));
    EXPECT_EQ(controller->searchQueueCount(), 1);
    EXPECT_FALSE(queued->isSearching());
    EXPECT_EQ(window->hexCddbIDField->text(), QString());
    EXPECT_EQ(ejected, QStringList{image});
}

TEST_F(CBAddWindowCDTest, OnlyTheDiscReadLastIsForgottenWhenItLeaves)
{
    CBUserDefaults::standardUserDefaults().setObject(0, kPreferencesAutoScan);
    const QString other = CBDiscImage::write(folder.path(), QStringLiteral("other"), QStringLiteral("150 30000"));
    window->discWatcher().poll();
    drives = {other, image};
    window->discWatcher().poll();
    window->checkVolumePath(image);
    ASSERT_EQ(window->currentTOC(), kDiscTOC);
    EXPECT_EQ(window->currentVolume(), QStringLiteral("disc.cue"));
    EXPECT_EQ(window->currentVolumePath(), image);

    drives = {image};
    window->discWatcher().poll();
    EXPECT_EQ(window->currentTOC(), kDiscTOC);
    removeDisc();
    EXPECT_EQ(window->currentTOC(), QString());
    EXPECT_EQ(window->currentVolume(), QString());
    EXPECT_EQ(window->currentVolumePath(), QString());
    // Nothing recorded: Eject has nothing to eject.
    window->ejectCD();
    EXPECT_EQ(ejected, QStringList());

    // An unreadable path leaves the last disc's values alone.
    window->checkVolumePath(image);
    window->checkVolumePath(folder.filePath(QStringLiteral("missing.cue")));
    window->checkVolumePath(QString());
    EXPECT_EQ(window->currentVolumePath(), image);
}

TEST_F(CBAddWindowCDTest, TheDiscIDIsEightHexadecimalDigitsOrNothing)
{
    QStringList heard;
    const int token = window->addObserver(QStringLiteral("hexID"), [&](CBObject*, const QString&) {
        heard.append(window->hexID());
    });
    window->setCurrentID(0x1a2b);
    window->setCurrentID(0xdeadbeef);
    window->setCurrentID(0);
    window->removeObserver(token);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("00001a2b"), QStringLiteral("deadbeef"), QString()}));
    EXPECT_EQ(window->valueForKey(QStringLiteral("hexID")).toString(), QString());
    EXPECT_TRUE(window->valueForKey(QStringLiteral("scan")).toBool());
}
