/*
 * Describes a data model as entities with attributes and relationships, and turns that description
 * into a linked and indexed form. Entities and properties are added first; validate() then checks
 * names, ancestry and inverses, resolves names into pointers and gives each property its index and
 * slot. Lookups by name rest on the tables that validate() builds, so it has to succeed before the
 * model is used, and adding anything afterwards trips an assertion. Apart from that, attributes
 * convert incoming values to their declared type.
 */
#include "store/CBManagedObjectModel.h"

#include "platform/CBNameTable.h"
#include "platform/CBObject.h"
#include "store/CBManagedObject.h"
#include "store/CBManagedObjectContext.h"

#include <QDateTime>
#include <QSet>
#include <cmath>
#include <limits>

namespace {

// Accepts 1 to 100 ASCII letters, digits and underscores, with no digit in front: "_a1" passes,
// "1a" and "é" do not.
bool isIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 100)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        QChar c = name.at(i);
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (i > 0 && c >= u'0' && c <= u'9');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CBAttributeDescription& CBAttributeDescription::setDefaultValue(const QVariant& value)
{
    // The default takes the same path as other values, so the text "5" on an Integer32 attribute
    // is kept as the int 5.
    m_default = coerce(value);
    return *this;
}

// Converts a value to the type that the attribute holds. One that cannot be converted comes back
// as it was, still with its own type, so a result is not certain to have the declared type. What
// CBIsNil() accepts becomes an invalid QVariant.
QVariant CBAttributeDescription::coerce(const QVariant& value) const
{
    if (CBIsNil(value))
        return {};
    QMetaType target;
    switch (m_type) {
    case CBAttributeType::Integer16:
    case CBAttributeType::Integer32:
        target = QMetaType::fromType<int>();
        break;
    case CBAttributeType::Integer64:
        target = QMetaType::fromType<qlonglong>();
        break;
    case CBAttributeType::Double:
    case CBAttributeType::Decimal:
        target = QMetaType::fromType<double>();
        break;
    case CBAttributeType::Float:
        target = QMetaType::fromType<float>();
        break;
    case CBAttributeType::String:
        target = QMetaType::fromType<QString>();
        break;
    case CBAttributeType::Boolean:
        target = QMetaType::fromType<bool>();
        break;
    case CBAttributeType::Date:
        target = QMetaType::fromType<QDateTime>();
        break;
    case CBAttributeType::BinaryData:
        target = QMetaType::fromType<QByteArray>();
        break;
    case CBAttributeType::Transformable:
        return value;
    }
    if (value.metaType() == target)
        return value;
    if (CBIsObjectVariant(value))
        return value;
    if (m_type == CBAttributeType::Boolean) {
        // Texts are read here because QVariant's own conversion takes a text as true unless it is
        // empty, "0" or "false", which would turn "no" into true.
        if (value.metaType().id() == QMetaType::QString) {
            QString text = value.toString().trimmed().toLower();
            if (text == u"yes" || text == u"true")
                return true;
            if (text == u"no" || text == u"false")
                return false;
            bool ok = false;
            long long n = text.toLongLong(&ok);
            // "2" gives true and "0" gives false, while "maybe" stays a text.
            return ok ? QVariant(n != 0) : value;
        }
    }
    if (m_type == CBAttributeType::Integer16 || m_type == CBAttributeType::Integer32
        || m_type == CBAttributeType::Integer64) {
        // Numbers and numeric texts only; "12abc" stays a text rather than becoming 0, and so does
        // a number the attribute cannot hold, which would otherwise wrap around (or, from a
        // double, be undefined).
        bool ok = false;
        qlonglong n = 0;
        const auto fromDouble = [&](double d) {
            // -2^63 and 2^63 are exact doubles; every finite double between them converts.
            ok = std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
            // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
            n = ok ? qlonglong(d) : 0;
        };
        int id = value.metaType().id();
        if (id == QMetaType::Double || id == QMetaType::Float) {
            fromDouble(value.toDouble());
        } else if (id == QMetaType::QString) {
            QString text = value.toString().trimmed();
            // The integer reading comes first because a double holds whole numbers exactly only up
            // to 2^53: "9007199254740993" would lose its last digit on the way. Only texts such as
            // "1e3" or "2.7" go on to the double, giving 1000 and 2.
            n = text.toLongLong(&ok);
            if (!ok) {
                const double d = text.toDouble(&ok);
                if (ok)
                    fromDouble(d);
            }
        } else {
            n = value.toLongLong(&ok);
        }
        if (!ok)
            return value;
        if (m_type == CBAttributeType::Integer64)
            return n;
        // 3000000000 fits a qlonglong but not an int, so it is returned unchanged.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return value;
        return int(n);
    }
    if (m_type == CBAttributeType::Double || m_type == CBAttributeType::Decimal || m_type == CBAttributeType::Float) {
        bool ok = false;
        double d = value.metaType().id() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                               : value.toDouble(&ok);
        if (!ok)
            return value;
        return m_type == CBAttributeType::Float ? QVariant(float(d)) : QVariant(d);
    }
    // A bare date becomes midnight of that day in local time.
    if (m_type == CBAttributeType::Date && value.metaType().id() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0));
    // A failed convert() leaves its variant cleared, so it works on a copy and the original is
    // still there to return.
    QVariant converted = value;
    if (converted.convert(target))
        return converted;
    return value;
}

