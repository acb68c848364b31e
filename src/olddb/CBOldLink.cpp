/*
 * Reads a link from the typed stream as two texts, key first and then value; the two decodeObject
 * calls have to stay in that order.
 */
#include "olddb/CBOldLink.h"

#include "olddb/CBOldRecordReading.h"

CB_OLD_ARCHIVED_CLASS(CBOldLink);

CBOldLink::CBOldLink() : key(QStringLiteral("Name")), value(QStringLiteral("http://")) {}

CBOldLink::CBOldLink(const QString& linkKey, const QString& linkValue) : key(linkKey), value(linkValue) {}

CBOldLink::~CBOldLink() = default;

void CBOldLink::initWithCoder(CBTypedStreamReader& coder)
{
    key = CBOldRecordReading::text(coder.decodeObject(), "key");
    value = CBOldRecordReading::text(coder.decodeObject(), "value");
}
