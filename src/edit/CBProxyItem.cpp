/*
 * Gathers matching sub-items of several collectibles into rows, so that one row shows and edits
 * them together. proxyOfClass builds the rows and proxyForProxies finds or makes the row for a
 * single sub-item. The last sub-item stands for its row in comparing, display and check state.
 * Between prepareItemForBeginEdit and prepareItemForEndEdit, setting a linked key on the row also
 * writes it to its sub-items. Checking or unchecking sends the last sub-item to the collectibles'
 * add or remove mutators, and the registration blocks make all this reachable by key and operation
 * name.
 */
#include "edit/CBProxyItem.h"

#include "foundation/CBArray.h"
#include "foundation/CBDebugger.h"
#include "foundation/CBItem.h"
#include "foundation/CBSetterSelector.h"
#include "store/CBManagedObjectModel.h"
#include "store/CBManagedObjectContext.h"

#include <algorithm>

namespace {

// Keeps the order but drops values that are not managed objects, so the result can be shorter than
// the input.
QList<CBManagedObject*> managedList(const QVariantList& values)
{
    QList<CBManagedObject*> objects;
    objects.reserve(values.size());
    for (const QVariant& value : values)
        if (auto* object = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(value)))
            objects.append(object);
    return objects;
}

// One compare value as a hash key. Values equal as the rows compare them (numbers by value,
// texts exactly, objects by identity) give equal keys; a collision of unequal values is harmless,
// as every candidate row is compared again.
void appendHashKey(QString& key, const QVariant& value)
{
    // An integer 2 and a double 2.0 both become n2, and 17 digits are enough to tell any two
    // doubles apart. The text ab becomes s2:ab; the length in front keeps a text that contains the
    // separator from reading like two values.
    if (CBIsObjectVariant(value))
        key += QStringLiteral("o") + QString::number(quintptr(CBObjectFromVariant(value)), 16);
    else if (CBIsNumberVariant(value))
        key += QStringLiteral("n") + QString::number(value.toDouble(), 'g', 17);
    else if (value.metaType().id() == QMetaType::QString)
        key += QStringLiteral("s") + QString::number(value.toString().size()) + QLatin1Char(':') + value.toString();
    else
        key += QStringLiteral("v") + value.toString();
    key += QChar(0x1f);
}

// The sub-item's compare values; false when one is nil, which never equals anything.
bool compareValues(CBManagedObject* item, const QStringList& keys, QVariantList& values)
{
    // The caller reuses the list for each sub-item. After a false answer it holds just the values
    // before the nil and must not be compared.
    values.clear();
    values.reserve(keys.size());
    for (const QString& key : keys) {
        QVariant value = item->valueForKey(key);
        if (CBIsNil(value))
            return false;
        values.append(std::move(value));
    }
    return true;
}

// Whether a row whose last sub-item is `last` accepts a sub-item with these compare values.
bool rowAccepts(CBManagedObject* last, const QStringList& keys, const QVariantList& values)
{
    // An empty row has nothing to compare with, so it accepts only when there are no compare keys.
    // Otherwise values must hold one entry per key, in the same order.
    if (!last)
        return keys.isEmpty();
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (!CBValuesEqual(values[i], last->valueForKey(keys[i])))
            return false;
    return true;
}

// The collectible's sub-items at the key path, whether a stored relationship or a computed list.
QList<CBManagedObject*> subItemsOf(CBManagedObject* collectible, const QString& keyPath)
{
    // Without an entity, or when the path names no relationship, the path is evaluated as a value
    // and filtered down to managed objects.
    const CBRelationshipDescription* relationship =
        collectible->entity() ? collectible->entity()->relationshipNamed(keyPath) : nullptr;
    return relationship ? collectible->objectsForKey(keyPath) : managedList(collectible->valueForKeyPath(keyPath).toList());
}

// The collectible whose relationship holds the sub-item, as the sub-item tells it.
CBManagedObject* ownerOf(CBManagedObject* item)
{
    auto* asItem = dynamic_cast<CBItem*>(item);
    return asItem ? asItem->collectible() : nullptr;
}

} // namespace

