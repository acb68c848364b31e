/*
 * Gives the application delegate its generic behaviour: commands reachable by selector text,
 * fallback product answers, service addresses and the user-defined fields of the open collection.
 * A product subclass overrides the answers that raise here, and base methods such as serviceHost
 * and fieldNameFilePath call those overrides in turn. User defaults are read at each call, so a
 * changed host override takes effect on the next request. The user-field methods all start from
 * the one context stored by setMainDocumentContext and fall back to an empty result or the
 * unchanged input when it yields no document state. That context and the main window pointer are
 * borrowed, so whoever sets them must also clear them.
 */
#include "shell/CBApplicationDelegate.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBPreferenceKeys.h"
#include "foundation/CBUserDefinedField.h"
#include "platform/CBMainThread.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "shell/CBFieldNames.h"
#include "shell/CBMainWindowAccess.h"
#include "shell/CBMenuItem.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <QDesktopServices>
#include <QUrl>


CB_REGISTER_CLASS(CBApplicationDelegate, CBObject)
{
    // The three groups add their operations to the same class object as the lines below, so a
    // selector sent by name is found whichever group registered it. The selector strings are the
    // contract with callers: renaming a method is harmless, but changing its string breaks those
    // who send it.
    CBApplicationDelegate::registerCommandKeys(cls);
    CBApplicationDelegate::registerLauncherKeys(cls);
    CBApplicationDelegate::registerHelpKeys(cls);
    cls.addOperation(QStringLiteral("showLoadingPanel:"), &CBApplicationDelegate::showLoadingPanel);
    cls.addOperation(QStringLiteral("setLoadingText:"), &CBApplicationDelegate::setLoadingText);
    cls.addOperation(QStringLiteral("hideLoadingPanel"), &CBApplicationDelegate::hideLoadingPanel);
    cls.addOperation(QStringLiteral("templateLanguageIcons:"), &CBApplicationDelegate::templateLanguageIcons);
    cls.addOperation(QStringLiteral("closeAndOpenDocument:"), &CBApplicationDelegate::closeAndOpenDocument);
    // Needs a lambda because the widget arrives as a QObject pointer inside a QVariant. A missing
    // argument or an object that is no widget becomes a null pointer here, and that null is passed
    // on to setFieldNames.
    cls.addOperation(QStringLiteral("setFieldNames:"), [](CBObject* o, const QVariantList& arguments) {
        static_cast<CBApplicationDelegate*>(o)->setFieldNames(qobject_cast<QWidget*>(arguments.value(0).value<QObject*>()));
        return QVariant();
    });
    // The collection files of the File menu, and quitting; the sender is not used.
    using Command = void (*)(CBApplicationDelegate*);
    // Each lambda captures nothing, so it converts to the plain function pointer type Command.
    // Calling through the lambdas leaves the optional parameters at their defaults: the commands
    // taking a sender get null, and openCollection gets no parent window. The bool answered by
    // terminate is dropped.
    const std::pair<const char*, Command> fileCommands[] = {
        {"newDocument:", [](CBApplicationDelegate* d) { d->newDocument(); }},
        {"openDocument:", [](CBApplicationDelegate* d) { d->openCollection(); }},
        {"saveDocumentAs:", [](CBApplicationDelegate* d) { d->saveDocumentAs(); }},
        {"closeMainWindowDocument:", [](CBApplicationDelegate* d) { d->closeMainWindowDocument(); }},
        {"terminate:", [](CBApplicationDelegate* d) { d->terminate(); }},
    };
    // The init-capture copies the function pointer into the closure. The registered operation
    // outlives this local table, so it must not refer back to a table entry.
    for (const auto& [selector, command] : fileCommands)
        cls.addOperation(QLatin1String(selector), [command = command](CBObject* o, const QVariantList&) {
            // The cast is unchecked: the operation may only be invoked on an object that really is
            // a CBApplicationDelegate.
            command(static_cast<CBApplicationDelegate*>(o));
            return QVariant();
        });
}

// The delegate is itself the metadata registry, so registry() hands over this same object and the
// labels come from its own tables.
void CBApplicationDelegate::setFieldNames(QWidget* view) const
{
    CBSetFieldNames(registry(), view);
}

// Joins string literals at compile time, so the argument must be a literal: "baseXMLTag" gives
// "-[CBApplicationDelegate baseXMLTag]". The bodies using it have no return statement, so
// CBRaiseAbstractMethod must not come back to them. Methods with a parameter keep the selector's
// trailing colon in the text.
#define CB_ABSTRACT(name) CBRaiseAbstractMethod("-[CBApplicationDelegate " name "]")