// ---------------------------------------------------------------------------------------------

CBAttributeDescription& CBEntityDescription::addAttribute(const QString& name, CBAttributeType type)
{
    // Indices and slots are handed out by validate(), so a property added later would have
    // neither.
    Q_ASSERT(!m_model->isValidated());
    // The constructor is private: no make_unique.
    std::unique_ptr<CBAttributeDescription> attribute(new CBAttributeDescription(this, name, type));
    // The vector owns the attribute through a pointer, so the returned reference stays good when
    // later additions make the vector grow.
    return static_cast<CBAttributeDescription&>(*m_ownProperties.emplace_back(std::move(attribute)));
}

CBRelationshipDescription& CBEntityDescription::addRelationship(const QString& name, const QString& destinationEntity,
                                                                const QString& inverseName, bool toMany,
                                                                CBDeleteRule rule)
{
    Q_ASSERT(!m_model->isValidated());
    std::unique_ptr<CBRelationshipDescription> relationship(
        new CBRelationshipDescription(this, name, destinationEntity, inverseName, toMany, rule));
    return static_cast<CBRelationshipDescription&>(*m_ownProperties.emplace_back(std::move(relationship)));
}

// Walks breadth first: the list grows while it is being read, so the sub-entities of each appended
// entity get their turn too. With B and C below A, and D below B, A gives A, B, C, D.
QList<const CBEntityDescription*> CBEntityDescription::selfAndDescendants() const
{
    QList<const CBEntityDescription*> out{this};
    for (qsizetype i = 0; i < out.size(); ++i)
        out.append(out[i]->m_subentities);
    return out;
}

// Climbs the parent pointers starting at the entity itself, so an entity is a kind of itself.
bool CBEntityDescription::isKindOfEntity(const CBEntityDescription* other) const
{
    for (const CBEntityDescription* e = this; e; e = e->m_parent)
        if (e == other)
            return true;
    return false;
}

// Builds an open-addressed hash table from property name to property index. The capacity is a
// power of two, so a mask can stand in for the modulo, and at least twice the number of
// properties, so a probe is sure to meet a free slot. Four properties give 8 slots, five give 16.
void CBEntityDescription::buildNameTable()
{
    size_t capacity = 8;
    while (capacity < m_allProperties.size() * 2)
        capacity *= 2;
    m_nameTable.assign(capacity, NameSlot{});
    for (size_t i = 0; i < m_allProperties.size(); ++i) {
        const quint32 h = CBNameHash(m_allProperties[i]->name());
        size_t at = h & (capacity - 1);
        // A taken slot sends the entry to the next one, wrapping at the end: in a table of 8, slot
        // 7 is followed by slot 0.
        while (m_nameTable[at].index >= 0)
            at = (at + 1) & (capacity - 1);
        m_nameTable[at] = NameSlot{h, int(i)};
    }
}

