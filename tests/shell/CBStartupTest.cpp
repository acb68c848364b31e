// The application's launch on a home of its own, its windows while no collection window is up,
// the flag pictures of country values, and the ordered shut-down.

#include "CBBackupFixture.h"
#include "CBSmallFileSystem.h"
#include "CBWarningCatcher.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBImageStorage.h"
#include "foundation/CBLookupItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "formats/CBXMLImport.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationTermination.h"
#include "shell/CBWindowController.h"
#include "platform/CBMainThread.h"
#include "store/CBPredicate.h"
#include "store/CBStoreSQLite.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

const QString kFirstCollection = QStringLiteral("/Stashworks/Music Archivist/MyCollection.qdbx");

// A second run of the program: a delegate of its own, made and launched as the program does it.
class Launched
{
public:
    explicit Launched(std::unique_ptr<CBMusicApplicationDelegate> made = std::make_unique<CBMusicApplicationDelegate>())
        : delegate(std::move(made))
    {
        delegate->init();
        delegate->awakeFromNib();
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // The launch ends with the small window shown, or kept away by the collection's window.
        processEventsUntil([this] {
            QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
            return delegate->noCollectionWindow() != nullptr || (mainWindow && mainWindow->isVisible());
        });
        if (CBDocument* document = CBApplication::sharedApplication()->mainWindowDocument())
            processEventsUntil([document] { return document->hasFinishedOpening(); });
    }
    // Ends as the program does: the shut-down, then the delegate goes.
    ~Launched() { delegate->applicationWillTerminate(); }
    std::unique_ptr<CBMusicApplicationDelegate> delegate;
};

class CBStartupTest : public CBBackupFixture
{
protected:
    void TearDown() override
    {
        CBApplicationDelegate::setModifierQueryForTesting({});
        CBApplicationDelegate::setTerminateHandlerForTesting({});
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setDesktopFolderOverride(QString());
        CBBackupFixture::TearDown();
    }

    static CBDocument* openCollection() { return CBApplication::sharedApplication()->mainWindowDocument(); }
    static QString documents() { return CBEmptyHome::documents(); }

    static QStringList documentsEntries()
    {
        QStringList entries = QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        entries.sort();
        return entries;
    }

    void expectTheLastCollectionStaysUnopened(const QString& package, const QString& cause);
};

} // namespace

// On an empty home the first collection is made under Documents in the program's folder, with
// every folder above it; a later start without a collection to reopen takes the first free
// numbered name directly in Documents. The small window names the collection.
TEST_F(CBStartupTest, TheFirstCollectionGoesUnderDocumentsThenNumberedNamesFollow)
{
    ASSERT_FALSE(QFileInfo::exists(documents()));
    const QString expected[] = {documents() + kFirstCollection, documents() + QStringLiteral("/MyCollection1.qdbx"),
                                documents() + QStringLiteral("/MyCollection2.qdbx")};
    for (const QString& package : expected) {
        SCOPED_TRACE(str(package));
        defaults().removeObjectForKey(kPreferencesLastOpenFileURL);
        Launched run;
        CBDocument* document = openCollection();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->filePath(), package);
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Music_data")).isFile());
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Images")).isDir());
        // On disk already: a program that is killed reopens it all the same.
        const std::optional<QVariant> stored = CBPropertyList::readFile(defaults().filePath());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->toMap().value(kPreferencesLastOpenFileURL), QVariant(QUrl::fromLocalFile(package).toString()));
        EXPECT_TRUE(stored->toMap().value(QStringLiteral("kCheckForOldBackCoverSettingsDone")).toBool());
        EXPECT_EQ(defaults().integerForKey(kConnectRevisionNumber), 1);
        EXPECT_FALSE(run.delegate->isLoadingPanelVisible());
        // The collection's main window is up; the small window shows once it closes.
        QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
        ASSERT_TRUE(mainWindow);
        EXPECT_TRUE(mainWindow->isVisible());
        EXPECT_TRUE(!run.delegate->noCollectionWindow() || !run.delegate->noCollectionWindow()->isVisible());
        mainWindow->hide();
        run.delegate->lastWindowDidClose();
        QWidget* small = run.delegate->noCollectionWindow();
        ASSERT_TRUE(small);
        EXPECT_TRUE(small->isVisible());
        EXPECT_TRUE(small->findChild<QLabel*>(QStringLiteral("collection"))->text().contains(QDir::toNativeSeparators(package)));
    }
    EXPECT_EQ(documentsEntries(), (QStringList{QStringLiteral("MyCollection1.qdbx"), QStringLiteral("MyCollection2.qdbx"),
                                               QStringLiteral("Stashworks")}));
}

