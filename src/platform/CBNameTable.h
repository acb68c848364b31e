#pragma once

#include <QString>
#include <QStringView>

#include <cstring>
#include <utility>
#include <vector>

// FNV-1a over the UTF-16 code units: names of keys, selectors and paths are short, so this is far
// cheaper than QHash's seeded string hash, which cost more than the look-ups it served.
inline quint32 CBNameHash(QStringView name)
{
    quint32 h = 2166136261u;
    for (QChar c : name)
        h = (h ^ c.unicode()) * 16777619u;
    return h;
}

// Whether two names are the same: names are mostly copies of one text, so the same characters
// answer at once; otherwise the code units are compared as bytes.
inline bool CBSameName(QStringView a, QStringView b)
{
    return a.size() == b.size()
        && (a.data() == b.data() || std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0);
}

// A table from names to values, open addressing over CBNameHash; made for tables filled once and
// read often. Inserting a name already present keeps the first value.
template<typename T>
class CBNameTable
{
public:
    bool contains(QStringView name) const { return find(name) >= 0; }
    qsizetype size() const { return qsizetype(m_entries.size()); }

    // The value stored under the name, or nullptr when there is none.
    const T* lookup(QStringView name) const
    {
        const int index = find(name);
        return index < 0 ? nullptr : &m_entries[size_t(index)].second;
    }

    template<typename F>
    void forEachValue(F f) const
    {
        for (const auto& entry : m_entries)
            f(entry.second);
    }

    T value(QStringView name, T fallback = T()) const
    {
        const int index = find(name);
        return index < 0 ? fallback : m_entries[size_t(index)].second;
    }

    void insert(const QString& name, T value)
    {
        const quint32 h = CBNameHash(name);
        if (find(name, h) >= 0)
            return;
        m_entries.emplace_back(name, std::move(value));
        if (m_entries.size() * 2 > m_slots.size())
            rebuild();
        else
            place(h, int(m_entries.size() - 1));
    }

private:
    struct Slot
    {
        quint32 hash = 0;
        int index = -1;
    };

    int find(QStringView name) const { return find(name, CBNameHash(name)); }

    int find(QStringView name, quint32 h) const
    {
        if (m_slots.empty())
            return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.index < 0)
                return -1;
            if (slot.hash == h && CBSameName(m_entries[size_t(slot.index)].first, name))
                return slot.index;
        }
    }

    void place(quint32 h, int index)
    {
        const size_t mask = m_slots.size() - 1;
        size_t at = h & mask;
        while (m_slots[at].index >= 0)
            at = (at + 1) & mask;
        m_slots[at] = Slot{h, index};
    }

    void rebuild()
    {
        size_t capacity = 16;
        while (capacity < m_entries.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot{});
        for (size_t i = 0; i < m_entries.size(); ++i)
            place(CBNameHash(m_entries[i].first), int(i));
    }

    std::vector<std::pair<QString, T>> m_entries;
    std::vector<Slot> m_slots;
};
