// The table-driven XML loader of CBItem: the product's XML-parsing rows say where a value sits in
// an item's element (an XPath relative to it) and how it reaches the object (setter, pick list,
// transformer or a handler of the model class).

#include "foundation/CBDebugger.h"
#include "foundation/CBImportNameCache.h"
#include "foundation/CBItem.h"
#include "foundation/CBLoadStop.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/EscapedStrings.h"
#include "platform/CBValueTransformer.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBProduct.h"
#include "foundation/CBSetterSelector.h"
#include "platform/CBNameTable.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBManagedObjectModel.h"

#include <QElapsedTimer>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString kCompanionPrefix = QStringLiteral("Delegate.");

const CBMetadataRegistry* tables()
{
    return CBProduct::currentRegistry();
}

QString elapsedSeconds(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e9, 'f', 5);
}

// Rows whose XPath matches nothing are still applied (to no node) for these load contexts: their
// XML lists every field, so a missing element means the value was removed.
bool appliesToMissingNode(int queryType)
{
    switch (queryType) {
    case 24:
    case 27:
    case 28:
    case 29:
    case 30:
    case 46:
        return true;
    default:
        return false;
    }
}

// One XPath context per thread, pointed at each node in turn. Making a context registers every
// XPath function anew, which cost a third of loading an album from a reply; an evaluation leaves
// nothing in it that the next one reads, and its result holds no reference to it.
xmlXPathContextPtr xpathContextAt(xmlNode* node)
{
    struct Holder
    {
        xmlXPathContextPtr context = xmlXPathNewContext(nullptr);
        ~Holder()
        {
            if (context)
                xmlXPathFreeContext(context);
        }
    };
    thread_local Holder holder;
    xmlXPathContextPtr context = holder.context;
    if (!context)
        return nullptr;
    context->doc = node->doc;
    context->node = node;
    context->contextSize = -1;
    context->proximityPosition = -1;
    return context;
}

// The XPath result stays alive while its nodes are used.
struct XPathResult
{
    xmlXPathObjectPtr object = nullptr;
    ~XPathResult()
    {
        if (object)
            xmlXPathFreeObject(object);
    }
    QList<xmlNode*> nodes() const
    {
        QList<xmlNode*> list;
        if (!object || object->type != XPATH_NODESET || !object->nodesetval)
            return list;
        for (int i = 0; i < object->nodesetval->nodeNr; ++i)
            list.append(object->nodesetval->nodeTab[i]);
        return list;
    }
};

// Each row's expression compiled once per thread: compiling the short paths of the rows cost
// about as much as evaluating them, for every row of every track. A compiled expression holds
// no reference to a context or document. An expression that does not compile stays null and
// fails every time, as it did when compiled anew.
// A path of plain element names ("releasedate/year"), which is what the rows hold, is walked
// child by child instead: the same nodes in the same order as XPath gives (an unprefixed name
// matches an element of that name in no namespace), without a node set made for every row.
struct CompiledXPath
{
    xmlXPathCompExprPtr expression = nullptr;
    std::vector<QByteArray> steps; // the names of a plain child path; empty otherwise
};

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isXPathNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

std::vector<QByteArray> childPathSteps(const QString& xpath)
{
    std::vector<QByteArray> steps;
    for (const QStringView step : QStringView(xpath).split(u'/')) {
        if (step.isEmpty() || !isNameStart(step.front()))
            return {};
        for (QChar c : step)
            if (!isXPathNameChar(c))
                return {};
        steps.push_back(step.toLatin1());
    }
    return steps;
}

const CompiledXPath& compiledXPath(const QString& xpath)
{
    struct Cache
    {
        CBNameTable<CompiledXPath*> expressions;
        ~Cache()
        {
            expressions.forEachValue([](CompiledXPath* compiled) {
                if (compiled->expression)
                    xmlXPathFreeCompExpr(compiled->expression);
                delete compiled;
            });
        }
    };
    thread_local Cache cache;
    if (CompiledXPath* const* known = cache.expressions.lookup(xpath))
        return **known;
    auto* compiled = new CompiledXPath;
    compiled->steps = childPathSteps(xpath);
    if (compiled->steps.empty()) {
        const QByteArray path = xpath.toUtf8();
        compiled->expression = xmlXPathCompile(reinterpret_cast<const xmlChar*>(path.constData()));
    }
    cache.expressions.insert(xpath, compiled);
    return *compiled;
}

