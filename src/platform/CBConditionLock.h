#pragma once

// A lock with a number: lockWhenCondition waits until the lock is free and holds that number,
// unlockWithCondition sets a new number as it lets go. A thread that hands work to another
// marks it pending with one number; whoever must wait for the work takes the lock at the other.

#include <QMutex>
#include <QWaitCondition>

class CBConditionLock
{
public:
    explicit CBConditionLock(int condition = 0) : m_condition(condition) {}
    CBConditionLock(const CBConditionLock&) = delete;
    CBConditionLock& operator=(const CBConditionLock&) = delete;

    int condition() const
    {
        QMutexLocker guard(&m_mutex);
        return m_condition;
    }

    // Waits until nobody holds the lock, whatever its number.
    void lock()
    {
        QMutexLocker guard(&m_mutex);
        while (m_held)
            m_changed.wait(&m_mutex);
        m_held = true;
    }

    void lockWhenCondition(int condition)
    {
        QMutexLocker guard(&m_mutex);
        while (m_held || m_condition != condition)
            m_changed.wait(&m_mutex);
        m_held = true;
    }

    // Takes the lock only when it is free and at that number now.
    bool tryLockWhenCondition(int condition)
    {
        QMutexLocker guard(&m_mutex);
        if (m_held || m_condition != condition)
            return false;
        m_held = true;
        return true;
    }

    void unlock()
    {
        QMutexLocker guard(&m_mutex);
        m_held = false;
        m_changed.wakeAll();
    }

    void unlockWithCondition(int condition)
    {
        QMutexLocker guard(&m_mutex);
        m_held = false;
        m_condition = condition;
        m_changed.wakeAll();
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    int m_condition;
    bool m_held = false;
};
