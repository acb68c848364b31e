/*
 * Exercises the shared application object and its delegate through GoogleTest: support folder,
 * version numbers, date lists, key hook, list font and font dialog. The environment points the
 * data location and user defaults at a temporary folder before the first test, and the fixture
 * then narrows the data location to a fresh folder per test and attaches its own delegate. Because
 * the application object outlives each test, state set on it carries over, so the tests that
 * change the clock, key sink, font or modal runner put them back before they end. Results are read
 * through plain getters, through key-value lookup and through observers, which are expected to
 * agree.
 */
#include "platform/CBModalRunner.h"
#include "platform/CBNotificationCenter.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "CBTestEventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDialog>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Every suite of this program runs with its data folder and user defaults in a temporary folder.
class ShellEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        root = std::make_unique<QTemporaryDir>();
        // A fatal assertion, because the paths below would not lie in a temporary folder if it
        // could not be created.
        ASSERT_TRUE(root->isValid());
        qputenv("XDG_DATA_HOME", root->filePath(QStringLiteral("data")).toUtf8());
        CBUserDefaults::setStandardFilePath(root->filePath(QStringLiteral("config/preferences.plist")));
    }
    // Destroying the QTemporaryDir deletes the folder with everything the tests wrote into it.
    void TearDown() override { root.reset(); }
    std::unique_ptr<QTemporaryDir> root;
};

// Registration has to happen before the tests are run, so it is done by initialising a
// namespace-level variable that nothing reads. GoogleTest takes ownership of the environment and
// deletes it; deleting it here as well would free it twice.
[[maybe_unused]] ::testing::Environment* const kShellEnvironment
    = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

// Collects the warnings written while it lives.
class WarningLog
{
public:
    // The list is shared by all instances and emptied here, so warnings from an earlier log do not
    // count in a later one. Nesting two logs would therefore wipe what the outer one had
    // collected.
    WarningLog() { previous = qInstallMessageHandler(&WarningLog::handler); lines().clear(); }
    ~WarningLog() { qInstallMessageHandler(previous); }
    static QStringList& lines()
    {
        // Static because Qt's message handler is a plain function without a context pointer, so it
        // cannot reach a particular instance.
        static QStringList collected;
        return collected;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Messages of other types are dropped, and none is forwarded to the previous handler, so
        // nothing is printed while a log is alive.
        if (type == QtWarningMsg)
            lines().append(text);
    }
    QtMessageHandler previous;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty data folder
// and its own delegate. The delegate is declared last and is thus destroyed first, while the
// folder still exists.
class CBApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        CBApplication::sharedApplication()->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // The environment has already set this variable, so there is a value to put back. Without
        // this the next code to read it would be sent to a folder that is about to be deleted.
        qputenv("XDG_DATA_HOME", savedDataHome);
        // The version is global to the process; clearing it keeps the last case of a version test
        // from leaking into the next test.
        QCoreApplication::setApplicationVersion(QString());
    }

    QTemporaryDir data;
    QByteArray savedDataHome;
    CBMusicApplicationDelegate delegate;
};

} // namespace

TEST_F(CBApplicationTest, SupportFolderIsMadeInTheDataLocationUnderTheLongName)
{
    const QString expected = data.filePath(QStringLiteral("Music Archivist"));
    // Proves that the folder found afterwards was made by the call and was not there before it.
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(CBApplication::sharedApplication()->supportFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // Asked again, the existing folder is answered.
    EXPECT_EQ(CBApplication::sharedApplication()->supportFolder(), expected);
    EXPECT_EQ(delegate.fieldNameFilePath(), expected + QStringLiteral("/music_fieldnames.tav"));
}

TEST_F(CBApplicationTest, SupportFolderIsNilWhenItCannotBeMade)
{
    // A file where the folder should be stays as it is.
    const QString inTheWay = data.filePath(QStringLiteral("Music Archivist"));
    QFile file(inTheWay);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    {
        // The log spans just this one call, so the count of one warning belongs to it alone. The
        // later delegate query runs outside the log.
        WarningLog log;
        EXPECT_TRUE(CBApplication::sharedApplication()->supportFolder().isNull());
        ASSERT_EQ(log.lines().size(), 1);
        // Start and end are matched separately, which leaves the text between the brackets free to
        // change.
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("CBApplication.cpp [")));
        EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("]: ERROR: %1 should be a directory").arg(inTheWay)))
            << log.lines().first().toStdString();
    }
    EXPECT_TRUE(QFileInfo(inTheWay).isFile());
    EXPECT_TRUE(delegate.fieldNameFilePath().isNull());

    // A data location under a file cannot be created.
    const QString below = inTheWay + QStringLiteral("/below");
    // The parent of this path is a regular file, so creating the directory fails whatever rights
    // the user running the test has. TearDown restores the variable.
    qputenv("XDG_DATA_HOME", below.toUtf8());
    {
        WarningLog log;
        EXPECT_TRUE(CBApplication::sharedApplication()->supportFolder().isNull());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().endsWith(
            QStringLiteral("ERROR: Unable to create directory at %1/Music Archivist").arg(below)))
            << log.lines().first().toStdString();
    }
}

