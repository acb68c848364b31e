#include "olddb/CBOldPartialDate.h"

#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldRecordReading.h"

#include <QDate>

CB_OLD_ARCHIVED_CLASS(CBOldPartialDate);

CBOldPartialDate::CBOldPartialDate() = default;
CBOldPartialDate::~CBOldPartialDate() = default;

void CBOldPartialDate::initWithCoder(CBTypedStreamReader& coder)
{
    // Kept as stored: the conversion checks each part itself.
    year = CBOldRecordReading::record<CBOldLookupItem>(coder.decodeObject(), "year", "a value");
    month = coder.decodeUInt32();
    day = coder.decodeUInt32();
}

std::shared_ptr<CBOldPartialDate> CBOldPartialDate::dateWithYear(std::shared_ptr<CBOldLookupItem> year,
                                                                 uint32_t month, uint32_t day)
{
    auto date = std::make_shared<CBOldPartialDate>();
    date->setYear(std::move(year));
    date->setMonth(month);
    date->setDay(day);
    return date;
}

void CBOldPartialDate::setYear(std::shared_ptr<CBOldLookupItem> newYear)
{
    year = std::move(newYear);
    if (!year)
        month = 0;
    limitDay();
}

void CBOldPartialDate::setMonth(uint32_t newMonth)
{
    month = newMonth;
    if (month < 1 || month > 12)
        day = 0;
    limitDay();
}

void CBOldPartialDate::setDay(uint32_t newDay)
{
    day = newDay;
    limitDay();
}

QString CBOldPartialDate::yearText() const
{
    return year ? year->displayName : QString();
}

bool CBOldPartialDate::isEmpty() const
{
    return !year && month == 0 && day == 0;
}

bool CBOldPartialDate::isExact() const
{
    return year && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void CBOldPartialDate::limitDay()
{
    uint32_t last = 0;
    if (year && month >= 1 && month <= 12) {
        if (month == 2) {
            bool numeric = false;
            const int y = yearText().toInt(&numeric);
            // A year that is no number keeps 29 February.
            last = !numeric || QDate::isLeapYear(y) ? 29 : 28;
        } else {
            last = uint32_t(QDate(2001, int(month), 1).daysInMonth());
        }
    }
    if (day > last)
        day = last;
}