// The collection open when the program quit opens again at the next start; nothing new is made.
TEST_F(CBStartupTest, TheLastCollectionOpensAgain)
{
    {
        Launched first;
        ASSERT_TRUE(openCollection());
        CBItem::newObjectWithEntityName(QStringLiteral("Album"), openCollection()->managedObjectContext())
            ->setValueForKey(QStringLiteral("Kept"), QStringLiteral("Title"));
    }
    EXPECT_FALSE(openCollection());
    Launched second;
    CBDocument* document = openCollection();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->filePath(), QString(documents() + kFirstCollection));
    ASSERT_EQ(document->allRootObjects().size(), 1);
    EXPECT_EQ(document->allRootObjects().first()->Title(), QStringLiteral("Kept"));
    EXPECT_EQ(documentsEntries(), QStringList{QStringLiteral("Stashworks")});
}

// A last collection that does not open is told with what failed, and it stays the collection to
// open: no new collection is made in its place (the next start would open that one instead). The
// package and a file outside it are left byte for byte; the small window offers New and Open.
void CBStartupTest::expectTheLastCollectionStaysUnopened(const QString& package, const QString& cause)
{
    const QString lastURL = QUrl::fromLocalFile(package).toString();
    defaults().setObject(lastURL, kPreferencesLastOpenFileURL);
    ASSERT_TRUE(defaults().synchronize());
    const QString decoy = path(QStringLiteral("decoy.txt"));
    writeFile(decoy, "beside the package");
    const QMap<QString, QByteArray> before = snapshot(package);
    CBModalRunner::shared().setScripted(true);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    {
        Launched run;
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_EQ(waits.size(), 1);
        EXPECT_EQ(waits[0].title, QStringLiteral("The collection \"%1\" could not be opened.").arg(package));
        EXPECT_TRUE(waits[0].text.contains(cause)) << str(waits[0].text);
        if (!cause.contains(QStringLiteral("is not a collection store")))
            EXPECT_FALSE(waits[0].text.contains(QStringLiteral("is not a collection store"))) << str(waits[0].text);
        EXPECT_FALSE(openCollection());
        ASSERT_TRUE(run.delegate->noCollectionWindow());
        EXPECT_EQ(run.delegate->noCollectionWindow()->findChild<QLabel*>(QStringLiteral("collection"))->text(),
                  QStringLiteral("No collection is open."));
    }
    EXPECT_TRUE(documentsEntries().isEmpty()) << str(documentsEntries().join(u' '));
    EXPECT_EQ(defaults().stringForKey(kPreferencesLastOpenFileURL), lastURL);
    const std::optional<QVariant> stored = CBPropertyList::readFile(defaults().filePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toMap().value(kPreferencesLastOpenFileURL), QVariant(lastURL));
    EXPECT_EQ(snapshot(package), before);
    EXPECT_EQ(readBytes(decoy), QByteArray("beside the package"));
}

