#pragma once

// The values of one managed object: only the slots it has, in slot order, found through a
// presence mask. Most properties of an album or a track are empty, and a full array per object
// (a slot for every property of the entity) cost kilobytes per object and most of the time spent
// filling and walking fetched objects.

#include <QVariant>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

struct CBToManySet;

// A value slot. To-many sets live apart from the values (most slots are values, and a set
// pointer in every slot cost 8 bytes each).
struct CBStoreSlot
{
    QVariant value;
};

class CBStoreSlots
{
public:
    CBStoreSlots() = default;
    CBStoreSlots(const CBStoreSlots&) = delete;
    CBStoreSlots& operator=(const CBStoreSlots&) = delete;
    ~CBStoreSlots() { clear(); }

    // Whether the object's values are there (a fault's are not).
    explicit operator bool() const { return m_filled; }
    // Values for an entity of `slotCount` slots, all empty, with room for `expected` of them and
    // for `expectedSets` to-many sets.
    void reset(int slotCount, int expected = 0, int expectedSets = 0);
    // No values: the object is a fault again.
    void clear();

    // nullptr for an empty slot.
    const CBStoreSlot* find(int index) const;
    CBStoreSlot* find(int index) { return const_cast<CBStoreSlot*>(std::as_const(*this).find(index)); }
    // The slot, added empty when it was not there. Adding a slot moves the ones after it: hold no
    // reference to a slot across anything that may add one to the same object.
    CBStoreSlot& at(int index);

    const QVariant& value(int index) const
    {
        const CBStoreSlot* slot = find(index);
        return slot ? slot->value : nullValue();
    }
    // An invalid value for an empty slot adds nothing.
    void setValue(int index, QVariant value);
    // setValue for a slot after every slot there is (as a row is read, in slot order).
    void append(int index, QVariant value);

    // The to-many set of a slot, nullptr when there is none. A set stays the same object however
    // the slots move.
    CBToManySet* many(int index) const;
    // Gives the slot its set (nullptr drops the one it had) and answers it.
    CBToManySet* setMany(int index, std::unique_ptr<CBToManySet> set);

    // Takes every to-many set out (slot index and set), leaving the values.
    std::vector<std::pair<int, std::unique_ptr<CBToManySet>>> takeSets();

    // Value slots held.
    int size() const { return m_count; }

private:
    struct Many
    {
        qint32 index;
        CBToManySet* set; // owned
    };
    static const QVariant& nullValue();
    quint64* words() const { return static_cast<quint64*>(m_block); }
    CBStoreSlot* slots() const { return reinterpret_cast<CBStoreSlot*>(words() + m_words); }
    Many* sets() const { return reinterpret_cast<Many*>(slots() + m_capacity); }
    void reallocate(int capacity, int setCapacity);

    void* m_block = nullptr; // the mask's words, then the value slots, then the sets
    quint16 m_count = 0;
    quint16 m_capacity = 0;
    quint8 m_words = 0;
    quint8 m_setCount = 0;
    quint8 m_setCapacity = 0;
    bool m_filled = false;
};

inline const CBStoreSlot* CBStoreSlots::find(int index) const
{
    const int word = index >> 6;
    if (index < 0 || word >= m_words)
        return nullptr;
    const quint64* mask = words();
    const quint64 bit = quint64(1) << (index & 63);
    if (!(mask[word] & bit))
        return nullptr;
    int position = std::popcount(mask[word] & (bit - 1));
    for (int i = 0; i < word; ++i)
        position += std::popcount(mask[i]);
    return slots() + position;
}

inline CBToManySet* CBStoreSlots::many(int index) const
{
    const Many* all = m_block ? sets() : nullptr;
    for (int i = 0; i < m_setCount; ++i)
        if (all[i].index == index)
            return all[i].set;
    return nullptr;
}