bool CBProxyItem::IndexedList::add(CBManagedObject* object)
{
    // The set answers membership quickly while the list keeps the order of adding. Both must
    // change together, or a duplicate slips in or a new object is refused.
    if (set.contains(object))
        return false;
    set.insert(object);
    list.append(object);
    return true;
}

void CBProxyItem::IndexedList::clear()
{
    list.clear();
    set.clear();
}

const CBProxyItem::Kind& CBProxyItem::rowKind()
{
    // Built once on the first call and kept for the rest of the run, so the returned reference
    // stays valid.
    static const Kind kind;
    return kind;
}

CBProxyItem::CBProxyItem() = default;

// The lists go first, then the rest: nothing here reaches a person.
CBProxyItem::~CBProxyItem() = default;

std::shared_ptr<CBProxyItem> CBProxyItem::make(const CBClass* rowClass)
{
    // Refuses a missing class or one outside this hierarchy before anything is instantiated.
    // Callers must be ready for null.
    if (!rowClass || !rowClass->isSubclassOf(staticClass()))
        return nullptr;
    // Owns the new object until the cast has succeeded, so a failed cast deletes it.
    std::unique_ptr<CBObject> object(rowClass->instantiate());
    auto* row = dynamic_cast<CBProxyItem*>(object.get());
    if (!row)
        return nullptr;
    // Ownership passes to the shared pointer; without the release the object would be deleted
    // twice.
    object.release();
    return std::shared_ptr<CBProxyItem>(row);
}

QList<CBManagedObject*> CBProxyItem::collectiblesNotNaming(const QList<CBManagedObject*>& collectibles,
                                                           const QString& nameKey, const QString& name) const
{
    // Both sides are lowered, so ann finds Ann. A null collectible is left out of the answer, and
    // one whose only matching sub-item is deleted counts as lacking the name.
    const QString wanted = name.toLower();
    QList<CBManagedObject*> lacking;
    for (CBManagedObject* collectible : collectibles) {
        if (!collectible)
            continue;
        const QList<CBManagedObject*> items = subItemsOf(collectible, keyPath());
        const bool names = std::any_of(items.begin(), items.end(), [&](CBManagedObject* item) {
            if (item->isDeleted())
                return false;
            CBObject* named = CBObjectFromVariant(item->valueForKey(nameKey));
            return named && named->valueForKey(QStringLiteral("DisplayName")).toString().toLower() == wanted;
        });
        if (!names)
            lacking.append(collectible);
    }
    return lacking;
}

CBProxyItem* CBProxyItem::rowNamed(const QList<CBObject*>& rows, const QString& name)
{
    // Case is ignored, and the first match in list order wins when several rows share a name.
    const QString wanted = name.toLower();
    for (CBObject* object : rows)
        if (auto* row = dynamic_cast<CBProxyItem*>(object); row && row->DisplayName().toLower() == wanted)
            return row;
    return nullptr;
}

void CBProxyItem::initWithManagedCollectibles(const QList<CBManagedObject*>& collectibles, const QList<CBManagedObject*>& items)
{
    m_collectibles.clear();
    m_items.clear();
    addCollectibles(collectibles);
    addItems(items);
    // The last collectible supplies the context. With no collectibles the context stays as it was,
    // and remove() can fall back on each sub-item's own.
    if (!collectibles.isEmpty() && collectibles.last())
        m_context = collectibles.last()->managedObjectContext();
}

void CBProxyItem::initWithManagedCollectibles(const QList<CBManagedObject*>& collectibles, const QString& entityName,
                                              const QVariantMap& keyedValues, CBManagedObjectContext* context)
{
    // Makes one new sub-item per collectible, so three collectibles give a row of three. Unlike
    // the other overload this one clears nothing and adds to what the row already holds.
    m_context = context;
    for (CBManagedObject* collectible : collectibles) {
        if (!collectible)
            continue;
        CBManagedObject* item = CBItem::newObjectWithEntityName(entityName, QString(), context);
        // The first failure ends the whole loop; the sub-items made for earlier collectibles stay
        // in the row.
        if (!item) {
            CBDebugLog(QStringLiteral("No %1 made for a new %2 row").arg(entityName, className()));
            return;
        }
        // The values go in before the add mutator runs, so the collectible receives a sub-item
        // that is already filled in.
        for (auto it = keyedValues.constBegin(); it != keyedValues.constEnd(); ++it)
            item->setValueForKey(it.value(), it.key());
        if (!addSelector().isEmpty())
            CBSendToManyMutator(collectible, addSelector(), item);
        addItem(item);
        addCollectible(collectible);
    }
}