TEST_F(CBStartupTest, ALastCollectionThatDoesNotOpenIsToldAndStaysTheLastOne)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& package)> damage;
        QString cause;
    };
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"gone", [](const QString& package) { QDir(package).removeRecursively(); },
         QStringLiteral("There is no collection folder at")},
        {"no store", [](const QString& package) { QFile::remove(package + QStringLiteral("/Music_data")); },
         QStringLiteral("holds no collection store (Music_data)")},
        {"not a store", [](const QString& package) { writeFile(package + QStringLiteral("/Music_data"), "some text"); },
         QStringLiteral("is not a collection store (it is not an SQLite database)")},
        // Root writes anywhere: its read-only case is a read-only file system (below).
        {"read-only package",
         [root](const QString& package) {
             if (!root)
                 QFile::setPermissions(package, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         root ? QString() : QStringLiteral("The program may not write to")},
    };
    for (const Case& c : cases) {
        if (c.cause.isEmpty())
            continue;
        SCOPED_TRACE(c.name);
        const QString package = makePackage(QString::fromLatin1(c.name) + QStringLiteral(".qdbx"));
        c.damage(package);
        expectTheLastCollectionStaysUnopened(package, c.cause);
        QFile::setPermissions(package, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The same on a disk that is really full, and on one that is read-only: a small file system in a
// child process of its own (needs root, skipped otherwise).
TEST_F(CBStartupTest, ALastCollectionOnAFullOrReadOnlyDiskIsToldSo)
{
    CB_RUN_ON_SMALL_FILE_SYSTEM(path(QStringLiteral("small")), "size=8m");
    const QString mounted = CBSmallFileSystem::mountedFolder();
    struct Case
    {
        const char* name;
        std::function<QString(const QString& package)> damage; // empty, or why it failed
        QString cause;
    };
    const Case cases[] = {
        {"full disk",
         [mounted](const QString&) { return CBSmallFileSystem::fill(mounted) ? QString() : QStringLiteral("not filled"); },
         QStringLiteral("There is no space left on the disk of")},
        {"read-only disk", [mounted](const QString&) { return CBSmallFileSystem::remountReadOnly(mounted); },
         QStringLiteral("The program may not write to")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = mounted + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".qdbx");
        ASSERT_TRUE(CBSmallFileSystem::copyFolder(makePackage(QString::fromLatin1(c.name) + QStringLiteral(".qdbx")), package));
        const QString failed = c.damage(package);
        ASSERT_TRUE(failed.isEmpty()) << str(failed);
        expectTheLastCollectionStaysUnopened(package, c.cause);
        QFile::remove(mounted + QStringLiteral("/filler"));
    }
}

// User settings too large to read are told, and the program starts with the standard ones, which
// take the file's place when they are saved.
TEST_F(CBStartupTest, UserSettingsAboveTheCapAreToldAndTheProgramStarts)
{
    const QString file = defaults().filePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QFile huge(file);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(200) << 20));
    }
    CBUserDefaults::resetStandardUserDefaults(file);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    {
        Launched run;
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_EQ(waits.size(), 1);
        EXPECT_EQ(waits[0].title, QStringLiteral("Your settings could not be read."));
        EXPECT_TRUE(waits[0].text.contains(QStringLiteral("too large (200.0 MiB"))) << str(waits[0].text);
        ASSERT_TRUE(openCollection());
        EXPECT_EQ(openCollection()->filePath(), QString(documents() + kFirstCollection));
    }
    EXPECT_LT(QFileInfo(file).size(), 1 << 20);
    EXPECT_TRUE(CBPropertyList::readFile(file).has_value());
}

// Settings that are not XML name no last collection: the start makes a new one as on a first
// start, and the alert says where the collection used until now is, so it can be opened again.
TEST_F(CBStartupTest, SettingsThatAreNotXMLAreToldWithTheFolderOfTheCollections)
{
    {
        Launched first;
        ASSERT_TRUE(openCollection());
        CBItem::newObjectWithEntityName(QStringLiteral("Album"), openCollection()->managedObjectContext())
            ->setValueForKey(QStringLiteral("Kept"), QStringLiteral("Title"));
    }
    const QString used = documents() + kFirstCollection;
    const QMap<QString, QByteArray> before = snapshot(used);
    const QString file = defaults().filePath();
    writeFile(file, "{ \"this\": \"is not a property list\" }");
    CBUserDefaults::resetStandardUserDefaults(file);
    ASSERT_FALSE(defaults().readError().isEmpty());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    {
        Launched run;
        const QList<CBModalWait> waits = CBModalRunner::shared().waits();
        ASSERT_EQ(waits.size(), 1);
        EXPECT_EQ(waits[0].title, QStringLiteral("Your settings could not be read."));
        const QString made = documents() + QStringLiteral("/MyCollection1.qdbx");
        for (const QString& part :
             {QStringLiteral("starts with its standard settings"),
              QStringLiteral("Your collections are as they were, in the folder \"%1\" (MyCollection.qdbx)")
                  .arg(documents() + QStringLiteral("/Stashworks/Music Archivist")),
              QStringLiteral("open yours with File > Open."), QStringLiteral("the new collection \"%1\" is open.").arg(made)})
            EXPECT_TRUE(waits[0].text.contains(part)) << str(part) << "\n" << str(waits[0].text);
        EXPECT_FALSE(waits[0].text.contains(QStringLiteral(".."))) << str(waits[0].text);
        ASSERT_TRUE(openCollection());
        EXPECT_EQ(openCollection()->filePath(), made);
    }
    EXPECT_EQ(snapshot(used), before);
}

