#pragma once

#include "olddb/CBTypedStreamReader.h"

#include <functional>

class CBOldDatabaseObject;

// A pick list of the file: its name and its values (pick-list value records), read as name
// (object) then items (object). Not a database object.
class CBOldLookupList : public CBOldArchivable
{
public:
    CBOldLookupList();
    explicit CBOldLookupList(const QString& listName); // initWithName:
    ~CBOldLookupList() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    const QList<std::shared_ptr<CBOldDatabaseObject>>& getItems() const { return items; }
    // Stores a copy; observers hear of it.
    void setGetItems(const QList<std::shared_ptr<CBOldDatabaseObject>>& newItems);
    void setItemsObserver(std::function<void()> observer) { m_itemsObserver = std::move(observer); }

    // Appends. Throws "oid == 0" for a value without an ID.
    void addItem(const std::shared_ptr<CBOldDatabaseObject>& item);
    void removeItem(const std::shared_ptr<CBOldDatabaseObject>& item);
    // From the last value to the first: display name equal ignoring case, else sort name.
    std::shared_ptr<CBOldDatabaseObject> objectForName(const QString& itemName) const;
    // The value of that display name, or `item` appended and answered.
    std::shared_ptr<CBOldDatabaseObject> insertIfUnique(const std::shared_ptr<CBOldDatabaseObject>& item);

    QString name;
    QList<std::shared_ptr<CBOldDatabaseObject>> items;
    // Values of the file that are no database objects (kept out of `items`, counted for the log).
    int foreignValueCount = 0;

private:
    void itemsChanged();
    std::function<void()> m_itemsObserver;
};
