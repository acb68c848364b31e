#include "mainwindow/CBStoredListSort.h"

#include "foundation/CBCollectible.h"
#include "foundation/CBItem.h"
#include "foundation/CBMetadataTypes.h"
#include "foundation/CBString.h"
#include "mainwindow/CBFolder.h"
#include "platform/CBObject.h"
#include "store/CBSortDescriptor.h"

#include <QHash>

#include <algorithm>
#include <string>
#include <string_view>
#include <typeinfo>

namespace CBStoredListSort {
namespace {

enum Rank { FolderRank = 0, PresentRank = 1, MissingRank = 2 };

// An object as a T, each class cast once: a sort asks it of every row of a list that holds one or
// two classes.
template <typename T>
class CastPerClass
{
public:
    T* operator()(CBObject* object)
    {
        if (!object)
            return nullptr;
        const std::type_info& type = typeid(*object);
        if (!m_last || type != *m_last) {
            m_last = &type;
            m_lastIsT = dynamic_cast<T*>(object) != nullptr;
        }
        return m_lastIsT ? static_cast<T*>(object) : nullptr;
    }

private:
    const std::type_info* m_last = nullptr;
    bool m_lastIsT = false;
};

bool isFolder(const QVariant& value)
{
    return CBCast<CBFolder>(value) != nullptr;
}

bool isText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

// What a value is compared by; nil when it is missing.
QVariant sortKey(const QVariant& value, const _CBTableColumnMetadata* record, bool wholePath)
{
    if (CBIsNil(value))
        return {};
    // A text is compared as itself; without a record other values by their Title.
    if (isText(value))
        return value;
    if (!record)
        return CBValueForKeyPath(value, QStringLiteral("Title"));
    const QString& path = record->columnSortKeyPath;
    if (path.isEmpty())
        return value;
    return CBValueForKeyPath(value, path.contains(u'.') && !wholePath ? path.section(u'.', 1, 1) : path);
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Two present keys, ascending.
int comparePresent(const QVariant& left, const QVariant& right, const _CBTableColumnMetadata* record)
{
    // Texts in place, not copied: a sort makes n log n of these comparisons.
    if (isText(left) && isText(right))
        return CBString::alphaNumericCompare(*static_cast<const QString*>(left.constData()),
                                             *static_cast<const QString*>(right.constData()));
    if (!record)
        return CBString::alphaNumericCompare(left.toString(), right.toString());
    const QString selector = record->columnSortSelector.isEmpty() ? QStringLiteral("compare:") : record->columnSortSelector;
    if (CBObject* object = CBObjectFromVariant(left); object && object->respondsToSelector(selector))
        return sign(object->performSelector(selector, {right}).toInt());
    return sign(CBSortDescriptor::comparatorForSelector(selector)(left, right));
}

struct Ranked
{
    Rank rank;
    QVariant key;
};

Ranked ranked(const QVariant& value, bool folder, const _CBTableColumnMetadata* record, bool wholePath)
{
    if (folder || isFolder(value))
        return {FolderRank, {}};
    QVariant key = sortKey(value, record, wholePath);
    if (CBIsNil(key))
        return {MissingRank, {}};
    return {PresentRank, std::move(key)};
}

int compareRanked(const Ranked& a, const Ranked& b, const _CBTableColumnMetadata* record, bool ascending)
{
    if (a.rank != b.rank) {
        // Folders lead either way; missing values follow present ones ascending and lead them
        // descending.
        if (a.rank == FolderRank || b.rank == FolderRank)
            return a.rank == FolderRank ? -1 : 1;
        const int order = a.rank < b.rank ? -1 : 1;
        return ascending ? order : -order;
    }
    if (a.rank != PresentRank)
        return 0;
    // A column holds one kind of value; should texts and other values meet, texts go first, so
    // the order stays consistent.
    if (isText(a.key) != isText(b.key)) {
        const int order = isText(a.key) ? -1 : 1;
        return ascending ? order : -order;
    }
    const int order = comparePresent(a.key, b.key, record);
    return ascending ? order : -order;
}

} // namespace

int compareValues(const QVariant& left, const QVariant& right, const _CBTableColumnMetadata* record, bool ascending,
                  bool wholePath)
{
    return compareRanked(ranked(left, false, record, wholePath), ranked(right, false, record, wholePath), record, ascending);
}

CBObjectOrder order(const QString& keyPath, bool ascending, const std::optional<_CBTableColumnMetadata>& record)
{
    const auto shared = std::make_shared<const std::optional<_CBTableColumnMetadata>>(record);
    const bool itself = keyPath.isEmpty() || keyPath == u"self";
    auto rank = [keyPath, shared, itself](CBObject* object, bool folder) {
        const _CBTableColumnMetadata* r = *shared ? &**shared : nullptr;
        const QVariant value = !object ? QVariant() : (itself ? CBVariant(object) : object->valueForKeyPath(keyPath));
        return ranked(value, folder, r, itself);
    };
    CBObjectOrder result;
    if (!itself)
        result.keyPaths = {keyPath.section(u'.', 0, 0)};
    else if (*shared && !(*shared)->columnSortKeyPath.isEmpty())
        result.keyPaths = {(*shared)->columnSortKeyPath.section(u'.', 0, 0)};
    result.compare = [rank, shared, ascending](CBObject* a, CBObject* b) {
        const _CBTableColumnMetadata* r = *shared ? &**shared : nullptr;
        return compareRanked(rank(a, dynamic_cast<CBFolder*>(a) != nullptr), rank(b, dynamic_cast<CBFolder*>(b) != nullptr),
                             r, ascending);
    };
    // Each object's value is read once, then sorted stably.
    const QString readAhead = itself ? (*shared ? (*shared)->columnSortKeyPath : QString()) : keyPath;
    result.sortListWithRuns = [rank, shared, ascending, readAhead](QList<CBObject*>& objects, std::vector<qsizetype>& runStarts) {
        const _CBTableColumnMetadata* r = *shared ? &**shared : nullptr;
        CBCollectible::readAheadForKeyPath(objects, readAhead);
        struct Entry
        {
            CBObject* object;
            Ranked ranked;
            qint64 key = -1; // a present text's place among the keys
        };
        // Each present text's alphaNumericSortKey, folded once, not per comparison, and kept
        // side by side in one block: comparisons jump about the whole list, and texts apart
        // were a cache miss each. The first four units of each also packed in a word, in order.
        struct Key
        {
            quint64 head;
            quint32 offset;
            quint32 length;
        };
        std::vector<Entry> entries;
        entries.reserve(size_t(objects.size()));
        std::vector<Key> keys;
        std::u16string units;
        // Below the surrogates, every ordering of texts by their units agrees with QString's.
        bool plainUnits = true;
        CastPerClass<CBFolder> folder;
        for (CBObject* object : std::as_const(objects)) {
            Entry entry{object, rank(object, folder(object) != nullptr)};
            if (entry.ranked.rank == PresentRank && isText(entry.ranked.key)) {
                const QString key = CBString::alphaNumericSortKey(*static_cast<const QString*>(entry.ranked.key.constData()));
                const char16_t* text = reinterpret_cast<const char16_t*>(key.constData());
                quint64 head = 0;
                for (qsizetype i = 0; i < 4; ++i)
                    head = (head << 16) | (i < key.size() ? text[i] : 0);
                for (qsizetype i = 0; i < key.size() && plainUnits; ++i)
                    plainUnits = text[i] < 0xD800;
                entry.key = qint64(keys.size());
                keys.push_back(Key{head, quint32(units.size()), quint32(key.size())});
                units.append(text, size_t(key.size()));
            }
            entries.push_back(std::move(entry));
        }
        const auto compareKeys = [&](const Key& a, const Key& b) {
            // Heads that differ decide: the first unit that differs is in them, or one key ends
            // there (its padding is 0, below any unit, as a shorter key orders first).
            if (plainUnits && a.head != b.head)
                return a.head < b.head ? -1 : 1;
            const std::u16string_view left(units.data() + a.offset, a.length), right(units.data() + b.offset, b.length);
            if (plainUnits)
                return sign(left.compare(right));
            return sign(QStringView(left.data(), qsizetype(left.size())).compare(QStringView(right.data(), qsizetype(right.size()))));
        };
        const auto compare = [&](const Entry& a, const Entry& b) {
            if (a.key >= 0 && b.key >= 0) {
                const int order = compareKeys(keys[size_t(a.key)], keys[size_t(b.key)]);
                return ascending ? order : -order;
            }
            return compareRanked(a.ranked, b.ranked, r, ascending);
        };
        std::vector<quint32> sorted(entries.size());
        if (keys.size() == entries.size()) {
            // Every row a text (a list of items): the keys are sorted themselves, each comparison
            // with its heads at hand instead of two steps away.
            struct Placed
            {
                Key key;
                quint32 entry;
            };
            std::vector<Placed> placed(keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
                placed[i] = Placed{keys[i], quint32(i)};
            std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
                const int order = compareKeys(a.key, b.key);
                return (ascending ? order : -order) < 0;
            });
            for (size_t i = 0; i < placed.size(); ++i)
                sorted[i] = placed[i].entry;
        } else {
            // Positions are sorted, not entries: the merges move a word, not a variant and a text.
            for (size_t i = 0; i < sorted.size(); ++i)
                sorted[i] = quint32(i);
            std::stable_sort(sorted.begin(), sorted.end(),
                             [&](quint32 a, quint32 b) { return compare(entries[a], entries[b]) < 0; });
        }
        runStarts.clear();
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const Entry& entry = entries[sorted[size_t(i)]];
            objects[i] = entry.object;
            if (i == 0 || compare(entries[sorted[size_t(i - 1)]], entry) != 0)
                runStarts.push_back(i);
        }
    };
    result.sortList = [byRuns = result.sortListWithRuns](QList<CBObject*>& objects) {
        std::vector<qsizetype> runStarts;
        byRuns(objects, runStarts);
    };
    return result;
}

