/*
 * Turns what a key path answers into grouping values for folders: split into members, told apart
 * by identity and put in order. members() and isList() settle what counts as several values.
 * DistinctList gathers values and remembers what it has seen, objects by address and plain values
 * by identityKey. sortValues works out the keys first, sorts positions by them, and can hand the
 * keys to its caller or share them between calls through a SortKeys.
 */
#include "foundation/CBFolderValues.h"

#include "foundation/CBItem.h"
#include "foundation/CBString.h"
#include "foundation/CBUserDefinedLookupItem.h"
#include "store/CBManagedObject.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace CBFolderValues {

namespace {

bool isList(const QVariant& value)
{
    // Only these two types count as lists; a value of another container type is handled as one
    // single value.
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

} // namespace

QVariantList members(const QVariant& value)
{
    if (CBIsNil(value))
        return {};
    if (isList(value))
        return value.toList();
    return {value};
}

QList<CBManagedObject*> objects(const QVariant& value)
{
    // Members that are not stored objects are skipped, while an object that occurs twice is kept
    // twice.
    QList<CBManagedObject*> found;
    for (const QVariant& member : members(value))
        if (auto* object = CBCast<CBManagedObject>(member))
            found.append(object);
    return found;
}

bool isEmptyValue(const QVariant& value)
{
    if (CBIsNil(value))
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (isList(value))
        return value.toList().isEmpty();
    return false;
}

QString identityKey(const QVariant& value)
{
    if (CBIsObjectVariant(value))
        return QStringLiteral("@%1").arg(quintptr(CBObjectFromVariant(value)), 0, 16);
    // The type id keeps equal texts apart: the integer 7 gives "2:7", the text "7" gives "10:7".
    return QString::number(value.typeId()) + u':' + value.toString();
}

QVariantList ownUserFieldEntries(CBManagedObject* item, const QString& key)
{
    // Only a CBItem can be asked for its own entries by meta key; other objects go through the
    // ordinary key lookup.
    auto* stored = dynamic_cast<CBItem*>(item);
    if (!stored)
        return members(CBValueForKey(CBVariant(item), key));
    QString metaKey = key;
    metaKey.remove(QStringLiteral("UDFItemsxUDFx"));
    return CBVariantList(stored->userLookupItemsForMetaKey(metaKey));
}

bool isDigitsOnly(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

void DistinctList::add(const QVariant& value)
{
    if (isEmptyValue(value))
        return;
    if (CBIsObjectVariant(value)) {
        const CBObject* object = CBObjectFromVariant(value);
        if (!object || m_objects.contains(object))
            return;
        m_objects.insert(object);
    } else {
        const QString key = identityKey(value);
        if (m_plain.contains(key))
            return;
        m_plain.insert(key);
    }
    m_list.append(value);
}

void DistinctList::addMembers(const QVariant& value)
{
    // Opens one level only: a list inside the list reaches add() as a single value.
    if (isList(value)) {
        for (const QVariant& member : value.toList())
            add(member);
    } else {
        add(value);
    }
}

void sortValues(QVariantList& values, const QString& sortKeyPath, std::vector<std::optional<QString>>* keys, SortKeys* known)
{
    if (keys)
        keys->clear();
    // A single value needs no sorting, but its key must still be worked out when the caller wants
    // keys.
    if (values.isEmpty() || (values.size() < 2 && !keys))
        return;
    // Each value's key worked out once, as text (alphaNumericCompare: compares texts); nil first.
    struct Entry
    {
        QVariant value;
        bool nil = false;
        QString key;
        mutable std::optional<qint64> uniqueID;
        qint64 id() const
        {
            // Read at the first tie and kept, since the sort may compare the same entry many
            // times; a value that is no CBItem counts as 0.
            if (!uniqueID) {
                const auto* item = CBCast<CBItem>(value);
                uniqueID = item ? item->UniqueID() : 0;
            }
            return *uniqueID;
        }
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(values.size()));
    // Keys cached for another key path would order these values wrongly, so such a cache is left
    // unused and unchanged.
    if (known && known->keyPath != sortKeyPath)
        known = nullptr;
    for (const QVariant& value : values) {
        const CBObject* object = known && !sortKeyPath.isEmpty() ? CBObjectFromVariant(value) : nullptr;
        if (!object) {
            const QVariant key = sortKeyPath.isEmpty() ? value : CBValueForKeyPath(value, sortKeyPath);
            entries.push_back({value, CBIsNil(key), key.toString(), std::nullopt});
            continue;
        }
        // The cache goes by the object's address, so it holds only while the objects live and
        // their values at the key path stay the same. A nil key is stored as nullopt, which sets
        // it apart from a key not yet read.
        auto found = known->keys.constFind(object);
        if (found == known->keys.constEnd()) {
            const QVariant key = CBValueForKeyPath(value, sortKeyPath);
            found = known->keys.insert(object, CBIsNil(key) ? std::nullopt : std::optional<QString>(key.toString()));
        }
        entries.push_back({value, !found->has_value(), found->value_or(QString()), std::nullopt});
    }
    // Positions are sorted, not the entries: a move of an entry is a value, a text and more.
    std::vector<quint32> order(entries.size());
    std::iota(order.begin(), order.end(), quint32(0));
    if (sortKeyPath.isEmpty()) {
        // The last value's type picks the comparison for the whole list.
        const bool texts = values.last().typeId() == QMetaType::QString;
        std::stable_sort(order.begin(), order.end(), [&](quint32 left, quint32 right) {
            const Entry& a = entries[left];
            const Entry& b = entries[right];
            if (a.nil || b.nil)
                return a.nil && !b.nil;
            return (texts ? CBString::alphaNumericCompare(a.key, b.key) : CBCompareValues(a.value, b.value)) < 0;
        });
    } else {
        // Ties by UniqueID: a read of each value's identity companion, so only where keys tie.
        std::stable_sort(order.begin(), order.end(), [&](quint32 left, quint32 right) {
            const Entry& a = entries[left];
            const Entry& b = entries[right];
            // With a nil and b not, this gives 0 - 1 = -1, so a comes first; two nils give 0 and
            // go on to the UniqueID.
            int result = a.nil || b.nil ? int(b.nil) - int(a.nil) : CBString::alphaNumericCompare(a.key, b.key);
            if (result == 0)
                result = a.id() < b.id() ? -1 : (a.id() > b.id() ? 1 : 0);
            return result < 0;
        });
    }
    if (keys)
        keys->reserve(entries.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // order[i] is the old position of the value that belongs at i. The entries hold their own
        // copies, so overwriting values is harmless, and each position occurs once, so no entry is
        // moved from twice.
        Entry& entry = entries[order[size_t(i)]];
        values[i] = std::move(entry.value);
        if (keys)
            keys->push_back(entry.nil ? std::nullopt : std::optional<QString>(std::move(entry.key)));
    }
}

} // namespace CBFolderValues