CBProxyRows CBProxyItem::proxyOfClass(const CBClass* rowClass, const QString& keyPath,
                                      const QList<CBManagedObject*>& collectibles)
{
    // Each sub-item joins the first row with equal compare values that does not yet hold its
    // collectible, or else opens a new row. Say A and B both list X twice: A's first X opens row 1
    // and its second opens row 2, as row 1 already holds A. B's first X then joins row 1 and its
    // second joins row 2, so duplicates within one collectible stay visible as separate rows.
    CBProxyRows rows;
    const std::shared_ptr<CBProxyItem> prototype = make(rowClass);
    // The last collectible names the owner class below, so a null in that place gives no rows,
    // while nulls elsewhere are just skipped.
    if (!prototype || collectibles.isEmpty() || !collectibles.last())
        return rows;
    rows.reserve(collectibles.size());
    // The prototype serves only to tell the compare keys and never becomes a row itself.
    const QStringList keys = prototype->compareKeys();
    // The class name without its prefix: CBAlbum would give Album.
    const QString owner = collectibles.last()->className().remove(QStringLiteral("CB"));

    // Rows by their compare values: a sub-item meets only the rows it could join, in list order,
    // instead of every row. Rows whose values hold a nil never take another sub-item.
    QHash<QString, QList<CBProxyItem*>> byValues;
    QVariantList values;
    QString hashKey;
    for (CBManagedObject* collectible : collectibles) {
        if (!collectible)
            continue;
        const QList<CBManagedObject*> items = subItemsOf(collectible, keyPath);
        for (CBManagedObject* item : items) {
            // The walked collectible is the owner a role's collectible names once told its kind,
            // and the only right one for a value that many collectibles share.
            if (auto* asItem = dynamic_cast<CBItem*>(item))
                asItem->setCurrentCollectible(owner);
            CBManagedObject* itemOwner = collectible;
            CBProxyItem* taker = nullptr;
            // False when a compare value is nil; the sub-item then skips the search and gets a row
            // of its own.
            const bool comparable = compareValues(item, keys, values);
            if (comparable) {
                hashKey.clear();
                for (const QVariant& value : values)
                    appendHashKey(hashKey, value);
                for (CBProxyItem* row : byValues.value(hashKey)) {
                    // Equal hash keys only nominate a row; the real comparison is made here. The
                    // collectible test keeps a row from taking two sub-items of the same
                    // collectible in this walk.
                    if (!row->holdsCollectible(itemOwner) && rowAccepts(row->lastManagedItem(), keys, values)) {
                        taker = row;
                        break;
                    }
                }
            }
            if (taker) {
                taker->addItem(item);
                taker->addCollectible(itemOwner);
                continue;
            }
            std::shared_ptr<CBProxyItem> row = make(rowClass);
            row->initWithManagedCollectibles({itemOwner}, {item});
            // The hash key is fresh only for a comparable sub-item. For others it still holds an
            // earlier one's key, and indexing the row under that would be wrong.
            if (comparable)
                byValues[hashKey].append(row.get());
            // The index keeps a plain pointer. Moving the shared pointer does not move the row, so
            // the pointer stays valid while the list grows.
            rows.append(std::move(row));
        }
    }
    return rows;
}

std::shared_ptr<CBProxyItem> CBProxyItem::proxyForProxies(const CBProxyRows& rows, const CBClass* rowClass,
                                                          CBManagedObject* item)
{
    // Returns either a row already in the list, now holding the sub-item, or a new one. The list
    // is const here, so a new row is not in it, and adding it is up to the caller. A null item or
    // an unsuitable class gives null.
    std::shared_ptr<CBProxyItem> prototype = make(rowClass);
    if (!item || !prototype)
        return nullptr;
    const QStringList keys = prototype->compareKeys();
    CBManagedObject* owner = ownerOf(item);
    QVariantList values;
    // A nil compare value matches no row, so the search is skipped and a new row is made.
    if (compareValues(item, keys, values)) {
        for (const std::shared_ptr<CBProxyItem>& row : rows) {
            if (!row || !rowAccepts(row->lastManagedItem(), keys, values) || row->holdsCollectible(owner))
                continue;
            row->addItem(item);
            if (owner)
                row->addCollectible(owner);
            return row;
        }
    }
    QList<CBManagedObject*> owners;
    if (owner)
        owners.append(owner);
    // The prototype that told the compare keys becomes the new row. Without an owner it starts
    // with no collectibles.
    prototype->initWithManagedCollectibles(owners, {item});
    return prototype;
}

