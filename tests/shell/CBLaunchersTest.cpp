// The window launchers: the preferences window and its pages, the account sheet, the exports
// and imports, the cloud sync with its refusals and its link offer, and the tools forwarded to
// the collection. The windows other than preferences are doubles registered by class name in the
// test that needs them; they and the main window record what they are told. The preferences window is
// the real one.

#include "CBDocumentFixture.h"

#include "foundation/CBPreferenceKeys.h"
#include "foundation/NSFileManagerAdditions.h"
#include "model/CBDisc.h"
#include "shell/CBCloudServices.h"
#include "shell/CBMenuItem.h"
#include "shell/CBWindowController.h"

#include <QCheckBox>
#include <QDialog>
#include <QRegularExpression>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// One log shared by the window doubles, the main window double and the answers given to windows,
// so a test can compare the order of lines from all of them. It outlives each test, which is why
// SetUp clears it.
QStringList& events()
{
    static QStringList list;
    return list;
}

// A window double: it notes its collection and its loading under its class name.
class CBLauncherWindowDouble : public CBWindowController
{
public:
    explicit CBLauncherWindowDouble(QString name) : m_name(std::move(name)) {}
    // Looked up by name at each call, because this one C++ type stands behind several registered
    // classes and its static class could not tell them apart.
    const CBClass* objectClass() const override { return CBClass::named(m_name); }
    void setRootDocument(CBDocument* document) override
    {
        CBWindowController::setRootDocument(document);
        // A null collection gets a line of its own, so a launcher that took the collection away
        // again would break the exact comparisons below.
        events().append(m_name + (document ? QStringLiteral(" given the collection") : QStringLiteral(" given none")));
    }

protected:
    void windowDidLoad() override
    {
        CBWindowController::windowDidLoad();
        // The answer to a window logs the window's title plus " ran", so a double titled with its
        // class name can be recognised in the log.
        window()->setWindowTitle(m_name);
        events().append(m_name + QStringLiteral(" loaded"));
    }

private:
    QString m_name;
};

// Registers a double under the given class name, from which the launchers can then make their
// window. The factory keeps its own copy of the name, since it runs after this call has returned.
// Nothing here takes the registration back, so a test that needs the class to be absent must check
// first.
void defineWindow(const char* name, void (*setup)(CBClass&) = nullptr)
{
    const QString className = QLatin1String(name);
    CBClass::define(className, CBWindowController::staticClass(),
                    [className] { return static_cast<CBObject*>(new CBLauncherWindowDouble(className)); }, setup);
}

// Has no methods of its own: what it answers to is added by selector where the class is registered
// below.
class CBLauncherMainWindow : public CBObject
{
    CB_OBJECT(CBLauncherMainWindow)
};

class CBLauncherDocument : public CBMusicDocument
{
    CB_OBJECT(CBLauncherDocument)

public:
    // The document names its main window controller by class, and this puts the recording double
    // in that place.
    QString mainWindowControllerClassName() const override { return QStringLiteral("CBLauncherMainWindow"); }
};

// The account as the cloud work will report it.
class CBFakeAccount : public CBCloudServices
{
public:
    // Signed in unless a test says otherwise, so only the test of the login refusal has to change
    // it.
    bool signedIn = true;
    bool retrieveLogin() override { return signedIn; }
    void determineCloudSyncStatus(CBDocument*, bool) override {}
    CBCoverUpload uploadCoverForCollectible(CBCollectible*, QString*) override { return CBCoverUpload::Failed; }
};

} // namespace

CB_REGISTER_CLASS(CBLauncherMainWindow, CBObject)
{
    // These are the messages the launchers may send to the main window. The handler keeps only the
    // pointer to the selector's text, which works because string literals last as long as the
    // program.
    for (const char* selector : {"reloadOutlineView", "setupTableColumns", "refreshDetailView", "saveSelectedTableViewIDs",
                                 "sortFieldDidChange", "updateSyncStatus:", "updateSyncStatus:totalCloudItemsNotification:"})
        cls.addOperation(QLatin1String(selector), [selector](CBObject*, const QVariantList&) {
            // Only the selector is noted and the arguments are dropped, so the tests check which
            // messages came and in what order, not what they carried.
            events().append(QStringLiteral("main window ") + QLatin1String(selector));
            return QVariant();
        });
}

