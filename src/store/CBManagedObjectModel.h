#pragma once

// The description of what a store holds: entities with their attributes and relationships. A model
// is built in code, then validated once; after validate() it is frozen and may be shared by any
// number of coordinators and contexts on any thread.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CBClass;
class CBEntityDescription;
class CBObject;
class CBManagedObjectContext;
class CBManagedObjectModel;
class CBManagedObject;
class CBRelationshipDescription;

enum class CBAttributeType {
    Integer16,
    Integer32,
    Integer64,
    Double,
    Float,
    Decimal, // kept as a double
    String,
    Boolean,
    Date,
    BinaryData,
    Transformable, // any QVariant (lists, maps, …), or bytes made by a named value transformer
};

enum class CBDeleteRule { Nullify, Cascade, Deny };

class CBPropertyDescription
{
public:
    virtual ~CBPropertyDescription() = default;
    const QString& name() const { return m_name; }
    const CBEntityDescription* entity() const { return m_entity; }
    bool isOptional() const { return m_optional; }
    virtual bool isRelationship() const = 0;
    // Position among the entity's properties; the same in an entity and all its sub-entities.
    int index() const { return m_index; }
    // Position in a loaded object's value array (the same in sub-entities), or -1 for a
    // relationship stored by its inverse, which has no value of its own.
    int slotIndex() const { return m_slot; }

protected:
    CBPropertyDescription(CBEntityDescription* entity, QString name) : m_entity(entity), m_name(std::move(name)) {}
    friend class CBEntityDescription;
    friend class CBManagedObjectModel;
    CBEntityDescription* m_entity;
    QString m_name;
    bool m_optional = true;
    int m_index = -1;
    int m_slot = -1;
};

class CBAttributeDescription : public CBPropertyDescription
{
public:
    CBAttributeType attributeType() const { return m_type; }
    const QVariant& defaultValue() const { return m_default; }
    bool isIndexed() const { return m_indexed; }
    // A long text searched inside (CONTAINS[cd]): the store keeps a signature of each value
    // beside it (CBTextGrams.h) so that a search reads only the rows that may hold the needle.
    bool isIndexedByGrams() const { return m_indexedByGrams; }
    const QString& valueTransformerName() const { return m_transformer; }
    bool isRelationship() const override { return false; }

    CBAttributeDescription& setOptional(bool optional) { m_optional = optional; return *this; }
    CBAttributeDescription& setDefaultValue(const QVariant& value);
    CBAttributeDescription& setIndexed(bool indexed) { m_indexed = indexed; return *this; }
    CBAttributeDescription& setIndexedByGrams(bool indexed) { m_indexedByGrams = indexed; return *this; }
    // Transformable only: the value is stored as the bytes this transformer makes.
    CBAttributeDescription& setValueTransformerName(const QString& name) { m_transformer = name; return *this; }

    // The value converted to this attribute's type (an integer attribute given "12" keeps 12). A
    // value that does not convert is kept as given, so nothing is lost.
    QVariant coerce(const QVariant& value) const;

private:
    friend class CBEntityDescription;
    CBAttributeDescription(CBEntityDescription* entity, QString name, CBAttributeType type)
        : CBPropertyDescription(entity, std::move(name)), m_type(type) {}
    CBAttributeType m_type;
    QVariant m_default;
    bool m_indexed = false;
    bool m_indexedByGrams = false;
    QString m_transformer;
};

class CBRelationshipDescription : public CBPropertyDescription
{
public:
    const QString& destinationEntityName() const { return m_destinationName; }
    const QString& inverseName() const { return m_inverseName; }
    bool isToMany() const { return m_toMany; }
    CBDeleteRule deleteRule() const { return m_deleteRule; }
    bool isRelationship() const override { return true; }
    // Resolved by validate().
    const CBEntityDescription* destinationEntity() const { return m_destination; }
    const CBRelationshipDescription* inverseRelationship() const { return m_inverse; }
    bool isManyToMany() const { return m_toMany && m_inverse && m_inverse->m_toMany; }
    bool isStoredByInverse() const { return m_storedByInverse; }
    bool isIndexedByKind() const { return m_indexedByKind; }
    const QString& greatestKept() const { return m_greatestKept; }

