#pragma once

// Who listens to one derived value of a record (a music item's length, a pick-list value's sort
// name): told after the value may have changed. Nothing in the program listens to the old records
// but their own tests; the list is kept small on purpose.

#include <QList>

#include <functional>
#include <utility>

class CBOldObservers
{
public:
    // Answers a token for remove (never 0).
    int add(std::function<void()> observer)
    {
        m_entries.append({++m_lastToken, std::move(observer)});
        return m_lastToken;
    }

    void remove(int token)
    {
        m_entries.removeIf([token](const Entry& entry) { return entry.token == token; });
    }

    // A copy is walked, so an observer may remove itself while told.
    void tell() const
    {
        const QList<Entry> entries = m_entries;
        for (const Entry& entry : entries)
            entry.observer();
    }

private:
    struct Entry
    {
        int token;
        std::function<void()> observer;
    };
    QList<Entry> m_entries;
    int m_lastToken = 0;
};
