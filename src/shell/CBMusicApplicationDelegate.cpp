/*
 * Answers the music product's configuration questions with names, service addresses, categories
 * and credit roles, and hands its XML tables to the registry's builders. The address methods pair
 * a service with a path and leave the host to serviceURL, while the role methods share one static
 * table. Some answers depend on state: the tree shown picks the plural name, an installed lookup
 * supplies the search result, and field labels can replace the role names. setupDefaults needs the
 * generic step to run first, and the link-type map is built on first use and then kept.
 */
#include "shell/CBMusicApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBPreferenceKeys.h"
#include "model/CBMusicLookup.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBMusicXMLParsingTable.h"
#include "store/CBPredicate.h"

CB_REGISTER_CLASS(CBMusicApplicationDelegate, CBApplicationDelegate)
{
    // Both steps bind selector texts to methods. Callers use the text, so it has to stay as it is
    // when a method is renamed.
    CBMusicApplicationDelegate::registerMusicCommandKeys(cls);
    // The album's export asks for its format's icon by selector, from below the shell.
    cls.addOperation(QStringLiteral("formatIcons:forTemplate:"), &CBMusicApplicationDelegate::formatIcons);
}

namespace {

// The maker's hosts, in one place; kPreferencesServiceHostOverride replaces them all.
QString makerHost(CBServiceHost service)
{
    // There is no default branch, so a compiler that checks enum switches can point out a service
    // added without a host here.
    switch (service) {
    case CBServiceHost::Cloud:
        return QStringLiteral("cloud.stashworks.example");
    case CBServiceHost::WebCollection:
        return QStringLiteral("connect.stashworks.example");
    case CBServiceHost::AccountSite:
        return QStringLiteral("my.stashworks.example");
    case CBServiceHost::Submission:
        return QStringLiteral("atlas.stashworks.example");
    case CBServiceHost::MusicXML:
        return QStringLiteral("musicxml.stashworks.example");
    case CBServiceHost::WebSite:
        return QStringLiteral("www.stashworks.example");
    }
    // Reached only by a value that has no case above; the answer is then a null string.
    return {};
}

// The identifier does two jobs: roleIDForRole matches against it, and AllRoles uses it as the meta
// key of the role's field label. The name is the fallback text.
struct CreditRole
{
    int roleID;
    const char* identifier;
    const char* name;
};

// Row order is the order in which AllRoles lists the labels. Lookups compare roleID, so a row's
// position need not match its number.
constexpr CreditRole kCreditRoles[] = {
    {1, "dfEngineer", "Engineer"},
    {2, "dfProducer", "Producer"},
    {3, "dfSongwriter", "Songwriter"},
    {4, "dfUserCredit1", "User Credit 1"},
    {5, "dfUserCredit2", "User Credit 2"},
};

// Returns a pointer into the static table, valid for the whole run and not to be freed. Null for a
// number outside 1 to 5, such as 0 or 6, so callers test it before reading.
const CreditRole* creditRole(int roleID)
{
    for (const CreditRole& role : kCreditRoles) {
        if (role.roleID == roleID)
            return &role;
    }
    return nullptr;
}

} // namespace

CBMusicApplicationDelegate::CBMusicApplicationDelegate() = default;
CBMusicApplicationDelegate::~CBMusicApplicationDelegate() = default;

// ---- Registration hooks ----

void CBMusicApplicationDelegate::initXMLParsingMetadata()
{
    // The two arguments select the registry's builder, not this hook again. The using declarations
    // in the class keep that overload visible; without them the hook of the same name would hide
    // it.
    initXMLParsingMetadata(CBMusicXMLParsingRows(), CBMusicXMLParsingRowCount());
}
void CBMusicApplicationDelegate::initXMLImportImageMetadata()
{
    // Built on the first call and shared by later ones.
    static const _CBXMLImportImageMetadata rows[] = {
        {QStringLiteral("Front"), QStringLiteral("coverFront"), 1},
        {QStringLiteral("Back"), QStringLiteral("coverBack"), 2},
        {QStringLiteral("Backdrop"), QStringLiteral("coverBackdrop"), 7},
    };
    // The count is written by hand and must follow the number of rows above: too high reads past
    // the array, too low drops the last rows.
    initXMLImportImageMetadata(rows, 3);
}