// A first collection that cannot be written is told, with the path and the reason.
TEST_F(CBStartupTest, AFirstCollectionThatCannotBeWrittenIsTold)
{
    // Documents is a file: no folder can be made below it.
    writeFile(documents(), "not a folder");
    defaults().removeObjectForKey(kPreferencesLastOpenFileURL);
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    Launched run;
    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].title, QStringLiteral("The collection \"%1\" could not be created.").arg(documents() + kFirstCollection));
    EXPECT_FALSE(openCollection());
    ASSERT_TRUE(run.delegate->noCollectionWindow());
    EXPECT_EQ(run.delegate->noCollectionWindow()->findChild<QLabel*>(QStringLiteral("collection"))->text(),
              QStringLiteral("No collection is open."));
}

// The one-time settings migrations run at the first start only: later starts change nothing, also
// when the old settings change meanwhile. The back-cover setting maps 0 → 1, 1 → 2, anything
// else → 0; the add settings are copied to the update settings only where set.
TEST_F(CBStartupTest, TheSettingsMigrationsRunOnce)
{
    struct Case
    {
        const char* name;
        QVariant backCover; // nil: unset
        qlonglong migrated;
    };
    const Case cases[] = {{"unset", QVariant(), 1}, {"0", 0, 1}, {"1", 1, 2}, {"2", 2, 0}, {"7", 7, 0}};
    const QString backCover = QStringLiteral("kSearchPreferencesDownloadBackCover");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {"kCheckForOldAddUpdateSettingsDone", "kCheckForOldBackCoverSettingsDone",
                                "kPreferencesLayoutSizesDeleted", "kSearchPreferencesUpdateFrontCover",
                                "kSearchPreferencesUpdateBackdrop", "kSearchPreferencesDownloadTrailerLinks",
                                "kSearchPreferencesUpdateTrailerLinks"})
            defaults().removeObjectForKey(QString::fromLatin1(key));
        defaults().setObject(c.backCover, backCover);
        defaults().setObject(3, QStringLiteral("kSearchPreferencesDownloadFrontCover"));
        defaults().setObject(true, QStringLiteral("kSearchPreferencesIncludeTrailerLinks"));
        {
            Launched first;
        }
        EXPECT_EQ(defaults().objectForKey(backCover), QVariant(c.migrated));
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("kSearchPreferencesUpdateFrontCover")), QVariant(qlonglong(3)));
        EXPECT_TRUE(CBIsNil(defaults().objectForKey(QStringLiteral("kSearchPreferencesUpdateBackdrop"))));
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("kSearchPreferencesDownloadTrailerLinks")), QVariant(qlonglong(1)));
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("kSearchPreferencesUpdateTrailerLinks")), QVariant(qlonglong(1)));
        EXPECT_TRUE(defaults().boolForKey(QStringLiteral("kPreferencesLayoutSizesDeleted")));

        defaults().setObject(5, QStringLiteral("kSearchPreferencesDownloadFrontCover"));
        {
            Launched again;
        }
        EXPECT_EQ(defaults().objectForKey(backCover), QVariant(c.migrated));
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("kSearchPreferencesUpdateFrontCover")), QVariant(qlonglong(3)));
    }
}

