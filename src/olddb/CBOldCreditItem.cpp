#include "olddb/CBOldCreditItem.h"

#include "olddb/CBOldLookupItem.h"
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
        coder.replaceObject(stored, CBOldValue::record(converted));
        CBDebugLog(QStringLiteral("Converting %1 to person lookup item").arg(sortable.displayName));
        value = std::move(converted);
    }
    setPerson(std::move(value));
}

void CBOldCreditItem::setPerson(std::shared_ptr<CBOldLookupItem> newPerson)
{
    person = std::move(newPerson);
}

bool CBOldCreditItem::isEqualToCreditItem(const CBOldCreditItem& other) const
{
    return role == other.role && person == other.person;
}

CBOldCreditItemMusician::CBOldCreditItemMusician() = default;

CBOldCreditItemMusician::CBOldCreditItemMusician(std::shared_ptr<CBOldLookupItem> creditPerson,
                                                 std::shared_ptr<CBOldLookupItem> instrument)
    : CBOldCreditItem(Musician, nullptr), mInstrument(std::move(instrument))
{
    person = std::move(creditPerson);
}

void CBOldCreditItemMusician::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldCreditItem::initWithCoder(coder);
    const CBOldValue stored = coder.decodeObject();
    if (coder.appVersion() == 4) {
        // Version-4 instruments were of a class of their own: keep only their name.
        QString name;
        if (stored.isText())
            name = stored.toText();
        else if (auto value = record<CBOldLookupItem>(stored, "mInstrument", "a value"))
            name = value->displayName;
        mInstrument = stored.isNil() || stored.isNull()
            ? nullptr
            : std::make_shared<CBOldSortableLookupItem>(0, name);
    } else {
        mInstrument = record<CBOldLookupItem>(stored, "mInstrument", "a value");
    }
}

void CBOldCreditItemMusician::setPerson(std::shared_ptr<CBOldLookupItem> newPerson)
{
    if (auto* musician = dynamic_cast<CBOldMusicianLookupItem*>(newPerson.get())) {
        person = std::move(newPerson);
        mInstrument = musician->instrument;
        refusedPerson.reset();
        return;
    }
    refusedPerson = std::move(newPerson);
}
