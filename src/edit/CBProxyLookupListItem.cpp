/*
 * Passes reads, writes and image-search questions from a table row to the one object it wraps,
 * held as a plain pointer that the row does not own. The object's editLookupKeys answer is asked
 * for anew each time and gates both reading and writing. Without an object, writes do nothing.
 */
#include "edit/CBProxyLookupListItem.h"

std::shared_ptr<CBProxyLookupListItem> CBProxyLookupListItem::proxyLookupListItemWithItem(CBObject* item)
{
    auto row = std::make_shared<CBProxyLookupListItem>();
    row->setItem(item);
    return row;
}

QVariant CBProxyLookupListItem::arrayWithObjectOfKey(const QString&)
{
    return {};
}

QStringList CBProxyLookupListItem::editLookupKeys() const
{
    return m_item ? m_item->performSelector(QStringLiteral("editLookupKeys")).toStringList() : QStringList();
}

QVariant CBProxyLookupListItem::valueForKey(const QString& key) const
{
    // Tested before the guard because "item" is the row's own key and need not be among the
    // editable ones.
    if (key == QLatin1String("item"))
        return CBVariant(m_item);
    if (!m_item || !editLookupKeys().contains(key))
        return {};
    return m_item->valueForKey(key);
}

void CBProxyLookupListItem::setValueForKey(const QVariant& value, const QString& key)
{
    if (!m_item || !editLookupKeys().contains(key))
        return;
    willChangeValueForKey(key);
    m_item->setValueForKey(value, key);
    didChangeValueForKey(key);
    // The sort name is renewed only once the value holds its new content, and it gets its own pair
    // of announcements because it changes as a side effect of the write.
    const QString sortName = QStringLiteral("SortName");
    willChangeValueForKey(sortName);
    m_item->performSelector(QStringLiteral("updateSortName"));
    didChangeValueForKey(sortName);
}

void CBProxyLookupListItem::changeValuesForAllKeyPaths()
{
    for (const QString& key : editLookupKeys()) {
        willChangeValueForKey(key);
        didChangeValueForKey(key);
    }
}

// A selector the value does not respond to gives an empty QVariant instead of being sent.
QVariant CBProxyLookupListItem::forward(const char* selector) const
{
    const QString name = QLatin1String(selector);
    return m_item && m_item->respondsToSelector(name) ? m_item->performSelector(name) : QVariant();
}

CB_REGISTER_CLASS(CBProxyLookupListItem, CBObject)
{
    using T = CBProxyLookupListItem;
    cls.addOperation(QStringLiteral("changeValuesForAllKeyPaths"), &T::changeValuesForAllKeyPaths);
    cls.addOperation(QStringLiteral("getImageKeywords"), &T::getImageKeywords);
    cls.addOperation(QStringLiteral("getAdditionalKeywords"), &T::getAdditionalKeywords);
    cls.addOperation(QStringLiteral("getImageParams"), &T::getImageParams);
    cls.addOperation(QStringLiteral("getNotificationParams"), &T::getNotificationParams);
}