// The debug log starts for exactly Shift and Alt held at launch; the bundle's defaults are
// registered, among them the days backups are kept.
TEST_F(CBStartupTest, TheDebugLogStartsOnlyForShiftAndAltAndTheDefaultsAreRegistered)
{
    QTemporaryDir desktop;
    CBDebugger::setDesktopFolderOverride(desktop.path());
    defaults().removeObjectForKey(kPreferencesAutomaticallyBackup);
    const struct
    {
        const char* name;
        Qt::KeyboardModifiers held;
        bool on;
    } cases[] = {
        {"none", Qt::NoModifier, false},
        {"Shift", Qt::ShiftModifier, false},
        {"Shift and Alt", Qt::ShiftModifier | Qt::AltModifier, true},
        {"Shift, Alt and Control", Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, false},
        {"Shift, Alt and Meta", Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBDebugger::enableDebugger(false);
        CBApplicationDelegate::setModifierQueryForTesting([held = c.held] { return held; });
        delegate.applicationWillFinishLaunching();
        EXPECT_EQ(CBDebugger::isDebuggerEnabled(), c.on);
    }
    EXPECT_EQ(defaults().objectForKey(kPreferencesBackupDays), QVariant(qlonglong(30)));
    EXPECT_TRUE(defaults().boolForKey(kPreferencesAutomaticallyBackup));
}

namespace {

// A product whose own launch steps hold a modal wait long enough for the continuation's timer to
// fire inside it (a later timer fires after an earlier one).
class SlowProductDelegate : public CBMusicApplicationDelegate
{
public:
    bool sawCollectionDuringProductSteps = true;

protected:
    void applicationDidFinishLaunchingProduct() override
    {
        bool later = false;
        CBPerformAfterDelay([&later] { later = true; }, 0.3);
        QEventLoop loop;
        while (!later)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        sawCollectionDuringProductSteps = CBApplication::sharedApplication()->mainWindowDocument() != nullptr
                                          || noCollectionWindow() != nullptr;
        CBMusicApplicationDelegate::applicationDidFinishLaunchingProduct();
    }
};

} // namespace

// The continuation waits for the product's launch steps, also when its timer fires inside one of
// their modal waits; the loading panel is up until it has run.
TEST_F(CBStartupTest, TheContinuationWaitsForTheProductsLaunchSteps)
{
    // Collection files of the previous generation: the product asks about them.
    writeFile(supportFolder() + QStringLiteral("/Old.qdb"), "old");
    CBModalRunner::shared().answerAlert(CBAlertSecondButtonReturn);
    auto made = std::make_unique<SlowProductDelegate>();
    SlowProductDelegate* slow = made.get();
    Launched run(std::move(made));
    EXPECT_FALSE(slow->sawCollectionDuringProductSteps);
    ASSERT_EQ(CBModalRunner::shared().waits().size(), 1);
    EXPECT_EQ(CBModalRunner::shared().waits()[0].title, QStringLiteral("Upgrading From Old Version"));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("kCheckForOldDbDone")));
    ASSERT_TRUE(openCollection());
    EXPECT_FALSE(run.delegate->isLoadingPanelVisible());
}

// The loading panel says what is going on: loading, or updating to the program's version.
TEST_F(CBStartupTest, TheLoadingPanelShowsItsTwoTexts)
{
    delegate.showLoadingPanel(true);
    EXPECT_TRUE(delegate.isLoadingPanelVisible());
    EXPECT_EQ(delegate.loadingText(), QStringLiteral("Updating collection to the latest version. This could take a few "
                                                     "minutes. Please do not quit the program."));
    delegate.showLoadingPanel(false);
    EXPECT_EQ(delegate.loadingText(), QStringLiteral("Loading collection. This could take a few minutes. Please do not "
                                                     "quit the program."));
    delegate.setLoadingText(QStringLiteral("Almost there"));
    EXPECT_EQ(delegate.loadingText(), QStringLiteral("Almost there"));
    delegate.hideLoadingPanel();
    EXPECT_FALSE(delegate.isLoadingPanelVisible());
}

// With no collection window up the small window offers New, Open and Quit; closing it quits, and
// it comes back when the last window closes, unless the program is quitting.
TEST_F(CBStartupTest, TheSmallWindowOffersNewOpenAndQuit)
{
    int quits = 0;
    CBApplicationDelegate::setTerminateHandlerForTesting([&quits] { ++quits; });
    Launched run;
    CBApplicationDelegate& launched = *run.delegate;
    // The collection's main window is up: closing it brings the small window.
    ASSERT_TRUE(CBApplication::sharedApplication()->mainWindow());
    CBApplication::sharedApplication()->mainWindow()->hide();
    launched.lastWindowDidClose();
    QWidget* small = launched.noCollectionWindow();
    ASSERT_TRUE(small);
    auto label = [small] { return small->findChild<QLabel*>(QStringLiteral("collection"))->text(); };

    const QString fresh = path(QStringLiteral("Fresh"));
    CBModalRunner::shared().answerPanel({fresh});
    small->findChild<QPushButton*>(QStringLiteral("new"))->click();
    ASSERT_TRUE(openCollection());
    EXPECT_EQ(openCollection()->filePath(), QString(fresh + QStringLiteral(".qdbx")));
    EXPECT_TRUE(label().contains(QDir::toNativeSeparators(fresh + QStringLiteral(".qdbx"))));

    CBModalRunner::shared().answerPanel({documents() + kFirstCollection});
    small->findChild<QPushButton*>(QStringLiteral("open"))->click();
    ASSERT_TRUE(openCollection());
    EXPECT_EQ(openCollection()->filePath(), QString(documents() + kFirstCollection));
    EXPECT_EQ(controller().documents().size(), 1);

    const QString notACollection = path(QStringLiteral("Nothing.qdbx"));
    CBModalRunner::shared().answerPanel({notACollection});
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    small->findChild<QPushButton*>(QStringLiteral("open"))->click();
    EXPECT_EQ(CBModalRunner::shared().waits().last().title,
              QStringLiteral("The collection \"%1\" could not be opened.").arg(notACollection));
    EXPECT_EQ(openCollection()->filePath(), QString(documents() + kFirstCollection));

    // A collection window up hides it; its closing brings the small window back.
    QWidget mainWindow;
    mainWindow.show();
    CBApplication::sharedApplication()->setMainWindow(&mainWindow);
    launched.showNoCollectionWindow();
    EXPECT_FALSE(small->isVisible());
    mainWindow.hide();
    launched.lastWindowDidClose();
    EXPECT_TRUE(small->isVisible());
    CBApplication::sharedApplication()->setMainWindow(nullptr);

    small->findChild<QPushButton*>(QStringLiteral("quit"))->click();
    EXPECT_EQ(quits, 1);
    small->close();
    EXPECT_EQ(quits, 2);
    // Quitting, the last window closing brings nothing back.
    small->hide();
    launched.lastWindowDidClose();
    EXPECT_FALSE(small->isVisible());
}

