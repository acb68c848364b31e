#pragma once

// An object kept in the store. Its values live in the slots it has (CBStoreSlots), found by the
// property's slot index; a fault has none yet and reads its row when first touched. The context
// owns every object registered with it.
//
// Subclasses add typed accessors over the generic storage, for example
//     QString title() const { return storedValue<QString>(u"Title"_s); }
//     void setTitle(const QString& t) { setStoredValueForKey(t, u"Title"_s); }
// or with CB_STORED_ATTRIBUTE(QString, title, setTitle, "Title"); and wrap the to-many mutators:
//     void addTracksObject(CBTrack* t) { addObject(u"Tracks"_s, t); }

#include "platform/CBObject.h"
#include "store/CBManagedObjectID.h"
#include "store/CBStoreSlots.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

class CBEntityDescription;
class CBManagedObjectContext;
class CBPropertyDescription;
class CBRelationshipDescription;

class CBManagedObject : public CBObject
{
    CB_OBJECT(CBManagedObject)
public:
    CBManagedObject();
    ~CBManagedObject() override;

    // nullptr once the object has left its context (deleted and saved, rolled back, reset).
    CBManagedObjectContext* managedObjectContext() const { return m_context; }
    const CBEntityDescription* entity() const { return m_entity; }
    QString entityName() const;
    CBManagedObjectID objectID() const;

    bool isInserted() const { return m_flags & Inserted; }
    bool isUpdated() const { return m_flags & Updated; }
    bool isDeleted() const { return m_flags & Deleted; }
    // Also while read in part: such a fault answers the properties its fetch named.
    bool isFault() const { return m_flags & Fault; }
    bool hasChanges() const { return m_flags & (Inserted | Updated | Deleted); }

    // The properties changed since the last fetch or save, with their new values (a relationship
    // stored by its inverse changes on the other side and is listed there).
    QVariantMap changedValues() const;
    // The values as last fetched or saved (all properties for an empty list, but for
    // relationships stored by their inverse, which are asked by name). An inserted object has none.
    QVariantMap committedValuesForKeys(const QStringList& keys = {}) const;

    // Key-value coding: the class record's keys first (typed accessors of subclasses), then the
    // entity's properties, then valueForUndefinedKey. Setting announces will/did change, records
    // the change, keeps inverses and registers undo.
    QVariant valueForKey(const QString& key) const override;
    qsizetype countOfValuesForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

    // The entity's property under `key`, bypassing the class record (for typed accessors).
    QVariant storedValueForKey(const QString& key) const;
    void setStoredValueForKey(const QVariant& value, const QString& key);
    template<typename T>
    T storedValue(const QString& key) const
    {
        return storedValueForKey(key).template value<T>();
    }
    // To-many values as objects, in their order.
    QList<CBManagedObject*> objectsForKey(const QString& key) const;
    // Their number: a count prefetched for the set while it is neither read nor changed, else the
    // size of the set read.
    qsizetype countOfObjectsForKey(const QString& key) const;
    // The objects one of this entity's relationships leads to, appended to `out` as valueForKey
    // answers them (a to-many's members in their order, a to-one's object if any), without
    // making a value of each; false, with nothing appended, where the class answers the key with
    // a getter of its own (ask valueForKey then).
    bool appendRelatedObjects(const CBRelationshipDescription* relationship, std::vector<CBManagedObject*>& out) const;

    // Raw access: no change announcement, no undo, no inverse upkeep; the change is still saved.
    QVariant primitiveValueForKey(const QString& key) const;
    void setPrimitiveValueForKey(const QVariant& value, const QString& key);

    // To-many mutators; each keeps the inverse relationship.
    void addObject(const QString& key, CBManagedObject* object);
    void removeObject(const QString& key, CBManagedObject* object);
    void addObjects(const QString& key, const QList<CBManagedObject*>& objects);
    void removeObjects(const QString& key, const QList<CBManagedObject*>& objects);

    // The order of stored objects wherever they are compared (sorting on an object key,
    // registeredObjects), the same in every run and never by address: saved objects by entity
    // name, then primary key; unsaved ones (temporary IDs) after every saved one, in the order they
    // were inserted. Answers -1, 0 or 1; 0 only for one row (the same object, or the same row seen
    // from two contexts).
    static int compareIdentities(const CBManagedObject* left, const CBManagedObject* right);
    // Stored objects before any other object.
    int compareIdentity(const CBObject* other) const override;
    int identityRank() const override { return 0; }

    // Hooks. awakeFromInsert runs once after insertion, awakeFromFetch after the row was first read.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    // Called by save for a deleted object; the base refuses when a relationship with the deny
    // rule still leads to objects that are not deleted. Answer false with a message to refuse.
    virtual bool validateForDelete(QString* error);

private:
    friend class CBManagedObjectContext;
    friend struct CBContextPrivate;
    enum Flag : quint16 {
        Fault = 1,
        Inserted = 2,
        Updated = 4,
        Deleted = 8,
        Missing = 16,      // the row was gone when the fault fired
        AwakeFetched = 32,
        Saving = 64,
        Deleting = 128,    // its delete rules are being applied
        Met = 256,         // met already by the pass that sets it, which clears it again
    };
    const CBPropertyDescription* propertyForKey(const QString& key) const;

    CBManagedObjectContext* m_context = nullptr;
    const CBEntityDescription* m_entity = nullptr;
    qint64 m_key = 0;
    CBStoreSlots m_slots;
    // Committed values of changed properties, by property index.
    std::unique_ptr<QHash<int, QVariant>> m_committed;
    quint32 m_rowVersion = 0;
    quint16 m_flags = 0;
    // A fault read in part (a fetch naming its properties): 1 + the index of the list of
    // properties it holds (CBContextPrivate::partialLists); 0 for any other object.
    quint16 m_partial = 0;
};

#define CB_STORED_ATTRIBUTE(Type, getter, setter, Key)                                      \
    Type getter() const { return storedValue<Type>(QStringLiteral(Key)); }                 \
    void setter(const Type& value) { setStoredValueForKey(QVariant::fromValue(value), QStringLiteral(Key)); }
