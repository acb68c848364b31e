// Names that the product's tables give as text (selectors, keys, class, transformer and entity
// names) reach the code only at run time, and a reader that finds nothing under a name passes it
// over with a debug line: a misspelt handler looks exactly like one not written yet. This walks
// every table the music delegate registers and resolves each name against what will receive it,
// the way the table's reader looks it up. A name that resolves nowhere must stand on kPending with
// the work that will supply it (or on kNotAnswered, when its receiver passes it over on purpose);
// a listed name that resolves must leave its list.

#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataTypes.h"
#include "model/CBMusicModel.h"
#include "platform/CBValueTransformer.h"
#include "shell/CBMusicApplicationDelegate.h"
#include "shell/CBMusicEditTables.h"
#include "shell/CBMusicXMLParsingTable.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBSortDescriptor.h"

#include <QMap>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <vector>

namespace {

// Names that resolve nowhere yet, keyed "<receiver> <name>" (the receiver is the class the name
// is sent to, with the entity when the class serves several) or "<kind> <name>" for class, entity
// and transformer names. Each group says which work supplies its names; that work removes them.
const QSet<QString> kPending = {
    // None at present: every name of the tables resolves.
};

// The cell classes the main window's list draws a column with (cellDelegateForClass, which reads
// "NSTextFieldCell" as its padded text cell). They are matched by name, not made from a class
// record; any other name silently gets a plain text cell.
const QSet<QString> kListCellClasses = {"NSTextFieldCell", "CBLevelIndicatorCell", "NSButtonCell"};

// Names that a receiver does not answer on purpose: the loader passes the row over for it. A row
// list shared by two kinds of object carries rows only one of them reads.
const QSet<QString> kNotAnswered = {
    // The proxy records of the roles and links: the edit screens make those rows by class from the
    // items' own relations and never look these records up, so no role or link is found by name.
    "CBArtist DisplayName", "CBComposer DisplayName", "CBCredit DisplayName", "CBMusician DisplayName",
    "CBConductor DisplayName", "CBOrchestra DisplayName", "CBChorus DisplayName",
    "CBLinkAlbum (LocalLink) DisplayName", "CBLinkAlbum (OnlineLink) DisplayName",
    // Context 39 serves tracks and sub-tracks; a sub-track has no details of its own.
    "CBSubTrack parseDetails:",
    // Nor an offset: sub-tracks are only ever inserted overriding, so the getter is never read.
    "CBSubTrack Offset",
    // Context 31 lists the composers row beside the one-composer row; a composition has one composer.
    "CBComposition parseComposers:",
    // Field labels of fields that are no list column: the field chooser, groupings and edit
    // screens use them ("freedbID" is offered, but the list leaves a column without a row out).
    "column record Credits", "column record AlbumCredits", "column record OnlineLinks",
    "column record AlbumOnlineLinks", "column record LocalLinks", "column record AlbumLocalLinks",
    "column record AlbumMediaCondition", "column record Instrument", "column record Key", "column record MyRating",
    "column record TrackText1", "column record freedbID",

    // The album has no drop handler for musicians: an album dropped on a musician folder keeps
    // its musicians (a musician also needs an instrument).
    "CBAlbum updateMusicianPerson:",

    // A transient row's item class is for information only; nothing reads it. The values of these
    // three pick lists are plain music pick-list items, with no classes of their own.
    "class CBPackaging", "class CBSpars", "class CBStore",
};

// A set of names as one sorted line, for messages.
std::string joined(const QSet<QString>& names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(QStringLiteral(", ")).toStdString();
}

// ---- Receivers ----

// What a name is sent to: a class record (null while its class is not written) and, for stored
// objects, the entity whose stored properties answer key-value coding.
struct Receiver
{
    QString label;
    const CBClass* cls = nullptr;
    const CBEntityDescription* entity = nullptr;
};

// The entity's own class when it has one, else "CBLookupItemMusic (Genre)".
Receiver entityReceiver(const QString& entityName)
{
    Receiver receiver{entityName};
    receiver.entity = CBMusicModel::sharedModel()->entityNamed(entityName);
    if (!receiver.entity)
        return receiver;
    const QString className = receiver.entity->managedObjectClassName();
    receiver.cls = CBClass::named(className);
    receiver.label = className == QStringLiteral("CB") + entityName ? className
                                                                    : QStringLiteral("%1 (%2)").arg(className, entityName);
    return receiver;
}

Receiver classReceiver(const QString& label, const CBClass* cls)
{
    return Receiver{cls ? cls->name() : label, cls, nullptr};
}

// "setTitle:" -> "Title", as the loader reads a setter as a key; null for any other text.
QString keyOfSetter(const QString& setter)
{
    if (setter.size() < 5 || !setter.startsWith(QLatin1String("set")) || !setter.endsWith(u':'))
        return {};
    const QString key = setter.mid(3, setter.size() - 4);
    return key.contains(u':') ? QString() : key;
}

// The comparison a sort descriptor finds for a selector; an unknown one silently compares as
// "compare:", so only a registered comparator counts.
bool isRegisteredComparator(const QString& selector)
{
    using Function = int (*)(const QVariant&, const QVariant&);
    if (selector == QLatin1String("compare:"))
        return true;
    const CBSortDescriptor::Comparator comparator = CBSortDescriptor::comparatorForSelector(selector);
    const Function* function = comparator.target<Function>();
    return !(function && *function == &CBCompareValues);
}

// The levels a level's value inheritance asks next, as each level's parentLevel answers: a track
// its header, else its disc; a header and a sub-track the level that holds them; a disc its album.
const QMap<QString, QStringList> kParentLevels = {
    {QStringLiteral("Track"), {QStringLiteral("Header"), QStringLiteral("Disc")}},
    {QStringLiteral("Header"), {QStringLiteral("Disc")}},
    {QStringLiteral("SubTrack"), {QStringLiteral("Track")}},
    {QStringLiteral("Disc"), {QStringLiteral("Album")}},
};

// ---- The walk ----

class NameWalk
{
public:
    struct Entry
    {
        bool resolved = true;
        QStringList rows;
    };

