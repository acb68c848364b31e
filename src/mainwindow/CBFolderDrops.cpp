#include "mainwindow/CBFolderDrops.h"

#include "foundation/CBDebugger.h"
#include "foundation/CBDocumentState.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataRegistry.h"
#include "foundation/CBSetterSelector.h"
#include "foundation/CBUserDefinedField.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "foundation/CBUserDefinedValue.h"
#include "mainwindow/CBFolder.h"
#include "shell/CBApplication.h"
#include "shell/CBApplicationDelegate.h"
#include "store/CBManagedObjectModel.h"

#include <algorithm>

namespace {

const QLatin1StringView kUserItemsPrefix("UDFItemsxUDFx");

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList;
}

// Whether the object's entity (or class record) has the key at all.
bool hasKey(const CBObject* object, const QString& key)
{
    if (!object)
        return false;
    if (const auto* stored = dynamic_cast<const CBManagedObject*>(object))
        if (stored->entity() && stored->entity()->propertyNamed(key))
            return true;
    return object->objectClass()->getter(key) != nullptr;
}

// "remove<Key>:" given a list: each member leaves the to-many relation <Key>, as a generated
// accessor would.
bool removeSet(CBObject* receiver, const QString& selector, const QVariant& members)
{
    auto* stored = dynamic_cast<CBManagedObject*>(receiver);
    const QString key = selector.mid(6, selector.size() - 7);
    const CBRelationshipDescription* relation = stored && stored->entity() ? stored->entity()->relationshipNamed(key) : nullptr;
    if (!relation || !relation->isToMany())
        return false;
    for (const QVariant& member : members.toList())
        if (auto* object = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(member)))
            stored->removeObject(key, object);
    return true;
}

// Sends a name built from the table's formats (or a folder record's drop operation) when the
// receiver answers it; skipped with a debug line when it does not.
bool send(CBObject* receiver, const QString& selector, const QVariant& argument)
{
    if (!receiver)
        return false;
    bool sent = false;
    if (receiver->objectClass()->operation(selector)) {
        receiver->performSelector(selector, {argument});
        sent = true;
    } else if (selector.startsWith(u"set")) {
        sent = CBSendSetter(receiver, selector, argument);
    } else if (selector.endsWith(u"Object:")) {
        sent = CBSendToManyMutator(receiver, selector, CBObjectFromVariant(argument));
    } else if (selector.startsWith(u"remove") && selector.endsWith(u':')) {
        sent = removeSet(receiver, selector, argument);
    }
    if (!sent)
        CBDebugLog(QStringLiteral("%1 does not answer %2; skipped").arg(receiver->className(), selector));
    return sent;
}

CBUserDefinedField* userField(CBObject* item, const QString& metaKey)
{
    auto* stored = dynamic_cast<CBManagedObject*>(item);
    CBDocumentState* state = stored ? CBDocumentState::of(stored->managedObjectContext()) : nullptr;
    return state ? state->findUserDefinedFieldByMetaKey(metaKey) : nullptr;
}

// The item leaves the value of the folder it was dragged from.
void leaveValue(CBObject* item, const QVariant& value)
{
    CBObject* from = CBObjectFromVariant(value);
    if (!from)
        return;
    if (auto* entry = dynamic_cast<CBUserDefinedLookupItem*>(from)) {
        send(entry, QStringLiteral("removeCollectiblesObject:"), CBVariant(item));
        if (auto* owner = dynamic_cast<CBItem*>(item))
            owner->addUserDefinedValue(QVariant(), userField(item, entry->FieldMetaKey()));
        return;
    }
    const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate();
    const QString collectibles = delegate ? delegate->collectiblesName() : QString();
    if (!collectibles.isEmpty() && CBSendToManyMutator(from, QStringLiteral("remove%1Object:").arg(collectibles), item))
        return;
    send(from, QStringLiteral("removeCollectiblesObject:"), CBVariant(item));
}

// A user pick-list or check-list value taken away without a source of that field: the item
// leaves its entries and its value of the field is cleared.
void clearUserField(CBObject* item, const QString& keyPath, const QVariant& entries)
{
    if (!keyPath.startsWith(kUserItemsPrefix))
        return;
    for (const QVariant& entry : entries.toList())
        if (CBObject* value = CBObjectFromVariant(entry))
            send(value, QStringLiteral("removeCollectiblesObject:"), CBVariant(item));
    if (auto* owner = dynamic_cast<CBItem*>(item))
        owner->addUserDefinedValue(QVariant(), userField(item, keyPath.mid(kUserItemsPrefix.size())));
}

} // namespace

CBDropFolder CBDropFolder::of(CBObject* object)
{
    CBDropFolder drop;
    auto* folder = dynamic_cast<CBFolder*>(object);
    if (!folder)
        return drop;
    drop.isFolder = true;
    drop.record = folder->folderMetadata();
    drop.folderItem = folder->folderItem();
    // "[None]" carries no record of its own: its level's is the grouping key it was built for.
    const QStringList& keys = folder->folderStructure();
    const int level = folder->folderLevel();
    if (CBFolderMetadataIsNull(drop.record) && CBIsNil(drop.folderItem) && folder->parentFolder() && level >= 1
        && level <= keys.size()) {
        if (const CBApplicationDelegate* delegate = CBApplication::sharedApplication()->delegate())
            drop.record = delegate->folderMetadataForKey(keys.at(level - 1));
    }
    drop.title = folder->Title();
    for (const CBFolder* at = folder; at && at->parentFolder(); at = at->parentFolder())
        drop.path.prepend(at->folderItem());
    return drop;
}