QString CBApplicationDelegate::applicationName() const { CB_ABSTRACT("applicationName"); }
QString CBApplicationDelegate::applicationLongName() const { CB_ABSTRACT("applicationLongName"); }
QString CBApplicationDelegate::applicationSupportFolderName() const { CB_ABSTRACT("applicationSupportFolderName"); }
QString CBApplicationDelegate::collectibleName() const { CB_ABSTRACT("collectibleName"); }
QString CBApplicationDelegate::collectiblesName() const { CB_ABSTRACT("collectiblesName"); }
QString CBApplicationDelegate::currentCollectiblesName() const { CB_ABSTRACT("currentCollectiblesName"); }
QString CBApplicationDelegate::collectibleEntityName() const { CB_ABSTRACT("collectibleEntityName"); }
QString CBApplicationDelegate::keyPathForCollectible() const { CB_ABSTRACT("keyPathForCollectible"); }
QString CBApplicationDelegate::keyPathForCollectibles() const { CB_ABSTRACT("keyPathForCollectibles"); }
int CBApplicationDelegate::queryTypeForConnectXML() const { CB_ABSTRACT("queryTypeForConnectXML"); }
QString CBApplicationDelegate::connectSyncURL() const { CB_ABSTRACT("connectSyncURL"); }
QString CBApplicationDelegate::cloudSyncURL() const { CB_ABSTRACT("cloudSyncURL"); }
QString CBApplicationDelegate::connectSiteURL() const { CB_ABSTRACT("connectSiteURL"); }
QString CBApplicationDelegate::tavCloudSiteURL() const { CB_ABSTRACT("tavCloudSiteURL"); }
QString CBApplicationDelegate::myConnectSiteURL() const { CB_ABSTRACT("myConnectSiteURL"); }
QString CBApplicationDelegate::uploadFileURL() const { CB_ABSTRACT("uploadFileURL"); }
QString CBApplicationDelegate::submitURL() const { CB_ABSTRACT("submitURL"); }
int CBApplicationDelegate::submitProtocolVersionApp() const { CB_ABSTRACT("submitProtocolVersionApp"); }
int CBApplicationDelegate::dataSetVersion() const { CB_ABSTRACT("dataSetVersion"); }
QString CBApplicationDelegate::dbBarcodeField() const { CB_ABSTRACT("dbBarcodeField"); }
QString CBApplicationDelegate::databaseFileExtension() const { CB_ABSTRACT("databaseFileExtension"); }
QString CBApplicationDelegate::baseXMLTag() const { CB_ABSTRACT("baseXMLTag"); }
QString CBApplicationDelegate::manualPath() const { CB_ABSTRACT("manualPath"); }
std::unique_ptr<CBObject> CBApplicationDelegate::createNewSearchResult() const { CB_ABSTRACT("createNewSearchResult"); }
QString CBApplicationDelegate::zipExportFileName() const { CB_ABSTRACT("zipExportFileName"); }
QString CBApplicationDelegate::txtRecordTypeString() const { CB_ABSTRACT("txtRecordTypeString"); }
QString CBApplicationDelegate::syncCollectibleEntityName() const { CB_ABSTRACT("syncCollectibleEntityName"); }
const CBClass* CBApplicationDelegate::syncCollectibleClass() const { CB_ABSTRACT("syncCollectibleClass"); }
QString CBApplicationDelegate::tavExportWindowTitle() const { CB_ABSTRACT("tavExportWindowTitle"); }
QString CBApplicationDelegate::imageNotificationURLString() const { CB_ABSTRACT("imageNotificationURLString"); }
QString CBApplicationDelegate::mobileAppURLString() const { CB_ABSTRACT("mobileAppURLString"); }
QString CBApplicationDelegate::mobileAppURLTitle() const { CB_ABSTRACT("mobileAppURLTitle"); }
QString CBApplicationDelegate::editLookupItemPanelKeyPathForEditorType(int) const { CB_ABSTRACT("editLookupItemPanelKeyPathForEditorType:"); }
QString CBApplicationDelegate::roleIdentifierForRoleID(int) const { CB_ABSTRACT("roleIdentifierForRoleID:"); }
QString CBApplicationDelegate::roleForRoleID(int) const { CB_ABSTRACT("roleForRoleID:"); }
std::optional<int> CBApplicationDelegate::roleIDForRole(const QString&) const { CB_ABSTRACT("roleIDForRole:"); }
QString CBApplicationDelegate::firstLetterFieldMetaKey() const { CB_ABSTRACT("firstLetterFieldMetaKey"); }
QString CBApplicationDelegate::fieldMetaKeyForFirstLetter() const { CB_ABSTRACT("fieldMetaKeyForFirstLetter"); }
QString CBApplicationDelegate::defaultServiceHost(CBServiceHost) const { CB_ABSTRACT("defaultServiceHost:"); }

