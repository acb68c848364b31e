#pragma once

// One lending of a collectible: the loan in progress is both the item's LastLoan and one of its
// LoanHistory.

#include "foundation/CBItem.h"

#include <QDateTime>

CB_STORED_DECLARE(CBCollectible)
CB_STORED_DECLARE(CBLoaner)
CB_STORED_DECLARE(CBLoan)

class CBLoan : public CBItem
{
    CB_OBJECT(CBLoan)
public:
    CB_STRING_ATTRIBUTE(Title)
    CB_STRING_ATTRIBUTE(Note)
    CB_DATE_ATTRIBUTE(LoanDate)
    CB_DATE_ATTRIBUTE(DueDate)
    CB_DATE_ATTRIBUTE(ReturnDate)
    CB_TO_ONE(CBLoaner, Loaner)
    CB_TO_ONE(CBCollectible, CollectibleLast)
    CB_TO_ONE(CBCollectible, CollectibleHistory)

    // The loaner's display name, kept in step with Loaner by the transient records.
    const QString& loanerString() const { return m_loanerString; }
    void setLoanerString(const QString& name) { m_loanerString = name; }
    void loadTransients() override;
    void unloadTransients() override;
    QStringList keyPathsNeedsObserving() const override;

    // The item copy (new number), the same loaner.
    static CBLoan* duplicate(CBLoan* source, CBManagedObjectContext* context);

    // The barcode of the item lent (in progress, else history), asked by the selector
    // "getBarcode"; "" without one, also when the item's class does not answer it.
    QString collectibleBarcode() const;
    // "name (e-mail)", the name alone, or "" without a loaner name.
    QString loanDescription() const;
    // Long date of the user's locale without time; "" when unset.
    QString loanDateString() const;
    QString dueDateString() const;
    QString returnDateString() const;
    // "yyyy-MM-dd" in local time; "" when unset.
    QString loanDateSortString() const;
    QString dueDateSortString() const;
    QString returnDateSortString() const;

    // Now becomes the return date; the loan leaves its item's LastLoan and stays in the history.
    void returnLoan();
    // The same at `now`, for a caller with a clock of its own.
    void returnLoan(const QDateTime& now);
    // Due date set and passed; a loan returned late stays overdue.
    bool isOverdue() const;
    bool isOverdue(const QDateTime& now) const;
    bool isReturned() const;

    // The loan element of the details document (dates in loan, return, due order; overdue flag).
    QString toXML(const QString& elementName) const override;
    // The loan element of the collection file (loan, due, return order; no overdue flag).
    void exportXMLToString(QString& exportString) const;

    // Noon local time of that calendar day, from the texts of a date element's year, month and
    // day; invalid when a part is missing or the date does not exist.
    static QDateTime dateFromParts(const QString& year, const QString& month, const QString& day);

private:
    QString m_loanerString;
};
