/*
 * Checks how the music delegate answers menu commands, opens help and report pages, handles disc
 * linking and does its work at launch. A fake main window supplies the tree type, selection and
 * document, and the delegate reads them again on each question, so a test changes the window's
 * fields and simply asks again. The delegate under test can have its generic menu answer, support
 * folder and help pages scripted, while a recording opener catches the URLs. The launch tests add
 * a temporary support folder and put the shared modal runner into scripted mode; answers must be
 * queued before the launch call that will ask for them.
 */
#include "../model/CBMusicFixture.h"

#include "foundation/CBLookupItem.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBModalRunner.h"
#include "shell/CBCDReader.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMenuItem.h"
#include "shell/CBWindowController.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QUrl>

namespace {

// The test fills the fields and the delegate reads them through the overrides. The object pointers
// are borrowed, so the objects behind them must live as long as the delegate may ask for them.
class FakeMainWindow : public CBMainWindowAccess
{
public:
    int tree = 0;
    QList<CBObject*> selection;
    CBObject* current = nullptr;
    CBObject* collection = nullptr;
    QStringList commandsItHas;
    QStringList commandsRun;

    int treeType() const override { return tree; }
    QList<CBObject*> selectedItems() const override { return selection; }
    CBObject* currentSelectedCollectible() const override { return current; }
    CBObject* document() const override { return collection; }
    bool performCommand(const QString& selector) override
    {
        // A selector the window lacks is refused and leaves no trace in commandsRun, so that list
        // holds just the commands that were carried out, in order.
        if (!commandsItHas.contains(selector))
            return false;
        commandsRun.append(selector);
        return true;
    }
};

// A collection document as the delegate reaches it: by key path and selector.
class CBLaunchTestDocument : public CBObject
{
    CB_OBJECT(CBLaunchTestDocument)

public:
    QVariantList rootObjects;
    int submissions = 0;
    // A plain map with the one key "arrangedObjects" is enough in place of a controller, because
    // the albums are fetched by key path and not through a controller type.
    QVariant rootObjectsController() const { return QVariantMap{{QStringLiteral("arrangedObjects"), rootObjects}}; }
    void submit(const QVariant&) { ++submissions; }
};

// Registration is what makes the two members reachable by name. The key is
// "allRootObjectsController" although the method is called rootObjectsController, so renaming the
// method is harmless but changing either string cuts the delegate off from the document.
CB_REGISTER_CLASS(CBLaunchTestDocument, CBObject)
{
    cls.addKey(QStringLiteral("allRootObjectsController"), &CBLaunchTestDocument::rootObjectsController);
    cls.addOperation(QStringLiteral("submitToAtlas:"), &CBLaunchTestDocument::submit);
}

// The music delegate with a scripted generic menu answer, its own support folder and help pages,
// and the import of old collection files counted instead of run.
class TestDelegate : public CBMusicApplicationDelegate
{
public:
    std::optional<bool> generic; // none: the real generic rules
    QString folder;
    QMap<int, QString> helpPages;
    // True counts an import without running it; false still records the file and then runs the
    // real import, which opens a window and so needs a scripted answer.
    bool countOldDbImports = true;
    int oldDbImports = 0;
    QString oldDbFound; // the file the last import was opened with

    bool genericValidateMenuItem(CBMenuItem& item) override
    {
        // When an answer is scripted the real generic rules are skipped entirely, including what
        // they demand of the open collection. The qualified call reaches the base version; an
        // unqualified one would recurse into this override.
        return generic ? *generic : CBMusicApplicationDelegate::genericValidateMenuItem(item);
    }
    QString supportFolder() const override { return folder; }
    // A tag without an entry yields a null string, which is how a test says that a help topic has
    // no page.
    QString onlineHelpPageWithID(int tag) const override { return helpPages.value(tag); }
    void openOldDb(const QString& found) override
    {
        // Recorded before the branch, so the file is known whether the import is counted or really
        // run.
        oldDbFound = found;
        if (countOldDbImports)
            ++oldDbImports;
        else
            CBMusicApplicationDelegate::openOldDb(found);
    }
};

class CBMusicDelegateCommands : public CBMusicFixture
{
protected:
    void SetUp() override
    {
        CBMusicFixture::SetUp();
        window.collection = &collection;
        // The delegate gets the address of the window, not a snapshot, so later changes to its
        // fields take effect without another call.
        d.setMainWindowAccess(&window);
        // Returning true reports the page as opened, though nothing leaves the test. The fully
        // encoded form is kept so that expectations see the escapes exactly as they would be sent.
        d.setURLOpener([this](const QUrl& url) {
            opened.append(url.toString(QUrl::FullyEncoded));
            return true;
        });
    }