    // Where the following names stand, for the counts and the messages.
    void at(const QString& table, const QString& row)
    {
        m_table = table;
        m_row = row;
    }

    // ---- Name kinds, each resolved by the lookup its reader uses ----

    void entity(const QString& name) { note(QStringLiteral("entity ") + name, bool(model()->entityNamed(name))); }

    // A pick list found or created by display name (CBItem::objectWithEntityName): the entity and
    // the name on its companion.
    void pickListEntity(const QString& name)
    {
        const CBEntityDescription* found = model()->entityNamed(name);
        note(QStringLiteral("entity ") + name, bool(found));
        if (found)
            note(QStringLiteral("%1 Delegate.DisplayName").arg(name), bool(companionProperty(found, QStringLiteral("DisplayName"))));
    }

    void className(const QString& name) { note(QStringLiteral("class ") + name, bool(CBClass::named(name))); }

    void transformer(const QString& name)
    {
        note(QStringLiteral("transformer ") + name, CBValueTransformer::valueTransformerForName(name) != nullptr);
    }

    // Sent with performSelector, which runs registered operations only.
    void operation(const Receiver& to, const QString& selector)
    {
        note(to, selector, to.cls && to.cls->operation(selector));
    }

    // Sent with performSelector: with arguments only an operation runs, without them a class
    // key's getter too. respondsToSelector also answers for a key's "setKey:", which runs nothing.
    void sent(const Receiver& to, const QString& selector)
    {
        note(to, selector, to.cls && performs(to.cls, selector));
    }

    // A setter sent with CBSendSetter (the XML loader's writeValue, the linked-file maintenance's
    // new path): an operation of that name, else the key of "setKey:" as a class key with a
    // setter or a stored property.
    void xmlSetter(const Receiver& to, const QString& setter)
    {
        const QString key = keyOfSetter(setter);
        const bool resolved = to.cls
                              && (to.cls->operation(setter)
                                  || (!key.isEmpty() && (to.cls->setter(key) || storedProperty(to, key))));
        note(to, setter, resolved);
    }

    // The loader's readValue: respondsToSelector (operations and class keys), else a stored property.
    void xmlGetter(const Receiver& to, const QString& getter)
    {
        note(to, getter, to.cls && (to.cls->respondsTo(getter) || (!getter.contains(u':') && storedProperty(to, getter))));
    }

    // Find-or-create matches a value under the entity's attribute of the getter's name or the name
    // companion's; a relationship of that name is passed over by design.
    void matchKey(const Receiver& to, const QString& getter)
    {
        const bool resolved = to.entity && (to.entity->propertyNamed(getter) || companionProperty(to.entity, getter));
        note(QStringLiteral("%1 match key %2").arg(to.label, getter), resolved);
    }

    // The first step of a key path: a class key or operation, or a stored property. Collection
    // operators ("@count") belong to key-value coding itself.
    // A level below the album answers a key it lacks with its parent level's value, up to the
    // album (value inheritance): the track list's "Album" columns start on the track's disc.
    void keyPathHead(const Receiver& from, const QString& keyPath)
    {
        const QString head = keyPath.section(u'.', 0, 0);
        if (head.startsWith(u'@'))
            return;
        note(from, head, answersInherited(from, head));
    }

    // The receiver's own class key or stored property, else a parent level's, as
    // CBMusicCollectible::valueForUndefinedKey finds it.
    static bool answersInherited(const Receiver& to, const QString& key)
    {
        if (to.cls && (to.cls->respondsTo(key) || storedProperty(to, key)))
            return true;
        if (!to.entity || !to.cls || !to.cls->isSubclassOf(QStringLiteral("CBMusicCollectible")))
            return false;
        for (const QString& parent : kParentLevels.value(to.entity->name()))
            if (answersInherited(entityReceiver(parent), key))
                return true;
        return false;
    }

    void comparator(const QString& selector)
    {
        note(QStringLiteral("comparator ") + selector, isRegisteredComparator(selector));
    }

    // A name that must be the key of a record of another table.
    void recordKey(const QString& table, const QString& key, bool exists)
    {
        note(QStringLiteral("%1 record %2").arg(table, key), exists);
    }

    // ---- Records ----

