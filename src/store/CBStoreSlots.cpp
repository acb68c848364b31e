#include "store/CBStoreSlots.h"

#include "store/CBManagedObjectContextPrivate.h"

#include <cstdlib>
#include <algorithm>
#include <new>

static_assert(alignof(CBStoreSlot) <= alignof(quint64), "slots follow the mask's words");

const QVariant& CBStoreSlots::nullValue()
{
    static const QVariant null;
    return null;
}

void CBStoreSlots::reset(int slotCount, int expected)
{
    clear();
    m_words = quint16((slotCount + 63) / 64);
    m_filled = true;
    if (m_words)
        reallocate(std::max(expected, 1));
}

void CBStoreSlots::clear()
{
    if (m_block) {
        std::destroy_n(slots(), m_count);
        std::free(m_block);
    }
    m_block = nullptr;
    m_words = 0;
    m_count = 0;
    m_capacity = 0;
    m_filled = false;
}

void CBStoreSlots::reallocate(int capacity)
{
    const size_t bytes = sizeof(quint64) * m_words + sizeof(CBStoreSlot) * size_t(capacity);
    void* block = std::malloc(bytes);
    if (!block)
        throw std::bad_alloc();
    auto* mask = static_cast<quint64*>(block);
    auto* moved = reinterpret_cast<CBStoreSlot*>(mask + m_words);
    if (m_block) {
        std::copy_n(words(), m_words, mask);
        std::uninitialized_move_n(slots(), m_count, moved);
        std::destroy_n(slots(), m_count);
        std::free(m_block);
    } else {
        std::fill_n(mask, m_words, quint64(0));
    }
    m_block = block;
    m_capacity = quint16(capacity);
}

CBStoreSlot& CBStoreSlots::at(int index)
{
    if (CBStoreSlot* slot = find(index))
        return *slot;
    Q_ASSERT(m_filled && index >= 0 && (index >> 6) < m_words);
    // Slots added after the row was read are mostly to-many sets, a few per object.
    if (m_count == m_capacity)
        reallocate(m_capacity + std::max(4, m_capacity / 4));
    quint64* mask = words();
    const int word = index >> 6;
    const quint64 bit = quint64(1) << (index & 63);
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
        reallocate(m_capacity + std::max(4, m_capacity / 4));
    mask = words();
    std::construct_at(slots() + m_count, CBStoreSlot{std::move(value), nullptr});
    ++m_count;
    mask[word] |= bit;
}
