/*
 * Reads a loan from the typed stream, shows its dates, and lets its fields be read and changed by
 * key. Key access runs through one static table; a key it lacks goes on to CBOldDatabaseObject.
 * The one key with special treatment is "loaner": setValueForKey turns a text into a lookup record
 * with the help of CBOldListManager before the table stores it. That needs the lent item to be
 * alive and attached to a database, since the loaners list is reached through it.
 */
#include "olddb/CBOldLoanInfo.h"

#include "olddb/CBOldCollectible.h"
#include "olddb/CBOldDatabase.h"
#include "olddb/CBOldKeyValue.h"
#include "olddb/CBOldListManager.h"
#include "olddb/CBOldLookupItem.h"
#include "olddb/CBOldRecordReading.h"

#include "foundation/CBDebugger.h"

#include <QLocale>

using namespace CBOldRecordReading;

CB_OLD_ARCHIVED_CLASS(CBOldLoanInfo);

CBOldLoanInfo::CBOldLoanInfo() = default;

CBOldLoanInfo::CBOldLoanInfo(uint32_t oid) : CBOldDatabaseObject(oid) {}

// The base class's part comes first in the stream, then the fields in the order below; moving one
// call would give the later fields the wrong objects.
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

// Without a due date a loan is never overdue. The due moment itself counts: due at 12:00, it is
// overdue at exactly 12:00.
bool CBOldLoanInfo::overdue(const QDateTime& now) const
{
    return dueDate.isValid() && now >= dueDate;
}

// The loaner is shared, not duplicated: both loans point to the same lookup record afterwards.
void CBOldLoanInfo::copyFromItem(const CBOldLoanInfo& other)
{
    database = other.database;
    loanDate = other.loanDate;
    dueDate = other.dueDate;
    returnDate = other.returnDate;
    notes = other.notes;
    loaner = other.loaner;
}

std::shared_ptr<CBOldLoanInfo> CBOldLoanInfo::copy() const
{
    auto made = std::make_shared<CBOldLoanInfo>(0);
    made->copyFromItem(*this);
    return made;
}

// Walks the format and replaces each specifier: with English month names, 5 March 2026 becomes
// "Mar 05, 2026".
QString CBOldLoanInfo::displayDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // Converted to local time before the day is taken, because a late UTC evening can already be
    // the next day locally.
    const QDate local = date.toLocalTime().date();
    const QString format = QString::fromLatin1(kDateDisplayFormat);
    QString shown;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A '%' at the very end has no specifier after it and is copied like ordinary text, which
        // also keeps the ++i below within the string.
        if (format.at(i) != QLatin1Char('%') || i + 1 == format.size()) {
            shown.append(format.at(i));
            continue;
        }
        switch (format.at(++i).unicode()) {
        case 'b':
            shown.append(QLocale().monthName(local.month(), QLocale::ShortFormat));
            break;
        case 'd':
            shown.append(QStringLiteral("%1").arg(local.day(), 2, 10, QLatin1Char('0')));
            break;
        case 'Y':
            shown.append(QString::number(local.year()));
            break;
        default:
            // An unknown specifier stays visible, percent sign included.
            shown.append(QLatin1Char('%')).append(format.at(i));
            break;
        }
    }
    return shown;
}

CBOldValue CBOldLoanInfo::valueForKey(const QString& key) const
{
    return keys().get(*this, key, [&] { return CBOldDatabaseObject::valueForKey(key); });
}

void CBOldLoanInfo::setValueForKey(const CBOldValue& value, const QString& key)
{
    CBDebugLog(QStringLiteral("Set %1 for %2").arg(CBOldKeyValue::description(value), key));
    CBOldValue stored = value;
    // Only a text is translated; a record or nil for "loaner" goes to the table unchanged.
    if (key == QLatin1String("loaner") && value.isText()) {
        if (value.toText().isEmpty()) {
            // Nil makes the table's conversion clear the loaner, where a text would be refused as
            // no record.
            stored = CBOldValue();
        } else {
            // A fresh copy() has no lent item, so naming its loaner by text raises here until
            // setItem has been called.
            const std::shared_ptr<CBOldCollectible> lent = lentItem();
            CBOldDatabase* root = lent ? lent->database : nullptr;
            if (!root)
                CBRaise(QStringLiteral("NSInternalInconsistencyException"),
                        QStringLiteral("no list for name loaners in database (null)"));
            // The registry's list of loaners: the list the file keeps its loaners in.
            stored = CBOldValue::record(
                CBOldListManager::listManager().itemWithName(value.toText(), QStringLiteral("loaners"), *root));
        }
    }
    keys().set(*this, stored, key, [&] { CBOldDatabaseObject::setValueForKey(stored, key); });
}

const CBOldKeyTable<CBOldLoanInfo>& CBOldLoanInfo::keys()
{
    using L = CBOldLoanInfo;
    using Value = std::shared_ptr<CBOldLookupItem>;
    using Item = std::shared_ptr<CBOldCollectible>;
    // Built once, on first use. Writes go through the setters, "item" is read through lentItem()
    // because the member is a weak reference, and storing to "overdue" is refused and logged.
    static const CBOldKeyTable<L> table =
        CBOldKeyTable<L>()
            .property<QDateTime>("loanDate", [](const L& l) { return l.loanDate; },
                                 [](L& l, QDateTime d) { l.setLoanDate(d); })
            .property<QDateTime>("dueDate", [](const L& l) { return l.dueDate; },
                                 [](L& l, QDateTime d) { l.setDueDate(d); })
            .property<QDateTime>("returnDate", [](const L& l) { return l.returnDate; },
                                 [](L& l, QDateTime d) { l.setReturnDate(d); })
            .property<Value>("loaner", [](const L& l) { return l.loaner; },
                             [](L& l, Value v) { l.setLoaner(std::move(v)); })
            .property<Item>("item", [](const L& l) { return l.lentItem(); }, [](L& l, Item i) { l.setItem(i); })
            .property<QString>("notes", [](const L& l) { return l.notes; }, [](L& l, QString n) { l.setNotes(n); })
            .readOnly<bool>("overdue", [](const L& l) { return l.overdue(); });
    return table;
}