// The elements reached from the node by the names, in document order.
void collectChildPath(xmlNode* node, const std::vector<QByteArray>& steps, size_t depth, QList<xmlNode*>& into)
{
    const xmlChar* name = reinterpret_cast<const xmlChar*>(steps[depth].constData());
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || child->ns || !xmlStrEqual(child->name, name))
            continue;
        if (depth + 1 == steps.size())
            into.append(child);
        else
            collectChildPath(child, steps, depth + 1, into);
    }
}

QList<xmlNode*> evaluate(xmlNode* node, const QString& xpath)
{
    if (!node || !node->doc || xpath.isEmpty())
        return {};
    const CompiledXPath& compiled = compiledXPath(xpath);
    if (!compiled.steps.empty() && (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE)) {
        QList<xmlNode*> nodes;
        collectChildPath(node, compiled.steps, 0, nodes);
        return nodes;
    }
    xmlXPathContextPtr context = xpathContextAt(node);
    if (!context)
        return {};
    XPathResult result;
    if (compiled.expression)
        result.object = xmlXPathCompiledEval(compiled.expression, context);
    if (!result.object) {
        CBDebugLog(QStringLiteral("XPath %1 could not be evaluated").arg(xpath));
        return {};
    }
    return result.nodes();
}

// The record of every key, or std::nullopt (logged) when the registry lacks one.
std::optional<QList<_CBXMLParsingMetadata>> recordsForKeys(const CBMetadataRegistry* registry,
                                                           const QStringList& keys)
{
    QList<_CBXMLParsingMetadata> records;
    records.reserve(keys.size());
    for (const QString& key : keys) {
        _CBXMLParsingMetadata record = registry->xmlParsingMetadataForKey(key);
        if (CBXMLParsingMetadataIsNull(record)) {
            CBSystemLog(QStringLiteral("Metadata is NULL!!!"));
            CBDebugLog(QStringLiteral("No XML-parsing row %1").arg(key));
            return std::nullopt;
        }
        records.append(std::move(record));
    }
    return records;
}

// Tells the item a pass of rows begins and, however it ends, that it is over.
class RowPass
{
public:
    explicit RowPass(CBItem* item) : m_item(item) { item->xmlRowsWillApply(); }
    ~RowPass() { m_item->xmlRowsDidApply(); }
    RowPass(const RowPass&) = delete;
    RowPass& operator=(const RowPass&) = delete;

private:
    CBItem* m_item;
};

// One row over the element: every match, or the last one (a null node when none matches).
void applyRecord(CBItem* item, xmlNode* element, const _CBXMLParsingMetadata& record)
{
    const QList<xmlNode*> nodes = evaluate(element, record.xpath);
    if (record.eachNode) {
        for (xmlNode* node : nodes) {
            if (CBLoadStop::requested())
                return;
            item->loadValueFromXMLNode(node, record);
        }
    } else {
        item->loadValueFromXMLNode(nodes.isEmpty() ? nullptr : nodes.last(), record);
    }
}

// "setTitle:" -> "Title"; null when the text is no setter name.
QString keyOfSetter(const QString& setter)
{
    if (setter.size() < 5 || !setter.startsWith(QLatin1String("set")) || !setter.endsWith(u':'))
        return {};
    return setter.mid(3, setter.size() - 4);
}

bool answersAccessorKey(const CBObject* object, const QString& key, bool forWriting)
{
    if (key.isEmpty() || std::find(key.cbegin(), key.cend(), u':') != key.cend())
        return false;
    const CBClass* cls = object->objectClass();
    if (forWriting ? bool(cls->setter(key)) : bool(cls->getter(key)))
        return true;
    auto* managed = dynamic_cast<const CBManagedObject*>(object);
    return managed && managed->entity() && managed->entity()->propertyNamed(key);
}