namespace CBFolderDrops {

CBObject* droppedObject(CBObject* rowObject)
{
    if (auto* folder = dynamic_cast<CBFolder*>(rowObject))
        return CBObjectFromVariant(folder->folderItem());
    return rowObject;
}

int assign(const CBDropFolder& target, const CBDropFolder& source, const QList<CBObject*>& items)
{
    const _CBFolderMetadata& rt = target.record;
    const QString& keyPath = rt.lookupItemsKeyPath;
    const bool userFieldLevel = CBMetadataRegistry::isUserFieldKey(keyPath);
    const QString nt = keyPath.contains(u'.') ? rt.entityName : keyPath;
    // The source counts only when it groups by the target's key: the relation cleared and the
    // value left must be the target's, never another level's (a label's "[None]" reached from a
    // genre folder would otherwise clear the genres and keep the label).
    // So the relation named for taking a value away is the target's too.
    const bool sameLevel = source.isFolder && source.record.lookupItemsKeyPath == keyPath;
    const QString& ns = nt;
    const QVariant& ft = target.folderItem;
    const QVariant fs = sameLevel ? source.folderItem : QVariant();

    int actedOn = 0;
    for (CBObject* x : items) {
        if (!x)
            continue;
        QVariant v = x->valueForKeyPath(keyPath);
        CBItem* parent = nullptr;
        if (CBIsNil(v)) {
            auto* item = dynamic_cast<CBItem*>(x);
            parent = item ? item->mainParent() : nullptr;
            if (parent && parent != x) {
                const QStringList parts = keyPath.split(u'.');
                v = parent->valueForKeyPath(parts.size() >= 2 ? parts.mid(0, 2).join(u'.') : keyPath);
            }
        }
        const QString first = keyPath.section(u'.', 0, 0);
        if (CBIsNil(v) && !userFieldLevel && !hasKey(x, first) && !hasKey(parent, first)) {
            CBDebugLog(QStringLiteral("%1 has no %2; not dropped on %3").arg(x->className(), keyPath, target.title));
            continue;
        }
        ++actedOn;
        // A to-many relation answers a list; a user field's entries are a list too but hold one
        // value (or a check list's names), as a to-one value does.
        const bool isSet = isList(v) && !userFieldLevel;
        if (isSet) {
            if (CBIsNil(ft))
                send(x, QStringLiteral("remove%1:").arg(ns), v);
            else if (!rt.dropSelector.isEmpty())
                send(x, rt.dropSelector, ft);
            else
                send(x, QStringLiteral("add%1Object:").arg(nt), ft);
            continue;
        }
        if (CBIsNil(ft)) {
            if (sameLevel && !source.record.dropSelector.isEmpty()) {
                send(x, source.record.dropSelector, QVariant());
            } else if (userFieldLevel) {
                if (!CBIsNil(fs))
                    leaveValue(x, fs);
                else
                    clearUserField(x, keyPath, v);
            } else {
                send(x, QStringLiteral("set%1:").arg(ns), QVariant());
                leaveValue(x, fs);
            }
        } else if (!rt.dropSelector.isEmpty()) {
            send(x, rt.dropSelector, ft);
        } else if (CBMetadataRegistry::isUserFieldKey(nt)) {
            auto* entry = CBCast<CBUserDefinedLookupItem>(ft);
            auto* item = dynamic_cast<CBItem*>(x);
            CBUserDefinedField* field = entry ? userField(x, entry->FieldMetaKey()) : nullptr;
            if (!entry || !item || !field) {
                CBDebugLog(QStringLiteral("No user field for %1; skipped").arg(target.title));
                continue;
            }
            const CBUserDefinedValue* current = item->getUserDefinedValueForMetaKey(entry->FieldMetaKey());
            const QString c = current ? current->stringValue() : QString();
            const QString value = !c.isEmpty() && field->FieldType() == CBUserDefinedField::TypeCheckList
                                      ? QStringLiteral("%1;%2").arg(c, entry->DisplayName())
                                      : entry->DisplayName();
            item->addUserDefinedValue(value, field);
            send(entry, QStringLiteral("addItemsObject:"), CBVariant(x));
        } else {
            send(x, QStringLiteral("set%1:").arg(nt), ft);
        }
    }
    return actedOn;
}

CBFolder* findAgain(CBFolder* root, const QVariantList& path)
{
    CBFolder* at = root;
    for (const QVariant& value : path) {
        if (!at)
            return nullptr;
        at->buildSubFoldersIfNeeded();
        CBFolder* next = nullptr;
        if (const auto& children = at->childFolders()) {
            for (CBFolder* child : *children) {
                const QVariant& item = child->folderItem();
                if ((CBIsNil(item) && CBIsNil(value)) || (!CBIsNil(item) && CBValuesEqual(item, value))) {
                    next = child;
                    break;
                }
            }
        }
        at = next;
    }
    return at;
}

} // namespace CBFolderDrops
