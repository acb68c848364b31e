// Help pages and the maker's web pages, and the small questions other parts ask the delegate.
// The hosts are configuration (serviceURL); the paths and query forms are fixed here.

#include "shell/CBApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBCredentialLookup.h"
#include "platform/CBModalRunner.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBCloudServices.h"
#include "shell/CBDocument.h"

#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

// Help pages by menu tag; the manual topics take the same pages and five of their own after them.
constexpr std::array<const char*, 54> kHelpPages = {
    "index.html", "intro.html", "gs_install.html", "gs_navigating.html", "gs_adding.html",
    "gs_search.html", "addauto.html", "addmanual.html", "scanning.html", "field-defaults.html",
    "editing.html", "multiple.html", "adding_lists.html", "update-image-links.html", "links.html",
    "loan-manager.html", "find-cover.html", "exporting.html", "fields.html", "customizing.html",
    "sorting.html", "gs_searching.html", "custom-views.html", "toolbar.html", "mer.html",
    "tav-iphone.html", "tav-android.html", "tav-ipad.html", "connectsync.html", "printing.html",
    "statistics.html", "insurancelist.html", "folders.html", "es_exporting.html",
    "software-update.html", "shortcuts.html", "backup.html", "validate.html",
    "data-submissions.html", "export-tav<collectibles>.html", "Export_to_PDA.html", "template.html",
    "find-cover-images.html", "linking.html", "import-xml.html", "Sort_field_selection_screen.html",
    "Column_field_selection_screen.html", "Folder_field_selection_screen.html",
    "loan-manager.html#loan", "Field_Names.html", "database_totals.html", "Text_export_screen.html",
    "user-defined-fields.html", "Text_import_screen.html",
};
// These follow the 54 help pages in tag order: tag 54 is the first topic and tag 58 the last.
// Position is the tag in both tables, so inserting or moving an entry changes what the later tags
// open.
constexpr std::array<const char*, 5> kManualTopics = {
    "sync-2-0", "errors-in-sync-report", "sorting-your-collection", "choosing-columns", "folders",
};

// shouldDownload applies the user's settings to these two query types only and lets the others
// load.
constexpr int kQueryTypeAddDetails = 5;
constexpr int kQueryTypeUpdate = 6;
// Only fields of these two types can add their names to editableLookupItems.
constexpr int kPickListField = 1;
constexpr int kCheckListField = 6;

// The class is created by name at run time, so nothing here depends on its header, and
// testConnection has to cope with its absence.
const QString kTestConnectionClass = QStringLiteral("CBAddAutomaticallyMusic");

bool isEmptyValue(const QVariant& value)
{
    // Emptiness is judged by the text form, so a number 0 reads as "0" and counts as filled.
    return !value.isValid() || value.isNull() || value.toString().isEmpty();
}

// Reads the user defaults directly, so preferences kept in the open collection have no influence
// on the load settings.
int userDefaultInt(const QString& key)
{
    return int(CBUserDefaults::standardUserDefaults().integerForKey(key));
}

} // namespace

