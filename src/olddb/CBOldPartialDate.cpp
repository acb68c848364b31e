/*
 * Holds a year value, a month and a day, each possibly unknown, and turns them into a date or
 * display text. Reading stores the parts unchecked, while the setters, and what is built on them,
 * pass through limitDay(). The conversions therefore test the ranges themselves. Parts are to be
 * set in the order year, month, day, because the day is cleared as long as year or month is
 * missing.
 */
#include "olddb/CBOldPartialDate.h"

#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldRecordReading.h"

#include <QDate>
#include <QLocale>

CB_OLD_ARCHIVED_CLASS(CBOldPartialDate);

CBOldPartialDate::CBOldPartialDate() = default;
CBOldPartialDate::~CBOldPartialDate() = default;

void CBOldPartialDate::initWithCoder(CBTypedStreamReader& coder)
{
    // Kept as stored: the conversion checks each part itself.
    year = CBOldRecordReading::record<CBOldLookupItem>(coder.decodeObject(), "year", "a value");
    // Month and day have the same type in the stream, so swapping these two reads would raise no
    // error and only exchange the values.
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
    // A month such as 13 stays stored and only the day is cleared; validateMonth() is the check to
    // ask beforehand.
    if (month < 1 || month > 12)
        day = 0;
    limitDay();
}

void CBOldPartialDate::setDay(uint32_t newDay)
{
    day = newDay;
    limitDay();
}

// Built through the setters, so a 31 April kept from a file becomes 30 April in the copy.
std::shared_ptr<CBOldPartialDate> CBOldPartialDate::copy() const
{
    return dateWithYear(year, month, day);
}

QDateTime CBOldPartialDate::fullDate() const
{
    bool numeric = false;
    // Without a year the text is empty, which toInt() refuses, so the result is an invalid date.
    const int y = yearText().toInt(&numeric);
    if (!numeric)
        return {};
    const QDate date(y, month == 0 ? 1 : int(month), day == 0 ? 1 : int(day));
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

bool CBOldPartialDate::isValid() const
{
    const QDate date = fullDate().date();
    // QDate refuses what the old calendar would have rolled over (30 February is 2 March there),
    // so a date made of the parts has the same parts exactly when it exists.
    return date.isValid() && date.month() == (month == 0 ? 1 : int(month)) && date.day() == (day == 0 ? 1 : int(day));
}

QString CBOldPartialDate::displayString() const
{
    if (isEmpty())
        return {};
    // isExact() allows days up to 31 in each month, so a stored 30 February comes in here and
    // shows as invalid instead of falling through to month and year.
    if (isExact())
        return isValid() ? QLocale().toString(fullDate().date(), QLocale::ShortFormat) : QStringLiteral("[Invalid]");
    // A read month outside 1 to 12 has no name: the year alone.
    if (month >= 1 && month <= 12)
        return QStringLiteral("%1 %2").arg(QLocale().monthName(int(month)), yearText());
    return yearText();
}

QString CBOldPartialDate::validateMonth(uint32_t newMonth) const
{
    // Month 0 passes both tests, so a month can be cleared even without a year.
    if (newMonth >= 13)
        return QStringLiteral("Month must be in range 1 to 12");
    if (newMonth > 0 && !year)
        return QStringLiteral("Please set the year first");
    return {};
}

CBOldValue CBOldPartialDate::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldArchivable::valueForKey(key); });
}

void CBOldPartialDate::setValueForKey(const CBOldValue& value, const QString& key)
{
    keys().set(*this, value, key, [&] { CBOldArchivable::setValueForKey(value, key); });
}

const CBOldKeyTable<CBOldPartialDate>& CBOldPartialDate::keys()
{
    using D = CBOldPartialDate;
    using Year = std::shared_ptr<CBOldLookupItem>;
    static const CBOldKeyTable<D> table =
        CBOldKeyTable<D>()
            .property<Year>("year", [](const D& d) { return d.year; }, [](D& d, Year y) { d.setYear(std::move(y)); })
            .property<uint32_t>("month", [](const D& d) { return d.month; }, [](D& d, uint32_t m) { d.setMonth(m); })
            .property<uint32_t>("day", [](const D& d) { return d.day; }, [](D& d, uint32_t v) { d.setDay(v); })
            .readOnly<QString>("displayString", [](const D& d) { return d.displayString(); });
    return table;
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

// The limit stays 0 without a year or a month from 1 to 12, which clears the day. Day 31 becomes
// 30 in April and 28 in February 2005.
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
            // Outside February the length does not depend on the year, so any valid year serves
            // here.
            last = uint32_t(QDate(2001, int(month), 1).daysInMonth());
        }
    }
    if (day > last)
        day = last;
}
