#pragma once

// The row of the pick-list manager's value table: it wraps one pick-list value or person and
// lets the table read and write exactly the keys the value's class offers for editing
// ("editLookupKeys"), renewing the value's sort name after every write. The image search may be
// handed the row in place of the value: the row passes its questions on.

#include "platform/CBObject.h"

#include <memory>

class CBProxyLookupListItem : public CBObject
{
    CB_OBJECT(CBProxyLookupListItem)
public:
    static std::shared_ptr<CBProxyLookupListItem> proxyLookupListItemWithItem(CBObject* item);
    // Nothing: the row has no list of its own for a key.
    static QVariant arrayWithObjectOfKey(const QString& key);

    CBObject* item() const { return m_item; }
    void setItem(CBObject* item) { m_item = item; }

    // "item" answers the value; an editable key the value's own value; anything else nil.
    QVariant valueForKey(const QString& key) const override;
    // Only editable keys, only with a value: announces the key and then "SortName".
    void setValueForKey(const QVariant& value, const QString& key) override;
    // Announces every editable key, for a value changed behind the row's back.
    void changeValuesForAllKeyPaths();

    QVariant getImageKeywords() const { return forward("getImageKeywords"); }
    QVariant getAdditionalKeywords() const { return forward("getAdditionalKeywords"); }
    QVariant getImageParams() const { return forward("getImageParams"); }
    QVariant getNotificationParams() const { return forward("getNotificationParams"); }

private:
    QStringList editLookupKeys() const;
    QVariant forward(const char* selector) const;
    CBObject* m_item = nullptr;
};