namespace {

void sortStably(QList<CBObject*>& objects, const CBObjectOrder& order)
{
    if (order.sortList)
        order.sortList(objects);
    else
        std::stable_sort(objects.begin(), objects.end(), [&](CBObject* a, CBObject* b) { return order.compare(a, b) < 0; });
}

} // namespace

CBObjectOrder foldersFirst(const CBObjectOrder& inner)
{
    const auto folder = [](CBObject* object) { return dynamic_cast<CBFolder*>(object) != nullptr; };
    CBObjectOrder result;
    result.keyPaths = inner.keyPaths;
    result.compare = [inner, folder](CBObject* a, CBObject* b) {
        const bool af = folder(a), bf = folder(b);
        if (af || bf)
            return af == bf ? 0 : (af ? -1 : 1);
        return inner.compare ? inner.compare(a, b) : 0;
    };
    result.sortList = [inner](QList<CBObject*>& objects) {
        CastPerClass<CBFolder> folder;
        const auto items = std::stable_partition(objects.begin(), objects.end(), [&](CBObject* o) { return folder(o) != nullptr; });
        if (items == objects.end() || !inner.compare)
            return;
        QList<CBObject*> rest(items, objects.end());
        sortStably(rest, inner);
        std::copy(rest.begin(), rest.end(), items);
    };
    return result;
}