int CBEntityDescription::propertyIndex(const QString& name) const
{
    // Before validate() has built the table its size is 0, and the mask below would wrap to the
    // largest size_t.
    if (m_nameTable.empty())
        return -1;
    const quint32 h = CBNameHash(name);
    const size_t mask = m_nameTable.size() - 1;
    for (size_t at = h & mask;; at = (at + 1) & mask) {
        const NameSlot& slot = m_nameTable[at];
        // A free slot ends the search: buildNameTable() probes the same way, so the name would
        // have been placed here at the latest.
        if (slot.index < 0)
            return -1;
        // The hashes are compared first as the cheaper test; the names still decide, since two
        // names can share a hash.
        if (slot.hash == h && CBSameName(m_allProperties[size_t(slot.index)]->name(), name))
            return slot.index;
    }
}

const CBPropertyDescription* CBEntityDescription::propertyNamed(const QString& name) const
{
    const int index = propertyIndex(name);
    return index < 0 ? nullptr : m_allProperties[size_t(index)];
}

const CBAttributeDescription* CBEntityDescription::attributeNamed(const QString& name) const
{
    const CBPropertyDescription* p = propertyNamed(name);
    // The kind is checked before the cast, so asking for an attribute by a relationship's name
    // gives null.
    return p && !p->isRelationship() ? static_cast<const CBAttributeDescription*>(p) : nullptr;
}

const CBRelationshipDescription* CBEntityDescription::relationshipNamed(const QString& name) const
{
    const CBPropertyDescription* p = propertyNamed(name);
    return p && p->isRelationship() ? static_cast<const CBRelationshipDescription*>(p) : nullptr;
}

QStringList CBEntityDescription::attributeNames() const
{
    QStringList out;
    for (const CBPropertyDescription* p : m_allProperties)
        if (!p->isRelationship())
            out.append(p->name());
    return out;
}

// Returns the getters of this entity's object class in the order of the property indices, or null
// for a different class, since only one list is cached. The first call fixes the list for good, so
// it must come after validate() has settled the properties. Threads that arrive during that call
// wait for it in call_once.
const std::vector<const CBEntityDescription::PropertyGetter*>* CBEntityDescription::propertyGetters(const CBClass* cls) const
{
    if (cls != objectClassRecord())
        return nullptr;
    // Class records are complete once set up (and getter() sets them up) and live for the
    // process, so the getters found stay valid.
    std::call_once(m_gettersOnce, [this, cls] {
        std::vector<const PropertyGetter*> getters(m_allProperties.size(), nullptr);
        for (size_t i = 0; i < m_allProperties.size(); ++i)
            getters[i] = cls->getter(m_allProperties[i]->name());
        m_getters = std::move(getters);
    });
    return &m_getters;
}

const CBClass* CBEntityDescription::objectClassRecord() const
{
    // Contexts on several threads may ask at once; they all find the same record.
    const CBClass* record = m_class.load(std::memory_order_acquire);
    if (!record) {
        record = m_className.isEmpty() ? nullptr : CBClass::named(m_className);
        // An empty or unknown name, a class that cannot be instantiated and one not derived from
        // CBManagedObject all end up as CBManagedObject, so the result is not null for a bad class
        // name.
        if (!record || !record->canInstantiate() || !record->isSubclassOf(CBManagedObject::staticClass()))
            record = CBManagedObject::staticClass();
        // The fallback is cached as well, so a class that could not be found at the first call is
        // not looked up again. Threads racing here store the same pointer.
        m_class.store(record, std::memory_order_release);
    }
    return record;
}

