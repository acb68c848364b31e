/*
 * Creates the lock on first use, which C++ makes thread-safe.
 */
#include "foundation/CBUniqueIDLock.h"

#include <QRecursiveMutex>

QRecursiveMutex& CBUniqueIDLock()
{
    static QRecursiveMutex lock;
    return lock;
}
