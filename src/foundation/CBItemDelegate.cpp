/*
 * Registers CBItemDelegate under its parent CBManagedObject and adds no behaviour.
 */
#include "foundation/CBItemDelegate.h"

CB_REGISTER_CLASS(CBItemDelegate, CBManagedObject) {}
