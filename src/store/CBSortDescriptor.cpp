/*
 * Puts objects in order by a list of key-path descriptors, either comparing two at a time or
 * sorting a whole list. A process-wide table maps selector names to comparison functions, and both
 * routes take their comparators from it. Both also share the same value comparison, which settles
 * nil and object values before a comparator is asked. The list sort reads the values into tables
 * first and compares only those, so its rules for missing values and direction are written out a
 * second time and must stay in step with the pairwise comparison.
 */
#include "store/CBSortDescriptor.h"

#include "platform/CBObject.h"
#include "store/CBManagedObject.h"

#include <QCollator>
#include <QHash>
#include <QReadWriteLock>
#include <QLocale>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Tests the exact stored type, so a text paired with a number does not count and falls to
// CBCompareValues in the callers.
bool bothStrings(const QVariant& a, const QVariant& b)
{
    return a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString;
}

// One collator per thread and kind: QCollator is costly to make and not meant to be shared. It
// follows the default locale, made again when that changes.
int collate(const QVariant& a, const QVariant& b, Qt::CaseSensitivity sensitivity)
{
    if (!bothStrings(a, b))
        return CBCompareValues(a, b);
    thread_local std::optional<QCollator> collators[2];
    // Slot 0 compares with case, slot 1 without. The sensitivity is set only when a slot is
    // filled, so a slot must never serve the other kind.
    std::optional<QCollator>& collator = collators[sensitivity == Qt::CaseSensitive ? 0 : 1];
    QLocale locale;
    if (!collator || collator->locale() != locale) {
        collator.emplace(locale);
        collator->setCaseSensitivity(sensitivity);
    }
    return sign(collator->compare(a.toString(), b.toString()));
}

// The lock guards the table only. The constructor needs none, as it runs inside the one-time
// initialization of the static in registry().
struct Registry
{
    QReadWriteLock lock;
    QHash<QString, CBSortDescriptor::Comparator> comparators;

    Registry()
    {
        comparators.insert(QStringLiteral("compare:"), &CBCompareValues);
        comparators.insert(QStringLiteral("caseInsensitiveCompare:"), [](const QVariant& a, const QVariant& b) {
            if (!bothStrings(a, b))
                return CBCompareValues(a, b);
            return sign(QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive));
        });
        comparators.insert(QStringLiteral("localizedCompare:"), [](const QVariant& a, const QVariant& b) {
            return collate(a, b, Qt::CaseSensitive);
        });
        comparators.insert(QStringLiteral("localizedCaseInsensitiveCompare:"),
                           [](const QVariant& a, const QVariant& b) { return collate(a, b, Qt::CaseInsensitive); });
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// An empty key or "self" sorts by the object itself, which lets lists of plain texts or numbers be
// sorted.
QVariant sortValue(const QVariant& object, const QString& key)
{
    if (key.isEmpty() || key == u"self")
        return object;
    return CBValueForKeyPath(object, key);
}

// Compares two values of one descriptor: nil first, then the value's own operation for the
// selector, then stored objects by identity, then the comparator.
int compareValues(const QVariant& a, const QVariant& b, const QString& selector,
                  const CBSortDescriptor::Comparator& comparator)
{
    bool aNil = CBIsNil(a), bNil = CBIsNil(b);
    if (aNil || bNil)
        return aNil == bNil ? 0 : (aNil ? -1 : 1);
    // Only the left value decides whether its class's own operation is used; the right one is
    // passed along as the argument and is already known not to be nil.
    if (CBObject* object = CBObjectFromVariant(a)) {
        if (object->objectClass()->operation(selector))
            return sign(object->performSelector(selector, {b}).toInt());
        // Stored objects by their identity: an address would give another order in every run.
        if (auto* left = dynamic_cast<const CBManagedObject*>(object))
            if (auto* right = dynamic_cast<const CBManagedObject*>(CBObjectFromVariant(b)))
                return CBManagedObject::compareIdentities(left, right);
    }
    return sign(comparator(a, b));
}

} // namespace

CBSortDescriptor::CBSortDescriptor(QString keyPath, bool ascending, QString selector)
    : m_key(std::move(keyPath)), m_ascending(ascending), m_selector(std::move(selector))
{
}

// Replaces an existing entry of the same name, built-in ones included. An empty comparator removes
// the entry, after which the selector compares with CBCompareValues.
void CBSortDescriptor::registerComparator(const QString& selector, Comparator comparator)
{
    Registry& r = registry();
    QWriteLocker lock(&r.lock);
    if (comparator)
        r.comparators.insert(selector, std::move(comparator));
    else
        r.comparators.remove(selector);
}

// Returns a copy, so the lock is released before the comparator runs and a later registration
// cannot disturb a sort under way. An unknown selector gets CBCompareValues instead of an error.
CBSortDescriptor::Comparator CBSortDescriptor::comparatorForSelector(const QString& selector)
{
    Registry& r = registry();
    QReadLocker lock(&r.lock);
    auto it = r.comparators.constFind(selector);
    if (it != r.comparators.constEnd())
        return *it;
    return &CBCompareValues;
}