CB_REGISTER_CLASS(CBLauncherDocument, CBMusicDocument) {}

class CBLaunchersTest : public CBDocumentFixture
{
protected:
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        // Cleared after the base set-up, so that nothing logged by it counts in the test.
        events().clear();
        // Installing hands back the services that were there before; they are kept for TearDown.
        previousCloud = CBCloudServices::install(&account);
    }

    void TearDown() override
    {
        // The account is a member of this fixture, so the earlier services must be back before it
        // is destroyed, or the installed pointer would dangle.
        CBCloudServices::install(previousCloud);
        delegate.releasePreferences();
        // Removed here as well as in the test, because a failed ASSERT leaves the test before its
        // own clean-up.
        for (const QString* key : {&kPreferencesShowLastFirstName, &kPreferencesShowSortTitlesForCollectibles})
            defaults().removeObjectForKey(*key);
        defaults().removeObjectForKey(kPreferencesShowSortNamesForSeries);
        CBDocumentFixture::TearDown();
    }

    // The next window run ends with `code`; `during` runs while it is up.
    void answerWindow(int code, std::function<void(QWidget*)> during = {})
    {
        // The code and the callback are captured by value, since the answer is used only after
        // this method has returned.
        CBModalRunner::shared().answerWindow([code, during](QWidget* window) {
            // Logged before the callback runs, so whatever the callback causes comes after the
            // window's own line.
            events().append(window->windowTitle() + QStringLiteral(" ran"));
            // Calling an empty std::function would throw, and most tests pass none.
            if (during)
                during(window);
            return code;
        });
    }

    CBFakeAccount account;
    CBCloudServices* previousCloud = nullptr;
};

TEST_F(CBLaunchersTest, ExportsAndImportsRunTheirWindowOverTheCollection)
{
    const struct
    {
        const char* command;
        const char* windowClass;
        // Empty stands for the window's " ran" line alone. A filled list holds that line too,
        // because the main window is told things both before and after the run.
        QStringList expected; // after the window's own lines
    } cases[] = {
        {"runMobileExport:", "CBMobileExportWindowController", {}},
        {"runXMLExport:", "CBXMLExportWindowController", {}},
        // The text formats choose columns: the selection is kept, columns and sort fields rebuilt.
        {"runTxtExport:", "CBTxtExportWindowControllerChild",
         {"main window saveSelectedTableViewIDs", "CBTxtExportWindowControllerChild ran", "main window setupTableColumns",
          "main window sortFieldDidChange"}},
        {"runTxtImport:", "CBTxtImportWindowControllerChild",
         {"main window saveSelectedTableViewIDs", "CBTxtImportWindowControllerChild ran", "main window setupTableColumns",
          "main window sortFieldDidChange"}},
    };
    install<CBLauncherDocument>();
    for (const auto& c : cases) {
        const QString cls = QLatin1String(c.windowClass);
        events().clear();
        // A window that exists is run as it is: it tells nothing of its own, and its title is its own.
        const bool real = CBClass::named(cls) != nullptr;
        // Without a class of that name the command must be disabled, and performing it all the
        // same must leave no trace. This has to be checked before the double is defined, as the
        // name is known from then on.
        if (!real) {
            EXPECT_FALSE(enabled(c.command)) << c.command;
            delegate.performSelector(QLatin1String(c.command), {QVariant()});
            EXPECT_TRUE(events().isEmpty()) << c.command;
            defineWindow(c.windowClass);
        }
        EXPECT_TRUE(enabled(c.command)) << c.command;
        // Drops what the checks above may have logged, so that only the run itself is compared.
        events().clear();
        answerWindow(CBModalResponseCommitted);
        delegate.performSelector(QLatin1String(c.command), {QVariant()});
        QStringList expected;
        // The order matters: a double must get its collection before its window loads. With a
        // double, runXMLExport: gives three lines (given, loaded, ran) and runTxtExport: gives
        // six, these two and the four listed.
        if (!real)
            expected = {cls + QStringLiteral(" given the collection"), cls + QStringLiteral(" loaded")};
        expected += c.expected.isEmpty() ? QStringList{cls + QStringLiteral(" ran")} : c.expected;
        QStringList seen = events();
        // A real window logs its own title, which this table does not know. Its line is found by
        // the " ran" ending and rewritten to the class name, so both kinds of window are compared
        // with the same list. The assertion keeps an index of -1 from being used.
        if (real) {
            const qsizetype ran = seen.indexOf(QRegularExpression(QStringLiteral(".* ran")));
            ASSERT_GE(ran, 0) << c.command;
            seen[ran] = cls + QStringLiteral(" ran");
        }
        EXPECT_EQ(seen, expected) << c.command;
    }
}

