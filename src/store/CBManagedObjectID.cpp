/*
 * Gives object identities their URI texts, equality and hash, and keeps long lists of them as
 * pairs of entity and key under one store identifier. A list builds a full identity only when one
 * is asked for, and its URI texts come from those. Equality and hash both go by the root entity,
 * so the two must change together.
 */
#include "store/CBManagedObjectID.h"

#include "store/CBManagedObjectModel.h"

QString CBManagedObjectID::URIString() const
{
    if (!m_entity)
        return {};
    if (m_key < 0)
        return QStringLiteral("cbstore:///%1/t%2").arg(m_entity->name()).arg(-m_key);
    return QStringLiteral("cbstore://%1/%2/p%3").arg(m_store, m_entity->name()).arg(m_key);
}

QUrl CBManagedObjectID::URIRepresentation() const
{
    return QUrl(URIString());
}

bool CBManagedObjectID::operator==(const CBManagedObjectID& other) const
{
    if (m_key != other.m_key)
        return false;
    if (m_entity == other.m_entity)
        return m_key < 0 || m_store == other.m_store;
    if (!m_entity || !other.m_entity)
        return false;
    // One row seen through two entity descriptions of one hierarchy is one object.
    return m_entity->rootEntity() == other.m_entity->rootEntity() && (m_key < 0 || m_store == other.m_store);
}

size_t qHash(const CBManagedObjectID& id, size_t seed)
{
    // The store stays out of the hash: temporary ids differing only in store compare equal, so
    // they must hash alike.
    const void* root = id.entity() ? static_cast<const void*>(id.entity()->rootEntity()) : nullptr;
    return qHashMulti(seed, root, id.primaryKey());
}

CBManagedObjectIDList::CBManagedObjectIDList(QString storeIdentifier)
    : m_store(std::move(storeIdentifier)),
      m_ids(std::make_shared<std::vector<std::pair<const CBEntityDescription*, qint64>>>())
{
    static const bool registered = QMetaType::registerConverter<CBManagedObjectIDList, QStringList>(
        &CBManagedObjectIDList::toStringList);
    Q_UNUSED(registered);
}

void CBManagedObjectIDList::append(const CBEntityDescription* entity, qint64 key)
{
    // A default-built list has no vector until its first append.
    if (!m_ids)
        m_ids = std::make_shared<std::vector<std::pair<const CBEntityDescription*, qint64>>>();
    m_ids->emplace_back(entity, key);
}

CBManagedObjectID CBManagedObjectIDList::at(qsizetype i) const
{
    const auto& [entity, key] = (*m_ids)[size_t(i)];
    return CBManagedObjectID(entity, key, m_store);
}

QStringList CBManagedObjectIDList::toStringList() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i).URIString());
    return out;
}
