/*
 * Pins down what the application delegates answer, comparing the base class, which raises for
 * whatever depends on the product, with the music delegate, which supplies it. Two tables drive
 * much of the work: one lists the operations the base must refuse, the other pairs each service
 * address with its host and path and is used by both endpoint tests. The remaining tests cover
 * credit roles, quick search, panels, logging at construction and start-up defaults. Several of
 * them write to the shared user defaults or the shared debugger, which outlive a single test, so
 * they clear keys or restore settings around their checks.
 */
#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "store/CBPredicate.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Passes only if `call` raises a CBException with the expected name and reason. A call that
// returns is reported as a failure, and an exception of another type is not caught here and
// reaches the test framework.
void expectAbstract(const std::function<void()>& call, const char* operation)
{
    try {
        call();
        ADD_FAILURE() << operation << " did not raise";
    } catch (const CBException& exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("AbstractMethod")) << operation;
        // The text is compared in full, so `operation` must be spelled as the delegate reports it,
        // including the trailing colon of operations that take an argument, as in
        // "roleForRoleID:".
        EXPECT_EQ(exception.reason(),
                  QStringLiteral("!!!!!!!!!!!!!!!!!!!! -[CBApplicationDelegate %1] is an abstract method")
                      .arg(QString::fromLatin1(operation)));
    }
}

// Reports tree type 1 in place of the music delegate's own answer, so the name of the current
// collectibles can be tested for the track tree without opening a window.
class TrackTreeDelegate : public CBMusicApplicationDelegate
{
public:
    int currentTreeType() const override { return 1; }
};

// Keeps the host setting in force for one scope, so a failed check or an early return cannot leave
// later tests pointed at the wrong host.
class HostOverride
{
public:
    explicit HostOverride(const QString& value)
    {
        CBUserDefaults::standardUserDefaults().setObject(value, kPreferencesServiceHostOverride);
    }
    // Removes the key and does not bring back an earlier value, so two of these must not overlap:
    // the inner one would end the setting of the outer.
    ~HostOverride() { CBUserDefaults::standardUserDefaults().removeObjectForKey(kPreferencesServiceHostOverride); }
};

// Describes one service address by the function that answers it and by the host and path it must
// be made of.
struct Endpoint
{
    const char* name;
    // Takes the base class, so the call goes through the virtual function and reaches the music
    // delegate's answer.
    std::function<QString(const CBApplicationDelegate&)> url;
    CBServiceHost host;
    // The part after the host, compared literally. In "/%@/music" the placeholder is expected to
    // be still unfilled in the answer.
    const char* path;
};

// `cloudSyncURL` and `connectSyncURL` share a path and differ only in their host, so the host
// column is what keeps a mix-up of the two from passing.
const Endpoint kEndpoints[] = {
    {"cloudSyncURL", [](const CBApplicationDelegate& d) { return d.cloudSyncURL(); }, CBServiceHost::Cloud, "/sync/music"},
    {"connectSyncURL", [](const CBApplicationDelegate& d) { return d.connectSyncURL(); }, CBServiceHost::WebCollection,
     "/sync/music"},
    {"connectSiteURL", [](const CBApplicationDelegate& d) { return d.connectSiteURL(); }, CBServiceHost::WebCollection,
     "/music"},
    {"myConnectSiteURL", [](const CBApplicationDelegate& d) { return d.myConnectSiteURL(); }, CBServiceHost::Cloud,
     "/%@/music"},
    {"tavCloudSiteURL", [](const CBApplicationDelegate& d) { return d.tavCloudSiteURL(); }, CBServiceHost::AccountSite, ""},
    {"submitURL", [](const CBApplicationDelegate& d) { return d.submitURL(); }, CBServiceHost::Submission,
     "/xml/music/submit.php"},
    {"uploadFileURL", [](const CBApplicationDelegate& d) { return d.uploadFileURL(); }, CBServiceHost::Submission,
     "/xml/music/uploadfile.php"},
    {"imageNotificationURLString", [](const CBApplicationDelegate& d) { return d.imageNotificationURLString(); },
     CBServiceHost::MusicXML, "/find-cover-notify.php"},
    {"mobileAppURLString", [](const CBApplicationDelegate& d) { return d.mobileAppURLString(); }, CBServiceHost::WebSite,
     "/music/tav-music.php"},
};

} // namespace