TEST_F(CBLaunchersTest, TheXMLImportWindowRunsOnceTheCounterAndImporterExist)
{
    install<CBLauncherDocument>();
    ASSERT_TRUE(CBDocument::canImportXML());
    EXPECT_TRUE(enabled("runXMLImport:"));
    answerWindow(CBModalResponseClosed);
    delegate.performSelector(QStringLiteral("runXMLImport:"), {QVariant()});
    // The exact list also shows that a run ending as closed tells the main window nothing.
    EXPECT_EQ(events(), QStringList({QStringLiteral("Import XML File ran")}));
}

TEST_F(CBLaunchersTest, PreferencesRebuildTheTreeAndColumnsOnlyWhenTheirSettingsChanged)
{
    EXPECT_FALSE(delegate.showPreferencesEnabled());
    // The command asks only for its window; the bindable property is what needs a collection.
    EXPECT_TRUE(enabled("showPreferences:"));
    install<CBLauncherDocument>();
    EXPECT_TRUE(delegate.showPreferencesEnabled());
    EXPECT_TRUE(enabled("showPreferences:"));

    const struct
    {
        const char* key;
        bool rebuilds;
    } cases[] = {
        {"kPreferencesShowLastFirstName", true},
        {"kPreferencesShowSortTitlesForCollectibles", true},
        {"kPreferencesShowSortNamesForSeries", true},
        {"kTestUnrelatedPreference", false},
    };
    for (const auto& c : cases) {
        const QString key = QLatin1String(c.key);
        // The setting must exist as 0 before the command starts, so that the step to 1 falls
        // within the window's run, where the launcher has to notice it.
        defaults().setObject(0, key);
        events().clear();
        answerWindow(CBModalResponseCommitted, [key](QWidget*) { defaults().setObject(1, key); });
        delegate.performSelector(QStringLiteral("showPreferences:"), {QVariant()});
        // The real preferences window ran (its title, then " ran").
        ASSERT_FALSE(events().isEmpty());
        // Taking the window's line off the front leaves only the main window's messages for the
        // exact comparison.
        EXPECT_TRUE(events().takeFirst().endsWith(QLatin1String(" ran")));
        QStringList expected;
        if (c.rebuilds)
            expected += {QStringLiteral("main window reloadOutlineView"), QStringLiteral("main window setupTableColumns")};
        // The details pane is refreshed in every case, after any rebuilding. The unrelated key
        // also goes from 0 to 1, yet only this line is expected for it.
        expected += QStringLiteral("main window refreshDetailView");
        EXPECT_EQ(events(), expected) << c.key;
        defaults().removeObjectForKey(key);
    }

    // Unchanged: the details pane alone.
    events().clear();
    // Even a cancelled window is followed by the refresh.
    answerWindow(CBModalResponseCancelled);
    delegate.showPreferences();
    EXPECT_EQ(events().last(), QStringLiteral("main window refreshDetailView"));
    EXPECT_FALSE(events().contains(QStringLiteral("main window setupTableColumns")));
}

