#pragma once

// A loan of a previous-generation collection file, current (no return date) or returned.

#include "olddb/CBOldDatabaseObject.h"

#include <QDateTime>
#include <QString>

#include <memory>

class CBOldCollectible;
class CBOldLookupItem;
template<typename C>
class CBOldKeyTable;

class CBOldLoanInfo : public CBOldDatabaseObject
{
public:
    CBOldLoanInfo();
    explicit CBOldLoanInfo(uint32_t oid);

    // How a loan's dates are shown (a strftime-like format: "Dec 17, 2026").
    static constexpr const char* kDateDisplayFormat = "%b %d, %Y";

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;
    CBOldValue valueForKey(const QString& key) const override;
    // The old program's editing entry: logs "Set <value> for <key>". For "loaner" a text names the
    // loaner: the value of that name in the "loaners" list of the lent item's root, found or made;
    // an empty text is no loaner. Then the value is stored under the key.
    void setValueForKey(const CBOldValue& value, const QString& key) override;

    // Each stores the date, shown from then on in kDateDisplayFormat.
    void setLoanDate(const QDateTime& date) { loanDate = date; }
    void setDueDate(const QDateTime& date) { dueDate = date; }
    void setReturnDate(const QDateTime& date) { returnDate = date; }
    void setLoaner(std::shared_ptr<CBOldLookupItem> value) { loaner = std::move(value); }
    void setNotes(const QString& text) { notes = text; }
    void setItem(const std::shared_ptr<CBOldCollectible>& lent) { item = lent; }
    // A date of the loan as shown: kDateDisplayFormat in the user's month names, local time;
    // empty for no date. (The reader passes over the format a file stores with a date.)
    static QString displayDate(const QDateTime& date);

    // The lent album, or null when nothing else holds it any more.
    std::shared_ptr<CBOldCollectible> lentItem() const { return item.lock(); }
    bool isReturned() const { return returnDate.isValid(); }
    // Whether `now` is not earlier than the due date.
    bool overdue(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // copyFromItem: the three dates, the notes, the loaner and the database.
    void copyFromItem(const CBOldLoanInfo& other);
    // A new loan record with the next ID, made through copyFromItem (the lent item is not copied).
    std::shared_ptr<CBOldLoanInfo> copy() const;

    QDateTime loanDate;
    QDateTime dueDate;
    QDateTime returnDate; // invalid while the item is out
    std::shared_ptr<CBOldLookupItem> loaner;
    // A reference, not ownership: the album holds its loan.
    std::weak_ptr<CBOldCollectible> item;
    QString notes;

private:
    static const CBOldKeyTable<CBOldLoanInfo>& keys();
};