    CBMenuItem item(const char* action, int tag = 0) { return {QString::fromLatin1(action), tag}; }
    // The full answer of the menu: the selection must permit the command and something must be
    // there to run it. Each call builds a new item, so nothing set on one carries over to the next
    // question.
    bool enabled(const char* action)
    {
        CBMenuItem i = item(action);
        return d.validateMenuItem(i);
    }
    // What the selection allows, whatever can run.
    bool allowed(const char* action)
    {
        CBMenuItem i = item(action);
        return d.selectionAllows(i);
    }
    void select(std::initializer_list<CBObject*> objects) { window.selection = QList<CBObject*>(objects); }

    TestDelegate d;
    // The window's collection, which submits.
    CBLaunchTestDocument collection;
    FakeMainWindow window;
    QStringList opened;
};

} // namespace

// ---- The tree type and the forwarded commands ----

TEST_F(CBMusicDelegateCommands, TreeTypeComesFromTheMainWindowAndIsTheAlbumTreeWithoutOne)
{
    window.tree = 1;
    EXPECT_EQ(d.currentTreeType(), 1);
    EXPECT_EQ(d.currentCollectiblesName(), QStringLiteral("Tracks"));
    // Taking the window away must bring back tree type 0, and the collectibles' name follows it
    // from "Tracks" to "Albums".
    d.setMainWindowAccess(nullptr);
    EXPECT_EQ(d.currentTreeType(), 0);
    EXPECT_EQ(d.currentCollectiblesName(), QStringLiteral("Albums"));
}

// Commands travel two ways: the view commands go to the window's performCommand, while submitting
// goes to the window's document, which is why it shows up in submissions and not in commandsRun.
TEST_F(CBMusicDelegateCommands, CommandsGoToTheMainWindowAndSubmittingToItsDocument)
{
    CBLaunchTestDocument document;
    window.collection = &document;
    window.commandsItHas = {QStringLiteral("albumView:"), QStringLiteral("trackView:")};

    d.albumView();
    d.trackView();
    d.findCDByScanning(); // the window has none: passed over
    d.submitToAtlas();
    EXPECT_EQ(window.commandsRun, QStringList({QStringLiteral("albumView:"), QStringLiteral("trackView:")}));
    EXPECT_EQ(document.submissions, 1);

    // Without a main window nothing is run and nothing breaks.
    d.setMainWindowAccess(nullptr);
    d.albumView();
    d.submitToAtlas();
    EXPECT_EQ(window.commandsRun.size(), 2);
    EXPECT_EQ(document.submissions, 1);
}

// The item comes from the window's current collectible, not from its selection. Whatever level of
// the album is shown, the answer climbs to the album itself, and nothing shown gives null.
TEST_F(CBMusicDelegateCommands, CurrentCollectibleIsTheAlbumOfTheItemShown)
{
    const SampleAlbum a = sampleAlbum();
    const struct
    {
        CBObject* shown;
        CBCollectible* expected;
    } cases[] = {
        {a.album, a.album}, {a.part1, a.album}, {a.coda, a.album}, {a.disc2, a.album}, {a.subA, a.album},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        window.current = c.shown;
        EXPECT_EQ(d.getCurrentCollectible(), c.expected) << (c.shown ? c.shown->className().toStdString() : "none");
    }
    d.setMainWindowAccess(nullptr);
    EXPECT_EQ(d.getCurrentCollectible(), nullptr);
}

// ---- Help and report pages ----