// Binds selector names to members so that menus and other objects can call them by name. Each
// wrapper casts the receiver to the delegate without a check, so the class passed in must describe
// CBApplicationDelegate objects.
void CBApplicationDelegate::registerHelpKeys(CBClass& cls)
{
    using T = CBApplicationDelegate;
    // The sender is reduced to its integer tag, which picks the page. The stored lambda copies the
    // member pointer, because it runs after this local helper is gone.
    auto byTag = [&cls](const char* selector, void (T::*member)(int)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(senderTag(a.value(0)));
            return QVariant();
        });
    };
    byTag("showHelp:", &T::showHelp);
    byTag("showHelpManual:", &T::showHelpManual);
    // Drops the sender, which lets a bare name such as goWebsite and an action such as website:
    // share one member.
    auto plain = [&cls](const char* selector, void (T::*member)()) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList&) {
            (static_cast<T*>(o)->*member)();
            return QVariant();
        });
    };
    plain("goWebsite", &T::goWebsite);
    plain("website:", &T::goWebsite);
    plain("goCustomerSupport", &T::goCustomerSupport);
    plain("support:", &T::goCustomerSupport);
    // Passes the sender on as an object. A missing argument becomes an invalid variant through
    // value(0) instead of an index error.
    auto withSender = [&cls](const char* selector, void (T::*member)(CBObject*)) {
        cls.addOperation(QLatin1String(selector), [member](CBObject* o, const QVariantList& a) {
            (static_cast<T*>(o)->*member)(CBObjectFromVariant(a.value(0)));
            return QVariant();
        });
    };
    withSender("openConnectSite:", &T::openConnectSite);
    withSender("openTAVCloudSite:", &T::openTAVCloudSite);
    withSender("openMyCloud:", &T::openMyCloud);
    withSender("testConnection:", &T::testConnection);
    // Written out by hand because none of the helpers above passes a second argument.
    cls.addOperation(QStringLiteral("openMyConnectSite:forUser:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->openMyConnectSite(CBObjectFromVariant(a.value(0)), a.value(1).toString());
        return QVariant();
    });
    cls.addKey(QStringLiteral("connectURLMenuItemTitle"), &T::connectURLMenuItemTitle);
    cls.addOperation(QStringLiteral("onlineHelpPageWithID:"), &T::onlineHelpPageWithID);
    cls.addOperation(QStringLiteral("onlineHelpPageWithManualID:"), &T::onlineHelpPageWithManualID);
    cls.addOperation(QStringLiteral("shouldDownload:orUpdate:forField:andQueryType:"), &T::shouldDownload);
    cls.addOperation(QStringLiteral("shouldModifyExistingObjects:"), &T::shouldModifyExistingObjects);
    cls.addKey(QStringLiteral("editableLookupItems"), &T::editableLookupItems);
    cls.addOperation(QStringLiteral("localLinkTypeForID:"), &T::localLinkTypeForID);
    cls.addOperation(QStringLiteral("showAlertWithMsg:"), &T::showAlertWithMsg);
    cls.addKey(QStringLiteral("ratingChangesReadSeenIt"), &T::ratingChangesReadSeenIt);
    cls.addKey(QStringLiteral("readItSeenItChangesDate"), &T::readItSeenItChangesDate);
}

// ---- Help pages ----

QString CBApplicationDelegate::onlineHelpPageWithID(int tag) const
{
    // Valid tags run from 0 to 53. Anything else gives an empty string, which the callers take as
    // no page to open.
    if (tag < 0 || tag >= int(kHelpPages.size()))
        return {};
    return QLatin1String(kHelpPages[size_t(tag)]);
}

QString CBApplicationDelegate::onlineHelpPageWithManualID(int tag) const
{
    // Subtracting the page count turns tag 54 into topic 0 and tag 58 into topic 4. Lower tags go
    // negative and fall through to the ordinary page, while tag 59 fails both lookups and comes
    // back empty.
    const int topic = tag - int(kHelpPages.size());
    if (topic >= 0 && topic < int(kManualTopics.size()))
        return QLatin1String(kManualTopics[size_t(topic)]);
    return onlineHelpPageWithID(tag);
}

QString CBApplicationDelegate::helpCollectiblesName() const
{
    // Page names are lower case where this is inserted: a collectibles name of "Books" turns tag
    // 39 into "export-tavbooks.html".
    return collectiblesName().toLower();
}

namespace {

void openAddress(const CBApplicationDelegate& delegate, const QString& address, const char* what)
{
    // Strict parsing rejects a malformed address instead of repairing it. The rejected text is
    // logged under the label in what, and nothing is opened.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) {
        CBDebugLog(QStringLiteral("%1 not opened, not an address: %2").arg(QLatin1String(what), address));
        return;
    }
    delegate.openURL(url);
}

} // namespace

void CBApplicationDelegate::showHelp(int tag)
{
    QString page = onlineHelpPageWithID(tag);
    if (page.isEmpty())
        return;
    page.replace(QStringLiteral("<collectibles>"), helpCollectiblesName());
    // The two-argument form of arg fills both places in one pass, so a percent sign in the first
    // value is not taken for a marker. The page goes in unescaped, which lets tag 48 keep its
    // "#loan" fragment.
    openAddress(*this, serviceURL(CBServiceHost::WebSite, QStringLiteral("/%1/manual/%2").arg(manualPath(), page)),
                "Help page");
}

