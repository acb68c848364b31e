#pragma once

// Ordering of objects by a key path and a comparison named by its selector text.
//
// nil sorts before every value when ascending (after when descending); comparators never see nil.
// When the value of the key path is an object whose class has an operation registered under the
// selector, that operation decides (called with the other value, answering -1, 0 or 1), as the
// selector would be sent to the value; two stored objects without such an operation order by
// their identity (CBManagedObject::compareIdentities), so a sort on an object key gives the same
// order in every run; otherwise the registered comparator decides.
//
// The list columns' option, missing values last: a missing (nil) value sorts after every value
// when ascending and before every value when descending, and two missing values are equal (the
// next descriptor decides between them). A column key ending in "_columnKey" answers the item
// itself; whether its value is missing is read at the key without that suffix, and the items are
// compared at the full key, by the selector.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class CBSortDescriptor
{
public:
    // Answers -1, 0 or 1 for two values of the key path.
    using Comparator = std::function<int(const QVariant& left, const QVariant& right)>;

    explicit CBSortDescriptor(QString keyPath = {}, bool ascending = true,
                              QString selector = QStringLiteral("compare:"));

    const QString& key() const { return m_key; }
    bool ascending() const { return m_ascending; }
    const QString& selector() const { return m_selector; }
    bool missingValuesLast() const { return m_missingValuesLast; }
    void setMissingValuesLast(bool last) { m_missingValuesLast = last; }
    // The key path whose value tells whether an object's value is missing.
    QString missingValueKeyPath() const;

    // Built in: "compare:", "caseInsensitiveCompare:", "localizedCaseInsensitiveCompare:",
    // "localizedCompare:". Foundation adds "alphaNumericCompare:" (CBString). An unknown selector
    // compares as "compare:". The registry may be used from several threads.
    static void registerComparator(const QString& selector, Comparator comparator);
    static Comparator comparatorForSelector(const QString& selector);

    // Compares two objects (or any values answering key-value coding) by this descriptor. An empty
    // key or "self" compares the objects themselves.
    int compareObjects(const QVariant& left, const QVariant& right) const;
    // Stable sort by the descriptors in order.
    static void sortList(QVariantList& objects, const QList<CBSortDescriptor>& descriptors);

    bool operator==(const CBSortDescriptor& other) const = default;

private:
    QString m_key;
    bool m_ascending;
    QString m_selector;
    bool m_missingValuesLast = false;
};