TEST_F(CBMusicDelegateCommands, HelpOpensTheMusicManualPageOnTheWebSite)
{
    // The placeholder in the first page name is replaced by the product's name, so
    // "export-tav<collectibles>.html" becomes "export-tavmusic.html". The second page has an
    // anchor, which must survive as a fragment and not be escaped.
    d.helpPages = {{39, QStringLiteral("export-tav<collectibles>.html")}, {48, QStringLiteral("loan-manager.html#loan")}};

    d.showHelp(item("showHelp:", 39));
    d.showHelp(item("showHelp:", 54)); // no page: nothing opens
    d.showHelp(item("showHelp:", 48));
    // The override takes the place of scheme, host and port for the pages opened from here on. It
    // ends in a slash, and the expected URL has no doubled one.
    CBUserDefaults::standardUserDefaults().setObject(QStringLiteral("http://127.0.0.1:8123/"),
                                                     kPreferencesServiceHostOverride);
    d.showHelp(item("showHelp:", 39));

    EXPECT_EQ(opened, QStringList({
                          QStringLiteral("http://www.stashworks.example/music/manual/export-tavmusic.html"),
                          QStringLiteral("http://www.stashworks.example/music/manual/loan-manager.html#loan"),
                          QStringLiteral("http://127.0.0.1:8123/music/manual/export-tavmusic.html"),
                      }));

    // The delegate's own table has the page too.
    CBMusicApplicationDelegate plain;
    // TestDelegate replaces the page lookup, so only a delegate of the real class can show that
    // the built-in table knows tag 39. The host override set above still applies to it.
    plain.setURLOpener([this](const QUrl& url) {
        opened.append(url.toString());
        return true;
    });
    plain.showHelp(item("showHelp:", 39));
    EXPECT_EQ(opened.size(), 4);
    EXPECT_EQ(opened.value(3), QStringLiteral("http://127.0.0.1:8123/music/manual/export-tavmusic.html"));
}

// The separators "&" and "=" pass through, but characters that would change the URL's meaning are
// escaped: "#2 50%" becomes "%232%2050%25", since a bare "#" would start a fragment. Text outside
// ASCII is escaped as UTF-8 bytes, and an empty query still leaves the "?". Both values of the
// flag must give the same URL.
TEST_F(CBMusicDelegateCommands, ReportOpensTheReportPageWithTheQueryEscaped)
{
    const struct
    {
        const char* query;
        const char* url;
    } cases[] = {
        {"upc=0123&title=Blue", "http://atlas.stashworks.example/music/report?upc=0123&title=Blue"},
        {"title=Blue Hour #2 50%", "http://atlas.stashworks.example/music/report?title=Blue%20Hour%20%232%2050%25"},
        {"artist=Café \"Noir\" <b>", "http://atlas.stashworks.example/music/report?artist=Caf%C3%A9%20%22Noir%22%20%3Cb%3E"},
        {"", "http://atlas.stashworks.example/music/report?"},
    };
    for (const auto& c : cases) {
        opened.clear();
        d.reportToAtlasWithQueryString(QString::fromUtf8(c.query), true);
        d.reportToAtlasWithQueryString(QString::fromUtf8(c.query), false);
        EXPECT_EQ(opened, QStringList({QString::fromUtf8(c.url), QString::fromUtf8(c.url)})) << c.query;
    }
}

// ---- Menu validation ----