// Started, the collection's window has the keyboard (its shortcuts work before any click); closed
// (File > Close), the small window that comes says no collection is open, not the one just closed.
TEST_F(CBStartupTest, TheWindowHasTheKeyboardAtStartAndTheSmallWindowFollowsAClose)
{
    Launched run;
    QWidget* mainWindow = CBApplication::sharedApplication()->mainWindow();
    ASSERT_TRUE(mainWindow && mainWindow->isVisible());
    EXPECT_TRUE(processEventsUntil([mainWindow] { return QApplication::activeWindow() == mainWindow; }));
    EXPECT_TRUE(mainWindow->focusWidget());

    // The desktop tells of the last window closing as that window goes, inside the close.
    QObject::connect(mainWindow, &QObject::destroyed, [&run] { run.delegate->lastWindowDidClose(); });
    run.delegate->closeMainWindowDocument(nullptr);
    EXPECT_FALSE(openCollection());
    ASSERT_TRUE(run.delegate->noCollectionWindow());
    EXPECT_TRUE(run.delegate->noCollectionWindow()->isVisible());
    EXPECT_EQ(run.delegate->noCollectionWindow()->findChild<QLabel*>(QStringLiteral("collection"))->text(),
              QStringLiteral("No collection is open."));
}

// Quitting saves the last edit, writes the collection's preferences and stores the field labels,
// then closes the collection.
TEST_F(CBStartupTest, QuittingSavesTheEditThePreferencesAndTheFieldLabels)
{
    auto run = std::make_unique<Launched>();
    CBDocument* document = openCollection();
    ASSERT_TRUE(document);
    const QString package = document->filePath();
    CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext())
        ->setValueForKey(QStringLiteral("The last edit"), QStringLiteral("Title"));
    document->setPreference(QStringLiteral("set before quitting"), QStringLiteral("kPreferencesSomething"));
    run->delegate->setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Name of the album"));

    run.reset();
    EXPECT_FALSE(openCollection());
    EXPECT_EQ(storedTitles(package), QStringList{QStringLiteral("The last edit")});
    EXPECT_EQ(preferencesOnDisk(package).value(QStringLiteral("kPreferencesSomething")), QVariant(QStringLiteral("set before quitting")));
    const std::optional<QVariant> labels = CBPropertyList::readFile(supportFolder() + QStringLiteral("/music_fieldnames.tav"));
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->toMap().value(QStringLiteral("101")), QVariant(QStringLiteral("Name of the album")));
    // The user defaults are on disk, the last collection among them.
    const std::optional<QVariant> stored = CBPropertyList::readFile(defaults().filePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toMap().value(kPreferencesLastOpenFileURL), QVariant(QUrl::fromLocalFile(package).toString()));
}

