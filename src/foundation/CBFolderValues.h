#pragma once

// Grouping values as the folder tree handles them: a key path answers nil, one value or a list
// (a to-many step); values are told apart by identity (objects) or by type and text (plain values).

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class CBManagedObject;
class CBObject;
class CBPredicate;

namespace CBFolderValues {

// The members of a list, the value alone, or nothing for nil.
QVariantList members(const QVariant& value);
// The stored objects among members(value).
QList<CBManagedObject*> objects(const QVariant& value);
// nil, an empty text or an empty list.
bool isEmptyValue(const QVariant& value);
// Identity of a value: the object's address, else its type and text.
QString identityKey(const QVariant& value);
// The entries of a user pick-list or check-list field ("UDFItemsxUDFx" + meta key) that the item
// carries itself: a level of the music model would answer its parent's entries when it has none.
QVariantList ownUserFieldEntries(CBManagedObject* item, const QString& key);
// A letter of decimal digits only ("7", "0-9" is not).
bool isDigitsOnly(const QString& text);

// Distinct values in order of first appearance; empty values are left out.
class DistinctList
{
public:
    void add(const QVariant& value);
    // The members of a list one by one, or the value.
    void addMembers(const QVariant& value);
    const QVariantList& list() const { return m_list; }

private:
    QVariantList m_list;
    QSet<const CBObject*> m_objects;
    QSet<QString> m_plain;
};

// The members of the list the predicate holds for, in their order.
template<class T>
QList<T*> passing(const QList<T*>& list, const CBPredicate& predicate);

// The order of a level's values: by the value at `sortKeyPath` compared as alphaNumericCompare:,
// ties by UniqueID; without a key path by the values themselves (alphaNumericCompare: for texts,
// compare: otherwise). Stable. With `keys`, each sorted value's key as text (nullopt: nil), so
// that what sorts the values' folders next need not read them again.
// With `known`, the keys of stored values are taken from there and kept there: siblings built
// together share most of their values (an artist in several genres).
struct SortKeys
{
    QString keyPath;
    QHash<const CBObject*, std::optional<QString>> keys;
};
void sortValues(QVariantList& values, const QString& sortKeyPath, std::vector<std::optional<QString>>* keys = nullptr,
                SortKeys* known = nullptr);

} // namespace CBFolderValues

#include "store/CBPredicate.h"

template<class T>
QList<T*> CBFolderValues::passing(const QList<T*>& list, const CBPredicate& predicate)
{
    QList<T*> kept;
    for (T* member : list)
        if (predicate.evaluateWithObject(CBVariant(member)))
            kept.append(member);
    return kept;
}