TEST_F(CBLaunchersTest, EachPreferencePageCommandOpensANewWindowAtThatPage)
{
    install<CBLauncherDocument>();
    const struct
    {
        const char* command;
        const char* pageTitle;
    } pages[] = {
        {"showOnlineSearch:", "Add / Update Albums Automatically"},
        {"showAutoCapitalization:", "Auto Capitalization"},
        {"showRecognizedArticles:", "Recognized Articles"},
        {"showFolders:", "Folders"},
    };
    // The controller left by the previous page. For the first page it is null, so the comparison
    // in the loop then only shows that a controller exists.
    CBWindowController* kept = nullptr;
    for (const auto& page : pages) {
        events().clear();
        EXPECT_TRUE(enabled(page.command)) << page.command;
        QString shown;
        // Capturing by reference relies on the window running inside the performSelector call
        // below, while both variables still exist.
        answerWindow(CBModalResponseCommitted, [&shown, &page](QWidget* window) {
            // The page the window shows while it runs.
            auto* title = window->findChild<QLabel*>(QStringLiteral("screenLabel"));
            if (title)
                processEventsUntil([title, &page] { return title->text() == QLatin1String(page.pageTitle); });
            // A missing label leaves the text empty, so the comparison after the run fails instead
            // of a null pointer being followed.
            shown = title ? title->text() : QString();
        });
        delegate.performSelector(QLatin1String(page.command), {QVariant()});
        // One line means the window ran and nothing else followed: unlike showPreferences:, a page
        // command sends the main window no refresh.
        EXPECT_EQ(events().size(), 1) << page.command;
        EXPECT_EQ(shown, QLatin1String(page.pageTitle));
        EXPECT_NE(delegate.getPrefController(), kept);
        kept = delegate.getPrefController();
    }
    // Released, the window goes; asked for afterwards, a new one is made (and not run). The old
    // one is seen going through its window, not by its address, which the new one may reuse.
    ASSERT_TRUE(kept);
    // A QPointer turns null when its object is destroyed, so it can be asked after the release.
    const QPointer<QDialog> keptWindow = kept->window();
    delegate.releasePreferences();
    EXPECT_TRUE(keptWindow.isNull());
    events().clear();
    // The runner adds an entry for each run, so an unchanged count shows that the new window was
    // made without being run.
    const qsizetype waits = CBModalRunner::shared().waits().size();
    EXPECT_TRUE(delegate.getPrefController());
    EXPECT_EQ(CBModalRunner::shared().waits().size(), waits);
    EXPECT_TRUE(events().isEmpty());
}

// The tools' windows are registered in this test program (the document's tool tests make them), so
// the commands are enabled; the delegate hands each to the open collection, which runs its window.
TEST_F(CBLaunchersTest, TheToolsGoToTheOpenCollection)
{
    install<CBLauncherDocument>();
    for (const char* tool : {"showSortFieldEditor:", "showReAssingIndexEditor:", "updateFileLinks:", "moveImages:"}) {
        EXPECT_TRUE(enabled(tool)) << tool;
        // The list of waits grows through the loop, so each tool is measured against the count
        // just before it.
        const qsizetype before = CBModalRunner::shared().waits().size();
        answerWindow(CBModalResponseCancelled);
        delegate.performSelector(QLatin1String(tool), {QVariant()});
        EXPECT_EQ(CBModalRunner::shared().waits().size(), before + 1) << tool;
        // The queued answer must have been used up; one left over would answer the next tool's
        // window instead.
        EXPECT_EQ(CBModalRunner::shared().pendingAnswerCount(), 0) << tool;
    }
}

TEST_F(CBLaunchersTest, TheAccountSheetEndsWithTheCloudStatusAndItsCount)
{
    install<CBLauncherDocument>();
    // The real account sheet (tests/cloud works it).
    EXPECT_TRUE(enabled("showMyTAVAccount:"));
    answerWindow(CBModalResponseCommitted);
    delegate.performSelector(QStringLiteral("showMyTAVAccount:"), {QVariant()});
    // The sheet's ending is delivered here, so the log is complete only after this call.
    CBModalRunner::shared().deliverPendingSheets();
    EXPECT_EQ(events(), QStringList({QStringLiteral("TAV Cloud Account ran"),
                                     QStringLiteral("main window updateSyncStatus:totalCloudItemsNotification:")}));
}

