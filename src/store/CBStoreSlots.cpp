/*
 * Keeps the values of one row, and the to-many sets read for it, in a single heap block: a bit
 * mask of the slots present, then those slots packed in index order, then the sets. A slot's place
 * is the number of mask bits set below its index, so absent values take no slot. reset() must come
 * before any write, since it sizes the mask and marks the store filled; append() serves rows read
 * in index order, while at() and setValue() take any order. Growing may move the block, so
 * pointers and references into it do not outlive a later insertion.
 */
#include "store/CBStoreSlots.h"

#include "store/CBManagedObjectContextPrivate.h"

#include <cstdlib>
#include <algorithm>
#include <new>

static_assert(alignof(CBStoreSlot) <= alignof(quint64), "slots follow the mask's words");
static_assert(sizeof(CBStoreSlot) == sizeof(QVariant), "a value slot is its value");
static_assert(QTypeInfo<QVariant>::isRelocatable, "a block of values may be moved as bytes");

const QVariant& CBStoreSlots::nullValue()
{
    static const QVariant null;
    return null;
}

void CBStoreSlots::reset(int slotCount, int expected, int expectedSets)
{
    clear();
    Q_ASSERT(slotCount >= 0 && slotCount <= 255 * 64);
    // Rounds up: 64 slots need one word, 65 need two. The bound asserted above is the most that a
    // quint8 word count can describe.
    m_words = quint8((slotCount + 63) / 64);
    m_filled = true;
    if (m_words)
        reallocate(std::max(expected, 1), expectedSets);
}

void CBStoreSlots::clear()
{
    if (m_block) {
        // Only the first m_count slots were ever constructed; the room after them is raw memory.
        std::destroy_n(slots(), m_count);
        for (int i = 0; i < m_setCount; ++i)
            delete sets()[i].set;
        std::free(m_block);
    }
    m_block = nullptr;
    m_words = 0;
    m_count = 0;
    m_capacity = 0;
    m_setCount = 0;
    m_setCapacity = 0;
    m_filled = false;
}

// Leaves the contents and counts as they are and changes only the room. On failed allocation it
// throws with the old block untouched.
void CBStoreSlots::reallocate(int capacity, int setCapacity)
{
    Q_ASSERT(capacity <= 0xffff && setCapacity <= 0xff);
    const size_t bytes = sizeof(quint64) * m_words + sizeof(CBStoreSlot) * size_t(capacity) + sizeof(Many) * size_t(setCapacity);
    // Room for more sets only: they are at the end, so the block grows where it is when it can
    // (the values are relocatable). Reading the disc counts of a list gives every album a set.
    if (m_block && capacity == m_capacity && setCapacity >= m_setCount) {
        void* grown = std::realloc(m_block, bytes);
        if (!grown)
            throw std::bad_alloc();
        // The mask and values keep their offsets, which depend only on m_words and the capacity,
        // so nothing inside the block has to be shifted.
        m_block = grown;
        m_setCapacity = quint8(setCapacity);
        return;
    }
    void* block = std::malloc(bytes);
    if (!block)
        throw std::bad_alloc();
    auto* mask = static_cast<quint64*>(block);
    auto* moved = reinterpret_cast<CBStoreSlot*>(mask + m_words);
    auto* movedSets = reinterpret_cast<Many*>(moved + capacity);
    if (m_block) {
        std::copy_n(words(), m_words, mask);
        std::uninitialized_move_n(slots(), m_count, moved);
        std::destroy_n(slots(), m_count);
        // Copies the pointers alone: ownership goes with them to the new block, so the sets are
        // not deleted here.
        std::copy_n(sets(), m_setCount, movedSets);
        std::free(m_block);
    } else {
        std::fill_n(mask, m_words, quint64(0));
    }
    m_block = block;
    m_capacity = quint16(capacity);
    m_setCapacity = quint8(setCapacity);
}

