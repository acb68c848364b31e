/*
 * Derives from a loan's stored dates, texts and relations the strings and flags that lists,
 * sorting and XML output use, and closes the loan when the item comes back. The values are worked
 * out on request, except the loaner's name, which is held in m_loanerString: loadTransients or the
 * setter has to run before loanDescription can give a name. Two XML writers share the title and
 * notes helpers but differ in date order and in how they treat an empty title. The registration at
 * the end makes the values readable by key and returnLoan callable by name.
 */
#include "foundation/CBLoan.h"

#include "foundation/CBCollectible.h"
#include "foundation/EscapedStrings.h"
#include "foundation/CBLoaner.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The long date of the user's locale without the weekday.
QString longDate(const QDateTime& date)
{
    if (!date.isValid())
        return QStringLiteral("");
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // Four d's stand for the weekday name, so a day number ("d" or "dd") is not matched. The first
    // alternative drops the separator after a leading weekday: "dddd, MMMM d, yyyy" becomes "MMMM
    // d, yyyy". The second drops the one before a trailing weekday: "d MMMM yyyy, dddd" becomes "d
    // MMMM yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    format.remove(weekday);
    // The conversion to local time has to precede date(): 23:30 UTC on 31 March is already 1 April
    // in UTC+2.
    return QLocale().toString(date.toLocalTime().date(), format.trimmed());
}

QString sortDate(const QDateTime& date)
{
    // Year, month and day at fixed width make text order equal date order: "2024-02-09" sorts
    // before "2024-10-01", and the "" of an unset date before both.
    return date.isValid() ? date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("");
}

void titleElement(QString& xml, const QString& title, bool always)
{
    // With `always` set, an empty title still produces an empty title element, without a
    // displayname inside.
    if (title.isEmpty() && !always)
        return;
    xml += QStringLiteral("<title>");
    if (!title.isEmpty())
        xml += QStringLiteral("<displayname>%1</displayname>").arg(EscapedStrings::elementTextAsTyped(title));
    xml += QStringLiteral("</title>");
}

void notesElement(QString& xml, const QString& note)
{
    if (!note.isEmpty())
        xml += QStringLiteral("<loannotes>%1</loannotes>").arg(EscapedStrings::cdataAsTyped(note));
}

} // namespace

void CBLoan::loadTransients()
{
    const CBLoaner* loaner = Loaner();
    // A copy of the name, so renaming the loaner or setting another one does not show in
    // m_loanerString until this runs again or the setter is called.
    m_loanerString = loaner ? loaner->DisplayName() : QString();
    CBItem::loadTransients();
}

void CBLoan::unloadTransients()
{
    m_loanerString.clear();
    CBItem::unloadTransients();
}

QStringList CBLoan::keyPathsNeedsObserving() const
{
    return {QStringLiteral("loanerString")};
}

CBLoan* CBLoan::duplicate(CBLoan* source, CBManagedObjectContext* context)
{
    // The cast also turns a null result of the base copy into the early return below.
    auto* copy = dynamic_cast<CBLoan*>(CBItem::duplicate(source, context));
    if (!copy)
        return nullptr;
    // The loaner is linked before loadTransients, which reads the name through that relation.
    copy->setLoaner(source->Loaner());
    copy->loadTransients();
    return copy;
}

namespace {

// Asked by selector: the base's getBarcode raises. An item whose class does not answer it, or
// answers nil, has no barcode; a list of loans must not end the program.
QString barcodeOf(CBCollectible* item)
{
    static const QString selector = QStringLiteral("getBarcode");
    if (!item->respondsToSelector(selector))
        return QStringLiteral("");
    const QString barcode = item->performSelector(selector).toString();
    return barcode.isNull() ? QStringLiteral("") : barcode;
}

} // namespace

QString CBLoan::collectibleBarcode() const
{
    // The loan in progress is asked first. Once an item is found its answer is final, even "": the
    // history link is followed only when CollectibleLast is null.
    if (CBCollectible* item = CollectibleLast())
        return barcodeOf(item);
    if (CBCollectible* item = CollectibleHistory())
        return barcodeOf(item);
    return QStringLiteral("");
}

QString CBLoan::loanDescription() const
{
    // The held name decides: without it the result is "" even if the loaner has an e-mail address.
    // The address itself is read from the loaner at each call.
    if (m_loanerString.isEmpty())
        return QStringLiteral("");
    const CBLoaner* loaner = Loaner();
    if (loaner && !loaner->Email().isEmpty())
        return QStringLiteral("%1 (%2)").arg(m_loanerString, loaner->Email());
    return m_loanerString;
}

QString CBLoan::loanDateString() const { return longDate(LoanDate()); }
QString CBLoan::dueDateString() const { return longDate(DueDate()); }
QString CBLoan::returnDateString() const { return longDate(ReturnDate()); }
QString CBLoan::loanDateSortString() const { return sortDate(LoanDate()); }
QString CBLoan::dueDateSortString() const { return sortDate(DueDate()); }
QString CBLoan::returnDateSortString() const { return sortDate(ReturnDate()); }

