#include "shell/CBApplicationDelegate.h"

#include "foundation/CBUserDefinedField.h"
#include "platform/CBMainThread.h"
#include "platform/CBUserDefaults.h"
#include "shell/CBApplication.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"

#include <algorithm>

CB_REGISTER_CLASS(CBApplicationDelegate, CBObject) {}

CBApplicationDelegate::CBApplicationDelegate() = default;

std::recursive_mutex& CBApplicationDelegate::uniqueIDLock()
{
    static std::recursive_mutex lock;
    return lock;
}

CBApplicationDelegate::~CBApplicationDelegate()
{
    CBApplication* application = CBApplication::sharedApplication();
    if (application->delegate() == this)
        application->setDelegate(nullptr);
}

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

QString CBApplicationDelegate::tableViewTypes() const
{
    return QString::number(1);
}

QString CBApplicationDelegate::getNameForTableViewType(int tableViewType) const
{
    return tableViewType == 1 ? collectibleEntityName() : QStringLiteral("");
}

std::optional<QStringList> CBApplicationDelegate::AllRoles() const
{
    return std::nullopt;
}

std::shared_ptr<const CBPredicate> CBApplicationDelegate::searchPredicateForString(const QString&) const
{
    return nullptr;
}

void CBApplicationDelegate::setupDefaults()
{
    CBUserDefaults& defaults = CBUserDefaults::standardUserDefaults();
    const QString upgraded = QStringLiteral("kPreferencesDefaultZirconPreviewAlreadyUpgraded");
    const QString previewTemplate = QStringLiteral("kPreferencesDefaultPreviewTemplate");
    if (!defaults.boolForKey(upgraded) || defaults.stringForKey(previewTemplate).isEmpty()) {
        defaults.setObject(QStringLiteral("Zircon Compact"), previewTemplate);
        defaults.setObject(QStringLiteral("Light"), QStringLiteral("kPreferencesDefaultPreviewTemplateVariant"));
        defaults.setObject(true, upgraded);
    }
}

bool CBApplicationDelegate::autoIncrementIndexNumber() const
{
    return CBUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("kPreferencesAutoIncrementIndexNumber"));
}

int CBApplicationDelegate::currentTreeType() const
{
    // The main window holds the tree type; with no collection open every answer is the album tree.
    return 0;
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

QString CBApplicationDelegate::fieldNameFilePath() const
{
    const QString folder = CBApplication::sharedApplication()->supportFolder();
    if (folder.isEmpty())
        return {};
    return QStringLiteral("%1/%2_fieldnames.tav").arg(folder, applicationName().toLower());
}

// ---- User-defined fields ----

namespace {

bool isPickListType(int type)
{
    return type == CBUserDefinedField::TypePickList || type == CBUserDefinedField::TypeCheckList;
}

QList<CBUserDefinedField*> sortedByFieldIndex(QList<CBUserDefinedField*> fields)
{
    std::stable_sort(fields.begin(), fields.end(), [](const CBUserDefinedField* a, const CBUserDefinedField* b) {
        return a->FieldIndex().value_or(0) < b->FieldIndex().value_or(0);
    });
    return fields;
}

} // namespace

void CBApplicationDelegate::setMainDocumentContext(CBManagedObjectContext* context)
{
    if (context != m_mainDocumentContext)
        m_userDefinedFields.clear();
    m_mainDocumentContext = context;
}

void CBApplicationDelegate::loadUserDefinedFields()
{
    m_userDefinedFields.clear();
    if (!m_mainDocumentContext)
        return;
    for (CBManagedObject* object : m_mainDocumentContext->executeFetchRequest(CBFetchRequest(QStringLiteral("UserDefinedField")))) {
        if (auto* field = dynamic_cast<CBUserDefinedField*>(object))
            m_userDefinedFields.append(field);
    }
}

CBUserDefinedField* CBApplicationDelegate::addUserDefinedField(const QString& metaKey, const QString& name,
                                                               int fieldType, const QString& tableViewTypes,
                                                               int index, CBManagedObjectContext* context)
{
    CBUserDefinedField* field = CBUserDefinedField::newUserDefinedField(context);
    if (!field)
        return nullptr;
    field->setFieldIndex(index);
    field->setMetaKey(metaKey);
    field->setFieldType(fieldType);
    field->setFieldName(name);
    field->setTableViewTypes(tableViewTypes);
    m_userDefinedFields.append(field);
    return field;
}

CBUserDefinedField* CBApplicationDelegate::fetchLastUserDefinedField(const QString& format,
                                                                     const QVariantList& arguments) const
{
    // The main context belongs to the main thread; work elsewhere sees the list only.
    if (!m_mainDocumentContext || !CBIsMainThread())
        return nullptr;
    CBFetchRequest request(QStringLiteral("UserDefinedField"));
    request.setPredicate(CBPredicate::predicateWithFormat(format, arguments));
    const QList<CBManagedObject*> found = m_mainDocumentContext->executeFetchRequest(request);
    return found.isEmpty() ? nullptr : dynamic_cast<CBUserDefinedField*>(found.last());
}

CBUserDefinedField* CBApplicationDelegate::findUserDefinedFieldByMetaKey(const QString& metaKey) const
{
    if (metaKey.isEmpty())
        return nullptr;
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (field->MetaKey() == metaKey)
            return field;
    }
    return fetchLastUserDefinedField(QStringLiteral("MetaKey = %@"), {metaKey});
}