// Hands the sets over to the caller. Zeroing the count keeps clear() from deleting them again; the
// values and the block stay.
std::vector<std::pair<int, std::unique_ptr<CBToManySet>>> CBStoreSlots::takeSets()
{
    std::vector<std::pair<int, std::unique_ptr<CBToManySet>>> taken;
    Many* all = m_block ? sets() : nullptr;
    for (int i = 0; i < m_setCount; ++i)
        taken.emplace_back(all[i].index, std::unique_ptr<CBToManySet>(all[i].set));
    m_setCount = 0;
    return taken;
}

// Takes ownership of the set and returns it as a plain pointer. A null set removes the entry for
// the index, if there is one.
CBToManySet* CBStoreSlots::setMany(int index, std::unique_ptr<CBToManySet> set)
{
    Q_ASSERT(m_filled);
    Many* all = m_block ? sets() : nullptr;
    for (int i = 0; i < m_setCount; ++i) {
        if (all[i].index != index)
            continue;
        delete all[i].set;
        if (set) {
            all[i].set = set.release();
            return all[i].set;
        }
        // The last entry fills the hole, so the sets are in no particular order.
        all[i] = all[m_setCount - 1];
        --m_setCount;
        return nullptr;
    }
    if (!set)
        return nullptr;
    // An album reads a few sets (its discs, artists, composers); most objects none.
    if (m_setCount == m_setCapacity)
        reallocate(m_capacity, m_setCapacity + 2);
    // Released only after the entry is written, so the set is still owned if growing throws.
    sets()[m_setCount] = Many{index, set.get()};
    ++m_setCount;
    return set.release();
}

CBStoreSlot& CBStoreSlots::at(int index)
{
    if (CBStoreSlot* slot = find(index))
        return *slot;
    Q_ASSERT(m_filled && index >= 0 && (index >> 6) < m_words);
    // Values are seldom added after the row was read.
    if (m_count == m_capacity)
        reallocate(m_capacity + std::max(4, m_capacity / 4), m_setCapacity);
    // Fetched after the possible growth, which replaces the block.
    quint64* mask = words();
    const int word = index >> 6;
    const quint64 bit = quint64(1) << (index & 63);
    // With slots 0, 3 and 70 present, index 5 has two bits below it and goes to position 2, moving
    // slot 70 to position 3.
    int position = std::popcount(mask[word] & (bit - 1));
    for (int i = 0; i < word; ++i)
        position += std::popcount(mask[i]);
    CBStoreSlot* all = slots();
    if (position == m_count) {
        std::construct_at(all + m_count);
    } else {
        // Open a gap at `position`: the last slot moves into new room, the rest shift by one.
        std::construct_at(all + m_count, std::move(all[m_count - 1]));
        std::move_backward(all + position, all + m_count - 1, all + m_count);
        all[position] = CBStoreSlot();
    }
    ++m_count;
    mask[word] |= bit;
    return all[position];
}

void CBStoreSlots::setValue(int index, QVariant value)
{
    // An invalid value overwrites a slot already present, which keeps its mask bit, but never
    // creates one.
    if (CBStoreSlot* slot = find(index)) {
        slot->value = std::move(value);
        return;
    }
    if (value.isValid())
        at(index).value = std::move(value);
}

void CBStoreSlots::append(int index, QVariant value)
{
    const int word = index >> 6;
    Q_ASSERT(m_filled && index >= 0 && word < m_words);
    quint64* mask = words();
    const quint64 bit = quint64(1) << (index & 63);
    // Anything at or after `index` already there takes the general road.
    bool later = (mask[word] & ~(bit - 1)) != 0;
    for (int i = word + 1; i < m_words && !later; ++i)
        later = mask[i] != 0;
    if (later) {
        setValue(index, std::move(value));
        return;
    }
    if (!value.isValid())
        return;
    if (m_count == m_capacity)
        reallocate(m_capacity + std::max(4, m_capacity / 4), m_setCapacity);
    // Growing may have moved the mask, so the earlier pointer is stale.
    mask = words();
    std::construct_at(slots() + m_count, CBStoreSlot{std::move(value)});
    ++m_count;
    mask[word] |= bit;
}