namespace {

// The order is shared by three places: these names, the list of selections in the test and the
// characters of each expected string. A new selection must be added at the same position in all of
// them, before SelectionCount, which sizes the list.
enum Selection { None, Album, TwoAlbums, Track, TrackThenAlbum, AlbumThenTrack, SelectionCount };

struct MenuCase
{
    const char* action;
    int tree;
    bool generic; // the generic answer R
    // Enabled ("+") or not ("-") for each selection, in the order of Selection.
    const char* expected;
};

// Read "-++-+-" as: off for nothing, on for one album and for two, off for a track, on for a track
// followed by an album, off for an album followed by a track. The last selected item decides, not
// the first.
const MenuCase kMenuCases[] = {
    // An album last selected and R.
    {"loanItem:", 0, true, "-++-+-"},
    {"returnItem:", 0, true, "-++-+-"},
    {"editItems:", 0, true, "-++-+-"},
    {"removeItem:", 1, true, "-++-+-"},
    {"duplicateItem:", 0, true, "-++-+-"},
    {"loanItem:", 0, false, "------"},
    {"editItems:", 1, false, "------"},
    // Exactly one album, whatever R says.
    {"submitToAtlas:", 0, true, "-+----"},
    {"submitToAtlas:", 1, false, "-+----"},
    // The tree shown, whatever the selection and R.
    {"albumView:", 0, true, "------"},
    {"albumView:", 1, false, "++++++"},
    {"trackView:", 0, false, "++++++"},
    {"trackView:", 1, true, "------"},
    // Finding the inserted CD: the album tree and the program's CD reader (installed at start-up).
    {"findCDByScanning:", 0, false, "++++++"},
    {"findCDByScanning:", 1, true, "------"},
    // Everything else is R.
    {"selectAll:", 0, true, "++++++"},
    {"searchImages:", 1, false, "------"},
    {"linkItems:", 0, true, "++++++"},
};

} // namespace

TEST_F(CBMusicDelegateCommands, MenuItemsFollowTheAlbumSelectionTheTreeAndTheGenericAnswer)
{
    const SampleAlbum a = sampleAlbum();
    CBAlbum* other = album(QStringLiteral("Other"));
    const QList<CBObject*> selections[SelectionCount] = {
        {}, {a.album}, {a.album, other}, {a.dawn}, {a.dawn, a.album}, {a.album, a.dawn},
    };
    for (const MenuCase& c : kMenuCases) {
        window.tree = c.tree;
        // With the generic answer fixed, a row shows only what the music delegate adds to it or
        // ignores in it. Rows that keep their result while this value is against them prove that
        // the generic answer is not consulted.
        d.generic = c.generic;
        std::string got;
        for (const QList<CBObject*>& selection : selections) {
            window.selection = selection;
            // Collecting the six answers in one string lets a failure show the whole pattern at
            // once instead of a single wrong selection.
            got += enabled(c.action) ? '+' : '-';
        }
        EXPECT_EQ(got, c.expected) << c.action << " tree " << c.tree << " generic " << c.generic;
    }
    // Without a CD reader there is nothing to find the CD with.
    CBCDReader* reader = CBCDReader::install(nullptr);
    // In the album tree the command was enabled for each selection above, so the missing reader is
    // all that can turn it off here.
    window.tree = 0;
    window.selection = {a.album};
    EXPECT_FALSE(enabled("findCDByScanning:"));
    CBCDReader::install(reader);
}

// No generic answer is set, so the real rules run. The test separates the two halves of
// validation: allowed() looks at the selection alone, while enabled() also needs a collection that
// answers the command, so "editItem:" is allowed and yet not enabled.
TEST_F(CBMusicDelegateCommands, GenericRulesNeedACollectionThatAnswersAndTheWindowsOfTheCommands)
{
    const SampleAlbum a = sampleAlbum();
    select({a.album});
    EXPECT_TRUE(allowed("linkItems:"));   // a disc of the sample album is not linked
    EXPECT_FALSE(allowed("unlinkItems:")); // and none is
    EXPECT_TRUE(allowed("editItem:"));
    // No collection is open to take the item commands.
    for (const char* action : {"linkItems:", "editItem:", "editItems:", "removeItem:", "selectAll:"})
        EXPECT_FALSE(enabled(action)) << action;
    // Converting an old collection needs none: it can make a new one.
    EXPECT_TRUE(enabled("openOldDb:"));
    // Lending follows its window's class.
    EXPECT_EQ(enabled("loanItem:"), CBWindowController::canMakeWindowWithSubClass(QStringLiteral("CBLoanItemController")));
    EXPECT_TRUE(enabled("submitToAtlas:"));
    EXPECT_TRUE(enabled("trackView:"));
    // Submitting needs a collection that submits.
    CBObject plain;
    // A bare object has no "submitToAtlas:" operation, unlike the fixture's collection, so the
    // same single album no longer enables the command.
    window.collection = &plain;
    EXPECT_FALSE(enabled("submitToAtlas:"));
}

