#pragma once

// The identity of a stored object: its entity and primary key. Before the object's first save the
// key is temporary (negative, unique in the process); the save gives it its permanent key, and the
// permanent URI representation finds the object again in any context on the same store.

#include <QHashFunctions>
#include <QString>
#include <QUrl>

class CBEntityDescription;

class CBManagedObjectID
{
public:
    CBManagedObjectID() = default;
    CBManagedObjectID(const CBEntityDescription* entity, qint64 key, QString storeIdentifier)
        : m_entity(entity), m_key(key), m_store(std::move(storeIdentifier)) {}

    bool isValid() const { return m_entity != nullptr; }
    const CBEntityDescription* entity() const { return m_entity; }
    qint64 primaryKey() const { return m_key; }
    bool isTemporaryID() const { return m_key < 0; }
    const QString& storeIdentifier() const { return m_store; }

    // "cbstore://<store>/<Entity>/p<key>" once permanent, "cbstore:///<Entity>/t<n>" while temporary.
    QUrl URIRepresentation() const;
    QString URIString() const;

    bool operator==(const CBManagedObjectID& other) const;
    bool operator!=(const CBManagedObjectID& other) const { return !(*this == other); }

private:
    const CBEntityDescription* m_entity = nullptr;
    qint64 m_key = 0;
    QString m_store;
};

size_t qHash(const CBManagedObjectID& id, size_t seed = 0);
