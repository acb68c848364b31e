/*
 * Decides whether copying a relation shares its object or makes a new one. The CBOldValue form
 * unwraps a record, sends it through the pointer form and wraps the result; other values come back
 * as they are. A record type without a branch raises an exception, so a new type needs one.
 */
#include "olddb/CBOldRelationCopy.h"

#include "olddb/CBOldCreditItem.h"
#include "olddb/CBOldDatabaseObject.h"
#include "olddb/CBOldLink.h"
#include "olddb/CBOldPartialDate.h"

std::shared_ptr<CBOldArchivable> copyCBRelation(const std::shared_ptr<CBOldArchivable>& object)
{
    if (!object || std::dynamic_pointer_cast<CBOldDatabaseObject>(object))
        return object;
    if (const auto date = std::dynamic_pointer_cast<CBOldPartialDate>(object))
        return date->copy();
    if (const auto credit = std::dynamic_pointer_cast<CBOldCreditItem>(object))
        return credit->copy();
    if (const auto link = std::dynamic_pointer_cast<CBOldLink>(object))
        return std::make_shared<CBOldLink>(link->key, link->value);
    CBRaise(QStringLiteral("NSInvalidArgumentException"),
            QStringLiteral("A %1 cannot be copied").arg(object->className()));
}

CBOldValue copyCBRelation(const CBOldValue& value)
{
    if (!value.isRecord())
        return value;
    return CBOldValue::record(copyCBRelation(value.record()));
}