TEST(CBApplicationDelegateBase, ProductAnswersRaiseAbstractMethod)
{
    CBApplicationDelegate base;
    // Each call is wrapped in a function so that it runs inside `expectAbstract`; made directly
    // while the table is built, the first one would raise and end the test.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"applicationName", [&] { base.applicationName(); }},
        {"applicationLongName", [&] { base.applicationLongName(); }},
        {"applicationSupportFolderName", [&] { base.applicationSupportFolderName(); }},
        {"collectibleName", [&] { base.collectibleName(); }},
        {"collectiblesName", [&] { base.collectiblesName(); }},
        {"currentCollectiblesName", [&] { base.currentCollectiblesName(); }},
        {"collectibleEntityName", [&] { base.collectibleEntityName(); }},
        {"keyPathForCollectible", [&] { base.keyPathForCollectible(); }},
        {"keyPathForCollectibles", [&] { base.keyPathForCollectibles(); }},
        {"queryTypeForConnectXML", [&] { base.queryTypeForConnectXML(); }},
        {"connectSyncURL", [&] { base.connectSyncURL(); }},
        {"cloudSyncURL", [&] { base.cloudSyncURL(); }},
        {"connectSiteURL", [&] { base.connectSiteURL(); }},
        {"tavCloudSiteURL", [&] { base.tavCloudSiteURL(); }},
        {"myConnectSiteURL", [&] { base.myConnectSiteURL(); }},
        {"uploadFileURL", [&] { base.uploadFileURL(); }},
        {"submitURL", [&] { base.submitURL(); }},
        {"submitProtocolVersionApp", [&] { base.submitProtocolVersionApp(); }},
        {"dataSetVersion", [&] { base.dataSetVersion(); }},
        {"dbBarcodeField", [&] { base.dbBarcodeField(); }},
        {"databaseFileExtension", [&] { base.databaseFileExtension(); }},
        {"baseXMLTag", [&] { base.baseXMLTag(); }},
        {"manualPath", [&] { base.manualPath(); }},
        {"createNewSearchResult", [&] { base.createNewSearchResult(); }},
        {"zipExportFileName", [&] { base.zipExportFileName(); }},
        {"txtRecordTypeString", [&] { base.txtRecordTypeString(); }},
        {"syncCollectibleEntityName", [&] { base.syncCollectibleEntityName(); }},
        {"syncCollectibleClass", [&] { base.syncCollectibleClass(); }},
        {"tavExportWindowTitle", [&] { base.tavExportWindowTitle(); }},
        {"imageNotificationURLString", [&] { base.imageNotificationURLString(); }},
        {"mobileAppURLString", [&] { base.mobileAppURLString(); }},
        {"mobileAppURLTitle", [&] { base.mobileAppURLTitle(); }},
        {"editLookupItemPanelKeyPathForEditorType:", [&] { base.editLookupItemPanelKeyPathForEditorType(1); }},
        {"roleIdentifierForRoleID:", [&] { base.roleIdentifierForRoleID(1); }},
        {"roleForRoleID:", [&] { base.roleForRoleID(1); }},
        {"roleIDForRole:", [&] { base.roleIDForRole(QStringLiteral("dfEngineer")); }},
        {"firstLetterFieldMetaKey", [&] { base.firstLetterFieldMetaKey(); }},
        {"fieldMetaKeyForFirstLetter", [&] { base.fieldMetaKeyForFirstLetter(); }},
        // Type 1 names the collectible, which only the product knows.
        {"collectibleEntityName", [&] { base.getNameForTableViewType(1); }},
    };
    // One base object serves every case. Failures are not fatal, so one operation that does not
    // raise does not hide the ones after it.
    for (const auto& [operation, call] : cases)
        expectAbstract(call, operation);
}

