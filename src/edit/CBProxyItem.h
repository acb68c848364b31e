#pragma once

// Rows of the edit screens' relation tables. A row stands for one or more stored sub-items (role
// objects, links, compositions, pick-list values) that are equal by the row's compare keys, and
// for the collectibles that hold them. It shows the values of its last sub-item and, while
// prepared, writes the edits of its linked keys through to every sub-item; its check box adds the
// value to, or removes it from, the collectibles. A row is never stored: every change lands in
// the document's context, inside the edit's undo group.
//
// The row classes register by name (CBAlbumProxyArtist …), so the document's proxiesForKey: and
// the screens make them from the proxy table. The multiple-edit rows keep a three-way state of
// their own and change the collectibles only when applied, at the end of the edit.

#include "platform/CBObject.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class CBManagedObject;
class CBManagedObjectContext;
class CBProxyItem;

using CBProxyRows = QList<std::shared_ptr<CBProxyItem>>;

class CBProxyItem : public CBObject
{
    CB_OBJECT(CBProxyItem)
public:
    // What one row class stands for: the collectibles' relationship and its mutators, the keys
    // by which two sub-items are one row, the keys written through, the class named to make new
    // sub-items and the relationship of a sub-item that leads to its person (none: no person).
    struct Kind
    {
        QString keyPath;
        QString addSelector;
        QString removeSelector;
        QStringList compareKeys;
        QStringList linkedKeys;
        QString itemClass = QStringLiteral("CBItem");
        QString personKey;
    };
    static const Kind& rowKind();
    virtual const Kind& kind() const { return rowKind(); }

    CBProxyItem();
    ~CBProxyItem() override;

    // ---- Making rows ----

    // A new row of the class (nullptr for an unknown class or one that is not a row).
    static std::shared_ptr<CBProxyItem> make(const CBClass* rowClass);
    // Copies both lists; the context is the last collectible's.
    void initWithManagedCollectibles(const QList<CBManagedObject*>& collectibles, const QList<CBManagedObject*>& items);
    // One new sub-item of the entity per collectible, given the keyed values and added to it.
    void initWithManagedCollectibles(const QList<CBManagedObject*>& collectibles, const QString& entityName,
                                     const QVariantMap& keyedValues, CBManagedObjectContext* context);
    // The rows of the collectibles' sub-items at the key path, equal sub-items merged, in order of
    // first appearance; empty for no class or no collectibles.
    static CBProxyRows proxyOfClass(const CBClass* rowClass, const QString& keyPath,
                                    const QList<CBManagedObject*>& collectibles);
    // The row of the list that takes the sub-item (after adding it), else a new row for it that is
    // not yet in the list; nullptr for no sub-item.
    static std::shared_ptr<CBProxyItem> proxyForProxies(const CBProxyRows& rows, const CBClass* rowClass,
                                                        CBManagedObject* item);

    // The collectibles that hold, at the row's relationship, no sub-item whose object at
    // `nameKey` bears the name (letter case ignored): a person is credited once in a list.
    QList<CBManagedObject*> collectiblesNotNaming(const QList<CBManagedObject*>& collectibles, const QString& nameKey,
                                                  const QString& name) const;
    // The first of the rows shown under the name (letter case ignored), or nullptr.
    static CBProxyItem* rowNamed(const QList<CBObject*>& rows, const QString& name);

    const QStringList& compareKeys() const { return kind().compareKeys; }
    const QStringList& linkedKeys() const { return kind().linkedKeys; }
    const QString& itemClass() const { return kind().itemClass; }

    // ---- Editing ----

    virtual bool prepareItemForBeginEdit();
    virtual bool prepareItemForEndEdit();
    void commitEdits();
    void processTransientChanges();
    // Ends the row and deletes its sub-items from the context (not their persons or values).
    void remove();
    // Sets the row's own value, then, while prepared, the same value on every sub-item when the
    // key is linked.
    void setValueForKey(const QVariant& value, const QString& key) override;
    bool itemPrepared() const { return m_itemPrepared; }

    // ---- Lists ----
    // Each adds an object once: false when it was there already (a list answers true only when
    // every element was new). The set… forms empty the list first.

    bool addCollectible(CBManagedObject* collectible);
    bool addCollectibles(const QList<CBManagedObject*>& collectibles);
    void setCollectibles(const QList<CBManagedObject*>& collectibles);
    bool addOriginalCollectible(CBManagedObject* collectible);
    bool addOriginalCollectibles(const QList<CBManagedObject*>& collectibles);
    void setOriginalCollectibles(const QList<CBManagedObject*>& collectibles);
    bool addItem(CBManagedObject* item);
    bool addItems(const QList<CBManagedObject*>& items);
    const QList<CBManagedObject*>& managedCollectibles() const { return m_collectibles.list; }
    const QList<CBManagedObject*>& managedItems() const { return m_items.list; }
    const QList<CBManagedObject*>& originalManagedCollectibles() const { return m_originals.list; }
    bool holdsCollectible(CBManagedObject* collectible) const { return m_collectibles.set.contains(collectible); }
    CBManagedObject* lastManagedItem() const;

