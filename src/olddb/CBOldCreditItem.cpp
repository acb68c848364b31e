/*
 * Reads the credits of an album tree from the typed stream and answers, compares and copies them.
 * The base reader takes the role and the person and ends in the virtual setPerson, so a musician
 * credit can refuse the person or take over its default instrument before its own reader goes on
 * to the stored instrument. Persons and instruments are shared pointers, and equality compares
 * those pointers, not names.
 */
#include "olddb/CBOldCreditItem.h"

#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldNullValue.h"
#include "olddb/CBOldRecordReading.h"
#include "olddb/CBOldVersions.h"

#include "foundation/CBDebugger.h"

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldCreditItem);
CB_OLD_ARCHIVED_CLASS(CBOldCreditItemMusician);

CBOldCreditItem::CBOldCreditItem() = default;

CBOldCreditItem::CBOldCreditItem(uint32_t creditRole, std::shared_ptr<CBOldLookupItem> creditPerson)
    : role(creditRole), person(std::move(creditPerson))
{
}

CBOldCreditItem::~CBOldCreditItem() = default;

void CBOldCreditItem::initWithCoder(CBTypedStreamReader& coder)
{
    role = coder.decodeUInt32();
    const CBOldValue stored = coder.decodeObject();
    std::shared_ptr<CBOldLookupItem> value = record<CBOldLookupItem>(stored, "person", "a value");
    // Older files credit groups kept as sortable values; a credit names a person, so such a value
    // becomes one, and every later reference in the file answers the same new person.
    if (value && dynamic_cast<CBOldSortableLookupItem*>(value.get())
        && !dynamic_cast<CBOldPersonLookupItem*>(value.get())) {
        const auto& sortable = static_cast<const CBOldSortableLookupItem&>(*value);
        auto converted = std::make_shared<CBOldPersonLookupItem>(0, sortable.displayName);
        converted->name = sortable.name;
        // Registered under the stored value before the person is handed on. Without it, two
        // credits of the same group would each build their own person, and isEqualToCreditItem
        // would call them different.
        coder.replaceObject(stored, CBOldValue::record(converted));
        CBDebugLog(QStringLiteral("Converting %1 to person lookup item").arg(sortable.displayName));
        value = std::move(converted);
    }
    // Virtual call: a musician credit lands in its own override, which may set the person aside
    // instead of storing it.
    setPerson(std::move(value));
}

void CBOldCreditItem::setPerson(std::shared_ptr<CBOldLookupItem> newPerson)
{
    person = std::move(newPerson);
}

bool CBOldCreditItem::isEqualToCreditItem(const CBOldCreditItem& other) const
{
    // Compares pointers: two values with the same name are different persons, while two credits
    // without a person match if their roles do.
    return role == other.role && person == other.person;
}

bool CBOldCreditItem::isEqual(const CBOldCreditItem& other) const
{
    // The class test also keeps a plain credit of role 0 apart from a musician credit of the same
    // person.
    return className() == other.className() && isEqualToCreditItem(other);
}

std::shared_ptr<CBOldCreditItem> CBOldCreditItem::copy() const
{
    // The copy shares the person value with this credit rather than duplicating it, so isEqual
    // holds between the two.
    return std::make_shared<CBOldCreditItem>(role, person);
}

QString CBOldCreditItem::display() const
{
    return {};
}

void CBOldCreditItem::updateFromCredit(const CBOldCreditItem&) {}

void CBOldCreditItem::addMetaData(QVariantMap&) const {}

CBOldValue CBOldCreditItem::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldArchivable::valueForKey(key); });
}

void CBOldCreditItem::setValueForKey(const CBOldValue&, const QString&)
{
    CBDebugLog(QStringLiteral("do we ever end up here? Hope not..."));
}

void CBOldCreditItem::setValueForKeyPath(const CBOldValue&, const QString&)
{
    CBDebugLog(QStringLiteral("do we ever end up here? Hope not..."));
}

