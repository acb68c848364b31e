/*
 * Holds the values of pick lists in a chain of classes, each adding fields to the one before:
 * plain, sortable, URL, person, musician. Decoding and key access follow the same chain.
 * initWithCoder reads the base's fields before its own, while valueForKey and setValueForKey try
 * the class's own table first and pass an unknown key down to the base. Setters of the name parts
 * store the text and then call sortNameChanged, and the sort name is computed from those parts on
 * each request, not stored.
 */
#include "olddb/CBOldLookupItem.h"

#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "platform/CBUserDefaults.h"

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

// Decoding assigns the member directly, so sortNameChanged is not called while a record is being
// read.
void CBOldLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldDatabaseObject::initWithCoder(coder);
    displayName = text(coder.decodeObject(), "displayName");
}

// The new text is stored before sortNameChanged runs, so a sort name computed from there on
// already reflects it.
void CBOldLookupItem::setDisplayName(const QString& text)
{
    displayName = text;
    sortNameChanged();
}

QString CBOldLookupItem::sortName() const
{
    return displayName;
}

// The preference is read on each call, so a change of "showSortNames" shows at the next request
// without touching the records.
QString CBOldLookupItem::userName() const
{
    return CBUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("showSortNames")) ? sortName()
                                                                                             : displayName;
}

// The base is passed as a lambda, so its lookup runs only when this class's table lacks the key.
CBOldValue CBOldLookupItem::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldDatabaseObject::valueForKey(key); });
}

void CBOldLookupItem::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldDatabaseObject::setValueForKey(value, key); });
}

// "displayName" is written through its setter so that sortNameChanged is called; "useCount" takes
// no part in the sort name and is stored straight into the member. The two computed names are
// read-only, and a store to them is logged as refused.
const CBOldKeyTable<CBOldLookupItem>& CBOldLookupItem::keys()
{
    static const CBOldKeyTable<CBOldLookupItem> table =
        CBOldKeyTable<CBOldLookupItem>()
            .property<QString>("displayName", [](const CBOldLookupItem& v) { return v.displayName; },
                               [](CBOldLookupItem& v, QString text) { v.setDisplayName(text); })
            .readOnly<QString>("sortName", [](const CBOldLookupItem& v) { return v.sortName(); })
            .readOnly<QString>("userName", [](const CBOldLookupItem& v) { return v.userName(); })
            .field("useCount", &CBOldLookupItem::useCount);
    return table;
}

// Orders by sort name, ignoring case: negative when this value comes first, positive when the
// other does. A null other gives 0, the same answer as for equal names.
int CBOldLookupItem::compare(const CBOldLookupItem* other) const
{
    if (!other)
        return 0;
    return sortName().compare(other->sortName(), Qt::CaseInsensitive);
}

// Equality looks at the display name and the exact class, not at the sort name that compare uses.
// "Jazz" equals "jazz" within one class, but a person and a musician of the same name differ, and
// two values that compare as 0 need not be equal.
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

// The name "Beatles" with the article "The" gives "Beatles, The". Without a name the display name
// is used, even if an article is set.
QString CBOldSortableLookupItem::sortName() const
{
    if (name.isEmpty())
        return displayName;
    if (the.isEmpty())
        return name;
    // Both texts go into one arg call, so a "%2" inside the name is not taken for a placeholder.
    return QStringLiteral("%1, %2").arg(name, the);
}

void CBOldSortableLookupItem::setName(const QString& text)
{
    name = text;
    sortNameChanged();
}

void CBOldSortableLookupItem::setThe(const QString& text)
{
    the = text;
    sortNameChanged();
}

CBOldValue CBOldSortableLookupItem::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldLookupItem::valueForKey(key); });
}

void CBOldSortableLookupItem::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldLookupItem::setValueForKey(value, key); });
}