// Built afresh on every call; empty for a load context without a list.
QStringList CBMusicApplicationDelegate::xmlParsingForType(int queryType) const
{
    return CBMusicXMLParsingKeysForType(queryType);
}

// ---- Names and identifiers ----

QString CBMusicApplicationDelegate::applicationName() const { return QStringLiteral("Music"); }
QString CBMusicApplicationDelegate::applicationLongName() const { return QStringLiteral("Music Archivist"); }
QString CBMusicApplicationDelegate::applicationSupportFolderName() const { return QStringLiteral("Music Archivist"); }
QString CBMusicApplicationDelegate::collectibleEntityName() const { return QStringLiteral("Album"); }
QString CBMusicApplicationDelegate::syncCollectibleEntityName() const { return QStringLiteral("SyncAlbum"); }

const CBClass* CBMusicApplicationDelegate::syncCollectibleClass() const
{
    // Found by its registered name, so this code needs no header of that class.
    return CBClass::named(QStringLiteral("CBSyncMusic"));
}

std::unique_ptr<CBObject> CBMusicApplicationDelegate::createNewSearchResult() const
{
    // Without an installed lookup the result is null; otherwise the caller owns the new object.
    CBMusicLookup* lookup = CBMusicLookup::installed();
    return lookup ? lookup->createNewSearchResult() : nullptr;
}

QString CBMusicApplicationDelegate::keyPathForCollectible() const { return QStringLiteral("Album"); }
QString CBMusicApplicationDelegate::keyPathForCollectibles() const { return QStringLiteral("Albums"); }
QString CBMusicApplicationDelegate::collectibleName() const { return QStringLiteral("Album"); }
QString CBMusicApplicationDelegate::collectiblesName() const { return QStringLiteral("Albums"); }
QString CBMusicApplicationDelegate::collectibleArticle() const { return QStringLiteral("an"); }

QString CBMusicApplicationDelegate::currentCollectiblesName() const
{
    // Tree type 1 is the track tree; any other value counts as albums.
    return currentTreeType() == 1 ? QStringLiteral("Tracks") : QStringLiteral("Albums");
}

QString CBMusicApplicationDelegate::baseXMLTag() const { return QStringLiteral("music"); }
QString CBMusicApplicationDelegate::manualPath() const { return QStringLiteral("music"); }
QString CBMusicApplicationDelegate::txtRecordTypeString() const { return QStringLiteral("music"); }
QString CBMusicApplicationDelegate::databaseFileExtension() const { return QStringLiteral("qdbx"); }
QString CBMusicApplicationDelegate::dbBarcodeField() const { return QStringLiteral("UPC"); }
QString CBMusicApplicationDelegate::zipExportFileName() const { return QStringLiteral("tavmusicdata.zip"); }

QString CBMusicApplicationDelegate::tavExportWindowTitle() const
{
    return QStringLiteral("Export to TAV Music Mobile Application");
}

QString CBMusicApplicationDelegate::mobileAppURLTitle() const { return QStringLiteral("What is TAV Music?"); }
int CBMusicApplicationDelegate::submitProtocolVersionApp() const { return 110; }
int CBMusicApplicationDelegate::dataSetVersion() const { return 3; }
int CBMusicApplicationDelegate::queryTypeForConnectXML() const { return 30; }

// ---- Service endpoints ----

QString CBMusicApplicationDelegate::defaultServiceHost(CBServiceHost service) const
{
    // The methods below name a service and not a host, so a host is changed in makerHost alone.
    return makerHost(service);
}