    // One XML row as the loader applies it to each receiver of its load context.
    void xmlRow(const _CBXMLParsingMetadata& row, const QList<Receiver>& receivers, bool findOrCreate)
    {
        // searchProperty names an entry of the search result's details dictionary: any text is one.
        if (!row.lookupEntity.isEmpty()) {
            // A handler row's entity only records which pick list its handler fills.
            if (row.parseSelector.isEmpty())
                pickListEntity(row.lookupEntity);
            else
                entity(row.lookupEntity);
        }
        if (!row.valueTransformerName.isEmpty())
            transformer(row.valueTransformerName);
        for (const Receiver& to : receivers) {
            if (!row.parseSelector.isEmpty()) {
                operation(to, row.parseSelector);
                // The getter beside a handler names the attribute its value is matched under.
                if (!row.getter.isEmpty() && to.entity)
                    matchKey(to, row.getter);
            } else if (!row.setter.isEmpty()) {
                xmlSetter(to, row.setter);
                xmlGetter(to, row.getter);
                if (findOrCreate)
                    matchKey(to, row.getter);
            }
        }
    }

    // processTransientChanges on an object of the owner class: the text under the transient key
    // (or the save key) names a value of the entity, set on the relationship.
    void transientRow(const _CBTransientMetadata& row)
    {
        className(row.ownerClassName);
        className(row.itemClassName);
        pickListEntity(row.entityName);
        const QList<Receiver> owners = ownersOfClass(row.ownerClassName);
        for (const Receiver& owner : owners) {
            keyPathHead(owner, row.transientKey);
            keyPathHead(owner, row.relationshipKey);
            if (!row.saveSelectorName.isEmpty())
                keyPathHead(owner, row.saveSelectorName);
        }
        if (row.flag)
            entity(row.relationshipKey);
    }

    // Multiple edit finds the shared value in the entity by its display key and wraps it in a new
    // object of the proxy class. The proxy key path is a key of the edit screen, which has no
    // class record to look in.
    void proxyRow(const _CBProxyMetadata& row)
    {
        entity(row.entityName);
        keyPathHead(entityReceiver(row.entityName), row.displayKey);
        className(row.proxyClassName);
    }

    // The album folder table: grouping values of the class (and entity) named, reached from the
    // collectible and sent the custom selector; the drop selector goes to the dropped collectible.
    void folderRow(const _CBFolderMetadata& row, const Receiver& collectible, const CBMetadataRegistry& registry)
    {
        // Without an entity the values are plain years or ratings and the class name marks their
        // type; such values answer no keys of ours.
        if (!row.entityName.isEmpty()) {
            entity(row.entityName);
            className(row.className);
            const Receiver value = entityReceiver(row.entityName);
            for (const QString& keyPath : {row.folderTitleKeyPath, row.sortKeyPath, row.collectiblesKeyPath}) {
                if (!keyPath.isEmpty())
                    keyPathHead(value, keyPath);
            }
            if (!row.customSelector.isEmpty())
                sent(value, row.customSelector);
        }
        if (!row.lookupItemsKeyPath.isEmpty())
            keyPathHead(collectible, row.lookupItemsKeyPath);
        if (!row.dropSelector.isEmpty())
            sent(collectible, row.dropSelector);
        if (!row.valueTransformerClass.isEmpty())
            transformer(row.valueTransformerClass);
        if (!row.firstLetterObject.isEmpty())
            className(row.firstLetterObject);
        if (!row.editLookupKey.isEmpty())
            recordKey(QStringLiteral("edit-lookup"), row.editLookupKey,
                      !CBEditLookupMetadataIsNull(registry.editLookupItemMetadataForKey(row.editLookupKey)));
    }

    // A list column: names of its own, and key paths on the rows of each list that shows it.
    void columnRow(const _CBTableColumnMetadata& row, const QList<Receiver>& rowObjects)
    {
        if (!row.columnCellClassname.isEmpty())
            note(QStringLiteral("cell ") + row.columnCellClassname, kListCellClasses.contains(row.columnCellClassname));
        if (!row.columnSortSelector.isEmpty())
            comparator(row.columnSortSelector);
        if (!row.valueTransformer.isEmpty())
            transformer(row.valueTransformer);
        if (!row.textTransformer.isEmpty())
            transformer(row.textTransformer);
        for (const Receiver& rowObject : rowObjects) {
            if (!row.columnBindingKeyPath.isEmpty())
                keyPathHead(rowObject, row.columnBindingKeyPath);
            if (!row.columnSortKeyPath.isEmpty())
                keyPathHead(rowObject, row.columnSortKeyPath);
        }
    }

    void fieldLabelRow(const _CBFieldNameMetadata& row, const CBMetadataRegistry& registry)
    {
        for (const QString& key : {row.columnKey, row.albumColumnKey}) {
            if (!key.isEmpty())
                recordKey(QStringLiteral("column"), key,
                          !CBTableColumnMetadataIsNull(registry.tableColumnMetadataForKey(key)));
        }
    }

