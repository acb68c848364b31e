#pragma once

// The identity of a stored object: its entity and primary key. Before the object's first save the
// key is temporary (negative, unique in the process); the save gives it its permanent key, and the
// permanent URI representation finds the object again in any context on the same store.

#include <QHashFunctions>
#include <QString>
#include <QMetaType>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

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

// The identities a save reports, kept compact (a save may report a hundred thousand); a QVariant
// holding one converts to the QStringList of their URIs.
class CBManagedObjectIDList
{
public:
    CBManagedObjectIDList() = default;
    explicit CBManagedObjectIDList(QString storeIdentifier);
    void append(const CBEntityDescription* entity, qint64 key);
    qsizetype size() const { return m_ids ? qsizetype(m_ids->size()) : 0; }
    CBManagedObjectID at(qsizetype i) const;
    QStringList toStringList() const;
    bool operator==(const CBManagedObjectIDList& other) const { return toStringList() == other.toStringList(); }

private:
    QString m_store;
    std::shared_ptr<std::vector<std::pair<const CBEntityDescription*, qint64>>> m_ids;
};
Q_DECLARE_METATYPE(CBManagedObjectIDList)