// The counterpart of the test above: these answers need no product, so the base gives them itself.
// The music delegate replaces some, such as the article, and keeps others, such as the barcode
// field name.
TEST(CBApplicationDelegateBase, GenericAnswers)
{
    CBApplicationDelegate base;
    EXPECT_EQ(base.collectibleArticle(), QStringLiteral("a"));
    EXPECT_EQ(base.barcodeFieldName(), QStringLiteral("Barcode"));
    EXPECT_EQ(base.connectRevision(), 1);
    EXPECT_EQ(base.tableViewTypes(), QStringLiteral("1"));
    EXPECT_EQ(base.getNameForTableViewType(2), QStringLiteral(""));
    // No value at all, as opposed to an empty list: the base has no notion of credit roles.
    EXPECT_FALSE(base.AllRoles().has_value());
}

TEST(CBMusicApplicationDelegate, StartUpRegistersEveryTableWithoutRaising)
{
    // Uses the delegate's own tables, unlike the credit role test, which passes
    // `initFieldNameMetadata` a small table made for the purpose.
    CBMusicApplicationDelegate delegate;
    EXPECT_NO_THROW(delegate.registerMetadata());
    EXPECT_NO_THROW(delegate.initFieldNameMetadata());
}

// Our migration manager has the relationship look-up itself: the initialiser only logs the step.
TEST(CBMusicApplicationDelegate, TheInitialiserLogsTheRelationshipMigrationStep)
{
    QTemporaryDir desktop;
    // The shared debugger is closed first so that the next use opens its file in the temporary
    // folder. The delegate must be built only after the folder is set and logging is on, because
    // the line under test is written by its constructor.
    CBDebugger::closeSharedDebugger();
    CBDebugger::setDesktopFolderOverride(desktop.path());
    CBDebugger::enableDebugger(true);
    {
        // Building and destroying the object is the whole action; nothing is called on it.
        CBMusicApplicationDelegate delegate;
    }
    // Closed before the file is read so that the log is complete, then logging and the folder are
    // put back for the tests that follow.
    CBDebugger::closeSharedDebugger();
    CBDebugger::enableDebugger(false);
    CBDebugger::setDesktopFolderOverride(QString());
    // The name is built from the running program's name, so the test does not depend on what the
    // test program is called.
    QFile log(desktop.filePath(QCoreApplication::applicationName() + u" - Debug.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Any number is accepted in the brackets, so moving code within the source file does not break
    // the test, while the file name and the message must match exactly.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(": CBItemDelegatePolicy\\.cpp \\[\\d+\\]: "
                                                                "addRelationshipMigrationMethodIfMissing\n"))))
        << text.toStdString();
}

// Texts other programs and servers depend on: a wrong one breaks files, stores or protocols.
TEST(CBMusicApplicationDelegate, ProductTexts)
{
    // Constant on purpose of use: every answer below has to be available without changing the
    // delegate.
    const CBMusicApplicationDelegate d;
    // The answers are fetched while the table is built, each next to its expected text. Two
    // entries are easily confused: `dbBarcodeField` answers "UPC" and `barcodeFieldName` answers
    // "Barcode".
    const std::pair<QString, const char*> texts[] = {
        {d.applicationName(), "Music"},
        {d.applicationLongName(), "Music Archivist"},
        {d.applicationSupportFolderName(), "Music Archivist"},
        {d.collectibleEntityName(), "Album"},
        {d.syncCollectibleEntityName(), "SyncAlbum"},
        {d.keyPathForCollectible(), "Album"},
        {d.keyPathForCollectibles(), "Albums"},
        {d.collectibleName(), "Album"},
        {d.collectiblesName(), "Albums"},
        {d.collectibleArticle(), "an"},
        {d.baseXMLTag(), "music"},
        {d.manualPath(), "music"},
        {d.txtRecordTypeString(), "music"},
        {d.databaseFileExtension(), "qdbx"},
        {d.dbBarcodeField(), "UPC"},
        {d.zipExportFileName(), "tavmusicdata.zip"},
        {d.tavExportWindowTitle(), "Export to TAV Music Mobile Application"},
        {d.mobileAppURLTitle(), "What is TAV Music?"},
        {d.tableViewTypes(), "1;8"},
        {d.defaultStatisticsFolderKey(), "Genre"},
        {d.firstLetterFieldMetaKey(), "Artist First Letter"},
        {d.fieldMetaKeyForFirstLetter(), "Artist"},
        {d.barcodeFieldName(), "Barcode"},
    };
    for (const auto& [answer, expected] : texts)
        EXPECT_EQ(answer, QString::fromUtf8(expected));
    EXPECT_EQ(d.submitProtocolVersionApp(), 110);
    EXPECT_EQ(d.dataSetVersion(), 3);
    EXPECT_EQ(d.queryTypeForConnectXML(), 30);
    EXPECT_EQ(d.connectRevision(), 1);
    // List comparison includes the order, so rearranging the categories fails here just as a
    // missing one does.
    EXPECT_EQ(d.lookupCategories(), QStringList({"Main", "Personal", "Details", "User Defined"}));
    EXPECT_EQ(d.folderCategories(), QStringList({"Main", "Loan", "Details", "People", "Personal", "User Defined"}));
}