// A termination signal while the album sheet is open, with a modal window over it, quits the
// program in one request and in order: the window closes, the sheet ends as its OK does and keeps
// the title typed into it, every event loop leaves and the shut-down saves and closes the
// collection. It runs the application's own event loop, as the program does.
TEST_F(CBStartupTest, ATerminationSignalQuitsOnceFromTheAlbumSheetWithAWindowOverIt)
{
    auto run = std::make_unique<Launched>();
    CBDocument* document = openCollection();
    ASSERT_TRUE(document);
    const QString package = document->filePath();
    auto* album = dynamic_cast<CBCollectible*>(
        CBItem::newObjectWithEntityName(QStringLiteral("Album"), document->managedObjectContext()));
    ASSERT_TRUE(album);
    album->setValueForKey(QStringLiteral("As it was"), QStringLiteral("Title"));
    ASSERT_TRUE(document->saveDocument());

    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(false);
    const std::unique_ptr<QObject> requests = CBQuitOnTerminationRequests(*run->delegate);
    QObject scope;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &scope, [&run] { run->delegate->applicationWillTerminate(); });
    QDialog over;
    over.setWindowTitle(QStringLiteral("Over the sheet"));
    int overCode = 1;
    bool sheetUp = false;
    QTimer::singleShot(0, &scope, [&] {
        sheetUp = document->editItems({album}, {album}, QStringLiteral("CBEditItemWithOutlets"));
        auto* sheet = dynamic_cast<CBWindowController*>(document->editController());
        auto* title = sheet ? sheet->window()->findChild<QLineEdit*>(QStringLiteral("titleField")) : nullptr;
        if (!sheetUp || !title)
            return QCoreApplication::exit(2);
        title->setText(QStringLiteral("Typed before the quit"));
        QTimer::singleShot(0, &scope, [] { ::raise(SIGTERM); });
        overCode = runner.runModal(&over);
    });
    // A quit that does not come in one request. Only a safety stop: under the sanitizers, on a
    // machine loaded twice over, the whole run once took longer than an earlier 20 s.
    QTimer::singleShot(120000, &scope, [] { QCoreApplication::exit(3); });
    const int status = QCoreApplication::exec();
    runner.setScripted(true);

    EXPECT_TRUE(sheetUp);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(overCode, CBModalResponseClosed);
    EXPECT_FALSE(over.isVisible());
    EXPECT_FALSE(openCollection()) << "the shut-down closes the collection";
    EXPECT_EQ(storedTitles(package), QStringList{QStringLiteral("Typed before the quit")});
    EXPECT_EQ(run->delegate->exitStatus(), 0);
}

// A termination signal while the XML import reads the tracks of a large album: the quit closes the
// collection, which stops the import at the load's next check inside the album (not at the album's
// end) and waits for its thread; the program ends in one request with the store intact, the album
// before the large one stored and nothing of the large one or after it.
TEST_F(CBStartupTest, ATerminationSignalInsideALargeAlbumsImportEndsItAtTheNextCheck)
{
    constexpr int kTracks = 2000;
    constexpr int kSignalAt = 500;
    auto run = std::make_unique<Launched>();
    CBDocument* document = openCollection();
    ASSERT_TRUE(document);
    const QString package = document->filePath();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<musicinfo><musiclist>\n"
                     "<music><title>Stored before</title></music>\n"
                     "<music><title>Long Box</title><details><detail type=\"disc\"><title>Disc 1</title><details>";
    for (int t = 1; t <= kTracks; ++t)
        xml += "<detail type=\"track\"><title>Track " + QByteArray::number(t) + "</title><position>" + QByteArray::number(t)
               + "</position></detail>";
    xml += "</details></detail></details></music>\n<music><title>Never read</title></music>\n</musiclist></musicinfo>\n";
    const QString file = path(QStringLiteral("import/long.xml"));
    writeFile(file, xml);

    std::atomic<int> tracksAtSignal{-1};
    std::atomic<int> checksAfterSignal{0};
    CBXMLImport::setLoadCheckHookForTesting([&](const CBManagedObjectContext* context) {
        if (tracksAtSignal >= 0) {
            ++checksAfterSignal;
            return;
        }
        const QList<CBManagedObject*> inserted = context->insertedObjects();
        const int tracks = int(std::count_if(inserted.begin(), inserted.end(), [](const CBManagedObject* object) {
            return object->entity()->name() == QStringLiteral("Track");
        }));
        if (tracks < kSignalAt)
            return;
        tracksAtSignal = tracks;
        ::raise(SIGTERM);
        // This check answers once the quit has cancelled the import (the deadline is only a
        // safety stop: a quit that never cancels fails the test instead of hanging it).
        const QDeadlineTimer safety(std::chrono::minutes(2));
        while (!document->cancelXMLImport() && !safety.hasExpired())
            std::this_thread::yield();
    });

    CBModalRunner& runner = CBModalRunner::shared();
    runner.setScripted(false);
    const std::unique_ptr<QObject> requests = CBQuitOnTerminationRequests(*run->delegate);
    QObject scope;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &scope, [&run] { run->delegate->applicationWillTerminate(); });
    QTimer::singleShot(0, &scope, [&] { document->importXMLFromFile(file, QString()); });
    // Only a safety stop, as above.
    QTimer::singleShot(120000, &scope, [] { QCoreApplication::exit(3); });
    const int status = QCoreApplication::exec();
    runner.setScripted(true);
    CBXMLImport::setLoadCheckHookForTesting({});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(tracksAtSignal.load(), kSignalAt);
    EXPECT_EQ(checksAfterSignal.load(), 0) << "the import read on after the quit";
    EXPECT_FALSE(openCollection()) << "the shut-down closes the collection";
    CBSQLiteConnection db;
    ASSERT_TRUE(db.open(package + QStringLiteral("/Music_data"), false, true, nullptr));
    auto check = db.prepareOnce(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check && check->step() == CBSQLiteStatement::Row);
    EXPECT_EQ(check->text(0), QStringLiteral("ok"));
    EXPECT_EQ(storedTitles(package), QStringList{QStringLiteral("Stored before")});
    EXPECT_EQ(run->delegate->exitStatus(), 0);
}