// ---- Linking ----

TEST_F(CBMusicDelegateCommands, LinkAndUnlinkGoByTheSelectedAlbumsDiscs)
{
    // Makes an album with one disc per id, ranked from 1. A null pointer gives a null id and "" an
    // empty one, two cases that must both count as not linked.
    auto albumWithDiscs = [this](std::initializer_list<const char*> ids) {
        CBAlbum* a = album(QStringLiteral("A"));
        int rank = 0;
        for (const char* id : ids) {
            CBDisc* d = disc(a, ++rank);
            d->setTAVDiscID(id ? QString::fromLatin1(id) : QString());
        }
        return a;
    };
    CBAlbum* linked = albumWithDiscs({"4711"});
    // "0" counts as not linked, so this album has one disc of each kind and can be linked and
    // unlinked at the same time.
    CBAlbum* mixed = albumWithDiscs({"4711", "0"});
    CBAlbum* noDiscs = albumWithDiscs({});
    CBAlbum* nilDisc = albumWithDiscs({nullptr});
    CBAlbum* emptyDisc = albumWithDiscs({""});
    // The predicates count the never-link mark as linked: such a disc can be unlinked, not linked.
    CBAlbum* neverLink = albumWithDiscs({"-999"});
    CBTrack* track = this->track(disc(nullptr), QStringLiteral("T"));
    auto* format = dynamic_cast<CBLookupItem*>(CBItem::objectWithEntityName(
        QStringLiteral("Format"), QStringLiteral("DisplayName"), QStringLiteral("CD"), context.get()));

    // Discs are judged across the selected albums: one unlinked disc allows linking and one linked
    // disc allows unlinking. An album without discs can still be linked. A track adds nothing and
    // spoils nothing, but an item that is no collectible turns both off, even beside an album that
    // alone could be unlinked.
    const struct
    {
        const char* name;
        QList<CBObject*> selection;
        bool link;
        bool unlink;
    } cases[] = {
        {"nothing", {}, false, false},
        {"linked", {linked}, false, true},
        {"linked and not", {mixed}, true, true},
        {"no discs", {noDiscs}, true, false},
        {"nil id", {nilDisc}, true, false},
        {"empty id", {emptyDisc}, true, false},
        {"never link", {neverLink}, false, true},
        {"two albums", {linked, noDiscs}, true, true},
        {"a track", {track}, false, false},
        {"album, then a track", {nilDisc, track}, true, false},
        {"album, then no collectible", {linked, format}, false, false},
    };
    for (const auto& c : cases) {
        window.selection = c.selection;
        EXPECT_EQ(d.isLinkItemEnabled(), c.link) << c.name;
        EXPECT_EQ(d.isUnlinkItemEnabled(), c.unlink) << c.name;
        // The menu items ask the same, and are off while no collection links.
        EXPECT_EQ(allowed("linkItems:"), c.link) << c.name;
        EXPECT_EQ(allowed("unlinkItems:"), c.unlink) << c.name;
        EXPECT_FALSE(enabled("linkItems:")) << c.name;
    }
    d.setMainWindowAccess(nullptr);
    EXPECT_FALSE(d.isLinkItemEnabled());
    EXPECT_FALSE(d.isUnlinkItemEnabled());
}