// Whether a number a row read fits the whole-number field its setter writes: one past the field's
// range would be stored wrapped (99999999999 in a 32-bit field reads back as 1215752192), so the
// row leaves the field as if the file named no value. Anything else fits.
bool fitsTheField(const CBItem* item, const QString& setter, const QVariant& value)
{
    const int type = value.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::LongLong
        && type != QMetaType::ULongLong)
        return true;
    const CBEntityDescription* entity = item->entity();
    const CBAttributeDescription* attribute = entity ? entity->attributeNamed(keyOfSetter(setter)) : nullptr;
    if (!attribute)
        return true;
    double low = 0, high = 0;
    switch (attribute->attributeType()) {
    case CBAttributeType::Integer16:
        low = -32768.0, high = 32767.0;
        break;
    case CBAttributeType::Integer32:
        low = -2147483648.0, high = 2147483647.0;
        break;
    case CBAttributeType::Integer64:
        low = -9223372036854775808.0, high = 9223372036854775807.0;
        break;
    default:
        return true;
    }
    const double number = value.toDouble();
    return number >= low && number < high + 1.0;
}

bool readValue(CBItem* item, const QString& getter, QVariant* value)
{
    if (item->respondsToSelector(getter)) {
        *value = item->performSelector(getter);
        return true;
    }
    if (answersAccessorKey(item, getter, false)) {
        *value = item->valueForKey(getter);
        return true;
    }
    return false;
}

} // namespace

bool CBSendSetter(CBObject* item, const QString& setter, const QVariant& value)
{
    // respondsToSelector also answers for a key's "setKey:", which performSelector does not run.
    if (item->objectClass()->operation(setter)) {
        item->performSelector(setter, {value});
        return true;
    }
    const QString key = keyOfSetter(setter);
    if (answersAccessorKey(item, key, true)) {
        item->setValueForKey(value, key);
        return true;
    }
    return false;
}

bool CBSendToManyMutator(CBObject* object, const QString& selector, CBObject* value)
{
    if (!object)
        return false;
    if (object->objectClass()->operation(selector)) {
        object->performSelector(selector, {CBVariant(value)});
        return true;
    }
    static const QLatin1StringView kAdd("add"), kRemove("remove"), kTail("Object:");
    const bool adding = selector.startsWith(kAdd);
    if (!(adding || selector.startsWith(kRemove)) || !selector.endsWith(kTail))
        return false;
    const qsizetype head = adding ? kAdd.size() : kRemove.size();
    const QString key = selector.mid(head, selector.size() - head - kTail.size());
    auto* stored = dynamic_cast<CBManagedObject*>(object);
    auto* member = dynamic_cast<CBManagedObject*>(value);
    const CBRelationshipDescription* relationship = stored && stored->entity() ? stored->entity()->relationshipNamed(key) : nullptr;
    if (!member || !relationship || !relationship->isToMany())
        return false;
    if (adding)
        stored->addObject(key, member);
    else
        stored->removeObject(key, member);
    return true;
}

namespace {

// Empty as the loader means it: nil, the empty text, a number 0. Any other value (an object, the
// text "0") is a value the object already has.
bool isEmptyValue(const QVariant& value)
{
    if (CBIsNil(value))
        return true;
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().isEmpty();
    if (CBIsNumberVariant(value))
        return value.toDouble() == 0.0;
    return false;
}

// The key find-or-create matches a row's value under: the getter when the entity has an attribute
// of that name, else the name companion's property. Null when the entity answers neither.
QString matchKeyPath(const CBEntityDescription* entity, const QString& getter)
{
    const CBPropertyDescription* own = entity->propertyNamed(getter);
    if (own && !own->isRelationship())
        return getter;
    const CBRelationshipDescription* companion = entity->relationshipNamed(QStringLiteral("Delegate"));
    if (companion && !companion->isToMany() && companion->destinationEntity()) {
        const CBPropertyDescription* p = companion->destinationEntity()->propertyNamed(getter);
        if (p && !p->isRelationship())
            return kCompanionPrefix + getter;
    }
    return {};
}

void finishObject(CBManagedObject* object, bool isNew, const QElapsedTimer& timer)
{
    if (isNew) {
        if (auto* item = dynamic_cast<CBItem*>(object))
            item->autoSetUniqueID();
    }
    if (object->respondsToSelector(QStringLiteral("updateSortName")))
        object->performSelector(QStringLiteral("updateSortName"));
    else
        CBDebugLog(QStringLiteral("Object %1 created but could not update sortname").arg(object->entityName()));
    if (CBManagedObjectContext* context = object->managedObjectContext())
        context->processPendingChanges();
    if (isNew)
        CBDebugLog(QStringLiteral("Adding to Core data took: %1 seconds").arg(elapsedSeconds(timer)));
}

} // namespace

