// Help pages, the maker's web pages and the web-collection link, seen through the URL opener; the
// stored account through a credential store double; the small questions other parts ask.

#include "CBDocumentFixture.h"
#include "CBMemoryCredentials.h"

#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBCredentialLookup.h"
#include "shell/CBCloudServices.h"
#include "shell/CBMenuItem.h"

#include <QUrl>

namespace {

// The keychain as a test sets it: user names by service and account, and every question asked.
class CBFakeCredentials : public CBMemoryCredentials
{
public:
    // Answers from the map under the key "service|account". A pair that was never stored gives an
    // empty string, which is how a test expresses a missing keychain item.
    QString storedUserName(const QString& service, const QString& account) override
    {
        // Recorded before the lookup, so questions without an answer are counted too.
        asked.append(service + u'|' + account);
        return stored.value(service + u'|' + account);
    }
    // The keys must be joined with the same "|" as in storedUserName, or the lookup finds nothing.
    QMap<QString, QString> stored;
    QStringList asked;
};

} // namespace

class CBHelpLinksTest : public CBDocumentFixture
{
protected:
    // The base fixture is set up first, then the two outside contacts, the URL opener and the
    // credential store, are replaced by recorders owned by this object.
    void SetUp() override
    {
        CBDocumentFixture::SetUp();
        delegate.setURLOpener([this](const QUrl& url) {
            // Kept in fully encoded form, so the expected addresses must be written encoded as
            // well: a space in an account name shows up as %20.
            opened.append(url.toString(QUrl::FullyEncoded));
            return true;
        });
        // install returns the store that was active before, which TearDown needs to put back.
        previousStore = CBCredentialLookup::install(&credentials);
    }

    // Undoes SetUp while the members are still alive: the installed store points at credentials
    // and the opener captures this object. The preferences that tests set are removed as well, so
    // that no later test reads them. The base fixture goes last.
    void TearDown() override
    {
        CBCredentialLookup::install(previousStore);
        delegate.setURLOpener({});
        delegate.setMainDocumentContext(nullptr);
        defaults().removeObjectForKey(kPreferencesServiceHostOverride);
        defaults().removeObjectForKey(QStringLiteral("ConnectUserName"));
        CBDocumentFixture::TearDown();
    }

    QStringList opened;
    CBFakeCredentials credentials;
    CBCredentialLookup* previousStore = nullptr;
};

TEST_F(CBHelpLinksTest, TheHelpTablesNameEveryPageAndTopic)
{
    // The position in this list is the help tag, so the order is part of the contract:
    // "index.html" is tag 0 and "Text_import_screen.html" is tag 53. An entry inserted in the
    // middle would shift the tags of all that follow.
    const QStringList pages = {
        "index.html", "intro.html", "gs_install.html", "gs_navigating.html", "gs_adding.html", "gs_search.html",
        "addauto.html", "addmanual.html", "scanning.html", "field-defaults.html", "editing.html", "multiple.html",
        "adding_lists.html", "update-image-links.html", "links.html", "loan-manager.html", "find-cover.html",
        "exporting.html", "fields.html", "customizing.html", "sorting.html", "gs_searching.html",
        "custom-views.html", "toolbar.html", "mer.html", "tav-iphone.html", "tav-android.html", "tav-ipad.html",
        "connectsync.html", "printing.html", "statistics.html", "insurancelist.html", "folders.html",
        "es_exporting.html", "software-update.html", "shortcuts.html", "backup.html", "validate.html",
        "data-submissions.html", "export-tav<collectibles>.html", "Export_to_PDA.html", "template.html",
        "find-cover-images.html", "linking.html", "import-xml.html", "Sort_field_selection_screen.html",
        "Column_field_selection_screen.html", "Folder_field_selection_screen.html", "loan-manager.html#loan",
        "Field_Names.html", "database_totals.html", "Text_export_screen.html", "user-defined-fields.html",
        "Text_import_screen.html"};
    // These continue the numbering after the pages, from tag 54 for "sync-2-0" to 58 for
    // "folders".
    const QStringList topics = {"sync-2-0", "errors-in-sync-report", "sorting-your-collection", "choosing-columns",
                                "folders"};
    // Both lookups agree on the page range. The <collectibles> placeholder of tag 39 is returned
    // as it stands here; it is filled in only when the page is opened.
    for (int tag = 0; tag < pages.size(); ++tag) {
        EXPECT_EQ(delegate.onlineHelpPageWithID(tag), pages[tag]) << tag;
        EXPECT_EQ(delegate.onlineHelpPageWithManualID(tag), pages[tag]) << tag;
    }
    for (int i = 0; i < topics.size(); ++i) {
        EXPECT_EQ(delegate.onlineHelpPageWithManualID(54 + i), topics[i]);
        // Topics exist for the manual lookup only. The plain lookup answers with an empty string,
        // and showHelp: then opens nothing.
        EXPECT_EQ(delegate.onlineHelpPageWithID(54 + i), QString());
    }
    // One below the first tag, one above the last and one far out: each gives an empty string
    // instead of reading past the table.
    for (int tag : {-1, 59, 1000}) {
        EXPECT_EQ(delegate.onlineHelpPageWithID(tag), QString()) << tag;
        EXPECT_EQ(delegate.onlineHelpPageWithManualID(tag), QString()) << tag;
    }
}