// ---- Editing ----

bool CBProxyItem::prepareItemForBeginEdit()
{
    for (CBManagedObject* item : m_items.list)
        if (auto* asItem = dynamic_cast<CBItem*>(item))
            asItem->prepareItemForBeginEdit();
    // The row takes its linked values from the last sub-item, so differing values in the others do
    // not show.
    if (CBManagedObject* last = lastManagedItem())
        for (const QString& key : linkedKeys())
            setValueForKey(last->valueForKey(key), key);
    // Raised only after the copying. While it is false, setValueForKey stores in the row alone;
    // raised earlier, the loop above would write the last sub-item's values over all the others.
    m_itemPrepared = true;
    return true;
}

bool CBProxyItem::prepareItemForEndEdit()
{
    for (CBManagedObject* item : m_items.list)
        if (auto* asItem = dynamic_cast<CBItem*>(item))
            asItem->prepareItemForEndEdit();
    // From here on a linked key set on the row no longer reaches the sub-items.
    m_itemPrepared = false;
    return true;
}

void CBProxyItem::commitEdits()
{
    // Linked values already went to the sub-items as they were set during editing, so only their
    // transient changes remain to be processed.
    processTransientChanges();
}

void CBProxyItem::processTransientChanges()
{
    for (CBManagedObject* item : m_items.list)
        if (auto* asItem = dynamic_cast<CBItem*>(item))
            asItem->processTransientChanges();
}

void CBProxyItem::remove()
{
    // Editing ends first, while the sub-items still exist.
    prepareItemForEndEdit();
    for (CBManagedObject* item : m_items.list) {
        if (auto* asItem = dynamic_cast<CBItem*>(item))
            asItem->prepareForDelete();
        // The row's own context goes before the sub-item's; with neither, nothing is deleted.
        if (CBManagedObjectContext* context = m_context ? m_context : item->managedObjectContext())
            context->deleteObject(item);
    }
    // Drops the pointers to the deleted sub-items, so lastManagedItem() answers null afterwards.
    // The collectibles stay listed.
    m_items.clear();
}

void CBProxyItem::setValueForKey(const QVariant& value, const QString& key)
{
    // The row stores the value itself first, then passes it on only if it is prepared for editing,
    // has sub-items and the key is linked. With three sub-items a linked key is thus set four
    // times.
    CBObject::setValueForKey(value, key);
    if (!m_itemPrepared || m_items.list.isEmpty() || !linkedKeys().contains(key))
        return;
    for (CBManagedObject* item : m_items.list)
        item->setValueForKey(value, key);
}

// ---- Lists ----

bool CBProxyItem::addCollectible(CBManagedObject* collectible)
{
    return m_collectibles.add(collectible);
}

bool CBProxyItem::addCollectibles(const QList<CBManagedObject*>& collectibles)
{
    bool allNew = true;
    // The call stands left of the && so that it runs even after a duplicate. Adding A, A, B to an
    // empty row lists A and B and answers false; an empty list answers true.
    for (CBManagedObject* collectible : collectibles)
        allNew = addCollectible(collectible) && allNew;
    return allNew;
}

void CBProxyItem::setCollectibles(const QList<CBManagedObject*>& collectibles)
{
    m_collectibles.clear();
    addCollectibles(collectibles);
}

bool CBProxyItem::addOriginalCollectible(CBManagedObject* collectible)
{
    return m_originals.add(collectible);
}

bool CBProxyItem::addOriginalCollectibles(const QList<CBManagedObject*>& collectibles)
{
    bool allNew = true;
    for (CBManagedObject* collectible : collectibles)
        allNew = addOriginalCollectible(collectible) && allNew;
    return allNew;
}