TEST_F(CBApplicationTest, FieldLabelsLiveInTheSupportFolder)
{
    const _CBFieldNameMetadata labels[] = {{"101", "Title", "Title", "dfTitle", "AlbumTitle"}};
    delegate.initFieldNameMetadata(labels, 1);
    delegate.setFieldNameMetadataForKey(QStringLiteral("101"), QStringLiteral("Album Name"));
    delegate.storeFieldNameMetadata();
    ASSERT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("Music Archivist/music_fieldnames.tav"))));

    // A second delegate plays the part of the next program start. The table passed to it still
    // says "Title", so "Album Name" can only come from what the first delegate stored.
    CBMusicApplicationDelegate next;
    next.initFieldNameMetadata(labels, 1);
    EXPECT_EQ(next.fieldNameMetadataForKey(QStringLiteral("101")).fieldName, QStringLiteral("Album Name"));
}

TEST_F(CBApplicationTest, VersionNumbersComeFromTheVersionText)
{
    struct Case
    {
        const char* version;
        int major, minor, build, svn;
        const char* appVersion;
    };
    const Case cases[] = {
        {"7.1", 7, 1, 0, 0, "7.1.0"},
        {"5.2.10.3", 5, 2, 10, 3, "5.2.10"},
        {"6.x.2", 6, 0, 2, 0, "6.0.2"},
    };
    CBApplication* application = CBApplication::sharedApplication();
    for (const Case& c : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(application->majorNumber(), c.major) << c.version;
        EXPECT_EQ(application->minorNumber(), c.minor) << c.version;
        EXPECT_EQ(application->buildNumber(), c.build) << c.version;
        EXPECT_EQ(application->svnNumber(), c.svn) << c.version;
        EXPECT_EQ(application->appVersion(), QString::fromLatin1(c.appVersion)) << c.version;
    }
}

