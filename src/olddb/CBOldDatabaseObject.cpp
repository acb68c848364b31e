#include "olddb/CBOldDatabaseObject.h"

#include "olddb/CBOldDatabase.h"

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