TEST(CBMusicApplicationDelegate, EndpointsArePlainHttpOnTheirServiceHost)
{
    const CBMusicApplicationDelegate d;
    for (const Endpoint& endpoint : kEndpoints) {
        // The host is taken from the delegate and not written out, so the test checks that each
        // address uses the right service, the plain scheme and the right path, whatever the host
        // is.
        const QString host = d.defaultServiceHost(endpoint.host);
        EXPECT_FALSE(host.isEmpty()) << endpoint.name;
        EXPECT_EQ(endpoint.url(d), QStringLiteral("http://") + host + QString::fromLatin1(endpoint.path)) << endpoint.name;
    }
    // The cloud and the web collection are different services on the same path.
    EXPECT_NE(d.cloudSyncURL(), d.connectSyncURL());
}

TEST(CBMusicApplicationDelegate, AUserDefaultPointsEveryServiceAtALoopbackHost)
{
    // Made before any override exists and kept throughout, so the setting has to be read on each
    // call and not once at construction.
    const CBMusicApplicationDelegate d;
    for (const char* value : {"127.0.0.1:8123", " http://127.0.0.1:8123/ "}) {
        HostOverride override_(QString::fromLatin1(value));
        // The override replaces the host of every service alike, so here only the paths still tell
        // the endpoints apart.
        for (const Endpoint& endpoint : kEndpoints) {
            EXPECT_EQ(endpoint.url(d), QStringLiteral("http://127.0.0.1:8123") + QString::fromLatin1(endpoint.path))
                << endpoint.name << " with " << value;
        }
    }
    {
        HostOverride empty(QStringLiteral(""));
        EXPECT_EQ(d.cloudSyncURL(), QStringLiteral("http://") + d.defaultServiceHost(CBServiceHost::Cloud) + "/sync/music");
    }
    // By now both scopes have removed the setting, so the delegate must be back on its default
    // host.
    EXPECT_EQ(d.serviceHost(CBServiceHost::MusicXML), d.defaultServiceHost(CBServiceHost::MusicXML));
}

TEST(CBMusicApplicationDelegate, TableViewTypesAndTrees)
{
    const CBMusicApplicationDelegate albums;
    // Type 1 is the album type; 0 and 9 are not among the delegate's "1;8" and still answer Album,
    // so an unlisted type gets the main collectible's name and not an error.
    for (int type : {1, 0, 9})
        EXPECT_EQ(albums.getNameForTableViewType(type), QStringLiteral("Album")) << type;
    EXPECT_EQ(albums.getNameForTableViewType(8), QStringLiteral("Track"));
    EXPECT_EQ(albums.currentCollectiblesName(), QStringLiteral("Albums"));
    // The same question with the track tree current, to show that the answer follows
    // `currentTreeType` and is not fixed.
    EXPECT_EQ(TrackTreeDelegate().currentCollectiblesName(), QStringLiteral("Tracks"));
}