QVariant CBItem::variantFromXMLNode(_xmlNode* node)
{
    return QVariant::fromValue(static_cast<void*>(node));
}

_xmlNode* CBItem::xmlNodeFromVariant(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::VoidStar)
        return nullptr;
    return static_cast<_xmlNode*>(value.value<void*>());
}

QString CBItem::stringFromXMLNode(_xmlNode* node)
{
    if (!node)
        return {};
    xmlChar* content = xmlNodeGetContent(node);
    QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
    xmlFree(content);
    if (text.isNull())
        text = QLatin1String("");
    return decodedXMLText(text);
}

namespace {
thread_local int ownFileTextDepth = 0;
} // namespace

CBItem::OwnFileText::OwnFileText()
{
    ++ownFileTextDepth;
}

CBItem::OwnFileText::~OwnFileText()
{
    --ownFileTextDepth;
}

QString CBItem::decodedXMLText(const QString& text)
{
    return ownFileTextDepth > 0 ? text : EscapedStrings::stringByDecodingHTMLEntities(text);
}

QList<_xmlNode*> CBItem::nodesForXPath(_xmlNode* node, const QString& xpath)
{
    return evaluate(node, xpath);
}

_xmlNode* CBItem::lastNodeForXPath(_xmlNode* node, const QString& xpath)
{
    const QList<xmlNode*> nodes = evaluate(node, xpath);
    return nodes.isEmpty() ? nullptr : nodes.last();
}

QString CBItem::lastStringForXPath(_xmlNode* node, const QString& xpath)
{
    return stringFromXMLNode(lastNodeForXPath(node, xpath));
}

QString CBItem::attributeOfXMLNode(_xmlNode* node, const char* name)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return QString();
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return QString();
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

QString CBItem::xmlTextOfNode(_xmlNode* node)
{
    if (!node)
        return QString();
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return QString();
    xmlNodeDump(buffer, node->doc, node, 0, 0);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return text;
}

void CBItem::loadValueFromXMLNode(_xmlNode* node, const _CBXMLParsingMetadata& metadata)
{
    if (!metadata.parseSelector.isEmpty()) {
        if (metadata.parseSelector == QLatin1String("parseIdentifier:"))
            CBDebugLog(QStringLiteral("parseExtraSelector"));
        if (!objectClass()->operation(metadata.parseSelector)) {
            CBDebugLog(QStringLiteral("%1 has no handler %2; row %3 skipped")
                           .arg(className(), metadata.parseSelector, metadata.key));
            return;
        }
        performSelector(metadata.parseSelector, {variantFromXMLNode(node)});
        return;
    }
    if (metadata.setter.isEmpty())
        return;

    if (!shouldOverrideExistingValues() && !metadata.alwaysOverwrite) {
        if (metadata.getter.isEmpty()) {
            CBDebugLog(QStringLiteral("Should not happen!"));
            CBRaise(QStringLiteral("getSelector NULL"), QStringLiteral("Fix the metadata!"));
        }
        QVariant current;
        if (!readValue(this, metadata.getter, &current)) {
            CBDebugLog(QStringLiteral("%1 cannot answer %2; row %3 skipped")
                           .arg(className(), metadata.getter, metadata.key));
            return;
        }
        if (!isEmptyValue(current))
            return;
    }

    const QString text = stringFromXMLNode(node);
    QVariant value;
    if (!metadata.lookupEntity.isEmpty()) {
        if (!text.isNull()) {
            CBManagedObject* pick = objectWithEntityName(metadata.lookupEntity, QStringLiteral("DisplayName"), text,
                                                         managedObjectContext());
            if (!pick) {
                CBDebugLog(QStringLiteral("No %1 named %2 could be made; row %3 skipped")
                               .arg(metadata.lookupEntity, text, metadata.key));
                return;
            }
            value = CBVariant(pick);
        }
    } else {
        value = text.isNull() ? QVariant() : QVariant(text);
        if (!metadata.valueTransformerName.isEmpty()) {
            CBValueTransformer* transformer = CBValueTransformer::valueTransformerForName(metadata.valueTransformerName);
            if (!transformer) {
                CBDebugLog(QStringLiteral("No value transformer %1; row %2 skipped")
                               .arg(metadata.valueTransformerName, metadata.key));
                return;
            }
            value = transformer->transformedValue(value);
        }
        if (!fitsTheField(this, metadata.setter, value)) {
            CBDebugLog(QStringLiteral("%1 does not fit %2; row %3 skipped").arg(text, metadata.getter, metadata.key));
            return;
        }
    }
    if (!CBSendSetter(this, metadata.setter, value))
        CBDebugLog(QStringLiteral("%1 cannot answer %2; row %3 skipped").arg(className(), metadata.setter, metadata.key));
}