void CBLoan::returnLoan()
{
    returnLoan(QDateTime::currentDateTime());
}

void CBLoan::returnLoan(const QDateTime& now)
{
    // A second call overwrites the earlier return date. A loan that is no longer its item's last
    // loan gets the date and nothing else changes.
    setReturnDate(now);
    if (CBCollectible* item = CollectibleLast())
        item->setLastLoan(nullptr);
}

bool CBLoan::isOverdue() const
{
    return isOverdue(QDateTime::currentDateTime());
}

bool CBLoan::isOverdue(const QDateTime& now) const
{
    const QDateTime due = DueDate();
    // The comparison is strict and includes the time of day: a loan due at 12:00 is not overdue at
    // 12:00 exactly, but is a minute later. Without a due date the answer is false.
    return due.isValid() && now > due;
}

bool CBLoan::isReturned() const
{
    return ReturnDate().isValid();
}

QString CBLoan::toXML(const QString& elementName) const
{
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    titleElement(xml, Title(), false);
    if (const CBLoaner* loaner = Loaner())
        xml += loaner->toXML(QStringLiteral("loanedto"));
    CBItem::exportDateToXMLString(xml, LoanDate(), QStringLiteral("loandate"));
    CBItem::exportDateToXMLString(xml, ReturnDate(), QStringLiteral("returndate"));
    CBItem::exportDateToXMLString(xml, DueDate(), QStringLiteral("duedate"));
    notesElement(xml, Note());
    // Judged against the clock at the moment of writing, so the same loan can give "No" today and
    // "Yes" tomorrow.
    xml += QStringLiteral("<overdue>%1</overdue>").arg(isOverdue() ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBLoan::exportXMLToString(QString& exportString) const
{
    exportString += QStringLiteral("<loan>");
    titleElement(exportString, Title(), true);
    // The qualified call is needed because CBLoaner's one-argument exportXMLToString hides the
    // person's version. It writes the person under "loanedto", without the address and e-mail
    // address that CBLoaner's own export adds.
    if (const CBLoaner* loaner = Loaner())
        loaner->CBPerson::exportXMLToString(exportString, QStringLiteral("loanedto"));
    CBItem::exportDateToXMLString(exportString, LoanDate(), QStringLiteral("loandate"));
    CBItem::exportDateToXMLString(exportString, DueDate(), QStringLiteral("duedate"));
    CBItem::exportDateToXMLString(exportString, ReturnDate(), QStringLiteral("returndate"));
    notesElement(exportString, Note());
    exportString += QStringLiteral("</loan>");
}

QDateTime CBLoan::dateFromParts(const QString& year, const QString& month, const QString& day)
{
    // Null means the part is missing. An empty text passes this test but fails in toInt below,
    // with the same invalid result.
    if (year.isNull() || month.isNull() || day.isNull())
        return {};
    // Built from the calendar parts in local time: noon UTC converted to local time falls on the
    // next day in zones east of UTC+11.
    bool yearOk = false, monthOk = false, dayOk = false;
    // QDate checks the calendar too: 2023, 2, 30 parses as three numbers but is no valid date.
    const QDate date(year.trimmed().toInt(&yearOk), month.trimmed().toInt(&monthOk), day.trimmed().toInt(&dayOk));
    if (!yearOk || !monthOk || !dayOk || !date.isValid())
        return {};
    return QDateTime(date, QTime(12, 0));
}

CB_REGISTER_CLASS(CBLoan, CBItem)
{
    cls.addKey(QStringLiteral("loanerString"), &CBLoan::loanerString, &CBLoan::setLoanerString);
    cls.addKey(QStringLiteral("collectibleBarcode"), &CBLoan::collectibleBarcode);
    cls.addKey(QStringLiteral("loanDescription"), &CBLoan::loanDescription);
    cls.addKey(QStringLiteral("loanDateString"), &CBLoan::loanDateString);
    cls.addKey(QStringLiteral("dueDateString"), &CBLoan::dueDateString);
    cls.addKey(QStringLiteral("returnDateString"), &CBLoan::returnDateString);
    cls.addKey(QStringLiteral("loanDateSortString"), &CBLoan::loanDateSortString);
    cls.addKey(QStringLiteral("dueDateSortString"), &CBLoan::dueDateSortString);
    cls.addKey(QStringLiteral("returnDateSortString"), &CBLoan::returnDateSortString);
    // isOverdue and returnLoan are overloaded, so the casts select the versions that take no
    // argument; a bare member pointer would be ambiguous here.
    cls.addKey(QStringLiteral("isOverdue"), static_cast<bool (CBLoan::*)() const>(&CBLoan::isOverdue));
    cls.addKey(QStringLiteral("isReturned"), &CBLoan::isReturned);
    cls.addOperation(QStringLiteral("returnLoan"), static_cast<void (CBLoan::*)()>(&CBLoan::returnLoan));
}