TEST_F(CBHelpLinksTest, HelpCommandsOpenTheirPageOnTheConfiguredHelpSite)
{
    // The two commands differ in their path as well as in their tags: showHelp: goes to
    // /music/manual/, showHelpManual: to /music/manual/mac/topic/. Tag 39 shows the placeholder
    // replaced by the product, "export-tav<collectibles>.html" becoming "export-tavmusic.html".
    const struct
    {
        const char* command;
        int tag;
        const char* address; // empty: nothing opens
    } cases[] = {
        {"showHelp:", 39, "http://www.stashworks.example/music/manual/export-tavmusic.html"},
        {"showHelp:", 48, "http://www.stashworks.example/music/manual/loan-manager.html#loan"},
        {"showHelp:", 54, ""},
        {"showHelpManual:", 54, "http://www.stashworks.example/music/manual/mac/topic/sync-2-0"},
        {"showHelpManual:", 58, "http://www.stashworks.example/music/manual/mac/topic/folders"},
        {"showHelpManual:", 39, "http://www.stashworks.example/music/manual/mac/topic/export-tavmusic.html"},
        {"showHelpManual:", 59, ""},
    };
    for (const auto& c : cases) {
        // opened collects across calls, so each row starts from an empty list.
        opened.clear();
        // The menu bar sends the item's tag.
        delegate.performSelector(QLatin1String(c.command), {c.tag});
        // No address means an empty list, not a list holding one empty string, so a row fails if
        // the opener is called at all.
        const QStringList expected = *c.address ? QStringList{QLatin1String(c.address)} : QStringList();
        EXPECT_EQ(opened, expected) << c.command << ' ' << c.tag;
    }

    // The host is configuration: one setting moves every page.
    opened.clear();
    // The override ends in a slash, yet the expected addresses have a single slash before "music",
    // so joining host and path must not double it.
    defaults().setObject(QStringLiteral("http://127.0.0.1:8123/"), kPreferencesServiceHostOverride);
    delegate.performSelector(QStringLiteral("showHelpManual:"), {54});
    delegate.performSelector(QStringLiteral("support:"), {QVariant()});
    // Both commands ran without a clear in between, so this checks their order as well as their
    // addresses.
    EXPECT_EQ(opened, QStringList({QStringLiteral("http://127.0.0.1:8123/music/manual/mac/topic/sync-2-0"),
                                   QStringLiteral("http://127.0.0.1:8123/music/support.php")}));
}

TEST_F(CBHelpLinksTest, TheWebSiteCarriesTheVersionAndSupportTheProductsPage)
{
    const CBApplication* application = CBApplication::sharedApplication();
    delegate.performSelector(QStringLiteral("website:"), {QVariant()});
    delegate.performSelector(QStringLiteral("support:"), {QVariant()});
    // The version is read from the running application, so the test holds for any release: numbers
    // 5, 1 and 3 would give "?from=5_1_3". Only the support page has the product in its path.
    EXPECT_EQ(opened, QStringList({QStringLiteral("http://www.stashworks.example/?from=%1_%2_%3")
                                       .arg(application->majorNumber())
                                       .arg(application->minorNumber())
                                       .arg(application->buildNumber()),
                                   QStringLiteral("http://www.stashworks.example/music/support.php")}));
}

