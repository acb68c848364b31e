#pragma once

// A date of a previous-generation collection file whose month and day may be unknown; the year
// is a value of the "years" list. Read values are kept as stored; the setters keep the parts
// consistent.

#include "olddb/CBTypedStreamReader.h"

#include <QDateTime>

#include <memory>

class CBOldLookupItem;
template<typename C>
class CBOldKeyTable;

class CBOldPartialDate : public CBOldArchivable
{
public:
    CBOldPartialDate();
    ~CBOldPartialDate() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    // Through the setters, so the parts stay consistent.
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    // dateWithYear:andMonth:andDay:, through the setters.
    static std::shared_ptr<CBOldPartialDate> dateWithYear(std::shared_ptr<CBOldLookupItem> year, uint32_t month,
                                                          uint32_t day);
    // No year clears the month; a month outside 1-12 clears the day; the day is limited to the
    // month's length, and limited again when year or month change.
    void setYear(std::shared_ptr<CBOldLookupItem> newYear);
    void setMonth(uint32_t newMonth);
    void setDay(uint32_t newDay);

    // A new date of the same parts, sharing the year value.
    std::shared_ptr<CBOldPartialDate> copy() const;

    // The year's display name; empty without a year.
    QString yearText() const;
    bool isEmpty() const;
    bool isExact() const;
    // Midnight, local time, of the year, the month (or January) and the day (or the 1st); invalid
    // when the year is no number or the parts name no calendar date.
    QDateTime fullDate() const;
    // Whether fullDate() is the date of the parts it was made of (30 February is not).
    bool isValid() const;
    // Empty when empty; an exact date in the user's short date format, "[Invalid]" when it is no
    // calendar date; else the user's name of the month, a space and the year, or the year alone.
    QString displayString() const;
    // Empty when `newMonth` may be set, else why not: "Month must be in range 1 to 12", or
    // "Please set the year first" for a month without a year.
    QString validateMonth(uint32_t newMonth) const;

    std::shared_ptr<CBOldLookupItem> year;
    uint32_t month = 0; // 1-12, 0 unknown
    uint32_t day = 0;   // 1-31, 0 unknown

private:
    void limitDay();
    static const CBOldKeyTable<CBOldPartialDate>& keys();
};
