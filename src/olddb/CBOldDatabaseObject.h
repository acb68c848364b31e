#pragma once

#include "olddb/CBTypedStreamReader.h"

#include <cstdint>

class CBOldDatabase;
template<typename C>
class CBOldKeyTable;

// Base of every archived record with an identity (collectibles and the album tree, pick-list
// values, loans): its object ID, unique within one file, read as "I" before any other field.
class CBOldDatabaseObject : public CBOldArchivable
{
public:
    // The reader's constructor: the ID comes from the file, none is taken from the counter.
    CBOldDatabaseObject();
    // initWithID: 0 takes the next ID from CBOldDatabase::nextUniqueID().
    explicit CBOldDatabaseObject(uint32_t oid);
    ~CBOldDatabaseObject() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    CBOldValue valueForKey(const QString& key) const override;
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    void setOID(uint32_t oid) { OID = oid; }
    void setDatabase(CBOldDatabase* root) { database = root; }
    // Empty here; music items answer their title, values their display name.
    virtual QString itemTitle() const;

    uint32_t OID = 0;
    // The root that holds the record; set after reading, not archived, not owned.
    CBOldDatabase* database = nullptr;

private:
    static const CBOldKeyTable<CBOldDatabaseObject>& keys();
};