QString CBMusicApplicationDelegate::cloudSyncURL() const
{
    return serviceURL(CBServiceHost::Cloud, QStringLiteral("/sync/music"));
}

QString CBMusicApplicationDelegate::connectSyncURL() const
{
    return serviceURL(CBServiceHost::WebCollection, QStringLiteral("/sync/music"));
}

QString CBMusicApplicationDelegate::connectSiteURL() const
{
    return serviceURL(CBServiceHost::WebCollection, QStringLiteral("/music"));
}

QString CBMusicApplicationDelegate::myConnectSiteURL() const
{
    // The "%@" is passed on unfilled; this method has no value to put there.
    return serviceURL(CBServiceHost::Cloud, QStringLiteral("/%@/music"));
}

QString CBMusicApplicationDelegate::tavCloudSiteURL() const
{
    return serviceURL(CBServiceHost::AccountSite, QString());
}

QString CBMusicApplicationDelegate::submitURL() const
{
    return serviceURL(CBServiceHost::Submission, QStringLiteral("/xml/music/submit.php"));
}

QString CBMusicApplicationDelegate::uploadFileURL() const
{
    return serviceURL(CBServiceHost::Submission, QStringLiteral("/xml/music/uploadfile.php"));
}

QString CBMusicApplicationDelegate::imageNotificationURLString() const
{
    return serviceURL(CBServiceHost::MusicXML, QStringLiteral("/find-cover-notify.php"));
}

QString CBMusicApplicationDelegate::mobileAppURLString() const
{
    return serviceURL(CBServiceHost::WebSite, QStringLiteral("/music/tav-music.php"));
}

// ---- Table view types and categories ----

QString CBMusicApplicationDelegate::tableViewTypes() const
{
    // Each arg call fills the lowest-numbered marker left: "%1;%2" becomes "1;%2", then "1;8".
    return QStringLiteral("%1;%2").arg(1).arg(8);
}

QString CBMusicApplicationDelegate::getNameForTableViewType(int tableViewType) const
{
    // Only 8 is told apart, so an unknown type is also named as an album.
    return tableViewType == 8 ? QStringLiteral("Track") : collectibleEntityName();
}

QStringList CBMusicApplicationDelegate::lookupCategories() const
{
    return {QStringLiteral("Main"), QStringLiteral("Personal"), QStringLiteral("Details"), QStringLiteral("User Defined")};
}

QStringList CBMusicApplicationDelegate::folderCategories() const
{
    return {QStringLiteral("Main"),   QStringLiteral("Loan"),     QStringLiteral("Details"),
            QStringLiteral("People"), QStringLiteral("Personal"), QStringLiteral("User Defined")};
}

QString CBMusicApplicationDelegate::defaultStatisticsFolderKey() const { return QStringLiteral("Genre"); }
QString CBMusicApplicationDelegate::firstLetterFieldMetaKey() const { return QStringLiteral("Artist First Letter"); }
QString CBMusicApplicationDelegate::fieldMetaKeyForFirstLetter() const { return QStringLiteral("Artist"); }

QString CBMusicApplicationDelegate::editLookupItemPanelKeyPathForEditorType(int editorType) const
{
    // Types 5 and 10 share the persons panel. A type without a case, such as 2 or 3, gets a null
    // string.
    switch (editorType) {
    case 1:
        return QStringLiteral("lookupPanel");
    case 4:
        return QStringLiteral("loanerPanel");
    case 5:
    case 10:
        return QStringLiteral("personsPanel");
    case 9:
        return QStringLiteral("boxsetPanel");
    case 11:
        return QStringLiteral("musicianPanel");
    case 12:
        return QStringLiteral("compositionPanel");
    default:
        return {};
    }
}