TEST_F(CBApplicationTest, DocumentsAndTemporaryFiles)
{
    CBApplication* application = CBApplication::sharedApplication();
    EXPECT_EQ(application->mainWindowDocument(), nullptr);
    const QString first = application->temporaryFile();
    const QString second = application->temporaryFile();
    // The names must differ although no file is created to reserve them, so a check for existing
    // files alone would not be enough to keep them apart.
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(CBApplicationTest, ADelegateLeavesTheApplicationWhenDestroyed)
{
    {
        // Replaces the fixture's delegate, which is not put back when this one goes. The
        // application is left without a delegate, and with none it has no support folder; SetUp
        // attaches a new one for the next test.
        CBMusicApplicationDelegate temporary;
        CBApplication::sharedApplication()->setDelegate(&temporary);
    }
    EXPECT_EQ(CBApplication::sharedApplication()->delegate(), nullptr);
    EXPECT_TRUE(CBApplication::sharedApplication()->supportFolder().isNull());
}

TEST_F(CBApplicationTest, VersionNumbersAsADictionaryHoldOnlyTheComponentsThere)
{
    // Unlike the single getters, which answer 0 for a missing component, the dictionary leaves its
    // key out: "7.1" has no buildNumber entry at all.
    const std::pair<const char*, QVariantMap> cases[] = {
        {"7.1", {{"majorNumber", 7}, {"minorNumber", 1}}},
        {"5.2.10.3", {{"majorNumber", 5}, {"minorNumber", 2}, {"buildNumber", 10}, {"svnNumber", 3}}},
    };
    for (const auto& [version, expected] : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
        EXPECT_EQ(CBApplication::sharedApplication()->getVersionNumbers(), expected) << version;
    }
    EXPECT_EQ(CBApplication::sharedApplication()->appVersionName(), QStringLiteral("LodeStone"));
}

// The first component that differs decides; one the given version lacks is not compared.
TEST_F(CBApplicationTest, OlderVersionsAreTheOnesWithTheFirstDifferentComponentSmaller)
{
    // Components are compared as numbers from the left. "5.2.9" is older than "5.2.10" because 9
    // is less than 10, though as text it would sort after it. "5.2" agrees in both of its
    // components and has no third, so it is not older.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"5.2.10", "5.2.9", true},
        {"5.2.10", "5.3", false},
        {"5.2.10", "6.0.0", false}, // newer, though its second component is smaller
        {"2.5.0", "3.0.0", false},
        {"5.2.10", "", true}, // one empty component, read as 0
        {"5.2.10", "5.2.10", false},
        {"5.2.10", "4.9.99", true},
        {"5.2.10", "5.1", true},
        {"5.2.10", "5.2", false},
        {"5.2.10", "5.2.11", false},
    };
    for (const auto& [own, given, older] : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(own));
        EXPECT_EQ(CBApplication::sharedApplication()->isOldVersion(QString::fromLatin1(given)), older)
            << given << " against " << own;
    }
}

