/*
 * Gives an archived record its object ID, from the stream or from the ID counter, and makes it
 * reachable by key. Key access tries this class's table and passes the base class's handling along
 * as fallback.
 */
#include "olddb/CBOldDatabaseObject.h"

#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldKeyValue.h"

CB_OLD_ARCHIVED_CLASS(CBOldDatabaseObject);

CBOldDatabaseObject::CBOldDatabaseObject() = default;

CBOldDatabaseObject::CBOldDatabaseObject(uint32_t oid)
    : OID(oid == 0 ? CBOldDatabase::nextUniqueID() : oid)
{
}

CBOldDatabaseObject::~CBOldDatabaseObject() = default;

void CBOldDatabaseObject::initWithCoder(CBTypedStreamReader& coder)
{
    OID = coder.decodeUInt32();
}

QString CBOldDatabaseObject::itemTitle() const { return {}; }

CBOldValue CBOldDatabaseObject::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldArchivable::valueForKey(key); });
}

void CBOldDatabaseObject::setValueForKey(const CBOldValue& value, const QString& key)
{
    // The fallback logs the refused value and stores nothing.
    keys().set(*this, value, key, [&] { CBOldArchivable::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldDatabaseObject>& CBOldDatabaseObject::keys()
{
    // Built on the first call and shared by all records; itemTitle is virtual, so the entry
    // answers a derived class's title.
    static const CBOldKeyTable<CBOldDatabaseObject> table =
        CBOldKeyTable<CBOldDatabaseObject>()
            .field("OID", &CBOldDatabaseObject::OID)
            .readOnly<QString>("itemTitle", [](const CBOldDatabaseObject& record) { return record.itemTitle(); });
    return table;
}