    CBRelationshipDescription& setOptional(bool optional) { m_optional = optional; return *this; }
    CBRelationshipDescription& setDeleteRule(CBDeleteRule rule) { m_deleteRule = rule; return *this; }
    // A to-one relationship whose to-one inverse holds the key: it has no column and no value of
    // its own, and answers the object whose inverse points here. For companions that serve many
    // kinds of owner through one back-link each (see docs/store.md).
    CBRelationshipDescription& setStoredByInverse(bool byInverse) { m_storedByInverse = byInverse; return *this; }
    // A to-one relationship that predicates often reach through (a search text): its key column
    // is also indexed after the row's kind, so a fetch of one kind of a large table reads the
    // keys from that index instead of visiting every row. Ignored for relationships without a
    // column of their own.
    CBRelationshipDescription& setIndexedByKind(bool indexed) { m_indexedByKind = indexed; return *this; }
    // A to-one relationship whose destination's whole-number attribute is asked for its greatest
    // per entity (the next number of an item): the store keeps every row's kind and that value in
    // a table indexed by both, so the greatest of one entity is read at once instead of over all
    // its rows. Ignored for relationships without a column of their own.
    CBRelationshipDescription& setGreatestKept(const QString& attribute) { m_greatestKept = attribute; return *this; }

private:
    friend class CBEntityDescription;
    friend class CBManagedObjectModel;
    CBRelationshipDescription(CBEntityDescription* entity, QString name, QString destination, QString inverse,
                              bool toMany, CBDeleteRule rule)
        : CBPropertyDescription(entity, std::move(name)), m_destinationName(std::move(destination)),
          m_inverseName(std::move(inverse)), m_toMany(toMany), m_deleteRule(rule) {}
    QString m_destinationName;
    QString m_inverseName;
    bool m_toMany;
    CBDeleteRule m_deleteRule;
    bool m_storedByInverse = false;
    bool m_indexedByKind = false;
    QString m_greatestKept;
    const CBEntityDescription* m_destination = nullptr;
    const CBRelationshipDescription* m_inverse = nullptr;
};

class CBEntityDescription
{
public:
    const QString& name() const { return m_name; }
    // The C++ class made for objects of this entity (CBClass::instantiate); empty or unknown
    // names give a plain CBManagedObject.
    const QString& managedObjectClassName() const { return m_className; }
    const QString& parentEntityName() const { return m_parentName; }
    bool isAbstract() const { return m_abstract; }
    const CBManagedObjectModel* managedObjectModel() const { return m_model; }

    CBEntityDescription& setParentEntityName(const QString& name) { m_parentName = name; return *this; }
    CBEntityDescription& setAbstract(bool abstract) { m_abstract = abstract; return *this; }
    CBEntityDescription& setManagedObjectClassName(const QString& name) { m_className = name; return *this; }
    // What a list reads of every object of this entity (without sub-entities): a fetch of these
    // properties alone reads them from an index of the entity's rows, not the rows themselves,
    // which lie among every other entity's of the table.
    const QStringList& listedProperties() const { return m_listed; }
    CBEntityDescription& setListedProperties(const QStringList& names) { m_listed = names; return *this; }
    CBAttributeDescription& addAttribute(const QString& name, CBAttributeType type);
    CBRelationshipDescription& addRelationship(const QString& name, const QString& destinationEntity,
                                               const QString& inverseName, bool toMany,
                                               CBDeleteRule rule = CBDeleteRule::Nullify);

    // After validate(): the hierarchy and every property including the inherited ones, in index order.
    const CBEntityDescription* superentity() const { return m_parent; }
    const CBEntityDescription* rootEntity() const { return m_root; }
    const QList<const CBEntityDescription*>& subentities() const { return m_subentities; }
    // This entity and every entity below it, this one first.
    QList<const CBEntityDescription*> selfAndDescendants() const;
    bool isKindOfEntity(const CBEntityDescription* other) const;
    const std::vector<const CBPropertyDescription*>& properties() const { return m_allProperties; }
    int propertyCount() const { return int(m_allProperties.size()); }
    // The length of a loaded object's value array (relationships stored by their inverse have none).
    int slotCount() const { return m_slotCount; }
    const CBPropertyDescription* propertyNamed(const QString& name) const;
    int propertyIndex(const QString& name) const;
    const CBAttributeDescription* attributeNamed(const QString& name) const;
    const CBRelationshipDescription* relationshipNamed(const QString& name) const;
    const QList<const CBAttributeDescription*>& attributes() const { return m_attributes; }
    const QList<const CBRelationshipDescription*>& relationships() const { return m_relationships; }
    QStringList attributeNames() const;
    // Position among the model's entities (stable for one model).
    int entityIndex() const { return m_entityIndex; }