void CBProxyItem::setOriginalCollectibles(const QList<CBManagedObject*>& collectibles)
{
    m_originals.clear();
    addOriginalCollectibles(collectibles);
}

bool CBProxyItem::addItem(CBManagedObject* item)
{
    return m_items.add(item);
}

bool CBProxyItem::addItems(const QList<CBManagedObject*>& items)
{
    // Follows the same rule as addCollectibles: all are tried, and one duplicate makes the answer
    // false.
    bool allNew = true;
    for (CBManagedObject* item : items)
        allNew = addItem(item) && allNew;
    return allNew;
}

CBManagedObject* CBProxyItem::lastManagedItem() const
{
    // Null for a row without sub-items, so callers must test it before use.
    return m_items.list.isEmpty() ? nullptr : m_items.list.last();
}

// ---- Check state ----

void CBProxyItem::setSelectedCollectibles(const QList<CBManagedObject*>& collectibles)
{
    // The selection is remembered even when there is no key path; the check state needs the path,
    // so the rest is skipped then.
    m_selected = collectibles;
    if (keyPath().isEmpty())
        return;
    setCollectibles(collectibles);
    // Taken once, as every test below asks about this same sub-item.
    const QVariant last = CBVariant(lastManagedItem());
    m_originals.clear();
    // Each collectible is tested as a list of one, so 1 means that this very collectible holds the
    // sub-item. Those that do form the set which state -1 restores later.
    for (CBManagedObject* collectible : collectibles)
        if (CBArray::containsObject({CBVariant(collectible)}, last, keyPath()) == 1)
            addOriginalCollectible(collectible);
    willChangeValueForKey(QStringLiteral("isChecked"));
    // The stored state changes between the two notifications, so that observers of isChecked see a
    // proper change.
    m_isChecked = qint8(CBArray::containsObject(CBVariantList(m_collectibles.list), last, keyPath()));
    didChangeValueForKey(QStringLiteral("isChecked"));
    // Kept as the state before any click; setIsChecked consults it to decide whether -1 is
    // allowed.
    m_originalState = isChecked();
}

qint8 CBProxyItem::isChecked() const
{
    // Worked out from the collectibles on each call instead of read from m_isChecked, so it
    // follows changes made by the mutators.
    return qint8(CBArray::containsObject(CBVariantList(m_collectibles.list), CBVariant(lastManagedItem()), keyPath()));
}

void CBProxyItem::setIsChecked(qint8 state)
{
    // Both selectors are needed, as a row that could only add or only remove could not be toggled
    // back.
    if (addSelector().isEmpty() || removeSelector().isEmpty())
        return;
    // A row that did not start mixed cannot become mixed. A request for -1 turns into a toggle: 0
    // becomes 1, and anything else becomes 0.
    if (state == -1 && m_originalState != -1)
        state = isChecked() == 0 ? 1 : 0;
    switch (state) {
    case 1:
        for (CBManagedObject* collectible : m_collectibles.list)
            sendToCollectible(collectible, addSelector());
        break;
    case 0:
        for (CBManagedObject* collectible : m_collectibles.list)
            sendToCollectible(collectible, removeSelector());
        break;
    // Back to the mixed start: with A, B and C selected and the sub-item first in A and C, it is
    // removed from all three and then added to A and C again.
    case -1:
        for (CBManagedObject* collectible : m_collectibles.list)
            sendToCollectible(collectible, removeSelector());
        for (CBManagedObject* collectible : m_originals.list)
            sendToCollectible(collectible, addSelector());
        break;
    default:
        break;
    }
}

void CBProxyItem::sendToCollectible(CBManagedObject* collectible, const QString& selector) const
{
    // A collectible that cannot answer is logged and passed over, so the caller's loop still
    // reaches the rest.
    if (!CBSendToManyMutator(collectible, selector, lastManagedItem()))
        CBDebugLog(QStringLiteral("%1 cannot answer %2; skipped").arg(collectible ? collectible->className() : QStringLiteral("nil"), selector));
}

// ---- Display ----