void CBApplicationDelegate::showHelpManual(int tag)
{
    // Tags below 54 are valid here too, and their page file name is then placed under the topic
    // path.
    QString topic = onlineHelpPageWithManualID(tag);
    if (topic.isEmpty())
        return;
    topic.replace(QStringLiteral("<collectibles>"), helpCollectiblesName());
    openAddress(*this,
                serviceURL(CBServiceHost::WebSite, QStringLiteral("/%1/manual/mac/topic/%2").arg(manualPath(), topic)),
                "Help topic");
}

// ---- The maker's web pages ----

void CBApplicationDelegate::goWebsite()
{
    const CBApplication* application = CBApplication::sharedApplication();
    // The three numbers are joined by underscores: version 3.1 with build 42 gives
    // "/?from=3_1_42".
    const QString query = QStringLiteral("/?from=%1_%2_%3")
                              .arg(application->majorNumber())
                              .arg(application->minorNumber())
                              .arg(application->buildNumber());
    openAddress(*this, serviceURL(CBServiceHost::WebSite, query), "Web site");
}

void CBApplicationDelegate::goCustomerSupport()
{
    // The application name becomes a path segment and is lowered first, since paths can be
    // case-sensitive.
    openAddress(*this,
                serviceURL(CBServiceHost::WebSite, QStringLiteral("/%1/support.php").arg(applicationName().toLower())),
                "Support page");
}

QString CBApplicationDelegate::connectKeychainServiceName() const
{
    // The item the account sign-in writes (CBAccountManager): a name of its own here would look
    // for an item nothing stores.
    return CBCredentialLookup::webAccountService(applicationLongName());
}

QString CBApplicationDelegate::connectStoredUserName() const
{
    // Without an installed credential store the name is empty, which the callers treat the same as
    // having no account.
    CBCredentialLookup* store = CBCredentialLookup::installed();
    if (!store)
        return {};
    // The preferred account is read at application level, so an open document is asked before the
    // user defaults. It is passed to the store along with the service name.
    const QString account = applicationPreferenceForKey(QStringLiteral("ConnectUserName")).toString();
    return store->storedUserName(connectKeychainServiceName(), account);
}

QString CBApplicationDelegate::connectURLMenuItemTitle() const
{
    // The title rests on the same test as openConnectSite, so the menu text agrees with the page
    // that opens. Change both together.
    return connectStoredUserName().isEmpty() ? QStringLiteral("What is TAV Cloud?") : QStringLiteral("View My Collection");
}

void CBApplicationDelegate::openConnectSite(CBObject* sender)
{
    const QString user = connectStoredUserName();
    if (user.isEmpty())
        openTAVCloudSite(sender);
    else
        openMyConnectSite(sender, user);
}

void CBApplicationDelegate::openTAVCloudSite(CBObject*)
{
    // An empty address ends here quietly, whereas openAddress would write a log line for it.
    const QString address = tavCloudSiteURL();
    if (!address.isEmpty())
        openAddress(*this, address, "Cloud page");
}

void CBApplicationDelegate::openMyCloud(CBObject* sender)
{
    // Goes by the user signed in to the cloud service, not by the stored user name that
    // openConnectSite uses, so the two commands can lead to different pages.
    const CBCloudServices* cloud = CBCloudServices::installed();
    const QString user = cloud ? cloud->signedInUserName() : QString();
    if (user.isEmpty())
        openTAVCloudSite(sender);
    else
        openMyConnectSite(sender, user);
}

void CBApplicationDelegate::openMyConnectSite(CBObject*, const QString& userName)
{
    const QString format = myConnectSiteURL();
    if (format.isEmpty())
        return;
    QString address = format;
    // The name is percent-encoded before it enters the address, so its characters cannot be read
    // as URL syntax: "a b/c" becomes "a%20b%2Fc". Without this, the strict parsing in openAddress
    // would refuse a name with a space.
    address.replace(QStringLiteral("%@"), QString::fromLatin1(QUrl::toPercentEncoding(userName)));
    openAddress(*this, address, "Web collection");
}

