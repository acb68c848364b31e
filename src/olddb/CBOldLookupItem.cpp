#include "olddb/CBOldLookupItem.h"

#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldLookupItem);
CB_OLD_ARCHIVED_CLASS(CBOldSortableLookupItem);
CB_OLD_ARCHIVED_CLASS(CBOldURLLookupItem);
CB_OLD_ARCHIVED_CLASS(CBOldPersonLookupItem);
CB_OLD_ARCHIVED_CLASS(CBOldMusicianLookupItem);

CBOldLookupItem::CBOldLookupItem() = default;

CBOldLookupItem::CBOldLookupItem(uint32_t oid, const QString& name)
    : CBOldDatabaseObject(oid), displayName(name)
{
}

void CBOldLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldDatabaseObject::initWithCoder(coder);
    displayName = text(coder.decodeObject(), "displayName");
}

QString CBOldLookupItem::sortName() const
{
    return displayName;
}

int CBOldLookupItem::compare(const CBOldLookupItem* other) const
{
    if (!other)
        return 0;
    return sortName().compare(other->sortName(), Qt::CaseInsensitive);
}

bool CBOldLookupItem::isEqual(const CBOldLookupItem* other) const
{
    if (other == this)
        return true;
    if (!other || other->className() != className())
        return false;
    return displayName.compare(other->displayName, Qt::CaseInsensitive) == 0;
}

CBOldSortableLookupItem::CBOldSortableLookupItem() = default;

CBOldSortableLookupItem::CBOldSortableLookupItem(uint32_t oid, const QString& name)
    : CBOldLookupItem(oid, name)
{
}

void CBOldSortableLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldLookupItem::initWithCoder(coder);
    name = text(coder.decodeObject(), "name");
    the = text(coder.decodeObject(), "the");
}

QString CBOldSortableLookupItem::sortName() const
{
    if (name.isEmpty())
        return displayName;
    if (the.isEmpty())
        return name;
    return QStringLiteral("%1, %2").arg(name, the);
}

CBOldURLLookupItem::CBOldURLLookupItem() = default;

CBOldURLLookupItem::CBOldURLLookupItem(uint32_t oid, const QString& name)
    : CBOldSortableLookupItem(oid, name)
{
}

void CBOldURLLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldSortableLookupItem::initWithCoder(coder);
    URL = text(coder.decodeObject(), "URL");
}

CBOldPersonLookupItem::CBOldPersonLookupItem() = default;

CBOldPersonLookupItem::CBOldPersonLookupItem(uint32_t oid, const QString& name)
    : CBOldURLLookupItem(oid, name)
{
}

void CBOldPersonLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldURLLookupItem::initWithCoder(coder);
    firstName = text(coder.decodeObject(), "firstName");
}

QString CBOldPersonLookupItem::sortName() const
{
    const auto withArticle = [this](const QString& part) {
        return the.isEmpty() ? part : QStringLiteral("%1, %2").arg(part, the);
    };
    if (!name.isEmpty() && !firstName.isEmpty())
        return QStringLiteral("%1, %2").arg(name, firstName);
    if (!name.isEmpty())
        return withArticle(name);
    if (!firstName.isEmpty())
        return withArticle(firstName);
    return displayName;
}

CBOldMusicianLookupItem::CBOldMusicianLookupItem() = default;

CBOldMusicianLookupItem::CBOldMusicianLookupItem(uint32_t oid, const QString& name)
    : CBOldPersonLookupItem(oid, name)
{
}

void CBOldMusicianLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldPersonLookupItem::initWithCoder(coder);
    if (coder.appVersion() >= CBOldVersions::kAppArchiveVersionDefaultInstrumentAdded)
        instrument = record<CBOldLookupItem>(coder.decodeObject(), "instrument", "a value");
}
