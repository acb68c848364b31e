#include "olddb/CBOldLoanInfo.h"

#include "olddb/CBOldCollectible.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldRecordReading.h"

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldLoanInfo);

CBOldLoanInfo::CBOldLoanInfo() = default;

CBOldLoanInfo::CBOldLoanInfo(uint32_t oid) : CBOldDatabaseObject(oid) {}

void CBOldLoanInfo::initWithCoder(CBTypedStreamReader& coder)
{
    CBOldDatabaseObject::initWithCoder(coder);
    loanDate = date(coder.decodeObject(), "loanDate");
    dueDate = date(coder.decodeObject(), "dueDate");
    returnDate = date(coder.decodeObject(), "returnDate");
    loaner = record<CBOldLookupItem>(coder.decodeObject(), "loaner", "a value");
    // The lent album is usually still being read (it holds this loan).
    item = record<CBOldCollectible>(coder.decodeBackReference(), "item", "a collectible");
    notes = text(coder.decodeObject(), "notes");
}

bool CBOldLoanInfo::overdue(const QDateTime& now) const
{
    return dueDate.isValid() && now >= dueDate;
}

void CBOldLoanInfo::copyFromItem(const CBOldLoanInfo& other)
{
    database = other.database;
    loanDate = other.loanDate;
    dueDate = other.dueDate;
    returnDate = other.returnDate;
    notes = other.notes;
    loaner = other.loaner;
}