QStringList CBItem::modifyResultXML(const QStringList& keys, _xmlNode* element, int queryType)
{
    Q_UNUSED(element);
    Q_UNUSED(queryType);
    return keys;
}

bool CBItem::loadFromXMLRootItemNode(_xmlNode* element, int queryType)
{
    const CBMetadataRegistry* registry = tables();
    if (!registry) {
        CBDebugLog(QStringLiteral("No product tables; nothing loaded"));
        return true;
    }
    const QStringList keys = modifyResultXML(registry->xmlParsingForType(queryType), element, queryType);
    // The levels, persons and values the album's element holds are read within this load.
    std::optional<OwnFileText> ownFile;
    if (queryType == 12)
        ownFile.emplace();
    if (element) {
        RowPass pass(this);
        for (const QString& key : keys) {
            if (CBLoadStop::requested())
                break;
            CBDebugLog(key);
            const _CBXMLParsingMetadata record = registry->xmlParsingMetadataForKey(key);
            if (CBXMLParsingMetadataIsNull(record)) {
                CBSystemLog(QStringLiteral("Metadata is NULL!!!"));
                continue;
            }
            const QList<xmlNode*> nodes = evaluate(element, record.xpath);
            if (record.eachNode) {
                for (xmlNode* node : nodes) {
                    if (CBLoadStop::requested())
                        break;
                    loadValueFromXMLNode(node, record);
                }
            } else if (!nodes.isEmpty()) {
                loadValueFromXMLNode(nodes.last(), record);
            } else if (appliesToMissingNode(queryType)) {
                loadValueFromXMLNode(nullptr, record);
            }
        }
    }
    // A stopped load is dropped whole: no covers are kept for it.
    if (CBLoadStop::requested())
        return false;
    if (queryType == 12)
        saveCovers();
    return true;
}

bool CBItem::loadFromXMLData(const QByteArray& xml, int queryType, QString* error, const QString& itemPath)
{
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser) {
        if (error)
            *error = QStringLiteral("The XML parser could not be started.");
        return false;
    }
    // No entity expansion, no DTD or network access: the text comes from outside.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        xmlCtxtReadMemory(parser.get(), xml.constData(), int(xml.size()), nullptr, "UTF-8", options), xmlFreeDoc);
    xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!document || !parser->wellFormed || !root) {
        if (error) {
            const xmlError* failure = xmlCtxtGetLastError(parser.get());
            if (failure && failure->message)
                *error = QStringLiteral("Malformed XML at line %1: %2")
                             .arg(failure->line)
                             .arg(QString::fromUtf8(failure->message).trimmed());
            else
                *error = QStringLiteral("Malformed XML: no root element.");
        }
        CBDebugLog(QStringLiteral("XML not loaded into %1").arg(className()));
        return false;
    }
    xmlNode* element = root;
    if (!itemPath.isEmpty()) {
        // The path starts at the document, above the root element.
        const QList<xmlNode*> items = evaluate(reinterpret_cast<xmlNode*>(document.get()), itemPath);
        if (items.isEmpty()) {
            if (error)
                *error = QStringLiteral("The XML holds no element at %1.").arg(itemPath);
            CBDebugLog(QStringLiteral("XML not loaded into %1").arg(className()));
            return false;
        }
        element = items.last();
    }
    return loadFromXMLRootItemNode(element, queryType);
}