CBObject* CBProxyItem::lastItemRelated(const QString& relationship) const
{
    CBManagedObject* last = lastManagedItem();
    // The relationship name may be empty for a kind of row that has no such relation; the answer
    // is then null without asking the sub-item.
    return last && !relationship.isEmpty() ? CBObjectFromVariant(last->valueForKey(relationship)) : nullptr;
}

CBManagedObject* CBProxyItem::Person() const
{
    return dynamic_cast<CBManagedObject*>(lastItemRelated(kind().personKey));
}

QString CBProxyItem::DisplayName() const
{
    // The person's name takes precedence; the row's own name counts only while there is no person.
    // The setter chooses by the same test, so a name that was set can be read back from the same
    // place.
    if (CBManagedObject* person = Person())
        return person->valueForKey(QStringLiteral("DisplayName")).toString();
    return m_displayName;
}

void CBProxyItem::setDisplayName(const QString& name)
{
    // This writes to the person object itself, not to the row.
    if (CBManagedObject* person = Person())
        person->setValueForKey(CBToVariant(name), QStringLiteral("DisplayName"));
    else
        m_displayName = name;
}

QString CBProxyItem::FirstName() const
{
    CBManagedObject* person = Person();
    return person ? person->valueForKey(QStringLiteral("FirstName")).toString() : QString();
}

void CBProxyItem::setFirstName(const QString& name)
{
    // Without a person the name is dropped, as the row has no field of its own for it.
    if (CBManagedObject* person = Person()) {
        person->setValueForKey(CBToVariant(name), QStringLiteral("FirstName"));
        // Runs after the new name is stored, so the sort name is not built from the old one.
        person->performSelector(QStringLiteral("updateSortName"));
    }
}

QString CBProxyItem::LastName() const
{
    CBManagedObject* person = Person();
    return person ? person->valueForKey(QStringLiteral("LastName")).toString() : QString();
}

void CBProxyItem::setLastName(const QString& name)
{
    if (CBManagedObject* person = Person()) {
        person->setValueForKey(CBToVariant(name), QStringLiteral("LastName"));
        person->performSelector(QStringLiteral("updateSortName"));
    }
}

QString CBProxyItem::SortName() const
{
    CBManagedObject* person = Person();
    return person ? person->valueForKey(QStringLiteral("SortName")).toString() : QString();
}

QString CBProxyItem::PersonUniqueID() const
{
    // Empty when there is no person or when the person is not a CBItem, which is the type that
    // carries the number.
    auto* person = dynamic_cast<CBItem*>(Person());
    return person ? QString::number(person->UniqueID()) : QString();
}

QString CBProxyItem::description() const
{
    return QStringLiteral("%1: DisplayName: %2, itemPrepared: %3, keyPath: %4, isChecked: %5")
        .arg(className(), DisplayName())
        .arg(int(m_itemPrepared))
        .arg(keyPath())
        .arg(int(isChecked()));
}

void CBProxyItem::registerOwnKeys(CBClass& cls, const QStringList& keys)
{
    for (const QString& key : keys) {
        // DisplayName has its own accessors, which go through the person; a plain own value here
        // would bypass them.
        if (key == QLatin1String("DisplayName"))
            continue;
        // The lambdas outlive this loop, so each captures its key by copy. Their static casts need
        // a class that descends from CBProxyItem.
        cls.addKey(
            key, [key](const CBObject* object) { return static_cast<const CBProxyItem*>(object)->ownValue(key); },
            [key](CBObject* object, const QVariant& value) { static_cast<CBProxyItem*>(object)->setOwnValue(key, value); });
    }
}

