#pragma once

// The one process-wide section in which unique numbers are drawn: the numbers of stored items and
// of user-field definitions. Every context of the process draws under it, so two contexts never
// hand out the same number. Recursive, so a numbering step may call another.

class QRecursiveMutex;

QRecursiveMutex& CBUniqueIDLock();