// ---- Online loads ----

bool CBApplicationDelegate::shouldDownload(const QString& downloadKey, const QString& updateKey, const QVariant& value,
                                           int queryType) const
{
    // In an update, setting 0 skips the field, 1 fills it only when empty, and any other value
    // loads it regardless. A field holding "1999" is therefore kept under 1 and loaded under 2.
    if (queryType == kQueryTypeUpdate) {
        const int update = userDefaultInt(updateKey);
        if (update == 0)
            return false;
        if (update == 1)
            return isEmptyValue(value);
        return true;
    }
    // When details are added, the download setting decides alone and the present value is not
    // looked at. Settings 1 and 2 load the field, any other number does not.
    if (queryType == kQueryTypeAddDetails) {
        const int download = userDefaultInt(downloadKey);
        return download == 1 || download == 2;
    }
    return true;
}

bool CBApplicationDelegate::shouldModifyExistingObjects(const QString& preferenceKey) const
{
    // The setting 2 is one under which shouldDownload also lets a filled field through. Outside an
    // update the answer is false, whatever the setting.
    return currentQueryType() == kQueryTypeUpdate && userDefaultInt(preferenceKey) == 2;
}

// ---- Pick lists and link types ----

QStringList CBApplicationDelegate::editableLookupItems() const
{
    QStringList items = editLookupItems();
    // Only the built-in names are sorted, by character code, so "Z" comes before "a". The
    // user-defined names are appended afterwards in the document's own order.
    std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    // Without a document state the list holds just the built-in names.
    if (const CBDocumentState* state = mainDocumentState()) {
        for (const CBUserDefinedField* field : state->userDefinedFields()) {
            const int type = field->FieldType();
            // Having the right type is not enough: a field without lookup metadata is left out.
            if ((type == kPickListField || type == kCheckListField)
                && !CBEditLookupMetadataIsNull(field->getEditLookupMetaData()))
                items.append(field->FieldName());
        }
    }
    return items;
}

QMap<int, QString> CBApplicationDelegate::localLinkTypeNames() const
{
    return {{0, QStringLiteral("Others")}, {1, QStringLiteral("Image File")}, {2, QStringLiteral("Movie File")}};
}

QString CBApplicationDelegate::localLinkTypeForID(int linkType) const
{
    // An unknown number gives an empty string, not "Others", because value() falls back to a
    // default-constructed text.
    return localLinkTypeNames().value(linkType);
}

// ---- Alerts ----

void CBApplicationDelegate::showAlertWithMsg(const QString& text)
{
    CBAlert alert;
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().runAlert(alert);
}

void CBApplicationDelegate::testConnection(CBObject*)
{
    // The probe belongs to this method and is freed on return.
    const std::unique_ptr<CBObject> probe(CBClass::instantiate(kTestConnectionClass));
    const QString selector = QStringLiteral("testConnectionResult");
    // Both checks are needed: the class may not be available, and one that is may lack the
    // selector. In either case the command ends with a log line and no alert.
    if (!probe || !probe->respondsToSelector(selector)) {
        CBDebugLog(QStringLiteral("testConnection: skipped: no add window that tests the connection"));
        return;
    }
    CBAlert alert;
    alert.messageText = QStringLiteral("Test Connection");
    // The result is stored in the alert as text before the sheet begins, so the sheet does not
    // need the probe.
    alert.informativeText = probe->performSelector(selector).toString();
    alert.buttons = {QStringLiteral("OK")};
    CBModalRunner::shared().beginAlertSheet(alert, CBApplication::sharedApplication()->mainWindow(), {});
}

bool CBApplicationDelegate::ratingChangesReadSeenIt() const
{
    // Taken from the user defaults even when a collection is open, unlike the index-number
    // settings, which ask the document first.
    return CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesRatingChangesReadSeenIt);
}

bool CBApplicationDelegate::readItSeenItChangesDate() const
{
    return CBUserDefaults::standardUserDefaults().boolForKey(kPreferencesReadItSeenItChangesDate);
}