    // setFieldDefaults on a new collectible.
    void fieldDefaultRow(const _CBFieldDefaultMetadata& row, const Receiver& collectible)
    {
        if (!row.attributeKey.isEmpty())
            keyPathHead(collectible, row.attributeKey);
        // A setter the collectible does not respond to falls back to the attribute key, which does
        // the setter's work only when the names agree.
        if (!row.setter.isEmpty()) {
            const QString key = row.attributeKey;
            const bool ownSetter = row.setter == QStringLiteral("set%1:").arg(key)
                                   || row.setter == QStringLiteral("add%1Object:").arg(key);
            note(collectible, row.setter,
                 collectible.cls
                     && (performs(collectible.cls, row.setter) || (ownSetter && !collectible.cls->respondsTo(row.setter))));
        }
        if (!row.lookupEntityName.isEmpty())
            pickListEntity(row.lookupEntityName);
    }

    // The pick-list manager: key paths and merge selectors on the entries of the entity, role and
    // level entities by name.
    void editLookupRow(const _CBEditLookupMetadata& row)
    {
        entity(row.entityName);
        className(row.className);
        const Receiver entry = entityReceiver(row.entityName);
        for (const QStringList& keyPaths : {row.getMergeKeyPaths, row.getCollectibleKeyPath}) {
            for (const QString& keyPath : keyPaths)
                keyPathHead(entry, keyPath);
        }
        if (!row.mergeSortDescriptor.isEmpty())
            keyPathHead(entry, row.mergeSortDescriptor);
        for (const QString& selector : row.setMergeSelectors)
            sent(entry, selector);
        if (!row.duplicateKeyPath.isEmpty())
            entity(row.duplicateKeyPath);
        for (const QString& level : row.itemKeyPaths)
            entity(level);
    }

    // Linked-file maintenance on the objects of the entity. A "Collectible" row is read on the
    // collection's root items (the all-collectibles controller's objects), of the product's
    // collectible entity.
    void updateFilesRow(const _CBUpdateFilesMetadata& row, const QString& collectibleEntity)
    {
        entity(row.entityName);
        const Receiver owner =
            entityReceiver(row.entityName == QLatin1String("Collectible") ? collectibleEntity : row.entityName);
        for (const QString& keyPath : {row.fileKeyPath, row.titleKeyPath}) {
            if (!keyPath.isEmpty())
                keyPathHead(owner, keyPath);
        }
        if (!row.setter.isEmpty())
            xmlSetter(owner, row.setter);
    }

    // The phone export writes every object of the entity with its serialiser.
    void lookupExportRow(const _CBLookupExportMetadata& row)
    {
        entity(row.entityName);
        if (!row.serialiser.isEmpty())
            operation(entityReceiver(row.entityName), row.serialiser);
    }

    // A collectible's export: a to-many or to-one key writes its objects with their serialiser,
    // ordered by the sort key on them; a plain value goes through a number form of XMLExport.
    void collectibleExportRow(const _CBCollectibleExportMetadata& row, const Receiver& collectible)
    {
        keyPathHead(collectible, row.keyPath);
        const CBRelationshipDescription* relationship =
            collectible.entity ? collectible.entity->relationshipNamed(row.keyPath) : nullptr;
        if (relationship && relationship->destinationEntity()) {
            const Receiver value = entityReceiver(relationship->destinationEntity()->name());
            if (!row.sortKey.isEmpty())
                keyPathHead(value, row.sortKey);
            if (!row.serialiser.isEmpty())
                operation(value, row.serialiser);
        } else if (!row.serialiser.isEmpty()) {
            static const QSet<QString> numberForms = {"toXML:", "toXMLYesNo:", "toXMLYesNoWithBool:", "toXMLCurrency:",
                                                      "toXMLDecimal:"};
            note(QStringLiteral("number form ") + row.serialiser, numberForms.contains(row.serialiser));
        }
    }

    // A collectible fills the phone export's row object: its value by key path, stored with the
    // row's setter.
    void syncItemRow(const _CBSyncItemMetadata& row, const Receiver& collectible, const Receiver& exportRow)
    {
        if (!row.keyPath.isEmpty())
            keyPathHead(collectible, row.keyPath);
        if (!row.setter.isEmpty())
            sent(exportRow, row.setter);
    }

    // resolveImageFilePaths asks the collectible for the waiting path by the getter's name. The
    // probe has every cover waiting, so only a name the collectible does not know answers null.
    void importImageRow(const _CBXMLImportImageMetadata& row, const Receiver& collectible, const CBCollectible* probe)
    {
        note(collectible, row.coverGetter, probe && !probe->waitingCoverPath(row.coverGetter).isNull());
    }

    // ---- Results ----

    const QMap<QString, QMap<QString, Entry>>& tables() const { return m_names; }

    QSet<QString> unresolved() const
    {
        QSet<QString> keys;
        for (const QMap<QString, Entry>& table : m_names) {
            for (auto it = table.begin(); it != table.end(); ++it) {
                if (!it->resolved)
                    keys.insert(it.key());
            }
        }
        return keys;
    }

    QSet<QString> resolved() const
    {
        QSet<QString> keys;
        for (const QMap<QString, Entry>& table : m_names) {
            for (auto it = table.begin(); it != table.end(); ++it) {
                if (it->resolved)
                    keys.insert(it.key());
            }
        }
        return keys - unresolved();
    }

private:
    static const CBManagedObjectModel* model() { return CBMusicModel::sharedModel().get(); }