const CBOldKeyTable<CBOldCreditItem>& CBOldCreditItem::keys()
{
    static const CBOldKeyTable<CBOldCreditItem> table =
        CBOldKeyTable<CBOldCreditItem>()
            .field("role", &CBOldCreditItem::role)
            .field("person", &CBOldCreditItem::person)
            .readOnly<QString>("display", [](const CBOldCreditItem& credit) { return credit.display(); });
    return table;
}

CBOldCreditItemMusician::CBOldCreditItemMusician() = default;

CBOldCreditItemMusician::CBOldCreditItemMusician(std::shared_ptr<CBOldLookupItem> creditPerson,
                                                 std::shared_ptr<CBOldLookupItem> instrument)
    : CBOldCreditItem(Musician, nullptr), mInstrument(std::move(instrument))
{
    // Assigned directly, not through setPerson, which would refuse a person that is no musician
    // and replace the given instrument by the musician's default.
    person = std::move(creditPerson);
}

void CBOldCreditItemMusician::initWithCoder(CBTypedStreamReader& coder)
{
    // The base reader ends in setPerson below, which may fill mInstrument with the musician's
    // default. The instrument decoded next must come afterwards, since it overrides that default.
    CBOldCreditItem::initWithCoder(coder);
    const CBOldValue stored = coder.decodeObject();
    if (coder.appVersion() == 4) {
        // Version-4 instruments were of a class of their own: keep only their name.
        QString name;
        if (stored.isText())
            name = stored.toText();
        else if (auto value = record<CBOldLookupItem>(stored, "mInstrument", "a value"))
            name = value->displayName;
        // Nil or null means no instrument at all, not one with an empty name. Text such as "Piano"
        // becomes a new sortable value of that name, made separately for each credit.
        mInstrument = stored.isNil() || stored.isNull()
            ? nullptr
            : std::make_shared<CBOldSortableLookupItem>(0, name);
    } else {
        mInstrument = record<CBOldLookupItem>(stored, "mInstrument", "a value");
    }
}

void CBOldCreditItemMusician::setPerson(std::shared_ptr<CBOldLookupItem> newPerson)
{
    // The raw pointer stays valid after the move, because person then owns the same object. A null
    // argument fails the cast and takes the path below.
    if (auto* musician = dynamic_cast<CBOldMusicianLookupItem*>(newPerson.get())) {
        person = std::move(newPerson);
        mInstrument = musician->instrument;
        refusedPerson.reset();
        return;
    }
    // The person and instrument held so far stay as they are; only the refused value is recorded.
    refusedPerson = std::move(newPerson);
}

CBOldValue CBOldCreditItemMusician::valueForKey(const QString& key) const
{
    if (key == QLatin1String("mInstrument"))
        return CBOldKeyValue::toValue(mInstrument);
    return CBOldCreditItem::valueForKey(key);
}

bool CBOldCreditItemMusician::isEqual(const CBOldCreditItem& other) const
{
    // The base comparison must come first: it proves that both are of the same class, which makes
    // the static_cast valid.
    return CBOldCreditItem::isEqual(other)
        && static_cast<const CBOldCreditItemMusician&>(other).mInstrument == mInstrument;
}

std::shared_ptr<CBOldCreditItem> CBOldCreditItemMusician::copy() const
{
    auto made = std::make_shared<CBOldCreditItemMusician>(person, mInstrument);
    // The constructor sets the role to Musician (0), so a credit read with another role, say 3,
    // would lose it without this line. refusedPerson is not carried over.
    made->role = role;
    return made;
}

QString CBOldCreditItemMusician::display() const
{
    // Both names go into one arg call, so a person name that itself contains "%2" is not taken for
    // the instrument's place.
    return QStringLiteral("%1 (%2)").arg(CBOldNullValue::userNameOf(person.get()),
                                         CBOldNullValue::userNameOf(mInstrument.get()));
}
