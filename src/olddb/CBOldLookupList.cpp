/*
 * Keeps a named, ordered list of shared values, filled from the archive or edited through its
 * methods, and finds values by name. Reading, replacing, appending and removing end in
 * itemsChanged(), which calls the one observer after the list has its new contents.
 * insertIfUnique() joins lookup and append, so the ID check of addItem() reaches only values whose
 * name was not found.
 */
#include "olddb/CBOldLookupList.h"

#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldRecordReading.h"

CB_OLD_ARCHIVED_CLASS(CBOldLookupList);

CBOldLookupList::CBOldLookupList() = default;

CBOldLookupList::CBOldLookupList(const QString& listName)
    : name(listName)
{
}

CBOldLookupList::~CBOldLookupList() = default;

void CBOldLookupList::initWithCoder(CBTypedStreamReader& coder)
{
    name = CBOldRecordReading::text(coder.decodeObject(), "name");
    const CBOldValue stored = coder.decodeObject();
    items.clear();
    foreignValueCount = 0;
    for (const CBOldValue& element : CBOldRecordReading::arrayElements(stored, "items")) {
        // Nil and null elements are dropped uncounted: a value, a null and a text give one item
        // and a foreignValueCount of 1.
        if (auto value = element.as<CBOldDatabaseObject>())
            items.append(std::move(value));
        else if (!element.isNil() && !element.isNull())
            ++foreignValueCount; // a text or number where a value belongs: nothing to keep
    }
    itemsChanged();
}

void CBOldLookupList::setGetItems(const QList<std::shared_ptr<CBOldDatabaseObject>>& newItems)
{
    items = newItems;
    itemsChanged();
}

void CBOldLookupList::addItem(const std::shared_ptr<CBOldDatabaseObject>& item)
{
    if (!item || item->OID == 0)
        throw CBException(QStringLiteral("NSInternalInconsistencyException"), QStringLiteral("oid == 0"));
    items.append(item);
    itemsChanged();
}

void CBOldLookupList::removeItem(const std::shared_ptr<CBOldDatabaseObject>& item)
{
    // Compares pointers, so an equal name in another object stays; without a match the observer
    // hears nothing.
    if (items.removeAll(item) > 0)
        itemsChanged();
}

std::shared_ptr<CBOldDatabaseObject> CBOldLookupList::objectForName(const QString& itemName) const
{
    // Walking backwards lets the latest of several equal names win.
    for (qsizetype at = items.size() - 1; at >= 0; --at) {
        const auto* value = dynamic_cast<const CBOldLookupItem*>(items.at(at).get());
        if (!value)
            continue;
        if (value->displayName.compare(itemName, Qt::CaseInsensitive) == 0
            || value->sortName().compare(itemName, Qt::CaseInsensitive) == 0)
            return items.at(at);
    }
    return nullptr;
}

std::shared_ptr<CBOldDatabaseObject> CBOldLookupList::insertIfUnique(const std::shared_ptr<CBOldDatabaseObject>& item)
{
    if (auto existing = objectForName(item ? item->itemTitle() : QString()))
        return existing;
    addItem(item);
    return item;
}

void CBOldLookupList::itemsChanged()
{
    if (m_itemsObserver)
        m_itemsObserver();
}