CBUserDefinedField* CBApplicationDelegate::findUserDefinedFieldByFieldName(const QString& name) const
{
    if (name.isNull())
        return nullptr;
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (field->FieldName() == name)
            return field;
    }
    return fetchLastUserDefinedField(QStringLiteral("FieldName = %@"), {name});
}

CBUserDefinedField* CBApplicationDelegate::findUserDefinedFieldByFieldNameAndFieldTypeAndTableTypes(
    const QString& name, int fieldType, const QString& tableViewTypes) const
{
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (field->FieldName() == name && field->FieldType() == fieldType && field->hasTableViewTypes(tableViewTypes))
            return field;
    }
    if (name.isNull())
        return nullptr;
    return fetchLastUserDefinedField(QStringLiteral("FieldName = %@ AND FieldTypeString = %@ AND TableViewTypes = %@"),
                                     {name, CBUserDefinedField::internalTypeString(fieldType),
                                      tableViewTypes.isNull() ? QVariant() : QVariant(tableViewTypes)});
}

QList<CBUserDefinedField*> CBApplicationDelegate::getUDFFieldsForTableViewType(int tableViewType) const
{
    QList<CBUserDefinedField*> fields;
    for (CBUserDefinedField* field : m_userDefinedFields) {
        if (field->hasTableViewType(tableViewType))
            fields.append(field);
    }
    return sortedByFieldIndex(fields);
}

QList<CBUserDefinedField*> CBApplicationDelegate::getUDFFields() const
{
    return sortedByFieldIndex(m_userDefinedFields);
}

QStringList CBApplicationDelegate::addUserDefinedFieldsToColumnsCollectibles(const QStringList& columnKeys, int) const
{
    QStringList keys = columnKeys;
    for (const CBUserDefinedField* field : m_userDefinedFields) {
        const QString metaKey = field->MetaKey();
        if (!metaKey.isEmpty())
            keys.append(metaKey);
    }
    return keys;
}

void CBApplicationDelegate::removeUserDefinedField(CBUserDefinedField* field)
{
    if (!field)
        return;
    field->removeUserDefinedLookupItems();
    m_userDefinedFields.removeAll(field);
}

std::optional<_CBTableColumnMetadata> CBApplicationDelegate::userFieldColumnMetadata(const QString& metaKey) const
{
    const CBUserDefinedField* field = findUserDefinedFieldByMetaKey(metaKey);
    return field ? std::optional(field->getColumnMetaData()) : std::nullopt;
}

std::optional<_CBFolderMetadata> CBApplicationDelegate::userFieldFolderMetadata(const QString& metaKey) const
{
    const CBUserDefinedField* field = findUserDefinedFieldByMetaKey(metaKey);
    return field ? std::optional(field->getFolderMetaData()) : std::nullopt;
}

std::optional<_CBFolderMetadata> CBApplicationDelegate::userFieldFolderMetadataForFieldName(const QString& fieldName) const
{
    const CBUserDefinedField* field = findUserDefinedFieldByFieldName(fieldName);
    return field ? std::optional(field->getFolderMetaData()) : std::nullopt;
}

std::optional<_CBEditLookupMetadata> CBApplicationDelegate::userFieldEditLookupMetadata(const QString& metaKey) const
{
    const CBUserDefinedField* field = findUserDefinedFieldByMetaKey(metaKey);
    return field ? std::optional(field->getEditLookupMetaData()) : std::nullopt;
}

std::optional<QString> CBApplicationDelegate::userFieldName(const QString& metaKey) const
{
    const CBUserDefinedField* field = findUserDefinedFieldByMetaKey(metaKey);
    return field ? std::optional(field->FieldName()) : std::nullopt;
}

QStringList CBApplicationDelegate::userFieldPickListNames() const
{
    QStringList names;
    for (const CBUserDefinedField* field : m_userDefinedFields) {
        if (isPickListType(field->FieldType()))
            names.append(field->FieldName());
    }
    return names;
}

QStringList CBApplicationDelegate::userFieldPickListMetaKeys() const
{
    QStringList keys;
    for (const CBUserDefinedField* field : m_userDefinedFields) {
        if (isPickListType(field->FieldType()))
            keys.append(field->MetaKey());
    }
    return keys;
}