    // A new object of the named entity, inserted into the context; nullptr for an unknown or
    // abstract entity.
    static CBManagedObject* insertNewObjectForEntityForName(const QString& name, CBManagedObjectContext* context);
    static const CBEntityDescription* entityForName(const QString& name, const CBManagedObjectContext* context);

    // The class to instantiate (resolved once, on first use).
    const CBClass* objectClassRecord() const;
    using PropertyGetter = std::function<QVariant(const CBObject*)>;
    // For objects of exactly `cls`: the class record's getter of each property by index (null
    // where it has none), found once, so that reading a property need not walk the record's
    // chain by name. nullptr for any other class: ask the record.
    const std::vector<const PropertyGetter*>* propertyGetters(const CBClass* cls) const;

private:
    friend class CBManagedObjectModel;
    CBEntityDescription(CBManagedObjectModel* model, QString name, QString className)
        : m_model(model), m_name(std::move(name)), m_className(std::move(className)) {}
    CBManagedObjectModel* m_model;
    QString m_name;
    QString m_className;
    QString m_parentName;
    bool m_abstract = false;
    QStringList m_listed;
    std::vector<std::unique_ptr<CBPropertyDescription>> m_ownProperties;
    // Resolved by validate().
    const CBEntityDescription* m_parent = nullptr;
    const CBEntityDescription* m_root = nullptr;
    QList<const CBEntityDescription*> m_subentities;
    std::vector<const CBPropertyDescription*> m_allProperties;
    QList<const CBAttributeDescription*> m_attributes;
    QList<const CBRelationshipDescription*> m_relationships;
    // Property names → index: open addressing over a cheap hash of the name (every key-value
    // read goes through it, so it must not cost a QHash lookup with its full string hash).
    struct NameSlot
    {
        quint32 hash = 0;
        int index = -1;
    };
    std::vector<NameSlot> m_nameTable;
    void buildNameTable();
    int m_slotCount = 0;
    int m_entityIndex = -1;
    mutable std::atomic<const CBClass*> m_class{nullptr};
    mutable std::once_flag m_gettersOnce;
    mutable std::vector<const PropertyGetter*> m_getters;
};

class CBManagedObjectModel
{
public:
    // `versionIdentifier` is recorded in stores for people; `versionNumber` orders model versions
    // (a store written by a higher number cannot be opened).
    explicit CBManagedObjectModel(QString versionIdentifier = QStringLiteral("1"), int versionNumber = 1);
    ~CBManagedObjectModel();
    CBManagedObjectModel(const CBManagedObjectModel&) = delete;
    CBManagedObjectModel& operator=(const CBManagedObjectModel&) = delete;

    const QString& versionIdentifier() const { return m_versionIdentifier; }
    int versionNumber() const { return m_versionNumber; }

    // An empty or unknown class name makes plain CBManagedObject instances.
    CBEntityDescription& addEntity(const QString& name, const QString& className = {});

    // Checks the model and resolves it: names are identifiers and unique, parents and destinations
    // exist, no parent cycles, no property shadows an inherited one, and every relationship has
    // an inverse that exists on the destination and points back; a relationship stored by its
    // inverse is to-one with a to-one inverse that holds the key. Answers false with a message.
    // Once it succeeds the model is frozen.
    bool validate(QString* error = nullptr);
    bool isValidated() const { return m_validated; }

    const CBEntityDescription* entityNamed(const QString& name) const;
    const std::vector<std::unique_ptr<CBEntityDescription>>& entities() const { return m_entities; }
    QStringList entityNames() const;

private:
    QString m_versionIdentifier;
    int m_versionNumber;
    std::vector<std::unique_ptr<CBEntityDescription>> m_entities;
    QHash<QString, CBEntityDescription*> m_byName;
    bool m_validated = false;
};

using CBManagedObjectModelPtr = std::shared_ptr<const CBManagedObjectModel>;