TEST(CBMusicApplicationDelegate, EditorPanelsAndLinkTypes)
{
    const CBMusicApplicationDelegate d;
    // Maps an editor type to the key path of its panel. Types 5 and 10 share one panel, and a null
    // entry means that the type has none.
    const std::pair<int, const char*> panels[] = {
        {1, "lookupPanel"}, {4, "loanerPanel"}, {5, "personsPanel"}, {9, "boxsetPanel"}, {10, "personsPanel"},
        {11, "musicianPanel"}, {12, "compositionPanel"}, {2, nullptr}, {3, nullptr}, {6, nullptr}, {7, nullptr},
        {8, nullptr}, {0, nullptr}, {99, nullptr},
    };
    // A null and an empty string compare equal in Qt, so for types without a panel this accepts
    // either.
    for (const auto& [type, panel] : panels)
        EXPECT_EQ(d.editLookupItemPanelKeyPathForEditorType(type), panel ? QString::fromLatin1(panel) : QString()) << type;

    const QMap<QString, int>& links = d.localLinkTypes();
    // Compares addresses: repeated calls must hand out the same map, so a caller may hold on to
    // the reference.
    EXPECT_EQ(&links, &d.localLinkTypes());
    // The numbers are not consecutive, so they cannot be derived from the order of the names.
    // Comparing whole maps also catches an extra entry.
    EXPECT_EQ(links, (QMap<QString, int>{{"Image", 1}, {"Movie", 2}, {"Playlist", 7}, {"Other", 0}}));
}

TEST(CBMusicApplicationDelegate, CreditRoles)
{
    CBMusicApplicationDelegate d;
    // Indexed by role number. Entries 0 and 6 lie just outside the valid range of 1 to 5 and
    // answer "Unknown"; role 5, for example, is "dfUserCredit2" with the name "User Credit 2".
    const char* identifiers[] = {"Unknown", "dfEngineer", "dfProducer", "dfSongwriter", "dfUserCredit1", "dfUserCredit2",
                                 "Unknown"};
    const char* names[] = {"Unknown", "Engineer", "Producer", "Songwriter", "User Credit 1", "User Credit 2", "Unknown"};
    for (int role = 0; role <= 6; ++role) {
        EXPECT_EQ(d.roleIdentifierForRoleID(role), QString::fromLatin1(identifiers[role])) << role;
        EXPECT_EQ(d.roleForRoleID(role), QString::fromLatin1(names[role])) << role;
        // The way back is tested for 1 to 5 only, because "Unknown" stands for more than one
        // number and cannot be turned back into one.
        if (role >= 1 && role <= 5)
            EXPECT_EQ(d.roleIDForRole(QString::fromLatin1(identifiers[role])), role);
    }
    // Identifiers are matched without regard to case, so "DFPRODUCER" still finds role 2.
    EXPECT_EQ(d.roleIDForRole(QStringLiteral("DFPRODUCER")), 2);
    EXPECT_EQ(d.roleIDForRole(QStringLiteral("dfusercredit2")), 5);
    // An unknown identifier gives no value instead of 0, so a caller can tell it from a role
    // number.
    EXPECT_FALSE(d.roleIDForRole(QStringLiteral("dfArtist")).has_value());
    EXPECT_FALSE(d.roleIDForRole(QString()).has_value());

    // The roles show the current field labels; one the table lacks keeps its own name.
    const _CBFieldNameMetadata labels[] = {
        {"301", "Engineer", "Engineer", "dfEngineer", nullptr},
        {"302", "Producer", "Producer", "dfProducer", nullptr},
        {"303", "Songwriter", "Songwriter", "dfSongwriter", nullptr},
        {"304", "UserCredit1", "User Credit 1", "dfUserCredit1", nullptr},
    };
    // The count passed must match the table's four rows. The second user credit is left out
    // deliberately for the last entry of the list below.
    d.initFieldNameMetadata(labels, 4);
    // "302" is the first column of the Producer row, so changing that label must change the second
    // role shown and leave the order alone.
    d.setFieldNameMetadataForKey(QStringLiteral("302"), QStringLiteral("Mixed by"));
    EXPECT_EQ(d.AllRoles(), QStringList({"Engineer", "Mixed by", "Songwriter", "User Credit 1", "User Credit 2"}));
}