TEST_F(CBApplicationTest, DateListsForDateBoxes)
{
    CBApplication* application = CBApplication::sharedApplication();
    struct Case
    {
        QDate today;
        const char* first;
        const char* last;
    };
    // The list runs downwards from three years ahead over 103 entries: for 2024 it starts at 2027
    // and ends at 2027 - 102 = 1925. The current year is therefore at index 3.
    const Case cases[] = {
        {QDate(2024, 6, 15), "2027", "1925"},
        {QDate(2000, 1, 1), "2003", "1901"},
        {QDate(1999, 12, 31), "2002", "1900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        QDate today = c.today;
        // The clock reads the local date by reference, so moving that date below moves the
        // application's clock too. Each case expects its own years, so setting a clock must also
        // discard the list kept from the case before.
        application->setClock([&today] { return today; });
        const QStringList years = application->arrayOfYears();
        ASSERT_EQ(years.size(), 103);
        EXPECT_EQ(years.first(), QString::fromLatin1(c.first));
        EXPECT_EQ(years.last(), QString::fromLatin1(c.last));
        EXPECT_EQ(years.at(3), QString::number(c.today.year()));
        for (qsizetype i = 1; i < years.size(); ++i)
            ASSERT_EQ(years.at(i).toInt(), years.at(i - 1).toInt() - 1) << years.at(i).toStdString();
        // What the year boxes bind to; kept once built, even when the year turns.
        EXPECT_EQ(application->valueForKey(QStringLiteral("arrayOfYears")).toStringList(), years);
        today = today.addYears(1);
        EXPECT_EQ(application->arrayOfYears(), years);
    }
    // An empty function brings back the system date; the clock set in the loop refers to a
    // variable that no longer exists.
    application->setClock({});
    EXPECT_EQ(application->arrayOfYears().at(3), QString::number(QDate::currentDate().year()));

    const QStringList months = application->valueForKey(QStringLiteral("arrayOfMonths")).toStringList();
    const QStringList days = application->valueForKey(QStringLiteral("arrayOfDays")).toStringList();
    ASSERT_EQ(months.size(), 12);
    ASSERT_EQ(days.size(), 31);
    EXPECT_EQ(months.first(), QStringLiteral("1"));
    EXPECT_EQ(months.last(), QStringLiteral("12"));
    EXPECT_EQ(days.at(8), QStringLiteral("9")); // no leading zero
    EXPECT_EQ(days.last(), QStringLiteral("31"));
}

namespace {

// Records the keys it is handed and passes them on to its parent.
struct KeyRecorder : QWidget
{
    explicit KeyRecorder(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;
    void keyPressEvent(QKeyEvent* event) override
    {
        keys << event->key();
        // An ignored key event is handed on to the parent widget. If it stayed accepted, the outer
        // recorder would see nothing.
        event->ignore();
    }
};

} // namespace

// Every key press with Shift, or of Caps Lock, is announced, and only then offered to the sink;
// a key counts once however many widgets it passes.
TEST_F(CBApplicationTest, TheKeyHookAnnouncesShiftAndOffersKeysToTheSink)
{
    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sinkConsumes;
        int announced;
    };
    // What counts is the Shift modifier on the event, not the Shift key: Key_Shift pressed without
    // the modifier is not announced. Caps Lock counts by its key. Consuming a key does not take
    // back its announcement.
    const Case cases[] = {
        {"Shift with a letter", Qt::Key_A, Qt::ShiftModifier, false, 1},
        {"Shift with Control", Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier, false, 1},
        {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, false, 1},
        {"Control only", Qt::Key_C, Qt::ControlModifier, false, 0},
        {"the Shift key alone", Qt::Key_Shift, Qt::NoModifier, false, 0},
        {"a plain letter", Qt::Key_A, Qt::NoModifier, false, 0},
        {"Shift with a letter the sink consumes", Qt::Key_A, Qt::ShiftModifier, true, 1},
        {"Caps Lock the sink consumes", Qt::Key_CapsLock, Qt::NoModifier, true, 1},
        {"a plain letter the sink consumes", Qt::Key_B, Qt::NoModifier, true, 0},
    };
    CBApplication* application = CBApplication::sharedApplication();
    application->installEventHook();
    application->installEventHook(); // once is enough

    QWidget window;
    KeyRecorder outer(&window);
    KeyRecorder inner(&outer);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&outer);
    window.show();
    window.activateWindow();
    inner.setFocus();
    // Window activation and focus arrive through the event loop, so the test waits for them; keys
    // sent earlier might miss the inner widget.
    processEventsUntil([&] { return window.isActiveWindow() && inner.hasFocus(); });
    ASSERT_TRUE(inner.hasFocus());

    int announced = 0;
    // The callback holds references to locals of this test, so the observer has to be removed
    // through its token before they go out of scope.
    const int token = CBNotificationCenter::defaultCenter().addObserver(
        kShiftKeyPressed, nullptr, [&](const CBNotification& notification) {
            EXPECT_EQ(notification.object, nullptr);
            ++announced;
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        announced = 0;
        inner.keys.clear();
        outer.keys.clear();
        QList<int> offeredPresses;
        // Stays at -1 if the sink is not offered the key, which sets that apart from an offer made
        // before any announcement, where it would be 0.
        int announcedWhenOffered = -1;
        application->setKeyEventSink([&](QEvent* event) {
            // The sink is handed other events too, such as key releases, so only presses of the
            // key under test are recorded.
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == c.key) {
                offeredPresses << c.key;
                announcedWhenOffered = announced;
            }
            return c.sinkConsumes;
        });
        // Sent to the native window rather than to the widget, so the press takes the usual route
        // from window to focus widget to parent. That gives the hook several chances to count one
        // key twice.
        QTest::keyClick(window.windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(announced, c.announced);
        EXPECT_EQ(offeredPresses, QList<int>{c.key});
        // For "Shift with a letter" this is 1: the announcement had already gone out when the sink
        // was asked.
        EXPECT_EQ(announcedWhenOffered, c.announced);
        // A consumed key reaches no widget; one passed on reaches the field and its parent.
        EXPECT_EQ(inner.keys.contains(c.key), !c.sinkConsumes);
        EXPECT_EQ(outer.keys.contains(c.key), !c.sinkConsumes);
    }
    // A click is offered once too (a scanner's capture gives the keys back on it).
    int offeredClicks = 0;
    application->setKeyEventSink([&](QEvent* event) {
        offeredClicks += event->type() == QEvent::MouseButtonPress;
        return false;
    });
    // The click goes to the window, so the centre of the inner widget is converted to window
    // coordinates first.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inner.mapTo(&window, inner.rect().center()));
    EXPECT_EQ(offeredClicks, 1);
    // The sink refers to a local counter and must be gone before the test returns.
    application->setKeyEventSink({});
    CBNotificationCenter::defaultCenter().removeObserver(token);

    // With no sink the keys go their way.
    inner.keys.clear();
    QTest::keyClick(window.windowHandle(), Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_TRUE(inner.keys.contains(Qt::Key_Q));
}

TEST_F(CBApplicationTest, RowHeightsFollowTheListFont)
{
    CBApplication* application = CBApplication::sharedApplication();
    // Kept so that the shared application gets its font back at the end.
    const QFont initial = application->defaultFont();
    EXPECT_EQ(initial.pointSizeF(), 13.0);
    EXPECT_EQ(application->getDefaultFont(), initial);

    QStringList announced;
    QList<int> tokens;
    for (const char* key : {"defaultFont", "tableRowHeight", "sourceListRowHeight"})
        tokens << application->addObserver(QString::fromLatin1(key),
                                           [&](CBObject*, const QString& path) { announced << path; });

    // The font already set changes nothing.
    application->setDefaultFont(initial);
    EXPECT_TRUE(announced.isEmpty());

    double previous = 0;
    // Sizes rise so that each row height can be compared with the one before. The smallest falls
    // below the 20 point floor and the largest shows the rows growing with the font.
    for (const double size : {4.0, 13.5, 40.0}) {
        SCOPED_TRACE(size);
        QFont font = initial;
        font.setPointSizeF(size);
        announced.clear();
        application->setDefaultFont(font);
        EXPECT_EQ(application->defaultFont(), font);
        EXPECT_EQ(application->valueForKey(QStringLiteral("defaultFont")).value<QFont>(), font);
        EXPECT_EQ(application->defaultFontName(), font.family());
        // One change of font announces each key once, the font itself ahead of the two heights
        // that depend on it.
        EXPECT_EQ(announced, (QStringList{"defaultFont", "tableRowHeight", "sourceListRowHeight"}));
        const double table = application->tableRowHeight();
        EXPECT_GT(table, previous);
        previous = table;
        // The folder rows never fall below 20 points.
        EXPECT_EQ(application->sourceListRowHeight(), std::max(20.0, table));
        // Makes sure the floor is really put to the test: at 4 points the table height is under
        // 20, so the folder rows must differ from it.
        if (size == 4.0)
            EXPECT_LT(table, 20.0);
    }
    for (int token : tokens)
        application->removeObserver(token);
    application->setDefaultFont(initial);
}

TEST_F(CBApplicationTest, TheFontDialogReplacesTheListFontOnlyWhenAccepted)
{
    CBApplication* application = CBApplication::sharedApplication();
    CBModalRunner& runner = CBModalRunner::shared();
    // In scripted mode the runner has the window answered by the function given to it, so no user
    // is needed.
    runner.setScripted(true);
    const QFont initial = application->defaultFont();
    // Rejecting comes first and must leave the font alone, so the dialog opens with the initial
    // size on both passes.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        runner.answerWindow([&](QWidget* window) {
            auto* dialog = qobject_cast<QFontDialog*>(window);
            EXPECT_NE(dialog, nullptr);
            // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
            // value, so a wrong window is cancelled here instead of being dereferenced.
            if (!dialog)
                return CBModalResponseCancelled;
            EXPECT_EQ(dialog->currentFont().pointSizeF(), initial.pointSizeF());
            QFont chosen = dialog->currentFont();
            chosen.setPointSize(30);
            dialog->setCurrentFont(chosen);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
            // The same value is returned on both passes, so only accept or reject can account for
            // the different outcome.
            return -555;
        });
        application->modifyFont();
        EXPECT_EQ(application->defaultFont().pointSize(), accept ? 30 : initial.pointSize());
    }
    EXPECT_EQ(runner.scriptProblems(), QString());
    // The runner is shared like the application, so both the scripted mode and the font are reset
    // for later tests.
    runner.setScripted(false);
    application->setDefaultFont(initial);
}