CBObjectOrder thenBy(const CBObjectOrder& first, const CBObjectOrder& then)
{
    if (!then.compare)
        return foldersFirst(first);
    if (!first.compare)
        return foldersFirst(then);
    CBObjectOrder items;
    items.keyPaths = first.keyPaths;
    for (const QString& path : then.keyPaths)
        if (!items.keyPaths.contains(path))
            items.keyPaths.append(path);
    items.compare = [first, then](CBObject* a, CBObject* b) {
        if (const int result = first.compare(a, b))
            return result;
        return then.compare(a, b);
    };
    // A stable sort by `first` of a list already stably sorted by `then` leaves items equal under
    // `first` in `then`'s order, and those equal under both in the list's order: the order of
    // `compare` above. When `first` tells its runs of equal items, only those are sorted by `then`
    // (stably, so equal under both keeps the list's order): `then`'s values are read only for
    // items that share their `first` value.
    items.sortList = [first, then](QList<CBObject*>& objects) {
        if (!first.sortListWithRuns) {
            sortStably(objects, then);
            sortStably(objects, first);
            return;
        }
        std::vector<qsizetype> runStarts;
        first.sortListWithRuns(objects, runStarts);
        runStarts.push_back(objects.size());
        // The items of all runs are sorted by `then` together, one sort instead of one per run,
        // and dealt back to their runs in that order: a stable sort of the whole keeps, within a
        // run, the order a stable sort of that run alone gives.
        QList<CBObject*> tied;
        QHash<CBObject*, qsizetype> runOf;
        bool oneRunEach = true;
        for (size_t i = 0; i + 1 < runStarts.size() && oneRunEach; ++i) {
            if (runStarts[i + 1] - runStarts[i] < 2)
                continue;
            for (qsizetype j = runStarts[i]; j < runStarts[i + 1]; ++j) {
                const auto it = runOf.constFind(objects[j]);
                if (it != runOf.constEnd() && *it != qsizetype(i)) {
                    oneRunEach = false;
                    break;
                }
                runOf.insert(objects[j], qsizetype(i));
                tied.append(objects[j]);
            }
        }
        if (oneRunEach) {
            sortStably(tied, then);
            std::vector<qsizetype> next(runStarts.begin(), runStarts.end() - 1);
            for (CBObject* object : std::as_const(tied))
                objects[next[size_t(runOf.value(object))]++] = object;
            return;
        }
        for (size_t i = 0; i + 1 < runStarts.size(); ++i) {
            const qsizetype begin = runStarts[i], end = runStarts[i + 1];
            if (end - begin < 2)
                continue;
            QList<CBObject*> run(objects.begin() + begin, objects.begin() + end);
            sortStably(run, then);
            std::copy(run.begin(), run.end(), objects.begin() + begin);
        }
    };
    return foldersFirst(items);
}

CBObjectOrder byIdentity(const CBObjectOrder& byDescriptor)
{
    CBObjectOrder result = byDescriptor;
    result.sortListWithRuns = {};
    result.sortList = [byDescriptor](QList<CBObject*>& objects) {
        QList<CBItem*> items;
        items.reserve(objects.size());
        CastPerClass<CBItem> asItem;
        for (CBObject* object : std::as_const(objects)) {
            CBItem* item = asItem(object);
            if (!item) {
                sortStably(objects, byDescriptor);
                return;
            }
            items.append(item);
        }
        const std::vector<qint64> ids = CBItem::uniqueIDsOf(items);
        std::vector<quint32> sorted(ids.size());
        for (size_t i = 0; i < sorted.size(); ++i)
            sorted[i] = quint32(i);
        std::stable_sort(sorted.begin(), sorted.end(), [&](quint32 a, quint32 b) { return ids[a] < ids[b]; });
        for (qsizetype i = 0; i < objects.size(); ++i)
            objects[i] = items[qsizetype(sorted[size_t(i)])];
    };
    return result;
}

} // namespace CBStoredListSort