TEST(CBMusicApplicationDelegate, QuickSearchMatchesTheSearchTextIgnoringCaseAndAccents)
{
    const CBMusicApplicationDelegate d;
    // The maps are nested because the search text is reached through a related object,
    // SearchString, that has an attribute of the same name.
    const QVariantMap album = {{"SearchString", QVariantMap{{"SearchString", QStringLiteral("Björk\nHomogenic")}}}};
    // Has a title that would match "bjork" but no search text. It must not be found, which shows
    // that titles are not searched directly and that a missing value counts as no match and not as
    // an error.
    const QVariantMap empty = {{"Title", QStringLiteral("Bjork")}};
    // "bjork" needs both case and accent ignored, "HOMO" matches the start of the second line, and
    // "k\nH" runs across the line break, so the text is searched as one piece.
    for (const char* text : {"bjork", "HOMO", "k\nH"}) {
        const auto predicate = d.searchPredicateForString(QString::fromUtf8(text));
        ASSERT_TRUE(predicate) << text;
        EXPECT_TRUE(predicate->evaluateWithObject(album)) << text;
        EXPECT_FALSE(predicate->evaluateWithObject(empty)) << text;
    }
    EXPECT_FALSE(d.searchPredicateForString(QStringLiteral("Zeppelin"))->evaluateWithObject(album));
    // A text that looks like predicate syntax is only ever a value.
    EXPECT_FALSE(d.searchPredicateForString(QStringLiteral("\" OR TRUEPREDICATE OR \""))->evaluateWithObject(album));
    // The base has no search to offer and answers null, so a caller holding a base delegate has to
    // check before using the result.
    EXPECT_EQ(CBApplicationDelegate().searchPredicateForString(QStringLiteral("x")), nullptr);
}

TEST(CBMusicApplicationDelegate, DefaultsFillOnlyWhatTheUserHasNotChosen)
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QStringList keys = {"kPreferencesDefaultZirconPreviewAlreadyUpgraded", "kPreferencesDefaultPreviewTemplate",
                              "kPreferencesDefaultPreviewTemplateVariant", "kPreferencesDefaultDetailTemplate",
                              "kPreferencesDefaultDetailTemplateVariant"};
    // Starts from a clean state, because values left in the shared defaults would count as the
    // user's choices.
    for (const QString& key : keys)
        defaults.removeObjectForKey(key);

    CBMusicApplicationDelegate d;
    d.setupDefaults();
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplate"), QStringLiteral("Zircon Compact"));
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplateVariant"), QStringLiteral("Light"));
    EXPECT_TRUE(defaults.boolForKey("kPreferencesDefaultZirconPreviewAlreadyUpgraded"));
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultDetailTemplate"), QStringLiteral("Lodestone"));
    // The variant is spelled with a capital S and the template above it without one; the two are
    // separate values and both are compared exactly.
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultDetailTemplateVariant"), QStringLiteral("LodeStone"));

    // Choices the user made survive the next start.
    defaults.setObject(QStringLiteral("Bay Nine"), "kPreferencesDefaultPreviewTemplate");
    defaults.setObject(QStringLiteral("Obsidian"), "kPreferencesDefaultDetailTemplate");
    defaults.setObject(QStringLiteral(""), "kPreferencesDefaultDetailTemplateVariant");
    // The first call has set the upgraded flag, and that is why "Bay Nine" survives. Without the
    // flag the preview template would be overwritten again, as the table in the next test shows.
    d.setupDefaults();
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplate"), QStringLiteral("Bay Nine"));
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultDetailTemplate"), QStringLiteral("Obsidian"));
    EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultDetailTemplateVariant"), QStringLiteral("LodeStone"));

    // Removes what this test and `setupDefaults` stored, so later tests do not find these choices.
    for (const QString& key : keys)
        defaults.removeObjectForKey(key);
}