    static bool performs(const CBClass* cls, const QString& selector)
    {
        return cls->operation(selector) || (!selector.endsWith(u':') && cls->getter(selector));
    }

    static bool storedProperty(const Receiver& to, const QString& key)
    {
        return to.entity && to.entity->propertyNamed(key);
    }

    // An attribute of the name companion ("Delegate"), where pick lists and persons keep names.
    static const CBPropertyDescription* companionProperty(const CBEntityDescription* entity, const QString& key)
    {
        const CBRelationshipDescription* companion = entity->relationshipNamed(QStringLiteral("Delegate"));
        if (!companion || companion->isToMany() || !companion->destinationEntity())
            return nullptr;
        const CBPropertyDescription* property = companion->destinationEntity()->propertyNamed(key);
        return property && !property->isRelationship() ? property : nullptr;
    }

    // The entities whose objects are of the class, or the bare class when no entity has it.
    static QList<Receiver> ownersOfClass(const QString& className)
    {
        QList<Receiver> owners;
        for (const auto& entity : model()->entities()) {
            if (entity->managedObjectClassName() == className)
                owners.append(entityReceiver(entity->name()));
        }
        if (owners.isEmpty())
            owners.append(classReceiver(className, CBClass::named(className)));
        return owners;
    }

    void note(const Receiver& to, const QString& name, bool resolved)
    {
        note(QStringLiteral("%1 %2").arg(to.label, name), resolved);
    }

    void note(const QString& key, bool resolved)
    {
        Entry& entry = m_names[m_table][key];
        entry.resolved = entry.resolved && resolved;
        if (!entry.rows.contains(m_row))
            entry.rows.append(m_row);
    }

    QString m_table;
    QString m_row;
    QMap<QString, QMap<QString, Entry>> m_names;
};

// ---- Which object each load context fills ----

struct LoadContext
{
    QList<int> types;
    QStringList entities; // empty: the search result the delegate makes
    bool findOrCreate;    // objects are also found by the rows' values
};

// From the callers of the loader: albums, search results, compositions and persons (found or
// created from an element), discs, tracks and sub-tracks, headers (found or created under 42).
const LoadContext kLoadContexts[] = {
    {{5}, {"Album"}, false},
    {{6}, {"Album"}, false},
    {{7, 26}, {}, false},
    {{12}, {"Album"}, false},
    {{30}, {"Album"}, false},
    {{31}, {"Composition"}, true},
    {{35},
     {"ArtistPerson", "ComposerPerson", "MusicianPerson", "CreditPerson", "ConductorPerson", "OrchestraPerson",
      "ChorusPerson"},
     true},
    {{36}, {"Disc"}, false},
    {{37}, {"Disc"}, false},
    {{38}, {"Disc"}, false},
    {{39}, {"Track", "SubTrack"}, false},
    {{40}, {"Track"}, false},
    {{41, 42}, {"Header"}, true},
};

// Holds an album with every cover waiting, set through the collectible's own handlers.
class CoverProbe
{
public:
    explicit CoverProbe(const QString& className)
        : m_object(CBClass::instantiate(className))
    {
        static const char xml[] = "<cover>waiting.jpg</cover>";
        m_document = xmlReadMemory(xml, int(sizeof(xml) - 1), nullptr, "UTF-8", XML_PARSE_NONET);
        if (!collectible() || !m_document)
            return;
        const QVariant node = CBItem::variantFromXMLNode(xmlDocGetRootElement(m_document));
        for (const char* handler : {"parseFrontCover:", "parseBackCover:", "parseMoviePoster:", "parseBackdrop:",
                                    "parsePreviewCover:"})
            m_object->performSelector(QString::fromLatin1(handler), {node});
    }
    ~CoverProbe()
    {
        if (m_document)
            xmlFreeDoc(m_document);
    }
    const CBCollectible* collectible() const { return dynamic_cast<const CBCollectible*>(m_object.get()); }

private:
    std::unique_ptr<CBObject> m_object;
    xmlDoc* m_document = nullptr;
};

// The tables the registry lists, and the transient and proxy rows, which the registry keeps by key
// only: they are walked as registered, found under the keys of the constant rows.
void walkRegistry(const CBMusicApplicationDelegate& delegate, const QMap<QString, _CBFolderMetadata>& folders,
                  const QMap<QString, _CBTableColumnMetadata>& columns,
                  const std::function<QStringList(int tableType)>& offeredColumns, NameWalk& walk)
{
    const QString collectibleEntity = delegate.collectibleEntityName();
    walk.at(QStringLiteral("product answers"), QStringLiteral("collectibleEntityName"));
    walk.entity(collectibleEntity);
    const Receiver collectible = entityReceiver(collectibleEntity);

    // XML parsing, one load context at a time.
    const _CBXMLParsingMetadata* rows = CBMusicXMLParsingRows();
    QSet<QString> listed;
    for (const LoadContext& context : kLoadContexts) {
        QList<Receiver> receivers;
        for (const QString& entityName : context.entities)
            receivers.append(entityReceiver(entityName));
        std::unique_ptr<CBObject> searchResult;
        if (context.entities.isEmpty()) {
            searchResult = delegate.createNewSearchResult();
            receivers.append(classReceiver(QStringLiteral("search result"), searchResult ? searchResult->objectClass() : nullptr));
        }
        for (int type : context.types) {
            for (const QString& key : delegate.xmlParsingForType(type)) {
                listed.insert(key);
                walk.at(QStringLiteral("XML parsing"), QStringLiteral("%1 (context %2)").arg(key).arg(type));
                walk.xmlRow(delegate.xmlParsingMetadataForKey(key), receivers, context.findOrCreate);
            }
        }
    }
    // Rows reached by key only: no load context says which object they fill.
    for (int i = 0; i < CBMusicXMLParsingRowCount(); ++i) {
        if (listed.contains(rows[i].key))
            continue;
        walk.at(QStringLiteral("XML parsing"), rows[i].key);
        walk.xmlRow(delegate.xmlParsingMetadataForKey(rows[i].key), {}, false);
    }

    const CoverProbe probe(collectible.label);
    for (const QString& name : delegate.xmlImportImageTypes()) {
        walk.at(QStringLiteral("XML import images"), name);
        walk.importImageRow(delegate.xmlImportImageMetadataForKey(name), collectible, probe.collectible());
    }

    for (int i = 0; i < CBMusicTransientRowCount(); ++i) {
        const _CBTransientMetadata& row = CBMusicTransientRows()[i];
        walk.at(QStringLiteral("transients"), row.ownerClassName + u' ' + row.transientKey);
        walk.transientRow(delegate.transientMetadataForObject(row.ownerClassName, row.transientKey));
    }

    for (int i = 0; i < CBMusicProxyRowCount(); ++i) {
        walk.at(QStringLiteral("proxies"), CBMusicProxyRows()[i].key);
        walk.proxyRow(delegate.proxyMetadataForKey(CBMusicProxyRows()[i].key));
    }

    for (const QString& key : delegate.fieldDefaultMetadata()) {
        walk.at(QStringLiteral("field defaults"), key);
        walk.fieldDefaultRow(delegate.fieldDefaultMetadataForKey(key), collectible);
    }
    for (const QString& key : delegate.editLookupItems()) {
        walk.at(QStringLiteral("edit lookup"), key);
        walk.editLookupRow(delegate.editLookupItemMetadataForKey(key));
    }
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        walk.at(QStringLiteral("folders"), it.key());
        walk.folderRow(*it, collectible, delegate);
    }