CBManagedObject* CBEntityDescription::insertNewObjectForEntityForName(const QString& name,
                                                                     CBManagedObjectContext* context)
{
    return context ? context->insertNewObject(name) : nullptr;
}

const CBEntityDescription* CBEntityDescription::entityForName(const QString& name,
                                                              const CBManagedObjectContext* context)
{
    if (!context || !context->managedObjectModel())
        return nullptr;
    return context->managedObjectModel()->entityNamed(name);
}

// ---------------------------------------------------------------------------------------------

CBManagedObjectModel::CBManagedObjectModel(QString versionIdentifier, int versionNumber)
    : m_versionIdentifier(std::move(versionIdentifier)), m_versionNumber(versionNumber)
{
}

CBManagedObjectModel::~CBManagedObjectModel() = default;

CBEntityDescription& CBManagedObjectModel::addEntity(const QString& name, const QString& className)
{
    Q_ASSERT(!m_validated);
    std::unique_ptr<CBEntityDescription> entity(new CBEntityDescription(this, name, className));
    return *m_entities.emplace_back(std::move(entity));
}

const CBEntityDescription* CBManagedObjectModel::entityNamed(const QString& name) const
{
    // The table is filled at the end of a successful validate(); until then each name gives null.
    return m_byName.value(name);
}

QStringList CBManagedObjectModel::entityNames() const
{
    QStringList out;
    for (const auto& e : m_entities)
        out.append(e->name());
    return out;
}