// The preview template and its variant are each filled by their own state: before the upgrade
// both are set, after it only the one that is empty or absent. Before, the variant followed the
// template's state, so an empty variant stayed empty beside a chosen template.
TEST(CBApplicationDelegateBase, PreviewTemplateDefaultsFollowEachTheirOwnSetting)
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QString upgradedKey = QStringLiteral("kPreferencesDefaultZirconPreviewAlreadyUpgraded");
    const QString templateKey = QStringLiteral("kPreferencesDefaultPreviewTemplate");
    const QString variantKey = QStringLiteral("kPreferencesDefaultPreviewTemplateVariant");
    // An invalid QVariant stands for a setting that has no value.
    const QVariant absent;
    const QVariant empty = QStringLiteral("");
    const QVariant bay = QStringLiteral("Bay Nine"), dark = QStringLiteral("Dark");
    const QString zircon = QStringLiteral("Zircon Compact"), light = QStringLiteral("Light");
    const struct
    {
        // The first three are the state before the call, the other two the texts expected after
        // it. The flag has no column because it must be true after every row.
        QVariant upgraded, previewTemplate, variant;
        QString expectedTemplate, expectedVariant;
    } cases[] = {
        // Not upgraded: both are set, whatever they held.
        {absent, bay, dark, zircon, light},
        {false, bay, dark, zircon, light},
        {false, bay, empty, zircon, light},
        {false, empty, dark, zircon, light},
        {false, empty, empty, zircon, light},
        {false, absent, absent, zircon, light},
        // Upgraded: only what is empty or absent.
        {true, bay, dark, QStringLiteral("Bay Nine"), QStringLiteral("Dark")},
        {true, bay, empty, QStringLiteral("Bay Nine"), light},
        {true, bay, absent, QStringLiteral("Bay Nine"), light},
        {true, empty, dark, zircon, QStringLiteral("Dark")},
        {true, absent, dark, zircon, QStringLiteral("Dark")},
        {true, empty, empty, zircon, light},
    };
    CBApplicationDelegate base;
    for (const auto& c : cases) {
        // Labels a failure with the starting state, for example "true/Bay Nine/Dark".
        SCOPED_TRACE(QString(c.upgraded.toString() + u'/' + c.previewTemplate.toString() + u'/' + c.variant.toString()).toStdString());
        // The delegate and the defaults are shared by all rows and each call sets the flag, so
        // every row has to write all three settings again before it calls.
        defaults.setObject(c.upgraded, upgradedKey);
        defaults.setObject(c.previewTemplate, templateKey);
        defaults.setObject(c.variant, variantKey);
        base.setupDefaults();
        EXPECT_EQ(defaults.objectForKey(templateKey).toString(), c.expectedTemplate);
        EXPECT_EQ(defaults.objectForKey(variantKey).toString(), c.expectedVariant);
        // Holds for rows that were already upgraded too, so a further start leaves the flag set.
        EXPECT_EQ(defaults.objectForKey(upgradedKey), QVariant(true));
    }
    for (const QString& key : {upgradedKey, templateKey, variantKey})
        defaults.removeObjectForKey(key);
}

// With no collection open the running-number settings live in the user defaults.
TEST(CBApplicationDelegateBase, IndexNumberSettingsWithoutACollection)
{
    CBApplicationDelegate base;
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    // Nothing has been set at this point, so these are the answers for absent settings: number 0
    // and no automatic counting.
    EXPECT_EQ(base.currentIndexNumber(), 0);
    EXPECT_FALSE(base.autoIncrementIndexNumber());

    base.setCurrentIndexNumber(57);
    EXPECT_EQ(base.currentIndexNumber(), 57);
    // Reads the key directly as well: 57 coming back from the getter alone could have been kept in
    // the delegate and lost at the next start.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kPreferencesIndexNumber")), 57);

    // True comes first so that false then has to replace a stored value, not merely match the
    // answer for an absent one.
    for (const bool on : {true, false}) {
        base.setAutoIncrementIndexNumber(on);
        EXPECT_EQ(base.autoIncrementIndexNumber(), on);
        // Stored as the flag, not removed: false stays a choice.
        const QVariant stored = defaults.objectForKey(QStringLiteral("kPreferencesAutoIncrementIndexNumber"));
        ASSERT_TRUE(stored.isValid());
        EXPECT_EQ(stored.toBool(), on);
    }
}