TEST_F(CBMusicDelegateCommands, LinkObjectsAreTheDiscsOfTheDocumentsAlbumsAndNeverAskGoesPerDisc)
{
    CBAlbum* first = album(QStringLiteral("First"));
    // Rank 2 is created before rank 1, so the expected order below can only come from sorting by
    // rank, not from the order of creation.
    CBDisc* second1 = disc(first, 2);
    CBDisc* first1 = disc(first, 1);
    CBAlbum* second = album(QStringLiteral("Second"));
    CBDisc* second2 = disc(second, 1);
    CBLaunchTestDocument document;
    // The string in the middle must be passed over without ending the walk, so the second album's
    // disc is still found.
    document.rootObjects = {CBVariant(first), QStringLiteral("not an album"), CBVariant(second)};

    EXPECT_EQ(d.getLinkObjects(&document), QList<CBDisc*>({first1, second1, second2}));
    EXPECT_TRUE(d.getLinkObjects(nullptr).isEmpty());

    first1->setTAVDiscID(QStringLiteral("4711"));
    first->setTAVID(QStringLiteral("900"));
    // The list mixes an album and a disc. The album stands for its discs, and only those not
    // linked yet get the mark: first1 keeps "4711" while second1 takes "-999".
    d.neverAskAboutLinking({first, second2});
    EXPECT_EQ(first1->TAVDiscID(), QStringLiteral("4711")); // linked discs stay linked
    EXPECT_EQ(second1->TAVDiscID(), QStringLiteral("-999"));
    EXPECT_EQ(second2->TAVDiscID(), QStringLiteral("-999"));
    EXPECT_EQ(first->TAVID(), QStringLiteral("900")); // the album passes it on, keeps its own id
}

// ---- Launch ----

class CBMusicDelegateLaunch : public CBMusicDelegateCommands
{
protected:
    // The music fixture and window must be set up first. The delegate then looks for old files in
    // this test's own temporary folder, and scripted mode makes questions take queued answers
    // instead of waiting for a person.
    void SetUp() override
    {
        CBMusicDelegateCommands::SetUp();
        ASSERT_TRUE(support.isValid());
        d.folder = support.path();
        runner.setScripted(true);
    }
    void TearDown() override
    {
        // The runner is one shared object, so scripted mode must be switched off again or it would
        // carry over into other tests.
        runner.setScripted(false);
        CBMusicDelegateCommands::TearDown();
    }
    // The file stays empty: old collections are recognised by name, so no content is needed for
    // them to be offered.
    void touch(const char* name)
    {
        QFile file(support.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    static CBUserDefaults& defaults() { return CBUserDefaults::standardUserDefaults(); }
    // Counts alerts and windows alike, over the whole test. The number does not fall back between
    // two launches, so an unchanged count means that nothing more was asked.
    int questions() const { return int(runner.waits().size()); }

    QTemporaryDir support;
    CBModalRunner& runner = CBModalRunner::shared();
};

TEST_F(CBMusicDelegateLaunch, OldCollectionFilesAreOfferedOnceEvenWhenTheAnswerIsNo)
{
    touch("Music.qdb");
    runner.answerAlert(CBAlertSecondButtonReturn); // "No"
    d.finishLaunchingMusic();
    // An ASSERT, because the lines below take the first wait and there must be one.
    ASSERT_EQ(questions(), 1);
    EXPECT_EQ(runner.waits().first().kind, CBModalWaitKind::Alert);
    EXPECT_EQ(runner.waits().first().title, QStringLiteral("Upgrading From Old Version"));
    EXPECT_EQ(d.oldDbImports, 0);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("kCheckForOldDbDone")));

    // The second launch finds the same file still there, and no answer is queued for it. Only the
    // stored flag keeps it quiet; a question would raise the count.
    d.finishLaunchingMusic();
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(runner.scriptProblems(), QString());
}

// "Yes" opens the import with the file it found (the first by name), which the support folder,
// hidden from the person, would not show them.
TEST_F(CBMusicDelegateLaunch, YesOpensTheImportWithTheFileFound)
{
    // Both files qualify, and "old collection.qdb" sorts before "zz.qdb", so it is the one handed
    // to the import, as an absolute path.
    touch("old collection.qdb");
    touch("zz.qdb");
    runner.answerAlert(CBAlertFirstButtonReturn); // "Yes"
    d.finishLaunchingMusic();
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(d.oldDbImports, 1);
    EXPECT_EQ(d.oldDbFound, QDir(support.path()).absoluteFilePath(QStringLiteral("old collection.qdb")));
    // The menu command opens it with no file chosen.
    d.performSelector(QStringLiteral("openOldDb:"), {});
    EXPECT_EQ(d.oldDbImports, 2);
    EXPECT_EQ(d.oldDbFound, QString());
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("kCheckForOldDbDone")));
    EXPECT_EQ(runner.scriptProblems(), QString());
}

