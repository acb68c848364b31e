/*
 * Registers CBSearchString with CBManagedObject as its base; the body is empty.
 */
#include "foundation/CBSearchString.h"

CB_REGISTER_CLASS(CBSearchString, CBManagedObject) {}