    // Columns: their own names once, their key paths on the rows of every list that offers them.
    QMap<QString, QList<Receiver>> rowObjects;
    for (const QString& type : delegate.tableViewTypes().split(u';', Qt::SkipEmptyParts)) {
        const QString entityName = delegate.getNameForTableViewType(type.toInt());
        walk.at(QStringLiteral("product answers"), QStringLiteral("getNameForTableViewType %1").arg(type));
        walk.entity(entityName);
        for (const QString& key : offeredColumns(type.toInt()))
            rowObjects[key].append(entityReceiver(entityName));
    }
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        walk.at(QStringLiteral("columns"), it.key());
        walk.columnRow(*it, rowObjects.value(it.key()));
    }
    const QMap<QString, _CBFieldNameMetadata>& labels = delegate.fieldNameMetadata();
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        walk.at(QStringLiteral("field labels"), it.key());
        walk.fieldLabelRow(*it, delegate);
    }

    for (const QString& key : delegate.updateFilesMetadataKeys()) {
        walk.at(QStringLiteral("linked files"), key);
        walk.updateFilesRow(delegate.updateFilesMetadataForKey(key), delegate.collectibleEntityName());
    }
    for (const QString& identifier : delegate.lookupExportIdentifiers()) {
        walk.at(QStringLiteral("pick-list export"), identifier);
        walk.lookupExportRow(delegate.lookupExportMetadataForIdentifier(identifier));
    }
    const QMap<QString, _CBCollectibleExportMetadata>& exports = delegate.collectibleExportMetadata();
    for (auto it = exports.begin(); it != exports.end(); ++it) {
        walk.at(QStringLiteral("collectible export"), it.key());
        walk.collectibleExportRow(*it, collectible);
    }
    const Receiver exportRow = classReceiver(QStringLiteral("phone-export row"), delegate.syncCollectibleClass());
    for (const QString& title : delegate.syncItemColumnTitles()) {
        walk.at(QStringLiteral("sync items"), title);
        walk.syncItemRow(delegate.syncItemMetadataForKey(title), collectible, exportRow);
    }
}

// The music delegate with every registration hook run, as at start-up; the folder and column
// tables are read through the registry's own accessors.
class RegisteredDelegate : public CBMusicApplicationDelegate
{
public:
    RegisteredDelegate()
    {
        registerMetadata();
        CBMusicApplicationDelegate::initFieldNameMetadata();
    }
    using CBMetadataRegistry::folderTable;
    using CBMetadataRegistry::tableColumnTable;