// Runs syncWithConnect: on collections written to disk. The helpers set and read the discs' link
// ids and pick the window runs out of the shared log.
class CBCloudSyncLauncherTest : public CBLaunchersTest
{
protected:
    void SetUp() override
    {
        CBLaunchersTest::SetUp();
        // The real cloud sync window is linked in; it runs under its title.
        defineWindow("CBMyTavAccountWindowController");
    }

    // A collection of three albums with a disc each, the discs' link ids as given.
    CBDocument* openAlbums(const QStringList& discIDs)
    {
        QList<CBFixtureAlbum> albums;
        for (const char* title : {"Blue Hour", "Kind of Green", "Moanin'"})
            albums.append({.title = QLatin1String(title), .tracks = 1});
        // The counter gives each collection a file of its own (S1, S2), so a test that opens two
        // does not write over the first.
        const QString package = path(QStringLiteral("S%1.qdbx").arg(++packages));
        // The writer returns an error text, empty on success. Failures come back as null, which
        // the tests assert on.
        if (!CBFixtureCollection::write(package, albums).isEmpty())
            return nullptr;
        CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), false);
        if (!document)
            return nullptr;
        // Ids are dealt in the order the delegate lists the discs, and a list that is too short
        // gives empty ids. The cast relies on the delegate listing nothing but discs.
        int i = 0;
        for (CBObject* object : delegate.linkObjectsForSync(document))
            static_cast<CBDisc*>(object)->setTAVDiscID(discIDs.value(i++));
        // One disc for each album; any other count would mean that the ids did not land as the
        // test meant.
        EXPECT_EQ(i, 3);
        return document;
    }
    int packages = 0;

    QStringList discIDs(CBDocument* document)
    {
        // Read in the same order as openAlbums deals them, so results can be compared by position.
        QStringList ids;
        for (CBObject* object : delegate.linkObjectsForSync(document))
            ids.append(static_cast<CBDisc*>(object)->TAVDiscID());
        return ids;
    }

    static QStringList ranWindows()
    {
        QStringList ran;
        // Keeps only the lines of window runs and cuts the four characters of " ran", so "Sync
        // with TAV Cloud ran" becomes "Sync with TAV Cloud".
        for (const QString& line : events())
            if (line.endsWith(QStringLiteral(" ran")))
                ran.append(line.chopped(4));
        return ran;
    }
};