// Checks the model and resolves it in passes that build on one another. Names and ancestry come
// first, because the later passes climb the parent chains with no guard against a cycle; inverses
// follow, then indices, slots and name tables. The first problem found ends the run with false
// and, if error is not null, a message. After a success, further calls return true without doing
// the work again.
bool CBManagedObjectModel::validate(QString* error)
{
    if (m_validated)
        return true;
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (m_versionIdentifier.isEmpty())
        return fail(QStringLiteral("The model has no version identifier."));

    QHash<QString, CBEntityDescription*> byName;
    for (const auto& e : m_entities) {
        if (!isIdentifier(e->m_name))
            return fail(QStringLiteral("The entity name \"%1\" is not a valid name.").arg(e->m_name));
        if (byName.contains(e->m_name))
            return fail(QStringLiteral("The entity %1 is defined twice.").arg(e->m_name));
        byName.insert(e->m_name, e.get());
    }
    // Parents and cycles.
    for (const auto& e : m_entities) {
        if (e->m_parentName.isEmpty())
            continue;
        if (!byName.contains(e->m_parentName))
            return fail(QStringLiteral("The parent entity %1 of %2 does not exist.").arg(e->m_parentName, e->m_name));
        QSet<QString> seen{e->m_name};
        // With A below B and B below A, the climb from A passes B and meets A again, which is
        // reported. A missing parent higher up merely ends the climb; it is reported at the turn
        // of the entity that names it.
        for (CBEntityDescription* p = byName.value(e->m_parentName); p; p = byName.value(p->m_parentName)) {
            if (seen.contains(p->m_name))
                return fail(QStringLiteral("The entity %1 is its own ancestor.").arg(e->m_name));
            seen.insert(p->m_name);
            if (p->m_parentName.isEmpty())
                break;
        }
    }
    // Property names: identifiers, unique along the whole ancestor chain.
    for (const auto& e : m_entities) {
        QSet<QString> names;
        for (CBEntityDescription* p = e.get(); p; p = p->m_parentName.isEmpty() ? nullptr : byName.value(p->m_parentName))
            for (const auto& property : p->m_ownProperties) {
                // Inherited names are checked for form at their own entity's turn, so here they
                // only count for duplicates.
                if (p == e.get() && !isIdentifier(property->m_name))
                    return fail(QStringLiteral("The property name \"%1\" of %2 is not a valid name.")
                                    .arg(property->m_name, e->m_name));
                if (names.contains(property->m_name))
                    return fail(QStringLiteral("The property %1 of %2 is defined twice (or shadows an inherited one).")
                                    .arg(property->m_name, e->m_name));
                names.insert(property->m_name);
            }
    }
    // Relationships: destination and inverse.
    auto lookup = [&](const CBEntityDescription* entity, const QString& name) -> CBPropertyDescription* {
        // The climb goes by parent name because m_parent is not set until a later pass.
        for (const CBEntityDescription* p = entity; p;
             p = p->m_parentName.isEmpty() ? nullptr : byName.value(p->m_parentName))
            for (const auto& property : p->m_ownProperties)
                if (property->m_name == name)
                    return property.get();
        return nullptr;
    };
    auto isKindOf = [&](const CBEntityDescription* entity, const CBEntityDescription* ancestor) {
        for (const CBEntityDescription* p = entity; p;
             p = p->m_parentName.isEmpty() ? nullptr : byName.value(p->m_parentName))
            if (p == ancestor)
                return true;
        return false;
    };
    for (const auto& e : m_entities)
        for (const auto& property : e->m_ownProperties) {
            if (!property->isRelationship())
                continue;
            auto* r = static_cast<CBRelationshipDescription*>(property.get());
            CBEntityDescription* destination = byName.value(r->m_destinationName);
            if (!destination)
                return fail(QStringLiteral("The destination entity %1 of %2.%3 does not exist.")
                                .arg(r->m_destinationName, e->m_name, r->m_name));
            if (r->m_inverseName.isEmpty())
                return fail(QStringLiteral("The relationship %1.%2 has no inverse.").arg(e->m_name, r->m_name));
            CBPropertyDescription* inverseProperty = lookup(destination, r->m_inverseName);
            if (!inverseProperty || !inverseProperty->isRelationship())
                return fail(QStringLiteral("The inverse %1 of %2.%3 does not exist on %4.")
                                .arg(r->m_inverseName, e->m_name, r->m_name, destination->m_name));
            auto* inverse = static_cast<CBRelationshipDescription*>(inverseProperty);
            CBEntityDescription* inverseDestination = byName.value(inverse->m_destinationName);
            // The inverse may lead to an ancestor of this entity: a relationship declared on
            // Employee is accepted when its inverse leads to Person, the parent of Employee. An
            // inverse that leads to a sub-entity of this one is refused.
            if (inverse->m_inverseName != r->m_name || !inverseDestination || !isKindOf(e.get(), inverseDestination))
                return fail(QStringLiteral("The inverse %1.%2 does not point back to %3.%4.")
                                .arg(inverse->m_entity->m_name, inverse->m_name, e->m_name, r->m_name));
            // Such a relationship gets no slot and no column below, so its partner has to hold the
            // key; if both left it out, the link would be kept nowhere.
            if (r->m_storedByInverse) {
                if (r->m_toMany || inverse->m_toMany)
                    return fail(QStringLiteral("The relationship %1.%2 cannot be stored by its inverse: only a to-one "
                                               "relationship with a to-one inverse can.")
                                    .arg(e->m_name, r->m_name));
                if (inverse->m_storedByInverse)
                    return fail(QStringLiteral("The relationships %1.%2 and %3.%4 are both stored by their inverse: one "
                                               "of them must hold the key.")
                                    .arg(e->m_name, r->m_name, inverse->m_entity->m_name, inverse->m_name));
            }
            r->m_destination = destination;
            r->m_inverse = inverse;
        }

    // Resolve the hierarchy and the property indices: a parent's properties come first, so an
    // index means the same in the parent and in every sub-entity.
    for (const auto& e : m_entities) {
        e->m_parent = e->m_parentName.isEmpty() ? nullptr : byName.value(e->m_parentName);
        // An earlier run may have failed after filling this list, and appending to it again would
        // enter the sub-entities twice.
        e->m_subentities.clear();
    }
    int entityIndex = 0;
    for (const auto& e : m_entities) {
        e->m_entityIndex = entityIndex++;
        if (e->m_parent)
            const_cast<CBEntityDescription*>(e->m_parent)->m_subentities.append(e.get());
        const CBEntityDescription* root = e.get();
        // This climb needs the parent pointers of all entities, including those later in the list,
        // which is why they are set in a loop of their own. It ends because cycles were refused
        // above.
        while (root->m_parent)
            root = root->m_parent;
        e->m_root = root;
    }
    // Resolve in ancestor-first order.
    std::vector<CBEntityDescription*> order;
    QSet<const CBEntityDescription*> done;
    // An entity may be added before its parent, so each visit deals with the parent first. C below
    // B below A, added in the order C, B, A, comes out as A, B, C.
    std::function<void(CBEntityDescription*)> visit = [&](CBEntityDescription* e) {
        if (done.contains(e))
            return;
        if (e->m_parent)
            visit(const_cast<CBEntityDescription*>(e->m_parent));
        done.insert(e);
        order.push_back(e);
    };
    for (const auto& e : m_entities)
        visit(e.get());
    for (CBEntityDescription* e : order) {
        // The parent's finished list is copied and extended: below a parent with 2 properties, the
        // first own property gets index 2. Sibling entities both go on from there, so an index
        // names a property only together with its entity.
        e->m_allProperties = e->m_parent ? e->m_parent->m_allProperties : std::vector<const CBPropertyDescription*>{};
        e->m_slotCount = e->m_parent ? e->m_parent->m_slotCount : 0;
        for (const auto& property : e->m_ownProperties) {
            property->m_index = int(e->m_allProperties.size());
            bool byInverse = property->isRelationship()
                             && static_cast<const CBRelationshipDescription*>(property.get())->isStoredByInverse();
            // Relationships stored by their inverse take an index but no slot, so the two
            // numberings can part: for a, r, b with r stored by its inverse, the indices are 0, 1,
            // 2 and the slots 0, -1, 1.
            property->m_slot = byInverse ? -1 : e->m_slotCount++;
            e->m_allProperties.push_back(property.get());
        }
        e->m_attributes.clear();
        e->m_relationships.clear();
        for (size_t i = 0; i < e->m_allProperties.size(); ++i) {
            const CBPropertyDescription* p = e->m_allProperties[i];
            if (p->isRelationship())
                e->m_relationships.append(static_cast<const CBRelationshipDescription*>(p));
            else
                e->m_attributes.append(static_cast<const CBAttributeDescription*>(p));
        }
        // The table takes its size and names from m_allProperties, so it can be built only once
        // that list is complete.
        e->buildNameTable();
    }
    // Two relationships of one name in one table must lead to the same table, since they share
    // a column.
    QHash<QString, const CBEntityDescription*> columnDestinations;
    for (const auto& e : m_entities)
        for (const auto& property : e->m_ownProperties)
            if (property->isRelationship()) {
                auto* r = static_cast<CBRelationshipDescription*>(property.get());
                if (r->m_storedByInverse)
                    continue; // no column
                // Sibling entities may each declare an owner relationship, since names have to be
                // unique only along an ancestor chain. With Dog.owner leading to Person and
                // Cat.owner to Employee below Person, both destinations have the root Person and
                // the model passes.
                QString key = e->m_root->m_name + u'.' + r->m_name;
                const CBEntityDescription* destinationRoot = r->m_destination->m_root;
                if (auto it = columnDestinations.constFind(key); it != columnDestinations.constEnd() && *it != destinationRoot)
                    return fail(QStringLiteral("Two relationships named %1 below %2 lead to different entities.")
                                    .arg(r->m_name, e->m_root->m_name));
                columnDestinations.insert(key, destinationRoot);
            }
    // Set last, so a run that fails leaves entityNamed() finding nothing and the model still open
    // to additions and another validate().
    m_byName = byName;
    m_validated = true;
    return true;
}
