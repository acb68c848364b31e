#pragma once

// A loan of a previous-generation collection file, current (no return date) or returned.

#include "olddb/CBOldDatabaseObject.h"

#include <QDateTime>
#include <QString>

#include <memory>

class CBOldCollectible;
class CBOldLookupItem;

class CBOldLoanInfo : public CBOldDatabaseObject
{
public:
    CBOldLoanInfo();
    explicit CBOldLoanInfo(uint32_t oid);

    void initWithCoder(CBTypedStreamReader& coder) override;
    QString className() const override;

    // The lent album, or null when nothing else holds it any more.
    std::shared_ptr<CBOldCollectible> lentItem() const { return item.lock(); }
    bool isReturned() const { return returnDate.isValid(); }
    // Whether `now` is not earlier than the due date.
    bool overdue(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // copyFromItem: the three dates, the notes, the loaner and the database.
    void copyFromItem(const CBOldLoanInfo& other);

    QDateTime loanDate;
    QDateTime dueDate;
    QDateTime returnDate; // invalid while the item is out
    std::shared_ptr<CBOldLookupItem> loaner;
    // A reference, not ownership: the album holds its loan.
    std::weak_ptr<CBOldCollectible> item;
    QString notes;
};