TEST_F(CBHelpLinksTest, TheWebCollectionItemFollowsTheStoredAccount)
{
    // The item the account sign-in writes, not one of a name of its own that nothing stores.
    const QString service = QStringLiteral("Music Archivist Vavuror Orir");
    EXPECT_EQ(delegate.connectKeychainServiceName(), service);
    // The account preference alone is not enough. In the second row "ella" is set but the keychain
    // has no item for it, so title and address stay those of a user without an account.
    const struct
    {
        const char* account;    // the collection's "ConnectUserName"
        const char* storedUser; // what the keychain holds for it; empty: no item
        const char* title;
        const char* address;
    } cases[] = {
        {"", "", "What is TAV Cloud?", "http://my.stashworks.example"},
        {"ella", "", "What is TAV Cloud?", "http://my.stashworks.example"},
        {"ella", "ella", "View My Collection", "http://cloud.stashworks.example/ella/music"},
        {"j doe", "j doe", "View My Collection", "http://cloud.stashworks.example/j%20doe/music"},
    };
    for (const auto& c : cases) {
        credentials.stored.clear();
        credentials.asked.clear();
        opened.clear();
        const QString account = QLatin1String(c.account);
        defaults().setObject(account, QStringLiteral("ConnectUserName"));
        // An empty user name is not inserted at all, so the row stands for an absent item and not
        // for an item with an empty value.
        if (*c.storedUser)
            credentials.stored.insert(service + u'|' + account, QLatin1String(c.storedUser));

        // Read by key here, and by a direct call at the end of the test, so both ways to the title
        // are covered.
        EXPECT_EQ(delegate.valueForKey(QStringLiteral("connectURLMenuItemTitle")).toString(), QLatin1String(c.title))
            << c.account;
        // Exactly one question, for this service and this account. It is checked before
        // openConnectSite: runs, since that command may ask the store again.
        EXPECT_EQ(credentials.asked, QStringList({service + u'|' + account}));
        delegate.performSelector(QStringLiteral("openConnectSite:"), {QVariant()});
        EXPECT_EQ(opened, QStringList({QLatin1String(c.address)})) << c.account;
    }

    // No keychain at all: nothing is stored.
    CBCredentialLookup::install(nullptr);
    // The preference still holds "j doe" from the last row, so the fallback title comes from the
    // absent store and not from an empty account. TearDown installs the earlier store again.
    EXPECT_EQ(delegate.connectURLMenuItemTitle(), QStringLiteral("What is TAV Cloud?"));
}

// The toolbar's "My Cloud" opens the signed-in account's web collection (as the sync window's link
// does), and the cloud's site, where an account is made, while nobody is signed in.
TEST_F(CBHelpLinksTest, MyCloudOpensTheSignedInAccountsWebCollection)
{
    // Both the login state and the name are derived from user, so the two can't disagree: an empty
    // user means signed out.
    struct SignedIn : CBCloudServices
    {
        QString user;
        bool retrieveLogin() override { return !user.isEmpty(); }
        void determineCloudSyncStatus(CBDocument*, bool) override {}
        CBCoverUpload uploadCoverForCollectible(CBCollectible*, QString*) override { return CBCoverUpload::Failed; }
        QString signedInUserName() const override { return user; }
    } cloud;
    // Remembered so that it can be put back after the loop.
    CBCloudServices* previous = CBCloudServices::installed();
    CBCloudServices::install(&cloud);
    // The user name becomes a path segment, so reserved characters must be escaped: "ann&co" turns
    // into "ann%26co". The keychain double holds nothing in this test; the name comes from the
    // installed services.
    const struct
    {
        const char* user;
        const char* address;
    } cases[] = {
        {"ella", "http://cloud.stashworks.example/ella/music"},
        {"ann&co", "http://cloud.stashworks.example/ann%26co/music"},
        {"", "http://my.stashworks.example"},
    };
    for (const auto& c : cases) {
        opened.clear();
        cloud.user = QLatin1String(c.user);
        ASSERT_TRUE(delegate.respondsToSelector(QStringLiteral("openMyCloud:")));
        delegate.performSelector(QStringLiteral("openMyCloud:"), {QVariant()});
        EXPECT_EQ(opened, QStringList({QLatin1String(c.address)})) << c.user;
    }
    // cloud is a local of this test, so the installed pointer must be replaced before it goes out
    // of scope.
    CBCloudServices::install(previous);
}