CB_REGISTER_CLASS(CBProxyItem, CBObject)
{
    using T = CBProxyItem;
    // A missing argument reads as an empty list, since value() gives an invalid variant past the
    // end. The row itself is returned, so the call can be chained.
    cls.addOperation(QStringLiteral("initWithManagedCollectibles:managedItems:"), [](CBObject* o, const QVariantList& a) {
        static_cast<T*>(o)->initWithManagedCollectibles(managedList(a.value(0).toList()), managedList(a.value(1).toList()));
        return CBVariant(o);
    });
    cls.addOperation(QStringLiteral("initWithManagedCollectibles:withNewItemEntityName:withKeyedValues:inContext:"),
                     [](CBObject* o, const QVariantList& a) {
                         static_cast<T*>(o)->initWithManagedCollectibles(managedList(a.value(0).toList()), a.value(1).toString(),
                                                                         a.value(2).toMap(),
                                                                         CBCast<CBManagedObjectContext>(a.value(3)));
                         return CBVariant(o);
                     });
    cls.addOperation(QStringLiteral("prepareItemForBeginEdit"), &T::prepareItemForBeginEdit);
    cls.addOperation(QStringLiteral("prepareItemForEndEdit"), &T::prepareItemForEndEdit);
    cls.addOperation(QStringLiteral("commitEdits"), &T::commitEdits);
    cls.addOperation(QStringLiteral("processTransientChanges"), &T::processTransientChanges);
    cls.addOperation(QStringLiteral("remove"), &T::remove);
    cls.addOperation(QStringLiteral("resetProxyItem"), &T::resetProxyItem);
    cls.addOperation(QStringLiteral("applyToSelectedCollectibles:"), &T::applyToSelectedCollectibles);
    cls.addKey(QStringLiteral("selectedCollectibles"), &T::selectedCollectibles, &T::setSelectedCollectibles);
    cls.addKey(QStringLiteral("isChecked"), &T::isChecked, &T::setIsChecked);
    // The row's place in a data rank while it is sorted (9999 for an unchecked row).
    T::registerOwnKeys(cls, {QStringLiteral("tempRank")});
    cls.addKey(QStringLiteral("DisplayName"), &T::DisplayName, &T::setDisplayName);
    cls.addKey(QStringLiteral("FirstName"), &T::FirstName, &T::setFirstName);
    cls.addKey(QStringLiteral("LastName"), &T::LastName, &T::setLastName);
    // From here on the keys have a getter only.
    cls.addKey(QStringLiteral("SortName"), &T::SortName);
    cls.addKey(QStringLiteral("PersonUniqueID"), &T::PersonUniqueID);
    cls.addKey(QStringLiteral("Person"), &T::Person);
    cls.addKey(QStringLiteral("theSortName"), &T::theSortName);
    cls.addKey(QStringLiteral("DraggingIcon"), &T::DraggingIcon);
    cls.addKey(QStringLiteral("EditIcon"), &T::EditIcon);
    cls.addKey(QStringLiteral("description"), &T::description);
    cls.addKey(QStringLiteral("managedCollectibles"), &T::managedCollectibles);
    cls.addKey(QStringLiteral("managedItems"), &T::managedItems);
    cls.addKey(QStringLiteral("originalManagedCollectibles"), &T::originalManagedCollectibles);
    cls.addKey(QStringLiteral("lastManagedItem"), &T::lastManagedItem);
    cls.addKey(QStringLiteral("keyPath"), &T::keyPath);
    cls.addKey(QStringLiteral("linkedKeys"), &T::linkedKeys);
    cls.addKey(QStringLiteral("compareKeys"), &T::compareKeys);
    cls.addKey(QStringLiteral("itemPrepared"), &T::itemPrepared);
}

// ---- Multiple edit ----

CBProxyItemMultipleEdit::CBProxyItemMultipleEdit()
{
    // Starts at -1, which applyToSelectedCollectibles treats as no choice made, so an untouched
    // row changes nothing.
    storeCheckState(-1);
}

void CBProxyItemMultipleEdit::resetProxyItem()
{
    setValueForKey(-1, QStringLiteral("isChecked"));
}

void CBProxyItemMultipleEdit::applyToSelectedCollectibles(const QList<CBManagedObject*>& collectibles)
{
    const qint8 state = storedCheckState();
    // Only a definite 1 or 0 goes on, to add or to remove; -1 leaves the collectibles as they are.
    if (state != 0 && state != 1)
        return;
    const QString& selector = state == 1 ? addSelector() : removeSelector();
    if (selector.isEmpty())
        return;
    // Works on the list passed in, not on the row's own collectibles, and sends the last sub-item
    // to each.
    for (CBManagedObject* collectible : collectibles)
        sendToCollectible(collectible, selector);
}

// Adds no keys of its own. Naming CBProxyItem as the parent is what lets make() accept this class
// for rows.
CB_REGISTER_CLASS(CBProxyItemMultipleEdit, CBProxyItem) {}