bool CBItem::loadFromXMLRootItemNode(_xmlNode* element, int queryType, bool overrideExistingValues)
{
    const bool saved = shouldOverrideExistingValues();
    setShouldOverrideExistingValues(overrideExistingValues);
    const bool loaded = loadFromXMLRootItemNode(element, queryType);
    setShouldOverrideExistingValues(saved);
    return loaded;
}

CBManagedObject* CBItem::insertObjectWithEntityNameFromXMLElement(const QString& entityName, _xmlNode* element,
                                                                  int queryType, CBManagedObjectContext* context,
                                                                  bool overrideExistingValues)
{
    QElapsedTimer timer;
    timer.start();
    const CBMetadataRegistry* registry = tables();
    if (!registry || !context || entityName.isEmpty())
        return nullptr;
    const auto records = recordsForKeys(registry, registry->xmlParsingForType(queryType));
    if (!records)
        return nullptr;
    auto* item = dynamic_cast<CBItem*>(context->insertNewObject(entityName));
    if (!item) {
        CBDebugLog(QStringLiteral("No item entity %1").arg(entityName));
        return nullptr;
    }
    item->setShouldOverrideExistingValues(overrideExistingValues);
    {
        RowPass pass(item);
        for (const _CBXMLParsingMetadata& record : *records)
            applyRecord(item, element, record);
    }
    finishObject(item, true, timer);
    return item;
}

namespace {

// What find-or-create found for an element: the object (nullptr: none), or a failure before
// anything could be matched.
struct Match
{
    bool ok = false;
    CBManagedObject* found = nullptr;
    // What an import's name cache keeps the object under; empty outside an import.
    QString cacheKey;
};

// Collects the values the rows read from the element and looks for the object holding all of
// them: among the given objects, else in the store.
Match findMatch(const QString& entityName, xmlNode* element, int queryType, CBManagedObjectContext* context,
                const QList<_CBXMLParsingMetadata>& records, const CBMetadataRegistry* registry,
                const QList<CBManagedObject*>* among)
{
    const CBEntityDescription* entity = CBEntityDescription::entityForName(entityName, context);
    if (!entity)
        return {};
    const QStringList existKeys = registry->existKeysForType(queryType);

    // Insertion order of the match keys, so the predicate reads in row order.
    QStringList allKeys;
    QStringList existMatchKeys;
    QVariantMap allValues;
    QVariantMap existValues;
    for (const _CBXMLParsingMetadata& record : records) {
        if (record.eachNode)
            continue;
        const QList<xmlNode*> nodes = evaluate(element, record.xpath);
        QVariant value;
        if (!nodes.isEmpty())
            value = CBItem::stringFromXMLNode(nodes.last());
        if (CBIsNil(value))
            continue;
        if (!record.valueTransformerName.isEmpty()) {
            CBValueTransformer* transformer = CBValueTransformer::valueTransformerForName(record.valueTransformerName);
            if (!transformer) {
                CBDebugLog(QStringLiteral("No value transformer %1; row %2 not matched")
                               .arg(record.valueTransformerName, record.key));
                continue;
            }
            value = transformer->transformedValue(value);
            if (CBIsNil(value))
                continue;
        }
        if (record.getter.isEmpty())
            continue;
        const QString matchKey = matchKeyPath(entity, record.getter);
        if (matchKey.isEmpty()) {
            CBDebugLog(QStringLiteral("%1 has no value %2 to match; row %3 not matched")
                           .arg(entityName, record.getter, record.key));
            continue;
        }
        if (!allValues.contains(matchKey))
            allKeys.append(matchKey);
        allValues.insert(matchKey, value);
        if (existKeys.contains(record.key)) {
            if (!existValues.contains(matchKey))
                existMatchKeys.append(matchKey);
            existValues.insert(matchKey, value);
        }
    }
    if (allValues.isEmpty())
        return {};

    const bool byExistKeys = !existKeys.isEmpty();
    const QStringList& matchKeys = byExistKeys ? existMatchKeys : allKeys;
    const QVariantMap& matchValues = byExistKeys ? existValues : allValues;
    if (matchKeys.isEmpty())
        return {true, nullptr};
    QStringList terms;
    QVariantList arguments;
    for (const QString& key : matchKeys) {
        terms.append(QStringLiteral("%K = %@"));
        arguments << key << matchValues.value(key);
    }
    QString predicateError;
    CBPredicatePtr predicate =
        CBPredicate::predicateWithFormat(terms.join(QStringLiteral(" AND ")), arguments, &predicateError);
    if (!predicate) {
        CBDebugLog(QStringLiteral("No match for %1: %2").arg(entityName, predicateError));
        return {};
    }
    if (among) {
        for (auto it = among->crbegin(); it != among->crend(); ++it) {
            const CBEntityDescription* kind = *it ? (*it)->entity() : nullptr;
            if (kind && kind->isKindOfEntity(entity) && predicate->evaluateWithObject(CBVariant(*it)))
                return {true, *it};
        }
        return {true, nullptr};
    }
    // During an import, a value an earlier item's save wrote is read by its key.
    CBImportNameCache* cache = CBImportNameCache::activeFor(context);
    QString cacheKey;
    if (cache) {
        QVariantList values;
        for (const QString& key : matchKeys)
            values.append(matchValues.value(key));
        cacheKey = CBImportNameCache::keyFor(entityName, matchKeys, values);
        if (CBManagedObject* cached = cache->objectFor(cacheKey, entityName, predicate))
            return {true, cached, cacheKey};
    }
    CBFetchRequest request(entityName);
    request.setPredicate(predicate);
    QElapsedTimer fetchTimer;
    fetchTimer.start();
    QString fetchError;
    const QList<CBManagedObject*> matches = context->executeFetchRequest(request, &fetchError);
    CBDebugLog(QStringLiteral("Fetching %1 took: %2 seconds").arg(entityName, elapsedSeconds(fetchTimer)));
    if (!fetchError.isEmpty()) {
        CBDebugLog(QStringLiteral("Fetching %1 failed: %2").arg(entityName, fetchError));
        return {};
    }
    CBManagedObject* found = matches.isEmpty() ? nullptr : matches.last();
    if (cache && found)
        cache->noteObject(cacheKey, found);
    return {true, found, cacheKey};
}

// The rows of the query type for a find from the element; nullopt when nothing can be found.
std::optional<QList<_CBXMLParsingMetadata>> rowsForFind(const QString& entityName, xmlNode* element, int queryType,
                                                        CBManagedObjectContext* context)
{
    const CBMetadataRegistry* registry = tables();
    if (!element || !registry || !context || entityName.isEmpty())
        return std::nullopt;
    return recordsForKeys(registry, registry->xmlParsingForType(queryType));
}

} // namespace