TEST_F(CBHelpLinksTest, DownloadAndUpdateDecisionsFollowTheQueryTypeAndThePreferences)
{
    const QString download = QStringLiteral("kTestDownloadCover");
    const QString update = QStringLiteral("kTestUpdateCover");
    // Type 6 follows the update preference alone: 0 refuses, 1 accepts only when the value is null
    // or an empty string, 2 accepts over an existing value. Type 5 follows the download preference
    // alone: 1 and 2 accept, 0 and 3 refuse. Types 51 and 1 accept even with both preferences at
    // 0.
    const struct
    {
        int queryType;
        int downloadPreference;
        int updatePreference;
        QVariant value;
        bool expected;
    } cases[] = {
        {6, 1, 0, QVariant(), false},
        {6, 1, 1, QVariant(), true},
        {6, 1, 1, QString(), true},
        {6, 1, 1, QStringLiteral("Blue Note"), false},
        {6, 0, 2, QStringLiteral("Blue Note"), true},
        {5, 0, 2, QVariant(), false},
        {5, 1, 0, QVariant(), true},
        {5, 2, 0, QStringLiteral("x"), true},
        {5, 3, 0, QVariant(), false},
        {51, 0, 0, QStringLiteral("x"), true},
        {1, 0, 0, QVariant(), true},
    };
    for (const auto& c : cases) {
        // The preference keys are arguments of shouldDownload, so names made up for this test work
        // and no real setting is touched.
        defaults().setObject(c.downloadPreference, download);
        defaults().setObject(c.updatePreference, update);
        EXPECT_EQ(delegate.shouldDownload(download, update, c.value, c.queryType), c.expected)
            << c.queryType << ' ' << c.downloadPreference << ' ' << c.updatePreference << ' ' << str(c.value.toString());
    }

    const QString modify = QStringLiteral("kTestModifyExisting");
    // Only the pair of type 6 and preference 2 allows changes. The other rows alter one of the two
    // at a time, so neither is enough alone.
    for (const auto& [queryType, preference, expected] :
         {std::tuple{6, 2, true}, std::tuple{6, 1, false}, std::tuple{5, 2, false}, std::tuple{51, 2, false}}) {
        defaults().setObject(preference, modify);
        // shouldModifyExistingObjects takes no query type; it gets it from this scope, which
        // therefore has to be alive during the call. It ends with each pass of the loop.
        const CBQueryTypeScope scope(queryType);
        EXPECT_EQ(delegate.shouldModifyExistingObjects(modify), expected) << queryType << ' ' << preference;
    }
    for (const QString& key : {download, update, modify})
        defaults().removeObjectForKey(key);
}