#undef CB_ABSTRACT

QString CBApplicationDelegate::collectibleArticle() const
{
    return QStringLiteral("a");
}

QString CBApplicationDelegate::barcodeFieldName() const
{
    return QStringLiteral("Barcode");
}

int CBApplicationDelegate::connectRevision() const
{
    return 1;
}

// Has to agree with getNameForTableViewType: the type listed here, 1, is the one that method has a
// name for. A product that adds a type needs to override both.
QString CBApplicationDelegate::tableViewTypes() const
{
    return QString::number(1);
}

// Type 1 reaches the product's collectibleEntityName, which raises when the product does not
// supply it; other numbers return the empty text without touching that method.
QString CBApplicationDelegate::getNameForTableViewType(int tableViewType) const
{
    return tableViewType == 1 ? collectibleEntityName() : QStringLiteral("");
}

// No value means that there is no list of roles at all, which a caller can tell apart from a list
// that is present but empty.
std::optional<QStringList> CBApplicationDelegate::AllRoles() const
{
    return std::nullopt;
}

std::shared_ptr<const CBPredicate> CBApplicationDelegate::searchPredicateForString(const QString&) const
{
    return nullptr;
}

// The flag is read once before anything is written, so both settings are decided on the same
// state. On the first run both are overwritten even when they hold a value: a stored variant
// "Dark" becomes "Light". On later runs "Dark" stays, and only an empty setting is filled.
void CBApplicationDelegate::setupDefaults()
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QString& upgraded = kPreferencesDefaultZirconPreviewAlreadyUpgraded;
    const QString& previewTemplate = kPreferencesDefaultPreviewTemplate;
    const QString& previewVariant = kPreferencesDefaultPreviewTemplateVariant;
    const bool wasUpgraded = defaults.boolForKey(upgraded);
    CBDebugLog(QStringLiteral("zirconPreviewAlreadyUpgraded %1").arg(int(wasUpgraded)));
    // After the upgrade each setting is filled only when it is itself empty: a chosen template
    // does not keep an empty variant from being filled, nor the reverse.
    if (!wasUpgraded || defaults.stringForKey(previewTemplate).isEmpty())
        defaults.setObject(QStringLiteral("Zircon Compact"), previewTemplate);
    if (!wasUpgraded || defaults.stringForKey(previewVariant).isEmpty())
        defaults.setObject(QStringLiteral("Light"), previewVariant);
    // Set after the two settings, so a run that ends before this point repeats the whole upgrade
    // at the next start.
    if (!wasUpgraded)
        defaults.setObject(true, upgraded);
}

int CBApplicationDelegate::currentTreeType() const
{
    // The main window holds the tree type; with none up every answer is the album tree.
    return m_mainWindowAccess ? m_mainWindowAccess->treeType() : 0;
}

QString CBApplicationDelegate::preferencesColumnsSet() const
{
    return kPreferencesColumnsSet_1;
}

QString CBApplicationDelegate::preferencesCurrentColumnSet() const
{
    return kPreferencesCurrentColumnSet_1;
}

QString CBApplicationDelegate::preferencesSortFieldSet() const
{
    return kPreferencesSortFieldSet_1;
}

QString CBApplicationDelegate::preferencesCurrentSortFieldSet() const
{
    return kPreferencesCurrentSortFieldSet_1;
}

QString CBApplicationDelegate::preferencesFolderGroupSets() const
{
    return kPreferencesFolderGroupSets;
}