    CBManagedObjectContext* managedObjectContext() const { return m_context; }
    void setManagedObjectContext(CBManagedObjectContext* context) { m_context = context; }
    const QString& keyPath() const { return kind().keyPath; }
    const QString& addSelector() const { return kind().addSelector; }
    const QString& removeSelector() const { return kind().removeSelector; }
    qint8 originalState() const { return m_originalState; }

    // ---- Check state ----

    virtual QList<CBManagedObject*> selectedCollectibles() const { return m_selected; }
    // Takes the collectibles being edited and records which of them hold the value, so that -1
    // can restore that mixture.
    virtual void setSelectedCollectibles(const QList<CBManagedObject*>& collectibles);
    // 1 every collectible holds the value, 0 none does (or there are none), -1 some do.
    virtual qint8 isChecked() const;
    // Adds (1) or removes (0) the value in every collectible at once; -1 restores the mixture found
    // when the selection was set, or toggles when there was none.
    virtual void setIsChecked(qint8 state);
    virtual void resetProxyItem() {}
    virtual void applyToSelectedCollectibles(const QList<CBManagedObject*>&) {}

    // ---- Display ----

    // The person of the last sub-item; nullptr for rows without persons.
    CBManagedObject* Person() const;
    virtual QString DisplayName() const;
    virtual void setDisplayName(const QString& name);
    QString FirstName() const;
    void setFirstName(const QString& name);
    QString LastName() const;
    void setLastName(const QString& name);
    QString SortName() const;
    virtual QString PersonUniqueID() const;
    // Always empty: a table sorted by it keeps the rows in the order they were put.
    QString theSortName() const { return QStringLiteral(""); }
    QString DraggingIcon() const { return QStringLiteral("drag-icon.png"); }
    QString EditIcon() const { return QStringLiteral("edit-inlist-16x16.png"); }

    QString description() const;

    // Class-record keys for the row's own values of linked keys (the tables bind to them).
    static void registerOwnKeys(CBClass& cls, const QStringList& keys);

protected:
    // The stored check state, for the multiple-edit rows.
    qint8 storedCheckState() const { return m_isChecked; }
    void storeCheckState(qint8 state) { m_isChecked = state; }
    // The collectible performs a mutator with the last sub-item; a debug line when it cannot.
    void sendToCollectible(CBManagedObject* collectible, const QString& selector) const;
    // The row's own value of a linked key, and its class-record key for the tables.
    QVariant ownValue(const QString& key) const { return m_own.value(key); }
    void setOwnValue(const QString& key, const QVariant& value) { m_own.insert(key, value); }
    // The value of a key on the last sub-item's object at `relationship`; nil without one.
    CBObject* lastItemRelated(const QString& relationship) const;

private:
    // A list that also answers membership at once: rows over thousands of albums are filled one
    // sub-item at a time.
    struct IndexedList
    {
        QList<CBManagedObject*> list;
        QSet<CBManagedObject*> set;
        bool add(CBManagedObject* object);
        void clear();
    };
    IndexedList m_collectibles;
    IndexedList m_items;
    IndexedList m_originals;
    QList<CBManagedObject*> m_selected;
    QString m_displayName;
    CBManagedObjectContext* m_context = nullptr;
    QHash<QString, QVariant> m_own;
    bool m_itemPrepared = false;
    qint8 m_originalState = 0;
    qint8 m_isChecked = 0;
};

// Rows of a multiple edit: a three-way state of their own (-1 leave, 1 add, 0 remove), applied to
// the edited collectibles once, when the edit ends. They never take the screen's collectibles.
class CBProxyItemMultipleEdit : public CBProxyItem
{
    CB_OBJECT(CBProxyItemMultipleEdit)
public:
    CBProxyItemMultipleEdit();
    QList<CBManagedObject*> selectedCollectibles() const override { return {}; }
    void setSelectedCollectibles(const QList<CBManagedObject*>&) override {}
    qint8 isChecked() const override { return storedCheckState(); }
    void setIsChecked(qint8 state) override { storeCheckState(state); }
    void resetProxyItem() override;
    void applyToSelectedCollectibles(const QList<CBManagedObject*>& collectibles) override;
};
