/*
 * Registers CBPersonDelegate as a kind of CBItem, with an empty registration body.
 */
#include "foundation/CBPersonDelegate.h"

CB_REGISTER_CLASS(CBPersonDelegate, CBItem) {}