// The key path whose nil value marks an object as missing. With the flag set, "Artist_columnKey"
// gives "Artist"; any other key is returned unchanged.
QString CBSortDescriptor::missingValueKeyPath() const
{
    static const QString suffix = QStringLiteral("_columnKey");
    if (!m_missingValuesLast || !m_key.endsWith(suffix))
        return m_key;
    return m_key.chopped(suffix.size());
}

int CBSortDescriptor::compareObjects(const QVariant& left, const QVariant& right) const
{
    if (m_missingValuesLast) {
        const QString key = missingValueKeyPath();
        const bool leftMissing = CBIsNil(sortValue(left, key));
        const bool rightMissing = CBIsNil(sortValue(right, key));
        if (leftMissing || rightMissing) {
            // Two missing objects tie here without their m_key values being compared.
            if (leftMissing == rightMissing)
                return 0;
            const int result = leftMissing ? 1 : -1;
            // The direction applies to missing objects too: they come after the others when
            // ascending and before them when descending.
            return m_ascending ? result : -result;
        }
    }
    int result = compareValues(sortValue(left, m_key), sortValue(right, m_key), m_selector,
                               comparatorForSelector(m_selector));
    return m_ascending ? result : -result;
}

void CBSortDescriptor::sortList(QVariantList& objects, const QList<CBSortDescriptor>& descriptors)
{
    if (descriptors.isEmpty() || objects.size() < 2)
        return;
    // Each key path is read once per object, not once per comparison: reading may load stored
    // objects.
    std::vector<Comparator> comparators;
    comparators.reserve(size_t(descriptors.size()));
    for (const CBSortDescriptor& d : descriptors)
        comparators.push_back(comparatorForSelector(d.m_selector));
    // Flat tables, one row per object: an object's values and missing flags sit together, and
    // the sort moves indexes, not rows.
    const size_t count = size_t(objects.size()), width = size_t(descriptors.size());
    std::vector<QVariant> values(count * width);
    std::vector<char> missing(count * width, 0);
    for (size_t i = 0; i < count; ++i) {
        const QVariant& object = objects[qsizetype(i)];
        for (size_t k = 0; k < width; ++k) {
            const CBSortDescriptor& d = descriptors[qsizetype(k)];
            // Row i, column k: with two descriptors, the second value of object 3 is at 3 * 2 + 1
            // = 7.
            QVariant& value = values[i * width + k];
            value = sortValue(object, d.m_key);
            if (d.m_missingValuesLast) {
                const QString key = d.missingValueKeyPath();
                // When both paths are the same, the value just read is reused instead of being
                // read again.
                missing[i * width + k] = CBIsNil(key == d.m_key ? value : sortValue(object, key));
            }
        }
    }
    // A column of whole numbers alone (identities, counts), compared as compare: does, is compared
    // as numbers read out once: the sort makes n log n comparisons.
    std::vector<qint64> integers;
    std::vector<char> integral(width, 0);
    for (size_t k = 0; k < width; ++k) {
        // target() answers null unless the comparator holds a plain function of exactly this type,
        // so the lambdas are ruled out. Unknown selectors qualify, since they fall back to
        // CBCompareValues.
        const auto* plain = comparators[k].target<int (*)(const QVariant&, const QVariant&)>();
        if (!plain || *plain != &CBCompareValues)
            continue;
        bool whole = true;
        for (size_t i = 0; i < count && whole; ++i) {
            const QVariant& value = values[i * width + k];
            const int type = value.metaType().id();
            // One value of another type, or a null one, keeps the whole column on the general
            // comparison; toLongLong would turn a null into 0 and lose its place before the
            // numbers.
            whole = (type == QMetaType::LongLong || type == QMetaType::Int) && !value.isNull();
        }
        if (!whole)
            continue;
        integral[k] = 1;
        if (integers.empty())
            integers.resize(count * width);
        for (size_t i = 0; i < count; ++i)
            integers[i * width + k] = values[i * width + k].toLongLong();
    }
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    // The first descriptor that tells two objects apart decides. Objects equal under all of them
    // keep their input order, because the sort is stable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t i = 0; i < width; ++i) {
            const CBSortDescriptor& d = descriptors[qsizetype(i)];
            if (d.m_missingValuesLast) {
                const bool am = missing[a * width + i], bm = missing[b * width + i];
                if (am && bm)
                    continue;
                // Exactly one is missing here. Ascending, a goes first if b is the missing one;
                // descending, a goes first if it is missing itself.
                if (am || bm)
                    return d.m_ascending ? bm : am;
            }
            if (integral[i]) {
                const qint64 x = integers[a * width + i], y = integers[b * width + i];
                if (x != y)
                    return d.m_ascending ? x < y : x > y;
                continue;
            }
            int c = compareValues(values[a * width + i], values[b * width + i], d.m_selector, comparators[i]);
            if (c != 0)
                return d.m_ascending ? c < 0 : c > 0;
        }
        // Equal rows must answer false both ways round, as std::stable_sort requires a strict
        // ordering.
        return false;
    });
    // The indexes refer to the original positions, so the result is built in a separate list and
    // replaces the input only once complete.
    QVariantList sorted;
    sorted.reserve(objects.size());
    for (size_t i : order)
        sorted.append(objects[qsizetype(i)]);
    objects = std::move(sorted);
}