QString CBApplicationDelegate::serviceHost(CBServiceHost service) const
{
    QString host = CBUserDefaults::standardUserDefaults().stringForKey(kPreferencesServiceHostOverride).trimmed();
    if (host.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
        host.remove(0, 7);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host.isEmpty() ? defaultServiceHost(service) : host;
}

QString CBApplicationDelegate::serviceURL(CBServiceHost service, const QString& path) const
{
    return QStringLiteral("http://") + serviceHost(service) + path;
}

QString CBApplicationDelegate::supportFolder() const
{
    return CBApplication::sharedApplication()->supportFolder();
}

// Without a support folder the answer is empty; otherwise the format would yield a path starting
// at the file system root. Callers have to treat the empty text as no file.
QString CBApplicationDelegate::fieldNameFilePath() const
{
    const QString folder = supportFolder();
    if (folder.isEmpty())
        return {};
    // Both values are filled in by one arg call, so a percent sequence inside the folder name is
    // not replaced by the second value. Only the application name is lower-cased: "/data/Demo" and
    // "Demo App" give "/data/Demo/demo app_fieldnames.tav".
    return QStringLiteral("%1/%2_fieldnames.tav").arg(folder, applicationName().toLower());
}

// ---- Main window, menus and the browser ----

bool CBApplicationDelegate::openURL(const QUrl& url) const
{
    // An empty std::function tests false, which selects the desktop's own browser. True means only
    // that the address was handed over, not that a page loaded.
    return m_urlOpener ? m_urlOpener(url) : QDesktopServices::openUrl(url);
}

// ---- The open collection ----

void CBApplicationDelegate::setMainDocumentContext(CBManagedObjectContext* context)
{
    if (context)
        CBDocumentState::attach(context);
    m_mainDocumentContext = context;
}

// Looked up from the context on each call instead of being kept, so it follows a change of
// collection. The methods below check the result for null before using it.
CBDocumentState* CBApplicationDelegate::mainDocumentState() const
{
    return CBDocumentState::of(m_mainDocumentContext);
}

// The given keys keep their order and the user's keys follow them. Nothing is filtered, so a key
// already in the input appears twice if the state lists it too.
QStringList CBApplicationDelegate::addUserDefinedFieldsToColumnsCollectibles(const QStringList& columnKeys, int) const
{
    const CBDocumentState* state = mainDocumentState();
    return state ? columnKeys + state->userFieldMetaKeys() : columnKeys;
}

namespace {

// Shared lookup of the methods that start from a meta key. Null covers both no open collection and
// an unknown key, which their callers turn into nullopt. The pointer is used at once and not
// stored.
CBUserDefinedField* mainFieldByMetaKey(const CBApplicationDelegate* delegate, const QString& metaKey)
{
    const CBDocumentState* state = delegate->mainDocumentState();
    return state ? state->findUserDefinedFieldByMetaKey(metaKey) : nullptr;
}

} // namespace

// The optional holds its own copy of the metadata, so the caller never receives a pointer to the
// field.
std::optional<_CBTableColumnMetadata> CBApplicationDelegate::userFieldColumnMetadata(const QString& metaKey) const
{
    const CBUserDefinedField* field = mainFieldByMetaKey(this, metaKey);
    return field ? std::optional(field->getColumnMetaData()) : std::nullopt;
}

std::optional<_CBFolderMetadata> CBApplicationDelegate::userFieldFolderMetadata(const QString& metaKey) const
{
    const CBUserDefinedField* field = mainFieldByMetaKey(this, metaKey);
    return field ? std::optional(field->getFolderMetaData()) : std::nullopt;
}

// Searches by field name, so it goes to the document state directly; mainFieldByMetaKey would
// compare the text with meta keys instead.
std::optional<_CBFolderMetadata> CBApplicationDelegate::userFieldFolderMetadataForFieldName(const QString& fieldName) const
{
    const CBDocumentState* state = mainDocumentState();
    const CBUserDefinedField* field = state ? state->findUserDefinedFieldByFieldName(fieldName) : nullptr;
    return field ? std::optional(field->getFolderMetaData()) : std::nullopt;
}

std::optional<_CBEditLookupMetadata> CBApplicationDelegate::userFieldEditLookupMetadata(const QString& metaKey) const
{
    const CBUserDefinedField* field = mainFieldByMetaKey(this, metaKey);
    return field ? std::optional(field->getEditLookupMetaData()) : std::nullopt;
}

std::optional<QString> CBApplicationDelegate::userFieldName(const QString& metaKey) const
{
    const CBUserDefinedField* field = mainFieldByMetaKey(this, metaKey);
    return field ? std::optional(field->FieldName()) : std::nullopt;
}

QStringList CBApplicationDelegate::userFieldPickListNames() const
{
    const CBDocumentState* state = mainDocumentState();
    return state ? state->pickListFieldNames() : QStringList();
}

QStringList CBApplicationDelegate::userFieldPickListMetaKeys() const
{
    const CBDocumentState* state = mainDocumentState();
    return state ? state->pickListFieldMetaKeys() : QStringList();
}
