/*
 * Gives a stored object its values by key, its identity and its place in a fixed order. Reads by
 * key go to a getter of the object's class where there is one, and otherwise through the entity's
 * property description to the context, which does the reading, change recording and inverse
 * upkeep. Once the context is gone, reads fall back to what the slots still hold and writes to
 * entity properties are dropped. The primitive setter works on the same slots and sets but passes
 * flags that turn the extra work off, so a caller using it must set both sides of a relationship
 * itself.
 */
#include "store/CBManagedObject.h"

#include "store/CBManagedObjectContextPrivate.h"

CB_REGISTER_CLASS(CBManagedObject, CBObject)
{
}

CBManagedObject::CBManagedObject() = default;

CBManagedObject::~CBManagedObject() = default;

QString CBManagedObject::entityName() const
{
    return m_entity ? m_entity->name() : QString();
}

CBManagedObjectID CBManagedObject::objectID() const
{
    // The identifier is looked up at each call, so an ID taken after the object has left its
    // context carries no store identifier, while its entity and key are still those of the object.
    QString store;
    if (m_context && m_context->d->state)
        store = m_context->d->state->identifier;
    return CBManagedObjectID(m_entity, m_key, store);
}

// The sign of the key decides first: negative keys are temporary and sort last. Among temporary
// keys the larger comes first, so -1 (inserted first) precedes -2. Among saved objects Album 7
// precedes Track 3, because the entity name outweighs the key.
int CBManagedObject::compareIdentities(const CBManagedObject* left, const CBManagedObject* right)
{
    if (left == right)
        return 0;
    const bool leftNew = left->m_key < 0, rightNew = right->m_key < 0;
    if (leftNew != rightNew)
        return leftNew ? 1 : -1;
    if (leftNew) // temporary keys count down from -1 as objects are inserted
        return left->m_key > right->m_key ? -1 : (left->m_key < right->m_key ? 1 : 0);
    // Differing description pointers may still carry one name, as when two contexts use separately
    // built models; the names then compare equal and the key decides, so the same row still
    // answers 0.
    if (left->m_entity != right->m_entity) {
        const int c = QString::compare(left->entityName(), right->entityName());
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return left->m_key < right->m_key ? -1 : (left->m_key > right->m_key ? 1 : 0);
}

int CBManagedObject::compareIdentity(const CBObject* other) const
{
    // The cast relies on rank equality: a class outside this hierarchy must not answer the same
    // identityRank, or it would be read as a stored object here.
    if (other && other->identityRank() == identityRank())
        return compareIdentities(this, static_cast<const CBManagedObject*>(other));
    return CBObject::compareIdentity(other);
}

const CBPropertyDescription* CBManagedObject::propertyForKey(const QString& key) const
{
    return m_entity ? m_entity->propertyNamed(key) : nullptr;
}

namespace {

// A detached object (no context) keeps the values it had; they can be read but not stored.
QVariant detachedValue(const CBStoreSlots& slots, const CBPropertyDescription* p)
{
    // Without slots the object was a fault whose row can't be read any more. A negative slot index
    // marks a relationship stored by its inverse, and finding the owner takes a context.
    if (!slots || p->slotIndex() < 0)
        return {};
    // A to-many set that was not loaded before the object was detached reads as an empty list, so
    // an empty answer here does not prove that the relationship had no members.
    if (p->isRelationship() && static_cast<const CBRelationshipDescription*>(p)->isToMany()) {
        QVariantList list;
        if (const CBToManySet* many = slots.many(p->slotIndex()); many && many->loaded)
            for (CBManagedObject* o : many->items)
                list.append(CBVariant(o));
        return list;
    }
    // A to-one read from a row and never read is not made any more once detached.
    const QVariant& value = slots.value(p->slotIndex());
    // An unresolved to-one is held as a CBStoreReference; it is answered as an invalid value so
    // that this internal type does not reach callers.
    return value.metaType() == QMetaType::fromType<CBStoreReference>() ? QVariant() : value;
}

} // namespace

QVariantMap CBManagedObject::changedValues() const
{
    QVariantMap out;
    if (!m_context || !m_entity)
        return out;
    // An inserted object has no committed values to compare with, so whatever is neither nil nor
    // an empty list counts as changed.
    if (m_flags & Inserted) {
        for (const CBPropertyDescription* p : m_entity->properties()) {
            if (p->slotIndex() < 0)
                continue; // a change of the owner, listed there
            QVariant v = m_context->d->value(this, p);
            bool isEmptyList = v.metaType().id() == QMetaType::QVariantList && v.toList().isEmpty();
            if (!CBIsNil(v) && !isEmptyList)
                out.insert(p->name(), v);
        }
        return out;
    }
    if (!m_committed)
        return out;
    // m_committed says which properties were touched, not which differ. A title set from "A" to
    // "B" and back to "A" still has an entry there, but the comparison leaves it out of the
    // result.
    for (auto it = m_committed->constBegin(); it != m_committed->constEnd(); ++it) {
        const CBPropertyDescription* p = m_entity->properties()[size_t(it.key())];
        QVariant current = m_context->d->value(this, p);
        QVariant committed = m_context->d->committedValue(this, p);
        if (!CBValuesEqual(current, committed))
            out.insert(p->name(), current);
    }
    return out;
}

QVariantMap CBManagedObject::committedValuesForKeys(const QStringList& keys) const
{
    QVariantMap out;
    if (!m_context || !m_entity || (m_flags & Inserted))
        return out;
    auto add = [&](const CBPropertyDescription* p) { out.insert(p->name(), m_context->d->committedValue(this, p)); };
    if (keys.isEmpty()) {
        for (const CBPropertyDescription* p : m_entity->properties())
            if (p->slotIndex() >= 0)
                add(p);
    } else {
        // Keys the entity doesn't have are skipped without an error, so the result can hold fewer
        // entries than were asked for.
        for (const QString& key : keys)
            if (const CBPropertyDescription* p = propertyForKey(key))
                add(p);
    }
    return out;
}

// The getter table runs parallel to the entity's properties, so one index serves both; a null
// entry means the class has no getter and the stored value answers. When no table is available,
// the class record is asked by name, then the entity, in the same order of precedence.
QVariant CBManagedObject::valueForKey(const QString& key) const
{
    // The entity's properties through the getters found once per entity and class.
    if (const int index = m_entity ? m_entity->propertyIndex(key) : -1; index >= 0)
        if (const auto* getters = m_entity->propertyGetters(objectClass())) {
            if (const CBClass::Getter* get = (*getters)[size_t(index)])
                return (*get)(this);
            const CBPropertyDescription* p = m_entity->properties()[size_t(index)];
            return m_context ? m_context->d->value(this, p) : detachedValue(m_slots, p);
        }
    if (const CBClass::Getter* get = objectClass()->getter(key))
        return (*get)(this);
    if (const CBPropertyDescription* p = propertyForKey(key))
        return m_context ? m_context->d->value(this, p) : detachedValue(m_slots, p);
    return valueForUndefinedKey(key);
}

// Answers -1 where it can't give a count cheaply or faithfully. A class getter rules the count out
// because it may return something other than the stored set.
qsizetype CBManagedObject::countOfValuesForKey(const QString& key) const
{
    // A stored to-many relationship without a getter of the class's own: its members' count.
    const int index = m_entity && m_context ? m_entity->propertyIndex(key) : -1;
    if (index < 0)
        return -1;
    const auto* getters = m_entity->propertyGetters(objectClass());
    if (!getters || (*getters)[size_t(index)])
        return -1;
    const CBPropertyDescription* p = m_entity->properties()[size_t(index)];
    if (!p->isRelationship() || !static_cast<const CBRelationshipDescription*>(p)->isToMany())
        return -1;
    return countOfObjectsForKey(key);
}

void CBManagedObject::setValueForKey(const QVariant& value, const QString& key)
{
    if (setValueThroughClassRecord(value, key))
        return;
    // A key the entity knows ends here even for a detached object: the value is dropped rather
    // than reported as an undefined key.
    if (const CBPropertyDescription* p = propertyForKey(key)) {
        // As setStoredValueForKey, without finding the property again.
        if (m_context)
            m_context->d->setValue(this, p, value);
        return;
    }
    setValueForUndefinedKey(value, key);
}

// Typed accessors must read through here and not through valueForKey, which would find the
// accessor itself in the class record and call it again without end. An unknown key gives an
// invalid value instead of going to valueForUndefinedKey.
QVariant CBManagedObject::storedValueForKey(const QString& key) const
{
    const CBPropertyDescription* p = propertyForKey(key);
    if (!p)
        return {};
    return m_context ? m_context->d->value(this, p) : detachedValue(m_slots, p);
}

void CBManagedObject::setStoredValueForKey(const QVariant& value, const QString& key)
{
    const CBPropertyDescription* p = propertyForKey(key);
    if (!p || !m_context)
        return;
    m_context->d->setValue(this, p, value);
}

QList<CBManagedObject*> CBManagedObject::objectsForKey(const QString& key) const
{
    QList<CBManagedObject*> out;
    const CBRelationshipDescription* r = m_entity ? m_entity->relationshipNamed(key) : nullptr;
    if (!r || !r->isToMany())
        return out;
    if (!m_context) {
        if (const CBToManySet* set = m_slots.many(r->slotIndex()); set && set->loaded)
            out = QList<CBManagedObject*>(set->items.begin(), set->items.end());
        return out;
    }
    // Loading fills the object's slots although this method is const, hence the cast. The members
    // are returned as a list of their own, so a caller may change the relationship while walking
    // it.
    const CBToManySet& set = m_context->d->loadedSet(const_cast<CBManagedObject*>(this), r, true);
    return QList<CBManagedObject*>(set.items.begin(), set.items.end());
}

qsizetype CBManagedObject::countOfObjectsForKey(const QString& key) const
{
    const CBRelationshipDescription* r = m_entity ? m_entity->relationshipNamed(key) : nullptr;
    // The prefetched count holds only while nothing has touched the set: with storedCount 12 and
    // no changes the answer is 12 without reading a member, but after one addition the set has
    // deltas and is loaded and counted below. A negative storedCount means that no count is known.
    if (m_context && r && r->isToMany() && (!(m_flags & Fault) || m_partial) && !(m_committed && m_committed->contains(r->index())))
        if (const CBToManySet* set = m_slots.many(r->slotIndex());
            set && !set->loaded && !set->hasDeltas() && set->storedCount >= 0)
            return qsizetype(set->storedCount);
    if (m_context && r && r->isToMany())
        return qsizetype(m_context->d->loadedSet(const_cast<CBManagedObject*>(this), r, true).items.size());
    return objectsForKey(key).size();
}

// The description must be the very one this entity holds at that index; one from an unrelated
// entity is refused even if its name matches. True with nothing appended means the relationship is
// empty or, on a detached object, was not loaded.
bool CBManagedObject::appendRelatedObjects(const CBRelationshipDescription* r, std::vector<CBManagedObject*>& out) const
{
    // A relationship has one description in an entity and all its sub-entities, at one index.
    if (!r || !m_entity || r->index() < 0 || r->index() >= m_entity->propertyCount()
        || m_entity->properties()[size_t(r->index())] != r)
        return false;
    const auto* getters = m_entity->propertyGetters(objectClass());
    if (!getters || (*getters)[size_t(r->index())])
        return false;
    if (r->isToMany()) {
        if (m_context) {
            const CBToManySet& set = m_context->d->loadedSet(const_cast<CBManagedObject*>(this), r, true);
            out.insert(out.end(), set.items.begin(), set.items.end());
        } else if (m_slots && r->slotIndex() >= 0) {
            if (const CBToManySet* set = m_slots.many(r->slotIndex()); set && set->loaded)
                out.insert(out.end(), set->items.begin(), set->items.end());
        }
        return true;
    }
    const QVariant value = m_context ? m_context->d->value(this, r) : detachedValue(m_slots, r);
    if (auto* object = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(value)))
        out.push_back(object);
    return true;
}

