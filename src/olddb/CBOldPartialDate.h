#pragma once

// A date of a previous-generation collection file whose month and day may be unknown; the year
// is a value of the "years" list. Read values are kept as stored; the setters keep the parts
// consistent.

#include "olddb/CBTypedStreamReader.h"

#include <memory>

class CBOldLookupItem;

class CBOldPartialDate : public CBOldArchivable
{
public:
    CBOldPartialDate();
    ~CBOldPartialDate() override;

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    // dateWithYear:andMonth:andDay:, through the setters.
    static std::shared_ptr<CBOldPartialDate> dateWithYear(std::shared_ptr<CBOldLookupItem> year, uint32_t month,
                                                          uint32_t day);
    // No year clears the month; a month outside 1-12 clears the day; the day is limited to the
    // month's length, and limited again when year or month change.
    void setYear(std::shared_ptr<CBOldLookupItem> newYear);
    void setMonth(uint32_t newMonth);
    void setDay(uint32_t newDay);

    // The year's display name; empty without a year.
    QString yearText() const;
    bool isEmpty() const;
    bool isExact() const;

    std::shared_ptr<CBOldLookupItem> year;
    uint32_t month = 0; // 1-12, 0 unknown
    uint32_t day = 0;   // 1-31, 0 unknown

private:
    void limitDay();
};