CBManagedObject* CBItem::existingObjectFromXMLElement(const QString& entityName, _xmlNode* element, int queryType,
                                                      CBManagedObjectContext* context,
                                                      const QList<CBManagedObject*>* among)
{
    const auto records = rowsForFind(entityName, element, queryType, context);
    return records ? findMatch(entityName, element, queryType, context, *records, tables(), among).found : nullptr;
}

CBManagedObject* CBItem::objectWithEntityNameFromXMLElement(const QString& entityName, _xmlNode* element,
                                                            int queryType, CBManagedObjectContext* context,
                                                            bool overrideExistingValues,
                                                            const QList<CBManagedObject*>* among)
{
    QElapsedTimer timer;
    timer.start();
    const auto records = rowsForFind(entityName, element, queryType, context);
    if (!records)
        return nullptr;
    const Match match = findMatch(entityName, element, queryType, context, *records, tables(), among);
    if (!match.ok)
        return nullptr;

    CBManagedObject* found = match.found;
    const bool isNew = !found;
    CBManagedObject* object = found ? found : context->insertNewObject(entityName);
    auto* item = dynamic_cast<CBItem*>(object);
    if (!item) {
        CBDebugLog(QStringLiteral("No item entity %1").arg(entityName));
        if (object && isNew)
            context->deleteObject(object);
        return nullptr;
    }
    if (isNew && !match.cacheKey.isEmpty()) {
        if (CBImportNameCache* cache = CBImportNameCache::activeFor(context))
            cache->noteObject(match.cacheKey, object);
    }
    item->setShouldOverrideExistingValues(overrideExistingValues);
    {
        RowPass pass(item);
        for (const _CBXMLParsingMetadata& record : *records)
            applyRecord(item, element, record);
    }
    finishObject(item, isNew, timer);
    return item;
}