TEST_F(CBMusicDelegateLaunch, WithoutOldCollectionFilesNothingIsAskedAndTheCheckIsDone)
{
    // A current collection, a look-alike and a folder are not old collection files.
    touch("Music.qdbx");
    // The ending must match exactly and stand last: "Music.qdbx" goes on after it, and
    // "notes.qdb.txt" has it in the middle.
    touch("notes.qdb.txt");
    ASSERT_TRUE(QDir(support.path()).mkdir(QStringLiteral("Backup")));
    d.finishLaunchingMusic();
    EXPECT_EQ(questions(), 0);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("kCheckForOldDbDone")));

    // Nor when the support folder cannot be had.
    defaults().removeObjectForKey(QStringLiteral("kCheckForOldDbDone"));
    d.folder.clear();
    d.finishLaunchingMusic();
    EXPECT_EQ(questions(), 0);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("kCheckForOldDbDone")));
}

// "Yes" runs the real import: its window comes after the question, naming the file found (the
// conversion itself is the window's own suite's).
TEST_F(CBMusicDelegateLaunch, TheRealImportWaitsForItsWindow)
{
    d.countOldDbImports = false;
    touch("Music.qdb");
    runner.answerAlert(CBAlertFirstButtonReturn);
    QString shownWindow, shownPath;
    // Runs while the import window is open, inside the launch call below, so the window's name and
    // path must be copied out here. If the path field is not found, shownPath stays null and the
    // comparison at the end fails. The returned response ends the window's wait.
    runner.answerWindow([&](QWidget* window) {
        shownWindow = window->objectName();
        if (auto* path = window->findChild<QLineEdit*>(QStringLiteral("pathField")))
            shownPath = path->text();
        return CBModalResponseClosed;
    });
    d.finishLaunchingMusic();
    // One wait for the alert and one for the window. It must hold before the second entry is read
    // by index.
    ASSERT_EQ(questions(), 2);
    EXPECT_EQ(runner.waits()[1].kind, CBModalWaitKind::Window);
    EXPECT_EQ(shownWindow, QStringLiteral("ImportFromOldDb"));
    EXPECT_EQ(shownPath, QDir(support.path()).absoluteFilePath(QStringLiteral("Music.qdb")));
    EXPECT_EQ(runner.scriptProblems(), QString());
}

TEST_F(CBMusicDelegateLaunch, MissingOrEmptiedFormatPatternsGetTheDefaultsBackAndOthersStay)
{
    // The full default list in its stored order; the comparisons are by position, so moving a
    // pattern counts as a change.
    const QStringList defaultsList = {
        "%al/%ix - %t",     "%aa/%al/%ix - %t",  "%ar - %t",          "%aa - %al/%ix - %t",  "%al/%ix %t",
        "%al/%ix %ar - %t", "%al/%ix - %ar - %t", "%aa - %al - %ix - %t", "%aa - %al - %t",    "%al/%ar - %t",
        "%ix - %ar - %t",   "%ix. %t",           "%al - %ix - %ar - %t", "%ix_%ar - %t",      "%aa - %al/%ix. %t",
        "(%ar) - %t",       "%ix-%ar-%t",        "%ar-%t",            "%ix %t",              "%al/%ix. %t",
        "%al/%t",           "%aa - %al/%t",      "%aa - %al/%ix %t",
    };
    const QString key = QStringLiteral("kPreferencesFormatsParsing");
    // Reads the preference anew at each call, so every check sees what the latest launch left
    // behind.
    auto stored = [&] { return QVariant(defaults().arrayForKey(key)).toStringList(); };

    d.finishLaunchingMusic();
    EXPECT_EQ(stored(), defaultsList);

    // An empty list is treated like a missing one and is filled again.
    defaults().setObject(QVariantList(), key);
    d.finishLaunchingMusic();
    EXPECT_EQ(stored(), defaultsList);

    // A single pattern is enough for the list to count as the person's own: it stays as it is, and
    // no defaults are merged into it.
    defaults().setObject(QVariantList{QStringLiteral("%t")}, key);
    d.finishLaunchingMusic();
    EXPECT_EQ(stored(), QStringList{QStringLiteral("%t")});
}