TEST_F(CBCloudSyncLauncherTest, WithoutSignInTheLoginSheetLeadsToTheAccountSheet)
{
    CBDocument* document = openAlbums({QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")});
    ASSERT_TRUE(document);
    account.signedIn = false;
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    answerWindow(CBModalResponseCommitted);
    delegate.performSelector(QStringLiteral("syncWithConnect:"), {QVariant()});
    // Two deliveries are needed: the end of the login alert leads to the account sheet, which then
    // has an ending of its own.
    CBModalRunner::shared().deliverPendingSheets();
    CBModalRunner::shared().deliverPendingSheets();

    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    ASSERT_EQ(waits.size(), 2);
    EXPECT_EQ(waits[0].title, QStringLiteral("Sync with TAV Cloud"));
    EXPECT_EQ(waits[0].text, QStringLiteral("You need to be logged in to your TAV Cloud account to enable Cloud "
                                            "synchronization. Login first."));
    EXPECT_TRUE(waits[0].sheet);
    // Alerts are not logged as runs, so the account sheet stands alone here, and the sync window
    // must not appear.
    EXPECT_EQ(ranWindows(), QStringList({QStringLiteral("TAV Cloud Account")}));
}

TEST_F(CBCloudSyncLauncherTest, LinkedOrNeverAskedItemsGoStraightToTheSyncWindow)
{
    // The id that marks a disc as never to be linked; declining the offer with the box ticked
    // writes it, as the next test shows.
    const QString neverLink = QStringLiteral("-999");
    for (const QStringList& ids : {QStringList{"11", "12", "13"}, QStringList{"11", neverLink, neverLink}}) {
        CBDocument* document = openAlbums(ids);
        ASSERT_TRUE(document);
        events().clear();
        // Only one answer is queued, for the sync window, since no link offer may come first.
        answerWindow(CBModalResponseCommitted);
        delegate.performSelector(QStringLiteral("syncWithConnect:"), {QVariant()});
        EXPECT_EQ(ranWindows(), QStringList({QStringLiteral("Sync with TAV Cloud")})) << str(ids.join(u','));
        EXPECT_FALSE(delegate.isLinkingFromConnect());
        document->close();
    }
}

TEST_F(CBCloudSyncLauncherTest, DecliningTheLinkWithTheBoxTickedNeverAsksAgain)
{
    // An empty id and "0" both count as not linked, so two of the three discs call for the offer.
    CBDocument* document = openAlbums({QStringLiteral("11"), QString(), QStringLiteral("0")});
    ASSERT_TRUE(document);
    // Linking is on only while the offer is up, so it has to be sampled from inside the window's
    // run.
    bool linkingDuringOffer = false;
    answerWindow(CBModalResponseCancelled, [&](QWidget* window) {
        linkingDuringOffer = delegate.isLinkingFromConnect();
        window->findChild<QCheckBox*>()->setChecked(true);
    });
    // Answers are used in the order they are queued: the offer is cancelled first, then the sync
    // window is committed.
    answerWindow(CBModalResponseCommitted);
    delegate.performSelector(QStringLiteral("syncWithConnect:"), {QVariant()});
    EXPECT_TRUE(linkingDuringOffer);
    EXPECT_FALSE(delegate.isLinkingFromConnect());
    EXPECT_EQ(ranWindows().size(), 2);
    EXPECT_EQ(ranWindows().last(), QStringLiteral("Sync with TAV Cloud"));
    // Only the two unlinked discs are marked; the linked one keeps its 11.
    EXPECT_EQ(discIDs(document), QStringList({QStringLiteral("11"), QStringLiteral("-999"), QStringLiteral("-999")}));

    // Asked again: straight to the sync window.
    events().clear();
    answerWindow(CBModalResponseCommitted);
    delegate.performSelector(QStringLiteral("syncWithConnect:"), {QVariant()});
    EXPECT_EQ(ranWindows(), QStringList({QStringLiteral("Sync with TAV Cloud")}));
}

TEST_F(CBCloudSyncLauncherTest, TheExampleCollectionIsNeverSynced)
{
    QTemporaryDir support;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // The example collection's path follows the data folder, so a temporary one keeps the test
    // away from the user's own example.
    qputenv("XDG_DATA_HOME", support.path().toUtf8());
    const QString example = NSFileManagerAdditions::exampleDBFilePathWithExtension(delegate.databaseFileExtension());
    ASSERT_FALSE(example.isEmpty());
    ASSERT_EQ(CBFixtureCollection::write(example, CBFixtureCollection::titled({QStringLiteral("Blue Hour")})), QString());
    CBDocument* document = controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(example), false);
    ASSERT_TRUE(document);
    // The refusal depends on the document being recognised as the example, so this is settled
    // before the command runs.
    ASSERT_TRUE(document->isAddingToExampleDB());
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    delegate.performSelector(QStringLiteral("syncWithConnect:"), {QVariant()});
    CBModalRunner::shared().deliverPendingSheets();
    document->close();
    qputenv("XDG_DATA_HOME", previousDataHome);

    const QList<CBModalWait> waits = CBModalRunner::shared().waits();
    // The refusal is the only wait: no link offer and no sync window, although the account is
    // signed in.
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0].title, QStringLiteral("Sync with TAV Cloud"));
    EXPECT_TRUE(waits[0].text.startsWith(
        QStringLiteral("The example database is currently active. You cannot sync this database.")));
    EXPECT_TRUE(ranWindows().isEmpty());
}