QVariant CBManagedObject::primitiveValueForKey(const QString& key) const
{
    return storedValueForKey(key);
}

void CBManagedObject::setPrimitiveValueForKey(const QVariant& value, const QString& key)
{
    const CBPropertyDescription* p = propertyForKey(key);
    if (!p || !m_context)
        return;
    CBContextPrivate* d = m_context->d.get();
    if (p->isRelationship() && static_cast<const CBRelationshipDescription*>(p)->isToMany()) {
        // Raw replacement of the members, without touching the inverse.
        auto* r = static_cast<const CBRelationshipDescription*>(p);
        // This is a reference to the live set, which the calls below alter; the removal loop
        // therefore walks a copy. Duplicates in the new value count once, and members in both old
        // and new are left untouched.
        CBToManySet& set = d->loadedSet(this, r);
        QList<CBManagedObject*> wanted;
        for (const QVariant& v : value.toList())
            if (auto* o = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(v)))
                if (!wanted.contains(o))
                    wanted.append(o);
        std::vector<CBManagedObject*> current = set.items;
        for (CBManagedObject* o : current)
            if (!wanted.contains(o))
                d->removeFromSet(this, r, o, false, false);
        for (CBManagedObject* o : std::as_const(wanted))
            if (!set.contains(o))
                d->addToSet(this, r, o, -1, false, false);
        return;
    }
    if (p->slotIndex() < 0) {
        // Stored by the inverse: the owners' keys are what changes, raw as well.
        auto* r = static_cast<const CBRelationshipDescription*>(p);
        // An empty optional means the value was refused and nothing may change; an optional
        // holding nullptr is a valid request to clear the relationship.
        const std::optional<CBManagedObject*> checked = d->checkedTarget(this, r, value);
        if (!checked)
            return;
        CBManagedObject* target = *checked;
        CBManagedObject* old = d->ownerOf(this, r);
        if (old == target)
            return;
        // The old owner lets go before the new one takes this object, so that two owners don't
        // hold it at once. With a null target only this first step runs.
        if (old)
            d->setSlot(old, r->inverseRelationship(), QVariant(), false, false);
        if (target)
            d->setSlot(target, r->inverseRelationship(), CBVariant(this), false, false);
        return;
    }
    QVariant stored = value;
    if (p->isRelationship()) {
        const std::optional<CBManagedObject*> target = d->checkedTarget(this, static_cast<const CBRelationshipDescription*>(p), value);
        if (!target)
            return;
        stored = CBVariant(*target);
    } else
        stored = static_cast<const CBAttributeDescription*>(p)->coerce(value);
    d->setSlot(this, p, stored, false, false);
}