// Both keys use the setters, because either part changes the sort name.
const CBOldKeyTable<CBOldSortableLookupItem>& CBOldSortableLookupItem::keys()
{
    static const CBOldKeyTable<CBOldSortableLookupItem> table =
        CBOldKeyTable<CBOldSortableLookupItem>()
            .property<QString>("name", [](const CBOldSortableLookupItem& v) { return v.name; },
                               [](CBOldSortableLookupItem& v, QString text) { v.setName(text); })
            .property<QString>("the", [](const CBOldSortableLookupItem& v) { return v.the; },
                               [](CBOldSortableLookupItem& v, QString text) { v.setThe(text); });
    return table;
}

CBOldURLLookupItem::CBOldURLLookupItem() = default;

CBOldURLLookupItem::CBOldURLLookupItem(uint32_t oid, const QString& name)
    : CBOldSortableLookupItem(oid, name)
{
}

// The URL follows the sortable fields in the stream, so the base has to be decoded first.
void CBOldURLLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldSortableLookupItem::initWithCoder(coder);
    URL = text(coder.decodeObject(), "URL");
}

CBOldValue CBOldURLLookupItem::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldSortableLookupItem::valueForKey(key); });
}

void CBOldURLLookupItem::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldSortableLookupItem::setValueForKey(value, key); });
}

// A plain field is enough here: none of the sort names uses the URL, so nothing has to be told of
// a change.
const CBOldKeyTable<CBOldURLLookupItem>& CBOldURLLookupItem::keys()
{
    static const CBOldKeyTable<CBOldURLLookupItem> table =
        CBOldKeyTable<CBOldURLLookupItem>().field("URL", &CBOldURLLookupItem::URL);
    return table;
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

// With both parts, "Smith" and "John" give "Smith, John" and the article is left out. With only
// one of them, that part takes the article if there is one; with neither, the display name stands
// in.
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

void CBOldPersonLookupItem::setFirstName(const QString& text)
{
    firstName = text;
    sortNameChanged();
}

CBOldValue CBOldPersonLookupItem::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldURLLookupItem::valueForKey(key); });
}

void CBOldPersonLookupItem::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldURLLookupItem::setValueForKey(value, key); });
}

// The table holds just the key this class adds; "name", "the" and "URL" are found further down the
// chain.
const CBOldKeyTable<CBOldPersonLookupItem>& CBOldPersonLookupItem::keys()
{
    static const CBOldKeyTable<CBOldPersonLookupItem> table =
        CBOldKeyTable<CBOldPersonLookupItem>().property<QString>(
            "firstName", [](const CBOldPersonLookupItem& v) { return v.firstName; },
            [](CBOldPersonLookupItem& v, QString text) { v.setFirstName(text); });
    return table;
}

CBOldMusicianLookupItem::CBOldMusicianLookupItem() = default;

CBOldMusicianLookupItem::CBOldMusicianLookupItem(uint32_t oid, const QString& name)
    : CBOldPersonLookupItem(oid, name)
{
}

void CBOldMusicianLookupItem::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldPersonLookupItem::initWithCoder(coder);
    // Archives with a lower application version have no instrument object at this place. Decoding
    // one regardless would take the object that follows and shift everything read after it;
    // skipping it leaves the instrument null.
    if (coder.appVersion() >= CBOldVersions::kAppArchiveVersionDefaultInstrumentAdded)
        instrument = record<CBOldLookupItem>(coder.decodeObject(), "instrument", "a value");
}

CBOldValue CBOldMusicianLookupItem::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldPersonLookupItem::valueForKey(key); });
}

void CBOldMusicianLookupItem::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldPersonLookupItem::setValueForKey(value, key); });
}

// The field's conversion accepts a record only if it is a CBOldLookupItem or derived from it; nil
// clears the instrument, and a text is refused and logged, since no list is searched by name here.
const CBOldKeyTable<CBOldMusicianLookupItem>& CBOldMusicianLookupItem::keys()
{
    static const CBOldKeyTable<CBOldMusicianLookupItem> table =
        CBOldKeyTable<CBOldMusicianLookupItem>().field("instrument", &CBOldMusicianLookupItem::instrument);
    return table;
}