    NameWalk walk() const
    {
        NameWalk names;
        // A list offers its columns in its own view: the track list (type 8) in track view.
        const auto offered = [this](int tableType) {
            m_treeType = tableType == 8 ? 1 : 0;
            const QStringList keys = availableColumnsForTableType(tableType);
            m_treeType = 0;
            return keys;
        };
        walkRegistry(*this, folderTable(), tableColumnTable(), offered, names);
        return names;
    }
    int currentTreeType() const override { return m_treeType; }

private:
    mutable int m_treeType = 0;
};

class CBRegistryNamesTest : public ::testing::Test
{
protected:
    RegisteredDelegate delegate;
};

} // namespace

// The walk knows which object every load context fills.
TEST_F(CBRegistryNamesTest, EveryLoadContextHasItsReceivers)
{
    QList<QList<int>> known;
    for (const LoadContext& context : kLoadContexts) {
        known.append(context.types);
        for (const QString& entityName : context.entities)
            EXPECT_TRUE(entityReceiver(entityName).entity) << entityName.toStdString();
    }
    EXPECT_EQ(known, CBMusicXMLParsingLoadContexts()) << "a load context whose rows this walk does not resolve";
}

TEST_F(CBRegistryNamesTest, EveryNameResolvesOrIsPending)
{
    const NameWalk walk = delegate.walk();
    ASSERT_FALSE(walk.tables().value(QStringLiteral("XML parsing")).isEmpty());
    EXPECT_EQ(joined(kPending & kNotAnswered), "");

    for (auto table = walk.tables().begin(); table != walk.tables().end(); ++table) {
        int counts[3] = {};
        for (auto it = table->begin(); it != table->end(); ++it) {
            if (it->resolved) {
                ++counts[0];
                continue;
            }
            ++counts[kPending.contains(it.key()) ? 1 : 2];
            EXPECT_TRUE(kPending.contains(it.key()) || kNotAnswered.contains(it.key()))
                << table.key().toStdString() << ", row " << it->rows.first().toStdString()
                << (it->rows.size() > 1 ? " and " + std::to_string(it->rows.size() - 1) + " more rows" : std::string())
                << ": " << it.key().toStdString() << " resolves nowhere";
        }
        std::cout << "[names] " << table.key().toStdString() << ": " << counts[0] << " resolved, " << counts[1]
                  << " pending, " << counts[2] << " not answered\n";
    }

    const QSet<QString> unresolved = walk.unresolved();
    for (const QSet<QString>& list : {kPending, kNotAnswered}) {
        for (const QString& key : list) {
            EXPECT_TRUE(unresolved.contains(key))
                << key.toStdString()
                << (walk.resolved().contains(key) ? " resolves now: take it off its list"
                                                  : " is named by no table any more: take it off its list");
        }
    }
}

// The registry cannot list its proxy rows; the walk finds them under the constant rows' keys, so
// every row must be registered under a key of its own.
TEST_F(CBRegistryNamesTest, EveryProxyRowIsWalked)
{
    EXPECT_EQ(delegate.proxyDictionaryCapacity(), CBMusicProxyRowCount());
}

// One misspelt name in a registered table is caught, and only that name: the walk resolves what
// the readers resolve, not whatever is close.
TEST_F(CBRegistryNamesTest, AMisspeltNameInARegisteredTableIsCaught)
{
    const QSet<QString> before = delegate.walk().unresolved();
    struct Case
    {
        const char* row;
        std::function<void(_CBXMLParsingMetadata&)> misspell;
        const char* caught;
    };
    const Case cases[] = {
        {"addCountry", [](_CBXMLParsingMetadata& r) { r.setter = QStringLiteral("setCountyr:"); }, "CBAlbum setCountyr:"},
        {"addCountry", [](_CBXMLParsingMetadata& r) { r.getter = QStringLiteral("Countyr"); }, "CBAlbum Countyr"},
        {"addCountry", [](_CBXMLParsingMetadata& r) { r.lookupEntity = QStringLiteral("Contry"); }, "entity Contry"},
        {"addTags", [](_CBXMLParsingMetadata& r) { r.parseSelector = QStringLiteral("parseTgas:"); }, "CBAlbum parseTgas:"},
        {"addFirstName", [](_CBXMLParsingMetadata& r) { r.getter = QStringLiteral("FirstNam"); },
         "CBChorusPerson match key FirstNam"},
        {"addTitle", [](_CBXMLParsingMetadata& r) { r.valueTransformerName = QStringLiteral("CBNoSuchTransformer"); },
         "transformer CBNoSuchTransformer"},
    };
    for (const Case& c : cases) {
        std::vector<_CBXMLParsingMetadata> rows(CBMusicXMLParsingRows(), CBMusicXMLParsingRows() + CBMusicXMLParsingRowCount());
        for (_CBXMLParsingMetadata& row : rows) {
            if (row.key == QLatin1String(c.row))
                c.misspell(row);
        }
        RegisteredDelegate misspelt;
        misspelt.initXMLParsingMetadata(rows.data(), int(rows.size()));
        const QSet<QString> caught = misspelt.walk().unresolved() - before;
        EXPECT_TRUE(caught.contains(QString::fromLatin1(c.caught))) << c.caught;
        for (const QString& key : caught)
            EXPECT_TRUE(key.endsWith(QString::fromLatin1(c.caught).section(u' ', -1))) << c.caught << ": also " << key.toStdString();
    }

    RegisteredDelegate misspelt;
    const _CBXMLImportImageMetadata front{QStringLiteral("Front"), QStringLiteral("coverFornt"), 1};
    misspelt.initXMLImportImageMetadata(&front, 1);
    EXPECT_EQ(joined(misspelt.walk().unresolved() - before), "CBAlbum coverFornt");
}