void CBManagedObject::addObject(const QString& key, CBManagedObject* object)
{
    const CBRelationshipDescription* r = m_entity ? m_entity->relationshipNamed(key) : nullptr;
    if (!r || !r->isToMany() || !object || !m_context)
        return;
    m_context->d->addToMany(this, r, object);
}

void CBManagedObject::removeObject(const QString& key, CBManagedObject* object)
{
    const CBRelationshipDescription* r = m_entity ? m_entity->relationshipNamed(key) : nullptr;
    if (!r || !r->isToMany() || !object || !m_context)
        return;
    m_context->d->removeFromMany(this, r, object);
}

void CBManagedObject::addObjects(const QString& key, const QList<CBManagedObject*>& objects)
{
    for (CBManagedObject* o : objects)
        addObject(key, o);
}

void CBManagedObject::removeObjects(const QString& key, const QList<CBManagedObject*>& objects)
{
    for (CBManagedObject* o : objects)
        removeObject(key, o);
}

// Reads the stored relationships directly, so a class getter can't hide a partner. Partners
// already deleted, or belonging to another context, don't block; the first one that does ends the
// check and is the one reported.
bool CBManagedObject::validateForDelete(QString* error)
{
    if (!m_entity || !m_context)
        return true;
    for (const CBRelationshipDescription* r : m_entity->relationships()) {
        if (r->deleteRule() != CBDeleteRule::Deny)
            continue;
        QList<CBManagedObject*> targets;
        if (r->isToMany())
            targets = objectsForKey(r->name());
        else if (auto* o = dynamic_cast<CBManagedObject*>(CBObjectFromVariant(storedValueForKey(r->name()))))
            targets.append(o);
        for (CBManagedObject* o : std::as_const(targets))
            if (o->managedObjectContext() == m_context && !o->isDeleted()) {
                if (error)
                    *error = QStringLiteral("The %1 cannot be deleted while its relationship %2 still leads to "
                                            "other objects (delete rule deny).")
                                 .arg(m_entity->name(), r->name());
                return false;
            }
    }
    return true;
}