TEST_F(CBHelpLinksTest, EditablePickListsAreTheProductsSortedThenTheUserPickAndCheckLists)
{
    // editLookupItems need not come in order, so the copy is sorted here to match what
    // editableLookupItems returns.
    QStringList product = delegate.editLookupItems();
    std::sort(product.begin(), product.end());
    // With an empty product list the comparisons below could not show that the product's entries
    // come first.
    ASSERT_FALSE(product.isEmpty());

    auto coordinator = std::make_shared<CBPersistentStoreCoordinator>(CBMusicModel::sharedModel());
    QString error;
    ASSERT_TRUE(coordinator->addPersistentStore(path(QStringLiteral("Music_data")), &error)) << str(error);
    CBManagedObjectContext context(coordinator);
    // The user's fields are added through this state, and the delegate later finds them through
    // the context it is attached to.
    CBDocumentState* state = CBDocumentState::attach(&context);
    // Added out of name order: the user's lists keep the fields' order.
    const struct
    {
        const char* letters;
        const char* name;
        int type;
    } fields[] = {
        {"aaaaaaaaaa", "Shelf", 1}, {"bbbbbbbbbb", "Notes", 0}, {"cccccccccc", "Moods", 6}, {"dddddddddd", "Bought", 2},
    };
    // Each field needs an identifier of its own, hence the differing letters after the common
    // prefix.
    for (const auto& f : fields)
        ASSERT_TRUE(state->addUserDefinedField(QStringLiteral("UDFxUDFx") + QLatin1String(f.letters), QLatin1String(f.name),
                                               f.type, QStringLiteral("1"), 0, &context));
    delegate.setMainDocumentContext(&context);
    // Types 1 and 6 are listed, types 0 and 2 are left out. Shelf stays before Moods, as added, so
    // the user's part is not sorted and not merged into the product's.
    EXPECT_EQ(delegate.editableLookupItems(), product + QStringList({QStringLiteral("Shelf"), QStringLiteral("Moods")}));
    // context is a local, so the delegate must let go of it before the test ends. Without a
    // document the answer falls back to the product's lists.
    delegate.setMainDocumentContext(nullptr);
    EXPECT_EQ(delegate.editableLookupItems(), product);
}

TEST_F(CBHelpLinksTest, LinkTypesAlertsAndThePreferenceQuestions)
{
    // The music product's own table replaces the generic one.
    const struct
    {
        int id;
        const char* name;
    } types[] = {{0, "Other"}, {1, "Image"}, {2, "Movie"}, {7, "Playlist"}, {3, ""}, {-1, ""}};
    // Ids that the table lacks, such as 3 in the gap before 7 and the negative one, give an empty
    // name.
    for (const auto& t : types)
        EXPECT_EQ(delegate.performSelector(QStringLiteral("localLinkTypeForID:"), {t.id}).toString(), QLatin1String(t.name))
            << t.id;

    // The answer is set up before the command, because the alert is run and answered while the
    // command executes.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    delegate.performSelector(QStringLiteral("showAlertWithMsg:"), {QStringLiteral("The collection was repaired.")});
    // Must hold before the first entry is read. The recorded waits add up over the test, which is
    // why the later sheet is entry 1.
    ASSERT_EQ(CBModalRunner::shared().waits().size(), 1);
    EXPECT_EQ(CBModalRunner::shared().waits()[0].text, QStringLiteral("The collection was repaired."));
    EXPECT_FALSE(CBModalRunner::shared().waits()[0].sheet);

    // The two preferences always get opposite values, so a question that reads the other's key
    // fails in both passes.
    for (bool on : {true, false}) {
        defaults().setObject(on, kPreferencesRatingChangesReadSeenIt);
        defaults().setObject(!on, QStringLiteral("kPreferencesReadItSeenItChangesDate"));
        EXPECT_EQ(delegate.valueForKey(QStringLiteral("ratingChangesReadSeenIt")).toBool(), on);
        EXPECT_EQ(delegate.valueForKey(QStringLiteral("readItSeenItChangesDate")).toBool(), !on);
    }
    defaults().removeObjectForKey(kPreferencesRatingChangesReadSeenIt);
    defaults().removeObjectForKey(QStringLiteral("kPreferencesReadItSeenItChangesDate"));

    // The connection test asks the add window's class and shows its answer in a sheet.
    defaults().setObject(QStringLiteral("no-such-host.invalid"), QStringLiteral("kPreferencesServiceHostOverride"));
    // The host set above ends in .invalid, a top-level domain reserved so that it never resolves.
    // The expected failure therefore does not depend on the network of the machine running the
    // test.
    CBModalRunner::shared().answerAlert(CBAlertFirstButtonReturn);
    delegate.performSelector(QStringLiteral("testConnection:"), {QVariant()});
    // A sheet does not block the command that shows it, so it has to be delivered here before its
    // title and text are checked.
    CBModalRunner::shared().deliverPendingSheets();
    ASSERT_EQ(CBModalRunner::shared().waits().size(), 2);
    EXPECT_EQ(CBModalRunner::shared().waits()[1].title, QStringLiteral("Test Connection"));
    EXPECT_EQ(CBModalRunner::shared().waits()[1].text, QStringLiteral("Testing connection failed"));
}