// The rules of the tables still registered empty, on one record each: the record as the music
// tables will have it, and with one name misspelt, which alone is caught.
TEST(CBRegistryNamesRules, EachTableRuleCatchesAMisspeltName)
{
    const Receiver album = entityReceiver(QStringLiteral("Album"));
    struct Case
    {
        const char* table;
        std::function<void(NameWalk&, bool misspelt)> walk;
        const char* caught;
    };
    const Case cases[] = {
        {"transient",
         [](NameWalk& w, bool typo) {
             w.transientRow({"CBAlbum", "ownerString", typo ? "Ownr" : "Owner", "CBOwner", "Owner", false, {}});
         },
         "CBAlbum Ownr"},
        {"proxy",
         [](NameWalk& w, bool typo) {
             w.proxyRow({"Genre", "Genre", typo ? "DisplayNam" : "DisplayName", "CBAlbumProxyGenre", "genresProxy"});
         },
         "CBLookupItemMusic (Genre) DisplayNam"},
        {"folders",
         [album](NameWalk& w, bool typo) {
             const CBMusicApplicationDelegate registry;
             _CBFolderMetadata row;
             row.displayName = "Box Set";
             row.className = "CBBoxset";
             row.entityName = "Boxset";
             row.folderTitleKeyPath = "DisplayName";
             row.sortKeyPath = "theSortName";
             row.lookupItemsKeyPath = typo ? "Boxst" : "Boxset";
             row.collectiblesKeyPath = "Albums";
             w.folderRow(row, album, registry);
         },
         "CBAlbum Boxst"},
        {"columns",
         [album](NameWalk& w, bool typo) {
             _CBTableColumnMetadata row;
             row.columnKey = "Title";
             row.columnBindingKeyPath = "Title";
             row.columnSortKeyPath = "titleForSorting";
             row.columnSortSelector = typo ? "alphaNumericCompar:" : "alphaNumericCompare:";
             row.columnCellClassname = typo ? "CBLevelIndicatorCel" : "CBLevelIndicatorCell";
             w.columnRow(row, {album});
         },
         "cell CBLevelIndicatorCel, comparator alphaNumericCompar:"},
        {"field defaults",
         [album](NameWalk& w, bool typo) {
             w.fieldDefaultRow({"kFieldDefaultFormat", "Format", typo ? "setFromat:" : "setFormat:", "Format"}, album);
         },
         "CBAlbum setFromat:"},
        {"edit lookup",
         [](NameWalk& w, bool typo) {
             _CBEditLookupMetadata row;
             row.displayName = "Composer";
             row.getMergeKeyPaths = {"Composer"};
             row.duplicateKeyPath = "Composer";
             row.itemKeyPaths = {"Album", "Disc", typo ? "Hedaer" : "Header", "Track", "SubTrack"};
             row.entityName = "ComposerPerson";
             row.className = "CBComposerPerson";
             row.getCollectibleKeyPath = {"Composer.Album", "Compositions.Albums"};
             w.editLookupRow(row);
         },
         "entity Hedaer"},
        {"linked files",
         [](NameWalk& w, bool typo) {
             w.updateFilesRow({"albumFront", typo ? "FrontCovr" : "FrontCover", "Title", "Front Cover", "Collectible", true,
                               typo ? "setFrontCovr:" : "setFrontCover:"},
                              QStringLiteral("Album"));
         },
         "CBAlbum FrontCovr, CBAlbum setFrontCovr:"},
        {"pick-list export",
         [](NameWalk& w, bool typo) {
             w.lookupExportRow({"Genre", "Genre", "genres", "genre", typo ? "toXLM:" : "toXML:", {}});
         },
         "CBLookupItemMusic (Genre) toXLM:"},
        {"collectible export",
         [album](NameWalk& w, bool typo) {
             w.collectibleExportRow({"Discs", typo ? "Rnak" : "Rank", "discs", "disc", "toXML:"}, album);
             w.collectibleExportRow({"CurrentValue", {}, {}, "currentprice", "toXMLDecimal:"}, album);
         },
         "CBDisc Rnak"},
        {"sync items",
         [album](NameWalk& w, bool typo) {
             w.syncItemRow({"Title", typo ? "Titel" : "Title", {}, "title"}, album, Receiver{"phone-export row"});
         },
         "CBAlbum Titel"},
    };
    for (const Case& c : cases) {
        NameWalk good;
        good.at(QString::fromLatin1(c.table), QStringLiteral("row"));
        c.walk(good, false);
        NameWalk misspelt;
        misspelt.at(QString::fromLatin1(c.table), QStringLiteral("row"));
        c.walk(misspelt, true);
        EXPECT_EQ(joined(misspelt.unresolved() - good.unresolved()), c.caught) << c.table;
        EXPECT_FALSE(good.tables().isEmpty()) << c.table;
    }
}