std::shared_ptr<const CBPredicate> CBMusicApplicationDelegate::searchPredicateForString(const QString& text) const
{
    // The text goes in as an argument, apart from the format, so quotes or percent signs typed by
    // the user are not part of the format. The [cd] option ignores case and accents: "bjork" finds
    // "Björk".
    CBPredicatePtr predicate = CBPredicate::predicateWithFormat(QStringLiteral("SearchString.SearchString CONTAINS[cd] %@"),
                                                                {QVariant(text)});
    // The predicate may be null here; the log line then shows an empty text and the caller
    // receives the null.
    CBSystemLog(QStringLiteral("pred: %1").arg(predicate ? predicate->predicateFormat() : QString()));
    CBSystemLog(QStringLiteral("search: %1").arg(text));
    CBSystemLog(QStringLiteral("Pred created!"));
    return predicate;
}

void CBMusicApplicationDelegate::setupDefaults()
{
    // Has to come first: the loop below fills only what is still empty, so a value set by the
    // generic step or stored earlier wins.
    CBApplicationDelegate::setupDefaults();
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const std::pair<QString, QString> musicDefaults[] = {
        {kPreferencesDefaultDetailTemplate, QStringLiteral("Lodestone")},
        {kPreferencesDefaultDetailTemplateVariant, QStringLiteral("LodeStone")},
    };
    for (const auto& [key, value] : musicDefaults) {
        // Each key is tested by itself, and a stored empty string counts as missing.
        if (defaults.stringForKey(key).isEmpty())
            defaults.setObject(value, key);
    }
}

const QMap<QString, int>& CBMusicApplicationDelegate::localLinkTypes() const
{
    // Filled on the first call, which is why the member is mutable in a const method. The map is
    // not replaced afterwards, so the returned reference holds as long as the delegate lives.
    if (!m_localLinkTypes) {
        m_localLinkTypes = std::make_unique<QMap<QString, int>>(QMap<QString, int>{
            {QStringLiteral("Image"), 1},
            {QStringLiteral("Movie"), 2},
            {QStringLiteral("Playlist"), 7},
            {QStringLiteral("Other"), 0},
        });
    }
    return *m_localLinkTypes;
}

QMap<int, QString> CBMusicApplicationDelegate::localLinkTypeNames() const
{
    QMap<int, QString> names;
    const QMap<QString, int>& types = localLinkTypes();
    // Turns the map round. This loses nothing while the type numbers are distinct (0, 1, 2 and 7);
    // with two names on one number, the later insert would replace the earlier.
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        names.insert(it.value(), it.key());
    return names;
}

// ---- Credit roles ----

QString CBMusicApplicationDelegate::roleIdentifierForRoleID(int roleID) const
{
    const CreditRole* role = creditRole(roleID);
    return role ? QString::fromLatin1(role->identifier) : QStringLiteral("Unknown");
}

QString CBMusicApplicationDelegate::roleForRoleID(int roleID) const
{
    const CreditRole* role = creditRole(roleID);
    return role ? QString::fromLatin1(role->name) : QStringLiteral("Unknown");
}

std::optional<int> CBMusicApplicationDelegate::roleIDForRole(const QString& role) const
{
    // Compares identifiers, not display names, and ignores case: "DFPRODUCER" gives 2, while
    // "Producer" gives no value.
    const QString lowered = role.toLower();
    for (const CreditRole& candidate : kCreditRoles) {
        if (lowered == QString::fromLatin1(candidate.identifier).toLower())
            return candidate.roleID;
    }
    return std::nullopt;
}

std::optional<QStringList> CBMusicApplicationDelegate::AllRoles() const
{
    QStringList labels;
    for (const CreditRole& role : kCreditRoles) {
        // Read anew on each call, so the list follows the labels as they are registered at that
        // moment.
        const _CBFieldNameMetadata record = fieldNameMetadataForMetaDataKey(QString::fromLatin1(role.identifier));
        // Only a null label falls back to the table's name, for example "User Credit 1" for
        // dfUserCredit1. A label that is empty but not null is kept as it is.
        labels.append(record.fieldName.isNull() ? QString::fromLatin1(role.name) : record.fieldName);
    }
    return labels;
}