// Country values get the flag picture of the first rule whose words their name holds; a value
// whose picture exists keeps it, and the context is saved.
TEST_F(CBStartupTest, CountryValuesGetTheirFlagPictures)
{
    const struct
    {
        const char* name;
        const char* file; // empty: no picture
    } rules[] = {
        {"English (USA)", "usa.jpg"}, {"English", "uk.jpg"},        {"Swiss German", "ger.jpg"},
        {"Switzerland", "swi.jpg"},   {"USA", "usa.jpg"},           {"Great Britain", "uk.jpg"},
        {"Japan", "jap.jpg"},         {"the Netherlands", "nl.jpg"}, {"Atlantis", ""},
        {"", ""},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        const QString found = delegate.templateLanguageIcons(QString::fromUtf8(rule.name));
        if (*rule.file) {
            EXPECT_EQ(found, CBImageStorage::bundleImagePath(QString::fromLatin1(rule.file)));
            EXPECT_TRUE(QFileInfo(found).isFile()) << "the picture ships with the program";
        } else {
            EXPECT_EQ(found, QString());
        }
    }

    CBDocument* document = open(makePackage(QStringLiteral("Flags.qdbx")));
    ASSERT_TRUE(document);
    CBManagedObjectContext* context = document->managedObjectContext();
    const QString ownPicture = path(QStringLiteral("own.jpg"));
    writeFile(ownPicture, "a picture of the user's");
    const struct
    {
        const char* name;
        QString image;
        QString expected;
    } values[] = {
        {"France", QString(), CBImageStorage::bundleImagePath(QStringLiteral("fr.jpg"))},
        {"Danish", path(QStringLiteral("moved/dk.jpg")), CBImageStorage::bundleImagePath(QStringLiteral("dk.jpg"))},
        {"Italy", ownPicture, ownPicture},
        {"Atlantis", QString(), QString()},
    };
    for (const auto& value : values) {
        auto* country = dynamic_cast<CBLookupItem*>(CBItem::newObjectWithEntityName(QStringLiteral("Country"), context));
        ASSERT_TRUE(country);
        country->setDisplayName(QString::fromLatin1(value.name));
        country->setImage(value.image);
        country->setTemplateImage(value.image);
    }
    delegate.resolveIconImages(context);
    EXPECT_FALSE(context->hasChanges());
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        CBFetchRequest request(QStringLiteral("Country"));
        request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("DisplayName == %@"), {QString::fromLatin1(value.name)}));
        const QList<CBManagedObject*> found = context->executeFetchRequest(request);
        ASSERT_EQ(found.size(), 1);
        auto* country = dynamic_cast<CBLookupItem*>(found.first());
        EXPECT_EQ(country->Image(), value.expected);
        EXPECT_EQ(country->TemplateImage(), value.expected);
    }
}
